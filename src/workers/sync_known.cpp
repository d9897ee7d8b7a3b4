// The catalogue's rows of one platform as the synchroniser holds them
// during a scan: loading them under the database's lock, the name keys and
// the lookups of known games and files.
#include <algorithm>
#include <numeric>
#include <sqlite3.h>

#include "workers/title_match.h"
#include "workers/sync.h"
#include "workers/sync_internal.h"
#include "workers/sync_statements.h"

namespace kv {
using namespace sync_detail;

// Makes the key a name is looked up by. When asciiLower is set, an all-ASCII name is kept exactly
// as it stands. Any other name, or any name when asciiLower is off, goes through UserLower.
TSync::NameKey TSync::lowerName(const QString& s, bool asciiLower) {
  if (asciiLower && isAscii(s)) return {s};
  return {UserLower(s)};
}

// Applies the same rule as lowerName but returns a view. When the name must be lowered, the copy
// goes into holder, so holder must outlive the returned view.
QStringView TSync::keyOf(QStringView s, QString& holder) const {
  if (m_asciiLower && isAscii(s)) return s;
  holder = UserLower(s.toString());
  return holder;
}

// Searches only m_known, the games read by loadKnownRows. Games added during the scan
// (m_addedGames) are not met here.
const TSync::KnownGame* TSync::findLoadedGame(QStringView lower, int archived) const {
  const GameEntry* e = m_known.find(gameHash(lower, archived), [&](const GameEntry& x) {
    return x.archived == archived && foldedNameEqual(x.lower.s, lower);
  });
  return e ? &e->game : nullptr;
}

// Checks the loaded games first, then those added during the scan. Both tables use the same hash
// and equality, so one name and archived value finds at most one of them first.
TSync::KnownGame* TSync::findGame(QStringView lower, int archived) {
  const size_t h = gameHash(lower, archived);
  const auto eq = [&](const GameEntry& x) { return x.archived == archived && foldedNameEqual(x.lower.s, lower); };
  GameEntry* e = m_known.find(h, eq);
  if (!e) e = m_addedGames.find(h, eq);
  return e ? &e->game : nullptr;
}

// Looks for a file by its game id, archived value and name key, in the loaded files and then in
// the files added this scan.
bool TSync::knownFile(qint64 id, int archived, QStringView lower) const {
  const size_t h = fileHash(id, archived, lower);
  const auto eq = [&](const FileEntry& x) {
    return x.id == id && x.archived == archived && foldedNameEqual(x.lower.s, lower);
  };
  return m_knownFiles.find(h, eq) || m_addedFiles.find(h, eq);
}

// Like knownFile, but only the files read at load count.
bool TSync::knownLoadedFile(qint64 id, int archived, QStringView lower) const {
  return m_knownFiles.find(fileHash(id, archived, lower), [&](const FileEntry& x) {
    return x.id == id && x.archived == archived && foldedNameEqual(x.lower.s, lower);
  }) != nullptr;
}

// Handles a top-level file (archived 0). A loaded entry that points at a row of m_fileRows marks
// that row seen. If the disk spells the name differently from the row, the row is respelled. A
// file added this scan is only reported as known.
bool TSync::knownTopFile(qint64 id, QStringView lower, const QString& diskName) {
  const size_t h = fileHash(id, 0, lower);
  const auto eq = [&](const FileEntry& x) {
    return x.id == id && x.archived == 0 && foldedNameEqual(x.lower.s, lower);
  };
  if (const FileEntry* f = m_knownFiles.find(h, eq)) {
    if (f->row >= 0) {
      m_fileRows[f->row].seen = true;
      if (m_fileRows[f->row].name != diskName) respellFile(id, 0, diskName);
    }
    return true;
  }
  return m_addedFiles.find(h, eq) != nullptr;
}

// Tells whether a loose file already belongs to a loaded game. The game key is the name without
// its last extension, so "Tetris.zip" looks up game "Tetris" (archived 0), then file "Tetris.zip"
// under that game's id. Two holders are needed because both keys must stay alive at once.
bool TSync::knownLooseFileAtLoad(const QString& name) const {
  if (m_knownFiles.empty()) return false;
  QString gameHolder, fileHolder;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QStringView base = dot < 0 ? QStringView(name) : QStringView(name).left(dot);
  const KnownGame* g = findLoadedGame(keyOf(base, gameHolder), 0);
  if (!g) return false;
  const QStringView lower = keyOf(name, fileHolder);
  const qint64 id = g->id;
  return m_knownFiles.find(fileHash(id, 0, lower), [&](const FileEntry& x) {
    return x.id == id && x.archived == 0 && foldedNameEqual(x.lower.s, lower);
  }) != nullptr;
}

namespace {

// The one column as the removal pass reads it: 1, 0, or -1 for any other
// value (NULL, text, other numbers).
signed char oneFlag(sqlite3_stmt* st, int c) {
  // Maps a stored value to 0 or 1, anything else to -1. Integer 1 gives 1; integer 2 gives -1;
  // text "0" gives 0; text "10" gives -1 because only one-byte texts count.
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_column_int64(st, c);
      return v == 0 || v == 1 ? static_cast<signed char>(v) : -1;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      if (sqlite3_column_bytes(st, c) == 1 && (p[0] == '0' || p[0] == '1')) return static_cast<signed char>(p[0] - '0');
      return -1;
    }
    default:
      return -1;
  }
}

