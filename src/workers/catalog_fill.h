#pragma once
// Completing a game from the reference catalogue while the synchroniser
// scans a ROM folder: the game's empty year, publisher, genre, players and
// rating are taken from the first gamesdb row whose title names the game,
// and the cover, back cover, screenshots and music that the game lacks and
// the catalogue offers are queued as downloads from the maker's server.
//
// CatalogFill is owned by the running synchroniser and used on its thread
// only; the downloads it queues run as tasks of the synchroniser's
// DownloadJob. Values from the catalogue reach SQL only as bound parameters.
#include <QHash>
#include <QString>
#include <QVector>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/database.h"
#include "core/path_no_case.h"
#include "workers/title_match.h"

namespace kv {

class Database;
class DownloadJob;

// The fill options, copied from the synchronise options before the run.
struct CatalogFillOptions {
  bool bPos = false;      // fetch covers
  bool bPosBack = false;  // fetch back covers
  bool bScr = false;      // fetch screenshots
  bool bMus = false;      // fetch music
  bool bScrLimit = false;
  int iScrNum = 0;        // at most this many screenshots with bScrLimit
  bool bGenre = false;
  int iGenreNum = 0;      // keep only the first iGenreNum genres with bGenre
  bool bBrIgnore = false; // compare titles without their bracketed parts
};

// One gamesdb row, the columns in the order the fill reads them.
struct CatalogRow {
  QString name, year, publisher, folder, pos, scr, posb, genre, players;
  double rate = 0;
  QString mus;
};

// CatalogIndex: the gamesdb rows of one platform in name order, loaded
// once per platform, with hashes by title so that each game's lookup costs
// a few probes instead of a scan of the platform's rows. lookup() gives the
// rows that the two LIKE queries of the fill would return (the plain one,
// and the one on the name without blanks and punctuation) and whose title
// can name the game; the walk still applies TitlesMatch to each. Owned by
// CatalogFill; its thread only.
class CatalogIndex final {
 public:
  // Loads platform's rows; throws DatabaseError.
  void load(Database& db, int platform, bool ignoreBrackets);
  void clear();
  bool isLoaded() const { return m_loaded; }
  int platform() const { return m_platform; }
  int rowCount() const { return static_cast<int>(m_rows.size()); }

  // Row numbers (in name order) of the rows that LOWER(name) LIKE pattern
  // gives, among those that can name title; stripped: the query on the name
  // without blanks, "-", "'", ".", ":" and "/".
  QVector<int> lookup(const QString& title, bool stripped) const;
  // The values of row i, read from the loaded rows when asked for (a walk
  // reads the few rows it compares, not the whole platform's).
  CatalogRow row(int i) const;

  // A game's title worked out once for its lookups and comparisons: its
  // lower-case text (cut at its bracket as the index is), its match key and
  // its LIKE pattern.
  struct Probe {
    QString title, text, key, pattern;
  };
  Probe probe(const QString& title) const;
  // The same with the title's LikePattern for the index's platform, when
  // the caller has it already.
  Probe probe(const QString& title, const QString& pattern) const;
  QVector<int> lookup(const Probe& p, bool stripped) const;
  // TitlesMatch(p.title, row(i).name) with the index's bracket rule and
  // platform, from the texts and keys worked out at load.
  bool names(const Probe& p, int i) const;

 private:
  struct Entry {
    QString likeText;      // LOWER(name)
    QString strippedText;  // LOWER(name) without blanks and punctuation
    QString text;  // the match text of the name, as matchText() gives it
    QString key;   // NormalizeTitleForMatch of text
    bool hasName = false;
  };
  QString matchText(const QString& title) const;
  // Puts row i at the head of the chain of key.
  static void link(QHash<QString, int>& first, std::vector<int>& next, const QString& key, int i);
  // Appends the rows of the chain that starts at first (in row order).
  static void appendChain(QVector<int>& out, int first, const std::vector<int>& next);
  ResultTablePtr m_table;  // the platform's rows, as the query gave them
  QVector<Entry> m_rows;
  // The rows by lower-case title (cut at its bracket with ignoreBrackets)
  // and by NormalizeTitleForMatch of that: the first row of each, and for
  // each row the next one with the same text (or key), -1 at the end.
  QHash<QString, int> m_firstByText, m_firstByKey;
  std::vector<int> m_nextByText, m_nextByKey;
  int m_platform = -1;
  bool m_ignoreBrackets = false;
  bool m_loaded = false;
};

// SQL LIKE as SQLite applies it: "%" any run, "_" one character, letters
// compared without regard to ASCII case.
bool SqlLikeMatch(const QString& pattern, const QString& text);
// LOWER(name) with blanks, "-", "'", ".", ":" and "/" removed.
QString StripForLike(const QString& lowerName);

// The game being completed: its name and recorded values.
struct CatalogGame {
  QString sName;
  QString sYear, sPublisher, sGenre, sPlayers;
  double dRate = 0;
};

// The platform the fill works on, set before its scan.
struct CatalogPlatform {
  int id = 0;
  QString code;     // PlatformCode
  QString sUrlImg;  // maker's server + "/img/base/" + code + "/"
  QString sUrlMus;  // maker's server + "/music/" + code + "/"
  QString sFldMus;  // AppDir + "MUSIC/" + code + "/"
  bool bEmpty = false;  // the platform had no games rows: no log lines
};

// CatalogFill: LookupCatalogData and PreMegaSmasher with their working state.
class CatalogFill final {
 public:
  CatalogFill(const CatalogFillOptions& options, std::shared_ptr<DownloadJob> job);

