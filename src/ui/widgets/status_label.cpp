/*
 * A plain-text label that folds line breaks into one line and draws its text elided in the middle
 * to fit the current width. It reports a small size hint, so layouts never grow for long text. The
 * tool tip is refreshed after each text change and resize, and holds the full text only when the
 * drawn text is cut.
 */
#include "ui/widgets/status_label.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

namespace kv {

namespace {
// The room a layout is asked for, in average letters: the rest is the
// window's to give.
constexpr int kHintLetters = 10;
}  // namespace

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString StatusLabel::oneLine(const QString& text) {
  // Each run of line or paragraph separators, with the blanks around it, becomes one space: "a
  // \r\n b" gives "a b".
  static const QRegularExpression breaks(QStringLiteral("[ \\t]*[\\r\\n\\x{2028}\\x{2029}]+[ \\t]*"));
  QString line = text;
  line.replace(breaks, QStringLiteral(" "));
  return line.trimmed();
}

void StatusLabel::setStatus(const QString& text) {
  setText(oneLine(text));
  updateToolTip();
  update();
}

QString StatusLabel::shownText() const {
  // The width is clamped at zero, so a negative contents width is never passed on.
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, contentsRect().width()));
}

QSize StatusLabel::sizeHint() const { return minimumSizeHint(); }

QSize StatusLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().averageCharWidth() * kHintLetters + m.left() + m.right(),
          fontMetrics().height() + m.top() + m.bottom()};
}

void StatusLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawFrame(&p);
  style()->drawItemText(&p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextSingleLine,
                        palette(), isEnabled(), shownText(), foregroundRole());
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateToolTip();
}

void StatusLabel::updateToolTip() {
  const QString whole = text();
  setToolTip(shownText() == whole ? QString() : whole);
}

}  // namespace kv
