// The progress panel from one task to the next in the running program: a
// task that has ended leaves its bars empty and without a percentage (never
// busy), and the next task shows no headline of the one before it. Real
// clicks on the real window: a platform switched off (the removal task),
// then a collection restored from the collections view. And the panel paints
// its own ground: the list it lies over does not show through it.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QTableView>
#include <QThreadPool>
#include <QTreeView>
#include <gtest/gtest.h>

#include "core/database.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "harness/immutable_folder.h"
#include "support/test_files.h"
#include "ui/program_session.h"

using namespace kv;
using namespace kv::test;

namespace {

class ProgressPanelWindowTest : public ProgramSession {
 protected:
  QWidget* panel() { return form().pnlProgress(); }
  QString headline() { return panel()->findChild<QLabel*>(QStringLiteral("lblInfo"))->text(); }
  QString stopText() { return panel()->findChild<QPushButton*>(QStringLiteral("btnStop"))->text(); }
  QString closeText() { return QLocale().toUpper(LangStr(25, QStringLiteral("CLOSE"))); }
  // Both bars as an idle bar looks: empty, no percentage, not busy.
  void expectIdleBars(const char* after) {
    for (const char* name : {"prbBar1", "prbBar2"}) {
      auto* bar = panel()->findChild<QProgressBar*>(QLatin1String(name));
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(bar->text(), QString()) << name << " after " << after;
      EXPECT_FALSE(bar->minimum() == 0 && bar->maximum() == 0) << name << " busy after " << after;
      EXPECT_LE(bar->value(), bar->minimum()) << name << " after " << after;
    }
  }
  // Opens the tree's context menu over its first node and clicks the item.
  bool treeMenuItem(const char* item) {
    auto* tree = named<QTreeView>("vtCat");
    const QModelIndex node = tree->model()->index(0, 0);
    const QPoint at = tree->visualRect(node).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &ev);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
    if (!menu) return false;
    QAction* a = nullptr;
    for (QAction* candidate : menu->actions())
      if (candidate->objectName() == QLatin1String(item)) a = candidate;
    const bool usable = a && a->isVisible() && a->isEnabled();
    if (usable) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    if (menu->isVisible()) menu->close();
    return usable;
  }
};

}  // namespace

TEST_F(ProgressPanelWindowTest, AFinishedTaskLeavesNeitherItsBarsNorItsHeadlineToTheNext) {
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(1,'Contra',1,10,0),(2,'Zelda',2,10,0)"));
    db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(1,1,'Contra.nes',1,10,0),"
                           "(2,2,'Zelda.sfc',2,10,0)"));
    // A collection whose member lost its link in a catalogue rebuild.
    db.exec(QStringLiteral("INSERT INTO multigame(id,name,pos) VALUES(1,'Best',0)"));
    db.exec(QStringLiteral("INSERT INTO multigame_roms(id,id_mg,id_rom,sort,gname,name,platform) "
                           "VALUES(11,1,99,0,'Zelda.sfc',NULL,2)"));
  }
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), InesImage(2, 1, 0x01, 0x00, "c"));
  writeFile(root() + QStringLiteral("ROMs/SNES/Zelda.sfc"), "z");
  start();  // the ROM folders switch NES and SNES on

  // The first task: NES switched off and its data removed.
  page("tsPlatforms");
  answerNextMessageBox(QMessageBox::Yes);
  tick(named<QCheckBox>("chkChooseNES"));
  ASSERT_TRUE(waitUntil([&] {
    return stopText() == closeText() && QThreadPool::globalInstance()->activeThreadCount() == 0;
  }, 30000)) << stopText().toStdString();
  EXPECT_TRUE(panel()->isVisible());
  // The headline says how the job ended, not that it runs.
  EXPECT_EQ(headline(), PlatformName(1) + QStringLiteral(" removed"))
      << named<QPlainTextEdit>("mmoLog")->toPlainText().toStdString();
  expectIdleBars("the removal");
  click("btnStop");  // "CLOSE"
  ASSERT_FALSE(panel()->isVisible());

  // The second task sets no headline of its own.
  page("tsMain");
  tick(named<QAbstractButton>("rbMultigame"));
  answerNextMessageBox(QMessageBox::Yes);  // "Restore multigame ?"
  ASSERT_TRUE(treeMenuItem("mnuRestoreMultigame"));
  ASSERT_TRUE(waitUntil([&] { return stopText() == closeText(); })) << stopText().toStdString();
  EXPECT_TRUE(named<QPlainTextEdit>("mmoLog")->toPlainText().contains(QStringLiteral("Zelda.sfc")));
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(headline(), QString());
  expectIdleBars("the restore");
  click("btnStop");
  EXPECT_FALSE(panel()->isVisible());
}

