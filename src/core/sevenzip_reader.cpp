// The 7z header reader: the signature header, the (possibly packed) header
// and from it the members with their sizes, kinds and CRC-32 values. Every
// count, size and offset read from the file is checked before it is used;
// whatever does not hold makes open() false, so the caller lists the file
// with libarchive instead.
#include "core/sevenzip_reader.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

namespace kv {
namespace {

// The header's property ids.
enum : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnPackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCRC = 0x0A,
  kFolder = 0x0B,
  kCodersUnPackSize = 0x0C,
  kNumUnPackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kCTime = 0x12,
  kATime = 0x13,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrUnixExtension = 0x8000;

// Thrown by the parser for anything malformed or out of its bounds.
struct Malformed {};

quint32 crcOf(const void* data, size_t n) {
  return static_cast<quint32>(crc32_z(0, static_cast<const Bytef*>(data), n));
}

// A bounds-checked view of header bytes.
class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  size_t left() const { return m_n - m_pos; }
  uint8_t byte() {
    need(1);
    return m_p[m_pos++];
  }
  const uint8_t* take(uint64_t n) {
    need(n);
    const uint8_t* p = m_p + m_pos;
    m_pos += static_cast<size_t>(n);
    return p;
  }
  uint32_t u32() { return qFromLittleEndian<quint32>(take(4)); }
  // 7z's variable-length number: the first byte's leading one bits count
  // the little-endian bytes that follow; its other bits are the top ones.
  uint64_t number() {
    const uint8_t first = byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
      value |= static_cast<uint64_t>(byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A number that counts something, at most limit.
  size_t count(uint64_t limit) {
    const uint64_t v = number();
    if (v > limit) throw Malformed{};
    return static_cast<size_t>(v);
  }
  void expect(uint8_t id) {
    if (byte() != id) throw Malformed{};
  }
  // A bit vector of n bits, the first one in the top bit.
  std::vector<bool> bits(size_t n) {
    const uint8_t* p = take((static_cast<uint64_t>(n) + 7) / 8);
    std::vector<bool> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (p[i / 8] & (0x80 >> (i % 8))) != 0;
    return v;
  }
  // AllAreDefined, its bit vector when not, then a CRC-32 per defined one.
  void digests(size_t n, std::vector<bool>& defined, std::vector<uint32_t>& crcs) {
    const uint8_t all = byte();
    defined = all ? std::vector<bool>(n, true) : bits(n);
    crcs.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
      if (defined[i]) crcs[i] = u32();
  }

 private:
  void need(uint64_t n) const {
    if (n > left()) throw Malformed{};
  }
  const uint8_t* m_p;
  size_t m_n;
  size_t m_pos = 0;
};

bool add(quint64& sum, quint64 v) {
  if (v > UINT64_MAX - sum) return false;
  sum += v;
  return true;
}

// What a folder's coders make of its streams: its out streams (one unpack
// size each), the one of them that is the folder's output, and its packed
// streams.
struct FolderShape {
  size_t outs = 1;
  size_t mainOut = 0;
  size_t packs = 1;
};

// One unpacked stream of a folder: a member's bytes.
struct Stream {
  int folder = 0;
  quint64 offset = 0;
  quint64 size = 0;
  bool crcDefined = false;
  quint32 crc = 0;
};

}  // namespace

// Parses the header's parts into the reader's folders and members; made by
// SevenZipReader::open for one archive, on its thread.
class SevenZipHeaderParser final {
 public:
  // otherCoders: folders of coders the reader does not unpack are taken
  // (as Method::Other) rather than refused.
  SevenZipHeaderParser(SevenZipReader& r, quint64 headerOffset, bool otherCoders)
      : m_r(r), m_headerOffset(headerOffset), m_otherCoders(otherCoders) {}

