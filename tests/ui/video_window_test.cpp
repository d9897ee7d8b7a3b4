// The video page in the running window: a game's local copy plays in the
// embedded area from the playlist, driven by the window's own controls;
// the playlist shows table youtube and plays the clicked row; a download
// through a stand-in yt-dlp shows its progress and then plays; renaming,
// deleting and the guards around a copy that plays. libmpv plays with
// vo=null,ao=null given through the user-options setting.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "media/mpv_player.h"
#include "media/video_files.h"
#include "support/gl_driver.h"
#include "support/test_files.h"
#include "support/video_fixtures.h"
#include "ui/control_kinds.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/image_lists.h"
#include "ui/lang_texts.h"
#include "ui/main_form.h"
#include "ui/video/video_playlist_model.h"
#include "ui/video/you_tube.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"

using namespace kv;
using namespace kv::test;

namespace {

// The video site on loopback: it answers the online check and closes every
// connection at once, so an online load fails fast.
class SiteStandIn final : public QTcpServer {
 public:
  SiteStandIn() {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) {
        s->close();
        s->deleteLater();
      }
    });
  }
};

class VideoWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    m_app->openMainDB();
    m_source = m_app->path() + QStringLiteral("TEMP/fixture.mkv");
    ASSERT_TRUE(makeTestVideo(m_source, 2.0));
    m_toolLog = m_app->path() + QStringLiteral("ytdlp.log");
    writeStandInYtDlp(m_app->path() + QStringLiteral("UTILS/x64/yt-dlp"), m_source, m_toolLog);
    SettingsIni->WriteString(kSettings, QStringLiteral("VideoSiteUrl"),
                             QStringLiteral("http://127.0.0.1:%1").arg(m_site.serverPort()));
    SettingsIni->WriteInteger(kSettings, QStringLiteral("YouTubeCheckPort"), m_site.serverPort());
  }
  void TearDown() override {
    ProxyOn = false;
    ProxyAuthOn = false;
    ProxyUserName = QString();
    ProxyUserPass = QString();
    ProxyUrlStr = QString();
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) qunsetenv(v);
    WindowFixture::TearDown();
  }

  // The window, shown, with the player's output switched off as a user
  // would type it into the options page.
  TMainForm& open() {
    TMainForm& f = form();
    f.show();
    auto* opts = FindNamedAs<QLineEdit>(&f, QStringLiteral("edtYouTubeMPVOptions"));
    opts->setFocus();
    opts->selectAll();
    QTest::keyClick(opts, Qt::Key_Delete);
    QTest::keyClicks(opts, m_userOptions);
    EXPECT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsYouTube")));
    return f;
  }
  qint64 addRow(const QString& link, const QString& title, int platform, bool localCopy, const QString& source = {}) {
    if (localCopy) {
      const QString path = VideoLocalPath(platform, title);
      QDir().mkpath(QFileInfo(path).path());
      EXPECT_TRUE(QFile::copy(source.isEmpty() ? m_source : source, path));
    }
    MainDB->exec(QStringLiteral("INSERT INTO youtube(link,descr,platform) VALUES(?,?,?)"), {link, title, platform});
    return MainDB->lastInsertRowId();
  }
  QTreeView* list() { return FindNamedAs<QTreeView>(&form(), QStringLiteral("lvYouTubePlaylist")); }
  TYouTube& video() { return *form().video(); }
  template <typename T = QWidget>
  T* w(const char* name) {
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  int rowOf(const QString& title) { return video().playlistModel()->findTitle(title); }
  // Clicks the play button of the row with that title.
  void clickPlay(const QString& title) {
    const int row = rowOf(title);
    ASSERT_GE(row, 0) << title.toStdString();
    const QModelIndex i = list()->model()->index(row, 1);
    list()->scrollTo(i);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(i).center());
  }
  void selectRow(const QString& title) { clickRow(list(), rowOf(title)); }
  // The button shows the picture of its state's index, and that picture is
  // not empty.
  bool showsStatePicture(const char* button) {
    const QImage shown = w<QAbstractButton>(button)->icon().pixmap(16, 16).toImage();
    const QImage wanted = ListIcon(ImageList::Other, ImageIndex(w(button))).pixmap(16, 16).toImage();
    return !shown.isNull() && !wanted.isNull() && shown == wanted;
  }
  bool playing() {
    return waitUntil([&] { return video().Duration > 0; }, 20000);
  }
  QString toolLog() const {
    QFile f(m_toolLog);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }
  QString descr(qint64 id) {
    return MainDB->scalar(QStringLiteral("SELECT descr FROM youtube WHERE id = ?"), {id}).toString();
  }
  // Opens the in-place editor of the selected row and types a new title.
  void renameSelected(const QString& text) {
    qobject_cast<QAction*>(form().control(QStringLiteral("mnuYouTubePLEdit")))->trigger();
    QLineEdit* editor = nullptr;
    for (auto* e : list()->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QPointer<QLineEdit> open = editor;
    QTest::keyClick(editor, Qt::Key_Return);
    // The view hands the text over and closes the editor in later events;
    // the rename the text asks for is queued by then and runs now.
    EXPECT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
    QCoreApplication::sendPostedEvents();
  }

  SiteStandIn m_site;
  QString m_source, m_toolLog;
  QString m_userOptions = QStringLiteral("vo=null, ao=null,screenshot-format=jpg");
};

}  // namespace

