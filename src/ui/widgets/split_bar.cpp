/*
 * A thin drag handle that sets its target's fixed height from the vertical distance dragged since
 * the press.
 */
#include "ui/widgets/split_bar.h"

#include <QMouseEvent>

namespace kv {

SplitBar::SplitBar(QWidget* parent) : QFrame(parent) {
  setFixedHeight(6);
  setCursor(Qt::SplitVCursor);
  setFrameShape(QFrame::NoFrame);
}

void SplitBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_target) return;
  m_pressY = event->globalPosition().toPoint().y();
  m_startHeight = m_target->height();
}

void SplitBar::mouseMoveEvent(QMouseEvent* event) {
  if (m_pressY < 0 || !m_target) return;
  // Dragging up makes the panel below taller.
  const int dy = event->globalPosition().toPoint().y() - m_pressY;
  const int room = m_target->parentWidget() ? m_target->parentWidget()->height() - 60 : 2000;
  // The height stays between 30 and the parent's height minus 60. For example, a start of 100
  // dragged up by 50 (dy -50) gives 150.
  m_target->setFixedHeight(qBound(30, m_startHeight - dy, qMax(30, room)));
}

void SplitBar::mouseReleaseEvent(QMouseEvent*) { m_pressY = -1; }

}  // namespace kv
