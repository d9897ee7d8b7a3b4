#pragma once
// SevenZipReader: the listing of a plain 7z archive read from its own
// headers (member names, sizes, kinds and the CRC-32 values the archive
// keeps), and the first bytes of a member packed with LZMA, LZMA2 or
// stored, unpacked no further than asked. open() takes only what it can
// read whole: it is false for any other coder or filter chain, encryption,
// an archive split in volumes, a header it cannot parse or a value out of
// bounds, and the caller then lists the file with libarchive.
// openHeaders() takes, beside those, the archives whose members are packed
// by other coders, filters or a password (their bytes are for 7zz), and
// tells encrypted headers apart. Owned by its caller for one archive, used
// on one thread at a time.
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

// Bytes of the signature header at the start of every 7z archive.
inline constexpr quint64 k7zSignatureHeaderSize = 32;

struct SevenZipMember {
  QString name;
  quint64 size = 0;
  bool isDir = false;
  bool hasStream = false;
  bool crcDefined = false;
  quint32 crc = 0;
  int folder = -1;      // the folder holding its stream; -1 without one
  quint64 offset = 0;   // where its bytes start in the folder's unpacked data
};

class SevenZipReader final {
 public:
  // Receives unpacked bytes in pieces, in order.
  using Sink = std::function<void(const char* data, size_t size)>;

  // Other: coders this reader does not unpack (another method, a filter
  // chain, encryption).
  enum class Method { Copy, Lzma, Lzma2, Other };
  struct Folder {
    Method method = Method::Copy;
    bool encrypted = false;  // a coder of the folder is 7-Zip's AES
    std::vector<uint8_t> props;
    quint64 packPos = 0;  // from the end of the signature header
    quint64 packSize = 0;
    quint64 unpackSize = 0;
    bool crcDefined = false;
    quint32 crc = 0;
  };

  SevenZipReader();
  ~SevenZipReader();
  SevenZipReader(const SevenZipReader&) = delete;
  SevenZipReader& operator=(const SevenZipReader&) = delete;

  // Reads the archive's headers; false when the file is not an archive
  // this reader takes whole (see the class comment).
  bool open(const QString& path);
  // Reads the headers as open() does, but also of an archive whose members
  // are packed by coders this reader does not unpack; false as well when
  // the headers themselves are encrypted (headersEncrypted() then says so).
  bool openHeaders(const QString& path);
  bool headersEncrypted() const { return m_headersEncrypted; }
  // Whether readMember() can unpack the member; and whether its bytes need
  // a password.
  bool canUnpack(size_t index) const;
  bool isEncrypted(size_t index) const;
  // True when some member's bytes are packed by coders this reader does
  // not unpack.
  bool hasOtherCoders() const;
  const std::vector<SevenZipMember>& members() const { return m_members; }
  // Hands the first min(length, size) bytes of the member to sink. Members
  // of one folder asked for in archive order are unpacked in one pass.
  // False when the data cannot be unpacked as the headers describe it.
  bool readMember(size_t index, quint64 length, const Sink& sink);

  // Bounds on what the headers may ask for.
  static constexpr quint64 kMaxHeaderSize = 32ULL << 20;
  static constexpr quint64 kMaxFiles = 1000000;
  static constexpr quint64 kMaxDictionary = 256ULL << 20;
  // 7-Zip's own bound on a folder's coders and on their streams.
  static constexpr quint64 kMaxCoders = 64;

 private:
  struct Decoder;
  bool openWith(const QString& path, bool otherCoders);
  bool readAt(quint64 pos, char* data, qint64 size);
  void dropDecoder();
  // Unpacks [from, from + length) of folder f to sink, continuing the
  // folder's decoder when it has not passed from yet.
  bool unpack(int f, quint64 from, quint64 length, const Sink& sink);

  QFile m_file;
  quint64 m_fileSize = 0;
  std::vector<Folder> m_folders;
  std::vector<SevenZipMember> m_members;
  std::unique_ptr<Decoder> m_decoder;
  bool m_headersEncrypted = false;
  friend class SevenZipHeaderParser;
};

}  // namespace kv
