// The synchroniser's listing of a 7z archive from its own headers (see
// archive_listing.h): the rows libarchive would give, in its order and with
// its indices, with only the bytes the catalogue needs unpacked, in process
// or, for coders the program does not unpack itself, by 7zz.
#include <algorithm>
#include <limits>

#include "core/archive.h"
#include "core/globals.h"
#include "core/platforms.h"
#include "core/sevenzip_reader.h"
#include "workers/archive_listing.h"
#include "workers/rom_info.h"

namespace kv {
namespace {

// Keeps the first `limit` bytes handed to it, with the CRC-32 of them all
// when asked.
struct Collect {
  QByteArray data;
  quint32 crc = 0;
  bool withCrc = false;
  qint64 limit = kMaxEntryData;
  void operator()(const char* p, size_t n) {
    if (withCrc) crc = ArchiveCrcUpdate(crc, p, n);
    const qint64 room = limit - data.size();
    if (room > 0) data.append(p, static_cast<qsizetype>(std::min<qint64>(room, static_cast<qint64>(n))));
  }
};

using Unpack = std::function<bool(size_t index, quint64 length, const SevenZipReader::Sink& sink)>;

// What readEntryData gives for the member (see sync_archives.cpp); false
// when its data cannot be unpacked or is more than this listing keeps.
bool readWanted(const SevenZipReader& reader, const Unpack& unpack, size_t index, int platform, bool withCrc,
                TRomInfo& info) {
  const SevenZipMember& m = reader.members()[index];
  const bool nes = platform == 1;
  // The header's own CRC spares unpacking the whole member.
  const bool crcKnown = m.crcDefined || m.size == 0;
  const bool unpackForCrc = withCrc && !crcKnown;
  Collect got;
  got.withCrc = unpackForCrc;
  const auto sink = [&got](const char* p, size_t n) { got(p, n); };
  if (nes && !unpackForCrc) {
    if (!unpack(index, kNesHeaderBytes, sink)) return false;
    if (got.data.startsWith("UNIF") && m.size > static_cast<quint64>(kNesHeaderBytes)) {
      // A UNIF image's chunks follow its header: the whole image counts.
      if (m.size > static_cast<quint64>(kMaxEntryData)) return false;
      got.data.clear();
      if (!unpack(index, m.size, sink)) return false;
    }
  } else {
    if (!nes && m.size > static_cast<quint64>(kMaxEntryData)) return false;
    if (!unpack(index, m.size, sink)) return false;
    if (m.size > static_cast<quint64>(kMaxEntryData) && (!nes || got.data.startsWith("UNIF"))) return false;
  }
  if (withCrc) info.sRomCRC = QString::number(crcKnown ? m.crc : got.crc, 16).toUpper();
  if (nes)
    info.sHeaderInfo = RomHeaderInfo(got.data);
  else
    info.data = std::move(got.data);
  return true;
}

// The rows of an open archive; false (out empty) when a wanted member's
// data cannot be had.
bool listOpen(SevenZipReader& reader, const Unpack& unpack, int platform, const NeedEntryData& needData, bool withCrc,
              QVector<TRomInfo>& out) {
  const bool disc = IsDiscPlatform(platform);
  const std::vector<SevenZipMember>& members = reader.members();
  std::vector<std::pair<qsizetype, size_t>> wanted;  // row and member, in archive order
  for (size_t i = 0; i < members.size(); ++i) {
    if (AbortFlag) break;
    const SevenZipMember& m = members[i];
    if (m.size > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
      out.clear();
      return false;
    }
    if (m.name.isEmpty() || m.isDir) continue;
    const qint64 size = static_cast<qint64>(m.size);
    if (disc) {
      // A disc game is its top folder with everything below it; a file at
      // the top is a game of its own.
      const QString folder = DiscGameOf(m.name);
      auto found =
          std::find_if(out.begin(), out.end(), [&](const TRomInfo& x) { return x.sName == folder; });
      if (found != out.end()) {
        found->iSize += size;
      } else {
        TRomInfo info;
        info.iId = static_cast<int>(i);
        info.sName = folder;
        info.iSize = size;
        out.append(info);
      }
      continue;
    }
    TRomInfo info;
    info.iId = static_cast<int>(i);
    info.sName = m.name;
    info.iSize = size;
    if (needData && needData(m.name)) wanted.emplace_back(out.size(), i);
    out.append(std::move(info));
  }
  for (const auto& [row, index] : wanted) {
    if (AbortFlag) return true;
    if (reader.isEncrypted(index)) {
      // Its bytes need the password: the headers' CRC is all there is, and
      // the entry has no header text.
      const SevenZipMember& m = reader.members()[index];
      if (withCrc && m.crcDefined) out[row].sRomCRC = QString::number(m.crc, 16).toUpper();
      continue;
    }
    if (!readWanted(reader, unpack, index, platform, withCrc, out[row])) {
      out.clear();
      return false;
    }
  }
  return true;
}

}  // namespace

bool ListSevenZipArchive(const QString& archivePath, int platform, const NeedEntryData& needData, bool withCrc,
                         QVector<TRomInfo>& out) {
  out.clear();
  SevenZipReader reader;
  if (!reader.open(archivePath)) return false;
  const Unpack unpack = [&reader](size_t index, quint64 length, const SevenZipReader::Sink& sink) {
    return reader.readMember(index, length, sink);
  };
  return listOpen(reader, unpack, platform, needData, withCrc, out);
}

bool ListSevenZipHeaders(const QString& archivePath, int platform, const NeedEntryData& needData, bool withCrc,
                         QVector<TRomInfo>& out, QString& error) {
  out.clear();
  SevenZipReader reader;
  if (!reader.openHeaders(archivePath)) {
    if (reader.headersEncrypted()) error = EncryptedHeadersText(archivePath);
    return false;
  }
  const Unpack unpack = [&](size_t index, quint64 length, const SevenZipReader::Sink& sink) {
    if (reader.canUnpack(index)) return reader.readMember(index, length, sink);
    return ReadMemberWithTool(archivePath, reader.members()[index].name, length, sink).ok();
  };
  return listOpen(reader, unpack, platform, needData, withCrc, out);
}

}  // namespace kv