TEST_F(VideoWindowTest, ALocalCopyPlaysInTheEmbeddedAreaWithTheWindowsControls) {
  // Long enough for the checks below before the end advances.
  const QString longer = m_app->path() + QStringLiteral("TEMP/longer.mkv");
  ASSERT_TRUE(makeTestVideo(longer, 6.0));
  addRow(QStringLiteral("c1"), QStringLiteral("Contra 'Stage 1' Jungle"), 1, true, longer);
  addRow(QStringLiteral("m1"), QStringLiteral("Супер Марио"), 1, true);
  TMainForm& f = open();
  ASSERT_EQ(list()->model()->rowCount(), 2);
  EXPECT_EQ(list()->model()->index(0, 0).data().toString(), QStringLiteral("Contra 'Stage 1' Jungle"));
  clickPlay(QStringLiteral("Contra 'Stage 1' Jungle"));
  QWidget* disp = video().Disp();
  ASSERT_TRUE(disp);
  EXPECT_EQ(disp->parentWidget(), w("MainPanel"));
  EXPECT_TRUE(disp->isVisible());
  EXPECT_TRUE(w("pnlMPVControls")->isVisible());
  EXPECT_TRUE(w("btnYouTubeClose")->isVisible());
  ASSERT_TRUE(playing());
  EXPECT_TRUE(video().YTI.Offline);
  EXPECT_FALSE(video().WaitPanel());  // a local copy needs no waiting
  EXPECT_EQ(ImageIndex(w("btnYouTubeDownload")), 52);
  EXPECT_TRUE(showsStatePicture("btnYouTubeDownload"));
  EXPECT_TRUE(SameFile(video().player()->GetPropertyStr(QStringLiteral("path")),
                       VideoLocalPath(1, QStringLiteral("Contra 'Stage 1' Jungle"))));
  EXPECT_TRUE(m_sink.statusTexts.last().contains(QStringLiteral("Contra 'Stage 1' Jungle")));
  EXPECT_TRUE(list()->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());

  // Pause and play again from the picture under the video.
  QTest::mouseClick(w("imgMPVPause"), Qt::LeftButton);
  EXPECT_TRUE(video().player()->GetPropertyBool(QStringLiteral("pause")));
  EXPECT_EQ(ImageIndex(w("imgMPVPause")), 20);
  QTest::mouseClick(w("imgMPVPause"), Qt::LeftButton);
  EXPECT_FALSE(video().player()->GetPropertyBool(QStringLiteral("pause")));
  EXPECT_EQ(ImageIndex(w("imgMPVPause")), 21);

  // Volume: the slider's keys.
  auto* vol = w<QSlider>("tbMPVVolume");
  vol->setFocus();
  QTest::keyClick(vol, Qt::Key_End);
  EXPECT_EQ(vol->value(), 100);
  EXPECT_DOUBLE_EQ(video().player()->GetPropertyDouble(QStringLiteral("volume")), 1000.0);
  EXPECT_EQ(SettingsIni->ReadInteger(kSettings, QStringLiteral("YouTubeVolume")), 100);
  ASSERT_TRUE(chooseComboText(w<QComboBox>("cbbMPVAspectRatio"), QStringLiteral("16:9")));
  EXPECT_EQ(SettingsIni->ReadInteger(kSettings, QStringLiteral("YouTubeAspectRatio")), 1);
  EXPECT_NEAR(video().player()->GetPropertyDouble(QStringLiteral("video-aspect-override")), 16.0 / 9.0, 0.01);

  // Two screenshots of the video: 0.jpg, 1.jpg in a folder named with the title's quotes.
  QTest::mouseClick(w<QToolButton>("btnYouTubeScr"), Qt::LeftButton);
  QTest::mouseClick(w<QToolButton>("btnYouTubeScr"), Qt::LeftButton);
  const QString shots = m_app->path() + QStringLiteral("IMAGES/BASE/NES/Contra 'Stage 1' Jungle/");
  EXPECT_TRUE(QFileInfo(shots + QStringLiteral("0.jpg")).size() > 0);
  EXPECT_TRUE(QFileInfo(shots + QStringLiteral("1.jpg")).size() > 0);
  EXPECT_TRUE(m_sink.statusTexts.contains(QStringLiteral("Added screenshot: 1")));

  // Full screen by a double-click on the video, back by a key.
  bool wasFull = false;
  QTimer::singleShot(300, &f, [&] {
    QWidget* fs = video().fullScreenWindow();
    wasFull = fs && fs->isVisible() && video().Disp()->window() == fs;
    if (fs) QTest::keyClick(fs, Qt::Key_X);
  });
  QTest::mouseDClick(disp, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return wasFull && !video().fullScreenWindow(); }));
  EXPECT_EQ(video().Disp()->parentWidget(), w("MainPanel"));
  EXPECT_FALSE(video().player()->GetPropertyBool(QStringLiteral("pause")));

  // The end of a row plays the next; the last wraps to the first.
  ASSERT_TRUE(waitUntil([&] { return video().YTI.Title == QStringLiteral("Супер Марио"); }, 20000));
  ASSERT_TRUE(waitUntil([&] { return video().YTI.Title == QStringLiteral("Contra 'Stage 1' Jungle"); }, 20000));
  EXPECT_TRUE(playing());

  QTest::mouseClick(w<QToolButton>("btnYouTubeClose"), Qt::LeftButton);
  EXPECT_FALSE(video().Disp());
  EXPECT_FALSE(video().player()->hasHandle());
  EXPECT_FALSE(w("pnlMPVControls")->isVisible());
  EXPECT_FALSE(w("btnYouTubeClose")->isVisible());
  // The art page's search button, resting while the player was open, works again.
  EXPECT_TRUE(w("btnYouTube")->isEnabled());
}

