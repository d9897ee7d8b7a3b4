// The video search in the running program: the art tab's button searches
// the site (on loopback) for the selected game, the thumbnails fill rows of
// three with their pictures, a click plays the video in the embedded player,
// the hover buttons add to the playlist and search for similar videos; a
// second search is never mixed with the first, a foreign page finds nothing,
// and the site's titles stay plain text. The pages are read in the
// background: the window goes on while the site keeps a page waiting, and a
// search started meanwhile wins over the one still waiting.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QScrollArea>
#include <QApplication>
#include <QWheelEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app_session.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "media/mpv_player.h"
#include "media/video_files.h"
#include "support/https_fixture.h"
#include "support/test_app.h"
#include "support/video_fixtures.h"
#include "support/video_site_fixtures.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/main_feedback.h"
#include "ui/main_form.h"
#include "ui/video/you_tube.h"
#include "ui/video/you_tube_search.h"
#include "ui/widgets/image_label.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

const QString kGame = QStringLiteral("Super Mario Bros. (W) [!]");
// Titles from the site that look like markup.
const QString kMarkupTitle = QStringLiteral("Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt;");

class VideoSearchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    // Outside TEMP, which the program empties at its start: the stand-in
    // yt-dlp copies it whenever a download runs.
    m_video = m_app->path() + QStringLiteral("fixture.mkv");
    ASSERT_TRUE(makeTestVideo(m_video, 3.0));
    {
      QFile f(m_video);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      m_videoBytes = f.readAll().toStdString();
    }
    writeStandInYtDlp(m_app->path() + QStringLiteral("UTILS/x64/yt-dlp"), m_video, m_app->path() + QStringLiteral("yt.log"));
    {
      Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(1,?,1,1000,1)"), {kGame});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(1,1,?,1,'4|128|128',1000,1)"),
              {kGame + QStringLiteral(".nes")});
    }
    IniFile profiles(m_app->path() + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(kSettings, QStringLiteral("chkNoOnline"), true);
    ini.WriteString(kSettings, QStringLiteral("VideoSiteUrl"), m_site.baseUrl());
    ini.WriteString(kSettings, QStringLiteral("VideoImagesUrl"), m_site.baseUrl());
    ini.WriteInteger(kSettings, QStringLiteral("YouTubeCheckPort"), m_site.port());
    ini.UpdateFile();
  }
  void TearDown() override {
    openGate();
    if (m_session) m_session->close();
    m_session.reset();
    m_app.reset();
  }

  // The site: results by the query's words, pictures by the id's prefix,
  // the watch address serving the fixture video.
  void routes(httplib::Server& s) {
    s.Get("/results", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string q = req.get_param_value("search_query");
      QByteArray page;
      const QString base = m_site.baseUrl();
      if (q.find("Mario") != std::string::npos)
        page = makeResultsPage(20, QStringLiteral("a"), base, 1500000, kMarkupTitle);
      else if (q.find("Okay") != std::string::npos)
        page = makeResultsPage(6, QStringLiteral("ok"), base, 200000);
      else if (q.find("Dotted") != std::string::npos)
        page = makeResultsPage(3, QStringLiteral("dot"), base, 200000, QStringLiteral("..Dotted video"));
      else if (q.find("video") != std::string::npos)
        page = makeResultsPage(20, QStringLiteral("b"), base, 200000);
      else if (q.find("Slow") != std::string::npos)
        page = makeResultsPage(20, QStringLiteral("slow"), base, 200000);
      else if (q.find("Held") != std::string::npos)
        page = makeResultsPage(3, QStringLiteral("held"), base, 200000);
      else if (q.find("Late") != std::string::npos) {
        // Held until the test lets it go (or long after any test gave up).
        std::unique_lock lock(m_gateMutex);
        m_gateCv.wait_for(lock, std::chrono::seconds(30), [this] { return m_gateOpen; });
        page = makeResultsPage(20, QStringLiteral("late"), base, 200000);
      } else if (q.find("Broken") != std::string::npos) {
        res.status = 500;
        return;
      } else
        page = "<html><body>Something went wrong</body></html>";
      res.set_content(page.toStdString(), "text/html");
      if (q.find("Late") != std::string::npos) ++m_lateServed;
    });
    s.Get(R"(/vi/([A-Za-z]+)id(\d+)/(hq|mqdefault).jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string prefix = req.matches[1];
      QColor c = Qt::red;
      if (prefix == "b") c = Qt::blue;
      if (prefix == "held") {
        // Held like the "Late" page, by the same gate.
        ++m_heldAsked;
        std::unique_lock lock(m_gateMutex);
        m_gateCv.wait_for(lock, std::chrono::seconds(30), [this] { return m_gateOpen; });
        ++m_heldServed;
      }
      if (prefix == "slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        c = Qt::green;
      }
      res.set_content(makeThumbJpeg(320, 180, c).toStdString(), "image/jpeg");
    });
    s.Get("/watch", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.has_param("list"))
        res.set_content(makePlaylistPage(req.get_param_value("list") == "PLlong" ? 20 : 5, QStringLiteral("b")).toStdString(),
                        "text/html");
      else
        res.set_content(m_videoBytes, "video/x-matroska");
    });
  }

  void start() {
    m_session = std::make_unique<AppSession>();
    m_session->start();
    ASSERT_TRUE(waitUntil([&] { return !form().tmrETA()->isActive() && ListReady; }));
    form().show();
    // The player's output switched off as a user would type it.
    auto* opts = named<QLineEdit>("edtYouTubeMPVOptions");
    opts->setFocus();
    opts->selectAll();
    QTest::keyClick(opts, Qt::Key_Delete);
    QTest::keyClicks(opts, QStringLiteral("vo=null, ao=null"));
  }
  void openGate() {
    {
      std::lock_guard lock(m_gateMutex);
      m_gateOpen = true;
    }
    m_gateCv.notify_all();
  }
  // A page is read in the background: the box gets its result set when it comes.
  void waitForPage() { ASSERT_TRUE(waitUntil([&] { return !videoSearch().pageLoading(); })) << trail(); }
  TMainForm& form() { return m_session->form(); }
  TYouTube& video() { return *form().video(); }
  VideoSearch& videoSearch() { return *form().videoSearch(); }
  template <typename T = QWidget>
  T* named(const QString& name) {
    return FindNamedAs<T>(&form(), name);
  }
  void selectGame() {
    auto* list = named<QTableView>(QStringLiteral("lvGames"));
    ASSERT_GT(list->model()->rowCount(), 0);
    clickRow(list, 0);
  }
  void click(const QString& name) {
    auto* b = named<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    ASSERT_TRUE(b->isEnabled()) << name.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // The program's logs and the site's requests, for a failure's message.
  std::string trail() {
    QString out;
    for (const QFileInfo& fi : QDir(m_app->path() + QStringLiteral("LOG")).entryInfoList(QDir::Files)) {
      QFile f(fi.filePath());
      if (f.open(QIODevice::ReadOnly)) out += fi.fileName() + QStringLiteral(":\n") + QString::fromUtf8(f.readAll());
    }
    for (const RecordedRequest& r : m_site.requests()) out += r.path + QLatin1Char('?') + r.query + QLatin1Char('\n');
    return out.toStdString();
  }
  QWidget* box() { return named<QScrollArea>(QStringLiteral("scrlbxYouTubePlayList"))->widget(); }
  QList<QFrame*> panels() { return box()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly); }
  QFrame* panel(int i) { return named<QFrame>(QStringLiteral("pnlYTThumb%1").arg(i)); }
  ImageLabel* image(int i) { return named<ImageLabel>(QStringLiteral("imgYTThumb%1").arg(i)); }
  // The colour in the middle of a thumbnail's picture.
  QColor pictureColour(int i) {
    const QPixmap p = image(i)->pixmap();
    return p.isNull() ? QColor() : p.toImage().pixelColor(p.width() / 2, p.height() / 2);
  }
  static bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
  }
  QStringList visibleButtons() {
    QStringList out;
    for (QToolButton* b : box()->findChildren<QToolButton*>())
      if (b->isVisible()) out << b->parentWidget()->objectName() + QLatin1Char('.') + b->objectName();
    return out;
  }
  void hover(QWidget* w) {
    QTest::mouseMove(w, QPoint(w->width() - 10, w->height() / 2));
    QApplication::processEvents();
  }

  // The gate of the "Late" results page; it outlives the site.
  std::mutex m_gateMutex;
  std::condition_variable m_gateCv;
  bool m_gateOpen = false;
  std::atomic<int> m_lateServed{0};
  // Requests for the held pictures that reached the site, and those it answered.
  std::atomic<int> m_heldAsked{0};
  std::atomic<int> m_heldServed{0};
  ScopedTestCa m_ca;
  HttpsFixture m_site{QStringLiteral("127.0.0.1"), [this](httplib::Server& s) { routes(s); }};
  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
  QString m_video;
  std::string m_videoBytes;
};

