// The game list in the running program, started as the program starts:
// column widths that only the user's resizing saves, name columns (the
// collections tree's too) that take the free width, the search box's Enter
// and step search typed into the real box, step search seeing the catalogue
// change under it, and a clean end of the window. Real clicks, keys and
// drags on the real window.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/control_kinds.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/main_form.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

// The catalogue: NES games, one file each.
const char* const kGames[] = {"Super Mario Bros", "Mario Kart", "Marble Madness", "Mega Man", "Contra", "Metroid"};

class GameListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    {
      Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
      int id = 1;
      for (const char* name : kGames) {
        db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,1,?,1)"),
                {id, QLatin1String(name), id * 1000});
        db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'4|128|128',?,1)"),
                {id, id, QLatin1String(name) + QStringLiteral(".nes"), id * 1000});
        ++id;
      }
    }
    IniFile profiles(m_app->path() + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    settings([](IniFile& ini) { ini.WriteBool(kSettings, QStringLiteral("chkNoOnline"), true); });
  }
  void TearDown() override {
    m_session.reset();
    m_app.reset();
  }

  QString settingsFile() const { return m_app->path() + QStringLiteral("CFG/Default.ini"); }
  void settings(const std::function<void(IniFile&)>& write) {
    IniFile ini(settingsFile());
    write(ini);
    ini.UpdateFile();
  }
  TMainForm& start() {
    m_session = std::make_unique<AppSession>();
    m_session->start();
    // The start-up timer's first tick fills the list.
    EXPECT_TRUE(waitUntil([&] { return !form().tmrETA()->isActive() && ListReady; }));
    return form();
  }
  void close() {
    m_session->close();
    m_session.reset();
  }
  TMainForm& form() { return m_session->form(); }
  template <typename T>
  T* named(const char* name) {
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  int rows() { return named<QTableView>("lvGames")->model()->rowCount(); }
  // Ticks a box of the options page as the user does, and goes back to the list.
  void tickOption(const char* page, const char* box) {
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsOptions")));
    ASSERT_TRUE(clickPage(named<QTabWidget>("tpOptions"), QLatin1String(page)));
    auto* b = named<QCheckBox>(box);
    ASSERT_NE(b, nullptr) << box;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    ASSERT_TRUE(b->isChecked()) << box;
    ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
  }
  // Drags the right edge of a header section by dx pixels.
  static void dragSectionEdge(QHeaderView* header, int section, int dx) {
    QWidget* port = header->viewport();
    const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(edge, y));
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(port, QPoint(edge + dx * step / 4, y));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(edge + dx, y));
  }

  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
};

}  // namespace

// Loading the widths, filling the lists and selecting rows resize columns
// without the user: with the size column's byte width added, the name
// column stretched and the file list fitted to its contents, a session that
// only looks writes the same settings file as the one before it.
TEST_F(GameListWindowTest, ColumnWidthsStayAsSavedWhenTheUserDoesNotResize) {
  settings([](IniFile& ini) {
    for (const char* box : {"chkShowSize", "chkShowByte", "chkAutoSizeCol", "chkShowYear"})
      ini.WriteBool(kSettings, QLatin1String(box), true);
    ini.WriteInteger(kSettings, QStringLiteral("ColWidthSize"), 75);
    ini.WriteInteger(kSettings, QStringLiteral("ColWidthYear"), 130);
  });
  std::string previous;
  for (int session = 0; session < 3; ++session) {
    start();
    auto* games = named<QTableView>("lvGames");
    ASSERT_EQ(rows(), 6);
    for (int r = 0; r < rows(); ++r) clickRow(games, r);
    ASSERT_EQ(named<QTableView>("lvFiles")->model()->rowCount(), 1);
    // What the clicks started ends before the window closes: the art on the
    // pool, and the views' layouts the events carry.
    ASSERT_TRUE(waitPoolIdle());
    close();
    IniFile ini(settingsFile());
    EXPECT_EQ(ini.ReadInteger(kSettings, QStringLiteral("ColWidthSize"), -1), 75) << "session " << session;
    EXPECT_EQ(ini.ReadInteger(kSettings, QStringLiteral("ColWidthYear"), -1), 130) << "session " << session;
    for (const char* key : {"ColWidthName", "ColWidthName2", "ColWidthSize2"})
      EXPECT_FALSE(ini.ValueExists(kSettings, QLatin1String(key))) << key << " session " << session;
    const std::string now = m_app->readFile(QStringLiteral("CFG/Default.ini")).toStdString();
    // The first session may add the keys every close writes; after it nothing changes.
    if (session > 0) EXPECT_EQ(now, previous) << "session " << session;
    previous = now;
  }
}