// An online entry fails to load (the site closes every connection and the
// stand-in yt-dlp hook has nothing to offer): the wait ends and the error is
// reported. Then the download button fetches it with visible progress, and
// the finished file plays. The proxy's password stays off every command line
// and log.
TEST_F(VideoWindowTest, ADownloadShowsItsProgressAndThenPlays) {
  const qint64 id = addRow(QStringLiteral("ok1"), QStringLiteral("Mega Man"), 1, false);
  ProxyOn = true;
  ProxyAuthOn = true;
  ProxyHostName = QStringLiteral("127.0.0.1");
  ProxyPortNum = 9;
  ProxyUserName = QStringLiteral("user");
  ProxyUserPass = QStringLiteral("pa55word");
  ProxyUrlStr = QStringLiteral("http://user:pa55word@127.0.0.1:9");
  TMainForm& f = open();
  clickPlay(QStringLiteral("Mega Man"));
  ASSERT_TRUE(video().Disp());
  EXPECT_FALSE(video().YTI.Offline);
  EXPECT_EQ(ImageIndex(w("btnYouTubeDownload")), 32);
  EXPECT_TRUE(showsStatePicture("btnYouTubeDownload"));
  // The failed load: no endless wait, the error in the status text and the log.
  ASSERT_TRUE(waitUntil([&] { return !video().WaitPanel(); }, 30000));
  EXPECT_EQ(video().Duration, 0);
  EXPECT_TRUE(m_sink.statusTexts.join(QLatin1Char('\n')).contains(QStringLiteral("Mega Man - ")));
  EXPECT_TRUE(m_app->readFile(QStringLiteral("LOG/mpv.log")).contains("Mega Man") ||
              m_app->readFile(QStringLiteral("LOG/mpv.log")).contains("watch?v=ok1"));

  // The same video once more under another platform choice: refused.
  QTest::mouseClick(w<QToolButton>("btnYouTubeAddToPlaylist"), Qt::LeftButton);
  QTest::mouseClick(w<QToolButton>("btnYouTubeAddToPlaylist"), Qt::LeftButton);
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM youtube WHERE link = 'ok1'")).toInt(), 2);
  EXPECT_TRUE(m_sink.messages.last().contains(QStringLiteral("This video already exists")));

  QList<int> seen;
  QTest::mouseClick(w<QToolButton>("btnYouTubeDownload"), Qt::LeftButton);
  EXPECT_EQ(ImageIndex(w("btnYouTubeDownload")), 6);
  EXPECT_TRUE(showsStatePicture("btnYouTubeDownload"));
  QPointer<QProgressBar> bar = video().prbStatusBar();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(f.statusBar()->isAncestorOf(bar));
  QObject::connect(bar.data(), &QProgressBar::valueChanged, &f, [&](int v) { seen << v; });
  ASSERT_TRUE(waitUntil([&] { return ImageIndex(w("btnYouTubeDownload")) == 52; }, 30000));
  EXPECT_FALSE(bar);
  EXPECT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.last(), 100);
  const QString target = VideoLocalPath(1, QStringLiteral("Mega Man"));
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_TRUE(video().YTI.Offline);
  EXPECT_EQ(video().YTI.Source, target);
  ASSERT_TRUE(playing());
  EXPECT_EQ(list()->model()->index(rowOf(QStringLiteral("Mega Man")), 1).data(Qt::UserRole).toInt(), 70);
  EXPECT_EQ(descr(id), QStringLiteral("Mega Man"));

  // The password went to the tool by its environment only.
  const QString calls = toolLog();
  ASSERT_TRUE(calls.contains(QStringLiteral("|-o|") + target));
  for (const QString& line : calls.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    EXPECT_FALSE(line.section(QStringLiteral(" proxy="), 0, 0).contains(QStringLiteral("pa55word"))) << line.toStdString();
  }
  EXPECT_TRUE(calls.contains(QStringLiteral(" proxy=http://user:pa55word@127.0.0.1:9")));
  for (const QString& log : QDir(m_app->path() + QStringLiteral("LOG")).entryList(QDir::Files))
    EXPECT_FALSE(m_app->readFile(QStringLiteral("LOG/") + log).contains("pa55word")) << log.toStdString();
  EXPECT_FALSE(m_sink.logLines.join(QLatin1Char('\n')).contains(QStringLiteral("pa55word")));

  // Deleting the local copy from the same button returns it to the online state.
  QTest::mouseClick(w<QToolButton>("btnYouTubeDownload"), Qt::LeftButton);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_EQ(ImageIndex(w("btnYouTubeDownload")), 32);
}