  // PackInfo, UnPackInfo and SubStreamsInfo, up to their kEnd.
  void streamsInfo(Cursor& c, std::vector<SevenZipReader::Folder>& folders, std::vector<Stream>& streams) {
    uint8_t id = c.byte();
    quint64 packPos = 0;
    std::vector<quint64> packSizes;
    std::vector<FolderShape> shapes;
    if (id == kPackInfo) {
      packPos = c.number();
      const size_t n = c.count(c.left());
      for (uint8_t t = c.byte(); t != kEnd; t = c.byte()) {
        if (t == kSize) {
          packSizes.resize(n);
          for (quint64& s : packSizes) s = c.number();
        } else if (t == kCRC) {
          std::vector<bool> defined;
          std::vector<uint32_t> crcs;
          c.digests(n, defined, crcs);
        } else {
          throw Malformed{};
        }
      }
      if (packSizes.size() != n) throw Malformed{};
      id = c.byte();
    }
    if (id == kUnPackInfo) {
      c.expect(kFolder);
      const size_t n = c.count(c.left());
      if (c.byte() != 0) throw Malformed{};  // folders kept elsewhere
      folders.resize(n);
      shapes.resize(n);
      for (size_t i = 0; i < n; ++i) folder(c, folders[i], shapes[i]);
      c.expect(kCodersUnPackSize);
      for (size_t i = 0; i < n; ++i) {
        // One size per out stream; the folder's output is the unbound one.
        for (size_t k = 0; k < shapes[i].outs; ++k) {
          const quint64 size = c.number();
          if (k == shapes[i].mainOut) folders[i].unpackSize = size;
        }
      }
      uint8_t t = c.byte();
      if (t == kCRC) {
        std::vector<bool> defined;
        std::vector<uint32_t> crcs;
        c.digests(n, defined, crcs);
        for (size_t i = 0; i < n; ++i) {
          folders[i].crcDefined = defined[i];
          folders[i].crc = crcs[i];
        }
        t = c.byte();
      }
      if (t != kEnd) throw Malformed{};
      id = c.byte();
    }
    // The folders' packed streams, in order, all before the header: one
    // per folder of a coder this reader unpacks.
    size_t packCount = 0;
    for (const FolderShape& shape : shapes) packCount += shape.packs;
    if (packSizes.size() != packCount) throw Malformed{};
    quint64 pos = packPos;
    for (size_t i = 0, p = 0; i < folders.size(); ++i) {
      folders[i].packPos = pos;
      folders[i].packSize = 0;
      for (size_t k = 0; k < shapes[i].packs; ++k, ++p) {
        if (!add(folders[i].packSize, packSizes[p]) || !add(pos, packSizes[p]) || pos > m_headerOffset)
          throw Malformed{};
      }
      // A stored folder is its packed bytes.
      if (folders[i].method == SevenZipReader::Method::Copy && folders[i].unpackSize != folders[i].packSize)
        throw Malformed{};
    }
    std::vector<size_t> perFolder(folders.size(), 1);
    if (id == kSubStreamsInfo) {
      subStreams(c, folders, perFolder, streams);
      id = c.byte();
    } else {
      for (size_t i = 0; i < folders.size(); ++i)
        streams.push_back({static_cast<int>(i), 0, folders[i].unpackSize, folders[i].crcDefined, folders[i].crc});
    }
    if (id != kEnd) throw Malformed{};
  }

  // The whole header, from its kHeader id.
  void header(Cursor& c) {
    c.expect(kHeader);
    uint8_t id = c.byte();
    std::vector<Stream> streams;
    if (id == kMainStreamsInfo) {
      streamsInfo(c, m_r.m_folders, streams);
      id = c.byte();
    }
    if (id != kFilesInfo) throw Malformed{};  // archive properties, extra streams, or no files
    // Each name takes at least its two-byte end.
    const size_t numFiles = c.count(std::min<quint64>(SevenZipReader::kMaxFiles, c.left() / 2));
    if (numFiles == 0) throw Malformed{};
    filesInfo(c, numFiles, streams);
    c.expect(kEnd);
  }

