// The game list on a real catalogue: the five views, the platform choice,
// search with alternatives and exclusions, the size field, sorting by date,
// the file list of the selected game, the filter reset, column widths and
// the search history.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <QThreadPool>
#include <QTest>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/filter_sql.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/game_list/collection_rows.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/main_form.h"
#include "ui/models/list_items.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"

using namespace kv;

namespace {

// Game i is put on kPlatforms[i % 3]: game 1 on 2, game 2 on 5, game 3 on 1, so the 300 games
// split into 100 per platform.
constexpr int kPlatforms[] = {1, 2, 5};
// Game ids run from 1 to kListGames, and the rules for the name, year, files and favourites below
// all key off that id.
constexpr int kListGames = 300;

// Expected counts, worked out while populate() inserts each row from the same rules, so the
// assertions follow any change to the generated catalogue.
struct Tally {
  // games counts archive rows, files the .nes file rows but not the extra VERSION.NFO, and fav the
  // file rows flagged fav; with 300 games these come to 300, 375 and 33.
  int games = 0, files = 0, fav = 0;
  // Archive rows per platform id, used to check how long one platform's list is.
  QHash<int, int> gamesOf;
  // The names are matched after folding case: 20 "Super Mario" and 20 "Mario Kart" names give
  // mario 40 and marioNoKart 20, contra counts the 30 Cyrillic names, and quoted counts the single
  // name with an apostrophe.
  int mario = 0, marioNoKart = 0, contra = 0, quoted = 0;
  // A game counts once even with two files, and only its first file (i * 100 bytes) can be small,
  // so games 1 to 20 qualify: game 20 has 2000 bytes, game 21 has 2100.
  int small = 0;  // games with a file of at most 2 KiB
};

// Types text into a widget key by key, press and release.
void typeKeys(QWidget* w, const QString& text) {
  // Letters are sent with their upper-case key code, as Qt numbers letter keys, while the event
  // text keeps the character as given, so the widget inserts it in its own case. A release follows
  // each press, so code that reacts on key release sees every key too.
  for (QChar c : text) {
    const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

// Sends a press only, with no text and no release.
void pressKey(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// Gives game i's date in a form chosen by i % 7: game 7 gives "1992", game 8 "09.1994", game 9
// "10.10.1991". Remainders 3 and 4 give the cancelled and expected markers, and 5 and 6 give an
// empty string, which populate stores as NULL.
QString yearOf(int i) {
  switch (i % 7) {
    case 0: return QString::number(1985 + i % 13);
    case 1: return QStringLiteral("%1.%2").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1986 + i % 9);
    case 2: return QStringLiteral("%1.%2.%3").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1987 + i % 5);
    case 3: return kCancelledMarker;
    case 4: return kExpectedMarker;
    default: return QString();
  }
}

// Each test gets a fresh main window over the generated catalogue through WindowFixture, and
// drives the window's game list controller m_list directly.
class GameListTest : public test::WindowFixture {
 protected:
  // The database is filled before the game list is fetched. The year, size, publisher and genre
  // boxes are ticked before any test lists games, so the first listing already has those columns.
  void SetUp() override {
    WindowFixture::SetUp();
    m_app->openMainDB();
    populate();
    TMainForm& f = form();
    m_list = f.gameList();
    ASSERT_NE(m_list, nullptr);
    for (const char* n : {"chkShowYear", "chkShowSize", "chkShowPublisher", "chkGenre"}) setChecked(n, true);
    auto* pl = combo("cbbPlatform");
    // The platform box is refilled with "All Systems" (data 0) and the three generated platforms,
    // so selectPlatform can find each id by its item data.
    pl->clear();
    pl->addItem(QStringLiteral("All Systems"), 0);
    for (int id : kPlatforms) pl->addItem(PlatformName(id), id);
    pl->setCurrentIndex(0);
  }

  // All inserts run inside one transaction; fileId counts across all games, so each file row gets
  // its own id, VERSION.NFO included.
  void populate() {
    BeginTrans();
    int fileId = 1;
    for (int i = 1; i <= kListGames; ++i) {
      const int pl = kPlatforms[i % 3];
      QString name;
      // Multiples of 10 take the Cyrillic name first. No id whose i % 15 is 1 or 2 is a multiple
      // of 10, and 78 matches neither rule, so the name rules never overlap.
      if (i % 10 == 0)
        name = QStringLiteral("Контра %1").arg(i);
      else if (i % 15 == 1)
        name = QStringLiteral("Super Mario %1").arg(i);
      else if (i % 15 == 2)
        name = QStringLiteral("Mario Kart %1").arg(i);
      else if (i == 78)
        name = QStringLiteral("O'Brien's Quest");
      else
        name = QStringLiteral("Game %1").arg(i);
      const QString year = yearOf(i);
      // The archive size is i * 1000, publisher and genre cycle over 4 and 3 values, and an empty
      // year is bound as a null QVariant rather than an empty string.
      MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],year,publisher,genre) VALUES(?,?,?,?,1,?,?,?)"),
                   {i, name, pl, i * 1000, year.isEmpty() ? QVariant() : QVariant(year),
                    QStringLiteral("Pub %1").arg(i % 4), QStringLiteral("Genre %1").arg(i % 3)});
      // Every fourth game gets a second file, " (b).nes", of 4096 bytes.
      const int files = i % 4 == 0 ? 2 : 1;
      bool small = false;
      for (int k = 0; k < files; ++k) {
        const qint64 size = k == 0 ? qint64(i) * 100 : 4096;
        small = small || size <= 2048;
        // Only the first file of a game whose id divides by 9 is a favourite, so a favourite game
        // has exactly one favourite row.
        const bool fav = i % 9 == 0 && k == 0;
        MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z],fav) VALUES(?,?,?,?,?,?,1,?)"),
                     {fileId++, i, name + (k ? QStringLiteral(" (b).nes") : QStringLiteral(".nes")), pl,
                      pl == 1 ? QStringLiteral("4|128|%1").arg(k ? 8 : 128) : QString(), size, fav ? 1 : 0});
        ++m_t.files;
        m_t.fav += fav;
      }
      // Archives may carry a version.nfo that the file view leaves out.
      if (i == 5)
        MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size) VALUES(?,?,'VERSION.NFO',?,10)"),
                     {fileId++, i, pl});
      ++m_t.games;
      ++m_t.gamesOf[pl];
      // The tallies use the same name the rows got: mario and contra fold case through toLower,
      // while quoted looks for the apostrophe as written.
      const QString lower = name.toLower();
      m_t.mario += lower.contains(QStringLiteral("mario"));
      m_t.marioNoKart += lower.contains(QStringLiteral("mario")) && !lower.contains(QStringLiteral("kart"));
      m_t.contra += lower.contains(QStringLiteral("контра"));
      m_t.quoted += name.contains(QLatin1Char('\''));
      m_t.small += small;
    }
    // Twelve catalogue entries alternate between the US and JP regions and spread over the
    // platforms by the same index rule as the games.
    for (int c = 1; c <= 12; ++c)
      MainDB->exec(QStringLiteral("INSERT INTO catalog(name,platform,year,region,cname) VALUES(?,?,?,?,?)"),
                   {QStringLiteral("Cat %1").arg(c), kPlatforms[c % 3], QStringLiteral("1990"),
                    c % 2 ? QStringLiteral("US") : QStringLiteral("JP"), QStringLiteral("Cat %1").arg(c)});
    // Two collections: "Best" holds rom ids 1 and 2, the other holds id 3.
    MainDB->exec(QStringLiteral("INSERT INTO multigame(id,name) VALUES(1,'Best'),(2,'Рестлинг')"));
    MainDB->exec(QStringLiteral("INSERT INTO multigame_roms(id_mg,id_rom,sort) VALUES(1,1,0),(1,2,1),(2,3,0)"));
    CommitTrans();
  }

  QComboBox* combo(const char* n) { return FindNamedAs<QComboBox>(&form(), QLatin1String(n)); }
  QTableView* view(const char* n) { return FindNamedAs<QTableView>(&form(), QLatin1String(n)); }
  QAbstractButton* button(const char* n) { return FindNamedAs<QAbstractButton>(&form(), QLatin1String(n)); }
  // A missing box fails the test and returns from this helper only; the calling test carries on.
  void setChecked(const char* n, bool on) {
    auto* b = button(n);
    ASSERT_NE(b, nullptr) << n;
    b->setChecked(on);
  }
  // The radio button is checked, then rbArchiveClick is called with it, so the switch does not
  // depend on the check raising any signal.
  void switchView(const char* rb) {
    auto* b = button(rb);
    b->setChecked(true);
    m_list->rbArchiveClick(b);
  }
  // findData maps a platform id to its item, and 0 selects "All Systems"; the refill handler is
  // then called directly.
  void selectPlatform(int id) {
    auto* pl = combo("cbbPlatform");
    pl->setCurrentIndex(pl->findData(id));
    m_list->cbbPlatformSelect();
  }
  // Sets the box's text without typing, then runs the search button's handler.
  void search(const QString& text) {
    combo("cbbSearch")->setEditText(text);
    m_list->btnSearchClick(false);
  }
  int rows() { return view("lvGames")->model()->rowCount(); }
  // Maps a logical column to its current section, which depends on the column boxes ticked.
  int column(GameColumn c) { return m_list->gamesModel()->columnOf(c); }

  Tally m_t;
  GameListController* m_list = nullptr;
};

