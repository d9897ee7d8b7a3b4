// The catalogue's largest reads within the address space of a 32-bit
// process: 100,000 games and a file view of 250,000 rows, read ahead before
// the connection that takes them opens, then in rowid ranges on several
// connections with the catalogue's memory mapping, sorted by name, and read
// again while the tables before are still held (the list keeps the one it
// shows). The 32-bit build holds the process to 3 GiB of address space (a
// 32-bit kernel's user space; the mappings of the database file and of the
// result tables count there); the 64-bit build reads the same unlimited.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/catalog_db.h"
#include "core/database.h"

using namespace kv;

namespace {

constexpr int kGames = 100000;
constexpr int kFiles = 250000;

// Names as long as real ones, in no order: "Game 04711 (Europe) [!] ...".
QString nameOf(int i, const char* kind) {
  const int k = int((quint32(i) * 2654435761u) % 1000003u);
  return QStringLiteral("%1 %2 (Europe) (En,Fr,De) [!] %3").arg(QLatin1String(kind)).arg(k, 7, 10, QLatin1Char('0')).arg(i);
}

void fillLargeCatalogue(const QString& file) {
  Database db(file);
  db.exec(QStringLiteral("CREATE TABLE games_7z(id INTEGER PRIMARY KEY, name TEXT, platform INTEGER, size INTEGER, "
                         "[7z] INTEGER, year TEXT, publisher TEXT)"));
  db.exec(QStringLiteral("CREATE TABLE games(id INTEGER PRIMARY KEY, id_z7 INTEGER, name TEXT, platform INTEGER, "
                         "info TEXT, size INTEGER, [7z] INTEGER)"));
  db.BeginTrans();
  for (int i = 1; i <= kGames; ++i)
    db.exec(QStringLiteral("INSERT INTO games_7z VALUES(?,?,?,?,1,'1991','Maker of games')"),
            {i, nameOf(i, "Game"), i % 37, qint64(i) << 20});
  for (int i = 1; i <= kFiles; ++i)
    db.exec(QStringLiteral("INSERT INTO games VALUES(?,?,?,?,'PRG 8, CHR 16, Mapper 4',?,1)"),
            {i, i % kGames + 1, nameOf(i, "File"), i % 37, qint64(i) << 12});
  db.CommitTrans();
}

}  // namespace

TEST(AddressSpace, TheLargestListsFillWithinThreeGiB) {
  if (sizeof(void*) == 4) {
    const rlimit limit{rlim_t(3) << 30, rlim_t(3) << 30};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  }
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("GAMES.DB"));
  fillLargeCatalogue(file);
  const QString games = QStringLiteral("SELECT name,id,platform,size,year,publisher FROM games_7z "
                                       "WHERE games_7z.rowid BETWEEN ? AND ? AND [7z] = ?");
  const QString files = QStringLiteral("SELECT name,id,id_z7,platform,size,info FROM games "
                                       "WHERE games.rowid BETWEEN ? AND ? AND [7z] = ?");
  std::unique_ptr<Database> ahead =
      Database::ReadAhead(file, {}, kMainDBMmapSize, QStringLiteral("games_7z"), games, {1}, 1000, 0);
  ASSERT_TRUE(ahead);
  Database db(file);
  db.exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(kMainDBMmapSize));
  db.adoptReadAhead(std::move(ahead));

  std::vector<ResultTablePtr> held;  // the lists before, as the list keeps them
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const auto& [table, sql, rows] : {std::tuple{"games_7z", games, kGames}, std::tuple{"games", files, kFiles}}) {
      const ResultTablePtr read = db.queryByRowidRanges(QLatin1String(table), sql, {1}, 1000);
      ASSERT_EQ(read->rowCount(), rows) << table;
      const ResultTablePtr sorted = SortedByText(read, 0, false);
      ASSERT_EQ(sorted->rowCount(), rows);
      // The first and last names in order, with their row's other values.
      EXPECT_LE(sorted->text(0, 0), sorted->text(1, 0));
      EXPECT_LE(sorted->text(rows - 2, 0), sorted->text(rows - 1, 0));
      const int id = sorted->value(rows - 1, 1).toInt();
      EXPECT_EQ(sorted->text(rows - 1, 0), nameOf(id, rows == kGames ? "Game" : "File"));
      const int sizeColumn = rows == kGames ? 3 : 4;
      EXPECT_EQ(sorted->value(rows - 1, sizeColumn).toLongLong(), qint64(id) << (rows == kGames ? 20 : 12));
      held.push_back(sorted);
      if (held.size() > 2) held.erase(held.begin());
    }
  }
}
