// The music tab in the running program, with SDL's disk driver writing what
// is heard to a file: a selected NES game lists its tracks, its tracks play
// (the pitch tells which), next, previous, pause, stop, the time line and the
// volume act on the sound, long tracks fade out, a quick change of game ends
// with the last game's music, and the playlist keeps a track (a name with
// quotes included) for the next start. Real clicks and keys on the window.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <cmath>

#include "app/app_session.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "media/music_engine.h"
#include "support/music_fixtures.h"
#include "support/test_app.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/main_form.h"
#include "ui/music/music_player.h"
#include "ui/widgets/image_label.h"
#include "ui/window_driver.h"

using namespace kv;
using namespace kv::test;

namespace {

// The game with music, its name quoted in SQL both ways.
const QString kQuest = QStringLiteral("Mike's \"Quest\"");
constexpr qint64 kRate = 44100;  // frames a second, 4 bytes each

class MusicWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    m_out = m_app->path() + QStringLiteral("heard.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", m_out.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    {
      Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
      int id = 1;
      for (const QString& name : {kQuest, QStringLiteral("Silent Game"), QStringLiteral("Tone Game")}) {
        db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,1,1000,1)"), {id, name});
        db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'4|128|128',1000,1)"),
                {id, id, name + QStringLiteral(".nes")});
        ++id;
      }
    }
    // Mike's Quest: four tracks in the order 0, 1, 2, 3; track 1 has no
    // label (not listed) and track 3 an unknown length.
    NsfeSpec quest;
    quest.songs = 4;
    quest.playlist = {0, 1, 2, 3};
    quest.timesMs = {40000, 30000, 21000, -1};
    quest.labels = QByteArray("Intro\0\0Stage\0Boss\0", 18);
    quest.auth = QByteArray("Mike's Quest\0Ann\0", 17);
    m_app->writeFile(QStringLiteral("MUSIC/NES/") + kQuest + QStringLiteral(".nsfe"), MakeNsfe(quest));
    // Tone Game: an NSF of 6 songs.
    m_app->writeFile(QStringLiteral("MUSIC/NES/Tone Game.nsf"), MakeNsf(6));
    IniFile profiles(m_app->path() + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    IniFile ini(m_app->path() + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(kSettings, QStringLiteral("chkNoOnline"), true);
    ini.UpdateFile();
  }
  void TearDown() override {
    m_errorWatch.stop();
    if (m_session) m_session->close();
    qputenv("KV_NO_MODAL", "1");
    m_session.reset();
    m_app.reset();
  }

  void start() {
    m_session = std::make_unique<AppSession>();
    m_session->start();
    ASSERT_TRUE(waitUntil([&] { return !form().tmrETA()->isActive() && ListReady; }));
    ASSERT_NE(MusicObj, nullptr);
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
  int gameRow(const QString& name) {
    auto* model = named<QTableView>("lvGames")->model();
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->index(r, 0).data().toString() == name) return r;
    return -1;
  }
  // Selects the game in the list with the music page open.
  void selectGame(const QString& name, bool wait = true) {
    const int row = gameRow(name);
    ASSERT_GE(row, 0) << name.toStdString();
    clickRow(named<QTableView>("lvGames"), row);
    if (wait) ASSERT_TRUE(waitUntil([&] { return !MusicObj->isLoading(); }));
  }
  void click(const char* image) {
    auto* img = named<ImageLabel>(image);
    ASSERT_NE(img, nullptr) << image;
    QTest::mouseClick(img, Qt::LeftButton, {}, img->rect().center());
  }
  QStringList rows(const char* list, int column = 0) {
    QStringList out;
    auto* l = named<QTreeWidget>(list);
    for (int i = 0; i < l->topLevelItemCount(); ++i) out << l->topLevelItem(i)->text(column);
    return out;
  }
  // What the speaker gives out now: the last 0.15 s once 0.35 s more has
  // been written (the output of a moment ago may still be in the device's
  // buffer).
  std::vector<std::int16_t> hear() {
    const qint64 from = QFileInfo(m_out).size();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(m_out).size() >= from + kRate * 4 * 35 / 100; }))
        << "the output stands still";
    return TailOfRaw(m_out, 0.15);
  }
  int songHeard() {
    const auto s = hear();
    const double hz = ToneHz(s.data(), s.size() / 2);
    const int song = SongOfHz(hz);
    if (song < 0) ADD_FAILURE() << "no song at " << hz << " Hz";
    return song;
  }
  int peakHeard() {
    const auto s = hear();
    return PeakOf(s.data(), s.size() / 2);
  }
  // Keys on a track bar as the user presses them.
  void keys(const char* bar, std::initializer_list<Qt::Key> ks) {
    auto* b = named<QSlider>(bar);
    b->setFocus();
    for (Qt::Key k : ks) QTest::keyClick(b, k);
  }

  // From now on the program's error windows open for real: each is read and
  // closed as the user does, its text kept in m_errors.
  void readErrorWindows() {
    qunsetenv("KV_NO_MODAL");
    QObject::connect(&m_errorWatch, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || !d->isVisible() || d->objectName() != QLatin1String("frmError")) continue;
        auto* memo = d->findChild<QPlainTextEdit*>();
        m_errors << (memo ? memo->toPlainText() : QString());
        d->accept();
      }
    });
    m_errorWatch.start(20);
  }
  // Adds games to the catalogue before the program starts.
  void addGames(int platform, const QStringList& names) {
    Database db(m_app->path() + QStringLiteral("DB/GAMES.DB"));
    for (const QString& name : names) {
      const int id = db.scalar(QStringLiteral("SELECT COALESCE(MAX(id),0)+1 FROM games_7z")).toInt();
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,?,1000,1)"), {id, name, platform});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,?,'',1000,1)"),
              {id, id, name + QStringLiteral(".bin"), platform});
    }
  }
  int trackRow(const QString& caption) { return static_cast<int>(rows("lvMusicTrackList").indexOf(caption)); }

  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
  QString m_out;
  QTimer m_errorWatch;
  QStringList m_errors;
};

