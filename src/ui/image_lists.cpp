#include "ui/image_lists.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>

#include "core/platforms.h"
#include "ui/widgets/image_label.h"

namespace kv {

// The style builds a standard icon from its image files on every call; the
// window asks for the same few many times while it is built and refilled.
QIcon StandardIcon(QStyle::StandardPixmap sp) {
  QStyle* style = QApplication::style();
  if (!style) return {};
  // A skin replaces the style (and deletes the old one): start again then.
  static QPointer<QStyle> owner;
  static QHash<int, QIcon> cache;
  if (owner != style) {
    cache.clear();
    owner = style;
  }
  if (const auto it = cache.constFind(sp); it != cache.constEnd()) return *it;
  return cache.insert(sp, style->standardIcon(sp)).value();
}

QIcon ListIcon(ImageList list, int index) {
  if (list == ImageList::Consoles) return PlatformIcon(index);
  if (list == ImageList::Other) {
    if (index == 71 || index == 72) return QIcon(OnlinePixmap(index == 72));
    return {};
  }
  // The pictures the shell and its pages switch between.
  switch (index) {
    case 5: return StandardIcon(QStyle::SP_DialogYesButton);
    case 6: return StandardIcon(QStyle::SP_DialogNoButton);
    case 10: return StandardIcon(QStyle::SP_FileDialogNewFolder);
    case 13: return StandardIcon(QStyle::SP_FileDialogNewFolder);
    case 14: return StandardIcon(QStyle::SP_FileIcon);
    case 15: return StandardIcon(QStyle::SP_FileDialogDetailedView);
    case 16:
    case 22: return StandardIcon(QStyle::SP_BrowserReload);
    case 17: return StandardIcon(QStyle::SP_DialogOpenButton);
    case 18: return StandardIcon(QStyle::SP_DialogSaveButton);
    case 19: return StandardIcon(QStyle::SP_DialogCancelButton);
    case 20: return StandardIcon(QStyle::SP_MediaPlay);
    case 21: return StandardIcon(QStyle::SP_MediaPause);
    case 23: return StandardIcon(QStyle::SP_DialogApplyButton);
    case 27: return StandardIcon(QStyle::SP_ArrowDown);
    case 28: return StandardIcon(QStyle::SP_ArrowUp);
    case 35: return StandardIcon(QStyle::SP_ArrowRight);
    case 36: return StandardIcon(QStyle::SP_ArrowLeft);
    case 41: return StandardIcon(QStyle::SP_DialogOkButton);
    case 56: return StandardIcon(QStyle::SP_FileDialogBack);
    default: return {};
  }
}

void SetImageIndex(QObject* control, int index, ImageList list) {
  if (!control) return;
  control->setProperty("imageIndex", index);
  const QIcon icon = ListIcon(list, index);
  if (auto* b = qobject_cast<QAbstractButton*>(control))
    b->setIcon(icon);
  else if (auto* a = qobject_cast<QAction*>(control))
    a->setIcon(icon);
  else if (auto* i = qobject_cast<ImageLabel*>(control))
    i->setImage(icon.isNull() ? QPixmap() : icon.pixmap(32, 32));
}

int ImageIndex(const QObject* control) {
  if (!control) return -1;
  const QVariant v = control->property("imageIndex");
  return v.isValid() ? v.toInt() : -1;
}

QIcon PlatformIcon(int id) {
  static QHash<int, QIcon> cache;
  if (const auto it = cache.constFind(id); it != cache.constEnd()) return *it;
  const QString code = id == 0 ? QStringLiteral("ALL") : PlatformCode(id);
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = QColor::fromHsv((id * 37) % 360, 140, 170);
    p.setBrush(base);
    p.setPen(base.darker(140));
    p.drawRoundedRect(QRectF(1, 5, 30, 22), 5, 5);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(code.size() > 3 ? 8 : 11);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(1, 5, 30, 22), Qt::AlignCenter, code);
  }
  QIcon icon(pm);
  cache.insert(id, icon);
  return icon;
}

QIcon AppIcon() {
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A vault door with a kestrel's wing across it.
  p.setBrush(QColor(0x2e, 0x4a, 0x62));
  p.setPen(QPen(QColor(0x1b, 0x2b, 0x3a), 3));
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
  p.setBrush(QColor(0xc8, 0x7a, 0x2c));
  p.setPen(Qt::NoPen);
  QPainterPath wing;
  wing.moveTo(12, 44);
  wing.cubicTo(22, 18, 40, 12, 54, 14);
  wing.cubicTo(44, 22, 36, 32, 30, 46);
  wing.closeSubpath();
  p.drawPath(wing);
  p.setBrush(QColor(0xe8, 0xe8, 0xe8));
  p.drawEllipse(QPointF(44, 44), 6, 6);
  return QIcon(pm);
}

QPixmap OnlinePixmap(bool online) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(online ? QColor(0x2e, 0xb8, 0x4b) : QColor(0xc0, 0x39, 0x2b));
  p.setPen(QColor(0x30, 0x30, 0x30));
  p.drawEllipse(QRectF(2, 2, 12, 12));
  return pm;
}

}  // namespace kv
