// Playing a video where no player can start, in the running window: without
// a player library that loads (the 32-bit program without its library,
// a 64-bit system without libmpv2), or with a library that refuses to start
// a player, a click on a playlist entry leaves the player panel closed, the
// filter bar and the search button as they were, and the status line says
// why; the entry that could play plays once the cause is gone.
#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "media/mpv_player.h"
#include "media/video_files.h"
#include "support/test_files.h"
#include "support/video_fixtures.h"
#include "ui/main_form.h"
#include "ui/video/video_playlist_model.h"
#include "ui/video/you_tube.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"

using namespace kv;
using namespace kv::test;

namespace {

// The filter bar's controls that the open player panel locks.
const char* const kFilterBar[] = {"cbbSearch", "cbbPlatform", "btnSearch", "rbFiles", "rbArchive", "rbCat"};

class VideoNoPlayerWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    m_app->openMainDB();
    const QString source = m_app->path() + QStringLiteral("TEMP/fixture.mkv");
    ASSERT_TRUE(makeTestVideo(source, 2.0));
    // A local copy: it plays without the network.
    const QString path = VideoLocalPath(1, QStringLiteral("Contra"));
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::copy(source, path));
    MainDB->exec(QStringLiteral("INSERT INTO youtube(link,descr,platform) VALUES(?,?,?)"),
                 {QStringLiteral("c1"), QStringLiteral("Contra"), 1});
  }

  template <typename T = QWidget>
  T* w(const char* name) {
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  TYouTube& video() { return *form().video(); }

  // The window on the video page, with the player options typed in as a
  // user types them.
  void open(const QString& playerOptions) {
    TMainForm& f = form();
    f.show();
    auto* opts = w<QLineEdit>("edtYouTubeMPVOptions");
    ASSERT_NE(opts, nullptr);
    opts->setFocus();
    opts->selectAll();
    QTest::keyClick(opts, Qt::Key_Delete);
    QTest::keyClicks(opts, playerOptions);
    ASSERT_TRUE(clickPage(f.tpMain(), QStringLiteral("tsYouTube")));
  }
  void clickPlay() {
    auto* list = w<QTreeView>("lvYouTubePlaylist");
    ASSERT_NE(list, nullptr);
    const int row = video().playlistModel()->findTitle(QStringLiteral("Contra"));
    ASSERT_GE(row, 0);
    const QModelIndex i = list->model()->index(row, 1);
    list->scrollTo(i);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(i).center());
  }
  // What the user sees of the player: nothing of it, and the controls that
  // the open player locks as usable as before the click.
  void expectNoPlayerShown(const QStringList& enabledBefore) {
    EXPECT_FALSE(video().Disp());
    EXPECT_FALSE(video().WaitPanel());
    EXPECT_FALSE(w("pnlMPVControls")->isVisible());
    EXPECT_FALSE(w("btnYouTubeClose")->isVisible());
    EXPECT_FALSE(form().tmrMPV()->isActive());
    EXPECT_EQ(enabledControls(enabledBefore.contains(QLatin1String("btnYouTube"))), enabledBefore);
  }
  // The controls of the filter bar that can be used now (each of them can
  // before the click), and the art tab's video search button when asked.
  QStringList enabledControls(bool searchButton = true) {
    QStringList names;
    for (const char* n : kFilterBar)
      if (QWidget* c = w(n); c && c->isEnabled()) names << QLatin1String(n);
    if (searchButton && w("btnYouTube")->isEnabled()) names << QStringLiteral("btnYouTube");
    return names;
  }
};

}  // namespace

// The library is looked for once per process, so the test runs again in a
// child process whose library path finds a broken libmpv.so.2 first.
TEST_F(VideoNoPlayerWindowTest, WithoutThePlayerLibraryThePlayerPanelStaysClosed) {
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
  open(QStringLiteral("vo=null,ao=null"));
  const QStringList enabledBefore = enabledControls();
  for (const char* n : kFilterBar) ASSERT_TRUE(enabledBefore.contains(QLatin1String(n))) << n;
  const QString why = QStringLiteral("Videos cannot be played: the player library");
  for (int attempt = 0; attempt < 2; ++attempt) {
    m_sink.statusTexts.clear();
    clickPlay();
    ASSERT_TRUE(waitUntil([&] { return !m_sink.statusTexts.isEmpty() && m_sink.statusTexts.last().startsWith(why); }))
        << m_sink.statusTexts.join('\n').toStdString();
    // Later events (the panel's first paint, a timer) change nothing.
    QTest::qWait(300);
    EXPECT_TRUE(m_sink.statusTexts.last().startsWith(why)) << m_sink.statusTexts.join('\n').toStdString();
    expectNoPlayerShown(enabledBefore);
  }
  EXPECT_FALSE(video().player()->libLoaded());
}

// A library that loads but will not start a player: the user's options ask
// for the list of audio devices, which ends a player's start. The panel
// closes again, the status line says why, and with the options mended the
// same entry plays.
TEST_F(VideoNoPlayerWindowTest, APlayerThatDoesNotStartLeavesThePanelClosed) {
  open(QStringLiteral("vo=null,ao=null,audio-device=help"));
  // The panel opens and closes again here: closing gives the search button
  // back as it always does, so only the filter bar is compared.
  const QStringList enabledBefore = enabledControls(false);
  for (const char* n : kFilterBar) ASSERT_TRUE(enabledBefore.contains(QLatin1String(n))) << n;
  clickPlay();
  const QString why = QStringLiteral("Videos cannot be played: the player did not start");
  ASSERT_TRUE(waitUntil([&] { return !m_sink.statusTexts.isEmpty() && m_sink.statusTexts.last().startsWith(why); }))
      << m_sink.statusTexts.join('\n').toStdString();
  ASSERT_TRUE(video().player()->libLoaded());
  EXPECT_FALSE(video().player()->hasHandle());
  expectNoPlayerShown(enabledBefore);

  open(QStringLiteral("vo=null,ao=null"));
  clickPlay();
  ASSERT_TRUE(waitUntil([&] { return video().Duration > 0; }, 20000)) << m_sink.statusTexts.join('\n').toStdString();
  EXPECT_TRUE(video().Disp());
  EXPECT_TRUE(w("pnlMPVControls")->isVisible());
  EXPECT_FALSE(w("cbbSearch")->isEnabled());
}
