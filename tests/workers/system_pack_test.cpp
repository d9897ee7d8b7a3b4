// The system-pack download on real peers: packs served over HTTPS by the
// fixture server and over BitTorrent by an aria2c seeder with a loopback
// opentracker, fetched by the program's aria2c. A pack lands in the
// platform's configured ROM folder in the chosen mode only when it arrived
// whole; anything less leaves the ROM folder and the catalogue as they were.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/aria2.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "support/bittorrent_fixture.h"
#include "support/held_download.h"
#include "support/https_fixture.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/traced_replacement.h"
#include "workers/download_pack.h"

using namespace kv;
using namespace kv::test;

namespace {

// A game archive as a pack holds it.
QByteArray gameArchive(const QString& name, const QByteArray& content) {
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/g.7z");
  make7z(file, {{name, content}});
  return readFile(file);
}

class SystemPackTest : public ::testing::Test {
 protected:
  // SetUp points the global feedback sink and SettingsIni at members of this fixture and clears
  // AbortFlag. The stop test sets that flag, and a leftover true would make every job here end as
  // aborted. TearDown undoes the pointers before the members are destroyed.
  void SetUp() override {
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    AbortFlag = false;
    app.openMainDB();
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Test.ini"));
    // The job reads its settings through this global pointer. It must be set before any job runs,
    // and TearDown nulls it so it does not outlive the IniFile that the unique_ptr owns.
    SettingsIni = settings.get();
    // The user keeps the NES games elsewhere than under ROMs.
    romsDir = app.path() + QStringLiteral("MyGames/NES");
    // The NES ROM folder is set to MyGames/NES rather than anything under ROMs. A pack that lands
    // here shows the job took the configured path, not a default one.
    settings->WriteString(kSettings, QStringLiteral("RomsPathNES"), romsDir);
    QDir().mkpath(romsDir);
    QDir().mkpath(app.path() + QStringLiteral("DOWNLOADS"));
    // Rows of the platform and of another one.
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(1,'Old',1),(2,'Other',2)"));
    MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform) VALUES(1,1,'Old.nes',1),(2,2,'Other.sfc',2)"));
  }
  void TearDown() override {
    // A finished download can start a sync on the global thread pool. Waiting here keeps that work
    // from running on after this test's app folder and database are gone.
    QThreadPool::globalInstance()->waitForDone();
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
  }

  // Adds one download row for a platform. The path is the folder inside the pack whose contents
  // are installed; CheckedPackPath later checks it, and a bad one makes the job refuse the pack.
  void packRow(int platform, const QString& link, const QString& path) {
    MainDB->exec(QStringLiteral("INSERT INTO download(platform,link,path,info) VALUES(?,?,?,'')"), {platform, link, path});
  }
  // An HTTPS pack: NES.7z (or served) holding NES/<name>.7z for each game.
  QString servePack(const QStringList& games, const QByteArray& damaged = {},
                    const QString& served = QStringLiteral("NES.7z")) {
    // Each game becomes NES/<game>.7z holding <game>.nes. The damaged bytes go in unchanged as
    // NES/Broken.7z, so the outer pack stays a valid 7z and only a check of each inner archive can
    // catch the damage. The served name lets two packs share one fixture server.
    QTemporaryDir work;
    Files inner;
    for (const QString& g : games) inner.push_back({QStringLiteral("NES/") + g + QStringLiteral(".7z"), gameArchive(g + QStringLiteral(".nes"), g.toUtf8())});
    if (!damaged.isNull()) inner.push_back({QStringLiteral("NES/Broken.7z"), damaged});
    const QString pack = work.path() + QStringLiteral("/NES.7z");
    make7z(pack, inner);
    server.addFile(QStringLiteral("packs/") + served, readFile(pack));
    return server.url(QStringLiteral("/packs/") + served);
  }
  // startSync is false, so only the download and install run. Execute returns once the job is over
  // on the calling thread. The default platform list is just NES.
  DownloadPackResult runPack(PackMode mode, bool keep, const QVector<int>& platforms = {1}) {
    DownloadPackOptions o;
    o.platforms = platforms;
    o.mode = mode;
    o.keepDownloads = keep;
    o.startSync = false;
    TDownloadThread job(o, {});
    return job.Execute();
  }
  // Hidden and system entries are listed too, so any hidden file a transfer leaves in DOWNLOADS
  // also counts as left behind.
  QStringList downloadsLeft() const {
    return QDir(app.path() + QStringLiteral("DOWNLOADS")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }
  QStringList romFiles() const { return QDir(romsDir).entryList(QDir::Files, QDir::Name); }
  int rows(int platform) const {
    return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = ?"), {platform}).toInt();
  }

  TempAppDir app;
  RecordingSink sink;
  std::unique_ptr<IniFile> settings;
  ScopedTestCa ca;
  HttpsFixture server;
  QString romsDir;
};

}  // namespace