TEST_F(GameListTest, EachViewListsItsRows) {
  // -1 marks a signal never emitted, so a missing emission fails the comparisons instead of
  // matching zero.
  int catalogRows = -1, collections = -1, firstMembers = -1;
  QObject::connect(m_list, &GameListController::catalogRowsRead, m_list,
                   [&](ResultTablePtr t, bool) { catalogRows = t->rowCount(); });
  // members.value(0) can yield a null pointer, which is reported as -1 instead of being
  // dereferenced.
  QObject::connect(m_list, &GameListController::collectionRowsRead, m_list, [&](const CollectionRows& r) {
    collections = r.collections->rowCount();
    firstMembers = r.members.value(0) ? r.members.value(0)->rowCount() : -1;
  });
  m_list->ShowFiles();
  EXPECT_EQ(rows(), m_t.games);
  // The model's columns() list and its column count must agree.
  EXPECT_EQ(m_list->gamesModel()->columnCount(), m_list->gamesModel()->columns().size());
  EXPECT_TRUE(FindNamedAs<QWidget>(&form(), QStringLiteral("spnl2"))->isVisibleTo(&form()));

  // In the file view spnl2 hides, and the list carries the pmGames popup menu in its popupMenu
  // property.
  switchView("rbFiles");
  EXPECT_EQ(rows(), m_t.files);  // version.nfo left out
  EXPECT_FALSE(FindNamedAs<QWidget>(&form(), QStringLiteral("spnl2"))->isVisibleTo(&form()));
  EXPECT_EQ(view("lvGames")->property("popupMenu").toString(), QStringLiteral("pmGames"));

  switchView("rbFav");
  EXPECT_EQ(rows(), m_t.fav);

  switchView("rbCat");
  // The catalogue view reports its rows by signal and hides lvGames, so rows() is not used there.
  EXPECT_EQ(catalogRows, 12);
  EXPECT_FALSE(view("lvGames")->isVisibleTo(&form()));

  switchView("rbMultigame");
  EXPECT_EQ(collections, 2);
  EXPECT_EQ(firstMembers, 2);  // "Best" sorts first

  switchView("rbArchive");
  EXPECT_EQ(rows(), m_t.games);
  EXPECT_TRUE(view("lvGames")->isVisibleTo(&form()));
}

