// The list and tree presentation helpers: row colouring, rating stars,
// platform selectors and boxes, the columns of the game list and the
// category tree, and the small utilities.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QTableView>
#include <QTreeView>
#include <gtest/gtest.h>

#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/main_form.h"
#include "ui/models/game_list_model.h"
#include "ui/presentation/list_presentation.h"
#include "ui/presentation/platform_controls.h"
#include "ui/window_fixture.h"

using namespace kv;

namespace {

// Expected colours for the cases below. The settings forms put red in the low byte, so "$000000FF"
// and decimal "255" are red, while "$00FF0000" is blue.
const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kLime(0, 255, 0), kNavy(0, 0, 128);

}  // namespace

// ParseColor accepts colour names with a "cl" prefix in any letter case, a "$" hex value and a
// plain decimal number. Unknown words, an empty text and bad hex all give an invalid QColor.
TEST(ParseColorTest, SettingsFormsOfColours) {
  const struct {
    const char* text;
    QColor expected;
  } cases[] = {
      {"clRed", kRed},      {"clred", kRed},    {"$000000FF", kRed}, {"$00FF0000", kBlue},
      {"$0000FF00", kLime}, {"255", kRed},      {"clNavy", kNavy},   {"nonsense", QColor()},
      {"", QColor()},       {"$GG", QColor()},
  };
  // The source text is streamed with each failure so the failing case can be found.
  for (const auto& c : cases) EXPECT_EQ(ParseColor(QLatin1String(c.text)), c.expected) << c.text;
}

// Each rule is "extension|colour|y or n", where the last field decides bold. In the cases,
// "game.7z" takes the third rule (blue, not bold) and "game.zip" takes the first (red, bold).
TEST(ColorListItemTest, RulesInOrderLaterOnesWin) {
  RowColorOptions o;
  o.extColors = {"zip|clRed|y", "|clBlue|y", ".7z|$00FF0000|n"};
  o.platformSelected = true;
  o.archiveView = false;
  o.n8Color = true;
  o.n8 = kLime;
  o.launched = kNavy;
  o.uncompress = QColor(1, 2, 3);

  struct Case {
    const char* what;
    ListRowInfo row;
    bool launchedColor, uncompressBold;
    QColor color;
    bool bold;
  };
  // Builds one row from its caption, platform id, mapper text and two record flags. The last
  // argument marks a file-list row, which the archive-view check and uncompressed bold treat
  // differently.
  auto row = [](const char* caption, int platform, const char* mapper, bool launched, bool inArchive,
                bool fileList = false) {
    ListRowInfo r;
    r.caption = QLatin1String(caption);
    r.platform = platform;
    r.mapperText = QLatin1String(mapper);
    r.rec.l = launched;
    r.rec.b = inArchive;
    r.fileList = fileList;
    return r;
  };
  // With the launched colour on, a launched zip turns navy but keeps the rule's bold. On platform
  // 1, mapper texts outside the N8 set ("[6]", "UNKNOWN", "[250]") get the n8 colour, while "FDS"
  // and "[4]" do not. Uncompressed rows turn bold only outside the file list.
  const Case cases[] = {
      {"extension rule", row("game.zip", 2, "", false, true), false, false, kRed, true},
      {"no rule matches", row("game.nes", 2, "", false, true), false, false, QColor(), false},
      {"second rule, not bold", row("game.7z", 2, "", false, true), false, false, kBlue, false},
      {"launched colour over the rule", row("game.zip", 2, "", true, true), true, false, kNavy, true},
      {"launched option off", row("game.zip", 2, "", true, true), false, false, kRed, true},
      {"supported mapper", row("a.nes", 1, "[4] MMC3", false, true), false, false, QColor(), false},
      {"unsupported mapper", row("a.nes", 1, "[6] FFE", false, true), false, false, kLime, false},
      {"disk system never", row("a.fds", 1, "FDS", false, true), false, false, QColor(), false},
      {"unknown board", row("a.nes", 1, "UNKNOWN", false, true), false, false, kLime, false},
      {"mapper above the set", row("a.nes", 1, "[250] X", false, true), false, false, kLime, false},
      {"other platform", row("a.sfc", 2, "UNKNOWN", false, true), false, false, QColor(), false},
      {"uncompressed", row("a.sfc", 2, "", false, false), false, true, QColor(), true},
      {"uncompressed file row", row("a.sfc", 2, "", false, false, true), false, true, QColor(), false},
  };
  // Each case works on a fresh copy of the options, so its two toggles cannot leak into later
  // cases.
  for (const auto& c : cases) {
    RowColorOptions oc = o;
    oc.launchedColor = c.launchedColor;
    oc.uncompressBold = c.uncompressBold;
    const ListRowStyle st = ColorListItem(c.row, oc);
    EXPECT_EQ(st.color, c.color) << c.what;
    EXPECT_EQ(st.bold, c.bold) << c.what;
  }

  // Marking needs a selected platform, and in the game list the file views.
  RowColorOptions noPlatform = o;
  // The same unsupported mapper gets no colour when no platform is selected.
  noPlatform.platformSelected = false;
  EXPECT_FALSE(ColorListItem(row("a.nes", 1, "[6] FFE", false, true), noPlatform).color.isValid());
  RowColorOptions archive = o;
  // The archive view suppresses the mapper colour on game rows, but a file-list row still gets it,
  // as the next check shows.
  archive.archiveView = true;
  EXPECT_FALSE(ColorListItem(row("a.nes", 1, "[6] FFE", false, true), archive).color.isValid());
  EXPECT_EQ(ColorListItem(row("a.nes", 1, "[6] FFE", false, true, true), archive).color, kLime);
}

