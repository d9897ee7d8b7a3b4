/*
 * Turns a press anywhere on a QSlider into a jump to that point followed by a drag, in place of
 * the slider's usual page step. The constructor installs the filter, and because the object's
 * parent is the slider it lives exactly as long as the slider does. valueAt rebuilds the style
 * option the slider paints with, asks the style for the groove and handle rectangles, and converts
 * x into a value. eventFilter keeps m_down set from a left press until its release and calls
 * setSliderDown around the drag, so the slider emits sliderPressed and sliderReleased.
 */
#include "ui/video/time_line_seek.h"

#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace kv {

TimeLineSeek::TimeLineSeek(QSlider* slider) : QObject(slider), m_slider(slider) {
  slider->installEventFilter(this);
}

int TimeLineSeek::valueAt(int x) const {
  QStyleOptionSlider opt;
  opt.initFrom(m_slider);
  opt.orientation = m_slider->orientation();
  if (opt.orientation == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  opt.minimum = m_slider->minimum();
  opt.maximum = m_slider->maximum();
  opt.sliderPosition = m_slider->sliderPosition();
  opt.sliderValue = m_slider->value();
  opt.singleStep = m_slider->singleStep();
  opt.pageStep = m_slider->pageStep();
  opt.tickPosition = m_slider->tickPosition();
  opt.tickInterval = m_slider->tickInterval();
  // This is true when exactly one of inverted appearance and right-to-left holds, and then x
  // counts from the right end.
  opt.upsideDown = m_slider->invertedAppearance() != (m_slider->layoutDirection() == Qt::RightToLeft);
  opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  QStyle* style = m_slider->style();
  const QRect groove = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, m_slider);
  const QRect handle = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, m_slider);
  // Example: a groove at x 0 that is 200 pixels wide and a 20-pixel handle give a span of 180. A
  // click at x 110 gives pos 100, which on a 0–360 range maps to 200. pos is clamped into the
  // span, and a groove narrower than the handle gives a span of 0 instead of a negative one.
  const int span = groove.width() - handle.width();
  const int pos = x - groove.x() - handle.width() / 2;
  return QStyle::sliderValueFromPosition(opt.minimum, opt.maximum, qBound(0, pos, qMax(0, span)), qMax(0, span),
                                         opt.upsideDown);
}

bool TimeLineSeek::eventFilter(QObject* watched, QEvent* event) {
  // Events for other objects, and every event while the slider is disabled, pass through
  // unchanged.
  if (watched != m_slider || !m_slider->isEnabled()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      m_down = true;
      // The slider is marked down before it is moved, so sliderPressed comes before the jump.
      m_slider->setSliderDown(true);
      m_slider->setSliderPosition(valueAt(qRound(e->position().x())));
      // Returning true consumes the press, so QSlider's own page-step handling never runs.
      return true;
    }
    case QEvent::MouseMove: {
      // Moves without a press this filter took, such as hovering or another button, go to the
      // slider as usual.
      if (!m_down) return false;
      m_slider->setSliderPosition(valueAt(qRound(static_cast<QMouseEvent*>(event)->position().x())));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!m_down || e->button() != Qt::LeftButton) return false;
      m_down = false;
      // The position is set while the slider is still down, so when sliderReleased fires the
      // slider already holds the release point.
      m_slider->setSliderPosition(valueAt(qRound(e->position().x())));
      m_slider->setSliderDown(false);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kv
