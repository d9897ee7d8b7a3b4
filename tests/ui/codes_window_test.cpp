// The codes page in the running program, started as the program starts: the
// game selected on the main page opens its codes and secrets, the search
// finds titles in both modes, the editor adds, edits and deletes codes that
// outlive a restart, the buttons follow the kind of node, and the translator
// (an HTTPS fixture) changes the page only with a proper reply. Real clicks
// and keys on the real window.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/https_fixture.h"
#include "support/test_app.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

class CodesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    {
      Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
      int id = 1;
      for (const char* name : {"Contra (U)", "Metroid", "Контра"}) {
        db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,1,1000,1)"),
                {id, QString::fromUtf8(name)});
        db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(?,?,?,1,1000,1)"),
                {id, id, QString::fromUtf8(name) + QStringLiteral(".nes")});
        ++id;
      }
      db.exec(QStringLiteral("INSERT INTO gg_list(id,name,region,platform) VALUES(1,'Zelda','USA',1)"));
      db.exec(QStringLiteral("INSERT INTO gg_code(id,id_gg,name,format,code,platform,fdb) VALUES(50,1,'Hearts','PAR','ZZZZ',1,1)"));
    }
    {
      Database db(m_app->path() + QStringLiteral("DB/SECRETS.DB"));
      db.exec(QStringLiteral("INSERT INTO gg_list(id,name,region,serial,crc,platform) VALUES(1,'Contra','USA','NES-CV','7D0A',1)"));
      db.exec(QStringLiteral("INSERT INTO gg_list(id,name,region,platform) VALUES(2,'КОНТРА','Japan',1)"));
      db.exec(QStringLiteral("INSERT INTO gg_list(id,name,region,platform) VALUES(3,'Metroid','USA',2)"));
      db.exec(QStringLiteral("INSERT INTO gg_code(id,id_gg,name,format,code,info,platform) "
                             "VALUES(1,1,'Infinite lives','GENIE','AAAA*BBBB','Use with care',1)"));
      db.exec(QStringLiteral("INSERT INTO gg_code(id,id_gg,name,format,code,platform) VALUES(2,2,'Жизни','GENIE','CCCC',1)"));
      db.exec(QStringLiteral("INSERT INTO gg_code(id,id_gg,name,format,code,platform) VALUES(3,3,'Energy','GENIE','EEEE',2)"));
      db.exec(QStringLiteral("INSERT INTO secrets(name,platform,text) VALUES('Contra',1,'<b>Thirty lives</b>: up up down')"));
      db.exec(QStringLiteral("INSERT INTO secrets(name,platform,text) VALUES('КОНТРА',1,'Тридцать жизней')"));
      db.exec(QStringLiteral("INSERT INTO secrets(name,platform,text) VALUES('Metroid',1,'JUSTIN BAILEY')"));
      for (int i = 0; i < 120; ++i)
        db.exec(QStringLiteral("INSERT INTO gg_code(id_gg,name,format,code,platform) VALUES(3,?,'RAW','0000',2)"),
                {QStringLiteral("Code %1").arg(i, 3, 10, QLatin1Char('0'))});
    }
    IniFile profiles(m_app->path() + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    settings([](IniFile& ini) { ini.WriteBool(kSettings, QStringLiteral("chkNoOnline"), true); });
  }
  void TearDown() override {
    m_session.reset();
    m_app.reset();
    qputenv("KV_NO_MODAL", "1");
  }
  void settings(const std::function<void(IniFile&)>& write) {
    IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
    write(ini);
    ini.UpdateFile();
  }
  TMainForm& start() {
    m_session = std::make_unique<AppSession>();
    m_session->start();
    EXPECT_TRUE(waitUntil([&] { return !form().tmrETA()->isActive() && ListReady; }));
    return form();
  }
  void restart() {
    m_session->close();
    m_session.reset();
    start();
  }
  TMainForm& form() { return m_session->form(); }
  template <typename T>
  T* named(const char* name) {
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  QTreeWidget* tree() { return named<QTreeWidget>("tvGGList"); }
  QString page() { return named<QTextBrowser>("wbGG")->toPlainText(); }
  QTreeWidgetItem* current() { return tree()->currentItem(); }
  QString currentText() { return current() ? current()->text(0) : QStringLiteral("<none>"); }
  static QString topTitle(QTreeWidgetItem* node) {
    while (node && node->parent()) node = node->parent();
    return node ? node->text(0) : QString();
  }

  // The user clicks the game's row on the main page.
  void clickGame(const QString& caption) {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
    auto* games = named<QTableView>("lvGames");
    for (int r = 0; r < games->model()->rowCount(); ++r)
      if (games->model()->index(r, 0).data().toString() == caption) {
        clickRow(games, r);
        return;
      }
    FAIL() << "no row " << caption.toStdString();
  }
  void openCodes() { ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsGameGenie"))); }
  void chooseMode(int index) { ASSERT_TRUE(chooseComboItem(named<QComboBox>("cbbGGType"), index)); }
  void choosePlatform(int id) { ASSERT_TRUE(chooseComboText(named<QComboBox>("cbbGGPlatform"), PlatformName(id))); }
  void clickNode(QTreeWidgetItem* node) {
    tree()->scrollToItem(node);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualItemRect(node).center());
  }
  // Walks down the tree by keys as the user does: Right opens the current
  // node (loading its children), Down moves to its first child.
  void openPath(const QStringList& path) {
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < path.size(); ++i) {
      const int n = node ? node->childCount() : tree()->topLevelItemCount();
      QTreeWidgetItem* next = nullptr;
      for (int k = 0; k < n; ++k) {
        QTreeWidgetItem* c = node ? node->child(k) : tree()->topLevelItem(k);
        if (c->text(0) == path[i]) next = c;
      }
      ASSERT_NE(next, nullptr) << path[i].toStdString();
      clickNode(next);
      ASSERT_EQ(current(), next);
      if (i + 1 < path.size()) QTest::keyClick(tree(), Qt::Key_Right);
      node = next;
    }
  }
  void click(const char* button) {
    auto* b = named<QAbstractButton>(button);
    ASSERT_TRUE(b && b->isEnabled() && b->isVisible()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void typeInto(const char* name, const QString& text) {
    auto* w = named<QWidget>(name);
    ASSERT_TRUE(w->isEnabled()) << name;
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Backspace);
    // Letter by letter, Cyrillic too (keyClicks takes Latin-1 only).
    for (const QChar ch : text)
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
  int rows(const QString& sql) {
    Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
    return db.scalar(sql, {}, 0).toInt();
  }

  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
};

}  // namespace

