// Writing the pending columns of game after game: each set of columns gets
// one prepared statement whatever order its columns came in, the values are
// bound (text that reads as SQL lands in its own field), and a list with a
// column outside the fill's seven, or one named twice, is still written.
#include <gtest/gtest.h>

#include "core/database.h"
#include "support/test_app.h"
#include "workers/pending_updates.h"
#include "workers/title_match.h"

using namespace kv;

namespace {

std::unique_ptr<Database> gamesInMemory() {
  auto db = std::make_unique<Database>(QStringLiteral(":memory:"));
  db->exec(QString::fromUtf8(test::readSourceFile(QStringLiteral("data/schema/games.sql"))));
  for (int id = 1; id <= 6; ++id)
    db->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,pos,mus) VALUES(?,?,1,0,0)"),
             {id, QStringLiteral("Game %1").arg(id)});
  return db;
}

// year|publisher|genre|players|irate|pos|mus|name of a row, NULL for null.
QString rowText(Database& db, int id) {
  const ResultTablePtr t = db.query(
      QStringLiteral("SELECT year,publisher,genre,players,irate,pos,mus,name FROM games_7z WHERE id = ?"), {id});
  QStringList out;
  for (int c = 0; c < 8; ++c) out << (t->isNull(0, c) ? QStringLiteral("NULL") : t->text(0, c));
  return out.join(QLatin1Char('|'));
}

}  // namespace

TEST(PendingUpdates, WritesEachListToItsOwnRowWithOneStatementPerColumnSet) {
  auto db = gamesInMemory();
  struct Step {
    int id;
    std::vector<std::pair<const char*, const char*>> fields;  // column, text ("" for a flag, a number for irate)
    const char* row;
  };
  const Step steps[] = {
      {1, {{"year", "1988"}, {"publisher", "x' WHERE 1=1 --"}}, "1988|x' WHERE 1=1 --|NULL|NULL|NULL|0|0|Game 1"},
      // The same columns the other way round: the statement of the first.
      {2, {{"publisher", "Коnami \\ \"N\""}, {"year", "1987"}}, "1987|Коnami \\ \"N\"|NULL|NULL|NULL|0|0|Game 2"},
      {3, {{"mus", ""}, {"pos", ""}, {"genre", "Action"}, {"players", "1-2"}, {"irate", "3.456"}},
       "NULL|NULL|Action|1-2|3.46|1|1|Game 3"},
      {4, {}, "NULL|NULL|NULL|NULL|NULL|0|0|Game 4"},
      // Outside the seven, or a column twice: the list's own statement.
      {5, {{"year", "1990"}, {"name", "Renamed"}}, "1990|NULL|NULL|NULL|NULL|0|0|Renamed"},
      {6, {{"pos", ""}, {"year", "1991"}, {"pos", ""}}, "1991|NULL|NULL|NULL|NULL|1|0|Game 6"},
  };
  PendingUpdates writer(*db);
  for (const Step& s : steps) {
    SetFieldList list;
    for (const auto& [column, text] : s.fields) {
      const QString c = QString::fromUtf8(column);
      if (c == QLatin1String("pos") || c == QLatin1String("mus"))
        list.appendFlag(c);
      else if (c == QLatin1String("irate"))
        list.appendRate(c, QByteArray(text).toDouble());
      else
        list.appendText(c, QString::fromUtf8(text));
    }
    writer.write(list, s.id);
  }
  for (const Step& s : steps) EXPECT_EQ(rowText(*db, s.id), QString::fromUtf8(s.row)) << "row " << s.id;
  // {year, publisher}, {genre, players, irate, pos, mus}, and the two lists
  // written as they stand.
  EXPECT_EQ(writer.prepared(), 4);
}

// A failing write throws and leaves the writer usable for the next game.
TEST(PendingUpdates, AFailingWriteThrowsAndTheNextOneRuns) {
  auto db = gamesInMemory();
  db->exec(QStringLiteral("CREATE TRIGGER no_year_9999 BEFORE UPDATE OF year ON games_7z "
                          "WHEN NEW.year = '9999' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  PendingUpdates writer(*db);
  SetFieldList bad;
  bad.appendText(QStringLiteral("year"), QStringLiteral("9999"));
  EXPECT_THROW(writer.write(bad, 1), DatabaseError);
  SetFieldList good;
  good.appendText(QStringLiteral("year"), QStringLiteral("1986"));
  writer.write(good, 2);
  EXPECT_EQ(rowText(*db, 1), QStringLiteral("NULL|NULL|NULL|NULL|NULL|0|0|Game 1"));
  EXPECT_EQ(rowText(*db, 2), QStringLiteral("1986|NULL|NULL|NULL|NULL|0|0|Game 2"));
}