// Clearing fav on all file rows leaves the favourite view empty; the test then expects the empty
// label, a disabled play button and "Records not found" as the last status text.
TEST_F(GameListTest, EmptyViewShowsTheEmptyLabel) {
  MainDB->exec(QStringLiteral("UPDATE games SET fav = 0"));
  m_list->ShowFiles();
  switchView("rbFav");
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(FindNamedAs<QWidget>(&form(), QStringLiteral("lblEmpty"))->isVisibleTo(&form()));
  EXPECT_FALSE(button("btnPlay")->isEnabled());
  // value() gives an empty string when no status text was posted, so the check fails rather than
  // reading out of range.
  EXPECT_EQ(m_sink.statusTexts.value(m_sink.statusTexts.size() - 1), QStringLiteral("Records not found"));
}

TEST_F(GameListTest, PlatformSwitchRefillsListAndSelectors) {
  // Collects a combo's item texts in order, to compare with the value lists.
  const auto items = [&](const char* name) {
    QStringList out;
    for (int i = 0; i < combo(name)->count(); ++i) out << combo(name)->itemText(i);
    return out;
  };
  m_list->ShowFiles();
  ASSERT_GT(combo("cbbGenre")->count(), 3);
  // Picks a genre past the first item, so the later index-0 check shows the genre was reset.
  combo("cbbGenre")->setCurrentIndex(3);
  search(QStringLiteral("mario"));
  selectPlatform(2);
  // The search text and the genre went with the platform change.
  EXPECT_EQ(rows(), m_t.gamesOf[2]);
  EXPECT_TRUE(combo("cbbSearch")->currentText().isEmpty());
  // The mapper box is disabled for platform 2 and enabled again for platform 1.
  EXPECT_FALSE(combo("cbbNESMapper")->isEnabled());
  EXPECT_GT(combo("cbbDateYear")->count(), 1);
  // The value lists are the platform's, taken from the rows just listed.
  FilterState st;
  st.platform = 2;
  // GetInfo computes the year, publisher and genre lists for a filter holding only platform 2; the
  // boxes must list exactly those, each set back to its first item.
  const FilterValueLists lists = GetInfo(st);
  EXPECT_EQ(items("cbbDateYear"), lists.years);
  EXPECT_EQ(items("cbbPublisher"), lists.publishers);
  EXPECT_EQ(items("cbbGenre"), lists.genres);
  for (const char* n : {"cbbDateYear", "cbbPublisher", "cbbGenre"}) EXPECT_EQ(combo(n)->currentIndex(), 0) << n;
  // ASSERT stops at the first row of another platform instead of reporting every row.
  for (int r = 0; r < rows(); ++r) ASSERT_EQ(m_list->gamesModel()->platformOf(r), 2);

  selectPlatform(1);
  EXPECT_EQ(rows(), m_t.gamesOf[1]);
  EXPECT_TRUE(combo("cbbNESMapper")->isEnabled());
  EXPECT_GT(combo("cbbNESCHR")->count(), 1);
  EXPECT_EQ(m_list->shownPlatformImage(), 1);
}