// A background download runs (the whole playlist); the user downloads the
// playing video and answers Yes to stopping the other: the new download
// runs to its end and plays, the old one's end touches neither its bar nor
// its button.
TEST_F(VideoWindowTest, DownloadAgainAndYesRunsTheNewDownload) {
  addRow(QStringLiteral("sleep1"), QStringLiteral("A slow one"), 1, false);
  addRow(QStringLiteral("ok2"), QStringLiteral("Wanted"), 1, false);
  open();
  clickPlay(QStringLiteral("Wanted"));
  ASSERT_TRUE(waitUntil([&] { return !video().WaitPanel(); }, 30000));
  QTest::mouseClick(w<QToolButton>("btnYouTubeDownloadAll"), Qt::LeftButton);
  EXPECT_EQ(ImageIndex(w("btnYouTubeDownloadAll")), 6);
  ASSERT_TRUE(waitUntil([&] { return toolLog().contains(QStringLiteral("sleep1")); }, 20000));
  QPointer<QProgressBar> background = video().prbStatusBar();
  ASSERT_TRUE(background);
  m_sink.answer = IDYES;
  const int asked = m_sink.messages.size();
  QTest::mouseClick(w<QToolButton>("btnYouTubeDownload"), Qt::LeftButton);
  ASSERT_EQ(m_sink.messages.size(), asked + 1);
  EXPECT_TRUE(m_sink.messages.last().contains(QStringLiteral("Stop downloading")));
  EXPECT_EQ(ImageIndex(w("btnYouTubeDownload")), 6);
  ASSERT_TRUE(waitUntil([&] { return ImageIndex(w("btnYouTubeDownload")) == 52; }, 30000));
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("Wanted"))));
  EXPECT_FALSE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("A slow one"))));
  EXPECT_TRUE(playing());
  ASSERT_TRUE(waitUntil([&] { return ImageIndex(w("btnYouTubeDownloadAll")) == 32; }, 20000));
  EXPECT_EQ(ImageIndex(w("btnYouTubeDownload")), 52);
  EXPECT_FALSE(video().prbStatusBar());
}

// Renaming and deleting from the playlist's menu: titles are cleaned and
// bound ("id" stays "id"), the copy moves with its entry, a rename onto
// another entry's copy is refused, and only the copy that really plays is
// protected (whole paths, not a part of a name).
TEST_F(VideoWindowTest, RenameAndDeleteKeepEachEntryWithItsOwnCopy) {
  const qint64 a = addRow(QStringLiteral("a"), QStringLiteral("ab c"), 1, true);
  const qint64 b = addRow(QStringLiteral("b"), QStringLiteral("b c"), 1, true);
  const qint64 c = addRow(QStringLiteral("c"), QStringLiteral("zeta"), 1, true);
  open();
  ASSERT_EQ(list()->model()->rowCount(), 3);
  clickPlay(QStringLiteral("ab c"));
  ASSERT_TRUE(playing());
  // Paused, so that it stays the playing entry.
  QTest::mouseClick(w("imgMPVPause"), Qt::LeftButton);
  ASSERT_TRUE(video().player()->GetPropertyBool(QStringLiteral("pause")));

  // "b c" is not the playing "ab c": it may be renamed; the copy moves.
  selectRow(QStringLiteral("b c"));
  renameSelected(QStringLiteral("id"));
  EXPECT_EQ(descr(b), QStringLiteral("id"));
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("id"))));
  EXPECT_FALSE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("b c"))));

  // Characters a file name cannot hold become blanks.
  selectRow(QStringLiteral("zeta"));
  renameSelected(QStringLiteral("Zeta: \"Part/2\""));
  EXPECT_EQ(descr(c), QStringLiteral("Zeta Part 2"));
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("Zeta Part 2"))));

  // Onto another entry's copy: refused, both files and titles stay.
  selectRow(QStringLiteral("Zeta Part 2"));
  renameSelected(QStringLiteral("id"));
  EXPECT_EQ(descr(c), QStringLiteral("Zeta Part 2"));
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("Zeta Part 2"))));
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("id"))));

  // The playing entry can be neither renamed nor deleted.
  selectRow(QStringLiteral("ab c"));
  renameSelected(QStringLiteral("other"));
  EXPECT_EQ(descr(a), QStringLiteral("ab c"));
  m_sink.answer = IDYES;
  selectRow(QStringLiteral("ab c"));
  qobject_cast<QAction*>(form().control(QStringLiteral("mnuYouTubePLDelete")))->trigger();
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("ab c"))));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM youtube")).toInt(), 3);

  // Deleting another entry takes its row and its copy, nothing else.
  selectRow(QStringLiteral("id"));
  qobject_cast<QAction*>(form().control(QStringLiteral("mnuYouTubePLDelete")))->trigger();
  EXPECT_FALSE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("id"))));
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("ab c"))));
  EXPECT_TRUE(QFileInfo::exists(VideoLocalPath(1, QStringLiteral("Zeta Part 2"))));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM youtube")).toInt(), 2);
  EXPECT_EQ(list()->model()->rowCount(), 2);
}