// A game selected on the main page: the codes page opens on its platform
// with the game's secret, and in codes mode on the game's node, whose codes
// the user opens level by level.
TEST_F(CodesWindowTest, TheGameSelectedOnTheMainPageOpensItsCodes) {
  start();
  clickGame(QStringLiteral("Contra (U)"));
  openCodes();
  EXPECT_EQ(named<QComboBox>("cbbGGPlatform")->currentText(), PlatformName(1));
  EXPECT_EQ(currentText(), QStringLiteral("Contra"));
  EXPECT_TRUE(page().contains(QLatin1String("Thirty lives"))) << page().toStdString();

  chooseMode(0);
  clickGame(QStringLiteral("Metroid"));
  clickGame(QStringLiteral("Contra (U)"));
  openCodes();
  ASSERT_EQ(currentText(), QStringLiteral("Contra"));
  openPath({QStringLiteral("Contra"), QStringLiteral("USA"), QStringLiteral("GENIE"), QStringLiteral("Infinite lives")});
  for (const char* part : {"Infinite lives", "FORMAT: GENIE", "SERIAL: NES-CV", "CRC: 7D0A", "AAAA\nBBBB", "NOTE: Use with care"})
    EXPECT_TRUE(page().contains(QLatin1String(part))) << part << " in " << page().toStdString();
  // Expanding again adds nothing twice.
  QTreeWidgetItem* region = current()->parent()->parent();
  const int formats = region->childCount();
  region->setExpanded(false);
  clickNode(region);
  QTest::keyClick(tree(), Qt::Key_Right);
  EXPECT_EQ(region->childCount(), formats);
  EXPECT_EQ(region->child(0)->childCount(), 1);
}