// Exactly 123 numbers in 0..299 belong to the set. 246 is in and 247, 248 are out, and negative
// numbers are never in.
TEST(PresentationTest, N8MapperSet) {
  int count = 0;
  for (int m = 0; m < 300; ++m) count += IsN8Mapper(m) ? 1 : 0;
  EXPECT_EQ(count, 123);
  for (int m : {0, 4, 5, 7, 80, 246}) EXPECT_TRUE(IsN8Mapper(m)) << m;
  for (int m : {6, 8, 247, 248, -1}) EXPECT_FALSE(IsN8Mapper(m)) << m;
}

// Ratings are on a 0..5 scale with half steps. Inside that range the table fits rounding twice the
// rating upward: 3.2 gives 6.4, which becomes 7, and 4.6 gives 9.2, which becomes 10. The
// out-of-range values -1 and 5.5 give 1 and 0.
TEST(PresentationTest, RatingStars) {
  const std::pair<double, int> cases[] = {{0, 0},  {3.2, 7}, {5, 10}, {0.5, 1}, {-1, 1},
                                          {1, 2},  {4.6, 10}, {5.5, 0}, {2.5, 5}};
  for (const auto& [r, i] : cases) EXPECT_EQ(RateImageIndex(r), i) << r;
}

TEST(PresentationTest, IconSitsAtTheTopCentredInItsCell) {
  // The icon is centred across the width and kept at the cell's top. The free width is 35 - 16 =
  // 19, half of it rounds down to 9, so x = 100 + 9 = 109 and y stays 20.
  EXPECT_EQ(SubItemIconRect(QRect(100, 20, 35, 18), QSize(16, 16)), QRect(109, 20, 16, 16));
}

// After sorting, "All Systems" stays first whatever its text sorts to. Each item's data moves with
// its text, and the current choice follows its item from index 0 to index 2.
TEST(PresentationTest, SortComboKeepsAllSystemsFirstAndItemData) {
  QComboBox c;
  c.addItem(QStringLiteral("SEGA CD"), 10);
  c.addItem(QStringLiteral("All Systems"), 0);
  c.addItem(QStringLiteral("Atari 2600"), 13);
  c.setCurrentIndex(0);
  SortComboEx(&c);
  ASSERT_EQ(c.count(), 3);
  EXPECT_EQ(s(c.itemText(0)), "All Systems");
  EXPECT_EQ(s(c.itemText(1)), "Atari 2600");
  EXPECT_EQ(c.itemData(2).toInt(), 10);
  EXPECT_EQ(s(c.currentText()), "SEGA CD");
}

