/*
 * Runs callbacks on the application's thread: runOnMain waits for the result, postToMain only
 * queues it, and both call directly when no application object exists.
 */
#include "core/run_on_main.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace kv {

bool isMainThread() {
  auto* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void runOnMain(const std::function<void()>& fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  // Capturing fn by reference holds because BlockingQueuedConnection waits until the call has run.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&fn] { fn(); },
                            Qt::BlockingQueuedConnection);
}

void postToMain(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace kv
