#pragma once
// Starting a worker on a reserved thread of the global pool: it starts at
// once, whatever the downloads hold, and the close sequence's wait for the
// pool covers it. Any thread.
#include <QRunnable>
#include <QThreadPool>

namespace kv {

// Starts task (the pool takes it) on a thread reserved for it.
inline void StartOnReservedThread(QRunnable* task) {
  auto* pool = QThreadPool::globalInstance();
  pool->reserveThread();
  pool->startOnReservedThread(task);
}

}  // namespace kv
