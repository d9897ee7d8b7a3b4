#include "ui/image_lists.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "core/platforms.h"
#include "ui/deferred_icon.h"
#include "ui/widgets/image_label.h"

namespace kv {

// The window asks for the same few standard icons many times while it is
// built and refilled: each is made once per style, and read when first shown.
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
  // The style reads and decodes every size of a picture when it makes the
  // icon, and most buttons are on pages not shown yet.
  return cache.insert(sp, DeferredIcon([style = QPointer<QStyle>(style), sp] {
                            return style ? style->standardIcon(sp) : QIcon();
                          }))
      .value();
}

namespace {

constexpr int kStarSize = 16;
constexpr int kStars = 5;

// A five-pointed star filling r.
QPainterPath starPath(const QRectF& r) {
  QPainterPath path;
  const QPointF c = r.center();
  const double outer = r.width() / 2 - 0.5, inner = outer * 0.42;
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double rad = i % 2 ? inner : outer;
    const QPointF p(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
    i == 0 ? path.moveTo(p) : path.lineTo(p);
  }
  path.closeSubpath();
  return path;
}

const QColor kGold(0xf2, 0xb0, 0x1e), kGoldEdge(0xa8, 0x6e, 0x00), kEmpty(0xd8, 0xd8, 0xd8), kEmptyEdge(0x90, 0x90, 0x90);

// Star picture i of the rating list: i half stars lit out of five.
QPixmap ratePixmap(int halves) {
  QPixmap pm(kStars * kStarSize, kStarSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  for (int k = 0; k < kStars; ++k) {
    const QRectF cell(k * kStarSize, 0, kStarSize, kStarSize);
    const QPainterPath star = starPath(cell);
    const int lit = std::clamp(halves - 2 * k, 0, 2);
    p.setPen(QPen(lit ? kGoldEdge : kEmptyEdge, 1));
    p.setBrush(kEmpty);
    p.drawPath(star);
    if (lit == 0) continue;
    p.save();
    // Half a star: only its left half is lit.
    p.setClipRect(QRectF(cell.left(), cell.top(), lit == 2 ? cell.width() : cell.width() / 2, cell.height()));
    p.setBrush(kGold);
    p.drawPath(star);
    p.restore();
  }
  return pm;
}

QPixmap blankPicture() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  return pm;
}

QPixmap heartPicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath heart;
  heart.moveTo(8, 14);
  heart.cubicTo(1, 9, 0, 5, 2.5, 3);
  heart.cubicTo(5, 1, 7.5, 2.5, 8, 5);
  heart.cubicTo(8.5, 2.5, 11, 1, 13.5, 3);
  heart.cubicTo(16, 5, 15, 9, 8, 14);
  p.setPen(QPen(QColor(0x8c, 0x10, 0x1c), 1));
  p.setBrush(QColor(0xe0, 0x2a, 0x3a));
  p.drawPath(heart);
  return pm;
}

QPixmap coverPicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 1));
  p.setBrush(QColor(0x7c, 0xc4, 0xf0));
  p.drawRect(QRectF(1.5, 2.5, 13, 11));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3c, 0x9a, 0x3c));
  QPainterPath hill;
  hill.moveTo(2, 13);
  hill.lineTo(6, 7);
  hill.lineTo(9, 10);
  hill.lineTo(11, 8);
  hill.lineTo(14, 13);
  hill.closeSubpath();
  p.drawPath(hill);
  p.setBrush(QColor(0xff, 0xe0, 0x40));
  p.drawEllipse(QPointF(11, 5.5), 1.5, 1.5);
  return pm;
}

QPixmap musicPicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0x28, 0x3c, 0x8c);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawEllipse(QPointF(4.5, 12), 3, 2.2);
  p.drawEllipse(QPointF(12, 10.5), 3, 2.2);
  p.drawRect(QRectF(6.5, 2, 1.5, 10));
  p.drawRect(QRectF(14, 1, 1.5, 9.5));
  QPainterPath beam;
  beam.moveTo(6.5, 2);
  beam.lineTo(15.5, 1);
  beam.lineTo(15.5, 3.5);
  beam.lineTo(6.5, 4.5);
  beam.closeSubpath();
  p.drawPath(beam);
  return pm;
}

