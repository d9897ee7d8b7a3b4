#pragma once
// ImageLabel: a picture on a window that the user can click (the art panel,
// the platform pictures, the player and music buttons, the chat smileys).
// It keeps the original picture and redraws it on resize: scaled with its
// proportions kept and centred, or stretched to the whole label. Owned by its
// parent widget; main thread only.
#include <QLabel>
#include <QPixmap>

namespace kv {

class ImageLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit ImageLabel(QWidget* parent = nullptr);

  // The picture shown (an empty pixmap clears it).
  void setImage(const QPixmap& pixmap);
  QPixmap image() const { return m_image; }
  bool hasImage() const { return !m_image.isNull(); }
  // Proportional (true) or stretched (false) drawing.
  void setKeepAspect(bool on);
  bool keepAspect() const { return m_keepAspect; }
  // A picture of a fixed size that layouts keep.
  void setFixedPictureSize(int width, int height);
  // Greyed drawing (a platform that is switched off).
  void setGreyed(bool on);
  bool greyed() const { return m_greyed; }

 Q_SIGNALS:
  void clicked();
  void doubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void redraw();

  QPixmap m_image;
  bool m_keepAspect = true;
  bool m_greyed = false;
  bool m_pressed = false;
};

}  // namespace kv
