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
// Over a large folder it starts a few reader threads of its own for the
// NES headers and the archive listings, which run beside the scan; they
// only read files and the rows loaded before the scan, never the database,
// and end before the platform's scan does.
// Names from the disk, catalogue values and file contents reach SQL only as
// bound parameters.
#include <exception>
#include <QHash>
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
#include <vector>

#include "workers/catalog_fill.h"
#include "workers/catalog_job.h"
#include "workers/sync_index.h"
#include "workers/sync_names.h"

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
  // A catalogue write failed: none of the platform's changes were saved.
  bool failed = false;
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
  template <class, class>
  friend class CatalogJob;
  mutable std::mutex m_mutex;
  QVector<SyncPlatformReport> m_platforms;
  QStringList m_lines;
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_aborted{false};
  std::atomic<int> m_lookups{0};
};

// The state a platform's scan starts from, given to the MAME list
// synchronisation (platform 23, MameSync in workers/sync_mame.h), which the
// run creates for that platform's step.
// One entry of the platform's folder as the run listed it (links followed
// for the kind); size is -1 until someone needs it.
struct SyncFolderEntry {
  QString name;
  qint64 size = -1;
  bool dir = false;
  bool regular = false;
};
struct SyncPlatformContext {
  int iPlId = 0;
  QString sPl, sRomsPath, sUrlImg, sUrlMus, sFldMus;
  qint64 iLastId = 0;
  bool bMameSet = true;
  CatalogFillOptions options;
  std::shared_ptr<DownloadJob> job;
  // The folder's top level in name order and the files of its tree, read
  // once by the run; listError says why it could not be read to the end.
  QVector<SyncFolderEntry> entries;
  qint64 countFiles = 0;
  QString listError;
};

// At the end of a run that found files, on the main thread, the run raises
// appEvents().catalogChanged (nes: platform 1 was synchronised).

// One packed entry of the archive being scanned.
struct TRomInfo {
  int iId = 0;       // the item's index in the archive
  QString sName;     // packed name ("/"-separated); disc platforms: its folder part
  QString sRomCRC;   // CRC-32, upper-case hexadecimal, no leading zeros; empty when not worked out
  qint64 iSize = 0;  // size; disc platforms: the sum over the folder
  QString sHeaderInfo;  // NES: the header text of the content, when read
  QByteArray data;      // C64: the content of version.nfo, when read
};

// An archive listed ahead of the scan by the synchroniser.
struct ArchiveAhead {
  bool ok = false;
  QString error;
  QVector<TRomInfo> entries;
};

// TSync: one synchronisation run. Created by a starter below, runs once on
// a reserved global-pool thread and is deleted by the pool when done.
class TSync final : public CatalogJob<SyncOptions, SyncRun> {
 public:
  explicit TSync(SyncOptions options, std::shared_ptr<SyncRun> run = {});
  ~TSync() override;

 private:
  // A known game's data columns; most games of a large folder have none,
  // so they are kept apart from the games.
  struct GameData {
    QString year, publisher, genre, players;
    double irate = 0;
    bool isEmpty() const {
      return year.isEmpty() && publisher.isEmpty() && genre.isEmpty() && players.isEmpty() && irate == 0;
    }
  };
  struct KnownGame {
    qint64 id = 0;
    int pos = 0, mus = 0;
    qint32 data = -1;      // its GameData, -1 when it has none
    bool hasData = false;  // its data columns are read
  };
  // Gives a game its data (kept only when there is some).
  static void setGameData(std::vector<GameData>& store, KnownGame& g, GameData d);
  struct DirEntry {
    QString name;
    qint64 size = -1;  // read when first needed
    // A new NES file's header text, or the error of its read, read ahead
    // of the scan (see headState).
    QString head;
    // An archive's listing read ahead of the scan.
    std::shared_ptr<ArchiveAhead> archive;
    bool dir = false;
    // A regular file (links followed): only these are ever opened, since
    // opening a named pipe or a device may block for ever.
    bool regular = false;
    // 0 the header is not read, 1 read, 2 the read failed (head holds why).
    signed char headState = 0;
    // Another entry of the folder has this name in other letters and is the
    // one recorded: this one is left out (and reported).
    bool caseTwin = false;
  };
  // The top level of a ROM folder, read once per platform: its entries by
  // name and the number of files of its whole tree.
  struct FolderListing {
    QVector<DirEntry> entries;
    qint64 files = 0;
    bool read = false;
    QString error;  // the folder could not be listed to the end: nothing of it may be removed
  };
  // A name as the catalogue compares names: in the user's lower case. A
  // name of ASCII characters only is kept as it is and compared and hashed
  // with its ASCII letters folded, which gives the same result without a
  // lower-case copy; any other name holds its lower-case form.
  struct NameKey {
    QString s;
    bool operator==(const NameKey& o) const { return foldedNameEqual(s, o.s); }
    friend size_t qHash(const NameKey& k, size_t seed = 0) { return foldedNameHash(k.s, seed); }
  };
  // The platform's games by lower-case name and [7z] (the lowest id of
  // each), and its files by game, [7z] and lower-case name.
  struct GameEntry {
    NameKey lower;
    int archived = 0;
    KnownGame game;
  };
  struct FileEntry {
    qint64 id = 0;
    int archived = 0;
    NameKey lower;
    qint32 row = -1;  // a loaded file's place in m_fileRows
  };
  static size_t gameHash(QStringView lower, int archived) {
    return mixHash(foldedNameHash(lower), static_cast<quint64>(archived));
  }
  static size_t fileHash(qint64 id, int archived, QStringView lower) {
    return mixHash(mixHash(foldedNameHash(lower), static_cast<quint64>(id)), static_cast<quint64>(archived));
  }
  // games_7z and games rows of the platform, for the removal pass.
  struct GameRow {
    qint64 id = 0;
    QString name;
    int archived = 0;
    signed char one = -1;  // the one column: 1, 0, or -1 for any other value
  };
  struct FileRow {
    qint64 id = 0;  // id_z7
    int archived = 0;
    QString name;
    // The scan met a file of this name (in any letters) at the top of the
    // folder: the removal pass need not look for it.
    bool seen = false;
  };
  // A platform's rows as the catalogue holds them before its scan.
  struct KnownRows {
    bool empty = true;  // the platform has no games rows (nothing else is loaded then)
    SyncIndex<GameEntry> games;
    SyncIndex<FileEntry> files;
    QVector<GameRow> gameRows;  // in the order of the platform's name index
    QVector<FileRow> fileRows;  // by game and [7z], each game's files in the order recorded
    std::vector<GameData> gameData;
    SyncNames names;  // the names of the rows above
  };
  struct Statements;

