#pragma once
// What the maintenance commands share: the result every command hands back,
// the batch bracket that always ends its transaction, and the merged
// progress line. Used on the thread of the command that runs.
#include <QElapsedTimer>
#include <QString>
#include <functional>

namespace kv {

struct MaintenanceResult {
  bool stopped = false;  // the stop flag ended the loop; what was written is kept
  bool failed = false;   // an error ended the command; its batch was rolled back
  QString error;
  int rows = 0;          // rows the command wrote (or files it filed)
};

// Runs body inside BeginTrans/CommitTrans. A stop commits what body wrote; an
// exception rolls the batch back and is reported in the result, never left open.
MaintenanceResult RunInBatch(const std::function<void(MaintenanceResult&)>& body);

// An on-screen log line that follows a long loop: the line is replaced, at
// most a few times a second, so that a loop over tens of thousands of rows
// is not held up by the screen.
class ProgressLine final {
 public:
  // Shows text when the last one was shown long enough ago (or force).
  void show(const QString& text, bool force = false);
  // Moves the main bar the same way.
  void bar(int position, bool force = false);

 private:
  QElapsedTimer m_text, m_bar;
};

}  // namespace kv