 private:
  // One folder: its coders, bind pairs and packed streams. A single LZMA,
  // LZMA2 or copy coder is unpacked by the reader; any other folder is
  // Method::Other, taken only when the parser takes other coders.
  void folder(Cursor& c, SevenZipReader::Folder& f, FolderShape& shape) const {
    const size_t coders = c.count(SevenZipReader::kMaxCoders);
    if (coders == 0) throw Malformed{};
    size_t ins = 0, outs = 0;
    bool known = false;
    for (size_t k = 0; k < coders; ++k) {
      const uint8_t flags = c.byte();
      if (flags & 0xC0) throw Malformed{};  // alternative methods, reserved bit
      const size_t idSize = flags & 0x0F;
      const uint8_t* id = c.take(idSize);
      size_t in = 1, out = 1;
      if (flags & 0x10) {
        in = c.count(SevenZipReader::kMaxCoders);
        out = c.count(SevenZipReader::kMaxCoders);
        if (in == 0 || out == 0) throw Malformed{};
      }
      ins += in;
      outs += out;
      if (ins > SevenZipReader::kMaxCoders || outs > SevenZipReader::kMaxCoders) throw Malformed{};
      std::vector<uint8_t> props;
      if (flags & 0x20) {
        const size_t n = c.count(c.left());
        const uint8_t* p = c.take(n);
        props.assign(p, p + n);
      }
      // 7-Zip's AES-256 with SHA-256 key derivation.
      if (idSize == 4 && id[0] == 0x06 && id[1] == 0xF1 && id[2] == 0x07 && id[3] == 0x01) f.encrypted = true;
      if (coders != 1 || in != 1 || out != 1) continue;
      known = true;
      if (idSize == 1 && id[0] == 0x00 && props.empty())
        f.method = SevenZipReader::Method::Copy;
      else if (idSize == 3 && id[0] == 0x03 && id[1] == 0x01 && id[2] == 0x01 && props.size() == 5)
        f.method = SevenZipReader::Method::Lzma;
      else if (idSize == 1 && id[0] == 0x21 && props.size() == 1)
        f.method = SevenZipReader::Method::Lzma2;
      else
        known = false;
      if (known) f.props = std::move(props);
    }
    // Every out stream but the folder's output feeds an in stream; the in
    // streams fed by none are the packed ones.
    const size_t bindPairs = outs - 1;
    if (ins <= bindPairs) throw Malformed{};
    std::vector<bool> boundIn(ins), boundOut(outs);
    for (size_t k = 0; k < bindPairs; ++k) {
      const size_t in = c.count(ins - 1), out = c.count(outs - 1);
      if (boundIn[in] || boundOut[out]) throw Malformed{};
      boundIn[in] = boundOut[out] = true;
    }
    shape.outs = outs;
    shape.mainOut = static_cast<size_t>(std::find(boundOut.begin(), boundOut.end(), false) - boundOut.begin());
    shape.packs = ins - bindPairs;
    if (shape.packs > 1) {
      for (size_t k = 0; k < shape.packs; ++k) {
        const size_t in = c.count(ins - 1);
        if (boundIn[in]) throw Malformed{};
        boundIn[in] = true;
      }
    }
    if (!known) {
      if (!m_otherCoders) throw Malformed{};
      f.method = SevenZipReader::Method::Other;
      f.props.clear();
    }
  }

