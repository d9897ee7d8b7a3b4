// The media's user files in other letter case than the program builds their
// names: a game's music file or track folder, a video's local copy, the
// screenshots a new one is numbered after. Each is the file the program
// uses, and where none stands the program's own name is kept.
#include <QDir>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "media/music_loader.h"
#include "media/video_files.h"
#include "support/music_fixtures.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

class UserFilesCaseTest : public ::testing::Test {
 protected:
  QString path(const QString& rel) const { return app.path() + rel; }
  void put(const QString& rel, const QByteArray& bytes = "x") const { app.writeFile(rel, bytes); }
  MusicLoadResult load(int platform, const QString& game) const {
    MusicLoadOptions o;
    o.appDir = app.path();
    o.platform = platform;
    o.game = game;
    return LoadGameMusic(o);
  }
  TempAppDir app;
};

}  // namespace

TEST_F(UserFilesCaseTest, AGamesMusicInAnyCase) {
  const struct {
    const char* file;  // written under MUSIC/
    int platform;
    const char* game;
    MusicLoadResult::Kind kind;
    const char* ext;    // what the player is told
    const char* found;  // the file or folder used
  } cases[] = {
      {"NES/LINUS.NSF", 1, "LINUS", MusicLoadResult::Kind::Nsf, "nsf", "NES/LINUS.NSF"},
      {"NES/Linus Two.Nsf", 1, "LINUS TWO", MusicLoadResult::Kind::Nsf, "nsf", "NES/Linus Two.Nsf"},
      {"FDS/Disk Game.NSF", 34, "Disk Game", MusicLoadResult::Kind::Nsf, "nsf", "FDS/Disk Game.NSF"},
      {"nes/Lower Folder.nsf", 1, "Lower Folder", MusicLoadResult::Kind::Nsf, "nsf", "nes/Lower Folder.nsf"},
      {"SNES/CHRONO/01 Title.OGG", 2, "Chrono", MusicLoadResult::Kind::Folder, "", "SNES/CHRONO/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = QLatin1String(c.file);
    put(QStringLiteral("MUSIC/") + file, file.endsWith(QLatin1String("OGG")) ? QByteArray("x") : MakeNsf(3));
    const MusicLoadResult r = load(c.platform, QLatin1String(c.game));
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.ext, QLatin1String(c.ext));
    if (c.kind == MusicLoadResult::Kind::Folder) {
      EXPECT_EQ(r.dir, path(QStringLiteral("MUSIC/") + QLatin1String(c.found)));
      EXPECT_EQ(r.entries, QStringList{QStringLiteral("01 Title.OGG")});
    } else {
      EXPECT_EQ(r.file, path(QStringLiteral("MUSIC/") + QLatin1String(c.found)));
      EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
      EXPECT_EQ(r.totalSeconds, 3 * 180);
    }
    QDir(path(QStringLiteral("MUSIC"))).removeRecursively();
  }
  // Both kinds of file: the NSFE comes first, whatever the case of either.
  put(QStringLiteral("MUSIC/NES/Both.NSF"), MakeNsf(2));
  NsfeSpec spec;
  spec.songs = 1;
  spec.playlist = {0};
  spec.timesMs = {20000};
  spec.labels = QByteArray("One\0", 4);
  put(QStringLiteral("MUSIC/NES/BOTH.NSFE"), MakeNsfe(spec));
  MusicLoadResult both = load(1, QStringLiteral("Both"));
  EXPECT_EQ(both.kind, MusicLoadResult::Kind::Nsfe);
  EXPECT_EQ(both.file, path(QStringLiteral("MUSIC/NES/BOTH.NSFE")));
  // None: the last candidate under the program's name, and no music.
  const MusicLoadResult none = load(1, QStringLiteral("Silent"));
  EXPECT_EQ(none.kind, MusicLoadResult::Kind::None);
  EXPECT_TRUE(none.ext.isEmpty());
  EXPECT_EQ(none.file, path(QStringLiteral("MUSIC/NES/Silent.nsf")));
}

TEST_F(UserFilesCaseTest, AVideosCopyAndTheScreenshotsInAnyCase) {
  // The program's own name while none stands there.
  const QString own = VideoLocalPath(1, QStringLiteral("Mega Man"));
  ASSERT_TRUE(own.startsWith(path(QStringLiteral("VIDEOS/NES/"))) && own.endsWith(QLatin1String(".mkv")))
      << own.toStdString();
  const QString name = own.mid(path(QStringLiteral("VIDEOS/NES/")).size()).chopped(4);
  put(QStringLiteral("VIDEOS/NES/") + name.toUpper() + QStringLiteral(".MKV"));
  EXPECT_EQ(VideoLocalPath(1, QStringLiteral("Mega Man")), path(QStringLiteral("VIDEOS/NES/") + name.toUpper() + QStringLiteral(".MKV")));
  const QString chrono = VideoLocalPath(2, QStringLiteral("Chrono"));
  const QString chronoName = chrono.mid(chrono.lastIndexOf(QLatin1Char('/')) + 1);
  put(QStringLiteral("VIDEOS/snes/") + chronoName);
  EXPECT_EQ(VideoLocalPath(2, QStringLiteral("Chrono")), path(QStringLiteral("VIDEOS/snes/") + chronoName));

  const QString shots = path(QStringLiteral("IMAGES/BASE/NES/Contra/"));
  QDir().mkpath(shots);
  EXPECT_EQ(FirstFreeShotNumber(shots), 0);
  put(QStringLiteral("IMAGES/BASE/NES/Contra/0.JPG"));
  put(QStringLiteral("IMAGES/BASE/NES/Contra/1.jpg"));
  put(QStringLiteral("IMAGES/BASE/NES/Contra/2.Jpg"));
  EXPECT_EQ(FirstFreeShotNumber(shots), 3);
}