// A synchronisation from the database page leaves its panel open over the
// game list; in the default look every pixel of the panel between its
// controls (the strip around the two bars, the margins) is the panel's own
// ground, and once the panel is closed the list shows there.
TEST_F(ProgressPanelWindowTest, ThePanelPaintsItsGroundOverTheGameList) {
  for (int i = 0; i < 60; ++i) {
    const QString name = QStringLiteral("Game number %1 with a long name (U).nes").arg(i, 2, 10, QLatin1Char('0'));
    writeFile(root() + QStringLiteral("ROMs/NES/") + name, InesImage(1, 1, 0, 0, QByteArray::number(i)));
  }
  start();
  ASSERT_TRUE(qApp->styleSheet().isEmpty());
  page("tsScarData");
  tick(named<QCheckBox>("chkSysNES"));
  ASSERT_TRUE(named<QCheckBox>("chkSysNES")->isChecked());
  answerNextMessageBox(QMessageBox::Yes);
  click("btnSync");
  ASSERT_TRUE(waitUntil([&] { return stopText() == closeText(); }, 30000)) << stopText().toStdString();
  auto* games = named<QTableView>("lvGames");
  ASSERT_NE(games, nullptr);
  ASSERT_TRUE(waitUntil([&] { return games->model()->rowCount() == 60; })) << games->model()->rowCount();
  ASSERT_TRUE(panel()->isVisible());

  // The panel's ground: its inside less its visible controls, in the
  // window's coordinates.
  QRegion ground(panel()->contentsRect());
  for (QWidget* child : panel()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isVisible()) ground -= child->geometry();
  ground.translate(panel()->mapTo(&form(), QPoint(0, 0)));
  ASSERT_FALSE(ground.isEmpty());
  // The ground lies over the game list.
  const QRect listArea(games->viewport()->mapTo(&form(), QPoint(0, 0)), games->viewport()->size());
  ASSERT_FALSE((ground & listArea).isEmpty());
  const QRgb fill = panel()->palette().color(QPalette::Window).rgb();
  // How many pixels of the ground are of another colour than the panel's.
  const auto foreign = [&] {
    const QImage img = form().grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (const QRect& r : ground)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += img.pixel(x, y) != fill;
    return n;
  };
  EXPECT_EQ(foreign(), 0);

  click("btnStop");  // "CLOSE"
  ASSERT_FALSE(panel()->isVisible());
  EXPECT_GT(foreign(), 0);  // the list, where the panel was
}

// A removal that cannot remove every file (a folder of the platform's videos
// cannot be changed): once the game list has been built again without the
// platform's games, the headline and the status line both still say that
// the platform was not completely removed.
TEST_F(ProgressPanelWindowTest, AnIncompleteRemovalEndsWithItsOutcomeOnTheStatusLine) {
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(1,'Contra',1,10,0),(2,'Zelda',2,10,0)"));
    db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(1,1,'Contra.nes',1,10,0),"
                           "(2,2,'Zelda.sfc',2,10,0)"));
  }
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), InesImage(2, 1, 0x01, 0x00, "c"));
  writeFile(root() + QStringLiteral("ROMs/SNES/Zelda.sfc"), "z");
  const QString locked = root() + QStringLiteral("VIDEOS/NES/kept");
  writeFile(locked + QStringLiteral("/v.mp4"), "v");
  ImmutableGuard unlock(locked);
  if (!SetFolderImmutable(locked, true)) GTEST_SKIP() << "this file system cannot mark a folder immutable";
  start();  // the ROM folders switch NES and SNES on
  auto* games = named<QTableView>("lvGames");
  ASSERT_TRUE(waitUntil([&] { return games->model()->rowCount() == 2; })) << games->model()->rowCount();

  page("tsPlatforms");
  answerNextMessageBox(QMessageBox::Yes);  // "System is not empty !"
  tick(named<QCheckBox>("chkChooseNES"));
  ASSERT_TRUE(waitUntil([&] {
    return stopText() == closeText() && QThreadPool::globalInstance()->activeThreadCount() == 0 &&
           games->model()->rowCount() == 1;
  }, 30000)) << stopText().toStdString() << " rows " << games->model()->rowCount();
  QCoreApplication::processEvents();
  const QString outcome = PlatformName(1) + QStringLiteral(" was not completely removed: see the log");
  EXPECT_EQ(headline(), outcome);
  EXPECT_EQ(form().statusText(), outcome);
  EXPECT_TRUE(named<QPlainTextEdit>("mmoLog")->toPlainText().contains(QStringLiteral("VIDEOS/NES"))) << named<QPlainTextEdit>("mmoLog")->toPlainText().toStdString();
  click("btnStop");  // "CLOSE"
  EXPECT_FALSE(panel()->isVisible());
}