namespace {

class PresentationWindowTest : public kv::test::WindowFixture {
 protected:
  template <typename T = QWidget>
  T* w(const char* name) {
    // Looks up a child of the form by object name and returns it cast to T.
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  // Switches platforms on as the platforms tab would.
  void choose(std::initializer_list<const char*> boxes) {
    for (const char* b : boxes) SetCheckedSilent(w<QCheckBox>(b), true);
    // Ticking the boxes silently runs no handlers, so the platform combos are rebuilt here
    // explicitly.
    SyncPlatformLists(&form());
  }
};

}  // namespace

TEST_F(PresentationWindowTest, SyncPlFollowsTheMainPlatformList) {
  choose({"chkChooseNES", "chkChooseSNES"});
  auto* main = w<QComboBox>("cbbPlatform");
  // This combo has no "All Systems" entry, so main's All Systems choice leaves it where it is.
  QComboBox other;  // no "all" entry
  other.addItem(QStringLiteral("Super Nintendo Entertainment System"), 2);
  other.addItem(QStringLiteral("Nintendo Entertainment System"), 1);
  other.setCurrentIndex(0);
  int handled = 0;
  // Counting activated shows whether SyncPl runs the combo's handler, and that it does so only
  // when the index actually changes.
  QObject::connect(&other, &QComboBox::activated, &other, [&handled] { ++handled; });

  main->setCurrentIndex(0);  // All Systems
  SyncPl(&form(), &other);
  EXPECT_EQ(other.currentIndex(), 0);
  EXPECT_EQ(handled, 0);

  main->setCurrentIndex(main->findText(QStringLiteral("Nintendo Entertainment System")));
  SyncPl(&form(), &other);
  EXPECT_EQ(other.currentIndex(), 1);
  EXPECT_EQ(handled, 1);
  SyncPl(&form(), &other);  // already there: nothing runs
  EXPECT_EQ(handled, 1);

  // A list with its own "all" entry follows All Systems too.
  auto* start = w<QComboBox>("cbbStartPlatform");
  start->setCurrentIndex(1);
  main->setCurrentIndex(0);
  SyncPl(&form(), start);
  EXPECT_EQ(start->currentIndex(), 0);
}

TEST_F(PresentationWindowTest, SyncPl2EmuUsesTheSharedSection) {
  choose({"chkChooseGEN", "chkChooseSCD", "chkChooseNES"});
  auto* emu = w<QComboBox>("cbbEmuSys");
  // Three platforms are ticked but only two entries exist, because GEN and SEGA CD share one entry
  // in the emulator combo.
  ASSERT_EQ(emu->count(), 2);  // GEN and SEGA CD share an entry
  auto* main = w<QComboBox>("cbbPlatform");
  main->setCurrentIndex(main->findText(PlatformName(10)));
  SyncPl2Emu(&form());
  // Choosing SEGA CD (id 10) in the main list selects the shared entry, which is shown under
  // platform 6's name.
  EXPECT_EQ(s(emu->currentText()), s(PlatformName(6) + QStringLiteral(" / SEGA CD")));
  main->setCurrentIndex(main->findText(PlatformName(1)));
  SyncPl2Emu(&form());
  EXPECT_EQ(s(emu->currentText()), s(PlatformName(1) + QStringLiteral(" / FDS")));
}

TEST_F(PresentationWindowTest, SelectPlatformFallsBackToTheFirstRealPlatform) {
  choose({"chkChooseNES", "chkChooseSNES"});
  auto* main = w<QComboBox>("cbbPlatform");
  SelectPlatform(&form(), PlatformName(2));
  EXPECT_EQ(s(main->currentText()), s(PlatformName(2)));
  SelectPlatform(&form(), QStringLiteral("Gone Console"));
  // An unknown name falls back to index 1, the first real platform after "All Systems".
  EXPECT_EQ(main->currentIndex(), 1);
}

TEST_F(PresentationWindowTest, FilterBarFollowsViewAndPlatform) {
  choose({"chkChooseNES", "chkChooseSNES"});
  auto* main = w<QComboBox>("cbbPlatform");
  main->setCurrentIndex(main->findText(PlatformName(1)));
  w<QAbstractButton>("rbFiles")->setChecked(true);
  // In the files view on NES, both the search box and the NES mapper filter are on. On SNES the
  // mapper filter goes off.
  SetFilterEnabled(&form(), true, true);
  EXPECT_TRUE(w("cbbSearch")->isEnabled());
  EXPECT_TRUE(w("cbbNESMapper")->isEnabled());
  main->setCurrentIndex(main->findText(PlatformName(2)));
  SetFilterEnabled(&form(), true, true);
  EXPECT_FALSE(w("cbbNESMapper")->isEnabled());
  w<QAbstractButton>("rbMultigame")->setChecked(true);
  // With the second flag false, search goes off while the view radios stay usable. With the first
  // flag false, the radios go off too.
  SetFilterEnabled(&form(), true, false);
  EXPECT_FALSE(w("cbbSearch")->isEnabled());
  EXPECT_TRUE(w("rbFiles")->isEnabled());
  SetFilterEnabled(&form(), false, true);
  EXPECT_FALSE(w("rbFiles")->isEnabled());
}

TEST_F(PresentationWindowTest, DatabaseBoxesFollowThePlatformBoxes) {
  auto* sysNes = w<QCheckBox>("chkSysPSX");
  // A database box stays disabled until its platform box is ticked and ShowDBSelStat runs.
  EXPECT_FALSE(sysNes->isEnabled());
  SetCheckedSilent(w<QCheckBox>("chkChoosePSX"), true);
  ShowDBSelStat(&form());
  EXPECT_TRUE(sysNes->isEnabled());
  sysNes->setChecked(true);
  EXPECT_EQ(CountCheckedSystems(&form()), 1);
  // Disabling by tag 8 also unticks the box, so the checked count falls from 1 to 0.
  EnableSystemCheck(&form(), 8, false);
  EXPECT_FALSE(sysNes->isEnabled());
  EXPECT_FALSE(sysNes->isChecked());
  EXPECT_EQ(CountCheckedSystems(&form()), 0);
  // A bold box is always offered and left alone.
  for (auto* b : w("grpScarSys")->findChildren<QCheckBox*>()) {
    if (!b->font().bold()) continue;
    const bool was = b->isEnabled();
    // Asking each bold box for the opposite of its state proves EnableSystemCheck leaves bold
    // boxes untouched.
    EnableSystemCheck(&form(), Tag(b), !was);
    EXPECT_EQ(b->isEnabled(), was) << s(b->objectName());
  }
}

TEST_F(PresentationWindowTest, SilentTickRunsNoHandler) {
  auto* box = w<QCheckBox>("chkShowSize");
  int fired = 0;
  QObject::connect(box, &QCheckBox::toggled, box, [&fired] { ++fired; });
  // The toggled handler never fires, yet the box ends up checked.
  SetCheckedSilent(box, true);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(fired, 0);
}

TEST_F(PresentationWindowTest, GameColumnsFollowOptionsAndSavedWidths) {
  SettingsIni->WriteInteger(QStringLiteral("settings"), QStringLiteral("ColWidthName"), 250);
  SettingsIni->WriteInteger(QStringLiteral("settings"), QStringLiteral("ColWidthSize"), 80);
  choose({"chkChooseNES"});
  for (const char* n : {"chkShowSize", "chkShowByte", "chkGenre"}) SetCheckedSilent(w<QCheckBox>(n), true);
  auto* main = w<QComboBox>("cbbPlatform");
  main->setCurrentIndex(main->findText(PlatformName(1)));
  w<QAbstractButton>("rbFiles")->setChecked(true);
  SetGameColumns(&form());
  auto* view = w<QTableView>("lvGames");
  auto* model = qobject_cast<GameListModel*>(view->model());
  ASSERT_NE(model, nullptr);
  // For the NES files view with size, byte and genre display on, this is the column order, with
  // the icon column last.
  EXPECT_EQ(model->columns(), (QVector<GameColumn>{GameColumn::Name, GameColumn::Genre, GameColumn::Mapper,
                                                   GameColumn::Prg, GameColumn::Chr, GameColumn::Size,
                                                   GameColumn::Icon}));
  EXPECT_EQ(view->horizontalHeader()->sectionSize(0), 250);
  // The Size column gets its saved 80 plus 74, which is 154. Mapper has no saved width and gets
  // 160.
  EXPECT_EQ(view->horizontalHeader()->sectionSize(model->columnOf(GameColumn::Size)), 80 + 74);
  EXPECT_EQ(view->horizontalHeader()->sectionSize(model->columnOf(GameColumn::Mapper)), 160);
  // The index counts sub-items, that is the column minus one: Mapper in column 2 gives 1, and an
  // unknown caption (-1) gives -2.
  EXPECT_EQ(SubItemIndex(view, QStringLiteral("Mapper")), 1);
  EXPECT_EQ(SubItemIndex(view, QStringLiteral("Nothing")), -2);

  // The archive view has no cartridge columns but a music column.
  w<QAbstractButton>("rbArchive")->setChecked(true);
  SetGameColumns(&form());
  // The archive view drops Mapper (columnOf returns -1) and ends with Music.
  EXPECT_EQ(model->columnOf(GameColumn::Mapper), -1);
  EXPECT_EQ(model->columns().back(), GameColumn::Music);
}

TEST_F(PresentationWindowTest, CategoryTreeColumns) {
  SetCheckedSilent(w<QCheckBox>("chkShowYear"), true);
  SetCatColumns(&form(), true);
  auto* tree = w<QTreeView>("vtCat");
  ASSERT_NE(tree->model(), nullptr);
  // With true the tree has 8 columns. chkShowYear shows the date column while publisher stays
  // hidden.
  ASSERT_EQ(tree->model()->columnCount(), 8);
  EXPECT_FALSE(tree->isColumnHidden(1));  // date
  EXPECT_TRUE(tree->isColumnHidden(2));   // publisher
  EXPECT_EQ(s(tree->model()->headerData(3, Qt::Horizontal).toString()), "ID");
  // Column 5 shows an image (index 8) in its header instead of text and has a fixed width.
  EXPECT_EQ(tree->model()->headerData(5, Qt::Horizontal, HeaderImageRole).toInt(), 8);
  EXPECT_EQ(tree->header()->sectionResizeMode(5), QHeaderView::Fixed);

  SetCatColumns(&form(), false);
  // With false the tree has 7 columns, genre and players are hidden, the first column is 300 wide
  // and the last is 28.
  ASSERT_EQ(tree->model()->columnCount(), 7);
  EXPECT_TRUE(tree->isColumnHidden(3));  // genre
  EXPECT_TRUE(tree->isColumnHidden(4));  // players
  EXPECT_EQ(tree->header()->sectionSize(0), 300);
  EXPECT_EQ(tree->header()->sectionSize(6), 28);
}

TEST_F(PresentationWindowTest, ColourRuleListShowsExtensions) {
  // One line per rule: a line's row is its rule's index.
  ExtColors = {"zip|clRed|y", ".nes|$000000FF|n"};
  FillExtColorList(&form());
  auto* list = w<QListWidget>("lbExtColor");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(s(list->item(0)->text()), "zip");
  EXPECT_EQ(s(list->item(1)->text()), ".nes");
  // ExtColors is a global, so it is emptied before the next test runs.
  ExtColors.clear();
}

TEST_F(PresentationWindowTest, MultiSystemEmulators) {
  QDir().mkpath(m_app->path() + QStringLiteral("EMU/MULTI/RetroArch"));
  // A folder under EMU/MULTI counts as a multi-system emulator, but ".." does not.
  EXPECT_TRUE(IsMultiEmu(QStringLiteral("RetroArch")));
  EXPECT_FALSE(IsMultiEmu(QStringLiteral("..")));
  m_app->openMainDB();
  // Database rows with platform 0 also count, matched without regard to letter case or surrounding
  // spaces, so ' Mednafen ' matches 'MEDNAFEN '. The platform-1 row does not count.
  MainDB->exec(QStringLiteral("INSERT INTO emuls (name, platform) VALUES (' Mednafen ', 0), ('fceux', 1)"));
  EXPECT_TRUE(IsMultiEmu(QStringLiteral("MEDNAFEN ")));
  EXPECT_FALSE(IsMultiEmu(QStringLiteral("fceux")));
  // A name holding quotes and an OR clause is treated as a literal name and matches no row.
  EXPECT_FALSE(IsMultiEmu(QStringLiteral("x' OR '1'='1")));
  // The database global is freed and nulled so no later test sees it.
  delete MainDB;
  MainDB = nullptr;
}

TEST_F(PresentationWindowTest, ClipboardGetsTheTrimmedText) {
  CopyToClipboard(QStringLiteral("  Contra (U) \n"));
  // Leading and trailing spaces and the newline are all removed before copying.
  EXPECT_EQ(s(QGuiApplication::clipboard()->text()), "Contra (U)");
}

TEST_F(PresentationWindowTest, RateFormIsAskedThroughItsHook) {
  QString asked;
  bool value = false;
  // The hook replaces the real rating window and records what it was asked.
  rateFormHook() = [&](const QString& n, bool v) {
    asked = n;
    value = v;
  };
  ShowRateForm(QStringLiteral("Contra"), true);
  // The hook captures locals by reference, so it is cleared before they go out of scope.
  rateFormHook() = nullptr;
  EXPECT_EQ(s(asked), "Contra");
  EXPECT_TRUE(value);
}