  static void subStreams(Cursor& c, const std::vector<SevenZipReader::Folder>& folders, std::vector<size_t>& perFolder,
                         std::vector<Stream>& streams) {
    uint8_t t = c.byte();
    if (t == kNumUnPackStream) {
      quint64 total = 0;
      for (size_t& n : perFolder) {
        n = c.count(SevenZipReader::kMaxFiles);
        if (!add(total, n) || total > SevenZipReader::kMaxFiles) throw Malformed{};
      }
      t = c.byte();
    }
    const bool sizes = t == kSize;
    for (size_t i = 0; i < folders.size(); ++i) {
      const size_t n = perFolder[i];
      if (n == 0) continue;
      if (n > 1 && !sizes) throw Malformed{};
      quint64 offset = 0;
      for (size_t k = 0; k + 1 < n; ++k) {
        const quint64 s = c.number();
        if (s > folders[i].unpackSize - offset) throw Malformed{};
        streams.push_back({static_cast<int>(i), offset, s, false, 0});
        offset += s;
      }
      streams.push_back({static_cast<int>(i), offset, folders[i].unpackSize - offset, false, 0});
    }
    if (sizes) t = c.byte();
    // A folder of one stream whose own CRC is known lends it; the list
    // holds the others.
    size_t missing = 0;
    for (size_t i = 0; i < folders.size(); ++i)
      if (perFolder[i] != 1 || !folders[i].crcDefined) missing += perFolder[i];
    std::vector<bool> defined(missing, false);
    std::vector<uint32_t> crcs(missing, 0);
    if (t == kCRC) {
      c.digests(missing, defined, crcs);
      t = c.byte();
    }
    if (t != kEnd) throw Malformed{};
    size_t s = 0, k = 0;
    for (size_t i = 0; i < folders.size(); ++i) {
      if (perFolder[i] == 1 && folders[i].crcDefined) {
        streams[s].crcDefined = true;
        streams[s].crc = folders[i].crc;
        ++s;
        continue;
      }
      for (size_t j = 0; j < perFolder[i]; ++j, ++s, ++k) {
        streams[s].crcDefined = defined[k];
        streams[s].crc = crcs[k];
      }
    }
  }

  // A time property: parsed to prove its size, its values unused.
  static void times(Cursor& c, size_t numFiles) {
    const uint8_t all = c.byte();
    const std::vector<bool> defined = all ? std::vector<bool>(numFiles, true) : c.bits(numFiles);
    if (c.byte() != 0) throw Malformed{};  // kept elsewhere
    for (size_t i = 0; i < numFiles; ++i)
      if (defined[i]) c.take(8);
  }

  static QString nameOf(const uint8_t* p, size_t units) {
    QString s(static_cast<qsizetype>(units), Qt::Uninitialized);
    QChar* out = s.data();
    for (size_t i = 0; i < units; ++i) out[i] = QChar(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    return s;
  }

  // Whether libarchive gives the name as it is stored: its names come
  // composed (NFC), which leaves a name alone when it holds no mark or
  // conjoining jamo to compose and nothing Qt's NFC would change either.
  static bool keptAsStored(const QString& name) {
    bool ascii = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
      const QChar ch = name.at(i);
      if (ch.unicode() < 0x80) continue;
      ascii = false;
      if (ch.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
        const char32_t u = QChar::surrogateToUcs4(ch, name.at(i + 1));
        if (QChar::isMark(u)) return false;
        ++i;
        continue;
      }
      if (ch.isSurrogate() || ch.isMark() || (ch.unicode() >= 0x1100 && ch.unicode() < 0x1200)) return false;
    }
    return ascii || name.normalized(QString::NormalizationForm_C) == name;
  }