// In every case a path is either normalised or refused, where refused means the empty string.
// Backslashes become slashes and a trailing separator is dropped, so "Packs\\NES" gives
// "Packs/NES". A ".." or "." part, an absolute path, a drive letter, an empty part from a doubled
// separator, or empty input gives "".
TEST(SystemPackRules, ServerPathsBecomeFoldersOnlyAsPlainNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"NES", "NES"},         {"Packs\\NES", "Packs/NES"}, {"Packs/NES/", "Packs/NES"},
      {"..", ""},             {"NES\\..\\..", ""},          {"/etc", ""},
      {"C:\\x", ""},          {"", ""},                     {"a\\\\b", ""},
      {"./NES", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CheckedPackPath(QLatin1String(in)), QLatin1String(out)) << in;
}

// Only a run that started, was not aborted and exited with code 0 counts as complete. The second
// row shows the marker is not needed. The third shows that a marker seen with exit code 7 still
// fails.
TEST(SystemPackRules, SuccessIsTheExitCodeNotTheText) {
  struct Case {
    bool started, aborted, marker;
    int code;
    bool ok;
  } cases[] = {
      {true, false, true, 0, true},    // finished
      {true, false, false, 0, true},   // finished, marker lost in the output
      {true, false, true, 7, false},   // a magnet that fetched only its metadata
      {true, false, false, 3, false},  // 404
      {true, true, true, 0, false},    // stopped
      {false, false, false, -1, false},
  };
  for (const Case& c : cases) {
    Aria2Result r;
    r.started = c.started;
    r.aborted = c.aborted;
    r.markerSeen = c.marker;
    r.exitCode = c.code;
    EXPECT_EQ(PackDownloadCompleted(r), c.ok) << c.code << " " << c.marker;
  }
}

// The proxy password set here must show up in the environment given to aria2 and nowhere in its
// arguments. The second-to-last argument must be "--", so the link always comes after the end of
// options. The proxy globals are switched off again at the end so later tests run without a proxy.
TEST_F(SystemPackTest, ProxyPasswordReachesAria2OnlyThroughItsEnvironment) {
  ProxyControls c;
  c.host = QStringLiteral("127.0.0.1");
  c.port = 3128;
  c.userName = QStringLiteral("kvuser");
  c.password = QStringLiteral("s3cret-pass");
  ProxyOn = true;
  ProxyAuthOn = true;
  ApplyProxySettings(c);
  // Both an HTTPS link and a magnet link are checked, since each kind may build its arguments
  // differently.
  for (const QString& link : {QStringLiteral("https://127.0.0.1/p.7z"), QStringLiteral("magnet:?xt=urn:btih:00")}) {
    const Aria2Invocation inv = Aria2PackInvocation(link);
    EXPECT_FALSE(inv.arguments.join(QLatin1Char(' ')).contains(QStringLiteral("s3cret-pass")));
    EXPECT_TRUE(inv.environment.toStringList().join(QLatin1Char('\n')).contains(QStringLiteral("s3cret-pass")));
    EXPECT_EQ(inv.arguments.at(inv.arguments.size() - 2), QStringLiteral("--"));
  }
  ProxyOn = false;
  ProxyAuthOn = false;
  ApplyProxySettings({});
}