TEST_F(GameListTest, SearchAlternativesExclusionsAndQuotes) {
  m_list->ShowFiles();
  struct Case {
    QString text;
    int expected;
  };
  // With the generated names, "mario" finds 40, "mario -kart" 20, "mario;КОНТРА" 70 and "o'brien"
  // 1; a lone "-" and "zzz" find none.
  const Case cases[] = {
      {QStringLiteral("mario"), m_t.mario},
      {QStringLiteral("mario -kart"), m_t.marioNoKart},
      {QStringLiteral("mario;КОНТРА"), m_t.mario + m_t.contra},  // Cyrillic ignores letter case too
      {QStringLiteral("o'brien"), m_t.quoted},
      {QStringLiteral("-"), 0},  // a lone minus excludes every name
      {QStringLiteral("zzz"), 0},
  };
  // Each case runs on its own: the expected counts assume no earlier text still applies.
  for (const Case& c : cases) {
    search(c.text);
    EXPECT_EQ(rows(), c.expected) << c.text.toStdString();
  }
}

TEST_F(GameListTest, SizeFilterTextThatIsNotASizeLeavesTheList) {
  m_list->ShowFiles();
  search(QStringLiteral("mario"));
  // The row count and the GamesSQL text are kept, so each bad size can be shown to leave both as
  // they were.
  const int before = rows();
  const QString sqlBefore = GamesSQL;
  auto* size = FindNamedAs<QLineEdit>(&form(), QStringLiteral("edtSize"));
  for (const char* bad : {"garbage", "1.5mb", "12<3"}) {
    size->setText(QLatin1String(bad));
    m_list->btnSearchClick(false);
    EXPECT_EQ(rows(), before) << bad;
    EXPECT_EQ(GamesSQL, sqlBefore) << bad;
    ASSERT_FALSE(m_sink.errorWindows.isEmpty()) << bad;
    // Each bad text must raise its own error window with the ShowFiles prefix, which is why the
    // list of windows is cleared for the next text.
    EXPECT_TRUE(m_sink.errorWindows.last().startsWith(QStringLiteral("TMainForm.ShowFiles: "))) << bad;
    m_sink.errorWindows.clear();
  }
  // With an empty search the size filter alone decides: the expected count is m_t.small, 20 games.
  size->setText(QStringLiteral("<2kb"));
  search(QString());
  EXPECT_EQ(rows(), m_t.small);
}

TEST_F(GameListTest, SizeFieldDropsCharactersThatAreNotPartOfASize) {
  auto* size = FindNamedAs<QLineEdit>(&form(), QStringLiteral("edtSize"));
  // Of "<1x2;K b'", the x, ';', space and apostrophe are dropped, and the letters keep the case
  // they were typed in, giving "<12Kb".
  typeKeys(size, QStringLiteral("<1x2;K b'"));
  EXPECT_EQ(size->text(), QStringLiteral("<12Kb"));
}

