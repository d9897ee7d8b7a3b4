#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

#include "core/aria2.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "support/held_download.h"
#include "support/https_fixture.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

// Records every bar move and info title in order.
class BarSink final : public FeedbackSink {
 public:
  std::vector<int> bar1;
  QStringList titles, errorWindows;
  bool longTaskRunning() const override { return false; }
  void showErrorWindow(const QString& t) override { errorWindows << t; }
  void addLogLine(const QString&, bool) override {}
  void setInfoTitle(const QString& s) override { titles << s; }
  int messageBox(const QString&, const QString&, int, bool) override { return IDOK; }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int b, int pos, int) override {
    if (b == 1) bar1.push_back(pos);
  }
  void showControls(bool) override {}
  void requestClose() override {}
};

class Aria2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Default.ini"));
    SettingsIni = settings.get();
    ProxyOn = false;
    ProxyAuthOn = false;
    ApplyProxySettings({});
    AbortFlag = false;
    QDir().mkpath(app.path() + QStringLiteral("DL"));
  }
  void TearDown() override {
    ProxyOn = false;
    ProxyAuthOn = false;
    ApplyProxySettings({});
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
    AbortFlag = false;
  }
  QString dl() const { return app.path() + QStringLiteral("DL"); }
  // A stand-in aria2c in the tools folder (found before the one on PATH);
  // it records its arguments and proxy environment beside itself.
  void installFakeTool(const QByteArray& body) {
    const QString dir = Aria2HomeDir();
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/aria2c"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nd=$(dirname \"$0\")\nfor a; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
            "env | grep -i _proxy > \"$d/env\"\n" +
            body);
    f.close();
    QFile::setPermissions(f.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QStringList fakeArgs() const {
    return QString::fromUtf8(readFile(Aria2HomeDir() + QStringLiteral("/args"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QString fakeEnv() const { return QString::fromUtf8(readFile(Aria2HomeDir() + QStringLiteral("/env"))); }

  TempAppDir app;
  ScopedTestCa ca;
  BarSink sink;
  std::unique_ptr<IniFile> settings;
};

}  // namespace

TEST(Aria2Links, OnlyWebTorrentAndMagnetLinks) {
  const struct {
    const char* link;
    bool ok;
  } cases[] = {
      {"https://host/emu/Fceux 2.6.7z", true},
      {"http://host:8080/bios/a.7z?x=1", true},
      {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", true},
      {"https://host/packs/nes.torrent", true},
      {"/home/user/DOWNLOADS/nes.torrent", true},
      {"file:///etc/passwd", false},
      {"ftp://host/a.7z", false},
      {"--on-download-complete=/bin/sh", false},
      {"-i/etc/passwd", false},
      {"https://host/a\nhttps://evil/b", false},
      {"https:///nohost", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAria2Link(QString::fromUtf8(c.link)), c.ok) << c.link;
}

TEST_F(Aria2Test, ArgumentListsKeepTheLinkLastAfterADoubleDash) {
  settings->WriteString(QStringLiteral("settings"), QStringLiteral("Aria2Http"),
                        QStringLiteral("-j 4 --header=\"X-Test: a b\""));
  const Aria2Invocation one = Aria2FileInvocation(QStringLiteral("https://h/x.7z"), dl(), QStringLiteral("-x.7z"));
  ASSERT_GE(one.arguments.size(), 8);
  EXPECT_EQ(one.arguments.first(), QStringLiteral("--enable-color=false"));
  EXPECT_TRUE(one.arguments.contains(QStringLiteral("--header=X-Test: a b")));
  EXPECT_EQ(one.arguments.mid(one.arguments.size() - 6),
            (QStringList{"-d", dl(), "-o", "-x.7z", "--", "https://h/x.7z"}));
  EXPECT_EQ(one.workingDir, dl());
  EXPECT_TRUE(std::any_of(one.arguments.begin(), one.arguments.end(),
                          [](const QString& a) { return a.startsWith(QLatin1String("--ca-certificate=")); }));

  const Aria2Invocation web = Aria2PackInvocation(QStringLiteral("HTTPS://h/pack.7z"));
  EXPECT_TRUE(web.arguments.contains(QStringLiteral("--header=X-Test: a b")));
  EXPECT_EQ(web.arguments.mid(web.arguments.size() - 4),
            (QStringList{"-d", app.path() + "DOWNLOADS", "--", "HTTPS://h/pack.7z"}));
  EXPECT_EQ(web.workingDir, Aria2HomeDir());

  const Aria2Invocation torrent = Aria2PackInvocation(QStringLiteral("magnet:?xt=urn:btih:abc"));
  EXPECT_TRUE(torrent.arguments.contains(QStringLiteral("--seed-time=0")));
  EXPECT_TRUE(torrent.arguments.contains(QStringLiteral("--file-allocation=none")));
  EXPECT_TRUE(torrent.arguments.contains(QStringLiteral("--dht-file-path=") + Aria2HomeDir() + QStringLiteral("/dht.dat")));
  EXPECT_FALSE(torrent.arguments.contains(QStringLiteral("--header=X-Test: a b")));
}

TEST_F(Aria2Test, ProxyCredentialsTravelOnlyInTheEnvironment) {
  const bool hadHttp = qEnvironmentVariableIsSet("http_proxy");
  const QByteArray oldHttp = qgetenv("http_proxy");
  qputenv("http_proxy", "http://inherited:1");
  const struct {
    bool on, auth;
    const char* allProxyArg;  // nullptr: none
    const char* envProxy;     // nullptr: no proxy variable at all, not even the inherited one
  } cases[] = {
      {false, false, nullptr, nullptr},
      {true, false, "--all-proxy=http://proxy.lan:3128", "http://proxy.lan:3128"},
      {true, true, nullptr, "http://ann%40home:p%3As%20w@proxy.lan:3128"},
  };
  for (const auto& c : cases) {
    ProxyOn = c.on;
    ProxyAuthOn = c.auth;
    ApplyProxySettings({QStringLiteral("proxy.lan"), 3128, QStringLiteral("ann@home"), QStringLiteral("p:s w")});
    for (const Aria2Invocation& inv : {Aria2FileInvocation(QStringLiteral("https://h/x"), dl(), QStringLiteral("x")),
                                       Aria2PackInvocation(QStringLiteral("magnet:?xt=urn:btih:abc"))}) {
      const QString joined = inv.arguments.join(QLatin1Char(' '));
      EXPECT_FALSE(joined.contains(QStringLiteral("p:s w")));
      EXPECT_FALSE(joined.contains(QStringLiteral("ann")));
      EXPECT_EQ(inv.arguments.contains(QStringLiteral("--no-proxy=localhost,127.0.0.1")), c.on);
      if (c.allProxyArg)
        EXPECT_TRUE(inv.arguments.contains(QLatin1String(c.allProxyArg)));
      else
        EXPECT_FALSE(joined.contains(QStringLiteral("--all-proxy")));
      EXPECT_EQ(inv.environment.value(QStringLiteral("all_proxy")), QString::fromUtf8(c.envProxy ? c.envProxy : ""));
      EXPECT_EQ(inv.environment.value(QStringLiteral("https_proxy")), QString::fromUtf8(c.envProxy ? c.envProxy : ""));
      EXPECT_EQ(inv.environment.value(QStringLiteral("http_proxy")), QString::fromUtf8(c.envProxy ? c.envProxy : ""));
    }
  }
  if (hadHttp)
    qputenv("http_proxy", oldHttp);
  else
    qunsetenv("http_proxy");
}

TEST_F(Aria2Test, DownloadsFromTheFixtureWithRangesAndDrivesTheBar) {
  HttpsFixture server;
  // Large enough that the first connection is still busy when the others
  // open, however loaded the machine (a 3 MB file sometimes came whole
  // through one connection under the sanitizer).
  const QByteArray content = randomBytes(24 * 1024 * 1024 + 123);
  server.addFile(QStringLiteral("emu/NES/fceux.7z"), content);
  QFile old(dl() + QStringLiteral("/fceux.7z"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("stale");
  old.close();

  ASSERT_TRUE(GetHttpFileAria2(server.url(QStringLiteral("/emu/NES/fceux.7z")), dl(), QStringLiteral("fceux.7z"), true));
  EXPECT_EQ(readFile(dl() + QStringLiteral("/fceux.7z")), content);
  EXPECT_FALSE(QFile::exists(dl() + QStringLiteral("/fceux.7z.aria2")));
  ASSERT_FALSE(sink.bar1.empty());
  EXPECT_EQ(sink.bar1.front(), 0);
  EXPECT_EQ(sink.bar1.back(), 100);
  // The default options split the file into ranged requests.
  int ranged = 0;
  for (const auto& r : server.requests())
    if (r.path == QStringLiteral("/emu/NES/fceux.7z") && r.header(QStringLiteral("Range")).startsWith(QStringLiteral("bytes=")))
      ++ranged;
  EXPECT_GE(ranged, 2);
}

TEST_F(Aria2Test, FailedDownloadsLeaveNoFileBehind) {
  HttpsFixture server;
  for (const char* path : {"/fault/404", "/fault/500", "/fault/drop"}) {
    const QString target = dl() + QStringLiteral("/x.bin");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier file");
    f.close();
    EXPECT_FALSE(GetHttpFileAria2(server.url(QLatin1String(path)), dl(), QStringLiteral("x.bin"), false)) << path;
    EXPECT_EQ(QDir(dl()).entryList(QDir::Files), QStringList()) << path;
  }
  EXPECT_TRUE(sink.errorWindows.isEmpty());  // callers report failed downloads
}

TEST_F(Aria2Test, UntrustedPeersAreRefused) {
  HttpsFixture server;
  server.addFile(QStringLiteral("a.bin"), "abc");
  ScopedTestCa other(testPki().otherCaFile);
  EXPECT_FALSE(GetHttpFileAria2(server.url(QStringLiteral("/a.bin")), dl(), QStringLiteral("a.bin"), false));
  EXPECT_FALSE(QFile::exists(dl() + QStringLiteral("/a.bin")));
}

TEST_F(Aria2Test, CompletionNeedsTheMarkerAndExitCodeZeroEvenWhenSplitAcrossReads) {
  const struct {
    const char* script;
    bool ok;
  } cases[] = {
      {"printf 'x' > file\nprintf '(OK):downl'\nsleep 0.3\nprintf 'oad completed.\\n'\nexit 0\n", true},
      {"printf 'x' > file\nprintf '(OK):download completed.\\n'\nexit 7\n", false},
      {"printf 'x' > file\necho 'Download Results:'\nexit 0\n", false},
  };
  settings->WriteString(QStringLiteral("settings"), QStringLiteral("Aria2Http"), QStringLiteral("-x 2"));
  for (const auto& c : cases) {
    installFakeTool(c.script);
    // The tool runs in the target folder, so "file" is the target.
    QFile::remove(dl() + QStringLiteral("/file"));
    const bool ok = GetHttpFileAria2(QStringLiteral("https://127.0.0.1:1/file"), dl(), QStringLiteral("file"), false);
    EXPECT_EQ(ok, c.ok) << c.script;
    if (!c.ok) EXPECT_FALSE(QFile::exists(dl() + QStringLiteral("/file"))) << c.script;
  }
  const QStringList args = fakeArgs();
  ASSERT_GE(args.size(), 2);
  EXPECT_EQ(args.at(args.size() - 2), QStringLiteral("--"));
  EXPECT_EQ(args.last(), QStringLiteral("https://127.0.0.1:1/file"));
}

TEST_F(Aria2Test, OneHundredPercentDoesNotMoveTheBarOnlyTheMarkerDoes) {
  installFakeTool(
      "echo '[#1 400KiB/1MiB(45%) CN:2 DL:1MiB ETA:1s]'\n"
      "echo '[#1 1MiB/1MiB(100%) CN:1 DL:1MiB]'\n"
      "exit 3\n");
  EXPECT_FALSE(GetHttpFileAria2(QStringLiteral("https://h/a"), dl(), QStringLiteral("a"), true));
  // Bar1Max and Bar1Pos(0) reset the bar first.
  EXPECT_EQ(sink.bar1, (std::vector<int>{0, 0, 45}));

  sink.bar1.clear();
  installFakeTool("printf 'x' > a\necho '[#1 1MiB/1MiB(100%) CN:1 DL:1MiB]'\necho '(OK):download completed.'\nexit 0\n");
  EXPECT_TRUE(GetHttpFileAria2(QStringLiteral("https://h/a"), dl(), QStringLiteral("a"), true));
  EXPECT_EQ(sink.bar1, (std::vector<int>{0, 0, 100}));
}

TEST_F(Aria2Test, AuthenticatedProxyCredentialsReachTheToolButNotItsCommandLine) {
  ProxyOn = true;
  ProxyAuthOn = true;
  ApplyProxySettings({QStringLiteral("127.0.0.1"), 3128, QStringLiteral("kvuser"), QStringLiteral("Pr0xy_Secret")});
  installFakeTool("printf 'x' > a\necho '(OK):download completed.'\n");
  EXPECT_TRUE(GetHttpFileAria2(QStringLiteral("https://h/a"), dl(), QStringLiteral("a"), false));
  const QString args = fakeArgs().join(QLatin1Char(' '));
  EXPECT_FALSE(args.contains(QStringLiteral("Pr0xy_Secret")));
  EXPECT_FALSE(args.contains(QStringLiteral("kvuser")));
  EXPECT_TRUE(fakeEnv().contains(QStringLiteral("all_proxy=http://kvuser:Pr0xy_Secret@127.0.0.1:3128")));
}

TEST_F(Aria2Test, RealDownloadsThroughTinyproxyWithAndWithoutAuthentication) {
  // The fixture listens on 127.0.0.2: 127.0.0.1 is on the no-proxy list.
  HttpsFixture server(QStringLiteral("127.0.0.2"));
  ASSERT_TRUE(server.isRunning());
  const QByteArray content = randomBytes(200000);
  server.addFile(QStringLiteral("bios/pack.7z"), content);
  const QString hostPort = QStringLiteral("127.0.0.2:%1").arg(server.port());
  {
    TinyProxy proxy(QStringLiteral("kvuser"), QStringLiteral("Pr0xy_Secret"));
    ASSERT_TRUE(proxy.isRunning());
    ProxyOn = true;
    ProxyAuthOn = true;
    ApplyProxySettings({proxy.host(), proxy.port(), QStringLiteral("kvuser"), QStringLiteral("Pr0xy_Secret")});
    EXPECT_TRUE(GetHttpFileAria2(server.url(QStringLiteral("/bios/pack.7z")), dl(), QStringLiteral("pack.7z"), false));
    EXPECT_EQ(readFile(dl() + QStringLiteral("/pack.7z")), content);
    EXPECT_GE(proxy.connectionsTo(hostPort), 1);

    const int before = server.count(QStringLiteral("/bios/pack.7z"));
    ApplyProxySettings({proxy.host(), proxy.port(), QStringLiteral("kvuser"), QStringLiteral("Wrong_Secret")});
    EXPECT_FALSE(GetHttpFileAria2(server.url(QStringLiteral("/bios/pack.7z")), dl(), QStringLiteral("pack.7z"), false));
    EXPECT_EQ(server.count(QStringLiteral("/bios/pack.7z")), before);
  }
  {
    TinyProxy proxy;
    ASSERT_TRUE(proxy.isRunning());
    ProxyOn = true;
    ProxyAuthOn = false;
    ApplyProxySettings({proxy.host(), proxy.port(), {}, {}});
    EXPECT_TRUE(GetHttpFileAria2(server.url(QStringLiteral("/bios/pack.7z")), dl(), QStringLiteral("pack.7z"), false));
    EXPECT_GE(proxy.connectionsTo(hostPort), 1);
  }
}

TEST_F(Aria2Test, RefusedLinksAndAMissingToolStartNothing) {
  installFakeTool("echo ran > \"$d/ran\"\necho '(OK):download completed.'\n");
  for (const char* link : {"file:///etc/passwd", "--input-file=/etc/passwd", "/etc/passwd"}) {
    EXPECT_FALSE(GetHttpFileAria2(QLatin1String(link), dl(), QStringLiteral("x"), false)) << link;
    EXPECT_FALSE(QFile::exists(Aria2HomeDir() + QStringLiteral("/ran"))) << link;
  }
  ASSERT_EQ(sink.errorWindows.size(), 3);
  EXPECT_TRUE(sink.errorWindows[0].startsWith(QStringLiteral("GetHttpFileAria2: \r\nfile:///etc/passwd")));
  // A system-pack link from the database is checked by the run itself.
  EXPECT_FALSE(RunAria2(Aria2PackInvocation(QStringLiteral("file:///etc/passwd")), {}).started);
  Aria2Invocation noDash = Aria2PackInvocation(QStringLiteral("https://h/p.7z"));
  noDash.arguments.removeAt(noDash.arguments.size() - 2);
  EXPECT_FALSE(RunAria2(noDash, {}).started);
  EXPECT_FALSE(QFile::exists(Aria2HomeDir() + QStringLiteral("/ran")));
  EXPECT_TRUE(RunAria2(Aria2PackInvocation(QStringLiteral("magnet:?xt=urn:btih:abc")), {}).completed());

  QFile::remove(Aria2HomeDir() + QStringLiteral("/aria2c"));
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(app.path() + QStringLiteral("empty")));
  EXPECT_FALSE(GetHttpFileAria2(QStringLiteral("https://h/a"), dl(), QStringLiteral("a"), false));
  qputenv("PATH", oldPath);
  const QString log = QString::fromUtf8(app.readFile(QStringLiteral("LOG/error.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("File \"") + Aria2HomeDir() + QStringLiteral("/aria2c\" not found!")));
  EXPECT_EQ(sink.errorWindows.size(), 3);  // the missing tool goes to the log only
}

TEST_F(Aria2Test, TheStopFlagTerminatesTheTool) {
  installFakeTool("echo $$ > \"$d/pid\"\necho '[#1 1KiB/1MiB(0%) CN:1 DL:1KiB]'\nsleep 20\necho done > \"$d/finished\"\n"
                  "echo '(OK):download completed.'\n");
  std::atomic<bool> result{true};
  std::thread worker([&] { result = GetHttpFileAria2(QStringLiteral("https://h/a"), dl(), QStringLiteral("a"), false); });
  ASSERT_TRUE(waitUntil([&] { return !readFile(Aria2HomeDir() + QStringLiteral("/pid")).isEmpty(); }));
  AbortFlag = true;
  worker.join();
  EXPECT_FALSE(result);
  const pid_t pid = readFile(Aria2HomeDir() + QStringLiteral("/pid")).trimmed().toInt();
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_FALSE(QFile::exists(Aria2HomeDir() + QStringLiteral("/finished")));
}

TEST_F(Aria2Test, ParseAria2ProgressShowsTheStatusFields) {
  Bar1Max(100);
  sink.bar1.clear();
  const struct {
    const char* line;
    const char* title;  // nullptr: nothing shown
    int bar;            // -1: the bar does not move
  } cases[] = {
      {"[#2089b0 400.0KiB/33.2MiB(1%) CN:1 DL:115.7KiB ETA:4m51s]",
       "Downloaded: 400.0KiB Connections: 1 Seeds:  Speed: 115.7KiB", 1},
      {"[#a1 1.0MiB/2.0GiB(57%) CN:4 SD:2 DL:1.2MiB]", "Downloaded: 1.0MiB Connections: 4 Seeds: 2 Speed: 1.2MiB", 57},
      {"[#a1 1.0MiB/2.0GiB(x%) CN:4 SD:2 DL:1.2MiB]", "Downloaded: 1.0MiB Connections: 4 Seeds: 2 Speed: 1.2MiB", -1},
      // Only the speed stops at the closing bracket.
      {"[#a1 1.0MiB/2.0GiB CN:4]", "Downloaded: 1.0MiB Connections: 4] Seeds:  Speed: ", -1},
      {"no-blank-here", nullptr, -1},
      // aria2c's notices and its summary are not amounts.
      {"06/13 18:30:41 [NOTICE] Removed the defunct control file /a/DOWNLOADS/GENPACK.7z.aria2 because the "
       "download file /a/DOWNLOADS/GENPACK.7z doesn't exist.",
       nullptr, -1},
      {"06/13 18:30:42 [ERROR] CUID#7 - Download aborted. URI=https://127.0.0.1:4443/packs/NES.7z", nullptr, -1},
      {"2089b0|OK  |   1.2MiB/s|/a/DOWNLOADS/NES.7z", nullptr, -1},
      {"a line without slash", nullptr, -1},
  };
  for (const auto& c : cases) {
    sink.titles.clear();
    sink.bar1.clear();
    ParseAria2Progress(QString::fromUtf8(c.line), 1);
    if (c.title) {
      ASSERT_EQ(sink.titles.size(), 1) << c.line;
      EXPECT_EQ(sink.titles[0], QStringLiteral("Downloading\r\nNintendo Entertainment System\r\n") + QLatin1String(c.title))
          << c.line;
    } else {
      EXPECT_TRUE(sink.titles.isEmpty()) << c.line;
    }
    EXPECT_EQ(sink.bar1, c.bar < 0 ? std::vector<int>{} : std::vector<int>{c.bar}) << c.line;
  }
}

// The real aria2c on a pipe: its status line of every second reaches the
// progress display while the download runs, not in one lump at its end. The
// server holds the second half of the file until the test has seen the
// display move.
TEST_F(Aria2Test, StatusLinesReachTheDisplayWhileTheDownloadRuns) {
  HeldDownload held;
  held.bytes = randomBytes(3 * 1024 * 1024);
  HttpsFixture server{QStringLiteral("127.0.0.1"), [&held](httplib::Server& s) { held.route(s, "/packs/NES.7z"); }};
  const auto release = qScopeGuard([&held] { held.released = true; });
  Aria2Result run;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    run = RunAria2(Aria2FileInvocation(server.url(QStringLiteral("/packs/NES.7z")), dl(), QStringLiteral("NES.7z")),
                   [](const QString& line) { ParseAria2Progress(line, 1); });
    done = true;
  });
  // Three status lines (three seconds) while the second half is held.
  const bool shownWhileHeld = waitUntil([&] { return held.halfSent && sink.titles.size() >= 3; }, 30000);
  const QStringList titles = sink.titles;
  const std::vector<int> bars = sink.bar1;
  held.released = true;
  ASSERT_TRUE(waitUntil([&] { return done.load(); }, 60000));
  worker.join();
  EXPECT_TRUE(shownWhileHeld) << "status lines seen before the end: " << titles.size();
  ASSERT_FALSE(titles.isEmpty());
  static const QRegularExpression amounts(
      QStringLiteral("^Downloading\r\nNintendo Entertainment System\r\nDownloaded: [0-9.]+[KM]iB Connections: "
                     "[0-9]+ Seeds:  Speed: [0-9.]+[KM]?i?B$"));
  EXPECT_TRUE(amounts.match(titles.last()).hasMatch()) << titles.last().toStdString();
  ASSERT_FALSE(bars.empty());
  EXPECT_GT(bars.back(), 0);
  EXPECT_LT(bars.back(), 100);
  EXPECT_TRUE(run.completed());
  EXPECT_EQ(readFile(dl() + QStringLiteral("/NES.7z")), held.bytes);
}