// The three modes, with and without keeping the downloads.
TEST_F(SystemPackTest, HttpsPackLandsInTheConfiguredRomFolderInEachMode) {
  // Clean leaves only the pack's files, so mine.txt goes. Replace keeps mine.txt but overwrites
  // Contra.7z. NoReplace keeps both of the user's files, and Contra.7z keeps its own content.
  // Replace also runs with keep true to cover kept downloads.
  struct Case {
    PackMode mode;
    bool keep;
    QStringList roms;        // files after the job
    QByteArray mine;         // content of the user's Contra.7z after it
  } cases[] = {
      {PackMode::Clean, false, {QStringLiteral("Contra.7z"), QStringLiteral("Mario.7z")}, {}},
      {PackMode::Replace, true, {QStringLiteral("Contra.7z"), QStringLiteral("Mario.7z"), QStringLiteral("mine.txt")}, {}},
      {PackMode::NoReplace, false,
       {QStringLiteral("Contra.7z"), QStringLiteral("Mario.7z"), QStringLiteral("mine.txt")}, "user's own"},
  };
  // The pack is served once and reused. Each round rebuilds the ROM folder and empties DOWNLOADS
  // so the rounds do not see each other's files.
  const QString link = servePack({QStringLiteral("Contra"), QStringLiteral("Mario")});
  packRow(1, link, QStringLiteral("NES"));
  for (const Case& c : cases) {
    QDir(romsDir).removeRecursively();
    QDir(app.path() + QStringLiteral("DOWNLOADS")).removeRecursively();
    writeFile(romsDir + QStringLiteral("/mine.txt"), "x");
    writeFile(romsDir + QStringLiteral("/Contra.7z"), "user's own");
    // The previous round's install deleted catalogue row 1; putting it back makes every round
    // start with one row for NES.
    MainDB->exec(QStringLiteral("INSERT OR IGNORE INTO games_7z(id,name,platform) VALUES(1,'Old',1)"));
    const DownloadPackResult r = runPack(c.mode, c.keep);
    ASSERT_EQ(r.platforms.size(), 1);
    EXPECT_EQ(r.platforms.at(0).second, PackOutcome::Installed) << int(c.mode);
    EXPECT_EQ(romFiles(), c.roms) << int(c.mode);
    const QByteArray contra = readFile(romsDir + QStringLiteral("/Contra.7z"));
    if (c.mine.isEmpty()) {
      // A 7z archive begins with the bytes "7z", so this shows Contra.7z now holds the pack's
      // archive and not the user's text.
      EXPECT_TRUE(contra.startsWith("7z")) << int(c.mode);  // the pack's archive
    } else {
      EXPECT_EQ(contra, c.mine);
    }
    // The catalogue rows of the platform go (the synchroniser rebuilds them); others stay.
    EXPECT_EQ(rows(1), 0);
    EXPECT_EQ(rows(2), 1);
    // With keep set, the extracted tree DOWNLOADS/NES stays. Without it, both the downloaded
    // NES.7z and that tree must be gone.
    const bool kept = QFileInfo::exists(app.path() + QStringLiteral("DOWNLOADS/NES/Mario.7z"));
    EXPECT_EQ(kept, c.keep) << int(c.mode);
    if (!c.keep) {
      EXPECT_FALSE(QFileInfo::exists(app.path() + QStringLiteral("DOWNLOADS/NES.7z")));
      EXPECT_EQ(QFileInfo::exists(app.path() + QStringLiteral("DOWNLOADS/NES")), false);
    }
  }
}

