// The tools the program starts end with it however it ends, and the trust
// bundle it gives them lives in its own TEMP folder. A child copy of this
// test binary plays the program: it starts a real tool through the
// program's own routine on a worker thread and is killed (SIGKILL) while the
// tool works, held by a download that never finishes; the tool must be gone
// soon after. A helper the program waits for (an emulator asked to write its
// configuration) is held by its own endless work, and must go the same way.
// (7zz is no case here: it writes its progress to the program through a
// pipe, and the first write after the program's end kills it by SIGPIPE
// anyway; aria2c and yt-dlp ignore that signal, and a waited-for helper
// that writes nothing never meets it.)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

#include "core/aria2.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/process_utils.h"
#include "core/server_urls.h"
#include "support/held_download.h"
#include "support/https_fixture.h"
#include "support/processes.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/video_download.h"

using namespace kv;
using namespace kv::test;

namespace {

// Set for the child: "<tool>\n<app folder>\n<link>".
constexpr char kToolLifetimeEnv[] = "KV_TOOL_LIFETIME_CHILD";

// The roads of the table: a download tool and a video tool, each on a
// worker thread, and a helper the program waits for through
// ShellExecute_AndWait, from a worker thread and from the main thread the
// way the emulators page runs an emulator's configuration ("-cc" in the
// emulator's folder, events served while it waits).
enum class Road { Aria2, YtDlp, WaitedHelper, EmulatorConfiguration };
struct RoadCase {
  const char* name;
  Road road;
  const char* tool;  // a program that must be installed, or nullptr
};
const RoadCase kRoads[] = {
    {"aria2c", Road::Aria2, "aria2c"},
    {"yt-dlp", Road::YtDlp, "yt-dlp"},
    {"waited-helper", Road::WaitedHelper, nullptr},
    {"emulator-configuration", Road::EmulatorConfiguration, nullptr},
};

// A stand-in emulator that works until it is killed; it notes its
// arguments first, so the test sees it at work. It does not exec: its own
// command line (the shell's, naming the script) is the one found by the
// app folder.
void writeEndlessHelper(const QString& path, const QString& marker) {
  writeFile(path, ("#!/bin/sh\necho \"$@\" > '" + marker + "'\nwhile :; do sleep 1; done\n").toUtf8());
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList toolCommandLine(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\0'), Qt::SkipEmptyParts);
}

// A plain HTTP server on loopback with one held route (yt-dlp is given no
// test CA): the first byte of two at once, the second never until released.
class HeldHttpServer {
 public:
  HeldHttpServer() {
    m_held.bytes = QByteArray("ab");
    m_held.route(m_server, "/watch.mp4");
    // Bound and listening: a connection waits in the queue until the loop runs.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~HeldHttpServer() {
    m_held.released = true;
    m_server.stop();
    m_thread.join();
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/watch.mp4").arg(m_port); }
  HeldDownload& held() { return m_held; }

 private:
  httplib::Server m_server;
  HeldDownload m_held;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace

// The child: runs one tool through the program's routine on a pool thread,
// as the program's workers do, and waits for it. The parent kills it.
TEST(ToolLifetimeChild, RunsTheToolUntilKilled) {
  const QStringList job = qEnvironmentVariable(kToolLifetimeEnv).split(QLatin1Char('\n'));
  if (job.size() != 3) GTEST_SKIP() << "started by ToolLifetime only";
  RecordingSink sink;
  ScopedSink scoped(&sink);
  const QString tool = job.at(0), dir = job.at(1), link = job.at(2);
  setAppDir(dir);
  if (tool == QLatin1String("emulator-configuration")) {
    // As the emulators page asks an emulator for its configuration.
    const QString folder = QFileInfo(link).absolutePath() + QLatin1Char('/');
    ShellExecute_AndWait(QStringLiteral("open"), DoubleQuote(link), QStringLiteral("-cc"), folder, SW_HIDE, true);
    return;
  }
  QThreadPool pool;
  pool.start([&] {
    if (tool == QLatin1String("waited-helper")) {
      ShellExecute_AndWait(QStringLiteral("open"), link, QStringLiteral("-cc"), QString(), SW_HIDE, true);
    } else if (tool == QLatin1String("aria2c")) {
      GetHttpFileAria2(link, dir + QStringLiteral("DL"), QStringLiteral("held.bin"), false);
    } else {
      VideoDownloadOptions o;
      o.ytDlp = YtDlpPath();
      o.ffmpegLocation = FfmpegPath();
      o.url = link;
      o.target = dir + QStringLiteral("video.mkv");
      VideoDownloadJob videoJob(o);
      videoJob.start();
      videoJob.wait();
    }
  });
  pool.waitForDone();
}

// A tool started by the program ends when the program is killed: the
// download tool held mid-file, the video tool waiting for a page, a helper
// the program waits for at its endless work. The
// program's temporary files are in its TEMP (the trust bundle aria2c was
// given, there while aria2c needs it), none in the system's temporary
// folder, and the start's emptying of TEMP takes what the kill left there.
TEST(ToolLifetime, AToolEndsWhenTheProgramIsKilled) {
  for (const RoadCase& road : kRoads) {
    const char* tool = road.name;
    SCOPED_TRACE(tool);
    const bool aria2 = road.road == Road::Aria2;
    if (road.tool && !MissingPrograms({QString::fromLatin1(road.tool)}).isEmpty()) {
      if (ToolsRequired()) ADD_FAILURE() << "missing: " << road.tool;
      continue;
    }
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Every name under it is unique to this run: the tool is found by it.
    const QString app = work.path() + QStringLiteral("/app-") + QUuid::createUuid().toString(QUuid::Id128) + '/';
    const QString systemTemp = work.path() + QStringLiteral("/tmp");
    for (const char* d : {"DL", "TEMP", "LOG", "CFG"}) QDir(app).mkpath(QLatin1String(d));
    QDir().mkpath(systemTemp);

    ScopedTestCa ca;
    HeldDownload held;
    held.bytes = QByteArray(4 << 20, 'k');
    HttpsFixture https(QStringLiteral("127.0.0.1"), [&](httplib::Server& s) { held.route(s, "/held.bin"); });
    HeldHttpServer page;
    QString link;
    std::function<bool()> working;
    const QString marker = app + QStringLiteral("helper-args.txt");
    if (aria2) {
      link = https.url(QStringLiteral("/held.bin"));
      working = [&] { return held.halfSent.load(); };
    } else if (road.road == Road::YtDlp) {
      link = page.url();
      working = [&] { return page.held().halfSent.load(); };
    } else {
      // Where an installed emulator lives, under a name with a blank.
      link = app + QStringLiteral("EMU/MAME/mame 0.250/mame");
      writeEndlessHelper(link, marker);
      working = [&] { return readFile(marker).startsWith("-cc"); };
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kToolLifetimeEnv), QString::fromLatin1(tool) + '\n' + app + '\n' + link);
    env.insert(QStringLiteral("TMPDIR"), systemTemp);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ToolLifetimeChild.*")});
    ASSERT_TRUE(child.waitForStarted());

    // The tool, found by the app folder on its command line, at work.
    qint64 pid = 0;
    QByteArray startTime;
    const bool found = waitUntil(
        [&] {
          if (pid == 0)
            for (qint64 p : processesWith(app))
              if (p != child.processId()) pid = p;
          return (pid > 0 && working()) || child.state() == QProcess::NotRunning;
        },
        60000);
    startTime = processStartTime(pid);
    // Whatever happens below, nothing of this run keeps working.
    const auto cleanup = qScopeGuard([&] {
      held.released = true;
      page.held().released = true;
      if (pid > 0 && processAlive(pid, startTime)) signalProcess(pid, SIGKILL);
    });
    ASSERT_TRUE(found && pid > 0 && child.state() == QProcess::Running) << "the tool did not start";
    ASSERT_TRUE(processAlive(pid, startTime));
    QString bundle;
    if (aria2) {
      for (const QString& a : toolCommandLine(pid))
        if (a.startsWith(QLatin1String("--ca-certificate="))) bundle = a.mid(17);
      EXPECT_EQ(QFileInfo(bundle).absolutePath(), QDir::cleanPath(app + QStringLiteral("TEMP")));
      EXPECT_TRUE(QFileInfo(bundle).isFile()) << "the bundle is there while the tool needs it";
    }

    signalProcess(child.processId(), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(scaledTimeout(20000)));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid, startTime); }, 20000))
        << tool << " (pid " << pid << ") still runs after the program was killed";