TEST_F(VideoSearchWindowTest, TheGameSearchShowsThumbnailsInRowsOfThreeAndAClickPlays) {
  start();
  selectGame();
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  EXPECT_EQ(form().tpMain()->currentWidget()->objectName(), QStringLiteral("tsYouTube"));
  // The short name and the platform's pattern went to the site (the server
  // records the query decoded: each "+" is a blank again).
  QStringList asked;
  for (const RecordedRequest& r : m_site.requests())
    if (r.path == QLatin1String("/results")) asked << r.query;
  EXPECT_EQ(asked, QStringList{QStringLiteral("search_query=Super Mario Bros. NES")});
  // The default limit: 12 of the page's 20 results.
  ASSERT_EQ(panels().size(), 12) << trail();
  EXPECT_EQ(videoSearch().YouTubeCodes.size(), 12);
  EXPECT_EQ(panel(2)->pos(), QPoint(313, 1));
  EXPECT_EQ(panel(3)->pos(), QPoint(1, 92));
  EXPECT_EQ(panel(11)->pos(), QPoint(313, 274));
  EXPECT_EQ(panel(0)->size(), QSize(154, 89));
  // Each picture comes, scaled to fit.
  ASSERT_TRUE(waitUntil([&] { return videoSearch().thumbsShown() == 12; }));
  EXPECT_EQ(image(5)->pixmap().size(), QSize(150, 84));
  EXPECT_TRUE(near(pictureColour(5), Qt::red));
  // The site's title is a hint of plain text.
  QTextDocument hint;
  hint.setHtml(image(0)->toolTip());
  EXPECT_EQ(hint.toPlainText(), videoSearch().YouTubeCodes.at(0).split(QStringLiteral("%S%")).at(1));
  EXPECT_TRUE(hint.toPlainText().contains(QStringLiteral("&amp;")));
  // A game search does not play by itself.
  EXPECT_FALSE(video().player()->hasHandle());

  // Clicking a thumbnail plays it in the embedded player.
  QTest::mouseClick(image(4), Qt::LeftButton);
  EXPECT_EQ(video().YTI.Code, videoHitId(QStringLiteral("a"), 4));
  EXPECT_EQ(video().YTI.Num, 4);
  EXPECT_EQ(video().YTI.Pl, 1);
  EXPECT_TRUE(panel(4)->property("current").toBool());
  EXPECT_FALSE(panel(0)->property("current").toBool());
  ASSERT_NE(video().Disp(), nullptr);
  // The search button that started it rests while the player is open.
  EXPECT_FALSE(FindNamedAs<QAbstractButton>(&form(), QStringLiteral("btnYouTube"))->isEnabled());
  EXPECT_TRUE(form().tmrMPV()->isActive());
  EXPECT_EQ(Tag(form().tmrMPV()), 0);
  ASSERT_TRUE(waitUntil([&] { return video().Duration > 0; }, 20000));
  EXPECT_GE(m_site.count(QStringLiteral("/watch")), 1);
  // A screenshot joins the selected game's pictures, and the art page,
  // looked at while the video plays, shows them again at once: its
  // next-picture button finds the new one. The list plays on from video to
  // video, and between two of them the player holds no picture: a click
  // there adds none (the status line says nothing of it), and the user
  // clicks again.
  form().tpMain()->setCurrentIndex(0);
  auto* nextPicture = named<QAbstractButton>(QStringLiteral("btnImgNext"));
  EXPECT_FALSE(nextPicture->isEnabled());
  auto* screenshot = named<QAbstractButton>(QStringLiteral("btnYouTubeScr"));
  const auto screenshotAdded = [&] {
    if (!screenshot->isEnabled()) return false;  // the player is loading the next video
    QTest::mouseClick(screenshot, Qt::LeftButton);
    return form().statusText().startsWith(LangStr(77, QStringLiteral("Added screenshot")));
  };
  ASSERT_TRUE(waitUntil(screenshotAdded)) << form().statusText().toStdString() << trail();
  EXPECT_TRUE(waitUntil([&] { return nextPicture->isEnabled(); })) << trail();
}

