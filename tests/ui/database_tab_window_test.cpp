// The database page in the running program: its platform boxes follow the
// platforms switched on (and a removed platform's box shows it gone), "All"
// ticks every box that can be chosen, and the clear button runs its job
// with the progress panel. Real clicks on the real window; the catalogue
// and the folders checked afterwards.
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/platforms.h"
#include "support/catalogue_rows.h"
#include "support/held_download.h"
#include "support/https_fixture.h"
#include "support/test_files.h"
#include "ui/program_session.h"
#include "ui/tabs/tab_database.h"

using namespace kv;
using namespace kv::test;

namespace {
class DatabaseTabWindowTest : public ProgramSession {};

// Watches the main thread from a thread of its own: when it serves no event
// for a long time (a paint that waits for the global thread pool while the
// pool's threads wait for the main thread), the watch notes it and grows the
// pool, so the test ends with that failure instead of hanging.
class MainThreadStallWatch final {
 public:
  explicit MainThreadStallWatch(int limitMs) : m_limit(scaledTimeout(limitMs)), m_last(nowMs()) {
    QObject::connect(&m_beat, &QTimer::timeout, [this] { m_last = nowMs(); });
    m_beat.start(50);
    m_thread = std::thread([this] {
      while (!m_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!m_stalled && nowMs() - m_last > m_limit) {
          m_stalled = true;
          auto* pool = QThreadPool::globalInstance();
          pool->setMaxThreadCount(pool->maxThreadCount() + 8);
        }
      }
    });
  }
  ~MainThreadStallWatch() {
    m_stop = true;
    m_thread.join();
  }
  bool stalled() const { return m_stalled; }

 private:
  static qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  const qint64 m_limit;
  std::atomic<qint64> m_last;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_stalled{false};
  QTimer m_beat;
  std::thread m_thread;
};
}  // namespace

TEST_F(DatabaseTabWindowTest, BoxesFollowThePlatformsAndClearRunsWithTheProgressPanel) {
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(1,'Contra',1),(2,'Crash',8)"));
  }
  writeFile(root() + QStringLiteral("VIDEOS/NES/v.mp4"), "v");
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), "c");  // NES is switched on at start
  start();
  page("tsScarData");
  EXPECT_TRUE(named<QCheckBox>("chkSysNES")->isEnabled());   // a pack platform: always offered
  EXPECT_FALSE(named<QCheckBox>("chkSysPSX")->isEnabled());  // switched off
  QCheckBox* all = named<TabDatabase>("tsScarData")->groupCheckBox();
  tick(all);
  for (auto* box : named<QWidget>("grpScarSys")->findChildren<QCheckBox*>())
    if (box != all) EXPECT_EQ(box->isChecked(), box->isEnabled()) << box->objectName().toStdString();
  tick(all);
  for (auto* box : named<QWidget>("grpScarSys")->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isChecked());

  tick(named<QCheckBox>("chkSysNES"));
  click("btnDBClean");
  EXPECT_FALSE(named<QWidget>("btnInfoClear")->isEnabled());
  tick(named<QCheckBox>("chkCleanDB"));
  tick(named<QCheckBox>("chkCleanVideo"));
  EXPECT_FALSE(named<QCheckBox>("chkCleanDate")->isEnabled());
  answerNextMessageBox(QMessageBox::Yes);
  click("btnInfoClear");
  EXPECT_TRUE(waitUntil([&] { return form().pnlProgress()->isVisible(); }, 20000));
  ASSERT_TRUE(waitUntil([&] {
    return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 1")).toInt() == 0 &&
           !named<QCheckBox>("chkCleanDB")->isChecked();
  }, 30000));
  EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("VIDEOS/NES")));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 8")).toInt(), 1);
  EXPECT_FALSE(named<QWidget>("btnInfoClear")->isEnabled());
  ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000));
}