// A 16-bit stereo WAV of a steady tone.
QByteArray MakeWav(double hz, double seconds) {
  const quint32 frames = static_cast<quint32>(kRate * seconds);
  QByteArray pcm;
  for (quint32 i = 0; i < frames; ++i) {
    const auto v = static_cast<qint16>(8000 * std::sin(2 * M_PI * hz * i / kRate));
    for (int c = 0; c < 2; ++c) pcm.append(static_cast<char>(v & 0xFF)).append(static_cast<char>((v >> 8) & 0xFF));
  }
  auto le = [](quint32 v, int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return b;
  };
  return "RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(kRate, 4) +
         le(kRate * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(pcm.size(), 4) + pcm;
}

}  // namespace

TEST_F(MusicWindowTest, SelectedNesGameListsAndPlaysItsTracks) {
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  selectGame(kQuest);
  // The unlabelled track is not listed; the title comes from the file.
  EXPECT_EQ(rows("lvMusicTrackList"), (QStringList{"Intro", "Stage", "Boss"}));
  EXPECT_EQ(named<QGroupBox>("grpMusicControl")->title(), kQuest);
  EXPECT_EQ(named<QLabel>("lblMusicSongInfo")->text(), QStringLiteral("Mike's Quest"));
  // The authors after the title, last first (the closing zero makes an empty last item).
  EXPECT_EQ(named<QLabel>("lblMusicAuth")->text(), QStringLiteral("Tracks: 3\r\nType: nsfe\r\n\r\nAnn\r\n"));
  EXPECT_TRUE(named<ImageLabel>("imgMusicAddPlaylist")->isEnabled());

  // Play: the first track.
  click("imgMusicPause");
  EXPECT_EQ(songHeard(), 0);
  EXPECT_TRUE(form().tmrMPV()->isActive());
  EXPECT_EQ(Tag(form().tmrMPV()), 1);
  EXPECT_EQ(named<QSlider>("tbMusicTimeLine")->maximum(), 40);
  // Next: "Stage" is track 2 of the file and 21 s long, whatever row it has.
  click("imgMusicNext");
  EXPECT_EQ(songHeard(), 2);
  EXPECT_EQ(named<QSlider>("tbMusicTimeLine")->maximum(), 21);
  click("imgMusicNext");
  EXPECT_EQ(songHeard(), 3);
  EXPECT_EQ(named<QSlider>("tbMusicTimeLine")->maximum(), 180) << "unknown length: the default";
  click("imgMusicNext");  // the last row: nothing changes
  EXPECT_EQ(MusicObj->curMusIndex(), 2);
  click("imgMusicPrev");
  EXPECT_EQ(songHeard(), 2);

  // Pause and go on.
  click("imgMusicPause");
  EXPECT_EQ(peakHeard(), 0);
  EXPECT_EQ(named<QLabel>("lblMusicInfo")->text(), QStringLiteral("Pause"));
  click("imgMusicPause");
  EXPECT_EQ(songHeard(), 2);

  // The time line: its start is the start of "Stage", its end the start of
  // the track after it in the stream.
  keys("tbMusicTimeLine", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Home});
  EXPECT_EQ(songHeard(), 2);
  keys("tbMusicTimeLine", {Qt::Key_End});
  EXPECT_EQ(songHeard(), 3) << MusicObj->curMusIndex() << " " << MusicObj->msCurrent() << " " << named<QSlider>("tbMusicTimeLine")->maximum();

  // The volume: full, half, none.
  const int full = peakHeard();
  ASSERT_GT(full, 1000);
  keys("tbMusicVol", {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageDown});
  ASSERT_EQ(named<QSlider>("tbMusicVol")->value(), 50);
  EXPECT_NEAR(peakHeard(), full / 2, full / 20);
  keys("tbMusicVol", {Qt::Key_Home});
  EXPECT_EQ(peakHeard(), 0);
  keys("tbMusicVol", {Qt::Key_End});
  EXPECT_NEAR(peakHeard(), full, full / 20);

  // Stop: silence, and the first track again on play.
  click("imgMusicStop");
  EXPECT_EQ(peakHeard(), 0);
  EXPECT_EQ(named<QLabel>("lblMusicInfo")->text(), QStringLiteral("Stop"));
  ASSERT_TRUE(waitUntil([&] { return !MusicObj->isLoading(); }));
  click("imgMusicPause");
  EXPECT_EQ(songHeard(), 0);
}

