#pragma once
// MainFeedback: the main window's side of the feedback routines — the error
// window, the progress panel with its on-screen log, the bars and the status
// text. Owned by TMainForm, used on the main thread.
#include <QString>

#include "core/feedback.h"

namespace kv {

class TMainForm;

class MainFeedback final : public FeedbackSink {
 public:
  explicit MainFeedback(TMainForm* form);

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
  TMainForm* m_form;
};

}  // namespace kv