// The copy menu of the page views opens over the codes page and over the
// chat's message page; its copy item copies the selection of the view of the
// current page: on the codes page its own, on any other page the chat's.
TEST_F(CodesWindowTest, TheCopyMenuCopiesTheSelectionOfTheCurrentPagesView) {
  start();
  clickGame(QStringLiteral("Contra (U)"));
  openCodes();
  ASSERT_TRUE(page().contains(QLatin1String("Thirty lives"))) << page().toStdString();
  auto* codes = named<QTextBrowser>("wbGG");
  auto* chat = named<QTextBrowser>("wbXMPPMessages");
  auto* menu = named<QMenu>("pmWBClip");
  auto* copy = named<QAction>("mnuGGCopy");
  ASSERT_TRUE(codes && chat && menu && copy);
  chat->setPlainText(QStringLiteral("hello from the room"));
  chat->selectAll();
  codes->selectAll();
  struct Case {
    const char* page;
    QTextBrowser* under;
    const char* copied;
  };
  for (const Case& c : {Case{"tsGameGenie", codes, "Thirty lives"}, Case{"tsMain", chat, "hello from the room"}}) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(clickPage(form().tpMain(), QLatin1String(c.page)));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Q_EMIT c.under->customContextMenuRequested(QPoint(4, 4));
    ASSERT_TRUE(menu->isVisible());
    copy->trigger();
    menu->hide();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QLatin1String(c.copied)))
        << QApplication::clipboard()->text().toStdString();
  }
}

// The tree is filled once for the game's platform: going to another page
// and back shows it as the user left it (the nodes opened stay open, nothing
// is read again), with the game's node selected again.
TEST_F(CodesWindowTest, ShowingThePageAgainKeepsTheTreeAsTheUserLeftIt) {
  start();
  openCodes();
  chooseMode(0);
  clickGame(QStringLiteral("Contra (U)"));
  openCodes();
  ASSERT_EQ(named<QComboBox>("cbbGGPlatform")->currentText(), PlatformName(1));
  ASSERT_EQ(currentText(), QStringLiteral("Contra"));
  openPath({QStringLiteral("Contra"), QStringLiteral("USA"), QStringLiteral("GENIE")});
  const int titles = tree()->topLevelItemCount();
  // The opened nodes, found by caption (a refilled tree has other items).
  const auto opened = [&] {
    QStringList open;
    for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* top = tree()->topLevelItem(i);
      if (top->isExpanded()) open << top->text(0);
      for (int k = 0; k < top->childCount(); ++k)
        if (top->child(k)->isExpanded()) open << top->text(0) + QLatin1Char('/') + top->child(k)->text(0);
    }
    return open;
  };
  ASSERT_EQ(opened(), (QStringList{"Contra", "Contra/USA"}));
  QSignalSpy refills(tree()->model(), &QAbstractItemModel::modelReset);

  for (const char* other : {"tsMain", "tsEmuls"}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(clickPage(form().tpMain(), QLatin1String(other)));
    openCodes();
    EXPECT_EQ(refills.count(), 0);
    EXPECT_EQ(tree()->topLevelItemCount(), titles);
    EXPECT_EQ(opened(), (QStringList{"Contra", "Contra/USA"}));
    EXPECT_EQ(currentText(), QStringLiteral("Contra"));
  }
}

// The search finds a title, Cyrillic letter case aside, in both modes.
TEST_F(CodesWindowTest, TheSearchFindsATitleInBothModes) {
  start();
  openCodes();
  auto* search = named<QLineEdit>("edtGGSearch");
  choosePlatform(2);
  choosePlatform(1);
  for (int mode : {0, 1}) {
    chooseMode(mode);
    EXPECT_EQ(tree()->topLevelItemCount(), 3) << mode;
    typeInto("edtGGSearch", QStringLiteral("контр"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_EQ(tree()->topLevelItemCount(), 1) << mode;
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), QStringLiteral("КОНТРА")) << mode;
    typeInto("edtGGSearch", QStringLiteral("ONT"));
    click("btnGGSearch");
    ASSERT_EQ(tree()->topLevelItemCount(), 1) << mode;
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), QStringLiteral("Contra")) << mode;
    typeInto("edtGGSearch", QString());
    QTest::keyClick(search, Qt::Key_Return);
  }
}

