#include "workers/sync.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>
#include <climits>
#include <archive.h>
#include <zlib.h>
#include <archive_entry.h>
#include <locale.h>
#include <stdexcept>

#include "core/roms_path.h"
#include "core/utf8_locale.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/run_on_main.h"
#include "core/server_urls.h"
#include "core/taskbar_progress.h"
#include "workers/download_pool.h"
#include "workers/rom_info.h"

namespace kv {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Content kept per archive entry whose information is read: enough for any
// ROM header or nfo text, bounded for a stray huge member.
constexpr qint64 kMaxEntryData = 64LL * 1024 * 1024;
// Bar updates reach the screen a few times per second.
constexpr qint64 kBarIntervalMs = 100;

std::mutex g_hookMutex;
SyncMameHandler g_mameHandler;
std::function<void(bool)> g_refreshHandler;

QString msgOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

// ---- CRC-32 of archive entries ----------------------------------------------------

// zlib's CRC-32 works a word at a time; a byte-wise table loop was most of
// the time spent on new archive entries.
quint32 crcUpdate(quint32 crc, const char* data, size_t n) {
  return static_cast<quint32>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), n));
}

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

QString archiveError(archive* a) {
  const char* s = archive_error_string(a);
  return s ? QString::fromLocal8Bit(s) : QStringLiteral("archive error");
}

QString entryName(archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return QString::fromUtf8(u);
  if (const char* m = archive_entry_pathname(e)) return QString::fromLocal8Bit(m);
  return {};
}

// ---- Keys of the in-memory catalogue of a platform --------------------------------

QString gameKey(const QString& name, int archived) {
  return QString::number(archived) + QLatin1Char('|') + UserLower(name);
}
QString filesKey(qint64 id, int archived) {
  return QString::number(id) + QLatin1Char('|') + QString::number(archived);
}

const QSet<QString>& dosExtensions() {
  static const QSet<QString> exts = [] {
    QSet<QString> s;
    for (const QString& e : QStringLiteral("exe.com.bat.cmd.nfo.txt.ini.cfg.cue.iso.mdf.mds.img.bin.nrg")
                                .split(QLatin1Char('.')))
      s.insert(QLatin1Char('.') + e);
    return s;
  }();
  return exts;
}

QString extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot);
}

// A signed 8-bit count from an edit box; out of range or not a number: 0.
int shortCount(const QVariant& v) {
  bool ok = false;
  const int n = v.toString().trimmed().toInt(&ok);
  return ok && n >= 0 && n <= 127 ? n : 0;
}

void runBound(const BoundSql& b) {
  if (!b.isEmpty()) MainDB->exec(b.sql, b.params);
}

Database& db() {
  if (!MainDB) throw DatabaseError(QStringLiteral("the catalogue database is not open"));
  return *MainDB;
}

}  // namespace

// ---- Options and hooks ------------------------------------------------------------

SyncOptions ReadSyncOptions(const QVariantHash& c, bool onlineMode) {
  SyncOptions o;
  const QVariant mame = c.value(QStringLiteral("cbbMAMESet"));
  if (mame.typeId() == QMetaType::QString)
    o.bMameSet = mame.toString() == QLatin1String("Split");
  else
    o.bMameSet = !mame.isValid() || mame.toInt() == 0;
  const auto flag = [&](const char* name) { return c.value(QLatin1String(name)).toBool(); };
  o.fill.bBrIgnore = flag("chkIgnoreBrackets");
  o.fill.bGenre = flag("chkShortGenre");
  o.fill.iGenreNum = shortCount(c.value(QStringLiteral("edtShortGenre")));
  o.fill.bScrLimit = flag("chkLimitScr");
  o.fill.iScrNum = shortCount(c.value(QStringLiteral("edtLimitScr")));
  o.fill.bPos = flag("chkPoster") && onlineMode;
  o.fill.bPosBack = flag("chkPosterBack") && onlineMode;
  o.fill.bScr = flag("chkScreen") && onlineMode;
  o.fill.bMus = flag("chkMusic") && onlineMode;
  return o;
}