namespace {
// "<folder>|<case>", read by SystemPackTest.TracedChildInstall; the child
// writes the user's file and the pack's one it replaces to <folder>/paths.
const char* kPackChild = "KV_PACK_TRACED_CHILD";
}  // namespace

// The child of the test below: the pack installed in Replace mode over the
// user's Contra.7z, the archives moved out of DOWNLOADS ("move"), copied
// ("copy"), or moved to a ROM folder on another file system ("other").
TEST_F(SystemPackTest, TracedChildInstall) {
  // The parent passes "<folder>|<case>" in the environment. Run on its own the variable is absent,
  // split gives one element, and the test skips.
  const QStringList given = qEnvironmentVariable(kPackChild).split('|');
  if (given.size() != 2) GTEST_SKIP() << "started by SystemPackTest.TheUsersFileIsReplacedOnlyByASyncedRename only";
  const QString how = given.at(1);
  // On Linux /dev/shm is normally a separate tmpfs. A ROM folder there puts the pack's archive on
  // another file system than DOWNLOADS for the "other" case. The folder is made in every case but
  // only used there.
  QTemporaryDir other(QStringLiteral("/dev/shm/kv-pack-XXXXXX"));
  if (how == QLatin1String("other")) {
    ASSERT_TRUE(other.isValid());
    romsDir = QDir::cleanPath(other.path()) + QStringLiteral("/NES");
    settings->WriteString(kSettings, QStringLiteral("RomsPathNES"), romsDir);
    QDir().mkpath(romsDir);
  }
  packRow(1, servePack({QStringLiteral("Contra"), QStringLiteral("Mario")}), QStringLiteral("NES"));
  writeFile(romsDir + QStringLiteral("/Contra.7z"), "user's own");
  // The paths file holds the user's file and the pack archive that will replace it, one per line,
  // so the parent can find them in the traced system calls.
  writeFile(given.at(0) + QStringLiteral("/paths"),
            (romsDir + QStringLiteral("/Contra.7z\n") + app.path() + QStringLiteral("DOWNLOADS/NES/Contra.7z")).toUtf8());
  // Keeping the downloads is what makes the "copy" case copy the archive instead of moving it.
  const DownloadPackResult r = runPack(PackMode::Replace, how == QLatin1String("copy"));
  ASSERT_EQ(r.platforms.size(), 1);
  EXPECT_EQ(r.platforms.at(0).second, PackOutcome::Installed);
  EXPECT_TRUE(readFile(romsDir + QStringLiteral("/Contra.7z")).startsWith("7z"));
  EXPECT_EQ(romFiles(), QStringList({QStringLiteral("Contra.7z"), QStringLiteral("Mario.7z")}));
}

// The user's file under a pack archive's name stays until the pack's one is
// synced and renamed over it and the ROM folder synced; an archive moved
// out of DOWNLOADS by a copy is removed only after that.
TEST(SystemPackOrder, TheUsersFileIsReplacedOnlyByASyncedRename) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  for (const char* how : {"move", "copy", "other"}) {
    QTemporaryDir dir;
    // RunTestTraced runs the child test again under strace with kPackChild set to the folder and
    // case, and returns the calls it recorded.
    const QVector<TracedCall> calls = RunTestTraced(QStringLiteral("SystemPackTest.TracedChildInstall"), kPackChild,
                                                    dir.path() + '|' + how, dir.path() + QStringLiteral("/strace.log"));
    const QStringList paths = QString::fromUtf8(readFile(dir.path() + QStringLiteral("/paths"))).split('\n');
    ASSERT_EQ(paths.size(), 2) << how;
    // In the "copy" case the download is kept, so there is no source whose removal must wait.
    // ReplacementFault returns an empty string when the traced order holds, and otherwise text
    // naming what broke it.
    const QString source = QString(how) == QLatin1String("copy") ? QString() : paths.at(1);
    EXPECT_EQ(ReplacementFault(calls, paths.at(0), true, source), QString()) << how;
  }
}

