// The category tree of the running window: the catalogue view's groups of
// releases, sorting by date, its menu (expand, collapse, copy, web search),
// and the collections view with its menu and the collection editor —
// add, rename with the cover moving along, refused names, delete, paste,
// rename and reorder members, restore their links. Real clicks and keys on
// the real window, the real database and files.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QTreeView>
#include <QTabWidget>
#include <QTcpServer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <functional>

#include "core/catalog_db.h"
#include "core/copied_games.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "core/video_search.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/multi_game_form.h"
#include "ui/game_list/cat_tree_model.h"
#include "ui/main_form.h"
#include "ui/video/you_tube.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"

using namespace kv;
using namespace kv::test;

namespace {

// Receives the addresses the program hands to the desktop's browser.
class UrlCatcher final : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public Q_SLOTS:
  // The slot keeps the name open because setUrlHandler is given that name as text and calls it
  // with each address; a rename would leave the test's handler unused. The addresses pile up in
  // urls in the order they arrive, and each case clears the list and expects exactly one.
  void open(const QUrl& url) { urls << url; }
};

// Runs step on the next modal window that opens (once), while the caller's
// action waits in it; a window still open after ten seconds is closed.
class ModalStep final : public QObject {
 public:
  // The timer fires every 10 ms, also while the caller waits inside the dialog's own event loop.
  // The step runs on the first tick that finds a visible modal window. The caller creates the
  // object before clicking the menu item that opens the dialog.
  explicit ModalStep(std::function<void(QWidget*)> step) : m_step(std::move(step)) {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      QWidget* w = QApplication::activeModalWidget();
      // The count goes up before the check, so the 1001st tick gives up; at 10 ms a tick, that is
      // the ten seconds the class promises.
      if (++m_ticks > 1000) {
        // Only a QDialog can be rejected; any other modal window stays open, but the timer stops
        // in both cases.
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        m_timer.stop();
        return;
      }
      if (!w || !w->isVisible() || m_done) return;
      // The flag is set before the step runs, because the step's clicks can start nested event
      // loops in which this timer fires again and would otherwise run the step a second time.
      m_done = true;
      m_step(w);
    });
    m_timer.start(10);
  }
  // Tests check this after the menu action returns, to prove the dialog really opened and the step
  // ran.
  bool done() const { return m_done; }

 private:
  std::function<void(QWidget*)> m_step;
  QTimer m_timer;
  int m_ticks = 0;
  bool m_done = false;
};

// Clears an edit box and types text into it as a user does.
void retype(QLineEdit* e, const QString& text) {
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  typeText(e, text);
}

// Each test starts with the window shown over a fresh database holding five NES files, a small
// catalogue and two collections.
class CategoryTreeWindowTest : public WindowFixture {
 protected:
  // The platform box is filled by hand, and its item 1 (platform 1) is chosen before the window
  // shows, so the catalogue view lists only platform 1's names, leaving out the platform 2 row.
  void SetUp() override {
    WindowFixture::SetUp();
    m_app->openMainDB();
    populate();
    TMainForm& f = form();
    auto* pl = named<QComboBox>("cbbPlatform");
    pl->clear();
    pl->addItem(QStringLiteral("All Systems"), 0);
    pl->addItem(PlatformName(1), 1);
    pl->addItem(PlatformName(2), 2);
    pl->setCurrentIndex(1);
    f.show();
    // The window must be on screen before any click, since the clicks hit widget positions
    // computed from its layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, scaledTimeout(20000)));
    // The variable's value is saved, because allowDialogs unsets it; qgetenv gives a null array
    // when the variable was absent, and TearDown then has nothing to restore.
    m_modal = qgetenv("KV_NO_MODAL");
  }
  void TearDown() override {
    if (!m_modal.isNull()) qputenv("KV_NO_MODAL", m_modal);
    // The copied list is a global, so it is emptied here; otherwise ids left by one test would
    // show up in the next one's paste.
    CopiedGameIds.clear();
    // This removes the https handler a test may have pointed at its local UrlCatcher, so no later
    // call reaches the object after it is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    WindowFixture::TearDown();
  }