TEST_F(VideoSearchWindowTest, TheHoverButtonsAddToThePlaylistAndFindSimilarVideos) {
  start();
  selectGame();
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 12) << trail();
  // Hovering shows only the hovered panel's four buttons.
  hover(panel(4));
  QStringList shown = visibleButtons();
  shown.sort();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("pnlYTThumb4.btnYouTubeAdvMenu0"), QStringLiteral("pnlYTThumb4.btnYouTubeAdvMenu1"),
                                QStringLiteral("pnlYTThumb4.btnYouTubeAdvMenu2"), QStringLiteral("pnlYTThumb4.btnYouTubeAdvMenu3")}));
  hover(image(7));
  EXPECT_EQ(visibleButtons().size(), 4);
  EXPECT_TRUE(visibleButtons().first().startsWith(QStringLiteral("pnlYTThumb7.")));

  // Button 0: the video goes into the playlist.
  auto* add = panel(7)->findChild<QToolButton*>(QStringLiteral("btnYouTubeAdvMenu0"));
  QTest::mouseClick(add, Qt::LeftButton);
  const auto rows = MainDB->query(QStringLiteral("SELECT link, descr FROM youtube"));
  ASSERT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(rows->text(0, 0), videoHitId(QStringLiteral("a"), 7));
  EXPECT_EQ(rows->text(0, 1), QStringLiteral("a video 7"));

  // Button 3: a search for the title; the new set replaces the old one.
  auto* similar = panel(7)->findChild<QToolButton*>(QStringLiteral("btnYouTubeAdvMenu3"));
  QTest::mouseClick(similar, Qt::LeftButton);
  waitForPage();
  ASSERT_EQ(panels().size(), 12) << trail();
  for (const QString& line : videoSearch().YouTubeCodes) EXPECT_TRUE(line.startsWith(QStringLiteral("bid"))) << line.toStdString();
  ASSERT_TRUE(waitUntil([&] { return videoSearch().thumbsShown() == 12; }));
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(near(pictureColour(i), Qt::blue)) << i;
  EXPECT_FALSE(video().player()->hasHandle());
}