    EXPECT_EQ(QDir(systemTemp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "files in the system's temporary folder";
    // The kill left the bundle in TEMP; the next start empties TEMP.
    if (aria2) EXPECT_TRUE(QFileInfo(bundle).isFile());
    setAppDir(app);
    ClearTemp();
    EXPECT_EQ(QDir(app + QStringLiteral("TEMP")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
  }
}

// The bundle of the system's CAs and the extra one is made in the app's
// TEMP, nothing in the system's temporary folder; it is made again when
// TEMP was emptied, serves HTTPS, and is gone once the program ends.
TEST(ToolLifetime, TheTrustBundleLivesInTheAppsTempAndGoesAtTheEnd) {
  TempAppDir app;
  // The test's own server keeps its files in the real temporary folder.
  HttpsFixture server;
  server.addFile(QStringLiteral("a.bin"), QByteArray(1000, 'a'));
  QTemporaryDir systemTemp;
  ASSERT_TRUE(systemTemp.isValid());
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(systemTemp.path()));
  const auto restore = qScopeGuard([&] {
    if (oldTmp.isEmpty())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", oldTmp);
    RemoveCaBundles();
  });
  ScopedTestCa ca;
  const QString temp = QDir::cleanPath(app.path() + QStringLiteral("TEMP"));
  const auto tempEntries = [&] { return QDir(temp).entryList(QDir::Files | QDir::Hidden); };

  const QString first = CaBundleWithExtra();
  EXPECT_EQ(QFileInfo(first).absolutePath(), temp);
  const QByteArray bundle = readFile(first);
  EXPECT_TRUE(bundle.endsWith(readFile(testPki().caFile))) << "the extra CA closes the bundle";
  EXPECT_EQ(CaBundleWithExtra(), first) << "one bundle while the extra CA stays the same";

  // Emptied TEMP: the next transfer gets a new one there.
  ClearTemp();
  const QString second = CaBundleWithExtra();
  EXPECT_EQ(QFileInfo(second).absolutePath(), temp);
  EXPECT_TRUE(QFileInfo(second).isFile());
  EXPECT_EQ(readFile(second), bundle);

  // aria2c trusts the test server through it.
  if (!MissingPrograms({QStringLiteral("aria2c")}).isEmpty()) {
    if (ToolsRequired()) ADD_FAILURE() << "missing: aria2c";
  } else {
    QDir().mkpath(app.path() + QStringLiteral("DL"));
    EXPECT_TRUE(GetHttpFileAria2(server.url(QStringLiteral("/a.bin")), app.path() + QStringLiteral("DL"),
                                 QStringLiteral("a.bin"), false));
    EXPECT_EQ(readFile(app.path() + QStringLiteral("DL/a.bin")), QByteArray(1000, 'a'));
  }
  EXPECT_EQ(QDir(systemTemp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

  EXPECT_EQ(tempEntries().size(), 1);
  RemoveCaBundles();
  EXPECT_EQ(tempEntries(), QStringList()) << "the program's end removes its bundles";
}