namespace {

// What the X server shows in a widget's area: the screen's own pixels
// (Xvfb composes nothing, so the player's window shows as it is drawn).
QImage onScreen(QWidget* w) {
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// The share of the picture's pixels near a pure primary colour (0 red, 2 blue).
double colourShare(const QImage& img, int channel) {
  if (img.isNull() || img.width() * img.height() == 0) return 0;
  qint64 n = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) {
      const QRgb p = img.pixel(x, y);
      const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
      n += c[channel] > 180 && c[(channel + 1) % 3] < 90 && c[(channel + 2) % 3] < 90;
    }
  return double(n) / (((img.width() + 1) / 2) * ((img.height() + 1) / 2));
}

QString xwininfo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xwininfo"), args);
  p.waitForFinished(scaledTimeout(20000));
  return QString::fromUtf8(p.readAll());
}

}  // namespace

// Under an X server (video_embed_xvfb starts Xvfb and this test on the xcb
// platform): the player draws into the window of the video panel itself,
// and its picture reaches the screen over the list area, also when the game
// list is empty (its area is hidden behind the "empty" label then).
TEST_F(VideoWindowTest, UnderXThePlayerDrawsIntoTheEmbeddedPanel) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform (video_embed_xvfb)";
  ASSERT_TRUE(KeepGlDriverLoaded());
  m_userOptions = QStringLiteral("vo=x11,ao=null");
  const QString red = m_app->path() + QStringLiteral("TEMP/red.mkv");
  ASSERT_TRUE(makeTestVideo(red, 3.0, QStringLiteral("color=c=red")));
  addRow(QStringLiteral("e1"), QStringLiteral("Embedded"), 1, true, red);
  open();
  // The list as the program fills it at its start, then the favourites view
  // of the empty library: its area gives way to the label.
  auto* platforms = w<QComboBox>("cbbPlatform");
  platforms->addItem(QStringLiteral("All Systems"), 0);
  platforms->setCurrentIndex(0);
  form().gameList()->ShowFiles();
  QTest::mouseClick(w<QAbstractButton>("rbFav"), Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_TRUE(waitUntil([&] { return w("lblEmpty")->isVisible(); }));
  ASSERT_FALSE(w("MainPanel")->isVisible());
  clickPlay(QStringLiteral("Embedded"));
  QWidget* disp = video().Disp();
  ASSERT_TRUE(disp);
  ASSERT_TRUE(playing());
  ASSERT_TRUE(waitUntil([&] { return video().player()->GetPropertyBool(QStringLiteral("vo-configured")); }, 20000));
  // The panel is shown, fills the list area and is the top widget there.
  QWidget* area = w("MainPanel");
  EXPECT_TRUE(area->isVisible());
  EXPECT_FALSE(w("lblEmpty")->isVisible());
  EXPECT_TRUE(disp->isVisible());
  EXPECT_EQ(disp->geometry(), area->rect());
  EXPECT_GT(disp->width(), 200);
  EXPECT_GT(disp->height(), 150);
  const QPoint centre = disp->mapToGlobal(disp->rect().center());
  EXPECT_EQ(QApplication::widgetAt(centre), disp);
  const WId wid = disp->winId();
  // The panel's X window is mapped, and the player's own window is its child.
  const QString info = xwininfo({QStringLiteral("-id"), QString::number(wid)});
  EXPECT_TRUE(info.contains(QStringLiteral("Map State: IsViewable"))) << info.toStdString();
  QString tree;
  ASSERT_TRUE(waitUntil([&] {
    tree = xwininfo({QStringLiteral("-children"), QStringLiteral("-id"), QString::number(wid)});
    return !tree.contains(QStringLiteral(" 0 children")) && tree.contains(QStringLiteral("child"));
  }, 20000)) << tree.toStdString();
  // The video's red reaches the screen in the panel's area.
  double share = 0;
  EXPECT_TRUE(waitUntil([&] { return (share = colourShare(onScreen(disp), 0)) > 0.2; }, 20000)) << share;

  // Back from full screen, the picture shows in the list area again.
  // The full-screen window runs its own loop: it is looked at from a timer
  // until it shows the red, then Escape closes it.
  double fullShare = 0;
  int polls = 0;
  QTimer look;
  look.setInterval(100);
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* fs = video().fullScreenWindow();
    if (!fs || !fs->isVisible()) return;
    fullShare = colourShare(onScreen(fs), 0);
    if (fullShare > 0.2 || ++polls > 200) {
      look.stop();
      QTest::keyClick(fs, Qt::Key_Escape);
    }
  });
  look.start();
  QTest::mouseDClick(disp, Qt::LeftButton, {}, disp->rect().center());
  ASSERT_TRUE(waitUntil([&] { return !look.isActive() && !video().fullScreenWindow(); }, 30000));
  EXPECT_GT(fullShare, 0.2);
  ASSERT_EQ(video().Disp(), disp);
  EXPECT_EQ(disp->parentWidget(), area);
  EXPECT_EQ(disp->geometry(), area->rect());
  EXPECT_EQ(QApplication::widgetAt(disp->mapToGlobal(disp->rect().center())), disp);
  EXPECT_TRUE(waitUntil([&] { return (share = colourShare(onScreen(disp), 0)) > 0.2; }, 20000)) << share;

  QTest::mouseClick(w<QToolButton>("btnYouTubeClose"), Qt::LeftButton);
  EXPECT_FALSE(video().Disp());
  // The empty list's label is back.
  EXPECT_TRUE(w("lblEmpty")->isVisible());
  EXPECT_FALSE(area->isVisible());
}