// Whatever went wrong, the ROM folder and the catalogue stay as they were.
TEST_F(SystemPackTest, AnIncompletePackTouchesNothingInAnyMode) {
  // The failing packs built here are: one with only a readme, bytes that are no archive, a pack
  // whose inner archive is cut to its first half, and one whose inner archive has its middle byte
  // XORed with 0x5A. Any nonzero mask changes the byte. Contra sits beside the bad member, so a
  // partly good pack must still fail.
  QTemporaryDir work;
  const QString emptyPack = work.path() + QStringLiteral("/empty.7z");
  make7z(emptyPack, {{QStringLiteral("NES/readme.txt"), "no games"}});
  server.addFile(QStringLiteral("packs/Empty.7z"), readFile(emptyPack));
  server.addFile(QStringLiteral("packs/Garbage.7z"), "this is no archive at all");
  const QByteArray whole = gameArchive(QStringLiteral("Broken.nes"), randomBytes(50000));
  const QString damagedLink = servePack({QStringLiteral("Contra")}, whole.left(whole.size() / 2));
  QByteArray changed = whole;
  changed[changed.size() / 2] = static_cast<char>(changed.at(changed.size() / 2) ^ 0x5A);
  const QString changedLink = servePack({QStringLiteral("Contra")}, changed, QStringLiteral("Changed.7z"));
  const struct {
    const char* what;
    QString link;
  } cases[] = {
      {"404", server.url(QStringLiteral("/fault/404"))},
      {"dropped", server.url(QStringLiteral("/fault/drop"))},
      {"not an archive", server.url(QStringLiteral("/packs/Garbage.7z"))},
      {"no game archives", server.url(QStringLiteral("/packs/Empty.7z"))},
      {"a damaged game archive", damagedLink},
      {"a game archive with one byte changed", changedLink},
  };
  // Every fault is tried in all three modes. The row is replaced and the ROM folder rebuilt each
  // time, so Clean's emptying could not hide a fault that a later mode would show.
  for (const auto& c : cases) {
    for (PackMode mode : {PackMode::Clean, PackMode::Replace, PackMode::NoReplace}) {
      MainDB->exec(QStringLiteral("DELETE FROM download"));
      packRow(1, c.link, QStringLiteral("NES"));
      QDir(romsDir).removeRecursively();
      writeFile(romsDir + QStringLiteral("/Contra.7z"), "user's own");
      const DownloadPackResult r = runPack(mode, false);
      ASSERT_EQ(r.platforms.size(), 1);
      EXPECT_EQ(r.platforms.at(0).second, PackOutcome::Failed) << c.what;
      EXPECT_EQ(romFiles(), QStringList{QStringLiteral("Contra.7z")}) << c.what;
      EXPECT_EQ(readFile(romsDir + QStringLiteral("/Contra.7z")), QByteArray("user's own")) << c.what;
      // The catalogue row of NES stays, because a failed pack must not drop rows that only a sync
      // would rebuild.
      EXPECT_EQ(rows(1), 1) << c.what;
      // Nothing of a pack that failed stays behind.
      EXPECT_EQ(downloadsLeft(), QStringList{}) << c.what;
    }
  }
}