void SetSyncMameHandler(SyncMameHandler handler) {
  std::lock_guard lock(g_hookMutex);
  g_mameHandler = std::move(handler);
}

void SetSyncListRefreshHandler(std::function<void(bool)> handler) {
  std::lock_guard lock(g_hookMutex);
  g_refreshHandler = std::move(handler);
}

QVector<SyncPlatformReport> SyncRun::platforms() const {
  std::lock_guard lock(m_mutex);
  return m_platforms;
}

QStringList SyncRun::reportLines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

// ---- TSync --------------------------------------------------------------------------

TSync::TSync(SyncOptions options, std::shared_ptr<SyncRun> run)
    : m_options(std::move(options)),
      m_run(run ? std::move(run) : std::make_shared<SyncRun>()),
      m_job(std::make_shared<DownloadJob>()) {
  setAutoDelete(true);
}

TSync::~TSync() = default;

void TSync::run() {
  {
    CatalogJobLock lock;
    Execute();
    // The job's downloads end before the next catalogue job may begin.
    m_job->waitForAll();
  }
  m_run->m_done = true;
}

QVector<TSync::DirEntry> TSync::listFolder(const QString& folder) {
  QVector<DirEntry> out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QFileInfo fi = it.fileInfo();
    DirEntry e;
    e.name = fi.fileName();
    e.dir = fi.isDir();
    e.size = e.dir ? 0 : fi.size();
    out.append(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

void TSync::progress(int n, bool force) {
  if (!force && m_barClock.isValid() && m_barClock.elapsed() < kBarIntervalMs) return;
  m_barClock.start();
  Bar2Pos(n);
}

void TSync::endTransaction() {
  try {
    CommitTrans();
  } catch (const std::exception& e) {
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.Execute]: ") + msgOf(e), false, false, true,
               QStringLiteral("sync"));
    try {
      RollbackTrans();
    } catch (const std::exception&) {
    }
  }
}

QString TSync::platformLine(const SyncCounts& c) const {
  QString s = LangStr(310, QStringLiteral("[%PL%] Added: [%A%] Deleted: [%D%] Errors: [%E%]"));
  s.replace(QLatin1String("%PL%"), sPl);
  s.replace(QLatin1String("%A%"), QString::number(c.added));
  s.replace(QLatin1String("%D%"), QString::number(c.deleted));
  s.replace(QLatin1String("%E%"), QString::number(c.errors));
  return s;
}

QString TSync::scrapLine() const {
  QString s = LangStr(308, QStringLiteral("Information: [%I%] Covers: [%C%] Back covers: [%BC%] Screenshots: [%S%] "
                                          "Music: [%M%] Errors: [%E%]"));
  s.replace(QLatin1String("%PL%"), sPl);
  s.replace(QLatin1String("%I%"), QString::number(m_job->counter(kCountInfo)));
  s.replace(QLatin1String("%BC%"), QString::number(m_job->counter(kDownloadBackCover)));
  s.replace(QLatin1String("%C%"), QString::number(m_job->counter(kDownloadCover)));
  s.replace(QLatin1String("%S%"), QString::number(m_job->counter(kDownloadScreenshot)));
  s.replace(QLatin1String("%M%"), QString::number(m_job->counter(kDownloadMusic)));
  s.replace(QLatin1String("%E%"), QString::number(m_job->counter(kCountErrors)));
  return s;
}

