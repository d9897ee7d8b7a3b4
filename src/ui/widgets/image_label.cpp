/*
 * A label that keeps its source picture, either a pixmap or an icon with a size, and sets a
 * freshly scaled copy whenever it is resized, shown, or switched between aspect and grey modes.
 * Every change goes through redraw. While the label is hidden, redraw only sets a flag that
 * showEvent checks. image() turns a pending icon into the stored pixmap on first use. The mouse
 * handlers turn a left press and release inside the label into clicked().
 */
#include "ui/widgets/image_label.h"

#include <QImage>
#include <QMouseEvent>

namespace kv {

ImageLabel::ImageLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(1, 1);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void ImageLabel::setImage(const QPixmap& pixmap) {
  m_icon = QIcon();
  m_image = pixmap;
  redraw();
}

void ImageLabel::setImage(const QIcon& icon, const QSize& size) {
  m_image = QPixmap();
  m_icon = icon;
  m_iconSize = size;
  redraw();
}

QPixmap ImageLabel::image() const {
  if (!m_icon.isNull()) {
    // Converting once and dropping the icon lets later calls and hasImage() rely on m_image alone.
    m_image = m_icon.pixmap(m_iconSize);
    m_icon = QIcon();
  }
  return m_image;
}

void ImageLabel::setKeepAspect(bool on) {
  if (m_keepAspect == on) return;
  m_keepAspect = on;
  redraw();
}

void ImageLabel::setFixedPictureSize(int width, int height) {
  setFixedSize(width, height);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ImageLabel::setGreyed(bool on) {
  if (m_greyed == on) return;
  m_greyed = on;
  redraw();
}

void ImageLabel::redraw() {
  if (!hasImage()) {
    m_redrawOnShow = false;
    clear();
    return;
  }
  // A label not shown gets its size when it shows: the picture is fitted then.
  if (!isVisible()) {
    m_redrawOnShow = true;
    return;
  }
  m_redrawOnShow = false;
  const QPixmap picture = image();
  // A widget size that is invalid or empty falls back to the picture's own size, so the picture is
  // never scaled to nothing.
  const QSize target = size().isValid() && !size().isEmpty() ? size() : picture.size();
  QPixmap shown = picture.scaled(target, m_keepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
  if (m_greyed) {
    // Grey, faded, with the picture's transparency kept.
    QImage img = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        const int g = qGray(line[x]);
        // Alpha is halved, so a pixel at alpha 200 becomes 100; fully transparent pixels stay
        // transparent.
        line[x] = qRgba(g, g, g, qAlpha(line[x]) / 2);
      }
    }
    shown = QPixmap::fromImage(img);
  }
  setPixmap(shown);
}

void ImageLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressed = true;
  QLabel::mousePressEvent(event);
}

void ImageLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts as a click only when the left press started on this label and the pointer is
  // still inside it.
  const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  m_pressed = false;
  QLabel::mouseReleaseEvent(event);
  if (click && isEnabled()) Q_EMIT clicked();
}

void ImageLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && isEnabled()) Q_EMIT doubleClicked();
}

void ImageLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (hasImage()) redraw();
}

void ImageLabel::showEvent(QShowEvent* event) {
  if (m_redrawOnShow) redraw();
  QLabel::showEvent(event);
}

}  // namespace kv