TEST_F(VideoSearchWindowTest, ASecondSearchIsNeverMixedWithTheFirst) {
  start();
  selectGame();
  // A free-text search whose pictures come slowly, then the game search.
  auto* search = named<QComboBox>(QStringLiteral("cbbSearch"));
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("Slow"));
  click(QStringLiteral("btnSearchYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 12) << trail();
  EXPECT_TRUE(videoSearch().YouTubeCodes.first().startsWith(QStringLiteral("slowid")));
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 12) << trail();
  for (const QString& line : videoSearch().YouTubeCodes) EXPECT_TRUE(line.startsWith(QStringLiteral("aid"))) << line.toStdString();
  // Every slow picture has been sent, and none lands on the new panels.
  ASSERT_TRUE(waitUntil([&] {
    int slow = 0;
    for (const RecordedRequest& r : m_site.requests()) slow += r.path.startsWith(QStringLiteral("/vi/slowid"));
    return slow == 12 && videoSearch().thumbsShown() == 12;
  }, 20000));
  // Every download of a picture has ended and handed its picture over.
  ASSERT_TRUE(waitPoolIdle(*videoSearch().siteTasks(), 20000));
  EXPECT_EQ(videoSearch().thumbsShown(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(near(pictureColour(i), Qt::red)) << i;
}

// A page without the results' parts, and a page the site fails to give:
// the box empties, nothing plays, and a failure is logged.
TEST_F(VideoSearchWindowTest, AForeignPageFindsNothing) {
  start();
  selectGame();
  struct Case {
    const char* text;
    const char* logged;  // in the error log afterwards; empty: nothing expected
  };
  for (const Case& c : {Case{"Unknown", ""}, Case{"Broken", "GetYouTubePlayList: HTTP 500"}}) {
    click(QStringLiteral("btnYouTube"));
    waitForPage();
    ASSERT_EQ(panels().size(), 12) << trail();
    auto* search = named<QComboBox>(QStringLiteral("cbbSearch"));
    search->setFocus();
    search->lineEdit()->selectAll();
    QTest::keyClicks(search, QLatin1String(c.text));
    click(QStringLiteral("btnSearchYouTube"));
    waitForPage();
    EXPECT_TRUE(panels().isEmpty()) << c.text;
    EXPECT_TRUE(videoSearch().YouTubeCodes.isEmpty()) << c.text;
    EXPECT_TRUE(form().statusText().contains(QStringLiteral("nothing found"))) << form().statusText().toStdString();
    EXPECT_EQ(Tag(named<QScrollArea>(QStringLiteral("scrlbxYouTubePlayList"))), 1) << c.text;
    EXPECT_FALSE(video().player()->hasHandle()) << c.text;
    if (*c.logged) {
      QFile log(m_app->path() + QStringLiteral("LOG/error.log"));
      ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.text;
      EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QLatin1String(c.logged))) << trail();
    }
  }
}

// The site holds a results page back: the click that asked for it returns,
// the window goes on (a timer fires, another search runs), and the search
// started meanwhile fills the box; the held page, let go afterwards, never
// replaces it.
TEST_F(VideoSearchWindowTest, TheWindowGoesOnWhileAPageIsHeldAndALaterSearchWins) {
  start();
  selectGame();
  auto* search = named<QComboBox>(QStringLiteral("cbbSearch"));
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("Late"));
  click(QStringLiteral("btnSearchYouTube"));
  ASSERT_TRUE(waitUntil([&] { return m_site.count(QStringLiteral("/results")) == 1; })) << trail();
  EXPECT_TRUE(videoSearch().pageLoading());
  EXPECT_EQ(m_lateServed, 0);
  // The event loop runs while the page is held.
  bool fired = false;
  QTimer::singleShot(0, &form(), [&] { fired = true; });
  ASSERT_TRUE(waitUntil([&] { return fired; }));
  EXPECT_TRUE(videoSearch().pageLoading());

  // The game search, clicked while the first page is held, fills the box.
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  EXPECT_EQ(m_lateServed, 0);
  ASSERT_EQ(panels().size(), 12) << trail();
  for (const QString& line : videoSearch().YouTubeCodes) EXPECT_TRUE(line.startsWith(QStringLiteral("aid"))) << line.toStdString();

  // The held page goes out now; once every task of the pool is through, the
  // box still holds the game search's results and pictures.
  openGate();
  ASSERT_TRUE(waitUntil([&] { return m_lateServed == 1; })) << trail();
  ASSERT_TRUE(waitUntil([&] {
    return QThreadPool::globalInstance()->activeThreadCount() == 0 && videoSearch().siteTasks()->activeThreadCount() == 0 &&
           videoSearch().thumbsShown() == 12;
  }, 20000));
  QApplication::processEvents();
  EXPECT_FALSE(videoSearch().pageLoading());
  ASSERT_EQ(panels().size(), 12) << trail();
  for (const QString& line : videoSearch().YouTubeCodes) EXPECT_TRUE(line.startsWith(QStringLiteral("aid"))) << line.toStdString();
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(near(pictureColour(i), Qt::red)) << i;
  int latePictures = 0;
  for (const RecordedRequest& r : m_site.requests()) latePictures += r.path.startsWith(QStringLiteral("/vi/lateid"));
  EXPECT_EQ(latePictures, 0);
}