// A drag on a header section's edge saves that column's width as shown,
// under its key, when the button is released; other columns keep theirs.
TEST_F(GameListWindowTest, DraggingAHeaderEdgeSavesThatColumnsWidth) {
  settings([](IniFile& ini) {
    for (const char* box : {"chkShowSize", "chkShowYear"}) ini.WriteBool(kSettings, QLatin1String(box), true);
  });
  start();
  clickRow(named<QTableView>("lvGames"), 0);
  GameListController* list = form().gameList();
  const struct {
    const char* view;
    int section;
    int dx;
    const char* key;
  } cases[] = {
      {"lvGames", list->gamesModel()->columnOf(GameColumn::Date), 40, "ColWidthYear"},
      {"lvGames", list->gamesModel()->columnOf(GameColumn::Name), -60, "ColWidthName"},
      {"lvFiles", list->filesModel()->columnOf(FileColumn::Name), 25, "ColWidthName2"},
  };
  for (const auto& c : cases) {
    ASSERT_GE(c.section, 0) << c.key;
    QHeaderView* header = named<QTableView>(c.view)->horizontalHeader();
    const int before = header->sectionSize(c.section);
    dragSectionEdge(header, c.section, c.dx);
    EXPECT_EQ(header->sectionSize(c.section), before + c.dx) << c.key;
    EXPECT_EQ(SettingsIni->ReadInteger(kSettings, QLatin1String(c.key), -1), before + c.dx) << c.key;
  }
  // The size columns were never dragged.
  EXPECT_FALSE(SettingsIni->ValueExists(kSettings, QStringLiteral("ColWidthSize")));
  EXPECT_FALSE(SettingsIni->ValueExists(kSettings, QStringLiteral("ColWidthSize2")));
  const int year = SettingsIni->ReadInteger(kSettings, QStringLiteral("ColWidthYear"), -1);
  close();
  EXPECT_EQ(IniFile(settingsFile()).ReadInteger(kSettings, QStringLiteral("ColWidthYear"), -1), year);
}