// A track added to the playlist (a game name with quotes) is kept once and
// plays from the playlist after the program starts again.
TEST_F(MusicWindowTest, PlaylistTrackPlaysAfterARestart) {
  qunsetenv("KV_NO_MODAL");
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  selectGame(kQuest);
  auto* tracks = named<QTreeWidget>("lvMusicTrackList");
  clickRow(tracks, 2);  // "Boss"
  click("imgMusicAddPlaylist");
  EXPECT_EQ(rows("lvMusicPlayList"), QStringList{kQuest});
  EXPECT_EQ(rows("lvMusicPlayList", 1), QStringList{"Boss"});
  // Twice: the message, no second row.
  QString shown;
  QTimer::singleShot(100, [&shown] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        shown = box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      }
  });
  click("imgMusicAddPlaylist");
  EXPECT_EQ(shown, QStringLiteral("This track is already on the list"));
  EXPECT_EQ(rows("lvMusicPlayList").size(), 1);

  restart();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  ASSERT_EQ(rows("lvMusicPlayList"), QStringList{kQuest});
  clickRow(named<QTreeWidget>("lvMusicPlayList"), 0, true);
  EXPECT_TRUE(MusicObj->isPlayList());
  EXPECT_EQ(songHeard(), 3);
  EXPECT_EQ(named<QSlider>("tbMusicTimeLine")->maximum(), 180);

  // Deleted through its menu, the row is gone from the table too.
  auto* playlist = named<QTreeWidget>("lvMusicPlayList");
  clickRow(playlist, 0);
  auto* del = qobject_cast<QAction*>(form().control(QStringLiteral("mnuMusicPlayListDel")));
  ASSERT_TRUE(del && del->isEnabled());
  const QPoint at = playlist->visualItemRect(playlist->topLevelItem(0)).center();
  QTest::mouseClick(playlist->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, playlist->viewport()->mapToGlobal(at));
  QApplication::sendEvent(playlist->viewport(), &menuEvent);
  auto* menu = qobject_cast<QMenu*>(form().control(QStringLiteral("pmMusicPlayList")));
  ASSERT_TRUE(menu);
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(del).center());
  EXPECT_TRUE(rows("lvMusicPlayList").isEmpty());
  restart();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  EXPECT_TRUE(rows("lvMusicPlayList").isEmpty());
}