// The program ends while the site holds the pictures of one search and the
// results page of the next: the close waits for neither, and the tasks that
// waited on them end with the window (a task left behind would report to a
// video object that is gone).
TEST_F(VideoSearchWindowTest, TheProgramEndsWhileThePicturesAndAPageAreHeld) {
  start();
  selectGame();
  auto* search = named<QComboBox>(QStringLiteral("cbbSearch"));
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("Held"));
  click(QStringLiteral("btnSearchYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 3) << trail();
  ASSERT_TRUE(waitUntil([&] { return m_heldAsked == 3; })) << trail();
  search->lineEdit()->selectAll();
  QTest::keyClicks(search, QStringLiteral("Late"));
  click(QStringLiteral("btnSearchYouTube"));
  ASSERT_TRUE(waitUntil([&] { return m_site.count(QStringLiteral("/results")) == 2; })) << trail();
  // Three picture tasks and the page's wait on the site.
  ASSERT_TRUE(waitUntil([&] { return videoSearch().siteTasks()->activeThreadCount() == 4; }));
  EXPECT_EQ(videoSearch().thumbsShown(), 0);
  EXPECT_TRUE(videoSearch().pageLoading());

  m_session->close();
  // Nothing the site held has gone out yet: the close did not wait for it.
  EXPECT_EQ(m_heldServed, 0);
  EXPECT_EQ(m_lateServed, 0);
  m_session.reset();
  openGate();
  ASSERT_TRUE(waitUntil([&] { return m_heldServed == 3 && m_lateServed == 1; })) << trail();
}

TEST_F(VideoSearchWindowTest, TheDefaultPlaylistButtonLoadsThePlaylistPage) {
  start();
  auto* id = named<QLineEdit>(QStringLiteral("edtYouTubePlayListID"));
  id->setFocus();
  id->selectAll();
  QTest::keyClicks(id, QStringLiteral("PLfixture"));
  click(QStringLiteral("btnYouTubeDefalutPlayList"));
  waitForPage();
  ASSERT_EQ(panels().size(), 5) << trail();
  EXPECT_EQ(videoSearch().YouTubeCodes.at(4).split(QStringLiteral("%S%")).at(1), QStringLiteral("b entry 4"));
  ASSERT_TRUE(waitUntil([&] { return videoSearch().thumbsShown() == 5; }));
  EXPECT_TRUE(near(pictureColour(4), Qt::blue));
  EXPECT_GE(m_site.count(QStringLiteral("/vi/") + videoHitId(QStringLiteral("b"), 4) + QStringLiteral("/mqdefault.jpg")), 1);
  // A playlist page never plays.
  EXPECT_FALSE(video().player()->hasHandle());
}

// The options' default buttons put the defaults back into their edits, and
// the settings file keeps them at once.
TEST_F(VideoSearchWindowTest, TheDefaultButtonsRestoreAndStoreTheOptions) {
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsOptions")));
  ASSERT_TRUE(clickPage(named<QTabWidget>(QStringLiteral("tpOptions")), QStringLiteral("tsXMPP")));
  struct Case {
    const char* button;
    const char* edit;
    const char* key;
    QString value;
  };
  const Case cases[] = {
      {"btnYTDLPDef", "edtYouTubeYTDLPFormat", "YouTubeYTDLPFormat", QStringLiteral("bestvideo[height<=1080]+bestaudio/best")},
      {"btnMPVDef", "edtYouTubeMPVOptions", "YouTubeMPVOptions",
       QStringLiteral("cache=yes,demuxer-max-bytes=157286400,demuxer-max-back-bytes=20971520,cache-initial=50,cache-secs=60")},
  };
  for (const Case& c : cases) {
    auto* edit = named<QLineEdit>(QLatin1String(c.edit));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("typed-by-the-user"));
    ASSERT_EQ(SettingsIni->ReadString(kSettings, QLatin1String(c.key)), QStringLiteral("typed-by-the-user")) << c.key;
    QTest::mouseClick(named<QAbstractButton>(QLatin1String(c.button)), Qt::LeftButton);
    EXPECT_EQ(edit->text(), c.value) << c.button;
    EXPECT_EQ(SettingsIni->ReadString(kSettings, QLatin1String(c.key)), c.value) << c.key;
  }
}