QPixmap playersPicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x50, 0x64, 0x78));
  p.drawEllipse(QPointF(8, 4.5), 3, 3);
  QPainterPath body;
  body.moveTo(2, 15);
  body.cubicTo(2, 9, 14, 9, 14, 15);
  body.closeSubpath();
  p.drawPath(body);
  return pm;
}

QPixmap starPicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kGoldEdge, 1));
  p.setBrush(kGold);
  p.drawPath(starPath(QRectF(0, 0, 16, 16)));
  return pm;
}

// A round badge with a white "play" triangle: the playlist's play column.
QPixmap playBadgePicture(const QColor& fill) {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(fill.darker(150), 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1, 1, 14, 14));
  QPainterPath tri;
  tri.moveTo(6, 4.5);
  tri.lineTo(12, 8);
  tri.lineTo(6, 11.5);
  tri.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(tri);
  return pm;
}

const QColor kGreen(0x2e, 0xa0, 0x44), kGreenEdge(0x1c, 0x64, 0x2a);

// A thick green "+", in the given square.
void drawPlus(QPainter& p, const QRectF& r) {
  const double t = r.width() / 3;
  QPainterPath plus;
  plus.addRect(QRectF(r.left() + t, r.top(), t, r.height()));
  plus.addRect(QRectF(r.left(), r.top() + t, r.width(), t));
  p.setPen(QPen(kGreenEdge, 1));
  p.setBrush(kGreen);
  p.drawPath(plus.simplified());
}

QPixmap plusPicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  drawPlus(p, QRectF(2.5, 2.5, 11, 11));
  return pm;
}

// An arrow down into a tray: a download. With a "+" in its corner: added
// to the playlist and downloaded.
QPixmap downloadPicture(bool withPlus) {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor blue(0x24, 0x6e, 0xc8);
  p.setPen(Qt::NoPen);
  p.setBrush(blue);
  QPainterPath arrow;
  arrow.moveTo(6, 1);
  arrow.lineTo(10, 1);
  arrow.lineTo(10, 6);
  arrow.lineTo(13, 6);
  arrow.lineTo(8, 11);
  arrow.lineTo(3, 6);
  arrow.lineTo(6, 6);
  arrow.closeSubpath();
  p.drawPath(arrow);
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
  p.setBrush(Qt::NoBrush);
  QPainterPath tray;
  tray.moveTo(1.5, 10);
  tray.lineTo(1.5, 14.5);
  tray.lineTo(14.5, 14.5);
  tray.lineTo(14.5, 10);
  p.drawPath(tray);
  if (withPlus) drawPlus(p, QRectF(9.5, 0.5, 6, 6));
  return pm;
}

// A magnifying glass: find other videos.
QPixmap searchPicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
  p.setBrush(QColor(0xc8, 0xe4, 0xff));
  p.drawEllipse(QRectF(2, 2, 8, 8));
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
  return pm;
}

// A globe: a region of the codes tree.
QPixmap globePicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(1.5, 1.5, 13, 13);
  p.setPen(QPen(QColor(0x1c, 0x4e, 0x8a), 1));
  p.setBrush(QColor(0x5a, 0xa0, 0xe6));
  p.drawEllipse(r);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(5, 1.5, 6, 13));
  p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
  p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
  return pm;
}

// A sheet with lines of text: one code; blue for the codes shipped with the
// program, orange for the user's own.
QPixmap codeSheetPicture(const QColor& ink) {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink.darker(160), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(2.5, 1.5, 11, 13));
  p.setPen(QPen(ink, 1.5));
  for (const double y : {4.5, 7.5, 10.5}) p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
  return pm;
}