// The name columns of both lists take the room the other columns leave, as
// the window's size changes, and never less than their own width; the
// picture columns show their picture without a cut caption.
TEST_F(GameListWindowTest, NameColumnsTakeTheWidthTheOtherColumnsLeave) {
  settings([](IniFile& ini) {
    ini.WriteBool(kSettings, QStringLiteral("chkShowYear"), true);
    ini.WriteBool(kSettings, QStringLiteral("chkChooseNES"), true);
    ini.WriteBool(kSettings, QStringLiteral("chkAutoSelSys"), false);
  });
  start();
  form().resize(1400, 800);
  clickRow(named<QTableView>("lvGames"), 0);
  for (const char* name : {"lvGames", "lvFiles"}) {
    auto* list = named<QTableView>(name);
    QHeaderView* h = list->horizontalHeader();
    auto fills = [&] {
      const int free = list->viewport()->width() - (h->length() - h->sectionSize(0));
      return h->sectionSize(0) == std::max(300, free);
    };
    EXPECT_TRUE(waitUntil(fills)) << name << " " << h->sectionSize(0) << " of " << list->viewport()->width();
    EXPECT_GT(h->sectionSize(0), 300) << name;
    // Narrower: the column gives room back down to its own width, no further.
    form().resize(700, 800);
    EXPECT_TRUE(waitUntil(fills)) << name << " " << h->sectionSize(0) << " of " << list->viewport()->width();
    form().resize(1400, 800);
    EXPECT_TRUE(waitUntil(fills)) << name << " " << h->sectionSize(0) << " of " << list->viewport()->width();
  }
  // Another system chosen in the list's own box: the list lays out its
  // columns again, and the name column still takes the free width.
  auto* games = named<QTableView>("lvGames");
  QHeaderView* gh = games->horizontalHeader();
  auto* platform = named<QComboBox>("cbbPlatform");
  ASSERT_GE(platform->count(), 2);
  for (const int target : {1, 0}) {
    platform->setFocus();
    while (platform->currentIndex() != target)
      QTest::keyClick(platform, platform->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_TRUE(waitUntil([&] {
      return gh->sectionSize(0) == std::max(300, games->viewport()->width() - (gh->length() - gh->sectionSize(0)));
    })) << platform->currentText().toStdString() << ": " << gh->sectionSize(0) << " of " << games->viewport()->width();
  }
  GameListModel* model = form().gameList()->gamesModel();
  for (GameColumn c : {GameColumn::Icon, GameColumn::Music}) {
    const int section = model->columnOf(c);
    ASSERT_GE(section, 0);
    EXPECT_EQ(model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
    EXPECT_FALSE(model->headerData(section, Qt::Horizontal, Qt::DecorationRole).isNull());
  }
}

// The collections tree's name column takes the room the other columns
// leave, as the game lists' name columns do: with column sizing left to
// the user (never less than its own width) and with automatic sizing
// (stretched); as the window's size changes.
TEST_F(GameListWindowTest, CollectionsNameColumnTakesTheWidthTheOtherColumnsLeave) {
  {
    Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO multigame(id,name,pos) VALUES(1,'Best',0)"));
    db.exec(QStringLiteral("INSERT INTO multigame_roms(id,id_mg,id_rom,sort,gname,name,platform) VALUES"
                           "(11,1,1,0,'Super Mario Bros.nes',NULL,1),(12,1,5,1,'Contra.nes',NULL,1)"));
  }
  for (const bool autoSize : {false, true}) {
    SCOPED_TRACE(autoSize ? "automatic sizing" : "sizing by the user");
    settings([autoSize](IniFile& ini) { ini.WriteBool(kSettings, QStringLiteral("chkAutoSizeCol"), autoSize); });
    start();
    form().resize(1400, 800);
    auto* rb = named<QAbstractButton>("rbMultigame");
    QTest::mouseClick(rb, Qt::LeftButton, {}, QPoint(6, rb->height() / 2));
    auto* tree = named<QTreeView>("vtCat");
    ASSERT_TRUE(waitUntil([&] { return tree->isVisible() && tree->model()->rowCount() == 1; }));
    QHeaderView* h = tree->header();
    const auto free = [&] { return tree->viewport()->width() - (h->length() - h->sectionSize(0)); };
    for (const int width : {1400, 700, 1400}) {
      form().resize(width, 800);
      // Stretched, the column follows the window below its own width too.
      EXPECT_TRUE(waitUntil([&] { return h->sectionSize(0) == (autoSize ? free() : std::max(300, free())); }))
          << width << ": " << h->sectionSize(0) << " of " << tree->viewport()->width();
      if (width == 1400) EXPECT_GT(h->sectionSize(0), 300) << width;
    }
    close();
  }
}

// Typing into the search box and pressing Enter (either key) searches.
TEST_F(GameListWindowTest, EnterInTheSearchBoxSearches) {
  start();
  auto* search = named<QComboBox>("cbbSearch");
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("mario"));
    EXPECT_EQ(rows(), 6) << "typing alone does not search";
    QTest::keyClick(search, key);
    EXPECT_EQ(rows(), 2) << key;
    // The box keeps the text as typed; it does not become an item of its list.
    EXPECT_EQ(search->currentText(), QStringLiteral("mario"));
    EXPECT_EQ(search->findText(QStringLiteral("mario")), -1);
    // Cleared and searched again: every game.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClick(search, key);
    EXPECT_EQ(rows(), 6) << key;
  }
}

