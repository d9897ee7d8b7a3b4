// The two editors of the running program as a user meets them: the game
// editor opens at its saved size (default 580 × 574), its image search panel
// (on a loopback HTTPS search page) widens it by the panel's own width once,
// and the width it saves is the window's without the panel, however often
// it searches; the collection editor's three cover buttons each show a
// picture or a caption, and a hint. Real clicks and keys on the real windows.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>

#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/test_files.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/edit_form.h"
#include "ui/program_session.h"
#include "ui/window_driver.h"

// A failing size reads as its width and height.
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }

using namespace kv;
using namespace kv::test;

namespace {

QByteArray greenPicture(int w, int h) { return PictureBytes(w, h, Qt::darkGreen); }

class EditorWindowsTest : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    AllowHttpTransfers();
    m_server.addFile(QStringLiteral("p/a.jpg"), greenPicture(120, 90));
    const QString root = m_app->path();
    {
      Database db(root + QStringLiteral("DB/GAMES.DB"));
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(1,'Contra',1,100,1)"));
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(1,1,'Contra.nes',1,'',100,1)"));
      db.exec(QStringLiteral("INSERT INTO multigame(id,name,pos) VALUES(1,'Best',0)"));
      db.exec(QStringLiteral("INSERT INTO multigame_roms(id,id_mg,id_rom,sort,gname,name,platform) VALUES(11,1,1,0,'Contra.nes',NULL,1)"));
    }
    writeFile(root + QStringLiteral("ROMs/NES/Contra.7z"), QByteArray("Contra"));
    settings([this](IniFile& ini) {
      ini.WriteString(QStringLiteral("settings"), ServiceUrlKey(WebService::ImageSearch), m_server.baseUrl());
    });
  }
  // The editors are the test's own work.
  bool awaitedDialog(const QDialog*) const override { return true; }

  static TEditForm* editor() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<TEditForm*>(w); e && e->isVisible()) return e;
    return nullptr;
  }
  TEditForm* openEditor() {
    auto* games = named<QTableView>("lvGames");
    EXPECT_TRUE(waitUntil([&] { return games->model()->rowCount() == 1; }));
    clickRow(games, 0, true);
    EXPECT_TRUE(waitUntil([&] { return editor() != nullptr; }));
    TEditForm* e = editor();
    if (e) EXPECT_TRUE(QTest::qWaitForWindowExposed(e, scaledTimeout(20000)));
    return e;
  }
  // The cover search by its button; waits until the search has ended.
  void search(TEditForm* e) {
    auto* b = FindNamedAs<QAbstractButton>(e, QStringLiteral("btnGooglePos"));
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !FindNamedAs<QWidget>(e, QStringLiteral("pnlGooglePrb"))->isVisible(); }, 20000));
    EXPECT_EQ(FindNamedAs<QListWidget>(e, QStringLiteral("lstGoogle"))->count(), 1);
    QApplication::processEvents();
  }
  void closeEditor(TEditForm* e) {
    QTest::keyClick(e, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return editor() == nullptr; }));
  }
  int savedWidth() { return setting(QStringLiteral("EditFormWidth")).toInt(); }
  int savedHeight() { return setting(QStringLiteral("EditFormHeight")).toInt(); }

  ScopedTestCa m_ca;
  HttpsFixture m_server{QStringLiteral("127.0.0.1"), [this](httplib::Server& s) {
                          s.Get("/search", [this](const httplib::Request&, httplib::Response& res) {
                            const std::string page =
                                "<html><script>x=[[1],[\"" + m_server.baseUrl().toStdString() + "/p/a.jpg\",120,90]];</script></html>";
                            res.set_content(page, "text/html");
                          });
                        }};
};

}  // namespace