// Shipped entries can be neither edited nor deleted; format nodes not edited.
TEST_F(CodesWindowTest, TheButtonsFollowTheKindOfNode) {
  {
    Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO gg_code(id,id_gg,name,format,code,platform,fdb) VALUES(60,1,'Mine','GENIE','MMMM',1,0)"));
  }
  start();
  openCodes();
  choosePlatform(1);
  chooseMode(0);
  const struct {
    QStringList path;
    bool del, edit;
  } cases[] = {
      {{"Contra", "USA", "GENIE", "Infinite lives"}, false, false},
      {{"Contra", "USA", "GENIE", "Mine"}, true, true},
      {{"Zelda", "USA", "PAR", "Hearts"}, true, true},
      {{"Zelda", "USA", "PAR"}, true, false},
      {{"Zelda", "USA"}, true, true},
      {{"КОНТРА", "Japan", "GENIE"}, false, false},
  };
  for (const auto& c : cases) {
    openPath(c.path);
    const std::string where = c.path.join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(named<QWidget>("btnDelGG")->isEnabled(), c.del) << where;
    EXPECT_EQ(named<QWidget>("btnEditGG")->isEnabled(), c.edit) << where;
    EXPECT_EQ(named<QAction>("mnuGGDel")->isEnabled(), c.del) << where;
    EXPECT_EQ(named<QAction>("mnuGGEdit")->isEnabled(), c.edit) << where;
  }
}

// Each kind of node shows its own picture: the title its platform's, then
// region, format, a shipped code and the user's own code.
TEST_F(CodesWindowTest, EachKindOfNodeShowsItsOwnPicture) {
  {
    Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO gg_code(id,id_gg,name,format,code,platform,fdb) VALUES(60,1,'Mine','GENIE','MMMM',1,0)"));
  }
  start();
  openCodes();
  choosePlatform(1);
  chooseMode(0);
  openPath({QStringLiteral("Contra"), QStringLiteral("USA"), QStringLiteral("GENIE"), QStringLiteral("Infinite lives")});
  QTreeWidgetItem* shipped = current();
  openPath({QStringLiteral("Contra"), QStringLiteral("USA"), QStringLiteral("GENIE"), QStringLiteral("Mine")});
  QTreeWidgetItem* own = current();
  ASSERT_EQ(shipped->parent(), own->parent());
  QTreeWidgetItem* format = own->parent();
  QTreeWidgetItem* region = format->parent();
  QTreeWidgetItem* title = region->parent();
  const std::pair<const char*, QTreeWidgetItem*> nodes[] = {
      {"title", title}, {"region", region}, {"format", format}, {"shipped code", shipped}, {"own code", own}};
  std::vector<QImage> pictures;
  for (const auto& [kind, node] : nodes) {
    const QImage pic = node->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    for (int y = 0; y < pic.height(); ++y)
      for (int x = 0; x < pic.width(); ++x) visible += qAlpha(pic.pixel(x, y)) > 32;
    EXPECT_GT(visible, 32) << kind;
    pictures.push_back(pic);
  }
  for (size_t i = 0; i < pictures.size(); ++i)
    for (size_t k = i + 1; k < pictures.size(); ++k)
      EXPECT_NE(pictures[i], pictures[k]) << nodes[i].first << " and " << nodes[k].first;
}

