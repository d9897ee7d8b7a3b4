#pragma once
// Looking at the processes a test started indirectly (an emulator the
// program launched) and running a small tool for its output.
#include <QList>
#include <QString>
#include <QStringList>

namespace kv::test {

// Processes whose command line holds text, by pid.
QList<qint64> processesWith(const QString& text);
// Runs program with args (at most 10 s) and returns its standard output.
QString runForOutput(const QString& program, const QStringList& args);
// Sends sig to one process. A pid of 0 or less (what QProcess::processId()
// gives once the process has ended) and the test's own pid are refused:
// kill(0, ...) would signal the whole process group, the test runner too.
void signalProcess(qint64 pid, int sig);

}  // namespace kv::test