// A platform ticked on the database page and then removed on the platforms
// page: once its data is gone, its box shows it as the page shows a
// platform that was never installed (unticked; a pack platform's box still
// offered, another's greyed), so no job of the page takes it.
TEST_F(DatabaseTabWindowTest, ARemovedPlatformsBoxShowsItAsNotInstalled) {
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(1,'Contra',1),(2,'Crash',8)"));
  }
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), "c");  // NES and PSX are switched on at start
  writeFile(root() + QStringLiteral("ROMs/PSX/Crash.bin"), "b");
  start();
  const struct {
    const char* choose;   // the platforms page's box
    const char* box;      // the database page's box
    const char* neverOn;  // a box of the same kind whose platform was never installed
    int platform;
  } cases[] = {
      {"chkChooseNES", "chkSysNES", "chkSysSNES", 1},  // a pack platform
      {"chkChoosePSX", "chkSysPSX", "chkSysPS2", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    auto* box = named<QCheckBox>(c.box);
    auto* neverOn = named<QCheckBox>(c.neverOn);
    page("tsScarData");
    tick(box);
    ASSERT_TRUE(box->isChecked());
    page("tsPlatforms");
    answerNextMessageBox(QMessageBox::Yes);  // "System is not empty !"
    tick(named<QCheckBox>(c.choose));
    ASSERT_TRUE(waitUntil([&] {
      const QString left = QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = ?");
      return MainDB->scalar(left, {c.platform}).toInt() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0;
    }, 30000));
    page("tsScarData");
    EXPECT_TRUE(waitUntil([&] { return !box->isChecked(); }));
    EXPECT_EQ(box->isChecked(), neverOn->isChecked());
    EXPECT_EQ(box->isEnabled(), neverOn->isEnabled());
    EXPECT_FALSE(named<TabDatabase>("tsScarData")->tickedPlatforms().contains(c.platform));
    if (form().pnlProgress()->isVisible()) click("btnStop");  // the finished removal's panel ("CLOSE")
  }
}

// The user downloads the NES pack, stops it half-way and downloads it again:
// the stopped download leaves nothing in DOWNLOADS and the user's games as
// they were; the second one installs the pack and leaves DOWNLOADS empty.
TEST_F(DatabaseTabWindowTest, AStoppedPackDownloadLeavesNothingAndTheNextOneInstalls) {
  ScopedTestCa ca;
  HeldDownload held;
  {
    QTemporaryDir work;
    const QString pack = work.path() + QStringLiteral("/GENPACK.7z");
    QTemporaryDir game;
    make7z(game.path() + QStringLiteral("/g.7z"), {{QStringLiteral("Contra.nes"), randomBytes(600000)}});
    make7z(pack, {{QStringLiteral("NES/Contra.7z"), readFile(game.path() + QStringLiteral("/g.7z"))}}, {QStringLiteral("-mx=0")});
    held.bytes = readFile(pack);
  }
  HttpsFixture server{QStringLiteral("127.0.0.1"), [&held](httplib::Server& s) { held.route(s, "/packs/GENPACK.7z"); }};
  const auto release = qScopeGuard([&held] { held.released = true; });
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("ATTACH ? AS local"), {root() + QStringLiteral("DB/LOCAL.DB")});
    db.exec(QStringLiteral("INSERT INTO local.download(platform,link,path,info) VALUES(1,?,'NES','')"),
            {server.url(QStringLiteral("/packs/GENPACK.7z"))});
  }
  writeFile(root() + QStringLiteral("ROMs/NES/Mine.7z"), "user's own");
  start();
  page("tsScarData");
  tick(named<QCheckBox>("chkSysNES"));
  tick(named<QAbstractButton>("chkDownloadNoDelete"));  // keeping downloads does not keep a stopped one
  answerNextMessageBox(QMessageBox::Yes);  // "Download data ?"
  click("btnDownload");
  ASSERT_TRUE(waitUntil([&] { return held.halfSent && QFileInfo::exists(root() + QStringLiteral("DOWNLOADS/GENPACK.7z")); }, 30000));
  click("btnStop");
  auto* log = named<QPlainTextEdit>("mmoLog");
  ASSERT_TRUE(waitUntil([&] {
    return log->toPlainText().contains(QStringLiteral("[NES] Canceled by user")) &&
           QThreadPool::globalInstance()->activeThreadCount() == 0;
  }, 30000));
  held.released = true;
  // The panel, kept open by its log, and the status line say how it ended,
  // not the stopped download's amounts.
  EXPECT_EQ(named<QLabel>("lblInfo")->text(), QStringLiteral("Canceled by user"));
  EXPECT_EQ(form().statusText(), QStringLiteral("Canceled by user"));
  click("btnStop");  // now "CLOSE": the panel goes and the page is usable again
  ASSERT_TRUE(waitUntil([&] { return named<QWidget>("btnDownload")->isEnabled(); }));
  auto left = [&] {
    return QDir(root() + QStringLiteral("DOWNLOADS")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  EXPECT_EQ(left(), QStringList{});
  EXPECT_EQ(readFile(root() + QStringLiteral("ROMs/NES/Mine.7z")), QByteArray("user's own"));

  tick(named<QAbstractButton>("chkDownloadNoDelete"));
  answerNextMessageBox(QMessageBox::Yes);  // "Download data ?"
  click("btnDownload");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root() + QStringLiteral("ROMs/NES/Contra.7z")); }, 60000));
  ASSERT_TRUE(waitUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000));
  EXPECT_EQ(left(), QStringList{});
  EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("ROMs/NES/Mine.7z")));  // the clean mode
}