// Under an X server with the player's default output (the GPU first, X11
// where the server offers no OpenGL): playing another row, and the same row
// again, while a video plays keeps the program and its X connection alive,
// and the newly chosen video is the one on the screen.
TEST_F(VideoWindowTest, UnderXPlayingAgainWhileAVideoPlaysKeepsTheProgram) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform (video_embed_xvfb)";
  ASSERT_TRUE(KeepGlDriverLoaded());
  m_userOptions = QStringLiteral("ao=null");
  const QString red = m_app->path() + QStringLiteral("TEMP/red.mkv");
  const QString blue = m_app->path() + QStringLiteral("TEMP/blue.mkv");
  ASSERT_TRUE(makeTestVideo(red, 6.0, QStringLiteral("color=c=red")));
  ASSERT_TRUE(makeTestVideo(blue, 6.0, QStringLiteral("color=c=blue")));
  addRow(QStringLiteral("r1"), QStringLiteral("Red"), 1, true, red);
  addRow(QStringLiteral("b1"), QStringLiteral("Blue"), 1, true, blue);
  // Descriptor 0 is the program's own: no player may close it (whatever
  // took its number next would go with it).
  struct stat before {};
  if (fstat(0, &before) != 0) {
    ASSERT_EQ(::open("/dev/null", O_RDONLY), 0);
    ASSERT_EQ(fstat(0, &before), 0);
  }
  open();
  const struct {
    const char* title;
    int channel;
  } plays[] = {{"Red", 0}, {"Blue", 2}, {"Blue", 2}, {"Red", 0}};
  for (const auto& p : plays) {
    const QString title = QLatin1String(p.title);
    clickPlay(title);
    ASSERT_TRUE(playing()) << p.title;
    EXPECT_EQ(video().YTI.Title, title);
    EXPECT_EQ(video().player()->GetPropertyStr(QStringLiteral("path")), VideoLocalPath(1, title));
    double share = 0;
    EXPECT_TRUE(waitUntil([&] { return (share = colourShare(onScreen(video().Disp()), p.channel)) > 0.2; }, 20000))
        << p.title << ' ' << share;
  }
  // The window still talks to the X server.
  EXPECT_TRUE(xwininfo({QStringLiteral("-id"), QString::number(form().winId())}).contains(QStringLiteral("IsViewable")));
  QTest::mouseClick(w<QToolButton>("btnYouTubeClose"), Qt::LeftButton);
  EXPECT_FALSE(video().Disp());
  struct stat after {};
  ASSERT_EQ(fstat(0, &after), 0) << "descriptor 0 was closed";
  EXPECT_EQ(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// The tools button updates the program's own yt-dlp copy with "-U" and
// shows its answer in the on-screen log.
TEST_F(VideoWindowTest, TheToolsButtonUpdatesTheOwnYtDlpCopy) {
  TMainForm& f = open();
  auto* btn = w<QAbstractButton>("btnYouTubeDLUpdate");
  ASSERT_TRUE(btn->isEnabled());
  ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsOptions")));
  ASSERT_TRUE(clickPage(w<QTabWidget>("tpOptions"), QStringLiteral("tsXMPP")));
  EXPECT_FALSE(w("btnUpdateVLC")->isVisible());  // the Windows player-library download
  EXPECT_FALSE(w("btnVisualC")->isVisible());    // the Windows runtime installer
  QTest::mouseClick(btn, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return m_sink.logLines.join(QLatin1Char('\n')).contains(QStringLiteral("Latest version: stand-in")); }));
  EXPECT_TRUE(toolLog().startsWith(QStringLiteral("-U|")));
}

// The position slider: a press anywhere on it takes the handle there and
// holds the player's tick off it; the player seeks only when the mouse is
// released, to the handle's whole second; a drag seeks where it ends.
TEST_F(VideoWindowTest, TheTimeLineSeeksWhereTheMouseIsReleased) {
  const QString longer = m_app->path() + QStringLiteral("TEMP/longer.mkv");
  ASSERT_TRUE(makeTestVideo(longer, 8.0));
  addRow(QStringLiteral("s1"), QStringLiteral("Seek Me"), 1, true, longer);
  open();
  clickPlay(QStringLiteral("Seek Me"));
  ASSERT_TRUE(playing());
  auto* bar = w<QSlider>("tbMPVTimeLine");
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() == 8; }));
  QTest::mouseClick(w("imgMPVPause"), Qt::LeftButton);
  ASSERT_TRUE(video().player()->GetPropertyBool(QStringLiteral("pause")));
  auto timePos = [&] { return video().player()->GetPropertyDouble(QStringLiteral("time-pos")); };
  ASSERT_LT(timePos(), 3.0);
  const int y = bar->height() / 2;
  struct Case {
    double pressAt, releaseAt;  // fractions of the slider's width
    int lowest, highest;        // the second the handle may land on
  };
  for (const Case& c : {Case{0.8, 0.8, 5, 7}, Case{0.15, 0.55, 3, 5}}) {
    const double before = timePos();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(qRound(bar->width() * c.pressAt), y));
    EXPECT_TRUE(video().isSeekingByUser);
    QTest::mouseMove(bar, QPoint(qRound(bar->width() * c.releaseAt), y));
    const int held = bar->value();
    // The tick leaves a held slider alone, and nothing is sought yet: two
    // ticks come and go while it is held.
    QSignalSpy ticks(form().tmrMPV(), &QTimer::timeout);
    ASSERT_TRUE(form().tmrMPV()->isActive());
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 2; }));
    EXPECT_EQ(bar->value(), held);
    EXPECT_NEAR(timePos(), before, 0.5);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(qRound(bar->width() * c.releaseAt), y));
    EXPECT_FALSE(video().isSeekingByUser);
    const int target = bar->value();
    EXPECT_GE(target, c.lowest) << c.releaseAt;
    EXPECT_LE(target, c.highest) << c.releaseAt;
    ASSERT_TRUE(waitUntil([&] { return qAbs(timePos() - target) < 0.1; })) << timePos() << " " << target;
    // Back to the start for the next case: a click at the left end.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(1, y));
    ASSERT_TRUE(waitUntil([&] { return timePos() < 0.5; })) << timePos();
  }
}