TEST_F(EditorWindowsTest, GameEditorKeepsItsSizeAndTheSearchPanelAddsItsWidthOnce) {
  start();
  TEditForm* e = openEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->size(), QSize(580, 574)) << "smallest " << e->minimumSizeHint().width() << "x"
                                        << e->minimumSizeHint().height();
  auto* panel = FindNamedAs<QWidget>(e, QStringLiteral("spnlGoogleRight"));
  EXPECT_FALSE(panel->isVisible());

  // Each search shows the panel once: the window is 146 px wider, and stays so.
  search(e);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(e->size(), QSize(580 + 146, 574));
  search(e);
  EXPECT_EQ(e->size(), QSize(580 + 146, 574));
  // The width saved is the window's without the panel.
  closeEditor(e);
  EXPECT_EQ(savedWidth(), 580);
  EXPECT_EQ(savedHeight(), 574);

  // The next time it opens at the same size, and a search widens it the same.
  e = openEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->size(), QSize(580, 574));
  panel = FindNamedAs<QWidget>(e, QStringLiteral("spnlGoogleRight"));
  search(e);
  EXPECT_EQ(e->width(), 580 + 146);
  // The panel's close button gives its width back.
  QTest::mouseClick(FindNamedAs<QAbstractButton>(e, QStringLiteral("btnGoogleClose")), Qt::LeftButton);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(e->size(), QSize(580, 574));
  closeEditor(e);
  EXPECT_EQ(savedWidth(), 580);
}

TEST_F(EditorWindowsTest, GameEditorOpensAtTheSizeTheUserLeftIt) {
  settings([](IniFile& ini) {
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("EditFormWidth"), 700);
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("EditFormHeight"), 620);
  });
  start();
  TEditForm* e = openEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->size(), QSize(700, 620));
  search(e);
  EXPECT_EQ(e->size(), QSize(700 + 146, 620));
  closeEditor(e);
  EXPECT_EQ(savedWidth(), 700);
  EXPECT_EQ(savedHeight(), 620);
}

TEST_F(EditorWindowsTest, CollectionEditorCoverButtonsShowWhatTheyDo) {
  start();
  tick(named<QAbstractButton>("rbMultigame"));
  auto* tree = named<QTreeView>("vtCat");
  ASSERT_TRUE(waitUntil([&] { return tree->model() && tree->model()->rowCount() == 1; }));
  const QModelIndex best = tree->model()->index(0, 0);
  const QPoint at = tree->visualRect(best).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);

  // What the editor shows, read while it is open; then Esc closes it.
  QStringList problems;
  bool seen = false;
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w->objectName() != QLatin1String("frmMultiGame") || !w->isVisible() || seen) return;
    seen = true;
    for (const char* name : {"btnAddPos", "btnAddPosURL", "btnDelPos"}) {
      auto* b = FindNamedAs<QAbstractButton>(w, QLatin1String(name));
      if (!b) {
        problems << QStringLiteral("%1 missing").arg(QLatin1String(name));
        continue;
      }
      if (!b->isVisible()) problems << QStringLiteral("%1 hidden").arg(QLatin1String(name));
      // A picture counts when it has visible pixels.
      const QImage img = b->icon().pixmap(b->iconSize()).toImage();
      bool drawn = false;
      for (int y = 0; y < img.height() && !drawn; ++y)
        for (int x = 0; x < img.width() && !drawn; ++x) drawn = qAlpha(img.pixel(x, y)) > 0;
      if (!drawn && b->text().trimmed().isEmpty()) problems << QStringLiteral("%1 has neither picture nor caption").arg(QLatin1String(name));
      if (b->toolTip().trimmed().isEmpty()) problems << QStringLiteral("%1 has no hint").arg(QLatin1String(name));
    }
    QTimer::singleShot(0, w, [w] { QTest::keyClick(w, Qt::Key_Escape); });
  });
  look.start();

  QContextMenuEvent ev(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &ev);
  auto* menu = named<QMenu>("pmMultigame");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 20000));
  auto* edit = named<QAction>("mnuEditMultiGame");
  ASSERT_TRUE(edit && edit->isVisible() && edit->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(edit).center());
  ASSERT_TRUE(waitUntil([&] { return seen && !QApplication::activeModalWidget(); }));
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}
