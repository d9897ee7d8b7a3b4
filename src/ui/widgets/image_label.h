#pragma once
// ImageLabel: a picture on a window that the user can click (the art panel,
// the platform pictures, the player and music buttons, the chat smileys).
// It keeps the original picture and redraws it on resize: scaled with its
// proportions kept and centred, or stretched to the whole label; a label
// that is not shown does that when it shows. Owned by its parent widget;
// main thread only.
#include <QIcon>
#include <QLabel>
#include <QPixmap>

namespace kv {

class ImageLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit ImageLabel(QWidget* parent = nullptr);

  // The picture shown (an empty pixmap clears it).
  void setImage(const QPixmap& pixmap);
  // An icon's picture at size, taken from the icon when the label first
  // shows it.
  void setImage(const QIcon& icon, const QSize& size);
  QPixmap image() const;
  bool hasImage() const { return !m_image.isNull() || !m_icon.isNull(); }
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
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();

  // The picture; an icon given for it is turned into it when first needed.
  mutable QPixmap m_image;
  mutable QIcon m_icon;
  QSize m_iconSize;
  bool m_redrawOnShow = false;
  bool m_keepAspect = true;
  bool m_greyed = false;
  bool m_pressed = false;
};

}  // namespace kv