// A text column as columnText reads it, its characters kept in names.
QString nameColumn(sqlite3_stmt* st, int c, SyncNames& names) {
  // Reads the text before the byte count, so the count is that of the UTF-8 form. A NULL column
  // gives a null QString.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
  if (!p) return {};
  return names.add(p, static_cast<size_t>(sqlite3_column_bytes(st, c)));
}

// Expects exactly one row. Any other step result throws with the connection's error.
qint64 countRows(sqlite3* h, const char* sql, int platform) {
  Stmt q(sql);
  sqlite3_stmt* st = q.get(h);
  sqlite3_bind_int64(st, 1, platform);
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) throw DatabaseError::Of(h);
  return sqlite3_column_int64(st, 0);
}

}  // namespace

// Runs entirely under the database's lock. It reads the platform's games and files into fresh
// tables for useKnown. Every game row is kept in gameRows, but each name key (per archived value)
// maps to only one KnownGame.
TSync::KnownRows TSync::loadKnownRows(int platform, bool asciiLower, qsizetype expected, bool withData) {
  KnownRows k;
  Database& d = db();
  std::lock_guard lock(d.mutex());
  sqlite3* h = d.handle();
  // A platform with no games rows returns at once, with empty set and no tables filled.
  k.empty = countRows(h, "SELECT EXISTS(SELECT 1 FROM games WHERE platform = ?)", platform) == 0;
  if (k.empty) return k;
  // Room for about one game and one file per entry of the folder; a
  // catalogue that holds more grows.
  const auto room = static_cast<size_t>(std::max<qsizetype>(expected, 16));
  // At least 16 slots are reserved, even for an empty or tiny folder count.
  k.games.reserve(room);
  k.gameRows.reserve(static_cast<qsizetype>(room));
  k.files.reserve(room);
  k.fileRows.reserve(static_cast<qsizetype>(room));
  {
    // In the order of the platform's name index, which the removal pass
    // walks; of rows with the same name in other letters the lowest id is
    // the known game. The game's data columns are read only when the scan
    // may use them (see gameData).
    Stmt q(withData ? "SELECT id,name,[7z],one,year,publisher,genre,players,irate,pos,mus FROM games_7z "
                      "WHERE platform = ? ORDER BY name, id"
                    : "SELECT id,name,[7z],one FROM games_7z WHERE platform = ? ORDER BY name, id");
    sqlite3_stmt* st = q.get(h);
    sqlite3_bind_int64(st, 1, platform);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      GameRow row;
      row.id = sqlite3_column_int64(st, 0);
      row.name = nameColumn(st, 1, k.names);
      row.archived = sqlite3_column_int(st, 2);
      row.one = oneFlag(st, 3);
      NameKey lower = lowerName(row.name, asciiLower);
      const size_t hash = gameHash(lower.s, row.archived);
      GameEntry* known = k.games.find(hash, [&](const GameEntry& x) {
        return x.archived == row.archived && foldedNameEqual(x.lower.s, lower.s);
      });
      // Replaces the kept game when a row with the same key has a lower id. Because rows are
      // ordered by name bytes, "Mario" (id 9) comes before "mario" (id 4), and id 4 must still
      // win.
      if (!known || known->game.id > row.id) {
        KnownGame g;
        g.id = row.id;
        if (withData) {
          g.hasData = true;
          // The data goes into k.gameData, which useKnown later moves into m_gameData, so g.data
          // indexes stay valid.
          setGameData(k.gameData, g,
                      GameData{columnText(st, 4), columnText(st, 5), columnText(st, 6), columnText(st, 7),
                               sqlite3_column_double(st, 8)});
          g.pos = sqlite3_column_int(st, 9);
          g.mus = sqlite3_column_int(st, 10);
        }
        if (known)
          known->game = std::move(g);
        else
          k.games.insert(hash, GameEntry{std::move(lower), row.archived, std::move(g)});
      }
      k.gameRows.append(std::move(row));
    }
    if (rc != SQLITE_DONE) throw DatabaseError::Of(h);
  }
  // The files come in the platform index's order (no sort in the database);
  // they are put in game order here, each game's files by row id, which is
  // the order they were recorded in.
  Stmt q("SELECT id,id_z7,[7z],name FROM games WHERE platform = ?");
  sqlite3_stmt* st = q.get(h);
  sqlite3_bind_int64(st, 1, platform);
  std::vector<qint64> rowIds;
  rowIds.reserve(room);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    rowIds.push_back(sqlite3_column_int64(st, 0));
    FileRow f;
    f.id = sqlite3_column_int64(st, 1);
    f.archived = sqlite3_column_int(st, 2);
    f.name = nameColumn(st, 3, k.names);
    NameKey lower = lowerName(f.name, asciiLower);
    const size_t hash = fileHash(f.id, f.archived, lower.s);
    // A repeated row adds a second equal entry, which no lookup meets.
    k.files.insert(hash, FileEntry{f.id, f.archived, std::move(lower)});
    k.fileRows.append(std::move(f));
  }
  if (rc != SQLITE_DONE) throw DatabaseError::Of(h);
  // Orders files by game id, then archived value, then database rowid. Within one game this is the
  // order the files were recorded in.
  const auto less = [&](qsizetype a, qsizetype b) {
    const FileRow& x = k.fileRows.at(a);
    const FileRow& y = k.fileRows.at(b);
    if (x.id != y.id) return x.id < y.id;
    if (x.archived != y.archived) return x.archived < y.archived;
    return rowIds[static_cast<size_t>(a)] < rowIds[static_cast<size_t>(b)];
  };
  std::vector<qsizetype> order(rowIds.size());
  std::iota(order.begin(), order.end(), qsizetype{0});
  // The copy into a new vector is skipped when the rows are already in order.
  if (!std::is_sorted(order.begin(), order.end(), less)) {
    std::sort(order.begin(), order.end(), less);
    QVector<FileRow> sorted;
    sorted.reserve(k.fileRows.size());
    for (qsizetype i : order) sorted.append(std::move(k.fileRows[i]));
    k.fileRows = std::move(sorted);
  }
  // Each file entry (inserted in the order read) learns its row.
  for (size_t j = 0; j < order.size(); ++j) k.files.entryAt(static_cast<size_t>(order[j])).row = static_cast<qint32>(j);
  return k;
}