void TSync::Execute() {
  AbortFlag = false;
  if (m_options.heartbeatFirst) OneBeat(false);
  arrLangStr = {LangStr(141, QStringLiteral("Added")), LangStr(149, QStringLiteral("Deleted")),
                LangStr(309, QStringLiteral("Renamed"))};
  m_fill = std::make_unique<CatalogFill>(m_options.fill, m_job);
  iCountFiles = 0;
  bool transaction = false;

  try {
    // The platforms: the creator's list, or the ticked boxes.
    if (!m_options.fromDownload) ShowControls(false);
    bFromXMPP = !m_options.sysarr.isEmpty();
    InfoTitle(LangStr(311, QStringLiteral("Synchronization")) + QStringLiteral(": ") +
                  LangStr(312, QStringLiteral("getting data")),
              false);
    sysarr.clear();
    if (bFromXMPP) {
      sysarr = m_options.sysarr;
    } else {
      for (int id : m_options.checkedPlatforms)
        if (id > 0) sysarr.append(id);
    }
    for (int id : sysarr)
      if (id > 0) iCountFiles += CountFilesInDir(GetRomsPath(id), QStringLiteral("*"));

    if (iCountFiles == 0) {
      AddLogInfo(LangStr(314, QStringLiteral("Games folder is empty !!!")), false, true, false,
                 QStringLiteral("error"));
      ShowControls(true);
      return;
    }

    ClearTemp();
    AddLogInfo(LangStr(313, QStringLiteral("Found data")) + QStringLiteral(": ") + QString::number(iCountFiles),
               false, true);
    Bar1Max(static_cast<int>(sysarr.size()));
    BeginTrans();
    transaction = true;

    for (int i = 0; i < sysarr.size(); ++i) {
      m_job->zeroCounters();
      SyncCounts counts;
      m_fill->sQuery.clear();
      m_fill->sScrapLog.clear();
      if (AbortFlag) break;
      iPlId = sysarr.at(i);
      if (iPlId <= 0) continue;
      Bar1Pos(i);
      InfoTitle(LangStr(311, QStringLiteral("Synchronization")) + QStringLiteral(": ") + PlatformName(iPlId), true);

      sPl = PlatformCode(iPlId);
      sRomsPath = GetRomsPath(iPlId);
      const QString maker = MakerServerUrl();
      sUrlImg = maker + QStringLiteral("/img/base/") + sPl + QLatin1Char('/');
      sUrlMus = maker + QStringLiteral("/music/") + sPl + QLatin1Char('/');
      sFldMus = AppDir() + QStringLiteral("MUSIC/") + sPl + QLatin1Char('/');
      iLastId = db().scalar(QStringLiteral("SELECT MAX(id) FROM games_7z")).toLongLong();

      counts = iPlId == 23 ? SyncMAME() : SyncRoms();

      // The platform's report waits for the downloads it queued.
      m_job->waitForAll();
      TSLog << platformLine(counts) << scrapLine();

      SyncPlatformReport report;
      report.platform = iPlId;
      report.counts = counts;
      for (int k = 0; k < DownloadJob::kCounterCount; ++k) report.scrap[static_cast<size_t>(k)] = m_job->counter(k);
      std::lock_guard lock(m_run->m_mutex);
      m_run->m_platforms.append(report);
      m_run->m_lines = TSLog;
    }

    endTransaction();
    transaction = false;
    m_run->m_lookups = m_fill->lookups();
    m_run->m_aborted = AbortFlag.load();
    reportStep(true);
  } catch (const std::exception& e) {
    if (transaction) endTransaction();
    m_job->waitForAll();
    ShowControls(true);
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.Execute]: ") + msgOf(e), false, false, true,
               QStringLiteral("sync"));
  }
}

void TSync::reportStep(bool foundFiles) {
  const QString elapsed = SecondsToTime(ElapsedTicks / 10);
  const bool aborted = AbortFlag;
  const bool nes = sysarr.contains(1);
  std::function<void(bool)> refresh;
  {
    std::lock_guard lock(g_hookMutex);
    refresh = g_refreshHandler;
  }
  QString outcome = aborted ? LangStr(316, QStringLiteral("aborded by user")) : LangStr(315, QStringLiteral("completed"));
  if (bFromXMPP)
    outcome = QStringLiteral(" ") + LangStr(317, QStringLiteral("and file transfer")) + QStringLiteral(" ") + outcome;
  const QString log = TSLog.join(kCrLf).trimmed();
  runOnMain([&] {
    if (TaskBarProgress) TaskBarProgress->setProgress(0);
    ShowControls(true);
    AddLogInfo(QString(64, QLatin1Char('-')), false, true);
    AddLogInfo(log, false, true);
    AddLogInfo(LangStr(311, QStringLiteral("Synchronization")) + QStringLiteral(" ") + outcome + QStringLiteral(" [") +
                   elapsed + QStringLiteral("]"),
               false, true);
    if (foundFiles && refresh) refresh(nes);
  });
}