// An NSF lists "Track N" rows by its length; a game without music shows
// "Not found"; a quick change of game ends with the last game's music.
TEST_F(MusicWindowTest, NsfTracksEmptyStateAndQuickChanges) {
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  selectGame(QStringLiteral("Tone Game"));
  EXPECT_EQ(rows("lvMusicTrackList"),
            (QStringList{"Track 1", "Track 2", "Track 3", "Track 4", "Track 5", "Track 6"}));
  clickRow(named<QTreeWidget>("lvMusicTrackList"), 3, true);
  EXPECT_EQ(songHeard(), 3);
  click("imgMusicStop");
  ASSERT_TRUE(waitUntil([&] { return !MusicObj->isLoading(); }));

  selectGame(QStringLiteral("Silent Game"));
  EXPECT_TRUE(rows("lvMusicTrackList").isEmpty());
  EXPECT_EQ(named<QLabel>("lblMusicSongInfo")->text(), QStringLiteral("Not found"));
  EXPECT_FALSE(named<ImageLabel>("imgMusicAddPlaylist")->isEnabled());

  for (int round = 0; round < 5; ++round) {
    selectGame(kQuest, false);
    selectGame(QStringLiteral("Silent Game"), false);
    selectGame(QStringLiteral("Tone Game"), false);
  }
  // Every load has answered, the older ones too.
  ASSERT_TRUE(waitUntil([&] { return !MusicObj->isLoading(); }));
  ASSERT_TRUE(waitPoolIdle());
  EXPECT_EQ(named<QGroupBox>("grpMusicControl")->title(), QStringLiteral("Tone Game"));
  EXPECT_EQ(rows("lvMusicTrackList").size(), 6);
  click("imgMusicPause");
  EXPECT_EQ(songHeard(), 0);
}

// The user's "LINUS.NSF" beside the ROM "LINUS.nes" is the game's music,
// and its "pos.JPG" the cover shown beside the tracks: selecting the game
// lists the file's tracks, and one of them plays.
TEST_F(MusicWindowTest, MusicAndCoverNamedInOtherCaseAreFound) {
  addGames(1, {QStringLiteral("LINUS")});
  m_app->writeFile(QStringLiteral("MUSIC/NES/LINUS.NSF"), MakeNsf(4));
  QImage cover(32, 32, QImage::Format_RGB32);
  cover.fill(Qt::green);
  QDir().mkpath(m_app->path() + QStringLiteral("IMAGES/BASE/NES/LINUS"));
  ASSERT_TRUE(cover.save(m_app->path() + QStringLiteral("IMAGES/BASE/NES/LINUS/pos.JPG"), "JPG"));
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  selectGame(QStringLiteral("LINUS"));
  EXPECT_EQ(rows("lvMusicTrackList"), (QStringList{"Track 1", "Track 2", "Track 3", "Track 4"}));
  EXPECT_EQ(named<QLabel>("lblMusicSongInfo")->text(), QStringLiteral("LINUS"));
  EXPECT_EQ(named<QLabel>("lblMusicAuth")->text(), QStringLiteral("Tracks: 4\r\nType: nsf\r\n"));
  EXPECT_TRUE(named<ImageLabel>("imgMusicPoster")->hasImage());
  EXPECT_TRUE(named<ImageLabel>("imgMusicAddPlaylist")->isEnabled());
  clickRow(named<QTreeWidget>("lvMusicTrackList"), 2, true);
  EXPECT_EQ(songHeard(), 2);
  click("imgMusicStop");
}

// A track of 21 s or more fades over its last eight seconds, a tick at a
// time, and the next track comes back at full volume. The output's record of
// the volumes it applied tells the steps and what was heard at each, however
// late a tick comes on a busy machine.
TEST_F(MusicWindowTest, LongTrackFadesOutOverItsLastEightSeconds) {
  start();
  MusicObj->engine().recordVolumes();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  selectGame(kQuest);
  clickRow(named<QTreeWidget>("lvMusicTrackList"), 1, true);  // "Stage", 21 s
  ASSERT_EQ(songHeard(), 2);
  // To second 10 of 21.
  keys("tbMusicTimeLine", {Qt::Key_Home, Qt::Key_PageUp});
  ASSERT_GE(MusicObj->msCurrent(), 10);
  // The next track, "Boss", once a good part of a second of it has played.
  ASSERT_TRUE(waitUntil([&] { return MusicObj->curMusIndex() == 2; }, 20000));
  ASSERT_TRUE(waitUntil([&] {
    const auto steps = MusicObj->engine().appliedVolumes();
    return steps.size() > 1 && steps.back().volume == 10000 && steps.back().frames >= kRate / 2;
  }));
  EXPECT_EQ(songHeard(), 3);
  const std::vector<AppliedVolume> steps = MusicObj->engine().appliedVolumes();
  std::vector<int> volumes;
  for (const AppliedVolume& s : steps) volumes.push_back(s.volume);
  // Full, then 1250 less a second down to 0; full again for the next track.
  ASSERT_EQ(volumes, (std::vector<int>{10000, 8750, 7500, 6250, 5000, 3750, 2500, 1250, 0, 10000}));
  const int full = steps.front().level;
  ASSERT_GT(full, 1000);
  for (std::size_t i = 1; i < steps.size(); ++i)
    EXPECT_NEAR(steps[i].level, full * steps[i].volume / 10000, full / 20 + 1) << steps[i].volume;
}

