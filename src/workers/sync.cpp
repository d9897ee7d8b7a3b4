#include "workers/sync.h"

#include <exception>

#include "core/app_events.h"
#include "core/app_folders.h"
#include "core/catalog_write_error.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "core/run_on_main.h"
#include "core/server_urls.h"
#include "core/taskbar_progress.h"
#include "workers/download_pool.h"
#include "workers/reserved_thread.h"
#include "workers/sync_internal.h"
#include "workers/sync_mame.h"
#include "workers/sync_statements.h"

// The run itself: options, the per-platform loop with its one
// transaction and the report. The folder reading, the scan, the archives,
// the removal pass and the name repair live in sync_*.cpp beside this file.

namespace kv {
using namespace sync_detail;
namespace {

// A signed 8-bit count from an edit box; out of range or not a number: 0.
int shortCount(const QVariant& v) {
  bool ok = false;
  const int n = v.toString().trimmed().toInt(&ok);
  return ok && n >= 0 && n <= 127 ? n : 0;
}

}  // namespace

// ---- Options ------------------------------------------------------------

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

QVector<SyncPlatformReport> SyncRun::platforms() const {
  std::lock_guard lock(m_mutex);
  return m_platforms;
}

QStringList SyncRun::reportLines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

// ---- TSync --------------------------------------------------------------------------

TSync::TSync(SyncOptions options, std::shared_ptr<SyncRun> run) : CatalogJob(std::move(options), std::move(run)) {}

TSync::~TSync() = default;

void TSync::endTransaction() {
  try {
    CommitTrans();
  } catch (const std::exception& e) {
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.Execute]: ") + what(e), false, false, true,
               QStringLiteral("sync"));
    try {
      RollbackTrans();
    } catch (const std::exception&) {
    }
  }
}

void TSync::platformFailed(const std::exception& e, SyncCounts& counts) {
  try {
    RollbackTrans();
  } catch (const std::exception&) {
  }
  // Nothing of the platform was saved: the report counts no change, and
  // the failure as one error more.
  counts.added = 0;
  counts.deleted = 0;
  ++counts.errors;
  m_failure = CatalogWriteText(e);
  AddErr(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.Execute]: ") + CatalogWriteLogText(e),
         QStringLiteral("sync"));
}

QString TSync::failedPlatformLine() const {
  return QStringLiteral("[") + sPl + QStringLiteral("] ") +
         LangStr(1141, QStringLiteral("The platform was not synchronized, its catalogue stays as it was: %S%"))
             .replace(QStringLiteral("%S%"), m_failure);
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
  return WithScrapCounters(LangStr(308, QStringLiteral("Information: [%I%] Covers: [%C%] Back covers: [%BC%] "
                                                       "Screenshots: [%S%] Music: [%M%] Errors: [%E%]")),
                           sPl, *m_job);
}

