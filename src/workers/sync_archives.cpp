// 7z archives for the synchroniser: listings read in process (ahead of
// the scan by a few threads for a large folder), each entry's CRC-32 and
// content where the catalogue needs them, and the recording of an archive
// game's files.
#include <QFile>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>
#include <stdexcept>

#include "core/archive.h"
#include "core/feedback.h"
#include "core/error_text.h"
#include "core/lang.h"
#include "workers/archive_listing.h"
#include "core/member_path.h"
#include "core/outside_names.h"
#include "core/shown_name.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/platforms.h"
#include "workers/title_match.h"
#include "core/archive_read_fault.h"
#include "core/utf8_locale.h"
#include "workers/rom_info.h"
#include "workers/sync.h"
#include "workers/sync_internal.h"
#include "workers/sync_statements.h"

namespace kv {
using namespace sync_detail;
namespace {

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The program's sentence for the fault, the library's words after it in
// brackets (an archive cut short often gives none).
QString archiveError(archive* a, const QString& archivePath, bool opening = false) {
  return ArchiveReadFaultOf(a, archivePath, opening).text();
}

QString entryName(archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return QString::fromUtf8(u);
  if (const char* m = archive_entry_pathname(e)) return QString::fromLocal8Bit(m);
  return {};
}

// Why a member's name cannot be used as the path of a file (see
// CleanMemberPath); empty when it can. The usual name of a file
// ("Game (E).nes", "Disc/track 01.bin") is checked without a copy of its
// parts; a name that cleans to another ("./a.nes") is refused as well, as
// what the catalogue records must be the very path a start writes.
QString memberNameFault(const QString& name) {
  const qsizetype n = name.size();
  bool suspect = n == 0 || name.at(0) == QLatin1Char('/') || (n >= 2 && name.at(1) == QLatin1Char(':'));
  for (qsizetype i = 0; i < n && !suspect; ++i) {
    const char16_t c = name.at(i).unicode();
    suspect = c == u'\\' || c == 0 || (c == u'.' && (i == 0 || name.at(i - 1) == QLatin1Char('/'))) ||
              (c == u'/' && (i + 1 == n || name.at(i + 1) == QLatin1Char('/')));
  }
  if (!suspect) return OutsidePathFault(name);
  QString why;
  const QString clean = CleanMemberPath(name, &why);
  if (clean.isEmpty()) return why;
  return clean == name ? QString() : LangStr(1245, QStringLiteral("the name is not a plain file name"));
}

}  // namespace

QString DiscGameOf(const QString& name) {
  // A refused member stays a row of its own under its whole name, which
  // the synchroniser refuses in turn, rather than passing for a file of a
  // sound folder.
  const QString clean = CleanMemberPath(name);
  return clean.isEmpty() ? name : FirstMemberComponent(clean);
}

QStringList DropUnsafeMembers(QVector<TRomInfo>& rows) {
  QStringList refused;
  rows.removeIf([&](const TRomInfo& r) {
    const QString fault = memberNameFault(r.sName);
    if (fault.isEmpty()) return false;
    refused << LangStr(1290, QStringLiteral("unsafe member name refused")) + QStringLiteral(" (") + fault +
                   QStringLiteral("): ") + ShownName(r.sName);
    return true;
  });
  return refused;
}

// An archive's listing read ahead of the scan (see ReadAhead in
// sync_scan.cpp), with the content of the entries the catalogue did not
// hold before the scan: a superset of what the scan asks for. Only reads
// the folder and the rows loaded before the scan, so it is safe beside it.
void TSync::listAhead(DirEntry& e) const {
  QString holder;
  const KnownGame* game = findLoadedGame(keyOf(ChangeExt(e.name, QString()), holder), 1);
  const qint64 id = game ? game->id : -1;
  const int platform = iPlId;
  const auto needData = [&](const QString& name) {
    const NameKey lower = lowerName(name);
    if (id >= 0 && knownLoadedFile(id, 1, lower.s)) return false;
    return platform == 1 || (platform == 21 && lower == NameKey{QStringLiteral("version.nfo")});
  };
  auto listing = std::make_shared<ArchiveAhead>();
  listing->ok = listArchive(sRomsPath + e.name, platform, needData, m_crcUseful, listing->entries, listing->error);
  if (!AbortFlag) e.archive = std::move(listing);
}

bool TSync::listGameArchive(const QString& path, DirEntry& e, qint64 knownId, SyncCounts& counts) {
  bool listed;
  if (e.archive) {
    // Listed ahead of the scan (with the content of every entry this step
    // may need).
    listed = e.archive->ok;
    arrRomInfo = std::move(e.archive->entries);
    if (!listed) logArchiveError(e.archive->error);
    e.archive.reset();
  } else {
    const auto needData = [&](const QString& name) {
      const NameKey lower = lowerName(name);
      if (knownId >= 0 && knownFile(knownId, 1, lower.s)) return false;
      return iPlId == 1 || (iPlId == 21 && lower == NameKey{QStringLiteral("version.nfo")});
    };
    listed = PrepareArch(path, needData);
  }
  // A member whose name cannot be written as it reads is refused, on every
  // run that finds it: an error line and an error of the count each, and
  // no row, so that nothing shows, starts or moves under that name.
  qsizetype refused = 0;
  if (listed && !AbortFlag) {
    const QStringList lines = DropUnsafeMembers(arrRomInfo);
    refused = lines.size();
    for (const QString& line : lines) logMemberError(line, counts);
  }
  if (listed && (!arrRomInfo.isEmpty() || AbortFlag)) return true;
  // Every file of the archive was refused: said already, and not an
  // unreadable archive, so rows an older run kept of those names go.
  if (listed && refused > 0) return false;
  if (listed && !AbortFlag) {
    // An archive of folders alone, or of nothing at all, holds no file to
    // start: no game, and the user learns why it is missing.
    QVector<ArchiveItem> members;
    const bool empty = ListArchive(path, members).ok() && members.isEmpty();
    const QString why = empty ? LangStr(1310, QStringLiteral("Archive \"%S%\" is empty"))
                              : LangStr(983, QStringLiteral("Archive \"%S%\" holds no files, only folders"));
    logArchiveError(QString(why).replace(QLatin1String("%S%"), e.name));
  }
  // What a broken or unreadable archive lists is no account of the game:
  // nothing of it is recorded and its rows stay.
  arrRomInfo.clear();
  ++counts.errors;
  m_unreadable.insert(e.name);
  return false;
}

void TSync::archiveFiles(DirEntry& e, SyncCounts& counts) {
  qsizetype distinct = 0;  // names in any letters
  if (!AbortFlag) {
    // The removal pass checks the game's files against this listing.
    QSet<NameKey>& members = m_members[e.name];
    members.clear();
    for (const TRomInfo& r : std::as_const(arrRomInfo)) members.insert(lowerName(r.sName));
    distinct = members.size();
  }
  if (!AbortFlag) {
    QStringList names;
    for (const TRomInfo& r : arrRomInfo) names << r.sName;
    // Members whose names differ in letter case alone are one file to the
    // catalogue: the one spelled as recorded (else the first) is kept, the
    // others are named in a note rather than passed over unsaid.
    QVector<qsizetype> twins;
    if (distinct < names.size())
      twins = caseTwinsOf(
          names,
          [&](const QString& name) {
            const qint32 row = loadedFileRow(iId, 1, name);
            return row >= 0 && m_fileRows.at(row).name == name;
          },
          e.name + QLatin1Char('/'));
    for (qsizetype k = 0; k < arrRomInfo.size(); ++k) {
      if (AbortFlag) break;
      if (std::binary_search(twins.cbegin(), twins.cend(), k)) continue;
      const TRomInfo& r = arrRomInfo.at(k);
      sInfo = QStringLiteral("0");
      sName = r.sName;
      iSize = r.iSize;
      if (!IsNewRomFile()) continue;
      if (iPlId == 21 && UserLower(sName) == QLatin1String("version.nfo")) runBound(ReadC64Info(r.data, iId));
      if (iPlId == 12) runBound(NameYearPublisher(sName, names, game.sYear, game.sPublisher, iId));
      if (iPlId == 1 && !m_crcUseful) {
        // No rominfo row of the platform: the header gives the text.
        sInfo = r.sHeaderInfo;
      } else if (iPlId == 1) {
        Database& d = db();
        std::lock_guard lock(d.mutex());
        sqlite3_stmt* st = m_sql->romInfo.get(d.handle());
        sqlite3_bind_int64(st, 1, iPlId);
        bindText(st, 2, r.sRomCRC);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
          sInfo = columnText(st, 0);
        else if (rc == SQLITE_DONE)
          sInfo = r.sHeaderInfo;
        else
          throw DatabaseError::Of(d.handle());
        sqlite3_reset(st);
      }
      AddRomFile();
    }
  }
  arrRomInfo.clear();
}

bool TSync::romInfoRows(int platform) {
  try {
    return db().scalar(QStringLiteral("SELECT EXISTS(SELECT 1 FROM rominfo WHERE platform = ?)"), {QVariant(platform)})
               .toLongLong() != 0;
  } catch (const DatabaseError&) {
    return true;  // the scan's own lookup reports what is wrong
  }
}

namespace {

// sevenZip: the file was read as a plain 7z archive already, so the
// reader for that format alone will do.
std::unique_ptr<archive, ReaderFree> openArchive(const QString& archivePath, bool sevenZip = false) {
  std::unique_ptr<archive, ReaderFree> a(archive_read_new());
  if (sevenZip) {
    archive_read_support_format_7zip(a.get());
  } else {
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
  }
  if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
    throw std::runtime_error(archiveError(a.get(), archivePath, true).toStdString());
  return a;
}

// Reads of the current entry's content what its text needs (see
// TSync::listArchive) into info.
void readEntryData(archive* a, const QString& archivePath, int platform, bool withCrc, QByteArray& chunk,
                   TRomInfo& info) {
  const bool nes = platform == 1;
  quint32 crc = 0;
  QByteArray data;
  for (;;) {
    // A NES header is read by itself first: past it only a UNIF image's
    // chunks or the CRC need more.
    const size_t want = nes && !withCrc && data.size() < kNesHeaderBytes
                            ? static_cast<size_t>(kNesHeaderBytes - data.size())
                            : static_cast<size_t>(chunk.size());
    const la_ssize_t got = archive_read_data(a, chunk.data(), want);
    if (got < 0) throw std::runtime_error(archiveError(a, archivePath).toStdString());
    if (got == 0) break;
    if (withCrc) crc = ArchiveCrcUpdate(crc, chunk.constData(), static_cast<size_t>(got));
    if (data.size() < kMaxEntryData) data.append(chunk.constData(), static_cast<qsizetype>(got));
    if (nes && !withCrc && data.size() >= kNesHeaderBytes && !data.startsWith("UNIF")) break;
  }
  if (withCrc) info.sRomCRC = QString::number(crc, 16).toUpper();
  if (nes)
    info.sHeaderInfo = RomHeaderInfo(data);
  else
    info.data = std::move(data);
}

}  // namespace

bool TSync::listArchive(const QString& archivePath, int platform, const std::function<bool(const QString&)>& needData,
                        bool withCrc, QVector<TRomInfo>& arrRomInfo, QString& error) {
  return ListArchive(archivePath, platform, needData, withCrc, arrRomInfo, error);
}

bool ListArchive(const QString& archivePath, int platform, const NeedEntryData& needData, bool withCrc,
                 QVector<TRomInfo>& out, QString& error) {
  // A plain 7z archive (the usual case) is read from its own headers, which
  // hold the CRC-32 of each member; whatever that reader does not take is
  // listed through libarchive.
  if (ListSevenZipArchive(archivePath, platform, needData, withCrc, out)) return true;
  if (ListArchiveByLibarchive(archivePath, platform, needData, withCrc, out, error)) return true;
  // What neither unpacks (Deflate64, an ARM64 filter, bytes behind a
  // password) or lists (headers behind a password) is read from the
  // headers once more, which tell encrypted headers apart.
  // libarchive's rows stay when this fails too.
  QString why;
  QVector<TRomInfo> fromHeaders;
  if (ListSevenZipHeaders(archivePath, platform, needData, withCrc, fromHeaders, why)) {
    out = std::move(fromHeaders);
    error.clear();
    return true;
  }
  if (!why.isEmpty()) error = why;
  return false;
}

bool ListArchiveByLibarchive(const QString& archivePath, int platform, const NeedEntryData& needData, bool withCrc,
                             QVector<TRomInfo>& arrRomInfo, QString& error) {
  arrRomInfo.clear();
  const bool disc = IsDiscPlatform(platform);
  const Utf8LocaleScope utf8;
  try {
    // The listing reads the headers only, which unpacks nothing.
    std::unique_ptr<archive, ReaderFree> a = openArchive(archivePath);
    archive_entry* e = nullptr;
    int index = -1;
    std::vector<qsizetype> wanted;  // the entries whose content is read, in archive order
    for (;;) {
      if (AbortFlag) break;
      const int r = archive_read_next_header(a.get(), &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) throw std::runtime_error(archiveError(a.get(), archivePath).toStdString());
      ++index;
      const QString name = entryName(e);
      const qint64 size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
      if (name.isEmpty() || archive_entry_filetype(e) == AE_IFDIR) continue;
      if (disc) {
        // A disc game is its top folder with everything below it, as the
        // game start extracts it; a file at the top is a game of its own.
        const QString folder = DiscGameOf(name);
        auto found = std::find_if(arrRomInfo.begin(), arrRomInfo.end(),
                                  [&](const TRomInfo& x) { return x.sName == folder; });
        if (found != arrRomInfo.end()) {
          found->iSize += size;
        } else {
          TRomInfo info;
          info.iId = index;
          info.sName = folder;
          info.iSize = size;
          arrRomInfo.append(info);
        }
        continue;
      }
      TRomInfo info;
      info.iId = index;
      info.sName = name;
      info.iSize = size;
      if (needData && needData(name)) wanted.push_back(arrRomInfo.size());
      arrRomInfo.append(std::move(info));
    }
    // libarchive takes an empty file for an empty archive of its own kind.
    if (archive_format(a.get()) == ARCHIVE_FORMAT_EMPTY) throw std::runtime_error(LangStr(987, QStringLiteral("not an archive (an empty file)")).toStdString());
    if (wanted.empty() || AbortFlag) return true;
    // The content of the wanted entries, in a second pass that ends with the
    // last of them: knowing it is the last spares unpacking the rest of a
    // solid archive (in one pass, passing over what is left of an entry
    // unpacks it).
    // A plain 7z archive (the usual case) is opened again by its own
    // format's reader, without asking every other one first.
    const bool sevenZip =
        (archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP && archive_filter_count(a.get()) == 1;
    a = openArchive(archivePath, sevenZip);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    index = -1;
    for (const qsizetype w : wanted) {
      TRomInfo& info = arrRomInfo[w];
      while (index < info.iId) {
        if (AbortFlag) return true;
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) throw std::runtime_error(LangStr(998, QStringLiteral("the archive changed while it was read")).toStdString());
        if (r < ARCHIVE_WARN) throw std::runtime_error(archiveError(a.get(), archivePath).toStdString());
        ++index;
      }
      if (entryName(e) != info.sName) throw std::runtime_error(LangStr(998, QStringLiteral("the archive changed while it was read")).toStdString());
      readEntryData(a.get(), archivePath, platform, withCrc, chunk, info);
    }
    return true;
  } catch (const std::exception& ex) {
    error = what(ex);
    return false;
  }
}

bool TSync::PrepareArch(const QString& archivePath, const std::function<bool(const QString&)>& needData) {
  QString error;
  if (listArchive(archivePath, iPlId, needData, m_crcUseful, arrRomInfo, error)) return true;
  logArchiveError(error);
  return false;
}
void TSync::logMemberError(const QString& line, SyncCounts& counts) {
  // An error line is an error of the run's count.
  ++counts.errors;
  AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.PrepareArch]: (") +
                 ShownName(sName) + QStringLiteral(") ") + line,
             false, false, true, QStringLiteral("sync"));
}

void TSync::logArchiveError(const QString& error) {
  AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.PrepareArch]: (") + sName +
                 QStringLiteral(") ") + error,
             false, false, true, QStringLiteral("sync"));
}

}  // namespace kv