SyncCounts TSync::SyncMAME() {
  SyncMameHandler handler;
  {
    std::lock_guard lock(g_hookMutex);
    handler = g_mameHandler;
  }
  if (!handler) return {};
  SyncPlatformContext ctx;
  ctx.iPlId = iPlId;
  ctx.sPl = sPl;
  ctx.sRomsPath = sRomsPath;
  ctx.sUrlImg = sUrlImg;
  ctx.sUrlMus = sUrlMus;
  ctx.sFldMus = sFldMus;
  ctx.iLastId = iLastId;
  ctx.bMameSet = m_options.bMameSet;
  ctx.options = m_options.fill;
  ctx.job = m_job;
  return handler(ctx);
}

// ---- Folder scan ----------------------------------------------------------------------

void TSync::loadKnown() {
  m_known.clear();
  m_knownFiles.clear();
  if (bEmpty) return;
  const ResultTablePtr games = db().query(
      QStringLiteral("SELECT id,name,[7z],year,publisher,genre,players,irate,pos,mus FROM games_7z "
                     "WHERE platform = ? ORDER BY id"),
      {iPlId});
  for (int r = 0; r < games->rowCount(); ++r) {
    const QString key = gameKey(games->text(r, 1), static_cast<int>(games->integer(r, 2)));
    if (m_known.contains(key)) continue;
    KnownGame g;
    g.id = games->integer(r, 0);
    g.year = games->text(r, 3);
    g.publisher = games->text(r, 4);
    g.genre = games->text(r, 5);
    g.players = games->text(r, 6);
    g.irate = games->isNull(r, 7) ? 0.0 : games->real(r, 7);
    g.pos = static_cast<int>(games->integer(r, 8));
    g.mus = static_cast<int>(games->integer(r, 9));
    m_known.insert(key, g);
  }
  const ResultTablePtr files =
      db().query(QStringLiteral("SELECT id_z7,[7z],name FROM games WHERE platform = ?"), {iPlId});
  for (int r = 0; r < files->rowCount(); ++r)
    m_knownFiles[filesKey(files->integer(r, 0), static_cast<int>(files->integer(r, 1)))].insert(
        UserLower(files->text(r, 2)));
}

SyncCounts TSync::SyncRoms() {
  SyncCounts counts;
  try {
    iCountFiles = CountFilesInDir(sRomsPath, QStringLiteral("*"));
    bEmpty = db().scalar(QStringLiteral("SELECT COUNT(*) FROM games WHERE platform = ?"), {iPlId}).toLongLong() == 0;
    CatalogPlatform p;
    p.id = iPlId;
    p.code = sPl;
    p.sUrlImg = sUrlImg;
    p.sUrlMus = sUrlMus;
    p.sFldMus = sFldMus;
    p.bEmpty = bEmpty;
    m_fill->beginPlatform(p);
    loadKnown();

    if (iCountFiles > 0) {
      FixEndPoint();
      Bar2Max(static_cast<int>(std::min<qint64>(iCountFiles, INT_MAX)));
      m_barClock.invalidate();
      int n = 0;
      for (const DirEntry& e : listFolder(sRomsPath)) {
        if (AbortFlag) break;
        try {
          progress(n);
          ++n;
          entryStep(e, counts);
        } catch (const std::exception& ex) {
          arrRomInfo.clear();
          ++counts.errors;
          AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[SyncRoms][1]: ") + sName +
                         QStringLiteral(": ") + msgOf(ex),
                     false, false, true, QStringLiteral("sync"));
        }
      }
      progress(n, true);
    }
    m_run->m_lookups = m_fill->lookups();
    if (!AbortFlag && !bEmpty) removalPass(counts);
  } catch (const std::exception& e) {
    AddLogInfo(QStringLiteral("ERROR[TSync.SyncRoms][main]: ") + msgOf(e), false, false, true,
               QStringLiteral("sync"));
  }
  return counts;
}