TEST_F(GameListTest, SortByDateKeepsMarkersAndBlanksLast) {
  m_list->ShowFiles();
  // Fails early if the date column is hidden, although SetUp ticked the year box.
  const int dateCol = column(GameColumn::Date);
  ASSERT_GE(dateCol, 0);
  auto* model = m_list->gamesModel();
  // Reads the raw year text (rYear) from the model's table, for as many rows as the view shows.
  auto years = [&] {
    QStringList out;
    const auto t = model->table();
    for (int r = 0; r < rows(); ++r) out << t->text(r, GameListModel::rYear);
    return out;
  };
  // The first click must sort ascending and the second descending; each pass checks that no pair
  // of neighbours is out of order under ReleaseDateLess for that direction.
  for (bool desc : {false, true}) {
    m_list->gamesColumnClick(dateCol);
    const QStringList y = years();
    ASSERT_EQ(y.size(), m_t.games);
    for (int r = 1; r < y.size(); ++r)
      ASSERT_FALSE(ReleaseDateLess(y[r], y[r - 1], desc)) << (desc ? "desc " : "asc ") << r << " " << y[r - 1].toStdString() << " > " << y[r].toStdString();
    // In both directions the blank dates end the list, and from the first expected marker on only
    // markers and blanks follow: expected, then cancelled, then blank.
    EXPECT_TRUE(y.last().isEmpty());
    // In either direction: dates, then the expected, the cancelled, the blank ones.
    const QStringList tail = y.mid(y.indexOf(kExpectedMarker));
    for (const QString& v : tail) ASSERT_TRUE(v == kExpectedMarker || v == kCancelledMarker || v.isEmpty());
    EXPECT_LT(tail.lastIndexOf(kExpectedMarker), tail.indexOf(kCancelledMarker));
    EXPECT_LT(tail.lastIndexOf(kCancelledMarker), tail.indexOf(QString()));
  }
  // GamesOrderBy holds the controller's ORDER BY text; the second click left it descending.
  EXPECT_TRUE(GamesOrderBy.contains(QStringLiteral(" DESC")));
  // A later search keeps the order; a view switch drops it.
  search(QStringLiteral("game"));
  EXPECT_TRUE(GamesOrderBy.contains(QStringLiteral(" DESC")));
  switchView("rbFiles");
  // The dropped order falls back to the games table's name column.
  EXPECT_EQ(GamesOrderBy, QStringLiteral("[games].[name]"));
}

// All Systems sorted by any column, in both views and both directions, gives
// the engine's ORDER BY of the same rows (equal keys in table order). The
// order is chosen by clicking the column's header, as a user does.
TEST_F(GameListTest, AllSystemsOrdersByEveryColumnAsTheEngineDoes) {
  // The two extra boxes add more columns to try.
  setChecked("chkShowPlayers", true);
  setChecked("chkRate", true);
  ASSERT_EQ(combo("cbbPlatform")->currentData().toInt(), 0);
  QTableView* lv = view("lvGames");
  QHeaderView* header = lv->horizontalHeader();
  // Clicks the middle of a section inside the header's viewport, where sections are positioned, as
  // a mouse click would land.
  const auto clickHeader = [&](int section) {
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };
  for (const char* v : {"rbArchive", "rbFiles"}) {
    switchView(v);
    const bool archive = QLatin1String(v) == QLatin1String("rbArchive");
    const QVector<GameColumn> columns = m_list->gamesModel()->columns();
    int tried = 0;
    for (int section = 0; section < columns.size(); ++section) {
      // The name column is skipped, and so is any column for which OrderBy gives no sort text.
      if (columns[section] == GameColumn::Name) continue;
      if (GameListModel::OrderBy(columns[section], archive, false, false).isEmpty()) continue;
      // Two clicks on the same section sort it one way, then the other.
      for (int click = 0; click < 2; ++click) {
        clickHeader(section);
        const QString orderBy = GamesOrderBy;
        ASSERT_FALSE(orderBy.isEmpty());
        // ScanTable names the table whose rowid breaks ties; without one the orders cannot be
        // compared, and the click is not counted.
        const QString scan = GameListModel::ScanTable(archive, 0, orderBy);
        if (scan.isEmpty()) continue;
        ++tried;
        // The reference is the model's own list SQL with the same ORDER BY plus that rowid, so
        // equal keys fall in table order; the names are then compared row by row.
        const ResultTablePtr sql = MainDB->query(GameListModel::ListSQL(archive, 0, QString(), orderBy) +
                                                 QStringLiteral(" ORDER BY ") + orderBy + QStringLiteral(", [") + scan +
                                                 QStringLiteral("].rowid"));
        const auto shown = m_list->gamesModel()->table();
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->rowCount(), sql->rowCount()) << v << " " << orderBy.toStdString();
        EXPECT_EQ(shown->columnCount(), sql->columnCount());
        QStringList ours, theirs;
        for (int r = 0; r < sql->rowCount(); ++r) {
          ours << shown->text(r, GameListModel::rName);
          theirs << sql->text(r, GameListModel::rName);
        }
        EXPECT_EQ(ours, theirs) << v << " " << orderBy.toStdString();
      }
    }
    // At least eight compared orders per view, for example four columns in both directions, so the
    // skips cannot let the test pass with little checked.
    EXPECT_GE(tried, 8) << v;
  }
}

