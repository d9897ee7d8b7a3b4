#pragma once
// SingleInstance: one running copy per user and version. A lock file in the
// user's runtime folder marks the running copy, and a local socket beside it
// lets a second start ask that copy to show its window. Only the copy that
// holds the lock listens on the socket, so no copy ever removes another's.
// Main thread.
#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QLocalServer;
class QTimer;

namespace kv {

class SingleInstance final : public QObject {
  Q_OBJECT
 public:
  // folder: where the lock and the socket live; empty means the user's
  // runtime folder (the home folder when there is none).
  explicit SingleInstance(QString name, QObject* parent = nullptr, QString folder = {});
  ~SingleInstance() override;

  // Takes the lock. Returns false when another copy holds it, unless
  // restart: the copy that started us may still be ending, so we wait for
  // it; should it hold the lock for longer, we run all the same, say so in
  // the log (listen) and take the lock, and the socket, the moment it ends.
  bool acquire(bool restart);
  // Asks the running copy to show its window; true when it answered.
  bool notifyRunning() const;
  // Starts listening for show requests (once the lock is ours).
  void listen();
  // Gives the socket and the lock back (the process is about to end).
  void release();

  bool holdsLock() const { return m_locked; }
  bool listening() const;
  QString lockPath() const;
  QString socketPath() const;

  static QString defaultName();
  // How long a restart waits for the ending copy before it runs without the lock.
  static constexpr int kRestartWaitMs = 10000;

 Q_SIGNALS:
  void showRequested();
  void lockTaken();  // a restart got the lock after running without it

 private:
  void startListening();
  void tryTakeLock();

  QString m_name;
  QString m_folder;
  std::unique_ptr<QLockFile> m_lock;
  bool m_locked = false;
  bool m_wantListen = false;
  QLocalServer* m_server = nullptr;
  QTimer* m_retry = nullptr;
};

}  // namespace kv
