// The drawing of the game and file lists: platform pictures before the
// names, rating stars and flag pictures in place of their texts, and the
// pictures of the column headers, checked on the pixels of real lists over
// real databases.
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "support/test_app.h"
#include "ui/image_lists.h"
#include "ui/models/file_list_model.h"
#include "ui/models/game_list_model.h"
#include "ui/models/list_item_delegate.h"
#include "ui/presentation/list_presentation.h"

using namespace kv;

namespace {

QImage iconPicture(ImageList list, int index) {
  const QIcon icon = ListIcon(list, index);
  return icon.pixmap(ListIconSize(list)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The opaque pixels of a picture, which look the same on any background.
int opaquePixels(const QImage& pic) {
  int n = 0;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) n += qAlpha(pic.pixel(x, y)) == 255;
  return n;
}

// True when every opaque pixel of pic is found in area with pic's top left at `at`.
bool showsAt(const QImage& area, const QImage& pic, const QPoint& at) {
  if (!QRect(QPoint(0, 0), area.size()).contains(QRect(at, pic.size()))) return false;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) {
      const QRgb p = pic.pixel(x, y);
      if (qAlpha(p) == 255 && (area.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) != (p & 0xFFFFFF)) return false;
    }
  return true;
}

bool showsAnywhere(const QImage& area, const QImage& pic) {
  for (int y = 0; y + pic.height() <= area.height(); ++y)
    for (int x = 0; x + pic.width() <= area.width(); ++x)
      if (showsAt(area, pic, QPoint(x, y))) return true;
  return false;
}

// True when every pixel of area outside `except` has the colour of its
// bottom-left pixel: nothing (no text) was drawn there.
bool plainOutside(const QImage& area, const QRect& except) {
  const QRgb bg = area.pixel(0, area.height() - 1) & 0xFFFFFF;
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x)
      if (!except.contains(x, y) && (area.pixel(x, y) & 0xFFFFFF) != bg) return false;
  return true;
}

}  // namespace

class ListItemDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app.openMainDB();
    MainDB->BeginTrans();
    // id, name, platform, irate, pos, mus, user rate
    game(1, "Zelda", 1, QVariant(3.5), 1, 0, 4);
    game(2, "Contra", 1, QVariant(), 0, 1, 0);
    game(3, "Kirby", 3, QVariant(5.0), 0, 0, 2);
    game(4, "Pacman", 2, QVariant(0.5), 1, 1, 0);
    // id, game, name, platform, fav, rate
    file(1, 1, "Zelda (U).nes", 1, 1, 3);
    file(2, 1, "Zelda (E).nes", 1, 0, 0);
    file(3, 2, "Contra.nes", 1, 0, 5);
    file(4, 3, "Kirby.n64", 3, 1, 1);
    file(5, 4, "Pacman.sfc", 2, 0, 0);
    MainDB->CommitTrans();
  }

  void game(int id, const char* name, int platform, const QVariant& irate, int pos, int mus, int rate) {
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,[7z],one,irate,pos,mus,rate,size) "
                                "VALUES(?,?,?,1,0,?,?,?,?,?)"),
                 {id, QString::fromUtf8(name), platform, irate, pos, mus, rate, id * 1000});
  }
  void file(int id, int game, const char* name, int platform, int fav, int rate) {
    MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,fav,rate,runs) "
                                "VALUES(?,?,?,?,'',?,?,?,0)"),
                 {id, game, QString::fromUtf8(name), platform, id * 100, fav, rate});
  }

  static ResultTablePtr gamesQuery(bool archive) {
    return MainDB->query(GameListModel::ListSQL(archive, 0, QString()) +
                         (archive ? QStringLiteral(" ORDER BY [games_7z].[id]") : QStringLiteral(" ORDER BY [games].[id]")));
  }

  // A list made as the main window makes its game lists, shown offscreen.
  void showList(QAbstractItemModel* model) {
    m_view = std::make_unique<QTableView>();
    m_view->setShowGrid(false);
    m_view->setFocusPolicy(Qt::NoFocus);  // no focus frame in the cells
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(20);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->setModel(model);
    InstallListPainting(m_view.get());
    m_view->resize(900, 260);
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get(), kv::test::scaledTimeout(20000)));
  }
  void setWidths(const std::vector<int>& widths) {
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) m_view->setColumnWidth(c, widths[c]);
  }
  QImage cell(int row, int column) {
    const QImage all = m_view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return all.copy(m_view->visualRect(m_view->model()->index(row, column)));
  }
  QImage headerSection(int section) {
    QHeaderView* h = m_view->horizontalHeader();
    const QImage all = h->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return all.copy(QRect(h->sectionViewportPosition(section), 0, h->sectionSize(section), h->height()));
  }
  // Checks that a cell shows exactly the picture at the top, centred, and
  // nothing else (its text is not drawn).
  void expectPictureOnly(int row, int column, ImageList list, int index) {
    const QImage c = cell(row, column);
    const QImage pic = iconPicture(list, index);
    ASSERT_GT(opaquePixels(pic), 10);
    const QRect at = SubItemIconRect(QRect(QPoint(0, 0), c.size()), ListIconSize(list));
    EXPECT_TRUE(showsAt(c, pic, at.topLeft())) << "row " << row << " column " << column << " picture " << index;
    EXPECT_TRUE(plainOutside(c, at)) << "row " << row << " column " << column;
  }

  test::TempAppDir m_app;
  std::unique_ptr<QTableView> m_view;
};

