#pragma once
// StatusLabel: the status line's text. It shows its text on one line, cut in
// the middle with an ellipsis where it does not fit (a path keeps its start
// and its file name), and asks a layout for no more room than a few letters:
// a long text never widens the window. The whole text stays its text and,
// when cut, its tool tip. Owned by the status bar; main thread only.
#include <QLabel>

namespace kv {

class StatusLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit StatusLabel(QWidget* parent = nullptr);

  // The text as one line: the lines of a several-line text (a progress
  // headline) joined with a blank, leading and trailing blanks dropped.
  static QString oneLine(const QString& text);
  // Shows text on one line (see oneLine).
  void setStatus(const QString& text);
  // What the label draws now: the text, or the text cut to its width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateToolTip();
};

}  // namespace kv