  void filesInfo(Cursor& c, size_t numFiles, const std::vector<Stream>& streams) {
    std::vector<bool> emptyStream, emptyFile;
    std::vector<uint32_t> attrs;
    std::vector<QString> names;
    bool seenStream = false, seenFile = false, seenAttrs = false;
    size_t numEmpty = 0;
    for (uint8_t type = c.byte(); type != kEnd; type = c.byte()) {
      const uint64_t size = c.number();
      Cursor p(c.take(size), static_cast<size_t>(size));
      switch (type) {
        case kEmptyStream:
          if (seenStream) throw Malformed{};
          seenStream = true;
          emptyStream = p.bits(numFiles);
          numEmpty = static_cast<size_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
          break;
        case kEmptyFile:
          if (!seenStream || seenFile || numEmpty == 0) throw Malformed{};
          seenFile = true;
          emptyFile = p.bits(numEmpty);
          break;
        case kAnti: {
          if (numEmpty == 0) throw Malformed{};
          const std::vector<bool> anti = p.bits(numEmpty);
          if (std::find(anti.begin(), anti.end(), true) != anti.end()) throw Malformed{};
          break;
        }
        case kName: {
          if (!names.empty() || p.byte() != 0) throw Malformed{};
          // libarchive refuses a name block shorter than four bytes a file.
          if ((p.left() & 1) || p.left() < numFiles * 4) throw Malformed{};
          names.reserve(numFiles);
          for (size_t i = 0; i < numFiles; ++i) {
            const size_t units = p.left() / 2;
            const uint8_t* start = p.take(0);
            size_t n = 0;
            while (n < units && (start[2 * n] | start[2 * n + 1]) != 0) ++n;
            if (n == units) throw Malformed{};
            names.push_back(nameOf(p.take(2 * n + 2), n));
          }
          break;
        }
        case kWinAttributes: {
          if (seenAttrs || p.byte() == 0) throw Malformed{};  // only when every file has them
          seenAttrs = true;
          if (p.byte() != 0) throw Malformed{};
          attrs.resize(numFiles);
          for (uint32_t& a : attrs) a = p.u32();
          break;
        }
        case kCTime:
        case kATime:
        case kMTime:
          times(p, numFiles);
          break;
        default:
          continue;  // dummy, start positions and the like
      }
      if (p.left() != 0) throw Malformed{};
    }
    if (names.size() != numFiles) throw Malformed{};
    if (emptyStream.empty()) emptyStream.assign(numFiles, false);

    std::vector<SevenZipMember>& members = m_r.m_members;
    members.resize(numFiles);
    size_t s = 0, e = 0;
    for (size_t i = 0; i < numFiles; ++i) {
      SevenZipMember& m = members[i];
      m.name = std::move(names[i]);
      if (!keptAsStored(m.name)) throw Malformed{};
      const uint32_t attr = attrs.empty() ? 0 : attrs[i];
      const bool unixMode = attr & kAttrUnixExtension;
      const uint32_t mode = attr >> 16;
      // Where libarchive versions read these bits differently, or the
      // member is a link (whose target is its content), it lists the file.
      if (!unixMode && mode != 0) throw Malformed{};
      if (unixMode && (mode & S_IFMT) == S_IFLNK) throw Malformed{};
      const bool modeDir = unixMode && (mode & S_IFMT) == S_IFDIR;
      const bool winDir = attr & kAttrDirectory;
      m.hasStream = !emptyStream[i];
      if (m.hasStream) {
        if (s >= streams.size() || (!unixMode && winDir)) throw Malformed{};
        const Stream& st = streams[s++];
        m.folder = st.folder;
        m.offset = st.offset;
        m.size = st.size;
        m.crcDefined = st.crcDefined;
        m.crc = st.crc;
        m.isDir = modeDir;
      } else {
        const bool dir = emptyFile.empty() || !emptyFile[e];
        ++e;
        if (!unixMode && winDir && !dir) throw Malformed{};
        m.isDir = dir || modeDir;
      }
    }
    if (s != streams.size()) throw Malformed{};
  }