// Packs that fail: the NES pack is not on the server (404), the SNES pack's
// archive holds a member outside its folder. Each platform's log says why
// it failed (and never "Files received" for a download that failed), and the
// job ends with its failure, not with a synchronisation's summary.
TEST_F(DatabaseTabWindowTest, FailedPacksSayWhyAndTheJobEndsWithTheFailure) {
  ScopedTestCa ca;
  HttpsFixture server;
  server.addFile(QStringLiteral("packs/SNES.7z"),
                 packed7z({{QStringLiteral("SNES/Game.7z"), "g"}, {QStringLiteral("x.txt"), "x"}},
                          {{QStringLiteral("x.txt"), QStringLiteral("../escape.txt")}}));
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("ATTACH ? AS local"), {root() + QStringLiteral("DB/LOCAL.DB")});
    db.exec(QStringLiteral("INSERT INTO local.download(platform,link,path,info) VALUES(1,?,'NES',''),(2,?,'SNES','')"),
            {server.url(QStringLiteral("/packs/NES.7z")), server.url(QStringLiteral("/packs/SNES.7z"))});
  }
  writeFile(root() + QStringLiteral("ROMs/NES/Mine.7z"), "user's own");
  start();
  page("tsScarData");
  tick(named<QCheckBox>("chkSysNES"));
  tick(named<QCheckBox>("chkSysSNES"));
  answerNextMessageBox(QMessageBox::Yes);  // "Download data ?"
  click("btnDownload");
  auto* log = named<QPlainTextEdit>("mmoLog");
  ASSERT_TRUE(waitUntil([&] {
    return log->toPlainText().contains(QStringLiteral("[SNES] Something went wrong")) && !form().tmrETA()->isActive() &&
           QThreadPool::globalInstance()->activeThreadCount() == 0;
  }, 60000)) << log->toPlainText().toStdString() << "\nETA " << form().tmrETA()->isActive() << " threads "
             << QThreadPool::globalInstance()->activeThreadCount();
  const QString text = log->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("[NES] Something went wrong: the download failed (aria2c exit code 3)")))
      << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("[NES] Files received"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("[SNES] Something went wrong: the archive could not be unpacked: ")) &&
              text.contains(QStringLiteral("../escape.txt")))
      << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Synchronization completed"))) << text.toStdString();
  EXPECT_EQ(named<QLabel>("lblInfo")->text(), QStringLiteral("No system pack was installed: see the log"));
  EXPECT_EQ(form().statusText(), QStringLiteral("No system pack was installed: see the log"));
  EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("escape.txt")));
  EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("DOWNLOADS/escape.txt")));
  EXPECT_EQ(readFile(root() + QStringLiteral("ROMs/NES/Mine.7z")), QByteArray("user's own"));
  const QString errors = QString::fromUtf8(readFile(root() + QStringLiteral("LOG/error.log")));
  EXPECT_TRUE(errors.contains(QStringLiteral("[NES] Something went wrong: the download failed"))) << errors.toStdString();
  click("btnStop");  // "CLOSE"
}

