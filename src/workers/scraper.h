#pragma once
// The scraper TScraper: completes the data and art of the games already
// recorded for the ticked platforms, without scanning folders. In library
// mode it fills empty year, publisher, genre, players and rating of
// games_7z rows and queues cover, back-cover, screenshot and music
// downloads, from the local reference catalogue ("base"), from the shared
// online catalogue ("cloud") or from both in a chosen order. In catalogue
// mode it fetches covers, back covers and screenshots for the rows of the
// catalog table into IMAGES/CAT.
//
// TScraper gets a plain ScraperOptions, read from the database tab on the
// main thread, runs once on a reserved global-pool thread, holds
// CatalogJobLock for its whole run, does each platform's database work in
// one transaction (undone whole when the catalogue refuses a write) and
// waits for the downloads of each source before it writes that source's
// report line, so the line counts what arrived. It
// never touches a widget: it reports through the feedback routines. Every
// value from either catalogue reaches SQLite bound; every value sent to the
// shared catalogue is bound too.
#include <QHash>
#include <QString>
#include <vector>
#include <QStringList>
#include <QVariantHash>
#include <array>
#include <QVector>
#include <atomic>
#include <memory>
#include <mutex>

#include "core/cloud_catalog.h"
#include "core/log_line_batch.h"
#include "workers/catalog_fill.h"
#include "workers/catalog_job.h"

namespace kv {

class DownloadJob;

struct ScraperOptions {
  QVector<int> checkedPlatforms;  // ticked boxes of grpScarSys, in order
  bool bBaseCat = true;           // rbGetBase; false: catalogue mode
  int bord = 0;                   // cbbBaseOrder: 0 base, 1 cloud, 2 base+cloud, 3 cloud+base
  CatalogFillOptions fill;        // downloads already ANDed with the online mode
  CloudParams cloud;              // the shared catalogue's connection
  bool pauseBetweenSources = true;  // the one-second pause of a counter reset
};

// Reads the options from the values of the tab's controls (as ReadSyncOptions,
// plus rbGetBase and cbbBaseOrder as an item index); the connection comes
// from the settings.
ScraperOptions ReadScraperOptions(const QVariantHash& controls, bool onlineMode);

// The outcome of one started run; any thread.
class ScrapeRun final {
 public:
  bool done() const { return m_done.load(); }
  bool aborted() const { return m_aborted.load(); }
  QStringList reportLines() const;
  // Connections made to the shared catalogue.
  int cloudConnections() const { return m_cloudConnections.load(); }

 private:
  friend class TScraper;
  template <class, class>
  friend class CatalogJob;
  mutable std::mutex m_mutex;
  QStringList m_lines;
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_aborted{false};
  std::atomic<int> m_cloudConnections{0};
};

class TScraper final : public CatalogJob<ScraperOptions, ScrapeRun> {
 public:
  explicit TScraper(ScraperOptions options, std::shared_ptr<ScrapeRun> run = {});
  ~TScraper() override;

  // The steps of one platform, public for the benchmarks: beginPlatform
  // sets the platform's state, then a source step gives its report line.
  void beginPlatform(int platform);
  QString GetScraper();
  QString GetCloud();
  QString GetCat();
  const std::shared_ptr<DownloadJob>& job() const { return m_job; }

 private:
  void Execute() override;
  void GetData(int k);
  void resetCounters();
  // The report line of the current source, once its downloads have ended.
  QString ScrapReportLine();
  void AddScrapError(const QString& text);
  bool PlatformHasGames() const;
  void PreCat(const CatalogIndex& index, const QVector<int>& rows, const QString& name);
  void reportStep();
  // A write of the platform's batch failed: the batch is undone, the
  // platform counted as failed and the reason told in the user's words.
  void platformFailed(const std::exception& e);
  // A row's flag (pos or mus) that waits for its download: set only once
  // the file has arrived whole (DownloadJob::arrived).
  struct AwaitedMark {
    const char* table;   // "games_7z" or "catalog"
    const char* column;  // "pos" or "mus"
    qint64 id;
    QString file;
  };
  void awaitMark(const char* table, const char* column, qint64 id, const QString& file);
  // Sets the flags of the files that arrived; the step's downloads have ended.
  void writeArrivedMarks();

  std::unique_ptr<CatalogFill> m_fill;
  std::vector<AwaitedMark> m_awaited;
  int m_errorTotal = 0;  // errors counted by every line of the run
  bool m_cloudDown = false;  // the shared catalogue failed once this run: not asked again
  QString m_cloudError;
  // The per-game log lines, handed to the screen in batches.
  LogLineBatch m_log;

  int iPlId = 0;
  QString sPl, sPlUrl, sPlUrlMus, sFldMus, sFldImg, sGameUrl, sReg7z, sQuery, sScrapLog;
  bool bScrap = false, bCatch = false;
  bool bPosExist = false, bPosBackExist = false, bScrExist = false;
  int GamePos = 0;
  QString sQueuedCover;  // the catalogue row's cover on its way (empty: none queued)
  int num = 0;
  QStringList ts;
  std::array<QString, 5> arrLangStr;
};

// The failure stops the platform's batch: the catalogue refused the write
// (a full disk) or the engine ended the transaction itself, so later
// writes would be saved without the ones before them.
bool StopsPlatform(const std::exception& e);

// Starts a run on a reserved pool thread; returns at once.
std::shared_ptr<ScrapeRun> StartScraper(ScraperOptions options);

}  // namespace kv