// A stopped download leaves nothing in DOWNLOADS; the next download of the
// same pack starts afresh, and the status line shows amounts only.
TEST_F(SystemPackTest, AStoppedPackLeavesNothingAndTheNextDownloadShowsOnlyAmounts) {
  // The pack is stored with -mx=0 around 600000 random bytes. That keeps it big enough that the
  // transfer is still running when the stop comes.
  HeldDownload held;
  {
    QTemporaryDir work;
    const QString pack = work.path() + QStringLiteral("/NES.7z");
    make7z(pack, {{QStringLiteral("NES/Contra.7z"), gameArchive(QStringLiteral("Contra.nes"), randomBytes(600000))}},
           {QStringLiteral("-mx=0")});
    held.bytes = readFile(pack);
  }
  HttpsFixture heldServer{QStringLiteral("127.0.0.1"), [&held](httplib::Server& s) { held.route(s, "/held/NES.7z"); }};
  // The guard releases the held route on every way out, including a failed ASSERT. The server's
  // handler is then not left waiting when heldServer is destroyed.
  const auto release = qScopeGuard([&held] { held.released = true; });
  packRow(1, heldServer.url(QStringLiteral("/held/NES.7z")), QStringLiteral("NES"));
  writeFile(romsDir + QStringLiteral("/Contra.7z"), "user's own");

  DownloadPackResult first;
  std::atomic<bool> done{false};
  // Execute blocks until the job ends, so it runs on its own thread while this thread plays the
  // user pressing stop.
  std::thread job([&] {
    first = runPack(PackMode::Clean, false);
    done = true;
  });
  // The test waits until half the pack has gone out and DOWNLOADS/NES.7z exists. The stop then
  // hits a download in progress, not one that has not started.
  const bool underWay = waitUntil(
      [&] { return held.halfSent && QFileInfo::exists(app.path() + QStringLiteral("DOWNLOADS/NES.7z")); }, 30000);
  AbortFlag = true;  // the stop button
  const bool ended = waitUntil([&] { return done.load(); }, 30000);
  // Releasing lets the server handler return. Joining before any ASSERT matters: an ASSERT returns
  // early, and destroying a joinable std::thread calls std::terminate.
  held.released = true;
  job.join();
  AbortFlag = false;
  ASSERT_TRUE(underWay);
  ASSERT_TRUE(ended);
  ASSERT_EQ(first.platforms.size(), 1);
  EXPECT_EQ(first.platforms.at(0).second, PackOutcome::Aborted);
  EXPECT_EQ(downloadsLeft(), QStringList{});
  EXPECT_EQ(readFile(romsDir + QStringLiteral("/Contra.7z")), QByteArray("user's own"));

  // The old status lines are cleared so the checks below see only those of the second run.
  sink.infoTitles.clear();
  const DownloadPackResult second = runPack(PackMode::Clean, false);
  ASSERT_EQ(second.platforms.size(), 1);
  EXPECT_EQ(second.platforms.at(0).second, PackOutcome::Installed);
  EXPECT_EQ(romFiles(), QStringList{QStringLiteral("Contra.7z")});
  EXPECT_TRUE(readFile(romsDir + QStringLiteral("/Contra.7z")).startsWith("7z"));
  // Each status line with an amount must read "Downloading", the platform name and "Downloaded:
  // <number><unit> Connections: ", separated by CRLF. Raw aria2 output, shown here by NOTICE, must
  // not leak into any title.
  static const QRegularExpression amounts(
      QStringLiteral("^Downloading\\r\\nNintendo Entertainment System\\r\\nDownloaded: [0-9.]+[KMG]?i?B Connections: "));
  for (const QString& t : std::as_const(sink.infoTitles)) {
    EXPECT_FALSE(t.contains(QStringLiteral("NOTICE"))) << t.toStdString();
    if (t.contains(QStringLiteral("Downloaded:"))) EXPECT_TRUE(amounts.match(t).hasMatch()) << t.toStdString();
  }
}