// Full screen by a double-click on the video: a character key or Escape
// closes it, a key without a character (Shift, F5) does not; a double-click
// in full screen returns as well. The video goes back into its panel.
TEST_F(VideoWindowTest, FullScreenClosesByACharacterKeyOrADoubleClick) {
  const QString longer = m_app->path() + QStringLiteral("TEMP/longer.mkv");
  ASSERT_TRUE(makeTestVideo(longer, 30.0));
  addRow(QStringLiteral("f1"), QStringLiteral("Full Screen"), 1, true, longer);
  TMainForm& f = open();
  clickPlay(QStringLiteral("Full Screen"));
  ASSERT_TRUE(playing());
  struct Case {
    const char* name;
    QList<Qt::Key> ignored;  // keys that leave full screen open
    Qt::Key closing;         // Qt::Key_unknown: a double-click closes
  };
  const Case cases[] = {{"escape", {Qt::Key_Shift, Qt::Key_F5}, Qt::Key_Escape},
                        {"space", {Qt::Key_Control}, Qt::Key_Space},
                        {"letter", {}, Qt::Key_Q},
                        {"double-click", {Qt::Key_Alt}, Qt::Key_unknown}};
  for (const Case& c : cases) {
    QWidget* disp = video().Disp();
    ASSERT_TRUE(disp);
    bool wasFull = false, stayed = true;
    QTimer::singleShot(300, &f, [&] {
      QWidget* fs = video().fullScreenWindow();
      wasFull = fs && fs->isVisible() && video().Disp()->window() == fs;
      if (!fs) return;
      for (Qt::Key k : c.ignored) {
        QTest::keyClick(fs, k);
        stayed = stayed && video().fullScreenWindow() && fs->isVisible();
      }
      if (c.closing == Qt::Key_unknown)
        QTest::mouseDClick(video().Disp(), Qt::LeftButton);
      else
        QTest::keyClick(fs, c.closing);
    });
    QTest::mouseDClick(disp, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return wasFull && !video().fullScreenWindow(); })) << c.name;
    EXPECT_TRUE(stayed) << c.name;
    EXPECT_EQ(video().Disp()->parentWidget(), w("MainPanel")) << c.name;
    EXPECT_TRUE(video().Disp()->isVisible()) << c.name;
    EXPECT_FALSE(video().player()->GetPropertyBool(QStringLiteral("pause"))) << c.name;
  }
}

// Menu -> Exit while a video download runs asks whether to stop it, in the
// shipped texts of the language in use. No keeps the program and the
// download running; Yes stops the download and the program ends.
TEST_F(VideoWindowTest, ExitWhileADownloadRunsAsksWhetherToStopIt) {
  addRow(QStringLiteral("sleep1"), QStringLiteral("A slow one"), 1, false);
  TMainForm& f = open();
  QSignalSpy closed(&f, &TMainForm::closed);
  auto* exitItem = qobject_cast<QAction*>(f.control(QStringLiteral("mnuMenuExit")));
  ASSERT_TRUE(exitItem);
  QTest::mouseClick(w<QToolButton>("btnYouTubeDownloadAll"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return toolLog().contains(QStringLiteral("sleep1")); }, 20000));
  QPointer<QProgressBar> bar = video().prbStatusBar();
  ASSERT_TRUE(bar);
  const struct {
    const char* file;
    QString title, question;
  } languages[] = {
      {"English.ini", QStringLiteral("Downloading in progress"), QStringLiteral("Downloading in progress !\r\nStop downloading ?")},
      {"Russian.ini", QStringLiteral("Идёт загрузка"), QStringLiteral("Идёт загрузка !\r\nОстановить загрузку ?")},
  };
  for (const auto& l : languages) {
    installLanguage(QLatin1String(l.file), QLatin1String(l.file));
    SetLangStrings(&f, QLatin1String(l.file));
    m_sink.answer = IDNO;
    const int asked = m_sink.messages.size();
    exitItem->trigger();
    ASSERT_EQ(m_sink.messages.size(), asked + 1) << l.file;
    EXPECT_EQ(m_sink.messages.last(), l.title + QLatin1Char('|') + l.question + QLatin1Char('|') +
                                          QString::number(MB_YESNO | MB_ICONQUESTION))
        << l.file;
    EXPECT_EQ(closed.size(), 0) << l.file;
    EXPECT_TRUE(f.isVisible()) << l.file;
    EXPECT_FALSE(ExitFlag) << l.file;
    EXPECT_TRUE(bar) << l.file;
    EXPECT_EQ(ImageIndex(w("btnYouTubeDownloadAll")), 6) << l.file;
  }
  m_sink.answer = IDYES;
  exitItem->trigger();
  EXPECT_EQ(closed.size(), 1);
  EXPECT_FALSE(f.isVisible());
  // The download ends; nothing further of the playlist starts.
  ASSERT_TRUE(waitUntil([&] { return !bar && ImageIndex(w("btnYouTubeDownloadAll")) == 32; }, 20000));
  EXPECT_EQ(toolLog().count(QStringLiteral("|-o|")), 1);
}