// A folder: a code format holding its codes.
QPixmap folderPicture() {
  QPixmap pm = blankPicture();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x9a, 0x70, 0x10), 1));
  p.setBrush(QColor(0xf0, 0xc8, 0x50));
  QPainterPath folder;
  folder.moveTo(1.5, 3.5);
  folder.lineTo(6, 3.5);
  folder.lineTo(7.5, 5);
  folder.lineTo(14.5, 5);
  folder.lineTo(14.5, 13.5);
  folder.lineTo(1.5, 13.5);
  folder.closeSubpath();
  p.drawPath(folder);
  return pm;
}

QIcon cachedPicture(ImageList list, int index, QPixmap (*draw)(int)) {
  static QHash<int, QIcon> cache;
  const int key = static_cast<int>(list) << 16 | (index & 0xFFFF);
  if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  const QPixmap pm = draw(index);
  return cache.insert(key, pm.isNull() ? QIcon() : QIcon(pm)).value();
}

// The pictures of the list headers, after the platforms in the same list.
QPixmap headerPicture(int index) {
  switch (index) {
    case 38: return starPicture();
    case 39: return heartPicture();
    case 41: return coverPicture();
    // The codes tree: region, a shipped code, a user's code, format.
    case 42: return globePicture();
    case 43: return codeSheetPicture(QColor(0x24, 0x6e, 0xc8));
    case 44: return codeSheetPicture(QColor(0xe0, 0x80, 0x20));
    case 45: return folderPicture();
    case 46: return playersPicture();
    case 49: return musicPicture();
    default: return {};
  }
}

QPixmap scaledPicture(int index) {
  switch (index) {
    case 0: return coverPicture();
    case 1: return heartPicture();
    case 10: return musicPicture();
    default: return {};
  }
}

// The video page's pictures in the status and online list.
QPixmap otherPicture(int index) {
  switch (index) {
    case 19: return plusPicture();                               // add to the playlist
    case 32: return downloadPicture(false);                      // download the video
    case 62: return searchPicture();                             // find other videos
    case 63: return playBadgePicture(QColor(0xd0, 0x30, 0x30));  // plays online
    case 70: return playBadgePicture(kGreen);                    // plays its local copy
    case 71:
    case 72: return OnlinePixmap(index == 72);
    case 73: return downloadPicture(true);  // add to the playlist and download
    default: return {};
  }
}

QPixmap ratePicture(int index) { return index >= 0 && index <= 2 * kStars ? ratePixmap(index) : QPixmap(); }

}  // namespace

QSize ListIconSize(ImageList list) {
  return list == ImageList::Rate ? QSize(kStars * kStarSize, kStarSize) : QSize(16, 16);
}

QIcon ListIcon(ImageList list, int index) {
  if (list == ImageList::Consoles)
    return index > kPlatformCount ? cachedPicture(list, index, headerPicture) : PlatformIcon(index);
  if (list == ImageList::Rate) return cachedPicture(list, index, ratePicture);
  if (list == ImageList::Scaled) return cachedPicture(list, index, scaledPicture);
  if (list == ImageList::Other) {
    // The download button's stop and delete states.
    if (index == 6) return StandardIcon(QStyle::SP_BrowserStop);
    if (index == 52) return StandardIcon(QStyle::SP_TrashIcon);
    return cachedPicture(list, index, otherPicture);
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
    case 4: return StandardIcon(QStyle::SP_TrashIcon);
    // A picture fetched from a link: the network's picture.
    case 55: return StandardIcon(QStyle::SP_DriveNetIcon);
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
    i->setImage(icon, QSize(32, 32));
}

int ImageIndex(const QObject* control) {
  if (!control) return -1;
  const QVariant v = control->property("imageIndex");
  return v.isValid() ? v.toInt() : -1;
}

namespace {

// A platform's picture: its code on a rounded plate of its own colour.
QPixmap platformPicture(int id) {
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
  return pm;
}

}  // namespace

QIcon PlatformIcon(int id) {
  static QHash<int, QIcon> cache;
  if (const auto it = cache.constFind(id); it != cache.constEnd()) return *it;
  // Drawn when first shown: the platform lists hold all of them.
  const QIcon icon = DeferredIcon([id] { return QIcon(platformPicture(id)); }, QSize(32, 32));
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