TEST_F(GameListTest, SelectionShowsTheGamesFiles) {
  QList<std::pair<TListRec, QString>> selected;
  QObject::connect(m_list, &GameListController::gameSelected, m_list,
                   [&](const TListRec& rec, int, const QString& caption) { selected.append({rec, caption}); });
  // ShowFiles must emit gameSelected at least once before any click.
  m_list->ShowFiles();
  ASSERT_GE(selected.size(), 1);
  auto* lv = view("lvGames");
  auto* files = view("lvFiles");
  auto* model = m_list->gamesModel();
  // The form is sized and shown so that clickRow can hit a real row.
  form().resize(1200, 800);
  form().show();
  // The first row whose game id divides by 4 has two files; clicking it fills lvFiles with both,
  // and gameSelected carries its record and caption.
  for (int r = 0; r < rows(); ++r) {
    const int id = model->rec(r).id.toInt();
    if (id % 4 != 0) continue;
    test::clickRow(lv, r);
    EXPECT_EQ(files->model()->rowCount(), 2);
    EXPECT_EQ(m_list->filesModel()->rec(0).id, model->rec(r).id);
    EXPECT_EQ(selected.last().first.id, model->rec(r).id);
    EXPECT_EQ(selected.last().second, model->caption(r));
    break;
  }
  // With chkFilterFiles the file list keeps only the files that match.
  search(QStringLiteral("(b)"));
  // "(b)" only occurs in second file names, which every fourth game has, so 75 archives match;
  // until the box is ticked their file list still shows both files.
  ASSERT_EQ(rows(), m_t.games / 4);
  EXPECT_EQ(files->model()->rowCount(), 2);
  // A real click at (6, 6) toggles the check box through its own handlers; the next row click then
  // lists only the matching file.
  QTest::mouseClick(FindNamedAs<QCheckBox>(&form(), QStringLiteral("chkFilterFiles")), Qt::LeftButton, {}, QPoint(6, 6));
  test::clickRow(lv, 1);
  EXPECT_EQ(files->model()->rowCount(), 1);
  EXPECT_TRUE(m_list->filesModel()->caption(0).endsWith(QStringLiteral(" (b).nes")));
  // The quote in a name survives the file query.
  search(QStringLiteral("o'brien"));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(files->model()->rowCount(), 1);
  EXPECT_EQ(m_list->filesModel()->caption(0), QStringLiteral("O'Brien's Quest.nes"));
}

// A double click in the archive view emits editGame only; after a real click switches to the file
// view, Return on the list emits startGame only.
TEST_F(GameListTest, DoubleClickEditsInArchiveViewAndStartsElsewhere) {
  int edit = 0, start = 0;
  QObject::connect(m_list, &GameListController::editGame, m_list, [&] { ++edit; });
  QObject::connect(m_list, &GameListController::startGame, m_list, [&] { ++start; });
  form().resize(1200, 800);
  form().show();
  m_list->ShowFiles();
  test::clickRow(view("lvGames"), 0, true);
  EXPECT_EQ(edit, 1);
  EXPECT_EQ(start, 0);
  QTest::mouseClick(FindNamedAs<QAbstractButton>(&form(), QStringLiteral("rbFiles")), Qt::LeftButton, {}, QPoint(6, 6));
  QTest::keyClick(view("lvGames"), Qt::Key_Return);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(edit, 1);
}

// The genre narrows the list; the year, search text and size are then set without searching, so
// ResetFilters has something to clear.
TEST_F(GameListTest, ResetFiltersAndClearButton) {
  m_list->ShowFiles();
  auto* genre = combo("cbbGenre");
  ASSERT_GT(genre->count(), 3);
  genre->setCurrentIndex(3);
  m_list->ShowFiles();
  const int narrowed = rows();
  EXPECT_LT(narrowed, m_t.games);
  combo("cbbDateYear")->setCurrentIndex(combo("cbbDateYear")->count() - 1);
  combo("cbbSearch")->setEditText(QStringLiteral("mario"));
  FindNamedAs<QLineEdit>(&form(), QStringLiteral("edtSize"))->setText(QStringLiteral(">1kb"));
  // The fields are checked after the reset. Choosing the same genre again and listing must give
  // the first narrowed count, showing that no year, text or size was left behind.
  m_list->ResetFilters();
  for (const char* n : {"cbbDateYear", "cbbPublisher", "cbbGenre"}) EXPECT_EQ(combo(n)->currentIndex(), 0) << n;
  EXPECT_TRUE(combo("cbbSearch")->currentText().isEmpty());
  EXPECT_TRUE(FindNamedAs<QLineEdit>(&form(), QStringLiteral("edtSize"))->text().isEmpty());
  genre->setCurrentIndex(3);
  m_list->ShowFiles();
  EXPECT_EQ(rows(), narrowed);
  // btnClearClick drops the genre too, so all games are listed.
  m_list->btnClearClick();
  EXPECT_EQ(rows(), m_t.games);
}