// The limit chosen on the options page: at most 6 of the page's 20. A
// playlist of 20 has no limit and overflows the box: the wheel over a
// thumbnail scrolls it by 120 pixels against the turn; with Shift it moves
// the other bar, and a turn of nothing does nothing.
TEST_F(VideoSearchWindowTest, TheChosenLimitHoldsAndTheWheelScrollsTheBox) {
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsOptions")));
  ASSERT_TRUE(clickPage(named<QTabWidget>(QStringLiteral("tpOptions")), QStringLiteral("tsXMPP")));
  ASSERT_TRUE(chooseComboText(named<QComboBox>(QStringLiteral("cbbYouTubeResults")), QStringLiteral("6")));
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
  selectGame();
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 6) << trail();
  EXPECT_EQ(videoSearch().YouTubeCodes.size(), 6);

  auto* id = named<QLineEdit>(QStringLiteral("edtYouTubePlayListID"));
  id->setFocus();
  id->selectAll();
  QTest::keyClicks(id, QStringLiteral("PLlong"));
  click(QStringLiteral("btnYouTubeDefalutPlayList"));
  waitForPage();
  ASSERT_EQ(panels().size(), 20) << trail();
  EXPECT_EQ(panel(18)->pos(), QPoint(1, 547));
  auto* area = named<QScrollArea>(QStringLiteral("scrlbxYouTubePlayList"));
  QApplication::processEvents();
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GE(bar->maximum(), 120);
  const int top = bar->value();
  struct Turn {
    int delta;
    Qt::KeyboardModifiers keys;
    int verticalMove;
  };
  int expected = top;
  for (const Turn& t : {Turn{-120, Qt::NoModifier, 120}, Turn{-120, Qt::ShiftModifier, 0}, Turn{120, Qt::NoModifier, -120},
                        Turn{0, Qt::NoModifier, 0}}) {
    QWidget* target = image(1);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, t.delta), Qt::NoButton, t.keys, Qt::NoScrollPhase,
                      false);
    // Delivered as the window system's own, as QTest delivers the mouse.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
    expected = qBound(0, expected + t.verticalMove, bar->maximum());
    EXPECT_EQ(bar->value(), expected) << t.delta << " " << int(t.keys);
  }
}

// The end of a video started from a thumbnail plays the next thumbnail; the
// end of the last one plays the first and scrolls the box back to the top.
TEST_F(VideoSearchWindowTest, TheEndOfAThumbnailsVideoPlaysTheNextOneAndTheLastWraps) {
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsOptions")));
  ASSERT_TRUE(clickPage(named<QTabWidget>(QStringLiteral("tpOptions")), QStringLiteral("tsXMPP")));
  ASSERT_TRUE(chooseComboText(named<QComboBox>(QStringLiteral("cbbYouTubeResults")), QStringLiteral("18")));
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
  selectGame();
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 18) << trail();
  auto* area = named<QScrollArea>(QStringLiteral("scrlbxYouTubePlayList"));
  struct Case {
    int clicked, next;
  };
  for (const Case& c : {Case{4, 5}, Case{17, 0}}) {
    // The user scrolls to the thumbnail and clicks it.
    area->ensureWidgetVisible(panel(c.clicked));
    QApplication::processEvents();
    const int scrolled = area->verticalScrollBar()->value();
    QTest::mouseClick(image(c.clicked), Qt::LeftButton);
    ASSERT_EQ(video().YTI.Num, c.clicked);
    ASSERT_TRUE(waitUntil([&] { return video().Duration > 0; }, 20000)) << trail();
    ASSERT_TRUE(waitUntil([&] { return video().YTI.Num == c.next; }, 30000)) << c.clicked << ' ' << trail();
    EXPECT_EQ(video().YTI.Code, videoHitId(QStringLiteral("a"), c.next));
    EXPECT_TRUE(panel(c.next)->property("current").toBool()) << c.clicked;
    EXPECT_FALSE(panel(c.clicked)->property("current").toBool()) << c.clicked;
    EXPECT_TRUE(waitUntil([&] { return video().Duration > 0; }, 20000)) << c.clicked;
    if (c.next == 0) {
      EXPECT_GT(scrolled, 0);
      EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    }
  }
}

// The first visit of the video page shows the default playlist of the
// options' id; a later visit keeps what the box shows.
TEST_F(VideoSearchWindowTest, TheFirstVisitOfTheVideoPageLoadsTheDefaultPlaylist) {
  start();
  auto* id = named<QLineEdit>(QStringLiteral("edtYouTubePlayListID"));
  id->setFocus();
  id->selectAll();
  QTest::keyClicks(id, QStringLiteral("PLvisit"));
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsYouTube")));
  ASSERT_TRUE(waitUntil([&] { return panels().size() == 5 && !videoSearch().pageLoading(); })) << trail();
  auto listRequests = [&] {
    QStringList out;
    for (const RecordedRequest& r : m_site.requests())
      if (r.path == QLatin1String("/watch") && r.query.startsWith(QStringLiteral("list="))) out << r.query;
    return out;
  };
  EXPECT_EQ(listRequests(), QStringList{QStringLiteral("list=PLvisit")});
  EXPECT_TRUE(named<QScrollArea>(QStringLiteral("scrlbxYouTubePlayList"))->isVisible());
  EXPECT_FALSE(video().player()->hasHandle());
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsYouTube")));
  QApplication::processEvents();
  waitForPage();
  EXPECT_EQ(listRequests().size(), 1);
  EXPECT_EQ(panels().size(), 5);
}