// NES music that cannot be played lists no tracks and shows "Not found": a
// file without a playlist quietly, a file that cannot be read with one error
// window. The player then plays the next game as before.
TEST_F(MusicWindowTest, NesMusicWithoutTracksShowsNotFoundAndAtMostOneMessage) {
  NsfeSpec noPlaylist;
  noPlaylist.timesMs = {30000};
  noPlaylist.labels = QByteArray("Intro\0", 6);
  NsfeSpec quest;
  quest.playlist = {0, 1};
  quest.timesMs = {30000, 30000};
  const struct {
    const char* game;
    const char* file;
    QByteArray bytes;
    const char* error;  // nullptr: no error window
  } cases[] = {
      {"No Playlist", "No Playlist.nsfe", MakeNsfe(noPlaylist), nullptr},
      {"Cut Nsfe", "Cut Nsfe.nsfe", MakeNsfe(quest).left(40), "TMusic.GetMusData: "},
      {"Broken Nsf", "Broken Nsf.nsf", QByteArray("NESM\x1a\x01 not music", 16), "TMusic.ShowSong: "},
  };
  QStringList games;
  for (const auto& c : cases) {
    games << QLatin1String(c.game);
    m_app->writeFile(QStringLiteral("MUSIC/NES/") + QLatin1String(c.file), c.bytes);
  }
  addGames(1, games);
  readErrorWindows();
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game);
    m_errors.clear();
    selectGame(QLatin1String(c.game));
    EXPECT_TRUE(rows("lvMusicTrackList").isEmpty());
    EXPECT_EQ(named<QLabel>("lblMusicSongInfo")->text(), QStringLiteral("Not found"));
    EXPECT_FALSE(named<ImageLabel>("imgMusicAddPlaylist")->isEnabled());
    if (c.error) {
      ASSERT_EQ(m_errors.size(), 1) << m_errors.join('\n').toStdString();
      EXPECT_TRUE(m_errors.first().startsWith(QLatin1String(c.error))) << m_errors.first().toStdString();
      EXPECT_TRUE(m_errors.first().endsWith(QLatin1String(c.file))) << m_errors.first().toStdString();
    } else {
      EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
    }
  }
  m_errors.clear();
  selectGame(kQuest);
  click("imgMusicPause");
  EXPECT_EQ(songHeard(), 0);
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

// A track of a game's folder that cannot be read shows one error window and
// leaves the player stopped, not waiting on a track that never plays: the
// next track the user picks plays.
TEST_F(MusicWindowTest, UnreadableTrackInAFolderIsReportedAndTheNextOnePlays) {
  const QString game = QStringLiteral("Folder Game");
  addGames(2, {game});
  m_app->writeFile(QStringLiteral("MUSIC/SNES/Folder Game/01 broken.ogg"), QByteArray("OggS but nothing more", 21));
  m_app->writeFile(QStringLiteral("MUSIC/SNES/Folder Game/02 tone.wav"), MakeWav(SongHz(4), 30));
  readErrorWindows();
  start();
  ASSERT_TRUE(clickPage(form().tpMain(), QStringLiteral("tsMusic")));
  selectGame(game);
  auto* tracks = named<QTreeWidget>("lvMusicTrackList");
  const int broken = trackRow(QStringLiteral("01 broken.ogg"));
  const int tone = trackRow(QStringLiteral("02 tone.wav"));
  ASSERT_GE(broken, 0);
  ASSERT_GE(tone, 0);

  clickRow(tracks, broken, true);
  ASSERT_TRUE(waitUntil([&] { return !m_errors.isEmpty(); }));
  EXPECT_EQ(m_errors.size(), 1);
  EXPECT_TRUE(m_errors.first().startsWith(QLatin1String("TMusic.Play: "))) << m_errors.first().toStdString();
  EXPECT_TRUE(m_errors.first().endsWith(QLatin1String("01 broken.ogg"))) << m_errors.first().toStdString();
  EXPECT_FALSE(MusicObj->isMusPlaying());
  EXPECT_FALSE(form().tmrMPV()->isActive());
  EXPECT_EQ(ImageIndex(named<ImageLabel>("imgMusicPause")), 20);
  EXPECT_EQ(named<QLabel>("lblMusicInfo")->text(), QStringLiteral("Stop"));

  clickRow(tracks, tone, true);
  EXPECT_EQ(songHeard(), 4);
  EXPECT_TRUE(MusicObj->isMusPlaying());
  EXPECT_TRUE(form().tmrMPV()->isActive());
  EXPECT_EQ(m_errors.size(), 1);
}