TEST_F(ListItemDelegateTest, ArchiveViewDrawsPlatformsStarsCoversAndMusic) {
  GameListModel m;
  GameListOptions o;  // archive view, All Systems, every optional column
  o.showYear = o.showPublisher = o.showGenre = o.showSize = o.showPlayers = false;
  m.reset(gamesQuery(true), o);
  ASSERT_EQ(m.rowCount(), 4);
  showList(&m);
  ASSERT_EQ(m.columns(), QVector<GameColumn>({GameColumn::Name, GameColumn::Rate, GameColumn::Icon,
                                              GameColumn::Music}));
  setWidths({200, 90, 28, 28});
  const int rate = 1, icon = 2, music = 3;

  // The catalogue rating as stars: 3.5, none, 5 and 0.5.
  const struct {
    int row;
    double rating;
    int platform;
    bool cover, music;
  } rows[] = {{0, 3.5, 1, true, false}, {1, 0, 1, false, true}, {2, 5.0, 3, false, false}, {3, 0.5, 2, true, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    expectPictureOnly(r.row, rate, ImageList::Rate, RateImageIndex(r.rating));
    if (r.cover)
      expectPictureOnly(r.row, icon, ImageList::Scaled, int(CellPicture::Cover));
    else
      EXPECT_TRUE(plainOutside(cell(r.row, icon), QRect()));  // an empty flag draws nothing
    if (r.music)
      expectPictureOnly(r.row, music, ImageList::Scaled, int(CellPicture::Music));
    else
      EXPECT_TRUE(plainOutside(cell(r.row, music), QRect()));
    // The platform picture before the name, and not another platform's.
    const QImage name = cell(r.row, 0);
    EXPECT_TRUE(showsAnywhere(name.copy(0, 0, 40, name.height()), ListIcon(ImageList::Consoles, r.platform)
                                                                      .pixmap(16, 16)
                                                                      .toImage()
                                                                      .convertToFormat(QImage::Format_ARGB32)));
    EXPECT_FALSE(showsAnywhere(name.copy(0, 0, 40, name.height()), ListIcon(ImageList::Consoles, 5)
                                                                       .pixmap(16, 16)
                                                                       .toImage()
                                                                       .convertToFormat(QImage::Format_ARGB32)));
  }
  // Different ratings give different pictures: 3.5 stars are not 5 stars.
  const QImage zeldaRate = cell(0, rate);
  EXPECT_FALSE(showsAt(zeldaRate, iconPicture(ImageList::Rate, 10),
                       SubItemIconRect(QRect(QPoint(0, 0), zeldaRate.size()), ListIconSize(ImageList::Rate)).topLeft()));
  // A cover is not a favourite.
  EXPECT_FALSE(showsAnywhere(cell(0, icon), iconPicture(ImageList::Scaled, int(CellPicture::Favourite))));

  // The user's rating instead of the catalogue's: Zelda's 4 stars.
  o.myRate = true;
  m.setOptions(o);
  setWidths({200, 90, 28, 28});
  expectPictureOnly(0, rate, ImageList::Rate, RateImageIndex(4));
}

TEST_F(ListItemDelegateTest, HeadersShowTheirColumnPictures) {
  GameListModel m;
  GameListOptions o;
  o.showYear = o.showPublisher = o.showGenre = o.showSize = false;
  m.reset(gamesQuery(true), o);
  showList(&m);
  ASSERT_EQ(m.columns(), QVector<GameColumn>({GameColumn::Name, GameColumn::Players, GameColumn::Rate,
                                              GameColumn::Icon, GameColumn::Music}));
  setWidths({200, 34, 90, 28, 28});
  const struct {
    int section;
    int image;
  } archive[] = {{1, 46}, {2, 38}, {3, 41}, {4, 49}};
  for (const auto& s : archive) {
    const QImage pic = ListIcon(ImageList::Consoles, s.image).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_GT(opaquePixels(pic), 10);
    EXPECT_TRUE(showsAnywhere(headerSection(s.section), pic)) << "section " << s.section;
  }
  const QImage heart =
      ListIcon(ImageList::Consoles, 39).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_FALSE(showsAnywhere(headerSection(3), heart));
  EXPECT_FALSE(showsAnywhere(headerSection(0), heart));

  // Outside the archive view the " O" column is the favourite flag.
  o.archiveView = false;
  m.reset(gamesQuery(false), o);
  setWidths({200, 34, 90, 28});
  EXPECT_TRUE(showsAnywhere(headerSection(m.columnOf(GameColumn::Icon)), heart));
}

TEST_F(ListItemDelegateTest, FileViewDrawsFavouritesAndTheFilesOwnRating) {
  GameListModel m;
  GameListOptions o;
  o.archiveView = false;
  o.showYear = o.showPublisher = o.showGenre = o.showSize = o.showPlayers = false;
  m.reset(gamesQuery(false), o);
  ASSERT_EQ(m.rowCount(), 5);
  showList(&m);
  setWidths({200, 90, 28});
  ASSERT_EQ(m.caption(0), QStringLiteral("Zelda (U).nes"));
  expectPictureOnly(0, 1, ImageList::Rate, RateImageIndex(3));
  expectPictureOnly(0, 2, ImageList::Scaled, int(CellPicture::Favourite));
  EXPECT_TRUE(plainOutside(cell(1, 2), QRect()));
  EXPECT_FALSE(showsAnywhere(cell(0, 2), iconPicture(ImageList::Scaled, int(CellPicture::Cover))));
}

TEST_F(ListItemDelegateTest, FileListDrawsStarsAndFavourites) {
  FileListModel m;
  FileListOptions o;
  o.platform = 1;
  o.showSize = false;
  TListRec zelda;
  zelda.id = QStringLiteral("1");
  m.reset(MainDB->query(FileListModel::FilesSQL(1, zelda.id, false, QString()) + QStringLiteral("name DESC")), o,
          zelda);
  ASSERT_EQ(m.rowCount(), 2);
  showList(&m);
  ASSERT_EQ(m.columns(), QVector<FileColumn>({FileColumn::Name, FileColumn::Mapper, FileColumn::Prg,
                                              FileColumn::Chr, FileColumn::Rate, FileColumn::Fav}));
  setWidths({200, 60, 50, 50, 90, 28});
  ASSERT_EQ(m.caption(0), QStringLiteral("Zelda (U).nes"));
  expectPictureOnly(0, 4, ImageList::Rate, RateImageIndex(3));
  expectPictureOnly(1, 4, ImageList::Rate, 0);  // no rating: the empty stars
  expectPictureOnly(0, 5, ImageList::Scaled, int(CellPicture::Favourite));
  EXPECT_TRUE(plainOutside(cell(1, 5), QRect()));
  const QImage header = headerSection(4);
  EXPECT_TRUE(showsAnywhere(header, ListIcon(ImageList::Consoles, 38).pixmap(16, 16).toImage().convertToFormat(
                                        QImage::Format_ARGB32)));
  // Text cells keep their text: the name cell has more than the picture.
  EXPECT_FALSE(plainOutside(cell(0, 0), QRect(0, 0, 30, 20)));
}

TEST(ListPicturesTest, StarPicturesFollowTheHalves) {
  // Each star picture lights one more half star than the one before.
  QImage previous;
  for (int i = 0; i <= 10; ++i) {
    const QImage pic = iconPicture(ImageList::Rate, i);
    ASSERT_EQ(pic.size(), ListIconSize(ImageList::Rate)) << i;
    if (i > 0) EXPECT_NE(pic, previous) << i;
    previous = pic;
  }
  EXPECT_TRUE(ListIcon(ImageList::Rate, 11).isNull());
  for (int i : {0, 1, 10}) EXPECT_FALSE(ListIcon(ImageList::Scaled, i).isNull()) << i;
  for (int i : {38, 39, 41, 46, 49}) EXPECT_FALSE(ListIcon(ImageList::Consoles, i).isNull()) << i;
}