// SNES has no download row, so it gets NoPack. The NES pack is requested exactly once, and neither
// SNES's default ROMs/SNES folder nor its catalogue row is touched.
TEST_F(SystemPackTest, APlatformWithoutItsRowDownloadsNothing) {
  const QString link = servePack({QStringLiteral("Contra")});
  packRow(1, link, QStringLiteral("NES"));
  const QString snes = app.path() + QStringLiteral("ROMs/SNES");
  writeFile(snes + QStringLiteral("/Zelda.7z"), "kept");
  // NES first: SNES must not fetch NES's pack again.
  const DownloadPackResult r = runPack(PackMode::Clean, false, {1, 2});
  ASSERT_EQ(r.platforms.size(), 2);
  EXPECT_EQ(r.platforms.at(0).second, PackOutcome::Installed);
  EXPECT_EQ(r.platforms.at(1).second, PackOutcome::NoPack);
  EXPECT_EQ(server.count(QStringLiteral("/packs/NES.7z")), 1);
  EXPECT_EQ(QDir(snes).entryList(QDir::Files), QStringList{QStringLiteral("Zelda.7z")});
  EXPECT_EQ(rows(2), 1);
}

// precious2.txt is written through DOWNLOADS/.. and so lands in the app folder. The cases are
// links that begin with a dash, which aria2 could take for options, and paths CheckedPackPath
// rejects. With and without keep, each is refused before any request: the NES pack served in the
// third case is never fetched.
TEST_F(SystemPackTest, RefusedLinksAndPathsTouchNothingOutsideDownloads) {
  writeFile(app.path() + QStringLiteral("precious.txt"), "keep");
  writeFile(app.path() + QStringLiteral("DOWNLOADS/../precious2.txt"), "keep");
  writeFile(romsDir + QStringLiteral("/Contra.7z"), "user's own");
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("--all-proxy=http://evil"), QStringLiteral("NES")},
      {QStringLiteral("-x"), QStringLiteral("NES")},
      {servePack({QStringLiteral("Contra")}), QStringLiteral("..")},
      {server.url(QStringLiteral("/packs/NES.7z")), QStringLiteral("NES\\..\\..")},
      {server.url(QStringLiteral("/packs/NES.7z")), QStringLiteral("/tmp")},
  };
  for (const auto& [link, path] : cases) {
    MainDB->exec(QStringLiteral("DELETE FROM download"));
    packRow(1, link, path);
    for (bool keep : {false, true}) {
      const DownloadPackResult r = runPack(PackMode::Clean, keep);
      EXPECT_EQ(r.platforms.at(0).second, PackOutcome::Refused) << link.toStdString() << " " << path.toStdString();
    }
  }
  EXPECT_EQ(server.count(QStringLiteral("/packs/NES.7z")), 0);
  EXPECT_TRUE(QFileInfo::exists(app.path() + QStringLiteral("precious.txt")));
  EXPECT_TRUE(QFileInfo::exists(app.path() + QStringLiteral("precious2.txt")));
  EXPECT_EQ(romFiles(), QStringList{QStringLiteral("Contra.7z")});
  EXPECT_EQ(rows(1), 1);
}

// Default options tick no platform. The job returns no results, shows one message and never shows
// its controls.
TEST_F(SystemPackTest, NoTickedPackPlatformWarnsAndStartsNothing) {
  DownloadPackOptions o;
  o.startSync = false;
  TDownloadThread job(o, {});
  const DownloadPackResult r = job.Execute();
  EXPECT_TRUE(r.platforms.isEmpty());
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_TRUE(sink.messages.at(0).startsWith(QStringLiteral("Systems|Select systems!")));
  EXPECT_EQ(sink.showControlsCalls, 0);
}

