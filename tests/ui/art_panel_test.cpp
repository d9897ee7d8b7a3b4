/*
 * Tests the art panel of the main window. The fixture opens the main database, shows the form on
 * its main page and keeps that page's ArtPanel. Each test writes single-colour JPEG files under
 * IMAGES/BASE/NES/<game>/ in the app folder, selects a game with selectGame and waits until
 * artFile names the expected file. The tests cover stepping from the cover through numbered
 * screenshots, thumbnails tagged with their screenshot number, the back-cover toggle in both
 * views, and fast selections that must end on the last game's cover.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QThreadPool>

#include "core/globals.h"
#include "core/images.h"
#include "core/platforms.h"
#include "ui/art/art_panel.h"
#include "ui/control_kinds.h"
#include "ui/game_list/selected_game.h"
#include "ui/main_form.h"
#include "ui/tabs/tab_main.h"
#include "ui/widgets/image_label.h"
#include "ui/window_fixture.h"

using namespace kv;
using namespace kv::test;

namespace {

// The folder is created first so every test can write into a fresh game folder; ASSERT_TRUE in a
// void helper returns only from the helper, so the calling test goes on.
void writeJpeg(const QString& path, QColor colour, QSize size = QSize(320, 240)) {
  QDir().mkpath(QFileInfo(path).path());
  QImage img(size, QImage::Format_RGB32);
  img.fill(colour);
  ASSERT_TRUE(img.save(path, "JPG", 95)) << path.toStdString();
}

class ArtPanelTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    m_app->openMainDB();
    form().resize(1200, 800);
    form().show();
    auto* page = qobject_cast<TabMain*>(form().page(QStringLiteral("tsMain")));
    ASSERT_NE(page, nullptr);
    form().tpMain()->setCurrentWidget(page);
    art = page->artPanel();
    ASSERT_NE(art, nullptr);
  }
  // The result ends in a slash: "Contra" gives <AppDir>IMAGES/BASE/NES/Contra/, so file names can
  // be appended directly.
  QString gameFolder(const QString& game) const {
    return AppDir() + QStringLiteral("IMAGES/BASE/NES/") + game + QLatin1Char('/');
  }
  // Every row gets id "1", so games differ only by name.
  static SelectedGame archiveRow(const QString& game) {
    SelectedGame g;
    g.view = SelectedGame::View::Archives;
    g.platform = kNes;
    g.id = QStringLiteral("1");
    g.name = game;
    return g;
  }
  template <typename T>
  T* named(const QString& name) {
    return FindNamedAs<T>(&form(), name);
  }
  // Waits until the large picture shows file (compared without regard to case
  // of the file name).
  bool waitArt(const QString& file) {
    return waitUntil([&] { return art->artFile().compare(file, Qt::CaseInsensitive) == 0; }, 20000);
  }
  void click(const char* name) { named<QAbstractButton>(QLatin1String(name))->click(); }

  ArtPanel* art = nullptr;
};

}  // namespace

TEST_F(ArtPanelTest, NextAndPreviousWalkFromTheCoverThroughTheScreenshots) {
  // Case variants as users and servers name them.
  for (const char* game : {"Contra", "Mixed Case"}) {
    SCOPED_TRACE(game);
    // The mixed case names its files pos.JPG and 0.JPG, while Contra uses POS.jpg and 0.jpg; 1.jpg
    // is lower case in both, so each spelling must be found.
    const bool mixed = QLatin1String(game) == QLatin1String("Mixed Case");
    const QString dir = gameFolder(QString::fromUtf8(game));
    const QString pos = dir + (mixed ? "pos.JPG" : "POS.jpg");
    const QString s0 = dir + (mixed ? "0.JPG" : "0.jpg");
    const QString s1 = dir + "1.jpg";
    writeJpeg(pos, Qt::red);
    writeJpeg(s0, Qt::green);
    writeJpeg(s1, Qt::blue);

    art->selectGame(archiveRow(QString::fromUtf8(game)));
    ASSERT_TRUE(waitArt(pos));
    auto* prev = named<QAbstractButton>("btnImgPrev");
    auto* next = named<QAbstractButton>("btnImgNext");
    auto* imgArt = named<ImageLabel>("imgArt");
    // On the cover, Previous is off because nothing comes before it, and Next is on because 0.jpg
    // exists.
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(imgArt->hasImage());

    click("btnImgNext");
    ASSERT_TRUE(waitArt(s0));
    // The large picture's tag holds the screenshot index: 0 for 0.jpg, and -1 once the cover is
    // back.
    EXPECT_EQ(Tag(imgArt), 0);
    EXPECT_TRUE(prev->isEnabled());
    click("btnImgNext");
    ASSERT_TRUE(waitArt(s1));
    EXPECT_FALSE(next->isEnabled());  // no 2.jpg
    click("btnImgPrev");
    ASSERT_TRUE(waitArt(s0));
    click("btnImgPrev");  // from screenshot 0 the cover comes back
    ASSERT_TRUE(waitArt(pos));
    EXPECT_EQ(Tag(imgArt), -1);
    EXPECT_FALSE(prev->isEnabled());
  }
  // Neither game may log anything while it is walked through.
  EXPECT_TRUE(m_sink.logLines.isEmpty()) << m_sink.logLines.join('\n').toStdString();
}

TEST_F(ArtPanelTest, ThumbnailShowsTheScreenshotItHolds) {
  // Six slots are offered but only screenshots 0 to 3 exist, so exactly four cells fill and the
  // rest stay empty.
  named<QCheckBox>("chkShowScr")->setChecked(true);
  named<QComboBox>("cbbScrNum")->setCurrentText(QStringLiteral("6"));
  const QString dir = gameFolder(QStringLiteral("Game"));
  writeJpeg(dir + "POS.jpg", Qt::red);
  for (int i = 0; i < 4; ++i) writeJpeg(dir + QString::number(i) + ".jpg", QColor(40 * i, 200, 0));

  art->selectGame(archiveRow(QStringLiteral("Game")));
  ASSERT_TRUE(waitArt(dir + "POS.jpg"));
  // Thumbnails are filled by the pool: wait until four show something.
  const auto filled = [&] {
    QList<int> cells;
    for (int i = 0; i < kThumbSlots; ++i)
      if (!art->thumbFile(i).isEmpty()) cells << i;
    return cells;
  };
  ASSERT_TRUE(waitUntil([&] { return filled().size() == 4; }, 20000)) << filled().size();
  // Every thumbnail carries the number of the screenshot it shows.
  for (int i : filled()) {
    auto* thumb = named<ImageLabel>(QStringLiteral("imgScr") + QString::number(i));
    // The check uses each cell's tag rather than its position, because cell i need not hold
    // screenshot i.
    EXPECT_EQ(art->thumbFile(i), dir + QString::number(Tag(thumb)) + ".jpg") << i;
  }
  auto* thumb = named<ImageLabel>(QStringLiteral("imgScr") + QString::number(filled().last()));
  const int tag = Tag(thumb);
  // A tag above 0 makes the click pick a screenshot other than the first, so showing it proves the
  // click used the tag.
  ASSERT_GT(tag, 0);
  art->imgScrClick(thumb);
  ASSERT_TRUE(waitArt(dir + QString::number(tag) + ".jpg"));
  EXPECT_EQ(Tag(named<ImageLabel>("imgArt")), tag);
}

TEST_F(ArtPanelTest, CoverToggleShowsTheBackCoverThenTheCover) {
  const QString dir = gameFolder(QStringLiteral("Toggle"));
  writeJpeg(dir + "POS.jpg", Qt::red);
  // The back cover's name is spelled in a different case from the cover's.
  writeJpeg(dir + "pos_BACK.JPG", Qt::yellow);
  art->selectGame(archiveRow(QStringLiteral("Toggle")));
  ASSERT_TRUE(waitArt(dir + "POS.jpg"));
  auto* toggle = named<QAbstractButton>("btnPosterBack");
  EXPECT_TRUE(toggle->isEnabled());
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show back cover"));
  // Tag 0 means the cover is showing and the tooltip offers the back; tag 1 means the back is
  // showing.
  EXPECT_EQ(Tag(toggle), 0);

  click("btnPosterBack");
  ASSERT_TRUE(waitArt(dir + "pos_BACK.JPG"));
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show cover"));
  EXPECT_EQ(Tag(toggle), 1);
  click("btnPosterBack");
  ASSERT_TRUE(waitArt(dir + "POS.jpg"));
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show back cover"));
  EXPECT_EQ(Tag(toggle), 0);

  // A newly selected game offers its back cover again.
  click("btnPosterBack");
  ASSERT_TRUE(waitArt(dir + "pos_BACK.JPG"));
  // Selecting the same game again must reset the toggle to 0 and show the front, even while the
  // back is up.
  art->selectGame(archiveRow(QStringLiteral("Toggle")));
  ASSERT_TRUE(waitArt(dir + "POS.jpg"));
  EXPECT_EQ(Tag(toggle), 0);
}

TEST_F(ArtPanelTest, CatalogueToggleUsesTheRegionsBackCover) {
  // The catalogue view looks under IMAGES/CAT/NES/<name>/ and names files after the region:
  // USA.jpg and USA_BACK.jpg.
  const QString dir = AppDir() + QStringLiteral("IMAGES/CAT/NES/Entry/");
  writeJpeg(dir + "USA.jpg", Qt::red);
  writeJpeg(dir + "USA_BACK.jpg", Qt::cyan);
  SelectedGame g;
  g.view = SelectedGame::View::Catalog;
  g.platform = kNes;
  g.name = QStringLiteral("Entry");
  g.region = QStringLiteral("USA");
  art->selectGame(g);
  ASSERT_TRUE(waitArt(dir + "USA.jpg"));
  click("btnPosterBack");
  ASSERT_TRUE(waitArt(dir + "USA_BACK.jpg"));
}

TEST_F(ArtPanelTest, HoldingDownNeverEndsWithAnOlderGamesArt) {
  // Large covers so that decoding overlaps the next selections.
  constexpr int kGames = 24;
  // Odd games get 2400x1800 covers and even ones 200x150, so an earlier slow decode can finish
  // after a later quick one. The hues i*15 run from 0 to 345, one per game.
  for (int i = 0; i < kGames; ++i)
    writeJpeg(gameFolder(QStringLiteral("G%1").arg(i)) + "POS.jpg", QColor::fromHsv(i * 15, 255, 255),
              i % 2 ? QSize(2400, 1800) : QSize(200, 150));
  QStringList shown;
  // Records, in order, every file that reaches the large slot.
  QObject::connect(art, &ArtPanel::imageShown, art, [&](int slot) {
    if (slot == kArtSlot) shown << art->artFile();
  });
  for (int round = 0; round < 3; ++round) {
    shown.clear();
    int marker = 0;
    for (int i = 0; i < kGames; ++i) {
      art->selectGame(archiveRow(QStringLiteral("G%1").arg(i)));
      // After the loop, marker holds how many entries existed right after G23 was selected; every
      // later entry must be G23's.
      marker = static_cast<int>(shown.size());
      // Key repeats let some events through between selections.
      if (i % 3 == round) QCoreApplication::processEvents();
    }
    const QString last = gameFolder(QStringLiteral("G%1").arg(kGames - 1)) + "POS.jpg";
    ASSERT_TRUE(waitArt(last));
    // Waiting for the pool and then handling events lets any decode still running deliver its
    // result before the checks.
    QThreadPool::globalInstance()->waitForDone(scaledTimeout(20000));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(art->artFile(), last);
    // After the last selection only its own cover reaches the screen.
    for (int k = marker; k < shown.size(); ++k) EXPECT_EQ(shown[k], last) << k;
    const QImage onScreen = FindNamedAs<ImageLabel>(&form(), QStringLiteral("imgArt"))->image().toImage();
    ASSERT_FALSE(onScreen.isNull());
    const QColor c = onScreen.pixelColor(onScreen.width() / 2, onScreen.height() / 2);
    // The last cover's hue is 23*15 = 345; JPEG shifts colours a little, and a tolerance of 8
    // still rejects the previous game's 330.
    EXPECT_NEAR(c.hue(), QColor::fromHsv((kGames - 1) * 15, 255, 255).hue(), 8);
  }
}
