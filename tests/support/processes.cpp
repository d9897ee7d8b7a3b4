#include "support/processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <QElapsedTimer>
#include <QThread>
#include <signal.h>
#include <unistd.h>

#include "support/test_app.h"

namespace kv::test {

QList<qint64> processesWith(const QString& text) {
  QList<qint64> pids;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    QFile cmd(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
    if (cmd.open(QIODevice::ReadOnly) && QString::fromUtf8(cmd.readAll()).contains(text)) pids << pid;
  }
  return pids;
}

QString runForOutput(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(scaledTimeout(20000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

namespace {

// "pid (name) state ppid ...": the fields after the name (which may hold
// blanks and parentheses), the state first.
QList<QByteArray> statFields(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray line = f.readAll();
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0) return {};
  return line.mid(close + 2).split(' ');
}

}  // namespace

QByteArray processStartTime(qint64 pid) {
  const QList<QByteArray> fields = statFields(pid);
  // Field 22 of the line, the start time, is the 20th after the name.
  return fields.size() < 20 ? QByteArray() : fields.at(19);
}

bool processAlive(qint64 pid, const QByteArray& startTime) {
  const QList<QByteArray> fields = statFields(pid);
  if (fields.size() < 20 || (!startTime.isEmpty() && fields.at(19) != startTime)) return false;
  return fields.at(0) != "Z" && fields.at(0) != "X";
}

void signalProcess(qint64 pid, int sig) {
  if (pid <= 0 || pid == static_cast<qint64>(::getpid())) return;
  ::kill(static_cast<pid_t>(pid), sig);
}

qint64 currentThreadId() { return static_cast<qint64>(::gettid()); }

bool threadWaitsOnLock(qint64 tid) {
  const QString dir = QStringLiteral("/proc/self/task/%1/").arg(tid);
  QFile stat(dir + QStringLiteral("stat"));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  // "tid (name) state ...": the name may hold blanks and parentheses.
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'S') return false;
  QFile wchan(dir + QStringLiteral("wchan"));
  if (!wchan.open(QIODevice::ReadOnly)) return false;
  const QByteArray where = wchan.readAll();
  // Where the kernel hides the place (a restricted system): asleep is all that shows.
  return where.contains("futex") || where == "0" || where.isEmpty();
}

bool waitForThreadToBlock(qint64 tid, const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < scaledTimeout(20000)) {
    if (threadWaitsOnLock(tid)) return true;
    if (done && done()) return false;
    if (!QFile::exists(QStringLiteral("/proc/self/task/%1").arg(tid))) return false;
    QThread::msleep(2);
  }
  return false;
}

}  // namespace kv::test