// A code added, edited and deleted through the editor appears and goes in
// the tree and outlives a restart; a code under a new game takes its whole
// branch with it when deleted.
TEST_F(CodesWindowTest, CodesAddedEditedAndDeletedOutliveARestart) {
  qunsetenv("KV_NO_MODAL");
  start();
  openCodes();
  choosePlatform(1);
  chooseMode(0);
  // From a code of the shipped game: its name, region, format, serial and
  // CRC are filled in, so the new code joins that game.
  openPath({"Contra", "USA", "GENIE", "Infinite lives"});
  click("btnAddGG");
  EXPECT_FALSE(named<QWidget>("edtGGName")->isEnabled());
  EXPECT_EQ(named<QComboBox>("cbbGGFormat")->currentText(), QStringLiteral("GENIE"));
  EXPECT_EQ(named<QLineEdit>("edtGGSerial")->text(), QStringLiteral("NES-CV"));
  typeInto("mmoGGText", QStringLiteral("Jump higher"));
  typeInto("mmoGGCode", QStringLiteral("JJJJ"));
  click("btnAddGG");
  ASSERT_EQ(currentText(), QStringLiteral("Jump higher"));
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM gg_code WHERE name = 'Jump higher' AND id_gg = 1 AND fdb = 0")), 1);
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 1);  // no new game row

  click("btnEditGG");
  EXPECT_EQ(named<QPlainTextEdit>("mmoGGCode")->toPlainText(), QStringLiteral("JJJJ"));
  EXPECT_FALSE(named<QWidget>("edtGGSerial")->isEnabled());  // the shipped game's
  typeInto("mmoGGText", QStringLiteral("Jump much higher"));
  click("btnAddGG");
  EXPECT_EQ(currentText(), QStringLiteral("Jump much higher"));
  EXPECT_TRUE(page().contains(QLatin1String("Jump much higher")));

  // A code of a new game, added from a game's node.
  openPath({"Contra"});
  click("btnAddGG");
  typeInto("edtGGName", QStringLiteral("Дюна"));
  typeInto("mmoGGText", QStringLiteral("Жизни"));
  typeInto("mmoGGCode", QStringLiteral("DDDD"));
  click("btnAddGG");
  ASSERT_EQ(currentText(), QStringLiteral("Жизни"));
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM gg_code WHERE name = 'Жизни' AND fdb = 1")), 1);

  restart();
  openCodes();
  choosePlatform(1);
  chooseMode(0);
  openPath({"Contra", "USA", "GENIE", "Jump much higher"});
  answerNextMessageBox(QMessageBox::Yes);
  click("btnDelGG");
  ASSERT_TRUE(waitUntil([&] { return rows(QStringLiteral("SELECT COUNT(*) FROM gg_code WHERE name LIKE 'Jump%'")) == 0; }));
  QTreeWidgetItem* format = tree()->topLevelItem(0)->child(0)->child(0);
  EXPECT_EQ(format->text(0), QStringLiteral("GENIE"));
  EXPECT_EQ(format->childCount(), 1);  // the shipped code stays

  openPath({"Дюна", "USA", "GENIE", "Жизни"});
  answerNextMessageBox(QMessageBox::Yes);
  click("btnDelGG");
  ASSERT_TRUE(waitUntil([&] { return rows(QStringLiteral("SELECT COUNT(*) FROM gg_list WHERE name = 'Дюна'")) == 0; }));
  for (int i = 0; i < tree()->topLevelItemCount(); ++i)
    EXPECT_NE(tree()->topLevelItem(i)->text(0), QStringLiteral("Дюна"));

  restart();
  openCodes();
  choosePlatform(1);
  chooseMode(0);
  openPath({"Contra", "USA", "GENIE"});
  QTest::keyClick(tree(), Qt::Key_Right);
  EXPECT_EQ(current()->childCount(), 1);
  EXPECT_EQ(current()->child(0)->text(0), QStringLiteral("Infinite lives"));
}

