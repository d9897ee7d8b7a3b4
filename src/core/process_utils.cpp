#include "core/process_utils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/run_on_main.h"

namespace kv {

SharedText ProcessOutput;

namespace {
constexpr int kPollMs = 100;
constexpr int kTerminateGraceMs = 3000;
}  // namespace

void OutputLineSplitter::feed(const QByteArray& bytes) {
  for (const char b : bytes) {
    if (b == '\r' || b == '\n') {
      // The second half of a CR LF or LF CR pair ends no further line.
      if (m_lastBreak != 0 && b != m_lastBreak) {
        m_lastBreak = 0;
        continue;
      }
      const QString line = QString::fromUtf8(m_pending);
      m_pending.clear();
      m_lastBreak = b;
      m_onLine(line);
      continue;
    }
    m_pending += b;
    m_lastBreak = 0;
  }
}

void OutputLineSplitter::finish() {
  if (m_pending.isEmpty()) return;
  const QString line = QString::fromUtf8(m_pending);
  m_pending.clear();
  m_lastBreak = 0;
  m_onLine(line);
}

void StartToolInOwnGroup(QProcess& process) {
  // Taken before the fork: in the child, a parent id other than this one
  // means the program died before the child asked to die with it.
  const pid_t parent = ::getpid();
  // Runs in the child between fork and exec: async-signal-safe calls only.
  // The death signal survives the exec (also stdbuf's exec of the tool);
  // the kernel sends it when the thread that started the tool ends, so
  // tools are started only by a thread that waits for them (see the header).
  process.setChildProcessModifier([parent] {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
  });
}

void TerminateTool(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  // The whole group: a tool's own helpers (a converter, a shell's commands)
  // end with it.
  const pid_t pid = static_cast<pid_t>(process.processId());
  auto signal = [&](int sig) {
    if (pid > 0 && ::kill(-pid, sig) == 0) return;
    if (sig == SIGTERM)
      process.terminate();
    else
      process.kill();
  };
  signal(SIGTERM);
  if (!process.waitForFinished(kTerminateGraceMs)) {
    signal(SIGKILL);
    process.waitForFinished(kTerminateGraceMs);
  }
  if (pid > 0) ::kill(-pid, SIGKILL);  // helpers that ignored the polite request
}

void RunProcessWithOutput(const QString& executable, const QString& expression, const QString& parameters,
                          bool showProgress, bool collect, const std::function<void(int)>& bar) {
  // Cleared before the start, so that a tool that fails to start leaves no
  // text of an earlier run behind.
  ProcessOutput = QString();
  try {
    const QRegularExpression re(expression);
    QProcess process;
    process.setProgram(executable);
    process.setArguments(parameters.isEmpty() ? QStringList() : parameters.split(QLatin1Char('|')));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(ProxyToolEnvironment(QProcessEnvironment::systemEnvironment()));
    process.setWorkingDirectory(QFileInfo(executable).absolutePath());
    StartToolInOwnGroup(process);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
      AddLog(QStringLiteral("RunProcessWithOutput: ") + process.errorString());
      return;
    }

    QString output;
    QString previous;
    bool first = true;
    OutputLineSplitter splitter([&](const QString& line) {
      if (showProgress && bar && !expression.isEmpty()) {
        const auto m = re.match(line);
        const QString g = m.hasMatch() ? m.captured(1).trimmed() : QString();
        bool ok = false;
        const double value = g.toDouble(&ok);  // QString::toDouble always reads a full stop
        if (ok) {
          const int pos = qRound(value);
          if (isMainThread())
            bar(pos);
          else
            postToMain([bar, pos] { bar(pos); });
        }
      }
      if (collect && (first || line != previous)) output += line + QStringLiteral("\r\n");
      first = false;
      previous = line;
    });

    ReadToolLines(process, splitter);
    ProcessOutput = output;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("RunProcessWithOutput"), e);
  }
}

bool ReadToolLines(QProcess& process, OutputLineSplitter& splitter) {
  for (;;) {
    if (AbortFlag) {
      // A stopped job must not leave its tool working unseen.
      TerminateTool(process);
      return false;
    }
    const QByteArray chunk = process.readAll();
    if (!chunk.isEmpty()) {
      splitter.feed(chunk);
      continue;
    }
    if (process.state() == QProcess::NotRunning) break;
    process.waitForReadyRead(kPollMs);
  }
  splitter.finish();
  process.waitForFinished(-1);
  return true;
}

int ShellExecute_AndWait(const QString& verb, const QString& file, const QString& parameters, const QString& folder,
                         int show, bool wait) {
  try {
    QString target = file.trimmed();
    if (target.size() >= 2 && target.startsWith(QLatin1Char('"')) && target.endsWith(QLatin1Char('"')))
      target = target.mid(1, target.size() - 2);
    if (target.isEmpty()) return -1;

    QString program;
    const QFileInfo fi(target);
    if (fi.isFile() && fi.isExecutable())
      program = fi.absoluteFilePath();
    else if (!target.contains(QLatin1Char('/')) && !target.contains(QLatin1String("://")))
      program = QStandardPaths::findExecutable(target);

    if (program.isEmpty()) {
      // Documents, folders and web links go to the desktop's default handler,
      // which gives no process to wait for.
      if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return -1;
      const QUrl url = target.contains(QLatin1String("://")) ? QUrl(target) : QUrl::fromLocalFile(fi.absoluteFilePath());
      if (!url.isLocalFile() && url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return -1;
      if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return -1;
      return QDesktopServices::openUrl(url) ? 0 : -1;
    }

    const QStringList args = QProcess::splitCommand(parameters);
    const QString dir = folder.isEmpty() ? QFileInfo(program).absolutePath() : folder;
    if (!wait) return QProcess::startDetached(program, args, dir) ? 0 : -1;

    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // Waited for, so a helper of ours (an emulator writing its
    // configuration): it ends with the program.
    StartToolInOwnGroup(process);
    process.start();
    if (!process.waitForStarted()) return -1;
    const bool onMain = isMainThread();
    while (process.state() != QProcess::NotRunning)
      if (!process.waitForFinished(kPollMs) && onMain) QCoreApplication::processEvents();
    if (process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("ShellExecute_AndWait: ") + QString::fromUtf8(e.what()));
    return -1;
  }
}

QString DoubleQuote(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool AllDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

}  // namespace kv
