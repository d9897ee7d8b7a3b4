// The picture lists: every picture index the program's controls, lists and
// trees ask for shows a picture (not a null or fully transparent one), and
// the pictures that tell states apart differ from each other.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <gtest/gtest.h>

#include "core/platforms.h"
#include "ui/image_lists.h"

using namespace kv;

namespace {

// Renders the list's icon at that list's own size and converts it to 32-bit ARGB, so pixel() can
// read alpha and images compare alike whatever format the pixmap had.
QImage picture(ImageList list, int index) {
  return ListIcon(list, index).pixmap(ListIconSize(list)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels that are not (almost) fully transparent.
int visiblePixels(const QImage& pic) {
  int n = 0;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) n += qAlpha(pic.pixel(x, y)) > 32;
  return n;
}

// Names for failure messages only; "?" covers any value outside the five cases.
const char* listName(ImageList list) {
  switch (list) {
    case ImageList::Buttons: return "Buttons";
    case ImageList::Other: return "Other";
    case ImageList::Consoles: return "Consoles";
    case ImageList::Rate: return "Rate";
    case ImageList::Scaled: return "Scaled";
  }
  return "?";
}

// One use of a picture: its list, its index and where the program shows it, printed when the check
// fails.
struct Used {
  ImageList list;
  int index;
  const char* where;
};

// The indexes the program's code uses, list by list.
const Used kUsed[] = {
    {ImageList::Buttons, 13, "code editor: add"},
    {ImageList::Buttons, 14, "art panel: poster back"},
    {ImageList::Buttons, 15, "code editor: edit"},
    {ImageList::Buttons, 16, "translate (Russian)"},
    {ImageList::Buttons, 18, "code editor: save"},
    {ImageList::Buttons, 19, "colour editor, code editor: cancel"},
    {ImageList::Buttons, 20, "play (pause off)"},
    {ImageList::Buttons, 21, "pause"},
    {ImageList::Buttons, 22, "translate"},
    {ImageList::Buttons, 23, "colour editor: apply"},
    {ImageList::Buttons, 27, "chat direction down"},
    {ImageList::Buttons, 28, "chat direction up, log in"},
    {ImageList::Buttons, 35, "hide the filter"},
    {ImageList::Buttons, 36, "show the filter, previous track"},
    {ImageList::Buttons, 41, "chat: log out"},
    {ImageList::Buttons, 56, "poster back"},
    {ImageList::Other, 6, "download button: stop downloading"},
    {ImageList::Other, 19, "thumbnail: add to playlist"},
    {ImageList::Other, 32, "download button: download video"},
    {ImageList::Other, 52, "download button: delete local video file"},
    {ImageList::Other, 62, "thumbnail: find other videos"},
    {ImageList::Other, 63, "thumbnail: open video, playlist: plays online"},
    {ImageList::Other, 70, "playlist: plays its local copy"},
    {ImageList::Other, 71, "status bar: offline"},
    {ImageList::Other, 72, "status bar: online"},
    {ImageList::Other, 73, "thumbnail: add to playlist and download"},
    {ImageList::Consoles, 38, "header: rating"},
    {ImageList::Consoles, 39, "header: favourite"},
    {ImageList::Consoles, 41, "header: cover"},
    {ImageList::Consoles, 42, "codes tree: region"},
    {ImageList::Consoles, 43, "codes tree: shipped code"},
    {ImageList::Consoles, 44, "codes tree: user's code"},
    {ImageList::Consoles, 45, "codes tree: format"},
    {ImageList::Consoles, 46, "header: players"},
    {ImageList::Consoles, 49, "header: music"},
    {ImageList::Scaled, 0, "cell: cover"},
    {ImageList::Scaled, 1, "cell: favourite"},
    {ImageList::Scaled, 10, "cell: music"},
};

}  // namespace

TEST(ImageListsTest, EveryPictureTheProgramUsesShowsSomething) {
  for (const Used& u : kUsed) {
    const QImage pic = picture(u.list, u.index);
    ASSERT_FALSE(pic.isNull()) << listName(u.list) << ' ' << u.index << " (" << u.where << ")";
    // More than an eighth of the pixels must be visible, so a nearly empty picture fails; a 16x16
    // picture needs at least 33.
    EXPECT_GT(visiblePixels(pic), pic.width() * pic.height() / 8)
        << listName(u.list) << ' ' << u.index << " (" << u.where << ")";
  }
  // Every platform's picture and every rating.
  for (int id = 0; id <= kPlatformCount; ++id) EXPECT_GT(visiblePixels(picture(ImageList::Consoles, id)), 16) << id;
  for (int halves = 0; halves <= 10; ++halves) EXPECT_GT(visiblePixels(picture(ImageList::Rate, halves)), 16) << halves;
}

// Pictures that stand for different states of one control, or different
// kinds of node of one tree, can be told apart.
TEST(ImageListsTest, PicturesOfDifferentStatesDiffer) {
  const struct {
    ImageList list;
    std::vector<int> indexes;
    const char* what;
  } groups[] = {
      {ImageList::Other, {32, 52, 6}, "download button: download, delete, stop"},
      {ImageList::Other, {63, 70}, "playlist: online, local copy"},
      {ImageList::Other, {19, 73, 63, 62}, "thumbnail menu"},
      {ImageList::Other, {71, 72}, "offline, online"},
      {ImageList::Consoles, {42, 43, 44, 45}, "codes tree levels"},
      {ImageList::Buttons, {20, 21}, "play, pause"},
  };
  // Every pair in a group is compared once, i before k; QImage equality compares size, format and
  // pixels, so two identical pictures fail.
  for (const auto& g : groups)
    for (size_t i = 0; i < g.indexes.size(); ++i)
      for (size_t k = i + 1; k < g.indexes.size(); ++k)
        EXPECT_NE(picture(g.list, g.indexes[i]), picture(g.list, g.indexes[k]))
            << g.what << ": " << g.indexes[i] << " and " << g.indexes[k];
}

// An index no picture belongs to gives none (the control shows no picture
// rather than a wrong one).
TEST(ImageListsTest, AnUnknownIndexGivesNoPicture) {
  // 999 and -1 lie outside each of these lists, and ListIcon must return a null icon for them.
  for (const auto& [list, index] : {std::pair{ImageList::Other, 999}, std::pair{ImageList::Other, -1},
                                    std::pair{ImageList::Buttons, 999}, std::pair{ImageList::Consoles, 999}})
    EXPECT_TRUE(ListIcon(list, index).isNull()) << listName(list) << ' ' << index;
}

// StandardIcon must match the style's own standardIcon: the same sizes, the same pixmaps in normal
// and disabled mode, and the same painting.
TEST(ImageListsTest, AStandardIconDrawsTheStylesPictures) {
  QStyle* style = QApplication::style();
  ASSERT_TRUE(style);
  // Paints the icon into a transparent square, as a control draws it, without asking for a pixmap.
  const auto painted = [](const QIcon& icon, int size) {
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    icon.paint(&p, canvas.rect());
    return canvas;
  };
  for (const auto sp : {QStyle::SP_DialogYesButton, QStyle::SP_MediaPlay, QStyle::SP_TrashIcon, QStyle::SP_BrowserReload}) {
    const QIcon ours = StandardIcon(sp);
    const QIcon styles = style->standardIcon(sp);
    EXPECT_FALSE(ours.isNull()) << sp;
    EXPECT_EQ(ours.availableSizes(), styles.availableSizes()) << sp;
    for (const int size : {16, 24, 32}) {
      EXPECT_EQ(ours.actualSize(QSize(size, size)), styles.actualSize(QSize(size, size))) << sp << " " << size;
      EXPECT_EQ(ours.pixmap(size).toImage(), styles.pixmap(size).toImage()) << sp << " " << size;
      EXPECT_EQ(ours.pixmap(size, QIcon::Disabled).toImage(), styles.pixmap(size, QIcon::Disabled).toImage())
          << sp << " " << size;
      const QImage drawn = painted(ours, size);
      EXPECT_EQ(drawn, painted(styles, size)) << sp << " " << size;
      // The painted picture must also show pixels, so two blank icons do not pass as equal.
      EXPECT_GT(visiblePixels(drawn.convertToFormat(QImage::Format_ARGB32)), 0) << sp << " " << size;
    }
  }
}