// A platform without any code: the tree is empty, yet add is offered (and
// edit and delete are not). The first code added there starts its game,
// shows in the tree, outlives a restart, and is edited and deleted; deleting
// it leaves the platform empty again, for good.
TEST_F(CodesWindowTest, TheFirstCodeOfAnEmptyPlatformIsAddedEditedAndDeleted) {
  qunsetenv("KV_NO_MODAL");
  auto open = [this] {
    openCodes();
    choosePlatform(3);
    chooseMode(0);
  };
  auto offers = [this](bool add, bool edit, bool del) {
    EXPECT_EQ(named<QWidget>("btnAddGG")->isEnabled(), add);
    EXPECT_EQ(named<QWidget>("btnEditGG")->isEnabled(), edit);
    EXPECT_EQ(named<QWidget>("btnDelGG")->isEnabled(), del);
    EXPECT_EQ(named<QAction>("mnuGGAdd")->isEnabled(), add);
    EXPECT_EQ(named<QAction>("mnuGGEdit")->isEnabled(), edit);
    EXPECT_EQ(named<QAction>("mnuGGDel")->isEnabled(), del);
  };
  start();
  openCodes();
  // Add only once a platform is chosen (the page may take the main list's).
  offers(named<QComboBox>("cbbGGPlatform")->currentIndex() >= 0, false, false);
  choosePlatform(3);
  chooseMode(0);
  ASSERT_EQ(tree()->topLevelItemCount(), 0);
  EXPECT_TRUE(named<QWidget>("lblGGLoad")->isVisible());
  offers(true, false, false);

  // Cancel on the empty tree writes nothing and offers add again.
  click("btnAddGG");
  typeInto("edtGGName", QStringLiteral("Battletoads"));
  click("btnEditGG");
  EXPECT_FALSE(named<QWidget>("spnlGGEdit")->isVisible());
  offers(true, false, false);
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 1);

  click("btnAddGG");
  EXPECT_TRUE(named<QWidget>("edtGGName")->isEnabled());
  EXPECT_EQ(named<QComboBox>("cbbGGRegion")->currentText(), QStringLiteral("USA"));
  EXPECT_EQ(named<QComboBox>("cbbGGFormat")->currentText(), QStringLiteral("GENIE"));
  typeInto("edtGGName", QStringLiteral("Battletoads"));
  typeInto("mmoGGText", QStringLiteral("Extra lives"));
  typeInto("mmoGGCode", QStringLiteral("GZLOPT"));
  click("btnAddGG");
  EXPECT_FALSE(named<QWidget>("spnlGGEdit")->isVisible());
  ASSERT_TRUE(tree()->isVisible());
  ASSERT_EQ(currentText(), QStringLiteral("Extra lives"));
  EXPECT_EQ(current()->parent()->text(0), QStringLiteral("GENIE"));
  EXPECT_EQ(topTitle(current()), QStringLiteral("Battletoads"));
  EXPECT_TRUE(page().contains(QLatin1String("GZLOPT"))) << page().toStdString();
  offers(true, true, true);
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM gg_code c JOIN gg_list l ON l.id = c.id_gg "
                                "WHERE l.name = 'Battletoads' AND l.platform = 3 AND c.platform = 3 AND c.fdb = 1")),
            1);

  restart();
  open();
  ASSERT_EQ(tree()->topLevelItemCount(), 1);
  openPath({"Battletoads", "USA", "GENIE", "Extra lives"});
  EXPECT_TRUE(page().contains(QLatin1String("GZLOPT")));
  click("btnEditGG");
  EXPECT_EQ(named<QPlainTextEdit>("mmoGGCode")->toPlainText(), QStringLiteral("GZLOPT"));
  typeInto("mmoGGText", QStringLiteral("Lives never run out"));
  typeInto("mmoGGCode", QStringLiteral("SZLOPT"));
  click("btnAddGG");
  ASSERT_EQ(currentText(), QStringLiteral("Lives never run out"));
  EXPECT_TRUE(page().contains(QLatin1String("SZLOPT"))) << page().toStdString();
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM gg_code WHERE platform = 3 AND name = 'Lives never run out' "
                                "AND code = 'SZLOPT'")),
            1);

  restart();
  open();
  openPath({"Battletoads", "USA", "GENIE", "Lives never run out"});
  answerNextMessageBox(QMessageBox::Yes);
  click("btnDelGG");
  ASSERT_TRUE(waitUntil([&] { return rows(QStringLiteral("SELECT COUNT(*) FROM gg_list WHERE platform = 3")) == 0; }));
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM gg_code WHERE platform = 3")), 0);
  EXPECT_EQ(tree()->topLevelItemCount(), 0);  // the empty game and region went with it
  EXPECT_TRUE(named<QWidget>("lblGGLoad")->isVisible());
  EXPECT_FALSE(page().contains(QLatin1String("SZLOPT"))) << page().toStdString();  // no deleted code shown
  offers(true, false, false);
  EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 1);  // the other platform's game stays

  restart();
  open();
  EXPECT_EQ(tree()->topLevelItemCount(), 0);
  EXPECT_TRUE(named<QWidget>("lblGGLoad")->isVisible());
}

// The first secret of a platform without secrets, added on the empty tree.
TEST_F(CodesWindowTest, TheFirstSecretOfAnEmptyPlatformIsAdded) {
  start();
  openCodes();
  choosePlatform(3);
  chooseMode(1);
  ASSERT_EQ(tree()->topLevelItemCount(), 0);
  click("btnAddGG");
  EXPECT_TRUE(named<QPlainTextEdit>("mmoGGText")->toPlainText().contains(QLatin1String("<h2>Header 1</h2>")));
  typeInto("edtGGName", QStringLiteral("Battletoads"));
  typeInto("mmoGGText", QStringLiteral("Warp in level 1"));
  click("btnAddGG");
  ASSERT_EQ(currentText(), QStringLiteral("Battletoads"));
  EXPECT_TRUE(page().contains(QLatin1String("Warp in level 1"))) << page().toStdString();
  EXPECT_TRUE(named<QWidget>("btnEditGG")->isEnabled());

  restart();
  openCodes();
  choosePlatform(3);
  chooseMode(1);
  ASSERT_EQ(tree()->topLevelItemCount(), 1);
  EXPECT_EQ(currentText(), QStringLiteral("Battletoads"));
  EXPECT_TRUE(page().contains(QLatin1String("Warp in level 1")));
}