// Loads a game's data columns on first use. hasData is set even when no row comes back, so a
// missing game is not queried again.
void TSync::gameData(KnownGame& g) {
  if (g.hasData) return;
  Database& d = db();
  std::lock_guard lock(d.mutex());
  sqlite3_stmt* st = m_sql->gameData.get(d.handle());
  sqlite3_bind_int64(st, 1, g.id);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    setGameData(m_gameData, g,
                GameData{columnText(st, 0), columnText(st, 1), columnText(st, 2), columnText(st, 3),
                         sqlite3_column_double(st, 4)});
    g.pos = sqlite3_column_int(st, 5);
    g.mus = sqlite3_column_int(st, 6);
  } else if (rc != SQLITE_DONE) {
    // Resets the statement before throwing, so the shared prepared statement can be stepped again
    // later.
    sqlite3_reset(st);
    throw DatabaseError::Of(d.handle());
  }
  sqlite3_reset(st);
  g.hasData = true;
}

// A game with no slot gets one only if the data is non-empty. Otherwise g.data stays negative. A
// game that already has a slot is overwritten in place, even with empty data.
void TSync::setGameData(std::vector<GameData>& store, KnownGame& g, GameData d) {
  if (g.data >= 0) {
    store[static_cast<size_t>(g.data)] = std::move(d);
  } else if (!d.isEmpty()) {
    store.push_back(std::move(d));
    g.data = static_cast<qint32>(store.size() - 1);
  }
}

// Installs the loaded rows and drops everything from any earlier scan. m_loadedGameRows records
// where loaded game rows end, so rows appended later can be told apart. Adopting the names keeps
// valid the strings that gameRows and fileRows point into.
void TSync::useKnown(KnownRows rows) {
  m_gameData = std::move(rows.gameData);
  bEmpty = rows.empty;
  m_known = std::move(rows.games);
  m_knownFiles = std::move(rows.files);
  m_addedGames.clear();
  m_addedFiles.clear();
  m_gameRows = std::move(rows.gameRows);
  m_loadedGameRows = m_gameRows.size();
  m_fileRows = std::move(rows.fileRows);
  m_names.adopt(std::move(rows.names));
  m_members.clear();
  m_unreadable.clear();
  m_volumeSets.clear();
}

void TSync::clearKnown() {
  // Swapping with an empty vector also releases the capacity, which clear() would keep.
  std::vector<GameData>().swap(m_gameData);
  m_known.clear();
  m_knownFiles.clear();
  m_addedGames.clear();
  m_addedFiles.clear();
  m_gameRows.clear();
  m_fileRows.clear();
  m_members.clear();
  m_unreadable.clear();
  m_volumeSets.clear();
  m_loadedGameRows = 0;
}

}  // namespace kv
