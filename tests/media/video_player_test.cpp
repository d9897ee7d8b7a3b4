// The libmpv player and the naming rules of the video feature: a real
// few-second video made by ffmpeg, played by libmpv with vo=null,ao=null.
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "media/mpv_player.h"
#include "media/video_files.h"
#include "media/video_playlist_store.h"
#include "support/test_app.h"
#include "support/video_fixtures.h"

using namespace kv;
using namespace kv::test;

namespace {

// Polls ok every 20 ms until it holds or the scaled timeout passes; the check after the loop lets
// a condition met right at the deadline still count.
bool waitFor(const std::function<bool()>& ok, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < scaledTimeout(ms)) {
    if (ok()) return true;
    QThread::msleep(20);
  }
  return ok();
}

// A started null-output player.
std::unique_ptr<MpvPlayer> nullPlayer() {
  auto p = std::make_unique<MpvPlayer>();
  QString error;
  // A failure to load the library, create or initialize gives nullptr, which each caller asserts
  // against; options are set between create and initialize, and their results are not checked.
  if (!p->LoadLib(&error) || !p->create()) return nullptr;
  p->SetOption(QStringLiteral("vo"), QStringLiteral("null"));
  p->SetOption(QStringLiteral("ao"), QStringLiteral("null"));
  // keep-open=always keeps the file loaded at its end, so eof-reached can still be read as true
  // afterwards.
  p->SetOption(QStringLiteral("keep-open"), QStringLiteral("always"));
  if (!p->initialize()) return nullptr;
  return p;
}

}  // namespace

