/*
 * Completes a scanned game from the platform's gamesdb rows and queues the art and music it lacks.
 * CatalogIndex loads the platform's rows once, works out each name's lower-case, stripped,
 * match-text and key forms, and chains rows by text and by key. A lookup then gives the rows whose
 * text or key agrees and whose name passes the LIKE pattern. CatalogFill first checks the disk
 * through findLocalFiles, then walks those rows: first by the plain name, then by the stripped
 * name when nothing was taken. takeRow copies the first naming row's values into the game and the
 * pending list, and queues downloads on the shared DownloadJob.
 */
#include "workers/catalog_fill.h"

#include <QDir>
#include <QFileInfo>
#include <QStringBuilder>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/lang.h"
#include "core/parallel_chunks.h"
#include "core/path_no_case.h"
#include "workers/download_pool.h"

namespace kv {
namespace {

// These two platforms keep music as single .nsfe or .nsf files in the music folder; every other
// platform keeps a folder per game and downloads a .7z.
bool isNesMusicPlatform(int id) { return id == 1 || id == 34; }

// A cover region list; the schema's default 0 means the row has none.
bool hasRegions(const QString& s) { return !s.isEmpty() && s != QLatin1String("0"); }

// Folds only A to Z, so letters outside ASCII must agree exactly, as SQLite's LIKE compares them.
char32_t foldAscii32(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

// mkpath also creates missing parents and does nothing when the folder exists; its result is not
// checked, and a failure shows only when a download cannot write.
void ensureFolder(const QString& path) { QDir().mkpath(path); }

}  // namespace

// ---- LIKE -----------------------------------------------------------------------

bool SqlLikeMatch(const QString& pattern, const QString& text) {
  // Comparing UCS-4 code points makes "_" take one whole character even when UTF-16 stores it as a
  // surrogate pair.
  const QList<uint> p = pattern.toUcs4();
  const QList<uint> t = text.toUcs4();
  qsizetype pi = 0, ti = 0, starP = -1, starT = -1;
  while (ti < t.size()) {
    // On "%", the position is remembered and the "%" first matches nothing. Only the latest "%"
    // needs remembering: a later one can absorb whatever an earlier one would have.
    if (pi < p.size() && p[pi] == U'%') {
      starP = pi++;
      starT = ti;
      continue;
    }
    if (pi < p.size() && (p[pi] == U'_' || foldAscii32(p[pi]) == foldAscii32(t[ti]))) {
      ++pi;
      ++ti;
      continue;
    }
    // On a mismatch after a "%", that "%" takes one more character and matching restarts just past
    // it. Example: "a%c" on "abc": "a" matches, "%" is saved, "c" fails on "b", the retry moves
    // text to "c", which matches, and the pattern is used up, so the result is true.
    if (starP >= 0) {
      pi = starP + 1;
      ti = ++starT;
      continue;
    }
    // No "%" to fall back on, so the mismatch is final.
    return false;
  }
  while (pi < p.size() && p[pi] == U'%') ++pi;
  // Trailing "%" signs match the empty rest. An empty pattern matches only empty text.
  return pi == p.size();
}

QString StripForLike(const QString& lowerName) {
  QString s = lowerName;
  // Example: "super mario bros." becomes "supermariobros". Other punctuation, such as "!" or ",",
  // stays.
  for (QChar c : {QChar(u' '), QChar(u'-'), QChar(u'\''), QChar(u'.'), QChar(u':'), QChar(u'/')}) s.remove(c);
  return s;
}

QString UrlWithSegment(const QString& base, const QString& segment) {
  // toPercentEncoding also encodes "/", so "a b/c" becomes "a%20b%2Fc" and cannot add a path level
  // to the address.
  return base + QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

int QueueScreenshots(const QString& baseUrl, const QString& folder, int count, const CatalogFillOptions& options,
                     const QString& name, int platform, const std::shared_ptr<DownloadJob>& job) {
  // The count is kept in eight signed bits: larger values queue nothing.
  if (count > 127) count = 0;
  int queued = 0;
  // A user's "3.JPG" is screenshot 3 already.
  const FolderEntries present(folder);
  for (int i = 0; i < count; ++i) {
    if (AbortFlag) break;
    // The limit counts indexes, not downloads: with iScrNum 3, only 0.jpg to 2.jpg are considered,
    // and ones already present are skipped without letting 3.jpg in.
    if (options.bScrLimit && i == options.iScrNum) break;
    const QString file = folder + QString::number(i) + QStringLiteral(".jpg");
    if (!present.find(QString::number(i) + QStringLiteral(".jpg")).isEmpty()) continue;
    GetFileThread(baseUrl + QString::number(i) + QStringLiteral(".jpg"), file, name, kDownloadScreenshot, platform,
                  job);
    ++queued;
  }
  return queued;
}

// ---- CatalogIndex ---------------------------------------------------------------

QString CatalogIndex::matchText(const QString& title) const { return TitleMatchText(title, m_ignoreBrackets); }

// The settings are reset with the rows, so isLoaded() stays false until the next load() completes.
void CatalogIndex::clear() {
  m_table.reset();
  m_rows.clear();
  m_firstByText.clear();
  m_firstByKey.clear();
  m_nextByText.clear();
  m_nextByKey.clear();
  m_platform = -1;
  m_loaded = false;
}

void CatalogIndex::load(Database& db, int platform, bool ignoreBrackets) {
  clear();
  m_platform = platform;
  m_ignoreBrackets = ignoreBrackets;
  const ResultTablePtr t = db.query(
      QStringLiteral("SELECT name,year,publisher,folder,pos,scr,posb,genre,players,rate,mus FROM gamesdb "
                     "WHERE platform = ? ORDER BY name"),
      {platform});
  // The rows' texts and match keys are worked out by a few threads (most
  // of a load over a large catalogue); the hashes are then filled in row
  // order.
  const int n = t->rowCount();
  m_table = t;
  m_rows.resize(n);
  Entry* rows = m_rows.data();
  const ResultTable& table = *t;
  constexpr int kChunk = 512;
  // Below 2048 rows one thread does the work, otherwise eight do. Each chunk writes only its own
  // entries, and the hashes are left to the single-threaded pass after.
  ForEachChunk(n, kChunk, n < 4 * kChunk ? 1u : 8u, [&](qsizetype begin, qsizetype end) {
    for (qsizetype i = begin; i < end; ++i) {
      Entry& e = rows[i];
      e.hasName = !table.isNull(i, 0);
      if (e.hasName) {
        const QString name = table.text(i, 0);
        // The database's LOWER, which the queries compare with.
        e.likeText = name.toLower();
        e.strippedText = StripForLike(e.likeText);
        e.text = matchText(name);
        e.key = NormalizeTitleForMatch(e.text, platform);
      }
    }
    return true;
  });
  // The chains are built from the last row back, so that each runs in row order.
  m_nextByText.assign(static_cast<size_t>(n), -1);
  m_nextByKey.assign(static_cast<size_t>(n), -1);
  m_firstByText.reserve(n);
  m_firstByKey.reserve(n);
  // link() puts each row at its chain's head, so walking from the last row makes each chain
  // ascend. Example: rows 2, 5 and 9 sharing a text become head 2, then 5, then 9, with next[9]
  // still -1.
  for (int i = n - 1; i >= 0; --i) {
    const Entry& e = rows[i];
    if (!e.hasName) continue;
    link(m_firstByText, m_nextByText, e.text, i);
    // A nameless row is in neither chain, and a row with an empty key is only in the text chain.
    if (!e.key.isEmpty()) link(m_firstByKey, m_nextByKey, e.key, i);
  }
  m_loaded = true;
}

CatalogRow CatalogIndex::row(int i) const {
  CatalogRow r;
  // An unloaded index or an index out of range gives an empty row with rate 0, rather than
  // failing.
  if (!m_table || i < 0 || i >= m_table->rowCount()) return r;
  const ResultTable& t = *m_table;
  r.name = t.text(i, 0);
  r.year = t.text(i, 1);
  r.publisher = t.text(i, 2);
  r.folder = t.text(i, 3);
  r.pos = t.text(i, 4);
  r.scr = t.text(i, 5);
  r.posb = t.text(i, 6);
  r.genre = t.text(i, 7);
  r.players = t.text(i, 8);
  // A NULL rating reads as 0, which LookupCatalogData and ScrapeGame count as missing.
  r.rate = t.isNull(i, 9) ? 0.0 : t.real(i, 9);
  r.mus = t.text(i, 10);
  return r;
}

void CatalogIndex::link(QHash<QString, int>& first, std::vector<int>& next, const QString& key, int i) {
  const auto it = first.find(key);
  if (it == first.end()) {
    first.insert(key, i);  // next[i] stays -1: the chain's end
    return;
  }
  next[static_cast<size_t>(i)] = *it;
  *it = i;
}

void CatalogIndex::appendChain(QVector<int>& out, int first, const std::vector<int>& next) {
  // Stops at -1, the chain's end. A first of -1, as value() gives for a missing key, appends
  // nothing.
  for (int i = first; i >= 0; i = next[static_cast<size_t>(i)]) out.append(i);
}

CatalogIndex::Probe CatalogIndex::probe(const QString& title) const {
  return probe(title, LikePattern(title, m_platform));
}

CatalogIndex::Probe CatalogIndex::probe(const QString& title, const QString& pattern) const {
  Probe p;
  p.title = title;
  p.text = matchText(title);
  p.key = NormalizeTitleForMatch(p.text, m_platform);
  p.pattern = pattern;
  return p;
}

QVector<int> CatalogIndex::lookup(const QString& title, bool stripped) const { return lookup(probe(title), stripped); }

QVector<int> CatalogIndex::lookup(const Probe& p, bool stripped) const {
  // A catalogue title names the game when the lower-case texts agree or when
  // their (non-empty) match keys agree: only those rows can match at all.
  QVector<int> candidates;
  // Each chain ascends on its own, but their concatenation does not. Sorting and removing repeats
  // merge them: text rows 2, 5 and key rows 5, 7 give 2, 5, 7, still in name order.
  appendChain(candidates, m_firstByText.value(p.text, -1), m_nextByText);
  if (!p.key.isEmpty()) appendChain(candidates, m_firstByKey.value(p.key, -1), m_nextByKey);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  QVector<int> out;
  for (int i : candidates) {
    const Entry& e = m_rows.at(i);
    // Only these candidates are tested against the pattern, so a row that LIKE alone would accept
    // is left out when neither its text nor its key agrees with the title.
    if (e.hasName && SqlLikeMatch(p.pattern, stripped ? e.strippedText : e.likeText)) out.append(i);
  }
  return out;
}

bool CatalogIndex::names(const Probe& p, int i) const {
  const Entry& e = m_rows.at(i);
  // A row without a name has no texts of its own.
  if (!e.hasName) return TitlesMatch(p.title, QString(), m_ignoreBrackets, m_platform);
  if (p.text == e.text) return true;
  // An empty key (no Latin letter or digit) matches nothing but its own text.
  return !p.key.isEmpty() && p.key == e.key;
}

// ---- CatalogFill ----------------------------------------------------------------

CatalogFill::CatalogFill(const CatalogFillOptions& options, std::shared_ptr<DownloadJob> job)
    : m_options(options), m_job(std::move(job)) {
  // takeRow uses these by position: 0 for data, 1 for cover, 2 for back cover, 3 for screenshots
  // and 4 for music.
  arrLangStr = {UserLower(LangStr(304, QStringLiteral("information"))),
                UserLower(LangStr(275, QStringLiteral("cover"))),
                UserLower(LangStr(276, QStringLiteral("cover back"))),
                UserLower(LangStr(277, QStringLiteral("screenshots"))),
                UserLower(LangStr(623, QStringLiteral("music")))};
}

// Dropping the index and the folder listings makes the next game load and list the new platform's
// rows and folders. ensureIndex reloads on demand.
void CatalogFill::beginPlatform(const CatalogPlatform& platform) {
  m_platform = platform;
  m_index.clear();
  m_musicEntries.reset();
  m_artEntries.reset();
  m_fill.reset();
}

void CatalogFill::findLocalFiles(const QString& name, const QString& folder) {
  // The user's files count whatever the letter case of their names: the
  // platform's folders are listed once, the game's own folder when needed.
  const QString artRoot = AppDir() % QLatin1String("IMAGES/BASE/") % m_platform.code % QLatin1Char('/');
  const bool wantArt = m_options.bPos || m_options.bPosBack || m_options.bScr;
  if (wantArt && !m_artEntries) m_artEntries.emplace(artRoot);
  // The game's art folder is matched in the listing whatever its case. When no folder matches,
  // sFldImg is the path as built and no art counts as present.
  const QString folderOnDisk = wantArt ? m_artEntries->find(folder) : QString();
  sFldImg = (folderOnDisk.isEmpty() ? artRoot + folder : folderOnDisk) + QLatin1Char('/');
  bMusExist = bPosExist = bPosBackExist = bScrExist = false;
  if (m_options.bMus) {
    // The music folder is listed once per platform, so later lookups read this listing rather than
    // the disk.
    if (!m_musicEntries) m_musicEntries.emplace(m_platform.sFldMus);
    if (isNesMusicPlatform(m_platform.id)) {
      sExt = QStringLiteral(".nsfe");
      // sExt stays ".nsfe" even when only a .nsf exists. takeRow resets it from the row before
      // downloading.
      bMusExist = QFileInfo(m_musicEntries->find(name + QStringLiteral(".nsfe"))).isFile() ||
                  QFileInfo(m_musicEntries->find(name + QStringLiteral(".nsf"))).isFile();
    } else {
      sExt = QStringLiteral(".7z");
      bMusExist = QFileInfo(m_musicEntries->find(name)).isDir();
    }
  }
  if (!folderOnDisk.isEmpty()) {
    if (m_options.bPos) bPosExist = !FindEntryNoCase(sFldImg, QStringLiteral("POS.jpg")).isEmpty();
    if (m_options.bPosBack) bPosBackExist = !FindEntryNoCase(sFldImg, QStringLiteral("POS_BACK.jpg")).isEmpty();
    if (m_options.bScr) bScrExist = !FindEntryNoCase(sFldImg, QStringLiteral("0.jpg")).isEmpty();
  }
}

void CatalogFill::LookupCatalogData(CatalogGame& game) {
  m_fill.PendingSetList.clear();
  // Offline, the pending list is left empty and the game is left as it was.
  if (!HeartBeat.Online) return;
  const int id = m_platform.id;

  findLocalFiles(game.sName, game.sName);
  if (bMusExist) {
    m_fill.GameMus = 1;
    m_fill.PendingSetList.appendFlag(QStringLiteral("mus"));
  }
  if (bPosExist) {
    m_fill.GamePos = 1;
    m_fill.PendingSetList.appendFlag(QStringLiteral("pos"));
  }

  // A game with all its data, its cover and its music needs no lookup.
  const bool complete = !game.sYear.isEmpty() && !game.sPublisher.isEmpty() && !game.sGenre.isEmpty() &&
                        !game.sPlayers.isEmpty() && game.dRate != 0.0;
  if (complete && !m_fill.PendingSetList.isEmpty() && m_fill.GamePos != 0 && m_fill.GameMus != 0) return;
  // Nor does a game with all its data whose wanted art and music are all
  // here already: a matching row could fill nothing and queue nothing.
  if (complete && (!m_options.bMus || bMusExist) && (!m_options.bPos || bPosExist) &&
      (!m_options.bPosBack || bPosBackExist) && (!m_options.bScr || bScrExist))
    return;

  // Reached when some wanted value, art or music is still missing.
  matchInCatalog(game, id);
}

void CatalogFill::ensureIndex(int id) {
  // The bracket rule is fixed for the fill's lifetime, so only the platform decides whether the
  // loaded index still serves.
  if (m_index.isLoaded() && m_index.platform() == id) return;
  if (!MainDB) throw DatabaseError(QStringLiteral("no database"));
  m_index.load(*MainDB, id, m_options.bBrIgnore);
}

std::vector<CatalogIndex::Probe> CatalogFill::probes(const QStringList& titles) {
  ensureIndex(m_platform.id);
  // An empty title keeps its default Probe, with every text empty.
  std::vector<CatalogIndex::Probe> out(static_cast<size_t>(titles.size()));
  const CatalogIndex& index = m_index;
  constexpr qsizetype kChunk = 256;
  // The index is only read while the threads run, and each thread writes its own slots of out.
  ForEachChunk(titles.size(), kChunk, titles.size() < 4 * kChunk ? 1u : 8u, [&](qsizetype begin, qsizetype end) {
    for (qsizetype i = begin; i < end; ++i)
      if (!titles[i].isEmpty()) out[static_cast<size_t>(i)] = index.probe(titles[i]);
    return true;
  });
  return out;
}

// Looks the game up in the platform's reference rows (the index is loaded
// once per platform): by the title as it stands, then, without a match,
// by the title stripped.
void CatalogFill::matchInCatalog(CatalogGame& game, int id, const CatalogIndex::Probe* given) {
  // takeRow sets bCatch as it starts, so a row that throws later in takeRow still counts as caught
  // and skips the stripped pass.
  bCatch = false;
  ensureIndex(id);
  ++m_lookups;
  // The probe's pattern is the title's pattern for this platform, the index's.
  const CatalogIndex::Probe probe =
      given && given->title == game.sName ? *given : m_index.probe(game.sName, LikePattern(game.sName, id));
  sQuery = probe.pattern;
  PreMegaSmasher(game, m_index.lookup(probe, false), probe);
  // The same probe and pattern are used for the second pass. Only the row texts change, to the
  // stripped forms.
  if (!bCatch) PreMegaSmasher(game, m_index.lookup(probe, true), probe);
}

void CatalogFill::setLogLine(std::function<void(const QString&)> logLine) { m_logLine = std::move(logLine); }

void CatalogFill::setScraperMode(std::function<void(const QString&)> onRowError) {
  m_scraper = true;
  m_onRowError = std::move(onRowError);
}

void CatalogFill::ScrapeGame(CatalogGame& game, int pos, int mus, const CatalogIndex::Probe* probe) {
  m_fill.PendingSetList.clear();
  m_fill.awaited.clear();
  const int id = m_platform.id;
  // Arcade names may hold characters that folder names cannot.
  findLocalFiles(game.sName, id == 23 ? CleanFileName(game.sName) : game.sName);
  // Here, presence alone is not enough: only art or music found locally whose stored flag is 0
  // becomes pending.
  if (bMusExist && mus == 0) m_fill.PendingSetList.appendFlag(QStringLiteral("mus"));
  if (bPosExist && pos == 0) m_fill.PendingSetList.appendFlag(QStringLiteral("pos"));

  const bool complete = !game.sYear.isEmpty() && !game.sPublisher.isEmpty() && !game.sGenre.isEmpty() &&
                        !game.sPlayers.isEmpty() && game.dRate != 0.0;
  if (complete && !m_fill.PendingSetList.isEmpty()) return;

  matchInCatalog(game, id, probe);
}

void CatalogFill::PreMegaSmasher(CatalogGame& game, const QVector<int>& rows) {
  // When the index is not this platform's, the names come from row(i), which gives empty rows on
  // an unloaded index. Empty rows end the call at once.
  if (!m_index.isLoaded() || m_index.platform() != m_platform.id || rows.isEmpty()) {
    // Rows of no index of this platform: compared title by title.
    for (int i : rows) {
      if (AbortFlag) break;
      try {
        const CatalogRow& r = m_index.row(i);
        if (!TitlesMatch(game.sName, r.name, m_options.bBrIgnore, m_platform.id)) {
          if (m_scraper) HttpClientIndex.fetch_add(1);
          continue;
        }
        takeRow(game, r);
        return;
      } catch (const std::exception& e) {
        rowFailed(e);
      }
    }
    return;
  }
  // With a loaded index, names() compares the texts worked out at load, rather than TitlesMatch on
  // each row.
  PreMegaSmasher(game, rows, m_index.probe(game.sName));
}

void CatalogFill::rowFailed(const std::exception& e) {
  if (m_scraper) {
    // The failed row still advances HttpClientIndex, as a row passed over does, so the scraper's
    // count covers every row.
    HttpClientIndex.fetch_add(1);
    if (m_onRowError) m_onRowError(QStringLiteral("[PreScraper]: ") + QString::fromUtf8(e.what()));
    return;
  }
  AddLogInfo(QStringLiteral("[") + m_platform.code + QStringLiteral("] ERROR[TSync.PreMegaSmasher]: ") +
                 QString::fromUtf8(e.what()),
             false, false, true, QStringLiteral("sync"));
}

void CatalogFill::PreMegaSmasher(CatalogGame& game, const QVector<int>& rows, const CatalogIndex::Probe& probe) {
  for (int i : rows) {
    if (AbortFlag) break;
    try {
      // A throw from names(), row() or takeRow() is logged and the walk moves on, so a later
      // naming row can still be taken.
      if (!m_index.names(probe, i)) {
        if (m_scraper) HttpClientIndex.fetch_add(1);
        continue;
      }
      takeRow(game, m_index.row(i));
      return;
    } catch (const std::exception& e) {
      rowFailed(e);
    }
  }
}

void CatalogFill::takeRow(CatalogGame& game, const CatalogRow& r) {
  const int id = m_platform.id;
  const bool quiet = m_platform.bEmpty;
  SetFieldList& pending = m_fill.PendingSetList;

  bCatch = true;
  // The row's art folder on the maker's server, worked out for its first download.
  QString baseUrl;
  // The folder part is encoded only when a cover, back cover or screenshot download actually needs
  // it.
  const auto base = [&]() -> const QString& {
    if (baseUrl.isEmpty()) baseUrl = UrlWithSegment(m_platform.sUrlImg, r.folder) + QLatin1Char('/');
    return baseUrl;
  };
  sScrapLog = m_platform.code % QLatin1String("> [") % game.sName % QLatin1String("] ");
  bool logged = false;

  _sYear = r.year;
  _sPublisher = r.publisher;
  _sGenre = r.genre;
  _sPlayers = r.players;
  _dRate = r.rate;
  // Only the shortened genre is stored and logged.
  if (m_options.bGenre) _sGenre = FirstListItems(_sGenre, m_options.iGenreNum);

  int filled = 0;
  game.sYear = AddSetField(pending, game.sYear, _sYear, QStringLiteral("year"), filled);
  game.sPublisher = AddSetField(pending, game.sPublisher, _sPublisher, QStringLiteral("publisher"), filled);
  game.sGenre = AddSetField(pending, game.sGenre, _sGenre, QStringLiteral("genre"), filled);
  game.sPlayers = AddSetField(pending, game.sPlayers, _sPlayers, QStringLiteral("players"), filled);
  game.dRate = AddSetFieldFloat(pending, game.dRate, _dRate, QStringLiteral("irate"), filled);
  // filled counts the fields taken from the row, so the info counter rises at most once per game.
  if (filled > 0) {
    m_job->raise(kCountInfo);
    if (!quiet) {
      sScrapLog += arrLangStr[0] % QLatin1String(" [") % _sYear % QLatin1Char(',') % _sPublisher % QLatin1Char(',') %
                   _sGenre % QLatin1Char(',') % _sPlayers % QLatin1Char(',') % QString::number(_dRate, 'f', 2) %
                   QLatin1String("] ");
      logged = true;
    }
  }

  // Music. A queued kind counts as present from here on, so that a later
  // row of the same walk (after a malformed value) does not queue it again.
  if (m_options.bMus && !bMusExist && !AbortFlag && r.mus != QLatin1String("0")) {
    QString target;
    if (isNesMusicPlatform(id)) {
      // A mus of "1" selects .nsf; any other value except "0" selects .nsfe. The same extension
      // names the server file and the local one.
      sExt = r.mus == QLatin1String("1") ? QStringLiteral(".nsf") : QStringLiteral(".nsfe");
      ensureFolder(m_platform.sFldMus);
      target = m_platform.sFldMus + game.sName + sExt;
    } else {
      ensureFolder(TempDir());
      // Other platforms' music arrives as a .7z in the temporary folder, not in the music folder.
      target = TempDir() + QLatin1Char('/') + game.sName + QStringLiteral(".7z");
    }
    GetFileThread(UrlWithSegment(m_platform.sUrlMus, r.folder + sExt), target, game.sName, kDownloadMusic, id,
                  m_job);
    // The scraper marks the row once the music has arrived.
    if (m_scraper) {
      // The scraper records the target path, and the flag is written only after the file has
      // arrived.
      m_fill.awaited.append({QStringLiteral("mus"), target});
    } else {
      pending.appendFlag(QStringLiteral("mus"));
      m_fill.GameMus = 1;
    }
    bMusExist = true;
    if (!quiet) {
      sScrapLog += arrLangStr[4] + QStringLiteral(" [") + sExt.mid(1) + QStringLiteral("] ");
      logged = true;
    }
  }

  if (m_options.bPos && !bPosExist && !AbortFlag && hasRegions(r.pos)) {
    ensureFolder(sFldImg);
    const QString region = RegionCode(r.pos);
    GetFileThread(base() + QString::fromLatin1(QUrl::toPercentEncoding(region + QStringLiteral(".jpg"))),
                  sFldImg + QStringLiteral("POS.jpg"), game.sName, kDownloadCover, id, m_job);
    if (m_scraper) {
      m_fill.awaited.append({QStringLiteral("pos"), sFldImg + QStringLiteral("POS.jpg")});
    } else {
      pending.appendFlag(QStringLiteral("pos"));
      m_fill.GamePos = 1;
    }
    bPosExist = true;
    if (!quiet) {
      sScrapLog += arrLangStr[1] + QStringLiteral(" [") + region + QStringLiteral("] ");
      logged = true;
    }
  }

  // The back cover is fetched under the front cover's region code, so it is fetched only when the
  // back's region list contains that same code.
  if (m_options.bPosBack && !bPosBackExist && !AbortFlag && hasRegions(r.posb) && hasRegions(r.pos)) {
    const QString region = RegionCode(r.pos);
    // No "pos" flag or GamePos is set for the back cover, in either mode.
    if (!region.isEmpty() && r.posb.contains(region)) {
      ensureFolder(sFldImg);
      GetFileThread(base() + QString::fromLatin1(QUrl::toPercentEncoding(region + QStringLiteral("_BACK.jpg"))),
                    sFldImg + QStringLiteral("POS_BACK.jpg"), game.sName, kDownloadBackCover, id, m_job);
      bPosBackExist = true;
      if (!quiet) {
        sScrapLog += arrLangStr[2] + QStringLiteral(" [") + region + QStringLiteral("] ");
        logged = true;
      }
    }
  }

  if (m_options.bScr && !bScrExist && !AbortFlag && r.scr != QLatin1String("0")) {
    ensureFolder(sFldImg);
    bool ok = false;
    // A non-number throws before bScrExist is set, so the walk logs the row and a later row may
    // still queue screenshots.
    const int count = r.scr.trimmed().toInt(&ok);
    if (!ok)
      throw std::runtime_error((QStringLiteral("'") + r.scr + QStringLiteral("' is not a valid integer value")).toStdString());
    const int queued = QueueScreenshots(base(), sFldImg, count, m_options, game.sName, id, m_job);
    // Set even when nothing was queued, for example because every file was present or the limit
    // was 0, so later rows do not try again.
    bScrExist = true;
    if (!quiet && queued > 0) {
      sScrapLog += arrLangStr[3] + QStringLiteral(" [") + QString::number(queued) + QStringLiteral("] ");
      logged = true;
    }
  }

  // A platform marked bEmpty logs nothing, and a row that changed nothing makes no line.
  if (!quiet && logged) {
    if (m_logLine)
      m_logLine(sScrapLog);
    else
      AddLogInfo(sScrapLog);
  }
}

}  // namespace kv
