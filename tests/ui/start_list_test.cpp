// The program's start as a user makes it, offline, over a small catalogue:
// the start-up timer's first tick fills the game list once, with every game,
// and nothing fills it again while the window settles.
#include <QFile>
#include <QSignalSpy>
#include <QTableView>
#include <gtest/gtest.h>

#include "core/database.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/program_session.h"

using namespace kv;
using namespace kv::test;

namespace {

class StartListTest : public ProgramSession {
 protected:
  void addGames(int n) {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    for (int id = 1; id <= n; ++id) {
      const QString name = QStringLiteral("Game %1").arg(id);
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,?,?,1)"),
              {id, name, 1 + id % 3, id * 100});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,?,'0',?,1)"),
              {id, id, name + QStringLiteral(".nes"), 1 + id % 3, id * 100});
    }
  }
};

}  // namespace

TEST_F(StartListTest, TheFirstTickFillsTheListOnce) {
  addGames(7);
  m_session = std::make_unique<AppSession>();
  QSignalSpy rebuilt(form().gameList(), &GameListController::listRebuilt);
  m_session->start();
  ASSERT_TRUE(waitUntil([&] { return !form().tmrETA()->isActive() && ListReady; }));
  // A second fill queued behind the first (an event, a job on the pool)
  // would have come through once these are done.
  ASSERT_TRUE(waitPoolIdle());
  ASSERT_EQ(rebuilt.count(), 1);
  EXPECT_EQ(rebuilt.first().first().toInt(), 7);
  auto* list = named<QTableView>("lvGames");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->model()->rowCount(), 7);
}

// A catalogue large enough for the first list to be read ahead while the
// window is built: the list is the catalogue as it stands when the tick
// fills it, also when the start itself changed it after the read began
// (an update.sql replayed at start-up), and after the window's first paint
// the timer keeps its interval for the tasks that follow.
TEST_F(StartListTest, ALargeFirstListShowsTheCatalogueAsItIsAtTheTick) {
  constexpr int kGames = 40000;
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    const QString numbers = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < %1) ")
                                .arg(kGames);
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) ") + numbers +
            QStringLiteral("SELECT x, 'Game ' || x, 1 + x % 3, x * 100, 1 FROM c"));
    db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) ") + numbers +
            QStringLiteral("SELECT x, x, 'Game ' || x || '.nes', 1 + x % 3, '0', x * 100, 1 FROM c"));
  }
  struct Case {
    const char* what;
    QString updateSql;  // TEMP/update.sql, replayed after the read began
    int rows;
    QString firstName;
  };
  const Case cases[] = {
      {"unchanged", QString(), kGames, QStringLiteral("Game 1")},
      {"a game added at start-up",
       QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(90001,'Aaa new',2,1,1);\n"
                      "INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(90001,90001,'Aaa new.nes',2,'0',1,1);\n"),
       kGames + 1, QStringLiteral("Aaa new")},
      {"a game removed at start-up",
       QStringLiteral("DELETE FROM games WHERE id_z7 = 90001;\nDELETE FROM games_7z WHERE id = 90001;\n"
                      "UPDATE games_7z SET name = 'Game 0' WHERE id = 5;\n"),
       kGames, QStringLiteral("Game 0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.updateSql.isEmpty()) {
      QFile sql(root() + QStringLiteral("TEMP/update.sql"));
      ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
      sql.write(c.updateSql.toUtf8());
    }
    m_session = std::make_unique<AppSession>();
    QSignalSpy rebuilt(form().gameList(), &GameListController::listRebuilt);
    m_session->start();
    ASSERT_TRUE(waitUntil([&] { return !form().tmrETA()->isActive() && ListReady; }));
    ASSERT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(rebuilt.first().first().toInt(), c.rows);
    auto* list = named<QTableView>("lvGames");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), c.rows);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), c.firstName);
    EXPECT_EQ(form().tmrETA()->interval(), 100);
    close();
  }
}