  SevenZipReader& m_r;
  quint64 m_headerOffset;
  bool m_otherCoders;
};

bool SevenZipReader::open(const QString& path) { return openWith(path, false); }

bool SevenZipReader::openHeaders(const QString& path) { return openWith(path, true); }

bool SevenZipReader::canUnpack(size_t index) const {
  if (index >= m_members.size()) return false;
  const int f = m_members[index].folder;
  return f < 0 || m_folders[static_cast<size_t>(f)].method != Method::Other;
}

bool SevenZipReader::isEncrypted(size_t index) const {
  if (index >= m_members.size()) return false;
  const int f = m_members[index].folder;
  return f >= 0 && m_folders[static_cast<size_t>(f)].encrypted;
}

bool SevenZipReader::hasOtherCoders() const {
  for (const SevenZipMember& m : m_members)
    if (m.folder >= 0 && m_folders[static_cast<size_t>(m.folder)].method == Method::Other) return true;
  return false;
}

bool SevenZipReader::openWith(const QString& path, bool otherCoders) {
  m_headersEncrypted = false;
  m_folders.clear();
  m_members.clear();
  dropDecoder();
  m_file.close();
  m_file.setFileName(path);
  if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
  m_fileSize = static_cast<quint64>(m_file.size());
  uint8_t sig[k7zSignatureHeaderSize];
  if (m_fileSize < k7zSignatureHeaderSize || !readAt(0, reinterpret_cast<char*>(sig), k7zSignatureHeaderSize)) return false;
  static constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  if (std::memcmp(sig, kSignature, 6) != 0 || sig[6] != 0) return false;
  if (crcOf(sig + 12, 20) != qFromLittleEndian<quint32>(sig + 8)) return false;
  const quint64 nextOffset = qFromLittleEndian<quint64>(sig + 12);
  const quint64 nextSize = qFromLittleEndian<quint64>(sig + 20);
  const quint32 nextCrc = qFromLittleEndian<quint32>(sig + 28);
  const quint64 room = m_fileSize - k7zSignatureHeaderSize;
  if (nextSize == 0 || nextSize > kMaxHeaderSize || nextOffset > room || nextSize > room - nextOffset) return false;
  QByteArray next(static_cast<qsizetype>(nextSize), Qt::Uninitialized);
  if (!readAt(k7zSignatureHeaderSize + nextOffset, next.data(), next.size())) return false;
  if (crcOf(next.constData(), next.size()) != nextCrc) return false;
  try {
    SevenZipHeaderParser parser(*this, nextOffset, otherCoders);
    if (static_cast<uint8_t>(next.at(0)) == kHeader) {
      Cursor c(reinterpret_cast<const uint8_t*>(next.constData()), next.size());
      parser.header(c);
      // libarchive's CRC covers the bytes it parsed: there are no others.
      if (c.left() != 0) throw Malformed{};
      return true;
    }
    if (static_cast<uint8_t>(next.at(0)) != kEncodedHeader) throw Malformed{};
    // A packed header: the first folder of its own streams holds it.
    Cursor c(reinterpret_cast<const uint8_t*>(next.constData()) + 1, next.size() - 1);
    std::vector<Stream> streams;
    // The packed header's own coders are read whatever they are, so that
    // a header behind a password is told apart.
    SevenZipHeaderParser(*this, nextOffset, true).streamsInfo(c, m_folders, streams);
    if (c.left() != 0 || m_folders.empty() || m_folders[0].unpackSize == 0 || m_folders[0].unpackSize > kMaxHeaderSize)
      throw Malformed{};
    if (m_folders[0].encrypted) {
      m_headersEncrypted = true;
      throw Malformed{};
    }
    const Folder first = m_folders[0];
    QByteArray header;
    header.reserve(static_cast<qsizetype>(first.unpackSize));
    if (!unpack(0, 0, first.unpackSize, [&](const char* d, size_t n) { header.append(d, static_cast<qsizetype>(n)); }))
      throw Malformed{};
    dropDecoder();
    if (first.crcDefined && crcOf(header.constData(), header.size()) != first.crc) throw Malformed{};
    m_folders.clear();
    Cursor h(reinterpret_cast<const uint8_t*>(header.constData()), header.size());
    parser.header(h);
    if (h.left() != 0) throw Malformed{};
    return true;
  } catch (const Malformed&) {
  } catch (const std::bad_alloc&) {
  }
  dropDecoder();
  m_folders.clear();
  m_members.clear();
  return false;
}

}  // namespace kv