// Exclusions typed into the search box: a word after "-" is left out, and a
// lone "-" leaves out every name (the list shows its empty label), whether
// the search runs on Enter or at each key.
TEST_F(GameListWindowTest, AMinusExcludesAndALoneMinusExcludesEveryName) {
  start();
  auto* search = named<QComboBox>("cbbSearch");
  const struct {
    const char* text;
    int rows;
  } cases[] = {{"-mario", 4}, {"-", 0}, {"mario -", 0}, {"metroid; -", 1}, {"- -", 0}};
  auto clearBox = [&] {
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
  };
  for (const auto& c : cases) {
    search->setFocus();
    QTest::keyClicks(search, QString::fromUtf8(c.text));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(rows(), c.rows) << c.text;
    EXPECT_EQ(named<QWidget>("lblEmpty")->isVisibleTo(&form()), c.rows == 0) << c.text;
    clearBox();
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_EQ(rows(), 6) << c.text;
  }
  tickOption("tsSearch", "chkStepSearch");
  search->setFocus();
  QTest::keyClick(search, '-');
  EXPECT_EQ(rows(), 0);
  QTest::keyClicks(search, QStringLiteral("mario"));
  EXPECT_EQ(rows(), 4);
  clearBox();
  EXPECT_EQ(rows(), 6);
}

// With step search on, each key narrows (or, on Backspace, widens) the list.
TEST_F(GameListWindowTest, StepSearchFollowsEachKey) {
  start();
  tickOption("tsSearch", "chkStepSearch");
  auto* search = named<QComboBox>("cbbSearch");
  search->setFocus();
  // Each key, typed or Backspace ('\b'), and what the box and the list show after it.
  const struct {
    char key;
    const char* text;
    int rows;
  } keys[] = {
      {'m', "m", 5},     {'a', "ma", 4},    {'r', "mar", 3},  {'i', "mari", 2},
      {'\b', "mar", 3}, {'\b', "ma", 4}, {'\b', "m", 5}, {'\b', "", 6},
  };
  for (const auto& k : keys) {
    if (k.key == '\b')
      QTest::keyClick(search, Qt::Key_Backspace);
    else
      QTest::keyClick(search, k.key);
    ASSERT_EQ(search->currentText(), QLatin1String(k.text));
    EXPECT_EQ(rows(), k.rows) << k.text;
  }
}

namespace {

// Runs a write on the connection right after the first list query that
// follows arm(), before the program reads anything else: as another part of
// the program writing between the list's read and what follows it.
struct WriteAfterListRead {
  QByteArray write;
  bool armed = false;
  bool done = false;
  static int onTrace(unsigned type, void* ctx, void* stmt, void*) {
    auto* self = static_cast<WriteAfterListRead*>(ctx);
    if (type != SQLITE_TRACE_PROFILE || !self->armed) return 0;
    const QByteArray sql(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    if (!sql.contains("FROM [games_7z] WHERE") || !sql.contains("EXISTS (SELECT 1 FROM [games]")) return 0;
    self->armed = false;
    self->done = sqlite3_exec(sqlite3_db_handle(static_cast<sqlite3_stmt*>(stmt)), self->write.constData(), nullptr,
                              nullptr, nullptr) == SQLITE_OK;
    return 0;
  }
};

}  // namespace

// A game written while the list was being read is found by the next key of
// step search.
TEST_F(GameListWindowTest, StepSearchSeesAWriteMadeDuringTheListRead) {
  start();
  tickOption("tsSearch", "chkStepSearch");
  WriteAfterListRead hook;
  hook.write =
      "INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(100,'Mario Paint',1,5,1);"
      "INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(100,100,'Mario Paint.nes',1,5,1);";
  sqlite3_trace_v2(MainDB->handle(), SQLITE_TRACE_PROFILE, &WriteAfterListRead::onTrace, &hook);
  // The list is read again (an empty search shows every game) and the write
  // lands right after that read.
  hook.armed = true;
  QTest::mouseClick(named<QAbstractButton>("btnSearch"), Qt::LeftButton);
  sqlite3_trace_v2(MainDB->handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(hook.done);
  EXPECT_EQ(rows(), 6);
  auto* search = named<QComboBox>("cbbSearch");
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("mario"));
  EXPECT_EQ(rows(), 3);
  QTest::keyClicks(search, QStringLiteral(" p"));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(named<QTableView>("lvGames")->model()->index(0, 0).data().toString(), QStringLiteral("Mario Paint"));
}

// Step search reads the list inside another thread's open batch and sees
// its rows; once that batch rolls back, the next key no longer shows them.
TEST_F(GameListWindowTest, StepSearchDropsRowsOfABatchThatRolledBack) {
  start();
  tickOption("tsSearch", "chkStepSearch");
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;  // 1: the batch wrote its game; 2: roll back; 3: rolled back
  const auto waitFor = [&](int s) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::milliseconds(scaledTimeout(20000)), [&] { return stage >= s; });
  };
  const auto setStage = [&](int s) {
    std::lock_guard lock(m);
    stage = s;
    cv.notify_all();
  };
  std::thread worker([&] {
    MainDB->BeginTrans();
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(100,'Mario Paint',1,5,1)"));
    MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(100,100,'Mario Paint.nes',1,5,1)"));
    setStage(1);
    waitFor(2);
    MainDB->Rollback();
    setStage(3);
  });
  ASSERT_TRUE(waitFor(1));
  auto* search = named<QComboBox>("cbbSearch");
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("mario"));
  EXPECT_EQ(rows(), 3) << "the open batch's game is listed";
  setStage(2);
  EXPECT_TRUE(waitFor(3));
  worker.join();
  QTest::keyClicks(search, QStringLiteral(" "));
  EXPECT_EQ(rows(), 2);
  QTest::keyClicks(search, QStringLiteral("p"));
  EXPECT_EQ(rows(), 0);
}