void TSync::entryStep(const DirEntry& e, SyncCounts& counts) {
  const QString path = sRomsPath + e.name;
  QString gameName;
  archived = 0;
  if (e.dir) {
    gameName = e.name;
  } else {
    // ".7z" in any letter case makes an archive game.
    archived = extensionOf(e.name).toLower() == QLatin1String(".7z") ? 1 : 0;
    gameName = ChangeExt(e.name, QString());
  }
  // A file that is not an archive is a single game file, with or without an
  // extension; a PS3 disc folder is a single game as well.
  const bool single =
      (!e.dir && archived == 0) ||
      (iPlId == 35 && e.dir && QFileInfo(PathNoCase(path + QLatin1Char('/'), QStringLiteral("PS3_DISC.SFB"))).isFile());
  sName = gameName;

  // Known game, or a new one.
  const QString key = gameKey(gameName, archived);
  game = CatalogGame{};
  game.sName = gameName;
  GameFill& fill = m_fill->fill();
  auto it = m_known.find(key);
  if (it != m_known.end()) {
    iId = it->id;
    game.sYear = it->year;
    game.sPublisher = it->publisher;
    game.sGenre = it->genre;
    game.sPlayers = it->players;
    game.dRate = it->irate;
    fill.GamePos = it->pos;
    fill.GameMus = it->mus;
    m_fill->LookupCatalogData(game);
    // Flags the row already has are not written again.
    const SetFieldList& pending = fill.PendingSetList;
    QStringList sets;
    SqlParams params;
    for (int i = 0; i < pending.count(); ++i) {
      const QString col = pending.column(i);
      if ((col == QLatin1String("pos") && it->pos == 1) || (col == QLatin1String("mus") && it->mus == 1)) continue;
      sets << col + QStringLiteral(" = ?");
      params << pending.value(i);
    }
    if (!sets.isEmpty()) {
      params << QVariant(iId);
      db().exec(QStringLiteral("UPDATE games_7z SET ") + sets.join(QLatin1Char(',')) + QStringLiteral(" WHERE id = ?"),
                params);
    }
    it->year = game.sYear;
    it->publisher = game.sPublisher;
    it->genre = game.sGenre;
    it->players = game.sPlayers;
    it->irate = game.dRate;
    it->pos = fill.GamePos;
    it->mus = fill.GameMus;
  } else {
    fill.GamePos = 0;
    fill.GameMus = 0;
    iSize = e.dir ? DirSize(path, 1) : e.size;
    iId = ++iLastId;
    m_fill->LookupCatalogData(game);
    const auto text = [](const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); };
    db().exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],one,year,publisher,genre,players,irate,"
                             "pos,mus)VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
              {QVariant(iId), QVariant(gameName), QVariant(iPlId), QVariant(iSize), QVariant(archived),
               QVariant(single ? 1 : 0), text(game.sYear), text(game.sPublisher), text(game.sGenre),
               text(game.sPlayers), QVariant(QString::number(game.dRate, 'f', 2).toDouble()), QVariant(fill.GamePos),
               QVariant(fill.GameMus)});
    ++counts.added;
    KnownGame g;
    g.id = iId;
    g.year = game.sYear;
    g.publisher = game.sPublisher;
    g.genre = game.sGenre;
    g.players = game.sPlayers;
    g.irate = game.dRate;
    g.pos = fill.GamePos;
    g.mus = fill.GameMus;
    m_known.insert(key, g);
  }

  // The game's files.
  if (e.dir)
    folderFiles(path, single);
  else if (archived == 1)
    archiveFiles(path);
  else
    singleFile(e);
}

