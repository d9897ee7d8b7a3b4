/*
 * Runs two maintenance commands on the gamesdb table, each inside RunInBatch with the stop flag
 * checked per item. UpdateGamesDB reads one platform's reference rows at a time into a hash keyed
 * by GamesDbMatchKey. Each user game with a year or publisher then either inserts a new row or
 * fills the empty columns of every matching row, and the in-memory rows are kept in step so later
 * games with the same key see those values. CheckMusic indexes NES rows without music by lowered
 * title and by normalized key, moves each matching .nsf file into the _OK folder under the row's
 * folder name and marks the row. Statements are prepared at first use under the database lock and
 * released under it by StatementSet.
 */
#include "workers/gamesdb_maintenance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <limits>
#include <memory>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "workers/job_statement.h"
#include "workers/single_component.h"
#include "workers/title_match.h"

namespace kv {

namespace {

// The id with the year and publisher as last read or written in this run, so a second game with
// the same key does not fill a column twice.
struct RefRow {
  qint64 id = 0;
  QString year, publisher;
};

// Statements that end under the database's lock.
struct StatementSet {
  Database& d;
  std::unique_ptr<JobStatement> a, b, c;
  // Finalising touches the shared connection, so it happens under the same lock as binding and
  // running; any of a, b, c may still be null here.
  ~StatementSet() {
    std::lock_guard lock(d.mutex());
    a.reset();
    b.reset();
    c.reset();
  }
};

}  // namespace

// For example "Zelda II: Adventure - Link" becomes "ZELDA II ADVENTURE   LINK" after the colon and
// dash steps, and the blank passes turn it into "ZELDA II ADVENTURE LINK".
QString GamesDbMatchKey(const QString& title) {
  QString s = title.toUpper();
  s.remove(QLatin1Char(':'));
  s.replace(QLatin1Char('-'), QLatin1Char(' '));
  s.replace(QLatin1Char('/'), QLatin1Char(' '));
  s.replace(QLatin1String("   "), QLatin1String(" "));
  s.replace(QLatin1String("  "), QLatin1String(" "));
  return s;
}

MaintenanceResult UpdateGamesDB(const UpdateGamesDbOptions& options, UpdateGamesDbCounts* out) {
  // Cleared so that a stop left over from an earlier job does not end this one at once.
  AbortFlag = false;
  CleanDB();
  ShowControls(false);
  UpdateGamesDbCounts counts;
  const MaintenanceResult result = RunInBatch([&](MaintenanceResult& r) {
    Database& d = OpenedMainDB();
    StatementSet st{d, {}, {}, {}};
    for (int p : options.platforms) {
      if (AbortFlag) break;
      // The reference rows of the platform by their match key, read once.
      QHash<QString, QVector<RefRow>> refs;
      {
        // Columns come back as name, year, publisher, id, so each RefRow is built from indices 3,
        // 1 and 2.
        const auto t = d.query(QStringLiteral("SELECT name,[year],publisher,id FROM gamesdb WHERE platform = ?"), {p});
        for (int i = 0; i < t->rowCount(); ++i)
          refs[GamesDbMatchKey(t->text(i, 0))].append({t->integer(i, 3), t->text(i, 1), t->text(i, 2)});
      }
      // Only games that carry a year or a publisher have anything to add.
      const auto games = d.query(
          QStringLiteral("SELECT name,[year],publisher FROM games_7z WHERE platform = ? AND "
                         "([year] IS NOT NULL OR publisher IS NOT NULL)"),
          {p});
      for (int g = 0; g < games->rowCount() && !AbortFlag; ++g) {
        const QString title = games->text(g, 0);
        const QString year = games->text(g, 1);
        const QString publisher = games->text(g, 2);
        // operator[] inserts an empty vector for an unseen key, so the inserted row is appended
        // there and the next game with that key updates it instead of inserting again.
        QVector<RefRow>& matches = refs[GamesDbMatchKey(title)];
        // The log lines wait until the database's lock is given back.
        QStringList lines;
        {
          // Binding, running and lastInsertRowId all happen under this lock; the log lines are
          // written only after it is released.
          std::lock_guard lock(d.mutex());
          if (matches.isEmpty()) {
            if (!st.a)
              st.a = std::make_unique<JobStatement>(
                  d, "INSERT INTO gamesdb(name,[year],publisher,platform,folder)VALUES(?,?,?,?,?)");
            st.a->bindText(1, title);
            st.a->bindOptional(2, year);
            st.a->bindOptional(3, publisher);
            st.a->bindInt(4, p);
            // The new row's folder is derived from the title by CleanFileName.
            st.a->bindText(5, CleanFileName(title));
            st.a->run();
            matches.append({d.lastInsertRowId(), year, publisher});
            ++counts.added;
            ++r.rows;
            lines << QStringLiteral("INSERT: ") + title;
          } else {
            // An empty column of a matching row takes the game's value
            // (the statement is prepared at its first use), counted and logged.
            const auto fill = [&](std::unique_ptr<JobStatement>& statement, const char* sql, const QString& value,
                                  qint64 id, QString& stored, int& count, const QString& column) {
              if (!statement) statement = std::make_unique<JobStatement>(d, sql);
              statement->bindText(1, value);
              statement->bindInt(2, id);
              statement->run();
              stored = value;
              ++count;
              ++r.rows;
              lines << QStringLiteral("UPDATE ") + column + QStringLiteral(": ") + title;
            };
            // Every row under the key is filled, not only the first.
            for (RefRow& m : matches) {
              if (!year.isEmpty() && m.year.isEmpty())
                fill(st.b, "UPDATE gamesdb SET [year] = ? WHERE id = ?", year, m.id, m.year, counts.years,
                     QStringLiteral("[year]"));
              if (!publisher.isEmpty() && m.publisher.isEmpty())
                fill(st.c, "UPDATE gamesdb SET publisher = ? WHERE id = ?", publisher, m.id, m.publisher,
                     counts.publishers, QStringLiteral("[publisher]"));
            }
          }
        }
        for (const QString& line : std::as_const(lines)) AddLogInfo(line);
      }
    }
  });
  // The totals are logged once RunInBatch has returned.
  AddLogInfo(QStringLiteral("Year: %1, Publisher: %2, Add: %3").arg(counts.years).arg(counts.publishers).arg(counts.added));
  ShowControls(true);
  // The caller may pass null when it does not need the counts.
  if (out) *out = counts;
  return result;
}

MaintenanceResult CheckMusic(const CheckMusicOptions& options) {
  ShowControls(false);
  const MaintenanceResult result = RunInBatch([&](MaintenanceResult& r) {
    Database& d = OpenedMainDB();
    struct MusicRow {
      qint64 id = 0;
      QString folder;
      bool filed = false;
    };
    // The NES rows without music, with maps by title and by match key.
    QVector<MusicRow> rows;
    // Both maps hold indices into rows, in catalogue order. Titles whose normalized key is empty
    // go only into byTitle.
    QHash<QString, QVector<int>> byTitle, byKey;
    {
      const auto t = d.query(QStringLiteral("SELECT name,id,folder FROM gamesdb WHERE platform = 1 AND mus = 0"));
      rows.reserve(t->rowCount());
      for (int i = 0; i < t->rowCount(); ++i) {
        const QString title = UserLower(t->text(i, 0).trimmed());
        byTitle[title].append(i);
        const QString key = NormalizeTitleForMatch(title, 1);
        if (!key.isEmpty()) byKey[key].append(i);
        rows.append({t->integer(i, 1), t->text(i, 2), false});
      }
    }
    // Returns the first row not yet filed in this run, or INT_MAX when there is none. std::min
    // then takes the earlier of the two maps' picks: byTitle 7 and byKey 3 gives row 3.
    const auto firstOpen = [&rows](const QVector<int>& list) {
      for (int i : list)
        if (!rows.at(i).filed) return i;
      return std::numeric_limits<int>::max();
    };
    const QString okDir = options.musicDir + QStringLiteral("_OK/");
    QDir().mkpath(okDir);
    StatementSet st{d, {}, {}, {}};
    // Hidden files are included, and sorting by name keeps the order of filing stable.
    const QStringList files = QDir(options.musicDir).entryList({QStringLiteral("*.nsf")}, QDir::Files | QDir::Hidden,
                                                               QDir::Name);
    for (const QString& fileName : files) {
      if (AbortFlag) break;
      if (fileName == QLatin1String("_OK")) continue;
      // completeBaseName drops only the last suffix, so "Game.v1.nsf" is looked up as "game.v1".
      const QString key = UserLower(QFileInfo(fileName).completeBaseName().trimmed());
      // The first row (in catalogue order) whose title names the file, as
      // TitlesMatch(key, name) decides it.
      int best = firstOpen(byTitle.value(key));
      const QString norm = NormalizeTitleForMatch(key, 1);
      if (!norm.isEmpty()) best = std::min(best, firstOpen(byKey.value(norm)));
      if (best == std::numeric_limits<int>::max()) continue;
      MusicRow& row = rows[best];
      // A folder with more than one path part would place the target outside okDir, so the file is
      // only logged.
      if (!IsSingleComponent(row.folder)) {
        AddLogInfo(QStringLiteral("CheckMusic: ") + fileName + QStringLiteral(": ") + row.folder, false, false, true);
        continue;
      }
      // An existing .nsfe under the folder counts as music already filed, and the file is left in
      // place.
      if (QFileInfo::exists(okDir + row.folder + QStringLiteral(".nsfe"))) continue;
      const QString target = okDir + row.folder + QStringLiteral(".nsf");
      // A filed file is never replaced; rename refuses an existing target.
      if (QFileInfo::exists(target) || !QFile::rename(options.musicDir + fileName, target)) {
        AddLogInfo(QStringLiteral("CheckMusic: ") + fileName + QStringLiteral(" -> ") + target, false, false, true);
        continue;
      }
      // The file is moved before the row is marked. If the update throws, the file is renamed back
      // so that file and row still agree, and the error is rethrown so the batch fails.
      try {
        std::lock_guard lock(d.mutex());
        if (!st.a) st.a = std::make_unique<JobStatement>(d, "UPDATE gamesdb SET mus = 1 WHERE id = ?");
        st.a->bindInt(1, row.id);
        st.a->run();
      } catch (...) {
        // The row stays as it was: so does the file.
        QFile::rename(target, options.musicDir + fileName);
        throw;
      }
      // Marked so that a later file whose name matches the same row passes on to the next open
      // row.
      row.filed = true;
      ++r.rows;
      AddLogInfo(target);
    }
  });
  ShowControls(true);
  return result;
}

}  // namespace kv
