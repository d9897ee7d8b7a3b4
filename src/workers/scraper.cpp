/*
 * Fills the catalogue of each checked platform on a reserved pool thread, either from the
 * platform's catalog rows (GetCat with PreCat) or, in base mode, from the scraper walk over
 * games_7z and GetCloud in the order cbbBaseOrder picks. Each platform runs inside one
 * transaction. Each source ends with a report line that first waits for its downloads, and only
 * then writes the marks of the files that arrived. An error in one game is logged and the walk
 * goes on, while a refused catalogue write undoes the whole platform. The final report and the
 * controls are handed to the main thread.
 */
#include "workers/scraper.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "core/app_events.h"
#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/path_no_case.h"
#include "core/platforms.h"
#include "core/prepared_statement.h"
#include "core/run_on_main.h"
#include "core/server_urls.h"
#include "workers/download_pool.h"
#include "workers/pending_updates.h"
#include "workers/reserved_thread.h"
#include "workers/sync.h"

namespace kv {
namespace {

// Empty and "0" both count as nothing to offer, so a screenshot count of "0" queues nothing.
bool hasValue(const QString& s) { return !s.isEmpty() && s != QLatin1String("0"); }

}  // namespace

// True when the platform's batch can no longer be kept: a refused catalogue write, or a
// DatabaseError after which MainDB is no longer inside a transaction. Callers rethrow it so
// GetData undoes the platform; any other error is logged for that game only.
bool StopsPlatform(const std::exception& e) {
  if (IsCatalogWriteFailure(e)) return true;
  return dynamic_cast<const DatabaseError*>(&e) && MainDB && !MainDB->inTransaction();
}

ScraperOptions ReadScraperOptions(const QVariantHash& controls, bool onlineMode) {
  ScraperOptions o;
  o.fill = ReadSyncOptions(controls, onlineMode).fill;
  o.bBaseCat = controls.value(QStringLiteral("rbGetBase"), true).toBool();
  // Clamped to 0..3, the four orders of GetData's switch: scraper only, cloud only, scraper then
  // cloud, cloud then scraper.
  o.bord = qBound(0, controls.value(QStringLiteral("cbbBaseOrder"), 0).toInt(), 3);
  o.cloud = CloudParamsFromSettings();
  return o;
}

QStringList ScrapeRun::reportLines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

TScraper::TScraper(ScraperOptions options, std::shared_ptr<ScrapeRun> run)
    : CatalogJob(std::move(options), std::move(run)) {
  // The order is fixed: PreCat picks these by index (1 cover, 2 back cover, 3 screenshots).
  arrLangStr = {UserLower(LangStr(304, QStringLiteral("information"))),
                UserLower(LangStr(275, QStringLiteral("cover"))),
                UserLower(LangStr(276, QStringLiteral("cover back"))),
                UserLower(LangStr(277, QStringLiteral("screenshots"))),
                UserLower(LangStr(623, QStringLiteral("music")))};
  m_fill = std::make_unique<CatalogFill>(m_options.fill, m_job);
  // Errors the fill reports go through AddScrapError, so they raise this job's error count and
  // carry the platform code.
  m_fill->setScraperMode([this](const QString& text) { AddScrapError(text); });
  m_fill->setLogLine([this](const QString& line) { m_log.add(line); });
}

TScraper::~TScraper() = default;

QString TScraper::ScrapReportLine() {
  // The line counts what arrived: the source's downloads end first, so
  // none of them is left out of it or counted in the next source's line.
  m_job->waitForAll();
  // Marks are written after the wait, so arrived() is final for every file; an error writing them
  // raises kCountErrors before the next line reads it, so it counts in this source's line.
  writeArrivedMarks();
  m_errorTotal += m_job->counter(kCountErrors);
  return WithScrapCounters(LangStr(308, QStringLiteral("%PL%: Information: [%I%] Covers: [%C%] Back covers: [%BC%] "
                                                       "Screenshots: [%S%] Music: [%M%] Errors: [%E%]")),
                           sPl, *m_job);
}

void TScraper::awaitMark(const char* table, const char* column, qint64 id, const QString& file) {
  m_awaited.push_back({table, column, id, file});
}

void TScraper::writeArrivedMarks() {
  std::vector<AwaitedMark> marks;
  // Swapping empties m_awaited first, so each mark is tried once; a file that never arrived leaves
  // its row unmarked.
  marks.swap(m_awaited);
  for (const AwaitedMark& m : marks) {
    if (!m_job->arrived(m.file)) continue;
    try {
      // Table and column are the program's own names, never outside text.
      MainDB->exec(QStringLiteral("UPDATE %1 SET %2 = 1 WHERE id = ?").arg(QLatin1String(m.table), QLatin1String(m.column)),
                   {m.id});
    } catch (const std::exception& e) {
      if (StopsPlatform(e)) throw;
      AddScrapError(QStringLiteral("[ScrapReportLine]: ") + what(e));
    }
  }
}

void TScraper::AddScrapError(const QString& text) {
  m_job->raise(kCountErrors);
  m_log.flush();  // the lines before the error come before it
  const QString line = QStringLiteral("[") + sPl + QStringLiteral("] ERROR") + text;
  AddErr(line, QStringLiteral("scrapers"));
  AddLogInfo(line);
}

bool TScraper::PlatformHasGames() const {
  return MainDB && !MainDB->query(QStringLiteral("SELECT id_z7 FROM games WHERE platform = ? LIMIT 1"), {iPlId})->isEmpty();
}

void TScraper::resetCounters() {
  // The previous source's downloads (its line waited for them, unless the
  // step failed early) are not counted in the next line.
  m_job->waitForAll();
  m_awaited.clear();
  m_job->zeroCounters();
  // num drives the second progress bar and restarts for each source.
  num = 0;
  sQuery.clear();
  sScrapLog.clear();
  if (m_options.pauseBetweenSources) QThread::msleep(1000);
}

void TScraper::beginPlatform(int platform) {
  iPlId = platform;
  sPl = PlatformCode(iPlId);
  const PlatformPlaces places = PlatformPlacesOf(sPl);
  sPlUrl = places.urlImg;
  sPlUrlMus = places.urlMus;
  sFldMus = places.fldMus;
  CatalogPlatform p;
  p.id = iPlId;
  p.code = sPl;
  p.sUrlImg = sPlUrl;
  p.sUrlMus = sPlUrlMus;
  p.sFldMus = sFldMus;
  p.bEmpty = false;
  m_fill->beginPlatform(p);
}

void TScraper::Execute() {
  try {
    ShowControls(false);
    AbortFlag = false;
    QVector<int> platforms;
    for (int id : m_options.checkedPlatforms)
      if (id > 0) platforms << id;
    Bar1Max(static_cast<int>(platforms.size()));
    int k = 0;
    for (int id : platforms) {
      if (AbortFlag) break;
      iPlId = id;
      GetData(++k);
    }
    // Every source's line waited for its downloads; this wait covers a
    // step that ended early.
    m_job->waitForAll();
    {
      std::lock_guard lock(m_run->m_mutex);
      // ts is copied under the run's mutex because reportLines may read it from another thread.
      m_run->m_lines = ts;
    }
    m_run->m_aborted = AbortFlag.load();
    reportStep();
  } catch (const std::exception& e) {
    // reportStep was not reached, so the downloads are awaited and the controls given back here.
    AddScrapError(QStringLiteral("[TScarpers.Execute]: ") + what(e));
    m_job->waitForAll();
    ShowControls(true);
  }
}

void TScraper::platformFailed(const std::exception& e) {
  // The platform's marks wait for downloads whose rows are undone with it.
  m_job->waitForAll();
  m_awaited.clear();
  try {
    // A failed rollback is ignored: the platform is already being reported as not saved.
    RollbackTrans();
  } catch (const std::exception&) {
  }
  // Counted in m_errorTotal directly, since none of this platform's lines reaches ts after the
  // failure.
  ++m_errorTotal;
  m_job->raise(kCountErrors);
  m_log.flush();
  const QString line = QStringLiteral("[") + sPl + QStringLiteral("] ") +
                       LangStr(1400, QStringLiteral("The platform's data were not saved, its catalogue stays as it "
                                                    "was: %S%"));
  // The report and the on-screen log get the short text of the error, the error log the text
  // CatalogWriteLogText gives.
  ts << QString(line).replace(QLatin1String("%S%"), CatalogWriteText(e));
  AddErr(QString(line).replace(QLatin1String("%S%"), CatalogWriteLogText(e)), QStringLiteral("scrapers"));
  AddLogInfo(QString(line).replace(QLatin1String("%S%"), CatalogWriteText(e)));
}

void TScraper::GetData(int k) {
  // Each platform's writes are one batch: a write the catalogue refuses
  // (a full disk) undoes the platform whole instead of leaving some of
  // its games updated.
  bool open = false;
  try {
    Bar1Pos(k);
    sPl = PlatformCode(iPlId);
    // In base mode a platform with no games gets only a "DATABASE EMPTY" line and no transaction.
    if (m_options.bBaseCat && !PlatformHasGames()) {
      ts << sPl + QStringLiteral(" (") + LangStr(305, QStringLiteral("DATABASE EMPTY")) + QLatin1Char(')');
      return;
    }
    InfoTitle(LangStr(295, QStringLiteral("Receiving information ...")) + QStringLiteral(" \n") + PlatformName(iPlId),
              true);
    beginPlatform(iPlId);
    resetCounters();
    // beginPlatform and resetCounters run before the batch opens, so a failure there is logged
    // with no commit or rollback.
    BeginTrans();
    open = true;
    QStringList lines;
    if (!m_options.bBaseCat) {
      lines << GetCat();
    } else {
      switch (m_options.bord) {
        case 0:
          lines << GetScraper();
          break;
        case 1:
          lines << GetCloud();
          break;
        case 2:
          lines << GetScraper();
          if (!AbortFlag) {
            // Each source gets its own counters and report line; the lines are kept locally and
            // reach ts only after the commit succeeds.
            resetCounters();
            lines << GetCloud();
          }
          break;
        default:
          lines << GetCloud();
          if (!AbortFlag) {
            resetCounters();
            lines << GetScraper();
          }
          break;
      }
    }
    CommitTrans();
    open = false;
    ts << lines;
  } catch (const std::exception& e) {
    // Only an error that StopsPlatform accepts while the batch is open undoes the platform.
    if (open && StopsPlatform(e)) {
      platformFailed(e);
      return;
    }
    AddScrapError(QStringLiteral("[TScarpers.Execute]: [GetData] ") + what(e));
    if (!open) return;
    // Another failure ends the step early: what it saved is kept.
    try {
      // If even this commit fails, the platform is undone as a failed write.
      CommitTrans();
    } catch (const std::exception& c) {
      platformFailed(c);
    }
  }
}

QString TScraper::GetScraper() {
  const CatalogFillOptions& o = m_options.fill;
  sQuery.clear();
  // When neither screenshots nor covers are wanted, only games missing one of the five fields are
  // read, since a game with all of them has nothing to fill.
  if (!o.bScr && !o.bPos)
    sQuery = QStringLiteral(" AND (year IS NULL OR publisher IS NULL OR genre IS NULL OR players IS NULL OR irate IS NULL)");
  const ResultTablePtr rows = MainDB->query(
      QStringLiteral("SELECT id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus FROM games_7z "
                     "WHERE platform = ?") +
          sQuery + QStringLiteral(" ORDER BY name"),
      {iPlId});
  const int n = rows->rowCount();
  if (n > 0) {
    Bar2Max(n);
    // A game's UPDATE names only the columns it fills: one statement per
    // set of columns, prepared once for the step.
    PendingUpdates updates(*MainDB);
    // The titles of a block of games that lack data are worked out on a few
    // threads before the block is walked (the walk and its writes stay on
    // this thread, in name order).
    constexpr int kBlock = 8192;
    std::vector<CatalogIndex::Probe> probes;
    int blockStart = 0;
    for (int i = 0; i < n && !AbortFlag; ++i) {
      progress(num);
      try {
        // At the first row of each block of 8192 rows the probes for the whole block are worked
        // out: n = 10000 gives blocks at 0 and 8192, the second of 1808 rows.
        if (i % kBlock == 0) {
          blockStart = i;
          probes.clear();
          QStringList titles;
          bool anyMissing = false;
          for (int j = i; j < std::min(n, i + kBlock); ++j) {
            // Columns 6 to 10 are year, publisher, genre, players and irate; an irate of NULL or 0
            // counts as missing.
            const bool missing = rows->text(j, 6).isEmpty() || rows->text(j, 7).isEmpty() ||
                                 rows->text(j, 8).isEmpty() || rows->text(j, 9).isEmpty() ||
                                 rows->isNull(j, 10) || rows->real(j, 10) == 0.0;
            // Titles stay aligned with the block's rows; a game that needs no lookup gets an empty
            // title in its place.
            titles << (missing ? rows->text(j, 1) : QString());
            anyMissing = anyMissing || missing;
          }
          try {
            // A block of a single title gets no probes, so that game is passed nullptr, as is
            // every game after a failed probe.
            if (anyMissing && titles.size() > 1) probes = m_fill->probes(titles);
          } catch (const std::exception&) {
            probes.clear();  // each game that needs a lookup reports the failure
          }
        }
        const qint64 id = rows->integer(i, 0);
        CatalogGame game;
        game.sName = rows->text(i, 1);
        game.sYear = rows->text(i, 6);
        game.sPublisher = rows->text(i, 7);
        game.sGenre = rows->text(i, 8);
        game.sPlayers = rows->text(i, 9);
        game.dRate = rows->isNull(i, 10) ? 0.0 : rows->real(i, 10);
        const int pos = static_cast<int>(rows->integer(i, 11));
        const int mus = static_cast<int>(rows->integer(i, 12));
        // The row's place in its block indexes probes: row 8193 gives k = 1. A game beyond the end
        // of probes, as when they are empty, gets nullptr.
        const size_t k = static_cast<size_t>(i - blockStart);
        m_fill->ScrapeGame(game, pos, mus, k < probes.size() ? &probes[k] : nullptr);
        // Writes the columns the fill set for this game; a mark for a file still downloading waits
        // for the source's report line, and any column other than "mus" marks pos.
        updates.write(m_fill->fill().PendingSetList, id);
        for (const auto& [column, file] : m_fill->fill().awaited)
          awaitMark("games_7z", column == QLatin1String("mus") ? "mus" : "pos", id, file);
      } catch (const std::exception& e) {
        // A platform-stopping error leaves the walk for GetData's rollback; any other skips only
        // this game, and num still counts it.
        if (StopsPlatform(e)) throw;
        AddScrapError(QStringLiteral("[GetScraper]: ") + what(e));
      }
      ++num;
    }
  }
  m_log.flush();
  return ScrapReportLine();
}

QString TScraper::GetCat() {
  const ResultTablePtr rows =
      MainDB->query(QStringLiteral("SELECT name,region,id FROM catalog WHERE platform = ? ORDER BY name"), {iPlId});
  const int n = rows->rowCount();
  if (n == 0) return ScrapReportLine();
  Bar2Max(n);
  const CatalogFillOptions& o = m_options.fill;
  CatalogIndex index;
  for (int i = 0; i < n; ++i) {
    progress(num);
    if (AbortFlag) break;
    try {
      const QString name = rows->text(i, 0);
      sReg7z = rows->text(i, 1);
      const qint64 id = rows->integer(i, 2);
      // A catalogue game's images go in a folder named after its cleaned name, under the
      // platform's code.
      sFldImg = AppDir() + QStringLiteral("IMAGES/CAT/") + sPl + QLatin1Char('/') + CleanFileName(name) + QLatin1Char('/');
      GamePos = 0;
      // Platforms 23 and 24 use "POS" as the file name in place of the row's region.
      if (iPlId == 23 || iPlId == 24) sReg7z = QStringLiteral("POS");
      bPosExist = bPosBackExist = bScrExist = false;
      sQueuedCover.clear();
      if (o.bPos) {
        // The name's case is ignored when looking for an existing file.
        bPosExist = !FindEntryNoCase(sFldImg, sReg7z + QStringLiteral(".jpg")).isEmpty();
        if (bPosExist) GamePos = 1;
      }
      if (o.bPosBack) bPosBackExist = !FindEntryNoCase(sFldImg, sReg7z + QStringLiteral("_BACK.jpg")).isEmpty();
      if (o.bScr) bScrExist = !FindEntryNoCase(sFldImg, QStringLiteral("0.jpg")).isEmpty();
      // The index is loaded once per GetCat call, and only when some art is missing.
      if (!(bPosExist && bPosBackExist && bScrExist)) {
        if (!index.isLoaded()) index.load(*MainDB, iPlId, o.bBrIgnore);
        bCatch = false;
        PreCat(index, index.lookup(name, false), name);
        // The second lookup, with its flag set, runs only when no row of the first one matched
        // with art to offer.
        if (!bCatch) PreCat(index, index.lookup(name, true), name);
      }
      // A cover that is on its way marks the row once it has arrived.
      if (GamePos == 1)
        MainDB->exec(QStringLiteral("UPDATE catalog SET pos = 1 WHERE id = ?"), {id});
      else if (!sQueuedCover.isEmpty())
        awaitMark("catalog", "pos", id, sQueuedCover);
    } catch (const std::exception& e) {
      if (StopsPlatform(e)) throw;
      AddScrapError(QStringLiteral("[GetCat]: ") + what(e));
    }
    ++num;
  }
  m_log.flush();
  return ScrapReportLine();
}

void TScraper::PreCat(const CatalogIndex& index, const QVector<int>& rows, const QString& sName) {
  const CatalogFillOptions& o = m_options.fill;
  for (int i : rows) {
    if (AbortFlag) break;
    try {
      const CatalogRow& r = index.row(i);
      // Only rows with some art to offer.
      if (!hasValue(r.scr) && r.pos.isEmpty() && r.posb.isEmpty()) continue;
      // Rows are tried in lookup order; the first that matches and has art is used and ends the
      // loop.
      if (!TitlesMatch(sName, r.name, o.bBrIgnore, iPlId)) continue;
      bCatch = true;
      bScrap = false;
      sScrapLog = sPl + QStringLiteral("> [") + r.name + QStringLiteral("] ");
      // Platform 23 downloads from the platform's address itself; the others from the row's folder
      // under it.
      sGameUrl = iPlId == 23 ? sPlUrl : UrlWithSegment(sPlUrl, r.folder) + QLatin1Char('/');
      auto art = [&](const QString& regions, const QString& suffix, int kind, int text) {
        // Outside 23 and 24 the art is fetched only when the row's region list contains this
        // game's region.
        if (!regions.contains(sReg7z) && iPlId != 23 && iPlId != 24) return;
        // The region in the address is the whole list for 23, RegionCode of it for 24, else the
        // game's region; the local file always takes sReg7z.
        const QString reg = iPlId == 23 ? regions : iPlId == 24 ? RegionCode(regions) : sReg7z;
        QDir().mkpath(sFldImg);
        GetFileThread(sGameUrl + QString::fromLatin1(QUrl::toPercentEncoding(reg + suffix)),
                      sFldImg + sReg7z + suffix, r.name, kind, iPlId, m_job);
        // Only the cover's path is remembered, for the mark GetCat sets once it has arrived.
        if (kind == kDownloadCover) sQueuedCover = sFldImg + sReg7z + suffix;
        sScrapLog += arrLangStr[static_cast<size_t>(text)] + QStringLiteral(" [") + reg + QStringLiteral("] ");
        bScrap = true;
      };
      if (o.bPos && !bPosExist && !AbortFlag && hasValue(r.pos)) art(r.pos, QStringLiteral(".jpg"), kDownloadCover, 1);
      if (o.bPosBack && !bPosBackExist && !AbortFlag && hasValue(r.posb))
        art(r.posb, QStringLiteral("_BACK.jpg"), kDownloadBackCover, 2);
      if (o.bScr && !bScrExist && !AbortFlag && hasValue(r.scr)) {
        QDir().mkpath(sFldImg);
        // r.scr holds the screenshot count; the log line names how many were queued.
        const int queued = QueueScreenshots(sGameUrl, sFldImg, r.scr.trimmed().toInt(), o, r.name, iPlId, m_job);
        if (queued > 0) {
          sScrapLog += arrLangStr[3] + QStringLiteral(" [") + QString::number(queued) + QLatin1Char(']');
          bScrap = true;
        }
      }
      if (bScrap) m_log.add(sScrapLog);
      // The first matching row ends the search even when it queued nothing; a row that throws is
      // logged and the next one is tried.
      return;
    } catch (const std::exception& e) {
      AddScrapError(QStringLiteral("[PreCat]: ") + what(e));
    }
  }
}

void TScraper::reportStep() {
  const bool aborted = AbortFlag;
  // Data count as received only when nothing failed on the way.
  const QString s = aborted             ? LangStr(307, QStringLiteral("Canceled by user"))
                    : m_errorTotal > 0 ? LangStr(1164, QStringLiteral("Not all data received: %S% failed, see the log"))
                                             .replace(QLatin1String("%S%"), QString::number(m_errorTotal))
                                       : LangStr(306, QStringLiteral("Data received"));
  const QString elapsed = SecondsToTime(ElapsedTicks / 10);
  const QString report = LangStr(769, QStringLiteral("REPORT")) + QStringLiteral(":\n") + ts.join(QLatin1Char('\n'));
  // The report, title, message and controls are handled on the main thread, which then hears that
  // the catalogue changed.
  runOnMain([&] {
    AddLogInfo(report, false, true);
    InfoTitle(s, false);
    sMsg(LangStr(295, QStringLiteral("Receiving information")) + QStringLiteral(": ") + UserLower(s) +
         QStringLiteral(" [") + elapsed + QLatin1Char(']'));
    ShowControls(true);
    Q_EMIT appEvents().catalogChanged(false);
  });
}

std::shared_ptr<ScrapeRun> StartScraper(ScraperOptions options) {
  auto run = std::make_shared<ScrapeRun>();
  // The scraper runs on a reserved pool thread; the caller keeps only the shared run, which holds
  // the report lines and the aborted flag.
  StartOnReservedThread(new TScraper(std::move(options), run));
  return run;
}

}  // namespace kv