QSet<QString>& TSync::currentFiles() { return m_knownFiles[filesKey(iId, archived)]; }

bool TSync::IsNewRomFile() { return !currentFiles().contains(UserLower(sName)); }

void TSync::AddRomFile() {
  const QString info = sInfo.trimmed();
  db().exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,size,info,[7z])VALUES(?,?,?,?,?,?)"),
            {QVariant(iId), QVariant(sName), QVariant(iPlId), QVariant(iSize),
             info.isEmpty() ? QVariant() : QVariant(info), QVariant(archived)});
  currentFiles().insert(UserLower(sName));
  if (!bEmpty) AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[0] + QStringLiteral(": ") + sName);
}

void TSync::folderFiles(const QString& path, bool single) {
  sName2 = game.sName;
  if (single && iPlId == 35) {
    sInfo = QStringLiteral("0");
    sName = sName2;
    iSize = DirSize(path, 1);
    if (IsNewRomFile()) AddRomFile();
    return;
  }
  for (const DirEntry& f : listFolder(path)) {
    if (AbortFlag) break;
    if (iPlId == 24 && !dosExtensions().contains(extensionOf(f.name).toLower())) continue;
    sName = f.name;
    if (!IsNewRomFile()) continue;
    sInfo = QStringLiteral("0");
    const QString filePath = sRomsPath + sName2 + QLatin1Char('/') + f.name;
    iSize = f.dir ? DirSize(filePath, 1) : f.size;
    if (!f.dir) {
      if (iPlId == 1)
        sInfo = RomHeaderInfoOfFile(filePath);
      else if (iPlId == 21 && UserLower(f.name) == QLatin1String("version.nfo"))
        runBound(ReadC64Info(ReadRomFile(filePath), iId));
    }
    AddRomFile();
  }
}

void TSync::singleFile(const DirEntry& e) {
  // The file's own name, as it is on disk.
  sName = e.name;
  if (!IsNewRomFile()) return;
  sInfo = QStringLiteral("0");
  iSize = e.size;
  if (iPlId == 1) sInfo = RomHeaderInfoOfFile(sRomsPath + e.name);
  AddRomFile();
}

void TSync::archiveFiles(const QString& path) {
  const QSet<QString>& known = currentFiles();
  const auto needData = [&](const QString& name) {
    const QString lower = UserLower(name);
    if (known.contains(lower)) return false;
    return iPlId == 1 || (iPlId == 21 && lower == QLatin1String("version.nfo"));
  };
  PrepareArch(path, needData);
  if (!AbortFlag) {
    QStringList names;
    for (const TRomInfo& r : arrRomInfo) names << r.sName;
    for (const TRomInfo& r : std::as_const(arrRomInfo)) {
      if (AbortFlag) break;
      sInfo = QStringLiteral("0");
      sName = r.sName;
      iSize = r.iSize;
      if (!IsNewRomFile()) continue;
      if (iPlId == 21 && UserLower(sName) == QLatin1String("version.nfo")) runBound(ReadC64Info(r.data, iId));
      if (iPlId == 12) runBound(NameYearPublisher(sName, names, game.sYear, game.sPublisher, iId));
      if (iPlId == 1) {
        const ResultTablePtr t = db().query(QStringLiteral("SELECT info FROM rominfo WHERE platform = ? AND crc = ?"),
                                            {QVariant(iPlId), QVariant(r.sRomCRC)});
        sInfo = t->rowCount() > 0 ? t->text(0, 0) : r.sHeaderInfo;
      }
      AddRomFile();
    }
  }
  arrRomInfo.clear();
}