  // Everything is written in one transaction. Ids 1 to 5 are shared by games_7z and games, and
  // id_z7 links each file row to its games_7z row.
  void populate() {
    BeginTrans();
    const char* const games[] = {"Alpha.nes", "Bravo.nes", "Charlie.nes", "Delta.nes", "Echo.nes"};
    int id = 1;
    for (const char* g : games) {
      // chopped(4) drops the extension, so "Alpha.nes" gives the games_7z name "Alpha", while
      // games keeps the full file name.
      MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],year,irate) VALUES(?,?,1,100,1,?,4)"),
                   {id, QString::fromLatin1(g).chopped(4), QStringLiteral("1990")});
      MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(?,?,?,1,100,1)"),
                   {id, id, QLatin1String(g)});
      ++id;
    }
    // The catalogue: "Zelda" in three regions (US first by the region
    // order), "Metroid" alone, "Tom & Jerry" alone, and one game of
    // another platform.
    const struct {
      const char* name;
      int platform;
      const char* year;
      const char* region;
      // cname is the common name that groups the releases under one root in the catalogue view.
      const char* cname;
    } cat[] = {
        {"Zelda (J)", 1, "21.02.1986", "JP", "Zelda"}, {"Zelda (E)", 1, "1987", "EU", "Zelda"},
        {"Zelda", 1, "08.1987", "US", "Zelda"},        {"Metroid", 1, "1986", "US", "Metroid"},
        {"Tom & Jerry", 1, "05.1991", "US", "Tom & Jerry"}, {"Sonic", 2, "1991", "US", "Sonic"},
    };
    // productid is "ID-" plus the release name, for example "ID-Zelda (E)", which the first test
    // reads back from column 3.
    for (const auto& c : cat)
      MainDB->exec(QStringLiteral("INSERT INTO catalog(name,platform,year,region,cname,productid) VALUES(?,?,?,?,?,?)"),
                   {QLatin1String(c.name), c.platform, QLatin1String(c.year), QLatin1String(c.region),
                    QLatin1String(c.cname), QStringLiteral("ID-") + QLatin1String(c.name)});
    // Two collections: "Best" (Alpha, Bravo named "My Bravo", Charlie) and "Other" (Delta).
    MainDB->exec(QStringLiteral("INSERT INTO multigame(id,name,pos) VALUES(1,'Best',1),(2,'Other',0)"));
    // The sort values 0, 1 and 2 set the members' order in Best. A NULL name makes the member show
    // its file name (gname), and row 12 shows "My Bravo" instead.
    MainDB->exec(QStringLiteral("INSERT INTO multigame_roms(id,id_mg,id_rom,sort,gname,name,platform) VALUES"
                                "(11,1,1,0,'Alpha.nes',NULL,1),(12,1,2,1,'Bravo.nes','My Bravo',1),"
                                "(13,1,3,2,'Charlie.nes',NULL,1),(21,2,4,0,'Delta.nes',NULL,1)"));
    CommitTrans();
  }

  template <typename T>
  T* named(const char* name) {
    // This can return null when no object has the name; clickView asserts on that, while other
    // callers use the pointer directly.
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  QTreeView* tree() { return named<QTreeView>("vtCat"); }
  QAbstractItemModel* model() { return tree()->model(); }
  // Tests also click a view that is already chosen, to rebuild the tree from the database, and the
  // rebuild checks rely on that.
  void clickView(const char* rb) {
    auto* b = named<QAbstractButton>(rb);
    ASSERT_NE(b, nullptr);
    // The click lands at x 6, on the radio's indicator near its left edge, and not at the button's
    // centre.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    ASSERT_TRUE(b->isChecked());
  }
  // With child left at -1 this gives the root row; otherwise it gives that child row under the
  // root.
  QModelIndex node(int root, int child = -1) {
    const QModelIndex r = model()->index(root, 0);
    return child < 0 ? r : model()->index(child, 0, r);
  }
  // col picks a column of the same row; the tests read the product id in column 3 and the region
  // in column 5.
  QString text(const QModelIndex& i, int col = 0) { return i.siblingAtColumn(col).data().toString(); }
  QStringList rootNames() {
    QStringList out;
    for (int r = 0; r < model()->rowCount(); ++r) out << text(node(r));
    return out;
  }
  QStringList childNames(int root) {
    QStringList out;
    for (int r = 0; r < model()->rowCount(node(root)); ++r) out << text(node(root, r));
    return out;
  }
  // Clicks a node as the user does (its parent expanded first).
  void clickNode(const QModelIndex& i) {
    // The parent is expanded first because a child under a collapsed parent has an empty
    // visualRect, and a click there would miss it.
    if (i.parent().isValid()) tree()->expand(i.parent());
    tree()->scrollTo(i);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(i).center());
    ASSERT_TRUE(tree()->selectionModel()->isSelected(i));
  }
  // Opens the tree's context menu over a node (clicked first) and clicks
  // the item; false when the item is not there, hidden or disabled.
  bool menuItem(const QModelIndex& i, const char* item) {
    if (i.isValid()) clickNode(i);
    // With no node given, the context event goes to the viewport's top-left corner.
    const QPoint at = i.isValid() ? tree()->visualRect(i).center() : QPoint(5, 5);
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree()->viewport(), &ev);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
    if (!menu) return false;
    auto* a = menu->findChild<QAction*>(QLatin1String(item));
    // When the menu has no child of that name, the form's action of that name is used instead. It
    // still counts only if this menu lists it, so a shared action that this menu hides gives
    // false.
    if (!a) a = qobject_cast<QAction*>(FindNamed(&form(), QLatin1String(item)));
    const bool usable = a && a->isVisible() && a->isEnabled() && menu->actions().contains(a);
    if (usable) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    }
    // A menu still open (item unusable, or a click that left it up) is closed, so the next call
    // does not find a stale one.
    if (menu->isVisible()) menu->close();
    // This lets the work queued by the click run before the test reads the tree or the database.
    QApplication::processEvents();
    return usable;
  }
  // Returns the first column of the first row as a number, as COUNT(*) or a single sort or id
  // needs.
  qint64 dbValue(const QString& sql, const QVariantList& params = {}) {
    return MainDB->query(sql, params)->value(0, 0).toLongLong();
  }
  // A collection's cover is IMAGES/MULTI/<name>.jpg, for example IMAGES/MULTI/Best.jpg.
  QString coverOf(const QString& name) { return m_app->path() + QStringLiteral("IMAGES/MULTI/") + name + QStringLiteral(".jpg"); }
  // The folder is created first so the save does not fail; an 8×8 red JPEG is enough for the
  // program to find a cover.
  void writeCover(const QString& name) {
    QDir().mkpath(m_app->path() + QStringLiteral("IMAGES/MULTI"));
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(coverOf(name), "JPG"));
  }
  // Tests that drive a real dialog call this first; TearDown puts back the value saved in SetUp.
  void allowDialogs() { qunsetenv("KV_NO_MODAL"); }

  QByteArray m_modal;
};

}  // namespace

