#pragma once
// Starting a worker on a reserved thread of the global pool: it starts at
// once, whatever the downloads hold, and the close sequence's wait for the
// pool covers it. Any thread.
#include <QRunnable>
#include <QScopeGuard>
#include <QThreadPool>
#include <mutex>

namespace kv {

// Starts task (the pool takes it) on a thread reserved for it. The pool
// grows by one thread for the task's life: Qt's raster painting splits a
// large fill over this pool and the main thread waits for the pieces,
// while these workers wait for the main thread (their progress, their
// questions). A worker must never take the pool's last free thread, or the
// first large paint during it waits for ever (a pool of one thread on a
// machine with one processor).
// The pool's size is read and set again by every start and end: one lock
// keeps two of them at once from losing a change.
inline std::mutex& ReservedThreadSizeMutex() {
  static std::mutex m;
  return m;
}

inline void ChangePoolSize(QThreadPool* pool, int by) {
  std::lock_guard lock(ReservedThreadSizeMutex());
  pool->setMaxThreadCount(pool->maxThreadCount() + by);
}

inline void StartOnReservedThread(QRunnable* task) {
  auto* pool = QThreadPool::globalInstance();
  ChangePoolSize(pool, 1);
  pool->reserveThread();
  pool->startOnReservedThread(QRunnable::create([pool, task] {
    const auto giveBack = qScopeGuard([pool] { ChangePoolSize(pool, -1); });
    const bool owned = task->autoDelete();
    task->run();
    if (owned) delete task;
  }));
}

}  // namespace kv