bool TSync::PrepareArch(const QString& archivePath, const std::function<bool(const QString&)>& needData) {
  arrRomInfo.clear();
  const bool disc = IsDiscPlatform(iPlId);
  const Utf8LocaleScope utf8;
  try {
    std::unique_ptr<archive, ReaderFree> a(archive_read_new());
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
      throw std::runtime_error(archiveError(a.get()).toStdString());
    archive_entry* e = nullptr;
    int index = -1;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
      if (AbortFlag) break;
      const int r = archive_read_next_header(a.get(), &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) throw std::runtime_error(archiveError(a.get()).toStdString());
      ++index;
      const QString name = entryName(e);
      const qint64 size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
      if (name.isEmpty() || archive_entry_filetype(e) == AE_IFDIR) continue;
      if (disc) {
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash >= 0 ? name.left(slash) : name;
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
      if (needData && needData(name)) {
        // The CRC and the content come from the same pass that lists.
        quint32 crc = 0;
        QByteArray data;
        for (;;) {
          const la_ssize_t got = archive_read_data(a.get(), chunk.data(), static_cast<size_t>(chunk.size()));
          if (got < 0) throw std::runtime_error(archiveError(a.get()).toStdString());
          if (got == 0) break;
          crc = crcUpdate(crc, chunk.constData(), static_cast<size_t>(got));
          if (data.size() < kMaxEntryData) data.append(chunk.constData(), static_cast<qsizetype>(got));
        }
        info.sRomCRC = QString::number(crc, 16).toUpper();
        if (iPlId == 1)
          info.sHeaderInfo = RomHeaderInfo(data);
        else
          info.data = std::move(data);
      }
      arrRomInfo.append(std::move(info));
    }
    return true;
  } catch (const std::exception& ex) {
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.PrepareArch]: (") + sName +
                   QStringLiteral(") ") + msgOf(ex),
               false, false, true, QStringLiteral("sync"));
    return false;
  }
}

// ---- Removal pass ---------------------------------------------------------------------

void TSync::removalPass(SyncCounts& counts) {
  const ResultTablePtr games =
      db().query(QStringLiteral("SELECT id,name,[7z],one FROM games_7z WHERE platform = ?"), {iPlId});
  const ResultTablePtr files =
      db().query(QStringLiteral("SELECT id_z7,[7z],name FROM games WHERE platform = ? ORDER BY id"), {iPlId});
  QHash<QString, QStringList> filesOf;
  for (int r = 0; r < files->rowCount(); ++r)
    filesOf[filesKey(files->integer(r, 0), static_cast<int>(files->integer(r, 1)))] << files->text(r, 2);
  // The folder's entries by lower-case name: a user's "Game.7Z" or
  // "КОНТРА" is the game the catalogue knows in other letters.
  QHash<QString, DirEntry> onDisk;
  for (const DirEntry& e : listFolder(sRomsPath)) {
    const QString key = UserLower(e.name);
    if (!onDisk.contains(key)) onDisk.insert(key, e);
  }

  Bar2Max(games->rowCount());
  m_barClock.invalidate();
  const QString deletedPrefix = QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[1] + QStringLiteral(": ");
  for (int r = 0; r < games->rowCount(); ++r) {
    if (AbortFlag) break;
    try {
      sName = games->text(r, 1);
      iId = games->integer(r, 0);
      archived = static_cast<int>(games->integer(r, 2));
      const QString single = games->text(r, 3);
      progress(r);
      const QStringList names = filesOf.value(filesKey(iId, archived));

      bool present = false;
      QString onDiskName;
      if (single != QLatin1String("1")) {
        const QString key = UserLower(archived == 0 ? sName : sName + QStringLiteral(".7z"));
        auto it = onDisk.constFind(key);
        present = it != onDisk.constEnd() && (archived == 0 ? it->dir : !it->dir);
        if (present) onDiskName = it->name;
      } else {
        // No file row names nothing to look for: the game stays.
        present = names.isEmpty() || onDisk.contains(UserLower(names.first()));
      }

      if (!present) {
        for (const QString& f : names) AddLogInfo(deletedPrefix + f);
        if (!AbortFlag) {
          db().exec(QStringLiteral("DELETE FROM games_7z WHERE id = ? AND platform = ? AND [7z] = ?"),
                    {QVariant(iId), QVariant(iPlId), QVariant(archived)});
          db().exec(QStringLiteral("DELETE FROM games WHERE id_z7 = ? AND platform = ? AND [7z] = ?"),
                    {QVariant(iId), QVariant(iPlId), QVariant(archived)});
          counts.deleted += static_cast<int>(names.size());
        }
        continue;
      }
      if (single != QLatin1String("0")) continue;

      QSet<QString> have;
      if (archived == 0) {
        for (const DirEntry& f : listFolder(sRomsPath + onDiskName)) have.insert(UserLower(f.name));
      } else {
        // An archive that cannot be listed to the end says nothing about
        // which of its files are gone: its rows stay.
        const bool listed = PrepareArch(sRomsPath + onDiskName, {});
        for (const TRomInfo& x : std::as_const(arrRomInfo)) have.insert(UserLower(x.sName));
        arrRomInfo.clear();
        if (!listed || AbortFlag) continue;
      }
      for (const QString& f : names) {
        if (have.contains(UserLower(f))) continue;
        db().exec(QStringLiteral("DELETE FROM games WHERE name = ? AND platform = ? AND id_z7 = ? AND [7z] = ?"),
                  {QVariant(f), QVariant(iPlId), QVariant(iId), QVariant(archived)});
        ++counts.deleted;
        AddLogInfo(deletedPrefix + f);
      }
    } catch (const std::exception& e) {
      arrRomInfo.clear();
      ++counts.errors;
      AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.SyncRoms][2]: ") + sName +
                     QStringLiteral(": ") + msgOf(e),
                 false, false, true, QStringLiteral("sync"));
    }
  }
  progress(games->rowCount(), true);
}