// The window as the program opens it: the platform boxes and the command
// buttons of each panel are all on screen without scrolling, so a user who
// ticks a platform sees the button that starts the job.
TEST_F(DatabaseTabWindowTest, TheCommandButtonsAreInViewAtTheStartSize) {
  writeFile(root() + QStringLiteral("ROMs/NES/Contra.nes"), "c");
  start();
  page("tsScarData");
  ASSERT_GE(form().height(), 700);  // the program's first size, 1600 by 750
  const auto inView = [](QWidget* w) {
    return w && w->isVisible() && w->visibleRegion().boundingRect() == w->rect();
  };
  EXPECT_TRUE(inView(named<QWidget>("chkSysNES")));
  const std::pair<const char*, const char*> panels[] = {
      {nullptr, "btnSync"}, {nullptr, "btnGetInfo"}, {"btnDBClean", "btnInfoClear"}, {"btnDBDownload", "btnDownload"}};
  for (const auto& [menu, button] : panels) {
    if (menu) click(menu);
    EXPECT_TRUE(inView(named<QWidget>(button))) << button;
  }
  // A window smaller than that still shows them; the platform boxes scroll.
  form().resize(1200, 560);
  click("btnDBScarper");
  EXPECT_TRUE(waitUntil([&] { return inView(named<QWidget>("btnSync")); }));
}

// The NES pack comes slowly: while the server holds its second half, the
// panel's headline shows the amount, connections and speed and the bar the
// percentage, as aria2c reports them each second. The global thread pool is
// as small as on a machine with one processor (or one whose pool other
// work keeps busy): the window keeps painting while the download job, which
// waits for the main thread, holds a thread of it.
TEST_F(DatabaseTabWindowTest, APackDownloadShowsItsProgressWhileItRuns) {
  auto* pool = QThreadPool::globalInstance();
  const int poolSize = pool->maxThreadCount();
  pool->setMaxThreadCount(1);
  const auto restorePool = qScopeGuard([&] { pool->setMaxThreadCount(poolSize); });
  MainThreadStallWatch stall(20000);
  const auto noStall = qScopeGuard([&] {
    EXPECT_FALSE(stall.stalled()) << "the window stopped: it waited for the thread pool the download job held";
  });
  ScopedTestCa ca;
  HeldDownload held;
  {
    QTemporaryDir work;
    const QString pack = work.path() + QStringLiteral("/NESPACK.7z");
    QTemporaryDir game;
    make7z(game.path() + QStringLiteral("/g.7z"), {{QStringLiteral("Contra.nes"), randomBytes(3000000)}});
    make7z(pack, {{QStringLiteral("NES/Contra.7z"), readFile(game.path() + QStringLiteral("/g.7z"))}}, {QStringLiteral("-mx=0")});
    held.bytes = readFile(pack);
  }
  HttpsFixture server{QStringLiteral("127.0.0.1"), [&held](httplib::Server& s) { held.route(s, "/packs/NESPACK.7z"); }};
  const auto release = qScopeGuard([&held] { held.released = true; });
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("ATTACH ? AS local"), {root() + QStringLiteral("DB/LOCAL.DB")});
    db.exec(QStringLiteral("INSERT INTO local.download(platform,link,path,info) VALUES(1,?,'NES','')"),
            {server.url(QStringLiteral("/packs/NESPACK.7z"))});
  }
  start();
  page("tsScarData");
  tick(named<QCheckBox>("chkSysNES"));
  answerNextMessageBox(QMessageBox::Yes);  // "Download data ?"
  click("btnDownload");
  auto* info = named<QLabel>("lblInfo");
  auto* bar = named<QProgressBar>("prbBar1");
  static const QRegularExpression amounts(QStringLiteral("Downloaded: [0-9.]+[KM]iB Connections: [0-9]+ Seeds:  Speed: \\S+"));
  // The readout and the percentage while the second half is held back.
  const bool shown = waitUntil([&] {
    return held.halfSent && amounts.match(info->text()).hasMatch() && bar->value() > 0;
  }, 30000);
  const int percent = bar->value();
  const QString text = info->text();
  held.released = true;
  EXPECT_TRUE(shown) << "shown while the download ran: " << text.toStdString() << " " << percent << "%";
  EXPECT_TRUE(text.contains(PlatformName(1))) << text.toStdString();
  EXPECT_GT(percent, 0);
  EXPECT_LT(percent, 100);
  EXPECT_TRUE(bar->text().endsWith(QLatin1Char('%')));
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root() + QStringLiteral("ROMs/NES/Contra.7z")); }, 60000));
  ASSERT_TRUE(waitUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000));
}

