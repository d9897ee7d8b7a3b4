#pragma once
// LogLineBatch: the on-screen log lines of a long walk (one line per game,
// say), gathered and handed to the main thread together (AddLogLines) at
// most every interval and at flush(), instead of one blocking cross-thread
// call per line. Lines keep their order, also with respect to the other
// feedback routines when the owner flushes before calling them. Owned by
// the worker that walks; used on its thread only.
#include <QElapsedTimer>
#include <QStringList>

namespace kv {

// Shows lines (oldest first) as AddLogInfo(line) shows each, all in one call
// on the main thread: from a worker that call is queued (in order with the
// other feedback routines' calls) and not waited for.
void AddLogLines(const QStringList& lines);

class LogLineBatch final {
 public:
  explicit LogLineBatch(qint64 intervalMs = 100);
  ~LogLineBatch();  // flushes
  LogLineBatch(const LogLineBatch&) = delete;
  LogLineBatch& operator=(const LogLineBatch&) = delete;

  // Adds a line; hands the gathered lines over when the interval has passed
  // since the last hand-over.
  void add(const QString& line);
  // Hands over what is gathered.
  void flush();
  int pending() const { return static_cast<int>(m_lines.size()); }

 private:
  QStringList m_lines;
  QElapsedTimer m_clock;
  qint64 m_intervalMs;
};

}  // namespace kv