TEST(VideoFiles, GetCodeTakesTheIdOfAWatchAddressAndLeavesABareId) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://site.example/watch?v=abc123", "abc123"},
      {"https://site.example/watch?v=abc123&t=42s&list=PL1", "abc123"},
      {"/watch?v=x_-Y", "x_-Y"},
      {"abc123", "abc123"},
      {"", ""},
  };
  // The id after v= runs up to the next &, so later parameters are dropped; a string without v=
  // comes back as it is, the empty one included.
  for (const auto& c : cases) EXPECT_EQ(GetCode(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(VideoFiles, LocalCopyNameIsCleanedAndTransliterated) {
  TempAppDir app;
  // Punctuation such as the colon and the quotes is dropped and letters are lowered, so the title
  // gives "contra final boss".
  EXPECT_EQ(VideoLocalPath(1, QStringLiteral("Contra: \"Final\" Boss")),
            app.path() + QStringLiteral("VIDEOS/NES/contra final boss.mkv"));
  // Cyrillic letters are transliterated to Latin ones before lowering.
  EXPECT_EQ(VideoLocalPath(1, QStringLiteral("Супер Марио")), app.path() + QStringLiteral("VIDEOS/NES/super mario.mkv"));
  // A title can never climb out of its platform folder.
  EXPECT_EQ(QFileInfo(VideoLocalPath(1, QStringLiteral("../../x"))).path(), app.path() + QStringLiteral("VIDEOS/NES"));
}

TEST(VideoFiles, LocalCopyNamesAreNeverHiddenAndAVideoOfNoPlatformLiesInVideos) {
  TempAppDir app;
  const struct {
    int platform;
    const char* title;
    const char* path;
  } cases[] = {
      {1, "..Hidden Stage", "VIDEOS/NES/hidden stage.mkv"},
      {1, ". . .Dots and blanks", "VIDEOS/NES/dots and blanks.mkv"},
      {1, "End.. dots stay.", "VIDEOS/NES/end.. dots stay..mkv"},
      {1, "...", "VIDEOS/NES/_.mkv"},
      {1, "", "VIDEOS/NES/_.mkv"},
      {0, "Contra", "VIDEOS/contra.mkv"},
      {0, "..Contra", "VIDEOS/contra.mkv"},
      {99, "Contra", "VIDEOS/contra.mkv"},
  };
  // Leading dots and blanks are stripped so no name starts with a dot, trailing dots stay, a name
  // left empty becomes _, and platforms 0 and 99 both put the file straight under VIDEOS.
  for (const auto& c : cases)
    EXPECT_EQ(VideoLocalPath(c.platform, QString::fromUtf8(c.title)), app.path() + QLatin1String(c.path)) << c.title;
}

TEST(VideoFiles, SameFileComparesWholePathsNotSubstrings) {
  // Paths are compared after normalizing, so a ./ step still matches, while a longer name or an
  // added .part suffix is another file and an empty path matches nothing.
  EXPECT_TRUE(SameFile(QStringLiteral("/a/VIDEOS/NES/b c.mkv"), QStringLiteral("/a/VIDEOS/NES/./b c.mkv")));
  EXPECT_FALSE(SameFile(QStringLiteral("/a/VIDEOS/NES/ab c.mkv"), QStringLiteral("/a/VIDEOS/NES/b c.mkv")));
  EXPECT_FALSE(SameFile(QStringLiteral("/a/VIDEOS/NES/b c.mkv.part"), QStringLiteral("/a/VIDEOS/NES/b c.mkv")));
  EXPECT_FALSE(SameFile(QString(), QStringLiteral("/x")));
}

TEST(VideoFiles, ScreenshotNumbersFillTheFirstGap) {
  QTemporaryDir dir;
  const QString f = dir.path() + QLatin1Char('/');
  EXPECT_EQ(FirstFreeShotNumber(f), 0);
  for (const char* n : {"0.jpg", "1.jpg", "3.jpg"}) QFile(f + QLatin1String(n)).open(QIODevice::WriteOnly);
  // With 0, 1 and 3 taken, the first gap is 2, not one past the highest.
  EXPECT_EQ(FirstFreeShotNumber(f), 2);
}

TEST(MpvOptions, UserOptionsSplitAndTempStaysWithoutQuotes) {
  const auto o = ParseUserOptions(QStringLiteral(" cache=yes, demuxer-max-bytes = 157286400 ,"
                                                 "screenshot-directory=%TEMP%/shots,,vo=null,fs"),
                                  QStringLiteral("/tmp/kv app/TEMP"));
  // Six comma fields, one empty and skipped, give five pairs; blanks around names, values and =
  // are trimmed, %TEMP% becomes the given folder even though it holds a space, and the bare fs
  // becomes fs=yes.
  ASSERT_EQ(o.size(), 5u);
  EXPECT_EQ(o[0], std::make_pair(QStringLiteral("cache"), QStringLiteral("yes")));
  EXPECT_EQ(o[1], std::make_pair(QStringLiteral("demuxer-max-bytes"), QStringLiteral("157286400")));
  EXPECT_EQ(o[2].second, QStringLiteral("/tmp/kv app/TEMP/shots"));
  EXPECT_FALSE(o[2].second.contains(QLatin1Char('"')));
  EXPECT_EQ(o[3], std::make_pair(QStringLiteral("vo"), QStringLiteral("null")));
  EXPECT_EQ(o[4], std::make_pair(QStringLiteral("fs"), QStringLiteral("yes")));
}

TEST(MpvOptions, TheTempValueReachesThePlayerAsAFolderThatWorks) {
  QTemporaryDir dir;
  // The space in the folder name checks that the substituted value works without any quoting.
  const QString temp = dir.path() + QStringLiteral("/kv TEMP");
  QDir().mkpath(temp);
  const QString video = dir.path() + QStringLiteral("/v.mkv");
  ASSERT_TRUE(makeTestVideo(video, 1.0));
  auto p = std::make_unique<MpvPlayer>();
  ASSERT_TRUE(p->LoadLib());
  ASSERT_TRUE(p->create());
  for (const auto& [n, v] : ParseUserOptions(QStringLiteral("vo=null,ao=null,screenshot-directory=%TEMP%"), temp))
    ASSERT_TRUE(p->SetOption(n, v)) << n.toStdString();
  ASSERT_TRUE(p->initialize());
  // Reading the property back shows mpv kept the folder exactly as substituted.
  EXPECT_EQ(p->GetPropertyStr(QStringLiteral("screenshot-directory")), temp);
  ASSERT_EQ(p->SetCommand({QStringLiteral("loadfile"), video}), 0);
  ASSERT_TRUE(waitFor([&] { return p->GetPropertyDouble(QStringLiteral("duration")) > 0; }));
  // The screenshot command is retried until it returns 0, and the jpg may be written only later,
  // hence the second wait.
  ASSERT_TRUE(waitFor([&] { return p->SetCommand({QStringLiteral("screenshot"), QStringLiteral("video")}) == 0; }));
  EXPECT_TRUE(waitFor([&] { return !QDir(temp).entryList({QStringLiteral("*.jpg")}).isEmpty(); }));
}

// Titles with apostrophes, quotes and Cyrillic letters: the file plays and a
// screenshot lands in a folder whose name holds them too.
TEST(MpvPlayer, TitlesWithQuotesAndCyrillicPlayAndSnapshot) {
  QTemporaryDir dir;
  // Apostrophes, double quotes, a semicolon and Cyrillic letters appear in both the folder and the
  // file name.
  const QString names[] = {QStringLiteral("It's \"Mario\""), QStringLiteral("Супер 'Марио'"),
                           QStringLiteral("a''b ; c")};
  for (const QString& name : names) {
    const QString folder = dir.path() + QLatin1Char('/') + name + QLatin1Char('/');
    const QString video = folder + name + QStringLiteral(".mkv");
    QDir().mkpath(folder);
    ASSERT_TRUE(makeTestVideo(video, 3.0)) << name.toStdString();
    auto p = nullPlayer();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->SetCommand({QStringLiteral("loadfile"), video}), 0) << name.toStdString();
    ASSERT_TRUE(waitFor([&] { return p->GetPropertyDouble(QStringLiteral("duration")) > 0; })) << name.toStdString();
    // The path property comes back unchanged, so the loadfile argument reached mpv as given.
    EXPECT_EQ(p->GetPropertyStr(QStringLiteral("path")), video);
    EXPECT_NEAR(p->GetPropertyDouble(QStringLiteral("duration")), 3.0, 0.5);
    const QString shot = folder + QStringLiteral("0.jpg");
    ASSERT_TRUE(waitFor([&] {
      return p->SetCommand({QStringLiteral("screenshot-to-file"), shot, QStringLiteral("video")}) == 0;
    }));
    EXPECT_TRUE(waitFor([&] { return QFileInfo(shot).size() > 0; })) << name.toStdString();
  }
}

TEST(MpvPlayer, EndOfFileIsReportedAndAMissingFileIsAnError) {
  QTemporaryDir dir;
  const QString video = dir.path() + QStringLiteral("/short.mkv");
  ASSERT_TRUE(makeTestVideo(video, 1.0));
  auto p = nullPlayer();
  ASSERT_TRUE(p);
  p->SetCommand({QStringLiteral("loadfile"), video});
  EXPECT_TRUE(waitFor([&] { return p->GetPropertyBool(QStringLiteral("eof-reached")); }));
  // A file that played to its end leaves no load error, while the missing file below yields one
  // within the timeout.
  EXPECT_TRUE(p->takeLoadError().isEmpty());
  p->SetCommand({QStringLiteral("loadfile"), dir.path() + QStringLiteral("/none.mkv")});
  QString error;
  EXPECT_TRUE(waitFor([&] { return !(error = p->takeLoadError()).isEmpty(); }));
}

TEST(VideoPlaylistStore, ValuesAreBoundSoTitlesAndIdsStayText) {
  TempAppDir app;
  app.openMainDB();
  VideoPlaylistStore store(MainDB);
  // Titles and ids holding quotes or SQL-like text are stored as bound values; a is on platform 1,
  // b on platform 0.
  const qint64 a = store.insert(QStringLiteral("abc"), QStringLiteral("It's \"quoted\""), 1);
  const qint64 b = store.insert(QStringLiteral("x\" OR \"1\"=\"1"), QStringLiteral("Супер"), 0);
  EXPECT_TRUE(store.exists(QStringLiteral("abc"), 1));
  EXPECT_FALSE(store.exists(QStringLiteral("abc"), 2));
  // The quoted OR string matches no id, so it was compared as plain text.
  EXPECT_FALSE(store.exists(QStringLiteral("zzz\" OR \"1\"=\"1"), 0));
  store.rename(a, QStringLiteral("id"));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT descr FROM youtube WHERE id = ?"), {a}).toString(), QStringLiteral("id"));
  // rows(0) counts both entries, the platform 1 one included, while rows(1) counts only a; after b
  // is removed, rows(0) holds just a.
  EXPECT_EQ(store.rows(0)->rowCount(), 2);
  EXPECT_EQ(store.rows(1)->rowCount(), 1);
  store.remove(b);
  EXPECT_EQ(store.rows(0)->rowCount(), 1);
}