TEST_F(CategoryTreeWindowTest, CatalogueGroupsReleasesAndItsMenuExpandsCollapsesAndCopies) {
  clickView("rbCat");
  ASSERT_TRUE(tree()->isVisible());
  // One root per common name of the chosen platform, the US release first.
  EXPECT_EQ(rootNames(), (QStringList{QStringLiteral("Metroid"), QStringLiteral("Tom & Jerry"), QStringLiteral("Zelda")}));
  // The two other regions are Zelda's children, in the order Zelda (E), Zelda (J).
  EXPECT_EQ(childNames(2), (QStringList{QStringLiteral("Zelda (E)"), QStringLiteral("Zelda (J)")}));
  EXPECT_EQ(text(node(2, 0), 3), QStringLiteral("ID-Zelda (E)"));
  EXPECT_EQ(text(node(2, 0), 5), QStringLiteral("EU"));
  // The first node is selected after the fill.
  EXPECT_TRUE(tree()->selectionModel()->isSelected(node(0)));

  EXPECT_TRUE(menuItem(node(2), "mnuCatExpand"));
  EXPECT_TRUE(tree()->isExpanded(node(2)));
  EXPECT_TRUE(menuItem(node(2), "mnuCatCollapse"));
  EXPECT_FALSE(tree()->isExpanded(node(2)));

  // The clipboard is cleared first, so the text found afterwards can only come from the menu item.
  QApplication::clipboard()->clear();
  EXPECT_TRUE(menuItem(node(1), "mnuCatCopyToBuf"));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Tom & Jerry"));
}

TEST_F(CategoryTreeWindowTest, DateHeaderSortsYearsMonthsAndDaysAsDates) {
  // The year column is switched on before the view is built, so the header has the date section
  // that clickHeader aims at.
  named<QAbstractButton>("chkShowYear")->setChecked(true);
  clickView("rbCat");
  // Children are expanded so the later reads also cover the sort of the children.
  tree()->expandAll();
  QHeaderView* h = tree()->header();
  const auto clickHeader = [&] {
    // Where the date column shows once the tree has laid out its columns
    // (the name column takes the free width after the events at hand).
    QApplication::processEvents();
    // Section 1 is the date column; its middle is computed after processEvents because the column
    // widths settle only once the layout has run.
    const QPoint dateHeader(h->sectionViewportPosition(1) + h->sectionSize(1) / 2, h->height() / 2);
    QTest::mouseMove(h->viewport(), dateHeader);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, dateHeader);
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, dateHeader);
  };
  // First click, ascending: Metroid "1986" counts as 01.01.1986, Zelda's root "08.1987" as
  // 01.08.1987 and Tom & Jerry "05.1991" as 01.05.1991, which gives the order checked next.
  clickHeader();
  // A year alone counts as its first day, a month as its first day.
  EXPECT_EQ(rootNames(), (QStringList{QStringLiteral("Metroid"), QStringLiteral("Zelda"), QStringLiteral("Tom & Jerry")}));
  // Zelda (J) "21.02.1986" comes before Zelda (E) "1987", that is 01.01.1987.
  EXPECT_EQ(childNames(1), (QStringList{QStringLiteral("Zelda (J)"), QStringLiteral("Zelda (E)")}));
  // A second click on the same header reverses the order.
  clickHeader();
  EXPECT_EQ(rootNames(), (QStringList{QStringLiteral("Tom & Jerry"), QStringLiteral("Zelda"), QStringLiteral("Metroid")}));
}

