// The 7z reader's unpacking: stored folders are read where they lie, LZMA
// and LZMA2 folders through liblzma's raw decoder, which runs only as far
// as the bytes asked for. A folder's decoder is kept for the next member
// of the same folder, so the members of a solid archive asked for in
// archive order are unpacked in one pass.
#include <lzma.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/sevenzip_reader.h"

namespace kv {
namespace {

constexpr size_t kBufferSize = 1 << 16;

// liblzma's raw decoder for the folder's coder: LZMA with its five property
// bytes, LZMA2 with its one. No match reaches back past the folder's first
// byte, so a dictionary larger than the folder is cut to its size.
bool startDecoder(const SevenZipReader::Folder& f, lzma_stream& s) {
  lzma_filter filters[2];
  filters[0].id = f.method == SevenZipReader::Method::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
  filters[0].options = nullptr;
  if (lzma_properties_decode(&filters[0], nullptr, f.props.data(), f.props.size()) != LZMA_OK) return false;
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  const quint64 needed = std::max<quint64>(f.unpackSize, LZMA_DICT_SIZE_MIN);
  if (options->dict_size > needed) options->dict_size = static_cast<uint32_t>(needed);
  if (options->dict_size > SevenZipReader::kMaxDictionary) {
    std::free(filters[0].options);
    return false;
  }
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  const lzma_ret r = lzma_raw_decoder(&s, filters);
  std::free(filters[0].options);
  return r == LZMA_OK;
}

}  // namespace

// The decoder of one folder, where it stands.
struct SevenZipReader::Decoder {
  int folder = -1;
  lzma_stream stream = LZMA_STREAM_INIT;
  bool live = false;
  quint64 inPos = 0;   // the file offset of the packed bytes not read yet
  quint64 inLeft = 0;  // how many of them there are
  quint64 outPos = 0;  // unpacked bytes made so far
  // Left uninitialised: most reads need a few hundred bytes of them.
  std::unique_ptr<uint8_t[]> in;
  size_t inSize = 0;
  std::unique_ptr<uint8_t[]> out;
  size_t outSize = 0;

  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    if (live) lzma_end(&stream);
  }
};

SevenZipReader::SevenZipReader() = default;
SevenZipReader::~SevenZipReader() = default;

void SevenZipReader::dropDecoder() { m_decoder.reset(); }

bool SevenZipReader::readAt(quint64 pos, char* data, qint64 size) {
  if (pos > m_fileSize || static_cast<quint64>(size) > m_fileSize - pos) return false;
  const int fd = m_file.handle();
  for (qint64 done = 0; done < size;) {
    const ssize_t got = ::pread(fd, data + done, static_cast<size_t>(size - done), static_cast<off_t>(pos) + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

bool SevenZipReader::readMember(size_t index, quint64 length, const Sink& sink) {
  if (index >= m_members.size()) return false;
  const SevenZipMember& m = m_members[index];
  const quint64 n = std::min(length, m.size);
  if (n == 0) return true;
  if (m.folder < 0) return false;
  return unpack(m.folder, m.offset, n, sink);
}

bool SevenZipReader::unpack(int f, quint64 from, quint64 length, const Sink& sink) {
  if (f < 0 || static_cast<size_t>(f) >= m_folders.size()) return false;
  const Folder& folder = m_folders[static_cast<size_t>(f)];
  if (from > folder.unpackSize || length > folder.unpackSize - from) return false;
  if (folder.method == Method::Other) return false;
  if (folder.method == Method::Copy) {
    std::vector<char> buffer(static_cast<size_t>(std::min<quint64>(length, kBufferSize)));
    for (quint64 done = 0; done < length;) {
      const qint64 n = static_cast<qint64>(std::min<quint64>(length - done, buffer.size()));
      if (!readAt(k7zSignatureHeaderSize + folder.packPos + from + done, buffer.data(), n)) return false;
      sink(buffer.data(), static_cast<size_t>(n));
      done += static_cast<quint64>(n);
    }
    return true;
  }
  if (!m_decoder || m_decoder->folder != f || m_decoder->outPos > from) {
    m_decoder.reset();
    auto d = std::make_unique<Decoder>();
    if (!startDecoder(folder, d->stream)) return false;
    d->live = true;
    d->folder = f;
    d->inPos = k7zSignatureHeaderSize + folder.packPos;
    d->inLeft = folder.packSize;
    d->inSize = static_cast<size_t>(std::min<quint64>(std::max<quint64>(folder.packSize, 1), kBufferSize));
    d->in.reset(new uint8_t[d->inSize]);
    d->outSize = kBufferSize;
    d->out.reset(new uint8_t[d->outSize]);
    m_decoder = std::move(d);
  }
  Decoder& d = *m_decoder;
  const quint64 end = from + length;
  const auto fail = [this] {
    m_decoder.reset();
    return false;
  };
  while (d.outPos < end) {
    if (d.stream.avail_in == 0 && d.inLeft > 0) {
      const size_t n = static_cast<size_t>(std::min<quint64>(d.inLeft, d.inSize));
      if (!readAt(d.inPos, reinterpret_cast<char*>(d.in.get()), static_cast<qint64>(n))) return fail();
      d.inPos += n;
      d.inLeft -= n;
      d.stream.next_in = d.in.get();
      d.stream.avail_in = n;
    }
    const size_t room = static_cast<size_t>(std::min<quint64>(d.outSize, end - d.outPos));
    d.stream.next_out = d.out.get();
    d.stream.avail_out = room;
    const size_t inBefore = d.stream.avail_in;
    const lzma_ret r = lzma_code(&d.stream, LZMA_RUN);
    const size_t made = room - d.stream.avail_out;
    if (made > 0) {
      const quint64 start = d.outPos;
      d.outPos += made;
      if (d.outPos > from) {
        const size_t skip = start < from ? static_cast<size_t>(from - start) : 0;
        sink(reinterpret_cast<const char*>(d.out.get()) + skip, made - skip);
      }
    }
    if (r == LZMA_STREAM_END) {
      if (d.outPos < end) return fail();
      break;
    }
    // A damaged stream, or one that ends (or stalls) before its size.
    if (r != LZMA_OK || (made == 0 && d.stream.avail_in == inBefore)) return fail();
  }
  return true;
}

}  // namespace kv