// A pack download after one that failed: while the second one runs, the
// status line names the download under way, not the failure before it.
TEST_F(DatabaseTabWindowTest, ASecondPackDownloadNamesItselfNotTheLastFailure) {
  ScopedTestCa ca;
  HeldDownload held;
  {
    QTemporaryDir work;
    const QString pack = work.path() + QStringLiteral("/SNESPACK.7z");
    QTemporaryDir game;
    make7z(game.path() + QStringLiteral("/g.7z"), {{QStringLiteral("Zelda.sfc"), randomBytes(600000)}});
    make7z(pack, {{QStringLiteral("SNES/Zelda.7z"), readFile(game.path() + QStringLiteral("/g.7z"))}}, {QStringLiteral("-mx=0")});
    held.bytes = readFile(pack);
  }
  HttpsFixture server{QStringLiteral("127.0.0.1"), [&held](httplib::Server& s) { held.route(s, "/packs/SNESPACK.7z"); }};
  const auto release = qScopeGuard([&held] { held.released = true; });
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("ATTACH ? AS local"), {root() + QStringLiteral("DB/LOCAL.DB")});
    db.exec(QStringLiteral("INSERT INTO local.download(platform,link,path,info) VALUES(1,?,'NES',''),(2,?,'SNES','')"),
            {server.url(QStringLiteral("/packs/NES.7z")), server.url(QStringLiteral("/packs/SNESPACK.7z"))});
  }
  start();
  page("tsScarData");
  const QString failed = QStringLiteral("No system pack was installed: see the log");
  tick(named<QCheckBox>("chkSysNES"));
  answerNextMessageBox(QMessageBox::Yes);  // "Download data ?"
  click("btnDownload");
  ASSERT_TRUE(waitUntil([&] {
    return form().statusText() == failed && QThreadPool::globalInstance()->activeThreadCount() == 0;
  }, 60000)) << form().statusText().toStdString();
  click("btnStop");  // "CLOSE"
  ASSERT_TRUE(waitUntil([&] { return named<QWidget>("btnDownload")->isEnabled(); }));

  tick(named<QCheckBox>("chkSysNES"));
  tick(named<QCheckBox>("chkSysSNES"));
  answerNextMessageBox(QMessageBox::Yes);  // "Download data ?"
  click("btnDownload");
  const bool held1 = waitUntil([&] { return held.halfSent.load(); }, 30000);
  const QString during = form().statusText();
  held.released = true;
  ASSERT_TRUE(held1);
  EXPECT_NE(during, failed);
  EXPECT_EQ(during, QStringLiteral("Downloading: ") + PlatformName(2));
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root() + QStringLiteral("ROMs/SNES/Zelda.7z")); }, 60000));
  ASSERT_TRUE(waitUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000));
}

