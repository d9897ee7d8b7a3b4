#pragma once
// The catalogue synchroniser TSync: brings games_7z (one row per game) and
// games (one row per file of a game) in line with the ROM folders of one or
// more platforms. Per platform it records new games and their files (loose
// files, folders of disc games, 7z archives), reads the files' own
// information (NES header, C64 version.nfo, ZX Spectrum names), fills
// missing data from the reference catalogue and queues art and music
// downloads (CatalogFill), removes the rows whose files have vanished, waits
// for its downloads and writes two report lines.
//
// TSync gets a plain SyncOptions before it starts (copied from the controls
// on the main thread) and never touches a widget: it reports through the
// feedback routines. It runs on a reserved thread of the global pool, so the
// close sequence's wait covers it, holds CatalogJobLock for its whole run
// and does all its database work in one transaction, which it always ends.
// Names from the disk, catalogue values and file contents reach SQL only as
// bound parameters.
#include <QElapsedTimer>
#include <QHash>
#include <QRunnable>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <QVector>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "workers/catalog_fill.h"

namespace kv {

class DownloadJob;

// Everything a run needs, filled on the main thread before it starts.
struct SyncOptions {
  // Platform ids given by the creator (a finished chat transfer: the
  // platforms of the received files). Not empty: the run reports "and file
  // transfer".
  QVector<int> sysarr;
  // The platforms whose boxes are ticked in grpScarSys, in the group's
  // order; used when sysarr is empty.
  QVector<int> checkedPlatforms;
  // Started by the system-pack download: the progress panel is already open.
  bool fromDownload = false;
  // A silent heartbeat first (the synchronise button asks the maker's
  // server whether it answers before the run).
  bool heartbeatFirst = false;
  // cbbMAMESet shows "Split" (for the MAME list synchronisation).
  bool bMameSet = true;
  // Catalogue fill and download options (downloads already ANDed with the
  // online mode).
  CatalogFillOptions fill;
};

// Reads the options from the values of the controls, by object name, as
// the window copies them on the main thread (a check box gives a bool, an
// edit its text, cbbMAMESet its item index or text): chkIgnoreBrackets,
// chkShortGenre, edtShortGenre, chkLimitScr, edtLimitScr, chkPoster,
// chkPosterBack, chkScreen, chkMusic, cbbMAMESet. The four download options
// are off when onlineMode is off. The platform lists are left empty.
SyncOptions ReadSyncOptions(const QVariantHash& controls, bool onlineMode);

// Per-platform counters of a scan.
struct SyncCounts {
  int added = 0;    // new games_7z rows (MAME: new games rows)
  int deleted = 0;  // removed games rows
  int errors = 0;   // failed entries
};

// What a run reports for one platform.
struct SyncPlatformReport {
  int platform = 0;
  SyncCounts counts;
  std::array<int, 6> scrap{};  // ScrapCounters after the platform's downloads
};

// SyncRun: the outcome of one started run, shared by its starter and the
// worker; any thread.
class SyncRun final {
 public:
  bool done() const { return m_done.load(); }
  bool aborted() const { return m_aborted.load(); }
  QVector<SyncPlatformReport> platforms() const;
  // The report lines (two per platform).
  QStringList reportLines() const;
  // Catalogue lookups the run made.
  int lookups() const { return m_lookups.load(); }