// After a video that played, a video that fails to load, and closing the
// player, show the idle slider and pause picture; closing clears the
// status line.
TEST_F(VideoWindowTest, AFailedLoadAndClosingLeaveTheControlsIdle) {
  const QString longer = m_app->path() + QStringLiteral("TEMP/longer.mkv");
  ASSERT_TRUE(makeTestVideo(longer, 30.0));
  addRow(QStringLiteral("l1"), QStringLiteral("Long One"), 1, true, longer);
  addRow(QStringLiteral("x1"), QStringLiteral("Not There"), 1, false);
  open();
  auto* timeLine = w<QSlider>("tbMPVTimeLine");
  // Played a little and paused: the slider and the picture show it.
  auto playAndPause = [&] {
    clickPlay(QStringLiteral("Long One"));
    ASSERT_TRUE(playing());
    ASSERT_TRUE(waitUntil([&] { return timeLine->maximum() == 30 && timeLine->value() >= 1; }, 20000));
    QTest::mouseClick(w("imgMPVPause"), Qt::LeftButton);
    ASSERT_EQ(ImageIndex(w("imgMPVPause")), 20);
  };
  playAndPause();
  clickPlay(QStringLiteral("Not There"));
  ASSERT_TRUE(waitUntil([&] { return !video().WaitPanel() && !form().tmrMPV()->isActive(); }, 30000));
  EXPECT_EQ(video().Duration, 0);
  EXPECT_EQ(timeLine->maximum(), 0);
  EXPECT_EQ(timeLine->value(), 0);
  EXPECT_EQ(ImageIndex(w("imgMPVPause")), 21);
  EXPECT_TRUE(m_sink.statusTexts.last().startsWith(QStringLiteral("Play: Not There - "))) << m_sink.statusTexts.last().toStdString();

  playAndPause();
  QTest::mouseClick(w<QToolButton>("btnYouTubeClose"), Qt::LeftButton);
  ASSERT_FALSE(video().Disp());
  EXPECT_EQ(timeLine->maximum(), 0);
  EXPECT_EQ(timeLine->value(), 0);
  EXPECT_EQ(ImageIndex(w("imgMPVPause")), 21);
  EXPECT_EQ(m_sink.statusTexts.last(), QString());
}

// Without a player library that loads (the 32-bit program on a 64-bit
// system, where Debian's i386 libmpv is not installed), playing a video
// says why on the status line, in the interface's language, each time it is
// tried, never in a box; the log keeps the loader's reason. The library is
// looked for once per process, so the test runs again in a child process
// whose library path finds a broken libmpv.so.2 first.
TEST_F(VideoWindowTest, WithoutThePlayerLibraryTheStatusLineSaysWhyNoVideoPlays) {
  const char* kChild = "KV_TEST_BROKEN_PLAYER_LIBRARY";
  if (!qEnvironmentVariableIsSet(kChild)) {
    QTemporaryDir libs;
    ASSERT_TRUE(libs.isValid());
    writeFile(libs.path() + QStringLiteral("/libmpv.so.2"), "not a library");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString before = env.value(QStringLiteral("LD_LIBRARY_PATH"));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"),
               libs.path() + (before.isEmpty() ? QString() : QLatin1Char(':') + before));
    env.insert(QLatin1String(kChild), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
    child.start(QCoreApplication::applicationFilePath(), {filter});
    ASSERT_TRUE(child.waitForFinished(scaledTimeout(120000)));
    const std::string out = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
    return;
  }
  installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
  SetLangStrings(&form(), QStringLiteral("Russian.ini"));
  // The shipped Russian text, read from the file itself.
  const QString why = IniFile(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini"))
                          .ReadString(QStringLiteral("strings"), QStringLiteral("s1031"));
  ASSERT_TRUE(why.contains(QStringLiteral("libmpv"))) << why.toStdString();
  addRow(QStringLiteral("c1"), QStringLiteral("Contra"), 1, true);
  open();
  for (int attempt = 0; attempt < 2; ++attempt) {
    m_sink.statusTexts.clear();
    clickPlay(QStringLiteral("Contra"));
    EXPECT_TRUE(waitUntil([&] { return m_sink.statusTexts.contains(why); }))
        << m_sink.statusTexts.join('\n').toStdString();
    EXPECT_EQ(m_sink.statusTexts.last(), why);
  }
  EXPECT_FALSE(video().player()->libLoaded());
  EXPECT_TRUE(m_sink.messages.isEmpty()) << m_sink.messages.join('\n').toStdString();
  EXPECT_TRUE(m_sink.errorWindows.isEmpty()) << m_sink.errorWindows.join('\n').toStdString();
  QFile log(m_app->path() + QStringLiteral("LOG/mpv.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("Load MPV library failed"));
}