// A game search before the first visit: its results stay, and no default
// playlist is asked for then or on a later visit.
TEST_F(VideoSearchWindowTest, ASearchBeforeTheFirstVisitKeepsItsResults) {
  start();
  selectGame();
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 12) << trail();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMain")));
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsYouTube")));
  QApplication::processEvents();
  waitForPage();
  EXPECT_EQ(m_site.count(QStringLiteral("/watch")), 0) << trail();
  ASSERT_EQ(panels().size(), 12);
  for (const QString& line : videoSearch().YouTubeCodes) EXPECT_TRUE(line.startsWith(QStringLiteral("aid"))) << line.toStdString();
}

// Deleting the local copy of the playing video: the file goes, the video's
// source is its watch address again, and videos like it are searched for;
// the first of them plays, and a download fetches that one by its address.
TEST_F(VideoSearchWindowTest, DeletingTheLocalCopySearchesAgainAndPlaysTheFirstResult) {
  start();
  selectGame();
  // The game's search sets the platform (NES) the videos are kept under.
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  auto* search = named<QComboBox>(QStringLiteral("cbbSearch"));
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("Okay"));
  click(QStringLiteral("btnSearchYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 6) << trail();
  QTest::mouseClick(image(2), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return video().Duration > 0; }, 20000)) << trail();
  auto* download = named<QAbstractButton>(QStringLiteral("btnYouTubeDownload"));
  QTest::mouseClick(download, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return ImageIndex(download) == 52; }, 30000)) << trail();
  const QString local = VideoLocalPath(1, QStringLiteral("ok video 2"));
  ASSERT_TRUE(QFileInfo::exists(local));
  ASSERT_EQ(video().YTI.Source, local);

  QTest::mouseClick(download, Qt::LeftButton);
  EXPECT_FALSE(QFileInfo::exists(local));
  EXPECT_EQ(video().YTI.Source, m_site.baseUrl() + QStringLiteral("/watch?v=") + videoHitId(QStringLiteral("ok"), 2));
  EXPECT_FALSE(video().YTI.Offline);
  EXPECT_EQ(ImageIndex(download), 32);
  // The search for the video's title ("ok video 2" on its platform) finds
  // the "b" videos; the first plays.
  waitForPage();
  ASSERT_EQ(panels().size(), 12) << trail();
  ASSERT_TRUE(waitUntil([&] { return video().YTI.Code == videoHitId(QStringLiteral("b"), 0) && video().Duration > 0; }, 30000))
      << trail();
  EXPECT_TRUE(panel(0)->property("current").toBool());
  EXPECT_EQ(video().YTI.Source, m_site.baseUrl() + QStringLiteral("/watch?v=") + videoHitId(QStringLiteral("b"), 0));
  // The status line runs again: time, duration and title.
  EXPECT_TRUE(waitUntil([&] { return form().statusText().contains(QStringLiteral("Play: b video ")) &&
                                     form().statusText().contains(QStringLiteral(" / 00:00:03")); }))
      << form().statusText().toStdString();
  // A download now asks the tool for the playing video by its address
  // (the first result, or the next one once it ended).
  const QString code = video().YTI.Code, title = video().YTI.Title;
  ASSERT_TRUE(code.startsWith(QStringLiteral("bid")));
  QTest::mouseClick(download, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return ImageIndex(download) == 52; }, 30000)) << trail();
  QFile log(m_app->path() + QStringLiteral("yt.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  QStringList calls;  // the downloads among the tool's runs
  for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (line.contains(QStringLiteral("|-o|"))) calls << line;
  ASSERT_EQ(calls.size(), 2);
  EXPECT_TRUE(calls.last().contains(QStringLiteral("|") + m_site.baseUrl() + QStringLiteral("/watch?v=") + code +
                                    QStringLiteral("|")))
      << calls.last().toStdString();
  EXPECT_FALSE(calls.last().contains(local)) << calls.last().toStdString();
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, title)));
}

