#pragma once
// SingleInstance: one running copy per user and version. A lock file in the
// user's runtime folder marks the running copy, and a local server of the
// same name lets a second start ask it to show its window. Main thread.
#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QLocalServer;

namespace kv {

class SingleInstance final : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QString name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Takes the lock. restart: the copy that started us may still be ending,
  // so wait a while for the lock and run even when it stays taken.
  // Returns false when another copy runs (and restart is false).
  bool acquire(bool restart);
  // Asks the running copy to show its window; true when it answered.
  bool notifyRunning() const;
  // Starts listening for show requests.
  void listen();
  // Gives the lock and the name back (the process is about to end).
  void release();

  static QString defaultName();

 Q_SIGNALS:
  void showRequested();

 private:
  QString m_name;
  std::unique_ptr<QLockFile> m_lock;
  QLocalServer* m_server = nullptr;
};

}  // namespace kv