// The user's PSX game was catalogued earlier with empty texts. The NES pack
// is downloaded with PSX ticked too: the sync that ends the job catalogues
// the pack's game, and the PSX game's rows stay as they were, value for
// value (the empty texts not turned into NULL).
TEST_F(DatabaseTabWindowTest, APackDownloadLeavesTheRowsOfTheGamesItDidNotTouchAsTheyWere) {
  ScopedTestCa ca;
  HttpsFixture server;
  {
    QTemporaryDir game;
    make7z(game.path() + QStringLiteral("/g.7z"), {{QStringLiteral("Contra.nes"), randomBytes(20000)}});
    server.addFile(QStringLiteral("packs/NES.7z"),
                   packed7z({{QStringLiteral("NES/Contra.7z"), readFile(game.path() + QStringLiteral("/g.7z"))}}));
  }
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    db.exec(QStringLiteral("ATTACH ? AS local"), {root() + QStringLiteral("DB/LOCAL.DB")});
    db.exec(QStringLiteral("INSERT INTO local.download(platform,link,path,info) VALUES(1,?,'NES','')"),
            {server.url(QStringLiteral("/packs/NES.7z"))});
  }
  make7z(root() + QStringLiteral("ROMs/PSX/Crash.7z"), {{QStringLiteral("Crash.bin"), randomBytes(30000)}});
  start();
  page("tsScarData");
  auto* log = named<QPlainTextEdit>("mmoLog");
  tick(named<QCheckBox>("chkSysPSX"));
  answerNextMessageBox(QMessageBox::Yes);  // "Synchronize data ?"
  click("btnSync");
  ASSERT_TRUE(waitUntil([&] { return log->toPlainText().contains(QStringLiteral("Synchronization completed")); }, 30000))
      << log->toPlainText().toStdString();
  click("btnStop");
  ASSERT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Crash' AND platform = 8 AND "
                                          "[year] = '' AND publisher = '' AND genre = '' AND players = ''"))
                .toInt(),
            1)
      << CatalogueRows().join('\n').toStdString();
  const QStringList before = CatalogueRows();

  tick(named<QCheckBox>("chkSysNES"));
  answerNextMessageBox(QMessageBox::Yes);  // "Download data ?"
  click("btnDownload");
  ASSERT_TRUE(waitUntil([&] {
    return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Contra' AND platform = 1")).toInt() == 1 &&
           log->toPlainText().contains(QStringLiteral("Synchronization completed")) &&
           QThreadPool::globalInstance()->activeThreadCount() == 0;
  }, 60000)) << log->toPlainText().toStdString();
  EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("[PSX] Added: [0] Deleted: [0]"))) << log->toPlainText().toStdString();
  EXPECT_EQ(WholeRows(QStringLiteral("games_7z"), QStringLiteral("platform <> 1")) +
                WholeRows(QStringLiteral("games"), QStringLiteral("platform <> 1")),
            before);
  click("btnStop");  // "CLOSE"
}

// The fetch of data looks for the games that lack data: a game the sync
// catalogued with empty texts is one of them, and gets the reference
// catalogue's year and publisher.
TEST_F(DatabaseTabWindowTest, TheFetchOfDataFillsAGameTheSyncLeftWithEmptyTexts) {
  make7z(root() + QStringLiteral("ROMs/NES/Contra.7z"), {{QStringLiteral("Contra.nes"), randomBytes(20000)}});
  start();
  page("tsScarData");
  auto* log = named<QPlainTextEdit>("mmoLog");
  tick(named<QCheckBox>("chkSysNES"));
  answerNextMessageBox(QMessageBox::Yes);  // "Synchronize data ?"
  click("btnSync");
  ASSERT_TRUE(waitUntil([&] { return log->toPlainText().contains(QStringLiteral("Synchronization completed")); }, 30000))
      << log->toPlainText().toStdString();
  click("btnStop");
  ASSERT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE name = 'Contra' AND [year] = '' AND "
                                          "publisher = ''"))
                .toInt(),
            1);
  MainDB->exec(QStringLiteral("INSERT INTO local.gamesdb(name,platform,year,publisher,genre,players,folder) "
                              "VALUES('Contra',1,'1988','Konami','Action','2','contra')"));
  // Data only: with art asked for, every game is visited whatever it holds.
  for (const char* option : {"chkPoster", "chkPosterBack", "chkScreen", "chkMusic"})
    if (named<QCheckBox>(option)->isChecked()) tick(named<QCheckBox>(option));
  answerNextMessageBox(QMessageBox::Yes);  // "Receive data ?"
  click("btnGetInfo");
  ASSERT_TRUE(waitUntil([&] {
    return log->toPlainText().contains(QStringLiteral("REPORT:")) && QThreadPool::globalInstance()->activeThreadCount() == 0;
  }, 30000)) << log->toPlainText().toStdString();
  const auto row = MainDB->query(QStringLiteral("SELECT [year],publisher FROM games_7z WHERE name = 'Contra'"));
  ASSERT_EQ(row->rowCount(), 1);
  EXPECT_EQ(row->text(0, 0), QStringLiteral("1988")) << log->toPlainText().toStdString();
  EXPECT_EQ(row->text(0, 1), QStringLiteral("Konami"));
  click("btnStop");  // "CLOSE"
}
