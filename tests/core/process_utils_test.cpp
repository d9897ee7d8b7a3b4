#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

#include "core/child_process_compat.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/process_utils.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

// A shell script in a temporary folder, started as an executable.
class ScriptTool {
 public:
  explicit ScriptTool(const QByteArray& body) {
    m_path = m_dir.path() + QStringLiteral("/tool.sh");
    QFile f(m_path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QString path() const { return m_path; }
  QString dir() const { return m_dir.path(); }
  QByteArray read(const QString& name) const {
    QFile f(m_dir.path() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  QTemporaryDir m_dir;
  QString m_path;
};

// A process that no longer runs (ended, or a zombie nobody reaped yet).
bool processGone(int pid) {
  if (pid <= 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray s = stat.readAll();
  const int close = s.lastIndexOf(')');
  return close < 0 || close + 2 >= s.size() || s.at(close + 2) == 'Z' || s.at(close + 2) == 'X';
}

}  // namespace

TEST(ProcessUtils, OutputIsSplitAtEveryKindOfBreakAndRunsOfALineCollectedOnce) {
  ScriptTool tool(
      "printf 'start\\r\\n'\n"
      "printf 'dup\\ndup\\ndup\\n'\n"
      "printf 'other\\n'\n"
      "printf 'dup\\n'\n"
      "printf '[download]  12.6%% of 1MiB\\r'\n"
      "printf '[download]  55.4%% of 1MiB\\r'\n"
      "printf 'par'\n"
      "sleep 0.2\n"
      "printf 'tial\\n\\rnext\\r\\rlast-без-перевода'\n");
  std::vector<int> bar;
  RunProcessWithOutput(tool.path(), QStringLiteral("]  (.*?)%"), QString(), true, true, [&](int p) { bar.push_back(p); });
  EXPECT_EQ(ProcessOutput.get(), QString::fromUtf8("start\r\ndup\r\nother\r\ndup\r\n[download]  12.6% of 1MiB\r\n"
                                                  "[download]  55.4% of 1MiB\r\npartial\r\nnext\r\n\r\n"
                                                  "last-без-перевода\r\n"));
  EXPECT_EQ(bar, (std::vector<int>{13, 55}));
}

TEST(ProcessUtils, NothingIsCollectedOrMovedWhenNotAsked) {
  ScriptTool tool("printf '[download]  40.0%%\\n'\n");
  std::vector<int> bar;
  ProcessOutput = QStringLiteral("stale");
  RunProcessWithOutput(tool.path(), QStringLiteral("]  (.*?)%"), QString(), false, false, [&](int p) { bar.push_back(p); });
  EXPECT_TRUE(ProcessOutput.isEmpty());
  EXPECT_TRUE(bar.empty());
}

TEST(ProcessUtils, ParametersAreSplitAtBarsAndTheToolRunsInItsOwnFolder) {
  ScriptTool tool("printf '%s\\n' \"$#\"\nfor a; do printf '<%s>\\n' \"$a\"; done\npwd\n");
  const struct {
    const char* params;
    const char* output;
  } cases[] = {
      {"one|two words|", "3\r\n<one>\r\n<two words>\r\n<>\r\n"},
      {"", "0\r\n"},
      {"--proxy=\"x\";rm -rf", "1\r\n<--proxy=\"x\";rm -rf>\r\n"},
  };
  for (const auto& c : cases) {
    RunProcessWithOutput(tool.path(), QString(), QString::fromUtf8(c.params), false, true);
    EXPECT_EQ(ProcessOutput.get(), QString::fromUtf8(c.output) + QFileInfo(tool.dir()).canonicalFilePath() +
                                       QStringLiteral("\r\n"))
        << c.params;
  }
}

TEST(ProcessUtils, ToolsGetTheProxyThroughTheirEnvironmentOnly) {
  ScriptTool tool(
      "printf 'args=%s\\n' \"$*\"\nprintf 'proxy=%s\\n' \"$https_proxy\"\n"
      "printf 'PROXY=%s|%s|%s\\n' \"$HTTPS_PROXY\" \"$ALL_PROXY\" \"$NO_PROXY\"\n");
  // The tools read these in capitals too: the inherited ones never reach them.
  const char* const upper[] = {"HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};
  for (const char* n : upper) qputenv(n, "http://inherited:1");
  ProxyOn = true;
  ProxyAuthOn = true;
  ApplyProxySettings({QStringLiteral("proxy.lan"), 3128, QStringLiteral("ann"), QStringLiteral("s3cret")});
  RunProcessWithOutput(tool.path(), QString(), QStringLiteral("-U"), false, true);
  EXPECT_EQ(ProcessOutput.get(), QStringLiteral("args=-U\r\nproxy=http://ann:s3cret@proxy.lan:3128\r\nPROXY=||\r\n"));
  ProxyOn = false;
  ApplyProxySettings({});
  qputenv("https_proxy", "http://inherited:1");
  RunProcessWithOutput(tool.path(), QString(), QStringLiteral("-U"), false, true);
  qunsetenv("https_proxy");
  for (const char* n : upper) qunsetenv(n);
  EXPECT_EQ(ProcessOutput.get(), QStringLiteral("args=-U\r\nproxy=\r\nPROXY=||\r\n"));
}

TEST(ProcessUtils, StopFlagEndsTheToolInsteadOfLeavingItRunning) {
  ScriptTool tool("sleep 20 &\necho $! > helper\necho $$ > pid\necho started\nwait\necho done > finished\n");
  AbortFlag = false;
  std::thread worker([&] { RunProcessWithOutput(tool.path(), QString(), QString(), false, true); });
  ASSERT_TRUE(waitUntil([&] { return !tool.read(QStringLiteral("pid")).isEmpty(); }));
  AbortFlag = true;
  worker.join();
  AbortFlag = false;
  const pid_t pid = tool.read(QStringLiteral("pid")).trimmed().toInt();
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0);  // gone, not left to finish in the background
  EXPECT_TRUE(waitUntil([&] { return processGone(tool.read(QStringLiteral("helper")).trimmed().toInt()); }));
  EXPECT_TRUE(tool.read(QStringLiteral("finished")).isEmpty());
}

TEST(ProcessUtils, AToolThatCannotStartIsReportedAndLeavesNoOldOutput) {
  TempAppDir app;
  RecordingSink sink;
  ScopedSink scoped(&sink);
  ProcessOutput = QStringLiteral("from the previous run");
  RunProcessWithOutput(app.path() + QStringLiteral("no-such-tool"), QString(), QString(), false, true);
  ASSERT_EQ(sink.errorWindows.size(), 1);
  EXPECT_TRUE(sink.errorWindows[0].startsWith(QStringLiteral("RunProcessWithOutput: ")));
  EXPECT_TRUE(ProcessOutput.isEmpty());
}

TEST(ProcessUtils, ShellExecuteWaitsForTheExitCodeOrReturnsAtOnce) {
  ScriptTool tool("for a; do printf '%s\\n' \"$a\"; done > args\npwd > dir\nexit 7\n");
  QTemporaryDir work;
  auto read = [&](const char* name) {
    QFile f(work.path() + QLatin1Char('/') + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  EXPECT_EQ(ShellExecute_AndWait(QStringLiteral("open"), DoubleQuote(tool.path()),
                                 QStringLiteral("-cc \"two words\""), work.path(), SW_HIDE, true),
            7);
  EXPECT_EQ(read("args"), QByteArray("-cc\ntwo words\n"));
  EXPECT_EQ(read("dir").trimmed(), QFileInfo(work.path()).canonicalFilePath().toUtf8());

  QFile::remove(work.path() + QStringLiteral("/dir"));
  EXPECT_EQ(ShellExecute_AndWait(QStringLiteral("open"), tool.path(), QString(), work.path(), SW_HIDE, false), 0);
  EXPECT_TRUE(waitUntil([&] { return !read("dir").isEmpty(); }));  // it did start
  EXPECT_EQ(ShellExecute_AndWait(QStringLiteral("open"), tool.dir() + QStringLiteral("/missing"), QString(), QString(),
                                 SW_HIDE, true),
            -1);
}

TEST(ProcessUtils, ShellExecuteReportsACrashAsMinusOne) {
  ScriptTool tool("kill -KILL $$\n");
  EXPECT_EQ(ShellExecute_AndWait(QStringLiteral("open"), tool.path(), QString(), QString(), SW_HIDE, true), -1);
}

TEST(ProcessUtils, DoubleQuoteAndAllDigits) {
  EXPECT_EQ(DoubleQuote(QStringLiteral("a\"b")), QStringLiteral("\"a\"b\""));
  EXPECT_EQ(DoubleQuote(QString()), QStringLiteral("\"\""));
  const struct {
    const char* text;
    bool digits;
  } cases[] = {{"", false},   {"0", true},   {"0123456789", true}, {"12a", false},
               {" 1", false}, {"-1", false}, {"١٢", false},        {"4.5", false}};
  for (const auto& c : cases) EXPECT_EQ(AllDigits(QString::fromUtf8(c.text)), c.digits) << c.text;
}

// Children start, end and report their exit whichever way the machine runs
// the program: natively, or a 32-bit build through a user-mode emulator,
// where the program's own clone opens each child's descriptor apart. Another
// thread runs the while, as the program's workers do: a signal handler's
// return under the emulator would hand the main thread that thread's
// storage, which no start may depend on.
TEST(ChildProcesses, StartEndAndReportWhileAnotherThreadRuns) {
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  QThread* const mainThread = QThread::currentThread();
  for (int code : {0, 3, 42}) {
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit %1").arg(code)});
    ASSERT_TRUE(p.waitForFinished(kv::test::scaledTimeout(20000))) << p.errorString().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), code);
  }
  // Started in a group of its own (a child modifier), with output read.
  QProcess grouped;
  StartToolInOwnGroup(grouped);
  grouped.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("echo $$; cut -d' ' -f5 /proc/$$/stat; echo out")});
  ASSERT_TRUE(grouped.waitForFinished(kv::test::scaledTimeout(20000)));
  const QList<QByteArray> lines = grouped.readAllStandardOutput().split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_GT(lines[0].toLongLong(), 0);
  EXPECT_EQ(lines[1], lines[0]);  // the shell leads a group of its own
  EXPECT_EQ(lines[2], "out");
  // Ended from outside, and a program that does not exist.
  QProcess killed;
  killed.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(killed.waitForStarted(kv::test::scaledTimeout(20000)));
  killed.kill();
  ASSERT_TRUE(killed.waitForFinished(kv::test::scaledTimeout(20000)));
  EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit);
  QProcess missing;
  missing.start(QStringLiteral("/nonexistent/tool"), {});
  EXPECT_FALSE(missing.waitForStarted(kv::test::scaledTimeout(10000)));
  EXPECT_EQ(missing.error(), QProcess::FailedToStart);

  stop = true;
  other.join();
  EXPECT_EQ(QThread::currentThread(), mainThread);
  // Under the emulator every start above took the program's own way.
  EXPECT_EQ(kv::ChildDescriptorsOpenedApart(), kv::test::runsEmulated());
}