 private:
  friend class TSync;
  mutable std::mutex m_mutex;
  QVector<SyncPlatformReport> m_platforms;
  QStringList m_lines;
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_aborted{false};
  std::atomic<int> m_lookups{0};
};

// The state a platform's scan starts from, given to the MAME list
// synchronisation (platform 23).
struct SyncPlatformContext {
  int iPlId = 0;
  QString sPl, sRomsPath, sUrlImg, sUrlMus, sFldMus;
  qint64 iLastId = 0;
  bool bMameSet = true;
  CatalogFillOptions options;
  std::shared_ptr<DownloadJob> job;
};
// Runs on the synchroniser's thread inside its transaction and returns the
// platform's counters. Set once at start-up by the part of the program that
// rebuilds the arcade platform from the MAME list; while it is unset the
// arcade platform is passed over with zero counts.
using SyncMameHandler = std::function<SyncCounts(const SyncPlatformContext&)>;
void SetSyncMameHandler(SyncMameHandler handler);

// Called on the main thread at the end of a run that found files, so that
// the window refills its NES mapper list (nes: platform 1 was synchronised)
// and then its game list.
void SetSyncListRefreshHandler(std::function<void(bool nes)> handler);

// One packed entry of the archive being scanned.
struct TRomInfo {
  int iId = 0;       // the item's index in the archive
  QString sName;     // packed name ("/"-separated); disc platforms: its folder part
  QString sRomCRC;   // CRC-32, upper-case hexadecimal, no leading zeros; empty when not read
  qint64 iSize = 0;  // size; disc platforms: the sum over the folder
  QString sHeaderInfo;  // NES: the header text of the content, when read
  QByteArray data;      // C64: the content of version.nfo, when read
};

// TSync: one synchronisation run. Created by a starter below, runs once on
// a reserved global-pool thread and is deleted by the pool when done.
class TSync final : public QRunnable {
 public:
  explicit TSync(SyncOptions options, std::shared_ptr<SyncRun> run = {});
  ~TSync() override;
  void run() override;

 private:
  struct KnownGame {
    qint64 id = 0;
    QString year, publisher, genre, players;
    double irate = 0;
    int pos = 0, mus = 0;
  };
  struct DirEntry {
    QString name;
    bool dir = false;
    qint64 size = 0;
  };

  static QVector<DirEntry> listFolder(const QString& folder);
  void Execute();
  SyncCounts SyncRoms();
  SyncCounts SyncMAME();
  void FixEndPoint();
  void loadKnown();
  void entryStep(const DirEntry& entry, SyncCounts& counts);
  void folderFiles(const QString& path, bool single);
  void singleFile(const DirEntry& entry);
  void archiveFiles(const QString& path);
  // The lower-case file names recorded for the current game.
  QSet<QString>& currentFiles();
  bool IsNewRomFile();
  void AddRomFile();
  // Lists the archive into arrRomInfo; needData names the entries whose
  // content (and CRC) is read in the same pass. False when the listing
  // failed (what was listed stays).
  bool PrepareArch(const QString& archivePath, const std::function<bool(const QString&)>& needData);
  void removalPass(SyncCounts& counts);
  void progress(int n, bool force = false);
  void endTransaction();
  void reportStep(bool foundFiles);
  QString platformLine(const SyncCounts& counts) const;
  QString scrapLine() const;

  SyncOptions m_options;
  std::shared_ptr<SyncRun> m_run;
  std::shared_ptr<DownloadJob> m_job;
  std::unique_ptr<CatalogFill> m_fill;

  // Run state, named as the program's documents name it.
  QVector<int> sysarr;
  bool bFromXMPP = false;
  int iPlId = 0;
  QString sPl;
  QString sRomsPath;
  QString sUrlImg, sUrlMus, sFldMus;
  qint64 iLastId = 0;
  qint64 iCountFiles = 0;
  bool bEmpty = false;
  qint64 iId = 0;
  QString sName, sName2, sInfo;
  qint64 iSize = 0;
  int archived = 0;  // [7z] of the current game
  CatalogGame game;
  QVector<TRomInfo> arrRomInfo;
  QStringList TSLog;
  std::array<QString, 3> arrLangStr;  // texts 141 "Added", 149 "Deleted", 309 "Renamed"

  // The platform's games by lower-case name and [7z], and their files.
  QHash<QString, KnownGame> m_known;
  QHash<QString, QSet<QString>> m_knownFiles;
  QElapsedTimer m_barClock;  // the second bar moves a few times a second
};

// Starts a run with the options (the system-pack download sets
// fromDownload and the ticked platforms). Returns at once; the run's
// outcome fills the returned SyncRun.
std::shared_ptr<SyncRun> StartSync(SyncOptions options);
// The database tab's synchronise button: a silent heartbeat, then a run
// over the ticked platforms (platform ids in the group's order).
std::shared_ptr<SyncRun> StartSyncForPlatforms(const QVector<int>& ticked, SyncOptions options);
// A finished chat file transfer: a run over the platforms of the files.
std::shared_ptr<SyncRun> StartSyncForTransfer(const QVector<int>& platforms, SyncOptions options);

}  // namespace kv