// ---- Name repair ------------------------------------------------------------------------

void TSync::FixEndPoint() {
  try {
    for (const DirEntry& e : listFolder(sRomsPath)) {
      // Only archives: a folder or another file is never turned into one.
      if (e.dir || !e.name.endsWith(QLatin1String(".7z"), Qt::CaseInsensitive)) continue;
      QString base = e.name;
      base.remove(QLatin1String(".7z"), Qt::CaseInsensitive);
      if (!base.endsWith(QLatin1Char('.'))) continue;
      while (base.endsWith(QLatin1Char('.'))) base.chop(1);
      base = base.trimmed();
      if (base.isEmpty()) continue;
      const QString target = sRomsPath + base + QStringLiteral(".7z");
      if (QFileInfo::exists(target)) continue;
      if (QFile::rename(sRomsPath + e.name, target))
        AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[2] + QStringLiteral(": \"") + e.name +
                   QStringLiteral("\" в \"") + base + QStringLiteral(".7z\""));
    }
  } catch (const std::exception& e) {
    AddLogInfo(QStringLiteral("TSync.FixEndPoint: ") + msgOf(e), false, true, true, QStringLiteral("sync"));
  }
}

// ---- Starters ---------------------------------------------------------------------------

std::shared_ptr<SyncRun> StartSync(SyncOptions options) {
  auto run = std::make_shared<SyncRun>();
  auto* pool = QThreadPool::globalInstance();
  // A reserved thread starts at once, whatever the downloads hold.
  pool->reserveThread();
  pool->startOnReservedThread(new TSync(std::move(options), run));
  return run;
}

std::shared_ptr<SyncRun> StartSyncForPlatforms(const QVector<int>& ticked, SyncOptions options) {
  options.sysarr.clear();
  options.checkedPlatforms = ticked;
  options.heartbeatFirst = true;
  return StartSync(std::move(options));
}

std::shared_ptr<SyncRun> StartSyncForTransfer(const QVector<int>& platforms, SyncOptions options) {
  options.sysarr = platforms;
  return StartSync(std::move(options));
}

}  // namespace kv