TEST(CatTreeModelDates, YearAloneComesBeforeLaterDatesOfTheSameYear) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"1990", "05.1990", -1},       {"05.1990", "1990", 1},        {"1990", "01.01.1990", 0},
      {"15.05.1990", "05.1990", 1},  {"1991", "31.12.1990", 1},     {"", "1990", 0},
      {"ОТМЕНЁН", "1990", 0},        {"1990", "ОЖИДАЕТСЯ 1991", 0},
  };
  for (const auto& c : cases) {
    // The function returns any signed number, so only its sign is compared. Example: "1990" is
    // 01.01.1990 and comes before "05.1990", so -1; "1990" and "01.01.1990" give 0. Empty or
    // non-date text compares as 0 in each case listed.
    const int r = CatTreeModel::compareYears(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST_F(CategoryTreeWindowTest, WebSearchSendsPlatformAndNameWithoutAmpersandsEncoded) {
  UrlCatcher catcher;
  // Every https address the program opens goes to the catcher's open slot and not to a browser.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  // A name with '?' and '#' checks that those characters stay in the q value and do not start a
  // new URL part.
  MainDB->exec(QStringLiteral("INSERT INTO catalog(name,platform,year,region,cname) VALUES('Who? #1',1,'1990','US','Who? #1')"));
  clickView("rbCat");
  const QStringList names = rootNames();
  const struct {
    const char* name;
    const char* query;  // the q value as sent, decoded
  } cases[] = {{"Tom & Jerry", "+Tom++Jerry"}, {"Who? #1", "+Who?+#1"}, {"Metroid", "+Metroid"}};
  for (const auto& c : cases) {
    const int row = names.indexOf(QString::fromUtf8(c.name));
    ASSERT_GE(row, 0) << c.name;
    catcher.urls.clear();
    ASSERT_TRUE(menuItem(node(row), "mnuCatGoogle"));
    ASSERT_EQ(catcher.urls.size(), 1) << c.name;
    const QUrl url = catcher.urls.constFirst();
    EXPECT_EQ(url.host(), QStringLiteral("www.google.com"));
    EXPECT_EQ(url.path(), QStringLiteral("/search"));
    // An empty fragment shows the '#' of "Who? #1" was encoded inside the query.
    EXPECT_TRUE(url.fragment().isEmpty()) << c.name;
    const QString q = QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    // The q value is the platform name with its spaces turned to '+', followed by the case's text.
    EXPECT_EQ(q, QString(PlatformName(1)).replace(QLatin1Char(' '), QLatin1Char('+')) + QString::fromUtf8(c.query));
    // A single query item shows that no '&' in a name split the query.
    EXPECT_EQ(QUrlQuery(url).queryItems().size(), 1) << c.name;
  }
}

TEST_F(CategoryTreeWindowTest, VideoItemSearchesTheTreesSelectedGame) {
  // The video site on loopback: reachable, never answering.
  QTcpServer site;
  ASSERT_TRUE(site.listen(QHostAddress::LocalHost, 0));
  SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("VideoSiteUrl"),
                           QStringLiteral("http://127.0.0.1:%1").arg(site.serverPort()));
  SettingsIni->WriteInteger(QStringLiteral("settings"), QStringLiteral("YouTubeCheckPort"), site.serverPort());
  clickView("rbCat");
  // Node 2 is the "Zelda" root.
  ASSERT_TRUE(menuItem(node(2), "mnuCatYouTube"));
  EXPECT_EQ(form().tpMain()->currentWidget()->objectName(), QStringLiteral("tsYouTube"));
  // The video page gets the shortened name of the selected root and its platform number.
  EXPECT_EQ(form().video()->YTI.Title, ShortGameName(QStringLiteral("Zelda")));
  EXPECT_EQ(form().video()->YTI.Pl, 1);
}

TEST_F(CategoryTreeWindowTest, CollectionsShowMembersInOrderWithTheirOwnNames) {
  clickView("rbMultigame");
  EXPECT_EQ(rootNames(), (QStringList{QStringLiteral("Best"), QStringLiteral("Other")}));
  EXPECT_EQ(childNames(0),
            (QStringList{QStringLiteral("Alpha.nes"), QStringLiteral("My Bravo"), QStringLiteral("Charlie.nes")}));
  // A member with a broken link is not listed.
  MainDB->exec(QStringLiteral("UPDATE multigame_roms SET id_rom = 99 WHERE id = 13"));
  clickView("rbMultigame");
  EXPECT_EQ(childNames(0), (QStringList{QStringLiteral("Alpha.nes"), QStringLiteral("My Bravo")}));
}

TEST_F(CategoryTreeWindowTest, MoveItemsFollowPositionAndSwapStoredPositions) {
  clickView("rbMultigame");
  // Reads the stored sort of members 11, 12 and 13, in that order.
  const auto sorts = [&] {
    return QList<qint64>{dbValue(QStringLiteral("SELECT sort FROM multigame_roms WHERE id = 11")),
                         dbValue(QStringLiteral("SELECT sort FROM multigame_roms WHERE id = 12")),
                         dbValue(QStringLiteral("SELECT sort FROM multigame_roms WHERE id = 13"))};
  };
  const QList<qint64> before = sorts();
  // The first member cannot move up, the last one not down; a collection offers neither.
  EXPECT_FALSE(menuItem(node(0, 0), "mnuMoveUp"));
  EXPECT_FALSE(menuItem(node(0, 2), "mnuMoveDown"));
  EXPECT_FALSE(menuItem(node(0), "mnuMoveDown"));

  // Alpha (sort 0) and My Bravo (sort 1) swap.
  ASSERT_TRUE(menuItem(node(0, 0), "mnuMoveDown"));
  EXPECT_EQ(childNames(0),
            (QStringList{QStringLiteral("My Bravo"), QStringLiteral("Alpha.nes"), QStringLiteral("Charlie.nes")}));
  clickView("rbMultigame");  // the stored order is the shown one
  EXPECT_EQ(childNames(0),
            (QStringList{QStringLiteral("My Bravo"), QStringLiteral("Alpha.nes"), QStringLiteral("Charlie.nes")}));
  // Moving My Bravo back up swaps the values again, so the sorts are 0, 1, 2 as at the start.
  ASSERT_TRUE(menuItem(node(0, 1), "mnuMoveUp"));
  EXPECT_EQ(sorts(), before);

  // Positions with a gap (a member deleted between them) still swap.
  MainDB->exec(QStringLiteral("UPDATE multigame_roms SET sort = 5 WHERE id = 13"));
  clickView("rbMultigame");
  ASSERT_TRUE(menuItem(node(0, 1), "mnuMoveDown"));
  clickView("rbMultigame");
  EXPECT_EQ(childNames(0),
            (QStringList{QStringLiteral("Alpha.nes"), QStringLiteral("Charlie.nes"), QStringLiteral("My Bravo")}));
}

TEST_F(CategoryTreeWindowTest, DeleteRemovesMembersAndCollectionsWithTheirCover) {
  clickView("rbMultigame");
  // IDNO answers the delete question with No, so member 12 stays in the database.
  m_sink.answer = IDNO;
  ASSERT_TRUE(menuItem(node(0, 1), "mnuDeleteMultiGame"));
  EXPECT_EQ(dbValue(QStringLiteral("SELECT COUNT(*) FROM multigame_roms WHERE id = 12")), 1);

  m_sink.answer = IDYES;
  ASSERT_TRUE(menuItem(node(0, 1), "mnuDeleteMultiGame"));
  EXPECT_EQ(dbValue(QStringLiteral("SELECT COUNT(*) FROM multigame_roms WHERE id = 12")), 0);
  EXPECT_EQ(childNames(0), (QStringList{QStringLiteral("Alpha.nes"), QStringLiteral("Charlie.nes")}));
  // The previous sibling is selected next.
  EXPECT_TRUE(tree()->selectionModel()->isSelected(node(0, 0)));

  // A cover file for Best is created so the delete can be seen removing it along with the
  // collection.
  writeCover(QStringLiteral("Best"));
  ASSERT_TRUE(menuItem(node(0), "mnuDeleteMultiGame"));
  EXPECT_FALSE(QFile::exists(coverOf(QStringLiteral("Best"))));
  EXPECT_EQ(dbValue(QStringLiteral("SELECT COUNT(*) FROM multigame_roms WHERE id_mg = 1")), 0);
  EXPECT_EQ(dbValue(QStringLiteral("SELECT COUNT(*) FROM multigame WHERE id = 1")), 0);
  EXPECT_EQ(rootNames(), QStringList{QStringLiteral("Other")});
  // After Best is gone, Other is at row 0 and is selected.
  EXPECT_TRUE(tree()->selectionModel()->isSelected(node(0)));

  // The only collection left: an empty tree with nothing selected.
  ASSERT_TRUE(menuItem(node(0), "mnuDeleteMultiGame"));
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_TRUE(tree()->selectionModel()->selectedRows().isEmpty());
}

TEST_F(CategoryTreeWindowTest, PasteAddsEachCopiedGameOnceAndCountsAllCopied) {
  clickView("rbMultigame");
  // With nothing copied the paste item is not offered.
  EXPECT_FALSE(menuItem(node(1), "mnuAddGame"));  // nothing copied
  // The list holds 5 twice and then 1, to show that duplicates are pasted once but still counted.
  CopiedGameIds = QStringList{QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("1")};
  // Pasted onto a member: into its collection.
  ASSERT_TRUE(menuItem(node(1, 0), "mnuAddGame"));
  EXPECT_EQ(childNames(1), (QStringList{QStringLiteral("Delta.nes"), QStringLiteral("Echo.nes"), QStringLiteral("Alpha.nes")}));
  EXPECT_EQ(dbValue(QStringLiteral("SELECT COUNT(*) FROM multigame_roms WHERE id_mg = 2 AND id_rom = 5")), 1);
  EXPECT_EQ(MainDB->query(QStringLiteral("SELECT gname FROM multigame_roms WHERE id_mg = 2 AND id_rom = 5"))->value(0, 0).toString(),
            QStringLiteral("Echo.nes"));
  EXPECT_TRUE(CopiedGameIds.isEmpty());
  ASSERT_FALSE(m_sink.statusTexts.isEmpty());
  // The count is 3, all copied entries with the duplicate, although only two games were added.
  EXPECT_TRUE(m_sink.statusTexts.constLast().endsWith(QStringLiteral(": 3"))) << m_sink.statusTexts.constLast().toStdString();
  EXPECT_TRUE(tree()->selectionModel()->isSelected(node(1)));
}

TEST_F(CategoryTreeWindowTest, RestoreRelinksMembersByTheirFileNames) {
  // A catalogue rebuild gave Alpha and Bravo new ids.
  MainDB->exec(QStringLiteral("UPDATE games SET id = id + 100 WHERE id IN (1,2)"));
  clickView("rbMultigame");
  EXPECT_EQ(childNames(0), QStringList{QStringLiteral("Charlie.nes")});
  m_sink.answer = IDYES;
  // Restore matches each member's stored file name against games, so Alpha's member gets id 101.
  ASSERT_TRUE(menuItem(node(0), "mnuRestoreMultigame"));
  EXPECT_EQ(childNames(0),
            (QStringList{QStringLiteral("Alpha.nes"), QStringLiteral("My Bravo"), QStringLiteral("Charlie.nes")}));
  EXPECT_EQ(dbValue(QStringLiteral("SELECT id_rom FROM multigame_roms WHERE id = 11")), 101);
  EXPECT_TRUE(m_sink.logLines.join(QLatin1Char('\n')).contains(QStringLiteral("Restored: Bravo.nes")));
  // A member offers no restore.
  EXPECT_FALSE(menuItem(node(0, 0), "mnuRestoreMultigame"));
}

TEST_F(CategoryTreeWindowTest, RenameMemberSetsItsOwnNameAndEmptyShowsTheFileName) {
  allowDialogs();
  clickView("rbMultigame");
  const struct {
    int child;
    const char* typed;
    const char* shown;
    QVariant stored;
  } cases[] = {
      {0, "  Alpha Deluxe ", "Alpha Deluxe", QStringLiteral("Alpha Deluxe")},
      {1, "", "Bravo.nes", QVariant()},
  };
  // The member row ids, indexed by the case's child.
  const qint64 ids[] = {11, 12};
  for (const auto& c : cases) {
    // The step fills edtName in the open dialog and clicks btnRename, while the menu action waits
    // in the dialog.
    ModalStep step([&](QWidget* dlg) {
      auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("edtName"));
      retype(edit, QString::fromUtf8(c.typed));
      QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnRename")), Qt::LeftButton);
    });
    ASSERT_TRUE(menuItem(node(0, c.child), "mnuEditMultiGame"));
    EXPECT_TRUE(step.done());
    EXPECT_EQ(text(node(0, c.child)), QString::fromUtf8(c.shown));
    const QVariant stored =
        MainDB->query(QStringLiteral("SELECT name FROM multigame_roms WHERE id = ?"), {ids[c.child]})->value(0, 0);
    // A NULL name and an empty string are told apart, so their null-ness is compared first and
    // then the text.
    EXPECT_EQ(stored.isNull(), c.stored.isNull());
    if (!c.stored.isNull()) EXPECT_EQ(stored.toString(), c.stored.toString());
  }
  // The shown name survives a rebuild.
  clickView("rbMultigame");
  EXPECT_EQ(childNames(0),
            (QStringList{QStringLiteral("Alpha Deluxe"), QStringLiteral("Bravo.nes"), QStringLiteral("Charlie.nes")}));
}

