#include "support/processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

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
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

void signalProcess(qint64 pid, int sig) {
  if (pid <= 0 || pid == static_cast<qint64>(::getpid())) return;
  ::kill(static_cast<pid_t>(pid), sig);
}

}  // namespace kv::test
