#pragma once
// Looking at the processes a test started indirectly (an emulator the
// program launched) and running a small tool for its output.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv::test {

// Processes whose command line holds text, by pid.
QList<qint64> processesWith(const QString& text);
// Runs program with args (at most 10 s) and returns its standard output.
QString runForOutput(const QString& program, const QStringList& args);
// The start time of a process (field 22 of /proc/<pid>/stat), empty when it
// is gone: with the pid it names one process, not a later one given the
// same pid.
QByteArray processStartTime(qint64 pid);
// Whether that process still runs or sleeps: false once it is gone, a
// zombie its new parent has yet to reap, or its pid belongs to a process
// started later.
bool processAlive(qint64 pid, const QByteArray& startTime);
// Sends sig to one process. A pid of 0 or less (what QProcess::processId()
// gives once the process has ended) and the test's own pid are refused:
// kill(0, ...) would signal the whole process group, the test runner too.
void signalProcess(qint64 pid, int sig);

// The system's id of the calling thread.
qint64 currentThreadId();
// Whether that thread of this process sleeps in a wait on a lock, a
// semaphore or a condition (a futex): how a test sees that a call blocks.
bool threadWaitsOnLock(qint64 tid);
// Waits (without events) until threadWaitsOnLock(tid) or the thread has
// ended, or `done` holds; true if the thread waits.
bool waitForThreadToBlock(qint64 tid, const std::function<bool()>& done = {});

}  // namespace kv::test