  // A new platform: its settings, and the catalogue index is dropped.
  void beginPlatform(const CatalogPlatform& platform);

  // Once per game, before its row is written: local art and music, then
  // the catalogue row and the downloads. Fills fill() and game. Does nothing
  // while the last heartbeat found the maker's server unreachable. Throws
  // DatabaseError when the catalogue cannot be read.
  void LookupCatalogData(CatalogGame& game);
  // The scraper's look-up of one recorded game (pos and mus: its stored
  // flags): local art and music present but not recorded are added to the
  // pending list; the game is looked up unless all its data are there and
  // something is pending. Throws DatabaseError when the catalogue cannot be
  // read. The caller writes the pending list.
  // probe: the game's title worked out beforehand (see probes()), or null.
  void ScrapeGame(CatalogGame& game, int pos, int mus, const CatalogIndex::Probe* probe = nullptr);
  // The probes of titles for the current platform, worked out on a few
  // threads (the platform's index is loaded first when it is not); an empty
  // title gets an empty probe. Throws DatabaseError when the catalogue
  // cannot be read.
  std::vector<CatalogIndex::Probe> probes(const QStringList& titles);
  // The scraper's walk: a failing row goes to onRowError (which counts it)
  // instead of the synchroniser's log, each row passed over advances
  // HttpClientIndex, and pos and mus of the game are left as they are.
  void setScraperMode(std::function<void(const QString&)> onRowError);
  // Where a game's log line goes (AddLogInfo when none is set), e.g. a
  // LogLineBatch of the walk.
  void setLogLine(std::function<void(const QString&)> logLine);

  // Walks rows (of the index) while the stop flag is clear and takes the
  // first one whose title names the game.
  void matchInCatalog(CatalogGame& game, int id, const CatalogIndex::Probe* probe = nullptr);
  void PreMegaSmasher(CatalogGame& game, const QVector<int>& rows);
  // The same with the game's title worked out once (CatalogIndex::probe).
  void PreMegaSmasher(CatalogGame& game, const QVector<int>& rows, const CatalogIndex::Probe& probe);

  // The pending columns and pos/mus of the current game.
  GameFill& fill() { return m_fill; }
  const GameFill& fill() const { return m_fill; }
  // Catalogue lookups made since the fill was created (a complete game
  // makes none).
  int lookups() const { return m_lookups; }
  const CatalogIndex& index() const { return m_index; }

  // Working state of the current game.
  QString sFldImg;
  QString sExt;
  QString sQuery;  // the LIKE pattern of the lookup
  QString sScrapLog;
  bool bCatch = false;
  bool bPosExist = false, bPosBackExist = false, bScrExist = false, bMusExist = false;
  // The matched row's values.
  QString _sYear, _sPublisher, _sGenre, _sPlayers;
  double _dRate = 0;

 private:
  // One row of the walk; throws on a malformed value.
  void takeRow(CatalogGame& game, const CatalogRow& r);
  // A row of the walk that failed: counted (scraper) or logged (sync).
  void rowFailed(const std::exception& e);
  // Loads the index of platform id unless it is loaded.
  void ensureIndex(int id);
  // What of the game's art and music is on the disk already, of the kinds
  // the options fetch: sets sFldImg (IMAGES/BASE/<code>/<folder>/),
  // bMusExist with sExt, bPosExist, bPosBackExist and bScrExist.
  void findLocalFiles(const QString& name, const QString& folder);

  CatalogFillOptions m_options;
  std::shared_ptr<DownloadJob> m_job;
  CatalogPlatform m_platform;
  CatalogIndex m_index;
  // The platform's music and art folders, listed at their first use.
  std::optional<FolderEntries> m_musicEntries, m_artEntries;
  GameFill m_fill;
  // texts 304 "information", 275 "cover", 276 "cover back", 277
  // "screenshots", 623 "music" in lower case
  std::array<QString, 5> arrLangStr;
  int m_lookups = 0;
  bool m_scraper = false;
  std::function<void(const QString&)> m_onRowError;
  std::function<void(const QString&)> m_logLine;
};

// A base address and one path segment from outside the program (a catalogue
// folder or file name), percent-encoded so that it stays one segment.
QString UrlWithSegment(const QString& base, const QString& segment);

// Queues the screenshots 0.jpg, 1.jpg, ... of a catalogue entry from baseUrl
// into folder for the game name: count of them (over 127 none), at most
// options.iScrNum with options.bScrLimit, none that is in folder already and
// none once the stop flag is up. Returns how many were queued.
int QueueScreenshots(const QString& baseUrl, const QString& folder, int count, const CatalogFillOptions& options,
                     const QString& name, int platform, const std::shared_ptr<DownloadJob>& job);

}  // namespace kv