  // One pass over a folder level: the kind from the directory entry, a stat
  // only for links and file systems that give no kind. Links are followed
  // for the entry's kind, as QFileInfo does; countFiles (when given) counts
  // the files of the tree without following links to folders. A folder that
  // cannot be opened or read to the end gives no entries and its reason in
  // error.
  static QVector<DirEntry> readLevel(const QString& folder, qint64* countFiles, QString& error);
  // Entries of a folder in name order, without their sizes; throws when the
  // folder cannot be listed to the end.
  static QVector<DirEntry> listFolder(const QString& folder);
  // The ROM folder's entries and the file count of its tree in one walk.
  static FolderListing readRomFolder(const QString& folder);
  static qint64 entrySize(const QString& path, DirEntry& e);
  NameKey lowerName(const QString& s) const { return lowerName(s, m_asciiLower); }
  static NameKey lowerName(const QString& s, bool asciiLower);
  // The name as a key without a copy when it needs none; otherwise its
  // lower-case form, kept in holder.
  QStringView keyOf(QStringView s, QString& holder) const;
  // The known game (loaded or recorded by the scan) of a lower-case name.
  KnownGame* findGame(QStringView lower, int archived);
  // The game as loaded before the scan; safe beside the scan.
  const KnownGame* findLoadedGame(QStringView lower, int archived) const;
  bool knownFile(qint64 id, int archived, QStringView lower) const;
  // knownFile among the rows loaded before the scan only; safe beside it.
  bool knownLoadedFile(qint64 id, int archived, QStringView lower) const;
  // knownFile for a loose file at the top of the folder, on the scan's
  // thread: a loaded row it finds is marked as seen, and takes the file's
  // spelling on disk (diskName) when that differs in letter case.
  bool knownTopFile(qint64 id, QStringView lower, const QString& diskName);
  // A loaded file row of this name in any letters takes the spelling
  // diskName: the row's file was renamed to other letters on disk.
  void respellFile(qint64 id, int archived, const QString& diskName);
  // The row (in m_fileRows) of the loaded file of this name in any letters; -1 when none.
  qint32 loadedFileRow(qint64 id, int archived, const QString& name) const;
  // Entries whose names differ only in letter case are one name to the
  // catalogue: of each such group one is kept (the one spelled as recorded,
  // else the first) and the others are marked caseTwin and named in a note
  // of the log, which counts as no error. recorded tells whether a name is
  // spelled as the catalogue has it.
  void markCaseTwins(QVector<DirEntry>& entries, const std::function<bool(const QString&)>& recorded);
  // The same for any list of names (the members of an archive): the
  // indices of the names left out, in order; where goes before each name
  // in its note.
  QVector<qsizetype> caseTwinsOf(const QStringList& names, const std::function<bool(const QString&)>& recorded,
                                 const QString& where);
  // Whether a loose file was recorded before the scan; safe beside it.
  bool knownLooseFileAtLoad(const QString& name) const;
  void Execute() override;
  SyncCounts SyncRoms();
  SyncCounts SyncMAME();
  void FixEndPoint(QVector<DirEntry>& entries);
  // Reads the platform's rows under the database's lock.
  // expected: about how many rows the platform holds; withData: the games'
  // data columns are read as well.
  static KnownRows loadKnownRows(int platform, bool asciiLower, qsizetype expected, bool withData);
  // Reads a known game's data columns when the load left them out.
  void gameData(KnownGame& g);
  void useKnown(KnownRows rows);
  void clearKnown();
  // Lists an archive of the folder ahead of the scan; safe beside it.
  void listAhead(DirEntry& e) const;
  struct ReadAhead;
  static void readHead(const QString& path, DirEntry& e);
  void entryStep(DirEntry& entry, SyncCounts& counts);
  void folderFiles(const QString& path, bool single, QVector<DirEntry>& files, SyncCounts& counts);
  void singleFile(DirEntry& entry);
  // Lists a game's archive into arrRomInfo before its game is recorded;
  // false (logged, counted, the game's rows kept) when it cannot be read.
  bool listGameArchive(const QString& path, DirEntry& e, qint64 knownId, SyncCounts& counts);
  void archiveFiles(DirEntry& e, SyncCounts& counts);
  bool IsNewRomFile();
  void AddRomFile();
  // Lists the archive into arrRomInfo; needData names the entries whose
  // content is read in the same pass (see listArchive). False when the
  // listing failed (what was listed stays).
  bool PrepareArch(const QString& archivePath, const std::function<bool(const QString&)>& needData);
  // The archive listing itself, safe on any thread: false with error when
  // the listing failed (what was listed stays in out). Of an entry needData
  // names, only what the scan uses is unpacked: a NES file's header (its
  // first 16 bytes; all of a UNIF image, whose chunks follow), with its
  // CRC-32 only when withCrc (rominfo holds rows for the platform, so the
  // CRC may find one; a plain 7z archive's header holds it), and the whole
  // content of any other platform's entry (see workers/archive_listing.h).
  static bool listArchive(const QString& archivePath, int platform, const std::function<bool(const QString&)>& needData,
                          bool withCrc, QVector<TRomInfo>& out, QString& error);
  // Whether rominfo holds rows for the platform (a CRC may then find one).
  static bool romInfoRows(int platform);
  void logArchiveError(const QString& error);
  // Throws the error of a file or folder in a ROM folder whose name
  // disguises itself (see DisguisedNameFault); the catch reports and counts
  // it, and nothing of it is recorded.
  void refuseDisguisedName(const QString& name);
  // Logs one refused member of the archive being listed (line says which
  // and why) as an error of the run.
  void logMemberError(const QString& line, SyncCounts& counts);
  void stepFailed(const QString& where, const std::exception& e, SyncCounts& counts);
  void removalPass(SyncCounts& counts, const QVector<DirEntry>& onDiskEntries);
  void endTransaction();
  // A write of the platform failed: its transaction is rolled back, its
  // counts say so and the log gets the reason (see breaksPlatform).
  void platformFailed(const std::exception& e, SyncCounts& counts);
  // The report's line for a platform that platformFailed ended.
  QString failedPlatformLine() const;
  void reportStep(bool foundFiles);
  QString platformLine(const SyncCounts& counts) const;
  QString scrapLine() const;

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
  bool m_newGameStep = false;  // the current step recorded its game
  CatalogGame game;
  QVector<TRomInfo> arrRomInfo;
  QStringList TSLog;
  std::array<QString, 3> arrLangStr;  // texts 141 "Added", 149 "Deleted", 309 "Renamed"

