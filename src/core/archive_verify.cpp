/*
 * Tests an archive by having libarchive read every member's data to its end, after a check of its
 * own on the 7z start header, which libarchive leaves unchecked. checkStartHeader runs first, and
 * the reader is opened only when it passes. Any status other than OK from opening, from a header
 * or from a data block fails the test, with the library's words or a fallback.
 */
#include "core/archive_verify.h"
#include "core/lang.h"

#include <QFile>
#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/utf8_locale.h"

namespace kv {
namespace {

constexpr std::array<unsigned char, 6> k7zSignature{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr qint64 k7zStartHeader = 32;

// Deleter for the unique_ptr, so the reader is freed on every early return of VerifyArchive.
struct ReadArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::uint32_t crc32Of(const unsigned char* data, size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // A reflected CRC-32 with polynomial 0xEDB88320: 0u - (crc & 1) is all ones when the low bit
    // is set, so the polynomial is XORed in only then, with no branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint64_t littleEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  // The last byte goes in first and ends highest: bytes 10 00 with bytes = 2 give 0x0010.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

ArchiveResult verifyFailed(const QString& why, const QString& path) {
  return {ArchiveStatus::Failed, why + QStringLiteral(": ") + path, {}};
}

// The 7z start header: signature, version, then the end header's offset
// (from byte 32) and size with their CRC, which must lie inside the file
// (data after the end, which 7-Zip only warns about, is allowed). Other
// formats pass untouched.
ArchiveResult checkStartHeader(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return verifyFailed(f.errorString(), path);
  std::array<unsigned char, k7zStartHeader> h{};
  const qint64 got = f.read(reinterpret_cast<char*>(h.data()), k7zStartHeader);
  if (got < static_cast<qint64>(k7zSignature.size()) ||
      std::memcmp(h.data(), k7zSignature.data(), k7zSignature.size()) != 0)
    return {};
  if (got < k7zStartHeader) return verifyFailed(LangStr(1054, QStringLiteral("truncated 7z start header")), path);
  if (h[6] != 0) return verifyFailed(QStringLiteral("unsupported 7z version"), path);
  // The CRC stored at bytes 8 to 11 covers the 20 bytes from 12 to 31, which hold the end header's
  // offset and size.
  if (crc32Of(h.data() + 12, 20) != static_cast<std::uint32_t>(littleEndian(h.data() + 8, 4)))
    return verifyFailed(LangStr(1055, QStringLiteral("7z start header CRC error")), path);
  const std::uint64_t offset = littleEndian(h.data() + 12, 8);
  const std::uint64_t size = littleEndian(h.data() + 20, 8);
  const auto rest = static_cast<std::uint64_t>(f.size() - k7zStartHeader);
  // Written as size > rest - offset so that offset + size cannot overflow: a 1000-byte file gives
  // rest 968, and an offset of 900 then allows a size of at most 68.
  if (offset > rest || size > rest - offset) return verifyFailed(LangStr(1056, QStringLiteral("7z archive is truncated")), path);
  return {};
}

}  // namespace

ArchiveResult VerifyArchive(const QString& path) {
  if (ArchiveResult r = checkStartHeader(path); !r.ok()) return r;
  const Utf8LocaleScope utf8;
  std::unique_ptr<archive, ReadArchiveFree> a(archive_read_new());
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  auto error = [&a, &path] {
    const char* s = archive_error_string(a.get());
    return verifyFailed(s ? QString::fromLocal8Bit(s) : LangStr(988, QStringLiteral("the archive is damaged")), path);
  };
  if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) return error();
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN from a header counts as a failure here too, not only ARCHIVE_FATAL.
    if (r != ARCHIVE_OK) return error();
    // Reading each block to the end makes the library check the member.
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int d;
    while ((d = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
    }
    if (d != ARCHIVE_EOF) return error();
  }
  return {};
}

}  // namespace kv
