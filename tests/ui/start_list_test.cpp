// The program's start as a user makes it, offline, over a small catalogue:
// the start-up timer's first tick fills the game list once, with every game,
// and nothing fills it again while the window settles.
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
  // Time for a second fill queued behind the first to come through.
  QTest::qWait(300);
  ASSERT_EQ(rebuilt.count(), 1);
  EXPECT_EQ(rebuilt.first().first().toInt(), 7);
  auto* list = named<QTableView>("lvGames");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->model()->rowCount(), 7);
}