void TSync::Execute() {
  AbortFlag = false;
  if (m_options.heartbeatFirst) OneBeat(false);
  arrLangStr = {LangStr(141, QStringLiteral("Added")), LangStr(149, QStringLiteral("Deleted")),
                LangStr(309, QStringLiteral("Renamed"))};
  m_fill = std::make_unique<CatalogFill>(m_options.fill, m_job);
  m_asciiLower = UserLower(QStringLiteral("I")) == QLatin1String("i");
  m_sql = std::make_unique<Statements>();
  // The statements end with the run, under the database's lock.
  struct DropStatements {
    std::unique_ptr<Statements>& s;
    ~DropStatements() {
      if (MainDB) {
        std::lock_guard lock(MainDB->mutex());
        s.reset();
      } else {
        s.reset();
      }
    }
  } dropStatements{m_sql};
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
    // Each folder is read once: the count here, the scan later.
    for (int id : sysarr) {
      if (id <= 0) continue;
      const QString path = GetRomsPath(id);
      auto it = m_listings.find(path);
      if (it == m_listings.end()) it = m_listings.insert(path, readRomFolder(path));
      iCountFiles += it->files;
    }

    if (iCountFiles == 0) {
      // A folder that could not be read is no empty folder: say so.
      for (const FolderListing& l : std::as_const(m_listings))
        if (!l.error.isEmpty())
          AddLogInfo(QStringLiteral("ERROR[TSync.SyncRoms][main]: ") + l.error, false, false, true,
                     QStringLiteral("sync"));
      AddLogInfo(LangStr(314, QStringLiteral("Games folder is empty !!!")), false, true, false,
                 QStringLiteral("error"));
      ShowControls(true);
      return;
    }

    ClearTemp();
    AddLogInfo(LangStr(313, QStringLiteral("Found data")) + QStringLiteral(": ") + QString::number(iCountFiles),
               false, true);
    Bar1Max(static_cast<int>(sysarr.size()));

    // Each platform is one transaction: its rows are saved whole once its
    // scan and downloads are done, or none of them when a write fails.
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
      const PlatformPlaces places = PlatformPlacesOf(sPl);
      sUrlImg = places.urlImg;
      sUrlMus = places.urlMus;
      sFldMus = places.fldMus;
      BeginTrans();
      transaction = true;
      SyncPlatformReport report;
      report.platform = iPlId;
      try {
        iLastId = db().scalar(QStringLiteral("SELECT MAX(id) FROM games_7z")).toLongLong();
        counts = iPlId == 23 ? SyncMAME() : SyncRoms();
        // The platform's report waits for the downloads it queued.
        m_job->waitForAll();
        CommitTrans();
        transaction = false;
      } catch (const std::exception& e) {
        if (!breaksPlatform(e)) throw;
        m_job->waitForAll();
        platformFailed(e, counts);
        transaction = false;
        report.failed = true;
      }
      TSLog << platformLine(counts) << scrapLine();
      if (report.failed) TSLog << failedPlatformLine();

      report.counts = counts;
      for (int k = 0; k < DownloadJob::kCounterCount; ++k) report.scrap[static_cast<size_t>(k)] = m_job->counter(k);
      std::lock_guard lock(m_run->m_mutex);
      m_run->m_platforms.append(report);
      m_run->m_lines = TSLog;
      if (report.failed) m_anyFailed = true;
    }

    m_run->m_lookups = m_fill->lookups();
    m_run->m_aborted = AbortFlag.load();
    reportStep(true);
  } catch (const std::exception& e) {
    if (transaction) endTransaction();
    m_job->waitForAll();
    ShowControls(true);
    AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[TSync.Execute]: ") + what(e), false, false, true,
               QStringLiteral("sync"));
  }
}

void TSync::reportStep(bool foundFiles) {
  const QString elapsed = SecondsToTime(ElapsedTicks / 10);
  const bool aborted = AbortFlag;
  const bool nes = sysarr.contains(1);
  QString outcome = aborted       ? LangStr(316, QStringLiteral("aborded by user"))
                    : m_anyFailed ? LangStr(1142, QStringLiteral("ended with errors"))
                                  : LangStr(315, QStringLiteral("completed"));
  if (bFromXMPP)
    outcome = QStringLiteral(" ") + LangStr(317, QStringLiteral("and file transfer")) + QStringLiteral(" ") + outcome;
  const QString log = TSLog.join(kCrLf).trimmed();
  runOnMain([&] {
    if (TaskBarProgress) TaskBarProgress->setProgress(0);
    ShowControls(true);
    AddLogInfo(QString(64, QLatin1Char('-')), false, true);
    AddLogInfo(log, false, true);
    const QString done = LangStr(311, QStringLiteral("Synchronization")) + QStringLiteral(" ") + outcome +
                         QStringLiteral(" [") + elapsed + QStringLiteral("]");
    AddLogInfo(done, false, true);
    if (foundFiles) Q_EMIT appEvents().catalogChanged(nes);
    // The run after a game share ends on the status line with the share's
    // outcome, not with the count of the list refilled just before.
    if (bFromXMPP) sMsg(done);
  });
}

SyncCounts TSync::SyncMAME() {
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
  // The listing read for the run's file count, or a fresh one when the
  // platform comes round a second time.
  FolderListing listing = m_listings.take(sRomsPath);
  if (!listing.read) listing = readRomFolder(sRomsPath);
  ctx.countFiles = listing.files;
  ctx.listError = listing.error;
  ctx.entries.reserve(listing.entries.size());
  for (DirEntry& e : listing.entries) ctx.entries.append({std::move(e.name), e.size, e.dir, e.regular});
  listing.entries.clear();
  MameSync mame(std::move(ctx));
  return mame.SyncMAME();
}

// One game's step failed: counted and logged with where it failed; the
// run goes on with the next game.
void TSync::stepFailed(const QString& where, const std::exception& e, SyncCounts& counts) {
  arrRomInfo.clear();
  // A write that cannot be saved ends the platform: see breaksPlatform.
  if (breaksPlatform(e)) throw;
  ++counts.errors;
  AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ERROR[") + where + QStringLiteral("]: ") + sName +
                 QStringLiteral(": ") + what(e),
             false, false, true, QStringLiteral("sync"));
}

// ---- Starters ---------------------------------------------------------------------------

std::shared_ptr<SyncRun> StartSync(SyncOptions options) {
  auto run = std::make_shared<SyncRun>();
  StartOnReservedThread(new TSync(std::move(options), run));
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
