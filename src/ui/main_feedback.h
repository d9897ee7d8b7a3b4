#pragma once
// MainFeedback: the main window's side of the feedback routines — the error
// window, the progress panel with its on-screen log, the bars and the status
// text. It gets its pieces from the window when created: the window's
// services, the progress panel, the ETA timer (running while a long task
// runs) and the game list, told when a result table behind it was replaced.
// Owned by TMainForm, used on the main thread.
#include <QPointer>
#include <QString>

#include "core/feedback.h"

class QDialog;
class QFrame;
class QTimer;
class QWidget;

namespace kv {

class GameListController;
class WindowServices;

class MainFeedback final : public FeedbackSink {
 public:
  MainFeedback(WindowServices* window, QFrame* panel, QTimer* eta, GameListController* games);

  bool longTaskRunning() const override;
  void showErrorWindow(const QString& text) override;
  void addLogLine(const QString& line, bool replaceTop) override;
  void setInfoTitle(const QString& s) override;
  int messageBox(const QString& s, const QString& title, int flags, bool disableMain) override;
  void setStatusText(const QString& s) override;
  void setDbVersionCaption(const QString& caption) override;
  void setBar(int bar, int position, int maximum) override;
  void showControls(bool back) override;
  void requestClose() override;
  void gamesTableReplaced(int rows, bool repaint) override;
  void filesTableReplaced(int rows, bool repaint) override;

  // Closes the panel that a finished task left open and enables the page.
  void closeProgressPanel();
  // Plays SND/<name>.wav unless message sounds are off or the file is missing.
  static void playSound(const QString& name);

  static constexpr int kPanelShort = 220;
  static constexpr int kPanelTall = 370;

 private:
  void setMainControlsEnabled(bool on);
  // Both bars empty and without a percentage.
  void resetBars();
  // Hides the panel and clears its headline.
  void hidePanel();
  QWidget* windowWidget() const;
  // Waits, serving events, while another box of the program is open: a
  // question asked meanwhile (a worker's) opens once the user has closed it,
  // never on top of it.
  void waitForOpenBox() const;
  // Runs box as the one open box of the program.
  int execAsOnlyBox(QDialog& box);

  WindowServices* m_window;
  QFrame* m_panel;
  QTimer* m_eta;
  GameListController* m_games;
  QPointer<QDialog> m_openBox;
};

}  // namespace kv