// Closing a shown window with the lists filled, a row selected and keys
// typed frees it cleanly: the window, its controls and its windows are
// gone, nothing of it stays hooked into the process (the feedback and
// dialog hooks, the catalogue, the settings, work on the pool), and a new
// session in the same process lists the games again. The sanitizer build
// checks the freeing itself.
TEST_F(GameListWindowTest, DestroyingTheShownWindowIsClean) {
  start();
  ASSERT_TRUE(form().isVisible());
  auto* games = named<QTableView>("lvGames");
  clickRow(games, 1);
  ASSERT_EQ(games->selectionModel()->currentIndex().row(), 1);
  auto* search = named<QComboBox>("cbbSearch");
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("ma"));
  ASSERT_EQ(search->currentText(), QStringLiteral("ma"));
  games->setFocus();
  ASSERT_NE(feedbackSink(), nullptr);
  ASSERT_NE(dialogProvider(), nullptr);

  QList<QPointer<QObject>> parts = {&form(), form().gameList(), games, search, games->model()};
  for (QWidget* w : QApplication::topLevelWidgets()) parts << w;
  close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();

  for (const QPointer<QObject>& p : parts)
    EXPECT_TRUE(p.isNull()) << p->metaObject()->className() << " " << p->objectName().toStdString();
  EXPECT_EQ(feedbackSink(), nullptr);
  EXPECT_EQ(dialogProvider(), nullptr);
  EXPECT_EQ(MainDB, nullptr);
  EXPECT_EQ(SettingsIni, nullptr);
  EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);

  start();
  EXPECT_EQ(rows(), static_cast<int>(std::size(kGames)));
}

namespace {

// Counts the reads of the names step search looks at (the files' names of
// the archive view) on a connection.
struct NamesReads {
  int count = 0;
  static int onTrace(unsigned type, void* ctx, void* stmt, void*) {
    if (type == SQLITE_TRACE_STMT &&
        QByteArray(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).startsWith("SELECT [games].[id_z7],[games].[name]"))
      ++static_cast<NamesReads*>(ctx)->count;
    return 0;
  }
};

}  // namespace