// startSync keeps its default here, so the finished download starts a sync of the ticked platform.
// The view records the button going off and on again. The catalogue of NES then holds the two pack
// games in place of Old.
TEST_F(SystemPackTest, AFinishedDownloadStartsOneSyncThatCataloguesThePack) {
  packRow(1, servePack({QStringLiteral("Contra"), QStringLiteral("Mario")}), QStringLiteral("NES"));
  DownloadPackOptions o;
  o.platforms = {1};
  o.sync.checkedPlatforms = {1};
  bool buttonOff = false, buttonOn = false;
  DownloadPackView view;
  view.setButtonEnabled = [&](bool on) { (on ? buttonOn : buttonOff) = true; };
  TDownloadThread job(o, view);
  const DownloadPackResult r = job.Execute();
  EXPECT_TRUE(r.syncStarted);
  EXPECT_TRUE(buttonOff);
  EXPECT_TRUE(buttonOn);
  // The run reports on the main thread: wait with the events going.
  ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000));
  const ResultTablePtr t = MainDB->query(QStringLiteral("SELECT name FROM games_7z WHERE platform = 1 ORDER BY name"));
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_EQ(t->text(0, 0), QStringLiteral("Contra"));
  EXPECT_EQ(t->text(1, 0), QStringLiteral("Mario"));
}

// A pack over BitTorrent, by its .torrent file and by a magnet link, from
// one seeder on loopback.
TEST_F(SystemPackTest, TorrentAndMagnetPacksInstallFromALoopbackSeeder) {
  // The two game archives hold random bytes, so the seeded pieces cannot be guessed. The program's
  // aria2c takes the options in Aria2Torrent, which are set to those the seeder gives.
  QTemporaryDir work;
  const QString pack = work.path() + QStringLiteral("/NES");
  for (const char* g : {"Contra", "Mario"})
    writeFile(pack + QLatin1Char('/') + QLatin1String(g) + QStringLiteral(".7z"),
              gameArchive(QLatin1String(g) + QStringLiteral(".nes"), randomBytes(40000)));
  TorrentSeed seed(pack);
  ASSERT_TRUE(seed.isRunning());
  settings->WriteString(kSettings, QStringLiteral("Aria2Torrent"), TorrentSeed::clientOptions());
  for (const QString& link : {seed.torrentFile(), seed.magnet()}) {
    MainDB->exec(QStringLiteral("DELETE FROM download"));
    packRow(1, link, QStringLiteral("NES"));
    QDir(romsDir).removeRecursively();
    QDir(app.path() + QStringLiteral("DOWNLOADS")).removeRecursively();
    // Old.7z stands for an earlier install; Clean must remove it.
    writeFile(romsDir + QStringLiteral("/Old.7z"), "old");
    const DownloadPackResult r = runPack(PackMode::Clean, false);
    ASSERT_EQ(r.platforms.size(), 1);
    EXPECT_EQ(r.platforms.at(0).second, PackOutcome::Installed)
        << link.toStdString() << "\n" << sink.logLines.join(QLatin1Char('\n')).toStdString() << "\n"
        << QString::fromUtf8(readFile(app.path() + QStringLiteral("LOG/error.log"))).toStdString();
    EXPECT_EQ(romFiles(), (QStringList{QStringLiteral("Contra.7z"), QStringLiteral("Mario.7z")})) << link.toStdString();
    // The installed archive must be byte for byte the seeded one.
    EXPECT_EQ(readFile(romsDir + QStringLiteral("/Mario.7z")), readFile(pack + QStringLiteral("/Mario.7z")));
    EXPECT_FALSE(QFileInfo::exists(app.path() + QStringLiteral("DOWNLOADS/NES")));
  }
  // Without a peer the magnet never completes: nothing changes.
  seed.stopSeeder();
  MainDB->exec(QStringLiteral("DELETE FROM download"));
  packRow(1, seed.magnet(), QStringLiteral("NES"));
  QDir(app.path() + QStringLiteral("DOWNLOADS")).removeRecursively();
  MainDB->exec(QStringLiteral("INSERT OR IGNORE INTO games_7z(id,name,platform) VALUES(1,'Old',1)"));
  const DownloadPackResult r = runPack(PackMode::Clean, false);
  EXPECT_EQ(r.platforms.at(0).second, PackOutcome::Failed);
  EXPECT_EQ(romFiles(), (QStringList{QStringLiteral("Contra.7z"), QStringLiteral("Mario.7z")}));
  EXPECT_EQ(rows(1), 1);
}