TEST_F(GameListTest, ColumnWidthsAreSavedUnderTheirKeys) {
  m_list->ShowFiles();
  // false writes a games-list column and true a file-list column; Name saves under ColWidthName,
  // Date under ColWidthYear, and file column 0 under ColWidthName2.
  m_list->saveColumnWidth(false, column(GameColumn::Name), 240);
  m_list->saveColumnWidth(false, column(GameColumn::Date), 12);  // too narrow to keep
  m_list->saveColumnWidth(false, column(GameColumn::Icon), 80);  // fixed width
  m_list->saveColumnWidth(true, 0, 333);
  EXPECT_EQ(SettingsIni->ReadInteger(QStringLiteral("settings"), QStringLiteral("ColWidthName"), 0), 240);
  // -1 as the default tells an absent key from a saved width.
  EXPECT_EQ(SettingsIni->ReadInteger(QStringLiteral("settings"), QStringLiteral("ColWidthYear"), -1), -1);
  EXPECT_EQ(SettingsIni->ReadInteger(QStringLiteral("settings"), QStringLiteral("ColWidthName2"), 0), 333);
}

TEST_F(GameListTest, SearchHistoryIsLoggedOncePerTextAndPlatform) {
  setChecked("chkLogSearch", true);
  setChecked("chkLogSearchSep", true);
  m_list->ShowFiles();
  search(QStringLiteral("Mario"));
  search(QStringLiteral("MARIO"));
  // "Mario" and "MARIO" make one log row, so case is ignored when finding a repeat; the same text
  // on platform 2 adds a second row.
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM search_log WHERE type = 0")).toInt(), 1);
  selectPlatform(2);
  search(QStringLiteral("mario"));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM search_log WHERE type = 0")).toInt(), 2);
  combo("cbbPlatform")->setCurrentIndex(0);
  m_list->cbbPlatformSelect();  // history separated by platform: only "All Systems" texts
  EXPECT_EQ(combo("cbbSearch")->count(), 1);
}

TEST_F(GameListTest, StepSearchRebuildsOnEveryKeyAndOnceWhenCleared) {
  // With step search on, the key releases that typeKeys sends list rows on every key.
  setChecked("chkStepSearch", true);
  m_list->ShowFiles();
  auto* edit = combo("cbbSearch")->lineEdit();
  typeKeys(edit, QStringLiteral("конт"));
  // Typed in lower case, "конт" still finds the 30 Cyrillic names.
  EXPECT_EQ(rows(), m_t.contra);
  // clear() sends no key, so the key-up handler is called by hand, and the emptied text brings
  // back the full list.
  edit->clear();
  m_list->cbbSearchKeyUp();
  EXPECT_EQ(rows(), m_t.games);
}

}  // namespace

namespace {

// The game ids (and names) the list shows, in order.
QStringList shownRows(GameListController* list) {
  QStringList out;
  auto* m = list->gamesModel();
  for (int r = 0; r < m->rowCount(); ++r) out << m->rec(r).id + QLatin1Char(':') + m->caption(r);
  return out;
}

}  // namespace

// Step search narrows the rows already read; each key must show what the
// search button shows for the same text, in the same order, in both list
// views, under the other filters, and see the catalogue change between keys.
TEST_F(GameListTest, StepSearchShowsWhatTheSearchButtonShows) {
  // Both views, on All Systems and on platform 1, sorted by name descending; platform 1 also gets
  // a ">2kb" size filter, so step search is compared under a sort and a size filter as well.
  for (const char* rb : {"rbArchive", "rbFiles"}) {
    switchView(rb);
    for (int platform : {0, 1}) {
      selectPlatform(platform);
      const int col = column(GameColumn::Name);
      m_list->gamesColumnClick(col);
      m_list->gamesColumnClick(col);  // name descending
      FindNamedAs<QLineEdit>(&form(), QStringLiteral("edtSize"))->setText(platform == 1 ? QStringLiteral(">2kb") : QString());
      setChecked("chkStepSearch", true);
      // An empty text plus a key-up starts step search from the full list.
      combo("cbbSearch")->setEditText(QString());
      m_list->cbbSearchKeyUp();
      auto* edit = combo("cbbSearch")->lineEdit();
      QStringList typed;
      // For each text the step result is taken first; then the search button runs the same text
      // with step search off, and both row lists must match.
      for (const QString& text : {QStringLiteral("mar"), QStringLiteral("mario"), QStringLiteral("mario -kart"),
                                  QStringLiteral("mario -kart;конт"), QStringLiteral("КОНТРА 1"),
                                  QStringLiteral("game 1;-game"), QStringLiteral("g_me 2*5"), QStringLiteral("")}) {
        edit->setText(text);
        m_list->cbbSearchKeyUp();
        typed << QString::number(rows());
        const QStringList stepRows = shownRows(m_list);
        setChecked("chkStepSearch", false);
        search(text);
        EXPECT_EQ(stepRows, shownRows(m_list)) << rb << " platform " << platform << " " << text.toStdString();
        setChecked("chkStepSearch", true);
      }
      // The texts find rows, not only empty lists.
      typed.removeLast();
      // With the empty text dropped, at least 4 of the other 7 texts must find rows.
      EXPECT_GE(typed.size() - typed.count(QStringLiteral("0")), 4) << rb << " platform " << platform;
    }
  }
  // A game added between two keys is found at the next key.
  switchView("rbArchive");
  selectPlatform(0);
  setChecked("chkStepSearch", true);
  auto* edit = combo("cbbSearch")->lineEdit();
  // "zeb" finds nothing; Zebra is then inserted on platform 2 and must show at the next key,
  // "zebr".
  typeKeys(edit, QStringLiteral("zeb"));
  EXPECT_EQ(rows(), 0);
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(900,'Zebra',2)"));
  MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform) VALUES(900,900,'Zebra.nes',2)"));
  typeKeys(edit, QStringLiteral("r"));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(m_list->gamesModel()->caption(0), QStringLiteral("Zebra"));

  // The names index of a refill is made while the user has not typed yet; a
  // game added after the refill and before the first key is still found,
  // and the index made for the older rows is not used.
  edit->clear();
  m_list->ShowFiles();
  // Waits for all tasks on the global pool, so Zebu is inserted only after the refill's background
  // work has ended.
  QThreadPool::globalInstance()->waitForDone();
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(901,'Zebu',2)"));
  MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform) VALUES(901,901,'Zebu.nes',2)"));
  typeKeys(edit, QStringLiteral("zeb"));
  // "zeb" finds Zebra and Zebu; "zebu" finds Zebu alone.
  ASSERT_EQ(rows(), 2);
  typeKeys(edit, QStringLiteral("u"));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(m_list->gamesModel()->caption(0), QStringLiteral("Zebu"));
}