// Step search turned on over a list already shown makes its names index
// before the first key, and that index gives what reading the names at the
// key would: unless the catalogue changed since (the names are read again
// and the new game found), and also when the list is filled again while the
// index is being made.
TEST_F(GameListWindowTest, StepSearchTurnedOnOverAShownListHasItsNamesReadyAtTheFirstKey) {
  const struct {
    const char* what;
    bool refillAtOnce;   // the search button right after the box is ticked
    bool writeBeforeKey;  // a game added after the index was made
    int namesReadsAtKeys;
    int mario, marioP;
  } cases[] = {
      {"index ready", false, false, 0, 2, 0},
      {"list filled again while it is made", true, false, 0, 2, 0},
      {"catalogue changed since", false, true, 1, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each session starts with step search off, whatever the last one saved.
    settings([](IniFile& ini) { ini.WriteBool(kSettings, QStringLiteral("chkStepSearch"), false); });
    start();
    ASSERT_EQ(rows(), 6);
    tickOption("tsSearch", "chkStepSearch");
    if (c.refillAtOnce) QTest::mouseClick(named<QAbstractButton>("btnSearch"), Qt::LeftButton);
    QThreadPool::globalInstance()->waitForDone();
    if (c.writeBeforeKey) {
      MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(100,'Mario Paint',1,5,1)"));
      MainDB->exec(
          QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(100,100,'Mario Paint.nes',1,5,1)"));
    }
    NamesReads reads;
    sqlite3_trace_v2(MainDB->handle(), SQLITE_TRACE_STMT, &NamesReads::onTrace, &reads);
    auto* search = named<QComboBox>("cbbSearch");
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("mario"));
    const int mario = rows();
    QTest::keyClicks(search, QStringLiteral(" p"));
    const int marioP = rows();
    sqlite3_trace_v2(MainDB->handle(), 0, nullptr, nullptr);
    EXPECT_EQ(reads.count, c.namesReadsAtKeys);
    EXPECT_EQ(mario, c.mario);
    EXPECT_EQ(marioP, c.marioP);
    // The search button, which reads the list under the whole condition,
    // shows the same rows.
    QTest::mouseClick(named<QAbstractButton>("btnSearch"), Qt::LeftButton);
    EXPECT_EQ(rows(), c.marioP);
    close();
  }
}

// What the list asks of the window's other parts reaches them: left and
// right in the game list press the art's previous and next picture buttons
// (not while they are disabled), and a platform chosen in the list's box
// moves the platform box of the page in view.
TEST_F(GameListWindowTest, TheListsRequestsReachTheOtherPages) {
  settings([](IniFile& ini) {
    for (const char* box : {"chkChooseNES", "chkChooseSNES"}) ini.WriteBool(kSettings, QLatin1String(box), true);
    ini.WriteBool(kSettings, QStringLiteral("chkAutoSelSys"), false);
  });
  start();
  auto* list = named<QTableView>("lvGames");
  clickRow(list, 0);
  const struct {
    int key;
    const char* button;
    bool enabled;
  } keys[] = {
      {Qt::Key_Right, "btnImgNext", true},
      {Qt::Key_Left, "btnImgPrev", true},
      {Qt::Key_Right, "btnImgNext", false},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.button);
    auto* b = named<QAbstractButton>(k.button);
    ASSERT_NE(b, nullptr);
    b->setEnabled(k.enabled);
    int clicks = 0;
    const auto counting = QObject::connect(b, &QAbstractButton::clicked, b, [&clicks] { ++clicks; });
    list->setFocus();
    QTest::keyClick(list, static_cast<Qt::Key>(k.key));
    QObject::disconnect(counting);
    EXPECT_EQ(clicks, k.enabled ? 1 : 0);
  }

  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsYouTube")));
  auto* platform = named<QComboBox>("cbbPlatform");
  auto* playlist = named<QComboBox>("cbbYouTubePlaylist");
  ASSERT_GE(platform->count(), 3);
  for (const QString& name : {PlatformName(2), PlatformName(1)}) {
    const int target = platform->findText(name);
    ASSERT_GE(target, 0);
    platform->setFocus();
    while (platform->currentIndex() != target)
      QTest::keyClick(platform, platform->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(playlist->currentText(), name);
  }
}