TEST_F(CategoryTreeWindowTest, EditorAddsACollectionAndRefusesBadOrTakenNames) {
  allowDialogs();
  clickView("rbMultigame");
  const struct {
    const char* typed;
    const char* message;  // part of the warning's text; empty: accepted
  } cases[] = {
      {"   ", "Enter"},         {"a/b", "Invalid characters"}, {"..\\x", "Invalid characters"},
      {" best ", "already exists"}, {"New One", ""},
  };
  for (const auto& c : cases) {
    m_sink.messages.clear();
    bool stillOpen = false;
    ModalStep step([&](QWidget* dlg) {
      EXPECT_EQ(dlg->objectName(), QStringLiteral("frmMultiGame"));
      retype(dlg->findChild<QLineEdit*>(QStringLiteral("edtName")), QString::fromUtf8(c.typed));
      // Return submits the dialog. If the name is refused the dialog stays open, and Cancel closes
      // it so the menu action can return.
      QTest::keyClick(dlg->findChild<QLineEdit*>(QStringLiteral("edtName")), Qt::Key_Return);
      stillOpen = dlg->isVisible();
      if (stillOpen) QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    ASSERT_TRUE(menuItem(node(0), "mnuAddMultiGame"));
    ASSERT_TRUE(step.done());
    if (*c.message) {
      EXPECT_TRUE(stillOpen) << c.typed;
      // Each refused name gives exactly one warning.
      ASSERT_EQ(m_sink.messages.size(), 1) << c.typed;
      EXPECT_TRUE(m_sink.messages.constFirst().contains(QLatin1String(c.message))) << m_sink.messages.constFirst().toStdString();
    } else {
      EXPECT_FALSE(stillOpen);
      EXPECT_TRUE(m_sink.messages.isEmpty());
    }
  }
  // Only the accepted name adds a row, which makes three collections.
  EXPECT_EQ(dbValue(QStringLiteral("SELECT COUNT(*) FROM multigame")), 3);
  EXPECT_EQ(rootNames(), (QStringList{QStringLiteral("Best"), QStringLiteral("New One"), QStringLiteral("Other")}));
  // The new collection is selected, at row 1 between Best and Other.
  EXPECT_TRUE(tree()->selectionModel()->isSelected(node(1)));
}

TEST_F(CategoryTreeWindowTest, EditorRenamesACollectionAndItsCoverFollows) {
  allowDialogs();
  writeCover(QStringLiteral("Best"));
  clickView("rbMultigame");
  // A name differing only in case is the same collection: refused, the
  // cover stays.
  for (const char* name : {"BEST", "Greatest"}) {
    m_sink.messages.clear();
    ModalStep step([&](QWidget* dlg) {
      // Delete-cover is enabled because Best's cover file exists.
      EXPECT_TRUE(dlg->findChild<QPushButton*>(QStringLiteral("btnDelPos"))->isEnabled());
      retype(dlg->findChild<QLineEdit*>(QStringLiteral("edtName")), QLatin1String(name));
      QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnAdd")), Qt::LeftButton);
      if (dlg->isVisible()) QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    ASSERT_TRUE(menuItem(node(0), "mnuEditMultiGame"));
    ASSERT_TRUE(step.done());
  }
  // The rename keeps id 1; only the name changes.
  EXPECT_EQ(dbValue(QStringLiteral("SELECT COUNT(*) FROM multigame WHERE name = 'Greatest' AND id = 1")), 1);
  EXPECT_EQ(text(node(0)), QStringLiteral("Greatest"));
  EXPECT_FALSE(QFile::exists(coverOf(QStringLiteral("Best"))));
  EXPECT_TRUE(QFile::exists(coverOf(QStringLiteral("Greatest"))));

  // The cover deleted from the editor: the file and the flag go.
  m_sink.answer = IDYES;
  ModalStep del([&](QWidget* dlg) {
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnDelPos")), Qt::LeftButton);
    EXPECT_FALSE(dlg->findChild<QPushButton*>(QStringLiteral("btnDelPos"))->isEnabled());
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  });
  ASSERT_TRUE(menuItem(node(0), "mnuEditMultiGame"));
  ASSERT_TRUE(del.done());
  EXPECT_FALSE(QFile::exists(coverOf(QStringLiteral("Greatest"))));
  // pos is reset to 0 when the cover goes.
  EXPECT_EQ(dbValue(QStringLiteral("SELECT pos FROM multigame WHERE id = 1")), 0);
}

TEST_F(CategoryTreeWindowTest, CoverFileNeverLeavesTheCollectionsFolder) {
  const QString folder = QDir::cleanPath(m_app->path() + QStringLiteral("IMAGES/MULTI"));
  const struct {
    const char* name;
    bool inside;
  } cases[] = {{"Best", true}, {"..", true}, {"../x", false}, {"a/b", false}, {"..\\..\\x", false}, {"", false}};
  for (const auto& c : cases) {
    const QString f = TMultiGameForm::CoverFile(QString::fromUtf8(c.name));
    EXPECT_EQ(!f.isEmpty(), c.inside) << c.name;
    if (c.inside) {
      // A name that is inside resolves to a file whose folder is exactly the cleaned IMAGES/MULTI
      // path.
      EXPECT_EQ(QFileInfo(f).absolutePath(), folder) << c.name;
    }
  }
  // Names differing only in case are distinct files.
  EXPECT_NE(TMultiGameForm::CoverFile(QStringLiteral("Best")), TMultiGameForm::CoverFile(QStringLiteral("best")));
}

TEST_F(CategoryTreeWindowTest, DoubleClickStartsAMemberButNotACollection) {
  clickView("rbMultigame");
  m_sink.messages.clear();
  // Node 1 is the collection Other, and a double click on it must not start anything.
  QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(node(1)).center());
  // A collection node with members expands, nothing starts.
  const auto startMessages = [&] {
    // Counts the start's error messages, so a double click that started a game shows up as one.
    return m_sink.messages.filter(QStringLiteral("I can not take a name")).size();
  };
  EXPECT_EQ(startMessages(), 0);
  tree()->expand(node(1));
  const QPoint at = tree()->visualRect(node(1, 0)).center();
  // The member is clicked first so it is current when the double click arrives.
  QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
  // The member's file is not in the ROM folder: the start reports it.
  EXPECT_EQ(startMessages(), 1);
}

#include "category_tree_window_test.moc"

TEST_F(CategoryTreeWindowTest, FilesCopiedFromTheFileListArePastedIntoACollection) {
  clickView("rbFiles");
  auto* games = named<QTableView>("lvGames");
  auto* pm = named<QMenu>("pmGames");
  ASSERT_TRUE(games && pm);
  // Returns -1 while the list does not yet show the caption.
  auto rowOf = [games](const QString& caption) {
    for (int r = 0; r < games->model()->rowCount(); ++r)
      if (games->model()->index(r, 0).data().toString() == caption) return r;
    return -1;
  };
  // The file list fills after the view is chosen, so the test waits for Echo's row before
  // clicking.
  ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("Echo.nes")) >= 0; }));
  // Bravo, then Echo with Ctrl held, as a user picks two files.
  const QRect bravo = games->visualRect(games->model()->index(rowOf(QStringLiteral("Bravo.nes")), 0));
  const QRect echo = games->visualRect(games->model()->index(rowOf(QStringLiteral("Echo.nes")), 0));
  QTest::mouseClick(games->viewport(), Qt::LeftButton, {}, bravo.center());
  // The Ctrl click adds Echo to Bravo, which makes two selected rows.
  QTest::mouseClick(games->viewport(), Qt::LeftButton, Qt::ControlModifier, echo.center());
  ASSERT_EQ(games->selectionModel()->selectedRows().size(), 2);

  auto copy = [&] {
    // The menu is opened over Echo, one of the selected rows, so the copy takes both rows.
    QContextMenuEvent e(QContextMenuEvent::Mouse, echo.center(), games->viewport()->mapToGlobal(echo.center()));
    QApplication::sendEvent(games->viewport(), &e);
    ASSERT_TRUE(waitUntil([&] { return pm->isVisible(); }));
    auto* a = named<QAction>("mnuCopy");
    ASSERT_TRUE(a && a->isVisible() && a->isEnabled());
    QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(a).center());
    QApplication::processEvents();
  };
  copy();
  // The ids come out in row order: Bravo 2, then Echo 5.
  EXPECT_EQ(CopiedGameIds, (QStringList{QStringLiteral("2"), QStringLiteral("5")}));
  ASSERT_FALSE(m_sink.statusTexts.isEmpty());
  EXPECT_TRUE(m_sink.statusTexts.constLast().endsWith(QStringLiteral(": 2"))) << m_sink.statusTexts.constLast().toStdString();
  // A second copy adds to the list; the paste takes each game once.
  copy();
  // A second copy appends the same two ids again, so the list and the status count become 4.
  EXPECT_EQ(CopiedGameIds.size(), 4);
  EXPECT_TRUE(m_sink.statusTexts.constLast().endsWith(QStringLiteral(": 4")));

  clickView("rbMultigame");
  ASSERT_TRUE(menuItem(node(1), "mnuAddGame"));
  // Pasted into Other, the four entries add Bravo and Echo once each, after Delta.
  EXPECT_EQ(childNames(1), (QStringList{QStringLiteral("Delta.nes"), QStringLiteral("Bravo.nes"), QStringLiteral("Echo.nes")}));
  EXPECT_TRUE(CopiedGameIds.isEmpty());
}
