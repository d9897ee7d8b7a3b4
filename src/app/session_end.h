#pragma once
// SessionEndWatcher: the desktop session ending (SIGTERM, SIGHUP, SIGINT)
// ends the program the orderly way — the exit flag is set and the main
// window closed, so settings are saved and the databases closed even when
// the window would otherwise hide to the tray. Main thread.
#include <QObject>

class QSocketNotifier;

namespace kv {

class SessionEndWatcher final : public QObject {
  Q_OBJECT
 public:
  explicit SessionEndWatcher(QObject* parent = nullptr);
  ~SessionEndWatcher() override;

 Q_SIGNALS:
  void sessionEnding();

 private:
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace kv
