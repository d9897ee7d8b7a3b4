// Icons made when first shown: a control handed one draws the same picture
// as with the icon made at once, and controls never shown never make it.
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "ui/deferred_icon.h"
#include "ui/widgets/image_label.h"

using namespace kv;

namespace {

// Draws a 32×32 transparent pixmap with a filled circle in the given colour. The tests compare a
// deferred icon's pixmaps with an icon built from this directly, so each call must give the same
// pixels for the same colour.
QPixmap plate(QColor colour) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setBrush(colour);
  p.drawEllipse(2, 2, 28, 28);
  return pm;
}

}  // namespace

TEST(DeferredIconTest, MadeOnceWhenFirstDrawnAndMeasuredWithoutBeingMade) {
  int made = 0;
  // The maker counts its calls in `made`. The given size is what actualSize answers from without
  // calling the maker.
  const QIcon icon = DeferredIcon([&made] { ++made; return QIcon(plate(Qt::red)); }, QSize(32, 32));
  const QIcon copy = icon;  // copies share the one picture
  EXPECT_FALSE(icon.isNull());
  // actualSize never goes above the stated 32×32: a 16×16 request gives 16×16, while 64×48 is
  // capped at 32×32.
  EXPECT_EQ(icon.actualSize(QSize(16, 16)), QSize(16, 16));
  EXPECT_EQ(icon.actualSize(QSize(64, 48)), QSize(32, 32));
  // Neither isNull nor actualSize may call the maker.
  EXPECT_EQ(made, 0);

  const QIcon direct(plate(Qt::red));
  for (const int size : {16, 32}) {
    // The normal pixmap through the copy and the Disabled one through the original both match the
    // direct icon at both sizes. Four pixmap calls still leave `made` at 1.
    EXPECT_EQ(copy.pixmap(size).toImage(), direct.pixmap(size).toImage()) << size;
    EXPECT_EQ(icon.pixmap(size, QIcon::Disabled).toImage(), direct.pixmap(size, QIcon::Disabled).toImage()) << size;
  }
  EXPECT_EQ(made, 1);
  // A maker that gives nothing: the icon is null once made.
  const QIcon none = DeferredIcon([] { return QIcon(); });
  // The pixmap call is what makes this icon, so isNull below is checked after making.
  EXPECT_TRUE(none.pixmap(16).isNull());
  EXPECT_TRUE(none.isNull());
}

TEST(DeferredIconTest, ControlsOnAPageNotShownMakeTheirPicturesWhenItShows) {
  int made = 0;
  // Each icon from this helper adds one to the shared `made` when its picture is made.
  const auto counted = [&made](QColor c) {
    return DeferredIcon([&made, c] { ++made; return QIcon(plate(c)); }, QSize(32, 32));
  };
  QTabWidget tabs;
  tabs.resize(400, 300);
  auto* first = new QWidget;
  auto* second = new QWidget;
  tabs.addTab(first, QStringLiteral("first"));
  tabs.addTab(second, QStringLiteral("second"));
  auto* shownNow = new ImageLabel(first);
  shownNow->setFixedPictureSize(32, 32);
  shownNow->setImage(counted(Qt::blue), QSize(32, 32));
  auto* later = new ImageLabel(second);
  later->setFixedPictureSize(32, 32);
  later->setImage(counted(Qt::green), QSize(32, 32));
  auto* button = new QPushButton(QStringLiteral("go"), second);
  button->setIcon(counted(Qt::yellow));
  EXPECT_EQ(made, 0);
  // The label counts as having an image while that image is still unmade.
  EXPECT_TRUE(later->hasImage());

  tabs.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs, kv::test::scaledTimeout(20000)));
  // Only the current tab's label gets drawn, so only the blue picture is made.
  EXPECT_EQ(made, 1);
  ASSERT_FALSE(shownNow->pixmap().isNull());
  EXPECT_EQ(shownNow->pixmap().toImage(), plate(Qt::blue).toImage());
  EXPECT_TRUE(later->pixmap().isNull());

  tabs.setCurrentIndex(1);
  // Showing the second page makes the green label's and the yellow button's pictures, for 3 in
  // all. Painting runs through the event loop, hence the wait.
  ASSERT_TRUE(kv::test::waitUntil([&] { return made == 3; })) << made;
  ASSERT_FALSE(later->pixmap().isNull());
  EXPECT_EQ(later->pixmap().toImage(), plate(Qt::green).toImage());
  EXPECT_EQ(later->image().toImage(), plate(Qt::green).toImage());
  // Cleared: nothing is shown, now or when shown again.
  later->setImage(QIcon(), QSize(32, 32));
  EXPECT_FALSE(later->hasImage());
  // A null icon clears both hasImage and the drawn pixmap.
  EXPECT_TRUE(later->pixmap().isNull());
}