// A platform chosen while a long level loads (a key that arrives during the
// load) is served after it: the refill never frees nodes the loading level
// or the view still use.
TEST_F(CodesWindowTest, ChangingThePlatformWhileALevelLoadsIsSafe) {
  start();
  openCodes();
  choosePlatform(2);
  chooseMode(0);
  openPath({"Metroid", "USA", "RAW"});
  QTimer::singleShot(0, &form(), [this] { choosePlatform(1); });
  QTest::keyClick(tree(), Qt::Key_Right);  // loads 120 codes
  ASSERT_TRUE(waitUntil([&] { return named<QComboBox>("cbbGGPlatform")->currentText() == PlatformName(1); }));
  EXPECT_EQ(tree()->topLevelItem(0)->text(0), QStringLiteral("Contra"));
}

// The translator: a proper reply translates the purpose and the note inside
// the page, as text; a reply without its parts leaves the original page.
// An English interface offers no translation.
TEST_F(CodesWindowTest, TranslationChangesThePageOnlyWithAProperReply) {
  ScopedTestCa ca;
  std::mutex mutex;
  std::string reply;
  HttpsFixture server(QStringLiteral("127.0.0.1"), [&](httplib::Server& s) {
    s.Post("/onlinetranslator", [&](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.set_content(reply, "text/html; charset=utf-8");
    });
  });
  server.addFile(QStringLiteral("update/update.php"), "1.60%x%1%1");
  for (const char* lang : {"Russian.ini", "English.ini"})
    m_app->writeFile(QStringLiteral("LANG/") + QLatin1String(lang),
                     readSourceFile(QStringLiteral("data/LANG/") + QLatin1String(lang)));
  settings([&](IniFile& ini) {
    ini.WriteString(kSettings, QStringLiteral("ServerUrl"), server.baseUrl());
    ini.WriteString(kSettings, QStringLiteral("TranslatorUrl"), server.baseUrl());
  });
  start();
  AllowHttpTransfers();  // an earlier window's close in this process stopped them
  openCodes();
  choosePlatform(1);
  chooseMode(0);
  openPath({"Contra", "USA", "GENIE", "Infinite lives"});
  ASSERT_TRUE(named<QWidget>("btnTranslate")->isVisible());
  {
    std::lock_guard lock(mutex);
    reply = "<textarea name=\"targetField\">Бесконечные &lt;b&gt;жизни&lt;/b&gt;|Осторожно</textarea>";
  }
  click("btnTranslate");
  ASSERT_TRUE(waitUntil([&] { return page().contains(QStringLiteral("Осторожно")); })) << page().toStdString();
  EXPECT_TRUE(page().contains(QStringLiteral("Бесконечные <b>жизни</b>")));  // shown as text
  EXPECT_TRUE(page().contains(QLatin1String("FORMAT: GENIE")));
  click("btnTranslateOrig");
  EXPECT_TRUE(page().contains(QLatin1String("Use with care")));
  for (const char* bad : {"<textarea name=\"targetField\">no bar</textarea>", "<html>no marker</html>",
                          "<textarea name=\"targetField\">never closed"}) {
    {
      std::lock_guard lock(mutex);
      reply = bad;
    }
    const int before = server.count(QStringLiteral("/onlinetranslator"));
    click("btnTranslate");
    ASSERT_TRUE(waitUntil([&] { return form().statusText().contains(QLatin1String("ERROR")) ||
                                       form().statusText().contains(QStringLiteral("ОШИБКА")); }))
        << bad;
    EXPECT_EQ(server.count(QStringLiteral("/onlinetranslator")), before + 1);
    EXPECT_TRUE(page().contains(QLatin1String("Infinite lives"))) << bad;
    EXPECT_TRUE(page().contains(QLatin1String("Use with care"))) << bad;
    form().setStatusText(QString());
  }
  restart();
  // Hidden only as the page is (the codes page is not the current one).
  EXPECT_FALSE(named<QWidget>("btnTranslate")->isHidden());
  settings([](IniFile& ini) { ini.WriteString(kSettings, QStringLiteral("CurLang"), QStringLiteral("English.ini")); });
  restart();
  EXPECT_TRUE(named<QWidget>("btnTranslate")->isHidden());
  EXPECT_TRUE(named<QWidget>("btnTranslateOrig")->isHidden());
  openCodes();
  EXPECT_FALSE(named<QWidget>("btnTranslate")->isVisible());
}