  // The platform's games by lower-case name and [7z], and their files:
  // loaded once per platform (the header readers look at these beside the
  // scan, so nothing is inserted into them then); the scan's new games and
  // files go to the second pair.
  SyncIndex<GameEntry> m_known;
  SyncIndex<FileEntry> m_knownFiles;
  SyncIndex<GameEntry> m_addedGames;
  SyncIndex<FileEntry> m_addedFiles;
  std::vector<GameData> m_gameData;  // the data of the known games
  // The loaded rows' names, kept for the whole run: copies of them (sName
  // among them) may outlive the platform's scan.
  SyncNames m_names;
  QVector<GameRow> m_gameRows;
  qsizetype m_loadedGameRows = 0;  // the first rows of m_gameRows, loaded in index order
  QVector<FileRow> m_fileRows;
  // Lower-case member names of the folder and archive games the scan
  // listed, by their name on disk, for the removal pass.
  QHash<QString, QSet<NameKey>> m_members;
  // Folders and archives of the platform the scan could not read, by their
  // name on disk: the removal pass leaves their file rows alone.
  QSet<QString> m_unreadable;
  // The split archives of the platform already reported, by the name of
  // the set ("<name>.7z" in lower case).
  QSet<QString> m_volumeSets;
  // Folder listings read for the file count, used by the scan.
  QHash<QString, FolderListing> m_listings;
  bool m_asciiLower = true;  // the user's locale lowers ASCII as ASCII
  // rominfo holds rows for the platform being scanned: the CRCs of new
  // archive members are worked out only then.
  bool m_crcUseful = true;
  std::unique_ptr<Statements> m_sql;
  // Why the last failed platform failed, in the user's words; whether any did.
  QString m_failure;
  bool m_anyFailed = false;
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