// A video found by a free search before any game's search has no platform:
// its copy lies in VIDEOS itself, named without the dots its title begins
// with (no hidden file, and no doubled slash in the path the tool gets),
// and deleting the copy searches the site again for its title alone, with
// no "+" left where the platform would stand.
TEST_F(VideoSearchWindowTest, AVideoOfNoPlatformWithADottedTitleIsKeptVisibleAndSearchedForCleanly) {
  start();
  auto* search = named<QComboBox>(QStringLiteral("cbbSearch"));
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("Dotted"));
  click(QStringLiteral("btnSearchYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 3) << trail();
  QTest::mouseClick(image(0), Qt::LeftButton);
  EXPECT_EQ(video().YTI.Pl, 0);
  EXPECT_EQ(video().YTI.Title, QStringLiteral("..Dotted video"));
  ASSERT_TRUE(waitUntil([&] { return video().Duration > 0; }, 20000)) << trail();
  auto* download = named<QAbstractButton>(QStringLiteral("btnYouTubeDownload"));
  QTest::mouseClick(download, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return ImageIndex(download) == 52; }, 30000)) << trail();
  const QString local = m_app->path() + QStringLiteral("VIDEOS/dotted video.mkv");
  EXPECT_EQ(video().YTI.Source, local);
  QDirIterator it(m_app->path() + QStringLiteral("VIDEOS"), QDir::Files | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  QStringList saved;
  while (it.hasNext()) saved << it.next();
  EXPECT_EQ(saved, QStringList{local});
  // The tool was asked to write exactly there.
  QFile log(m_app->path() + QStringLiteral("yt.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString calls = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(calls.contains(QStringLiteral("|-o|") + local + QLatin1Char('|'))) << calls.toStdString();

  auto searches = [&] {
    QStringList asked;
    for (const RecordedRequest& r : m_site.requests())
      if (r.path == QLatin1String("/results")) asked << r.query;
    return asked;
  };
  const int before = searches().size();
  QTest::mouseClick(download, Qt::LeftButton);
  EXPECT_FALSE(QFileInfo::exists(local));
  ASSERT_TRUE(waitUntil([&] { return searches().size() > before; })) << trail();
  waitForPage();
  // The server records the query decoded: a "+" reads as a blank.
  EXPECT_EQ(searches().last(), QStringLiteral("search_query=..Dotted video")) << trail();
}

// The window's own feedback, except that a question stays open (as a real
// one does, the event loop running under it) until the test lets it end.
class OpenQuestionSink final : public FeedbackSink {
 public:
  OpenQuestionSink(FeedbackSink* window, std::function<void()> whileOpen)
      : m_window(window), m_whileOpen(std::move(whileOpen)) {}
  QStringList asked;
  bool longTaskRunning() const override { return m_window->longTaskRunning(); }
  void showErrorWindow(const QString& t) override { m_window->showErrorWindow(t); }
  void addLogLine(const QString& l, bool r) override { m_window->addLogLine(l, r); }
  void setInfoTitle(const QString& s) override { m_window->setInfoTitle(s); }
  int messageBox(const QString& s, const QString& t, int, bool) override {
    asked << t + QLatin1Char('|') + s;
    m_whileOpen();
    return IDNO;
  }
  void setStatusText(const QString& s) override { m_window->setStatusText(s); }
  void setDbVersionCaption(const QString& c) override { m_window->setDbVersionCaption(c); }
  void setBar(int b, int p, int m) override { m_window->setBar(b, p, m); }
  void showControls(bool back) override { m_window->showControls(back); }
  void requestClose() override { m_window->requestClose(); }

 private:
  FeedbackSink* m_window;
  std::function<void()> m_whileOpen;
};

// A thumbnail's video ends while its download runs: the question to stop
// the download stays open until the download has ended and its copy has
// started, paused at the end the player keeps; answered No, the copy plays
// on from its start, and the pause picture shows it playing.
TEST_F(VideoSearchWindowTest, TheCopyThatFinishesWhileTheEndAsksPlaysWithThePlayingPicture) {
  // A yt-dlp that finishes only when the test says so.
  const QString go = m_app->path() + QStringLiteral("go");
  m_app->writeFile(QStringLiteral("UTILS/x64/yt-dlp"),
                   (QStringLiteral("#!/bin/sh\nout=\"\"; prev=\"\"\nfor a in \"$@\"; do [ \"$prev\" = \"-o\" ] && out=\"$a\"; prev=\"$a\"; done\n"
                                   "[ -z \"$out\" ] && exit 1\necho \"[download]  50.0%% of 1.00MiB\"\n"
                                   "while [ ! -f '%1' ]; do sleep 0.05; done\nmkdir -p \"$(dirname \"$out\")\" && cp '%2' \"$out\"\n")
                        .arg(go, m_video))
                       .toUtf8());
  QFile::setPermissions(m_app->path() + QStringLiteral("UTILS/x64/yt-dlp"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  start();
  selectGame();
  click(QStringLiteral("btnYouTube"));
  waitForPage();
  ASSERT_EQ(panels().size(), 12) << trail();
  auto* download = named<QAbstractButton>(QStringLiteral("btnYouTubeDownload"));
  OpenQuestionSink sink(form().feedback(), [&] {
    QFile(go).open(QIODevice::WriteOnly);
    waitUntil([&] { return ImageIndex(download) == 52; }, 30000);
  });
  setFeedbackSink(&sink);
  const auto back = qScopeGuard([&] { setFeedbackSink(form().feedback()); });
  QTest::mouseClick(image(4), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return video().Duration > 0; }, 20000)) << trail();
  QTest::mouseClick(download, Qt::LeftButton);
  ASSERT_EQ(ImageIndex(download), 6);
  ASSERT_TRUE(waitUntil([&] { return !sink.asked.isEmpty(); }, 20000)) << trail();
  EXPECT_TRUE(sink.asked.first().contains(QStringLiteral("Stop downloading ?")));
  EXPECT_EQ(ImageIndex(download), 52);
  EXPECT_EQ(video().YTI.Source, VideoLocalPath(1, QStringLiteral("a video 4")));
  ASSERT_TRUE(waitUntil([&] {
    return video().Duration > 0 && video().PlaybackTime > 0.5 &&
           !video().player()->GetPropertyBool(QStringLiteral("pause"));
  }, 20000));
  EXPECT_EQ(video().YTI.Num, 4);
  EXPECT_EQ(ImageIndex(named(QStringLiteral("imgMPVPause"))), 21);
}

}  // namespace
