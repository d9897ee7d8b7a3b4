#pragma once
// TMainForm: the main window. It creates the pages of tpMain, the progress
// panel and the status bar, places them and connects them; the pages carry
// their own handlers. Lives on the main thread from start-up to the end.
#include <QMainWindow>
#include <memory>

class QTabWidget;
class QTimer;
class QStatusBar;
class QLabel;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QPlainTextEdit;
class QGroupBox;
class QFrame;
class QSystemTrayIcon;

namespace kv {

class MainFeedback;

class TMainForm final : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  QTabWidget* tpMain() const { return m_tpMain; }
  QTimer* tmrETA() const { return m_tmrETA; }
  QTimer* tmrHeartBeat() const { return m_tmrHeartBeat; }
  QFrame* pnlProgress() const { return m_pnlProgress; }
  MainFeedback* feedback() const { return m_feedback.get(); }
  QSystemTrayIcon* trayIcon() const { return m_tray; }

  // The version texts of the caption and the status bar.
  void setVersionCaptions();

 Q_SIGNALS:
  // The first tick of tmrETA after start-up: the game list is to be filled.
  void startupTick();
  // The window accepted a real close: the program ends.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildProgressPanel(QWidget* host);
  void tmrETATimer();
  void btnStopClick();

  QTabWidget* m_tpMain = nullptr;
  QTimer* m_tmrETA = nullptr;
  QTimer* m_tmrHeartBeat = nullptr;
  QFrame* m_pnlProgress = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
  std::unique_ptr<MainFeedback> m_feedback;
};

}  // namespace kv