// Keys typed at once after a refill that replaced the list (another
// platform, another view), before its names index can have been made: each
// key shows what the search button shows over the new list, and the row
// selected is the new list's first, whose game the art panel follows.
TEST_F(GameListTest, StepSearchRightAfterARefillFollowsTheNewList) {
  const struct {
    const char* view;
    int from;
    int to;
  } cases[] = {{"rbArchive", 0, 1}, {"rbArchive", 1, 0}, {"rbFiles", 0, 5}, {"rbFiles", 2, 0}};
  for (const auto& c : cases) {
    const std::string where = std::string(c.view) + " " + std::to_string(c.from) + "->" + std::to_string(c.to);
    setChecked("chkStepSearch", false);
    switchView(c.view);
    selectPlatform(c.from);
    setChecked("chkStepSearch", true);
    auto* edit = combo("cbbSearch")->lineEdit();
    typeKeys(edit, QStringLiteral("ma"));
    // The narrowed old list is kept, to show later that the new list differs from it.
    const QStringList before = shownRows(m_list);
    // The refill clears the search box; typing starts again at once.
    selectPlatform(c.to);
    ASSERT_TRUE(combo("cbbSearch")->currentText().isEmpty()) << where;
    QStringList typed;
    // Each key is compared with a button search of the box's text; the text is then put back with
    // step search on, so the next key extends it.
    for (const QChar key : QStringLiteral("mario")) {
      typeKeys(edit, QString(key));
      const QString text = combo("cbbSearch")->currentText();
      const QStringList stepRows = shownRows(m_list);
      // The selected row and the art selection are read right after the key, before the button
      // search can change them.
      const int selected = view("lvGames")->currentIndex().row();
      const std::optional<SelectedGame> art = m_list->artSelection();
      setChecked("chkStepSearch", false);
      search(text);
      EXPECT_EQ(stepRows, shownRows(m_list)) << where << " " << text.toStdString();
      setChecked("chkStepSearch", true);
      combo("cbbSearch")->setEditText(text);
      typed << QString::number(stepRows.size());
      // An empty result has no first row; otherwise row 0 must be selected and the art must hold
      // that row's game id, the part before ':'.
      if (stepRows.isEmpty()) continue;
      EXPECT_EQ(selected, 0) << where << " " << text.toStdString();
      ASSERT_TRUE(art.has_value()) << where << " " << text.toStdString();
      EXPECT_EQ(stepRows.first().section(QLatin1Char(':'), 0, 0), art->id) << where << " " << text.toStdString();
    }
    // The new list is not the old one, and the keys found rows in it.
    EXPECT_NE(shownRows(m_list), before) << where;
    // typed.first() is the count after "m": the new list must already answer the first key.
    EXPECT_NE(typed.first(), QStringLiteral("0")) << where;
    // The box is emptied and step search runs on it, so the next case starts from the full list.
    combo("cbbSearch")->setEditText(QString());
    m_list->cbbSearchKeyUp();
  }
  // Back to the archive view: the list's order is kept between windows.
  setChecked("chkStepSearch", false);
  switchView("rbArchive");
}
