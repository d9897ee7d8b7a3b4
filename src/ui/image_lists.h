#pragma once
// The picture lists of the main window. Controls carry the index of the
// picture they show in the property "imageIndex" (the handlers of the
// program test it, as the state of a two-state button); the picture itself
// comes from here. Platform pictures are drawn from the platform code. Main
// thread only.
#include <QIcon>
#include <QStyle>
#include <cstdint>

class QObject;

namespace kv {

enum class ImageList : std::uint8_t {
  Buttons,   // imgListButtons: button and menu pictures
  Other,     // imgListOther: status and online pictures
  Consoles,  // imgListConsoles: one picture per platform id, then the list headers' pictures
  Rate,      // imgListRate: the star pictures of a rating, 0 (none) to 10 half stars
  Scaled,    // imgListScaled: the pictures of the lists' flag columns (0 cover, 1 favourite, 10 music)
};

QIcon ListIcon(ImageList list, int index);
// The size a picture of the list is drawn at.
QSize ListIconSize(ImageList list);
// The application style's standard icon, built once per style.
QIcon StandardIcon(QStyle::StandardPixmap sp);
// Sets the picture index of a button, menu item or image, and its picture.
void SetImageIndex(QObject* control, int index, ImageList list = ImageList::Buttons);
// The picture index set last, -1 when none.
int ImageIndex(const QObject* control);
// The picture of a platform (0 = all systems).
QIcon PlatformIcon(int id);
// The program's own icon.
QIcon AppIcon();
// The online state picture of the status bar.
QPixmap OnlinePixmap(bool online);

}  // namespace kv
