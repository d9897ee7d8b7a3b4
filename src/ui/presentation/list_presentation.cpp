/*
 * Decides how the main window's game list and category tree look: which columns they have, how
 * wide those are, and the colour and weight of each game row. Row colouring reads the settings
 * controls under the window by object name. ColorListItem applies the extension rules from
 * ExtColors, then the mapper mark, then the started and uncompressed marks, and each stage
 * overrides the one before it. MakeRowStyleHook gives the game model a per-row hook that keeps
 * those control lookups cached. SetGameColumns and SetCatColumns rebuild their view's columns from
 * the check boxes and the saved widths, and the rest are small helpers for fonts, icons, the
 * clipboard and the rating window.
 */
#include "ui/presentation/list_presentation.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <memory>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTreeView>

#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/emulator_catalog.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/models/file_list_model.h"
#include "ui/models/game_list_model.h"

namespace kv {

// Shared by ReadRowColorOptions, RowColorControls::read and FillExtColorList. Each colour read
// copies the whole list into its options, so a change here shows at the next row that is painted.
QStringList ExtColors;

// Tried in this order: a case-insensitive match against the standard names, then "$" or "0x"
// hexadecimal, then decimal. For example "$00FF8000" gives v = 0xFF8000, so red 0x00, green 0x80
// and blue 0xFF; the top byte is accepted but ignored.
QColor ParseColor(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  for (const auto& sc : StandardColors())
    if (t.compare(QLatin1String(sc.name), Qt::CaseInsensitive) == 0) return QColor::fromRgb(sc.rgb);
  bool ok = false;
  qint64 v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16)
             : t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                       : t.toLongLong(&ok, 10);
  // Text that is not a number, a negative value such as "-1", or anything wider than 32 bits gives
  // an invalid colour, which callers treat as "leave the colour alone".
  if (!ok || v < 0 || v > 0xFFFFFFFFLL) return {};
  // The low three bytes are red, green and blue from the lowest up.
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// Takes the first source that gives a valid colour: the item's decoration colour, then the item's
// data read as colour text, then "cl" plus the caption tried as a standard name. A null box, or
// one with nothing selected, gives an invalid colour.
QColor ComboColor(const QComboBox* combo) {
  if (!combo || combo->currentIndex() < 0) return {};
  const QVariant c = combo->currentData(Qt::DecorationPropertyRole);
  if (c.canConvert<QColor>() && c.value<QColor>().isValid()) return c.value<QColor>();
  const QColor parsed = ParseColor(combo->currentData().toString());
  return parsed.isValid() ? parsed : ParseColor(QStringLiteral("cl") + combo->currentText());
}

// Text with no ']' is marked unless it is exactly "FDS". Otherwise the number between the first
// character and the first ']' is read. "[4] MMC3" gives n = 4 and is marked only when
// IsN8Mapper(4) is false. Text that does not start with '[', or whose number cannot be read, is
// always marked.
bool IsN8Marked(const QString& mapperText) {
  const int close = mapperText.indexOf(QLatin1Char(']'));
  if (close < 0) return mapperText != QLatin1String("FDS");
  bool ok = false;
  const int n = mapperText.mid(1, close - 1).trimmed().toInt(&ok);
  return !mapperText.startsWith(QLatin1Char('[')) || !ok || !IsN8Mapper(n);
}

// The uncached form of RowColorControls::read, with the same fields taken from the same object
// names. Each call searches the tree again, and a control that is not found leaves its field at
// the default set in RowColorOptions.
RowColorOptions ReadRowColorOptions(const QWidget* root) {
  RowColorOptions o;
  o.extColors = ExtColors;
  if (auto* p = FindNamedAs<QComboBox>(root, QStringLiteral("cbbPlatform"))) o.platformSelected = p->currentIndex() > 0;
  o.archiveView = CheckedNamed(root, "rbArchive");
  o.n8Color = CheckedNamed(root, "chkN8HL");
  o.n8Bold = CheckedNamed(root, "chkN8HLBold");
  o.n8 = ComboColor(FindNamedAs<QComboBox>(root, QStringLiteral("cbbN8Colors")));
  o.launchedColor = CheckedNamed(root, "chkMarkLaunched");
  o.launchedBold = CheckedNamed(root, "chkMarkLaunchedBold");
  o.launched = ComboColor(FindNamedAs<QComboBox>(root, QStringLiteral("cbbMarkLaunchedColor")));
  o.uncompressColor = CheckedNamed(root, "chkMarkUncompressColor");
  o.uncompressBold = CheckedNamed(root, "chkMarkUncompressBold");
  o.uncompress = ComboColor(FindNamedAs<QComboBox>(root, QStringLiteral("cbbMarkUncompressColor")));
  return o;
}

// Each stage only overwrites what it sets, so later stages win. For example, with rule
// "nes|clRed|y" on a started row, and a started colour that is checked and valid, the row ends up
// in the started colour and stays bold from the rule. The extension test is a case-sensitive
// substring match anywhere in the caption.
ListRowStyle ColorListItem(const ListRowInfo& row, const RowColorOptions& o) {
  ListRowStyle s;
  for (const QString& rule : o.extColors) {
    const QStringList parts = rule.split(QLatin1Char('|'));
    // An empty extension would match every row.
    if (parts.size() < 2 || parts[0].isEmpty() || !row.caption.contains(parts[0])) continue;
    // Every matching rule resets the weight, even to normal, so the last matching rule decides it.
    // An unreadable colour keeps the colour from an earlier rule.
    s.bold = parts.size() > 2 && parts[2] == QLatin1String("y");
    const QColor c = ParseColor(parts[1]);
    if (c.isValid()) s.color = c;
  }
  // Applies only to rows of platform 1, only while cbbPlatform has an item other than the first
  // selected, only when at least one of the two mark options is on, and, in the archive view, only
  // to file-list rows.
  if (row.platform == 1 && o.platformSelected && (o.n8Color || o.n8Bold) && (row.fileList || !o.archiveView) &&
      IsN8Marked(row.mapperText)) {
    if (o.n8Color && o.n8.isValid()) s.color = o.n8;
    if (o.n8Bold) s.bold = true;
  }
  // Applied after the mapper mark, so it overrides that mark's colour.
  if (row.rec.l) {
    if (o.launchedBold) s.bold = true;
    if (o.launchedColor && o.launched.isValid()) s.color = o.launched;
  }
  // The last stage, so its colour beats every earlier one.
  if (!row.fileList && !row.rec.b) {
    if (o.uncompressBold) s.bold = true;
    if (o.uncompressColor && o.uncompress.isValid()) s.color = o.uncompress;
  }
  return s;
}

namespace {

// The controls ReadRowColorOptions reads, found by name once instead of at
// every row a list paints; one that is missing or gone is looked up again.
class RowColorControls final {
 public:
  explicit RowColorControls(const QWidget* root) : m_root(root) {}
  // Fills the same fields as ReadRowColorOptions, but through the cached pointers. The checked
  // states and selections are still read on every call, so a settings change shows at the next
  // painted row.
  RowColorOptions read() {
    RowColorOptions o;
    o.extColors = ExtColors;
    if (auto* p = combo(m_platform, "cbbPlatform")) o.platformSelected = p->currentIndex() > 0;
    o.archiveView = CheckedNamed(m_archive, "rbArchive");
    o.n8Color = CheckedNamed(m_n8Color, "chkN8HL");
    o.n8Bold = CheckedNamed(m_n8Bold, "chkN8HLBold");
    o.n8 = ComboColor(combo(m_n8, "cbbN8Colors"));
    o.launchedColor = CheckedNamed(m_launchedColor, "chkMarkLaunched");
    o.launchedBold = CheckedNamed(m_launchedBold, "chkMarkLaunchedBold");
    o.launched = ComboColor(combo(m_launched, "cbbMarkLaunchedColor"));
    o.uncompressColor = CheckedNamed(m_uncompressColor, "chkMarkUncompressColor");
    o.uncompressBold = CheckedNamed(m_uncompressBold, "chkMarkUncompressBold");
    o.uncompress = ComboColor(combo(m_uncompress, "cbbMarkUncompressColor"));
    return o;
  }

 private:
  // QPointer turns null when its control is destroyed, and the next call searches again. A control
  // that is never found gives nullptr on every call, and ComboColor turns that into an invalid
  // colour.
  QComboBox* combo(QPointer<QComboBox>& c, const char* name) {
    if (!c) c = FindNamedAs<QComboBox>(m_root, QLatin1String(name));
    return c;
  }
  // Inside the class this member hides the free CheckedNamed, so the calls in read() resolve here.
  // A control that is not found reads as unchecked.
  bool CheckedNamed(QPointer<QAbstractButton>& b, const char* name) {
    if (!b) b = FindNamedAs<QAbstractButton>(m_root, QLatin1String(name));
    return b && b->isChecked();
  }

  // Used for every new search, so this widget must still exist whenever a cached control has gone.
  const QWidget* m_root;
  QPointer<QComboBox> m_platform, m_n8, m_launched, m_uncompress;
  QPointer<QAbstractButton> m_archive, m_n8Color, m_n8Bold, m_launchedColor, m_launchedBold, m_uncompressColor,
      m_uncompressBold;
};

}  // namespace

// The cache is held by shared_ptr, so every copy of the returned std::function uses one set of
// cached pointers. The options are rebuilt for each row the hook is called for.
RowStyleHook MakeRowStyleHook(const QWidget* root) {
  auto controls = std::make_shared<RowColorControls>(root);
  return [controls](const ListRowInfo& row) { return ColorListItem(row, controls->read()); };
}

// Returns the index of the first half-step limit that r does not exceed, plus one. For example,
// 2.2 first fits under 2.5 (i = 4), giving 5; 0.3 gives 1; exactly 5 gives 10; 5.3 fits no limit
// and gives 0.
int RateImageIndex(double r) {
  if (r == 0) return 0;
  const double limits[] = {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5};
  for (int i = 0; i < 10; ++i)
    if (r <= limits[i]) return i + 1;
  return 0;
}

// For a cell at left 100 and width 60 with a 16×16 icon, x = 100 + (60 − 16) / 2 = 122. The
// division rounds down, and the height is the icon's own, not clipped to the cell.
QRect SubItemIconRect(const QRect& cell, const QSize& icon) {
  return QRect(cell.left() + (cell.width() - icon.width()) / 2, cell.top(), icon.width(), icon.height());
}

void DrawSubItemIcon(QPainter* painter, const QRect& cell, const QIcon& icon, const QSize& size) {
  if (!painter || icon.isNull()) return;
  icon.paint(painter, SubItemIconRect(cell, size));
}

// The header's display text must match exactly and case-sensitively. A match in column 3 returns 2
// and one in column 0 returns −1, so −2 is the only value meaning "none"; a null view or a missing
// model also gives −2.
int SubItemIndex(const QAbstractItemView* list, const QString& caption) {
  if (!list || !list->model()) return -2;
  const auto* m = list->model();
  for (int c = 0; c < m->columnCount(); ++c)
    if (m->headerData(c, Qt::Horizontal).toString() == caption) return c - 1;
  return -2;
}

// Returns the default when the key is empty or there is no ini; otherwise whatever ReadInteger
// gives with that default.
int GameColumnWidth(const QString& widthKey, int defaultWidth, const IniFile* ini) {
  if (widthKey.isEmpty() || !ini) return defaultWidth;
  return ini->ReadInteger(kSettings, widthKey, defaultWidth);
}

// Can be called again at any time: the model and its row hook are made only on the first call, and
// later calls reset the options and the widths.
void SetGameColumns(QWidget* root) {
  auto* view = FindNamedAs<QTableView>(root, QStringLiteral("lvGames"));
  if (!view) return;
  // The model is parented to the view, so the view owns it. A view that already has a model of
  // another kind gets it replaced here.
  auto* model = qobject_cast<GameListModel*>(view->model());
  if (!model) {
    model = new GameListModel(view);
    model->setRowStyleHook(MakeRowStyleHook(root));
    view->setModel(model);
  }
  GameListOptions o;
  o.archiveView = CheckedNamed(root, "rbArchive");
  if (auto* p = FindNamedAs<QComboBox>(root, QStringLiteral("cbbPlatform")))
    o.platform = p->currentIndex() < 0 ? -1 : p->currentData().toInt();
  o.showYear = CheckedNamed(root, "chkShowYear");
  o.showPublisher = CheckedNamed(root, "chkShowPublisher");
  o.showGenre = CheckedNamed(root, "chkGenre");
  o.showSize = CheckedNamed(root, "chkShowSize");
  o.showByte = CheckedNamed(root, "chkShowByte");
  o.showPlayers = CheckedNamed(root, "chkShowPlayers");
  o.showRate = CheckedNamed(root, "chkRate");
  o.myRate = CheckedNamed(root, "chkMyRate");
  // The view is hidden while the model swaps its columns and the header is resized, so it is not
  // drawn with half-set columns. It is shown again only if it was visible before.
  const bool wasHidden = view->isHidden();
  view->hide();
  model->setOptions(o);
  auto* header = view->horizontalHeader();
  const bool autoSize = CheckedNamed(root, "chkAutoSizeCol");
  for (int i = 0; i < model->columns().size(); ++i) {
    const GameColumn c = model->columns().at(i);
    // The width used for any column kind the switch does not set.
    int w = 28;
    switch (c) {
      case GameColumn::Name: w = GameColumnWidth(GameListModel::WidthKey(c), 300, SettingsIni); break;
      case GameColumn::Date: w = GameColumnWidth(GameListModel::WidthKey(c), 130, SettingsIni); break;
      case GameColumn::Publisher: w = GameColumnWidth(GameListModel::WidthKey(c), 400, SettingsIni); break;
      case GameColumn::Genre: w = GameColumnWidth(GameListModel::WidthKey(c), 200, SettingsIni); break;
      case GameColumn::Mapper: w = GameColumnWidth(GameListModel::WidthKey(c), 160, SettingsIni); break;
      case GameColumn::Prg:
      case GameColumn::Chr: w = GameColumnWidth(GameListModel::WidthKey(c), 50, SettingsIni); break;
      case GameColumn::Size:
        // Room for the byte count as well. With no saved width and bytes shown, this is 75 + 74 =
        // 149.
        w = GameColumnWidth(GameListModel::WidthKey(c), 75, SettingsIni) + (o.showByte ? 74 : 0);
        break;
      case GameColumn::Players: w = 34; break;
      case GameColumn::Rate: w = 90; break;
      case GameColumn::Icon:
      case GameColumn::Music: w = 28; break;
    }
    // With automatic sizing only the name column stretches, and every other column can be dragged.
    header->setSectionResizeMode(i, c == GameColumn::Name && autoSize ? QHeaderView::Stretch
                                                                      : QHeaderView::Interactive);
    // The style's minimum follows the font; the picture columns are narrower.
    if (w < header->minimumSectionSize()) header->setMinimumSectionSize(w);
    // Lowering the minimum size is one-way, so after repeated calls the header keeps the smallest
    // minimum any column has needed.
    header->resizeSection(i, w);
  }
  // Keeps the last column from taking the spare room, which belongs to the name column.
  header->setStretchLastSection(false);
  if (!wasHidden) view->show();
}

// Every column is always created, and the flags only hide it, so the column indexes do not depend
// on the check boxes. The catalogue tree has 8 columns and the collections tree 7. The image
// numbers end up under HeaderImageRole on the header.
std::vector<TreeColumnSpec> CatColumnSpecs(bool catalogue, bool showYear, bool showPublisher, bool showGenre,
                                           bool showPlayers, bool showRate) {
  std::vector<TreeColumnSpec> cols;
  cols.push_back(
      {LangStr(105, QStringLiteral("Name")), kCatNameWidth, Qt::AlignLeft | Qt::AlignVCenter, true, true, -1});
  cols.push_back({LangStr(21, QStringLiteral("Date")), 60, Qt::AlignCenter, true, showYear, -1});
  cols.push_back({LangStr(194, QStringLiteral("Publisher / Developer")), 246, Qt::AlignCenter, true, showPublisher, -1});
  if (catalogue) {
    cols.push_back({QStringLiteral("ID"), 100, Qt::AlignCenter, true, true, -1});
    cols.push_back({LangStr(20, QStringLiteral("Genre")), 100, Qt::AlignCenter, true, showGenre, -1});
    cols.push_back({QString(), 32, Qt::AlignCenter, false, true, 8});
  } else {
    cols.push_back({LangStr(20, QStringLiteral("Genre")), 200, Qt::AlignCenter, true, showGenre, -1});
    cols.push_back({QString(), 34, Qt::AlignCenter, false, showPlayers, 9});
  }
  cols.push_back({LangStr(106, QStringLiteral("Rate")), 86, Qt::AlignCenter, false, showRate, 7});
  cols.push_back({QString(), 28, Qt::AlignCenter, false, true, 0});
  return cols;
}

// Appends the column at the end. If the model refuses the insert, nothing else is set.
// Non-resizable columns get a fixed header section, and hidden columns keep their place.
void AddTreeColumn(QTreeView* tree, const TreeColumnSpec& c) {
  auto* model = tree->model();
  if (!model) return;
  const int col = model->columnCount();
  if (!model->insertColumn(col)) return;
  model->setHeaderData(col, Qt::Horizontal, c.caption, Qt::DisplayRole);
  model->setHeaderData(col, Qt::Horizontal, QVariant::fromValue(c.alignment), Qt::TextAlignmentRole);
  model->setHeaderData(col, Qt::Horizontal, c.image, HeaderImageRole);
  auto* header = tree->header();
  header->setSectionResizeMode(col, c.resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
  if (c.width < header->minimumSectionSize()) header->setMinimumSectionSize(c.width);
  header->resizeSection(col, c.width);
  tree->setColumnHidden(col, !c.visible);
}

// Rebuilds the tree's columns from scratch. Removing the columns also removes the cells in them,
// so the tree's rows need filling again afterwards. Painting and the header are switched off
// during the rebuild.
void SetCatColumns(QWidget* root, bool catalogue) {
  auto* tree = FindNamedAs<QTreeView>(root, QStringLiteral("vtCat"));
  if (!tree) return;
  if (!tree->model()) tree->setModel(new QStandardItemModel(tree));
  tree->setUpdatesEnabled(false);
  tree->header()->hide();
  auto* model = tree->model();
  if (model->columnCount() > 0) model->removeColumns(0, model->columnCount());
  for (const auto& c : CatColumnSpecs(catalogue, CheckedNamed(root, "chkShowYear"), CheckedNamed(root, "chkShowPublisher"),
                                      CheckedNamed(root, "chkGenre"), CheckedNamed(root, "chkShowPlayers"),
                                      CheckedNamed(root, "chkRate")))
    AddTreeColumn(tree, c);
  // The name column takes the room that is left when column sizing is automatic.
  if (model->columnCount() > 0 && CheckedNamed(root, "chkAutoSizeCol"))
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree->header()->setStretchLastSection(false);
  tree->header()->show();
  tree->setUpdatesEnabled(true);
  tree->viewport()->update();
}

// Looks only at top-level rows, and compares the display text of column 0 exactly. Every match is
// selected as a whole row; the current index and the scroll position are left as they are.
void SelectCatNode(QWidget* root, const QString& name) {
  auto* tree = FindNamedAs<QTreeView>(root, QStringLiteral("vtCat"));
  if (!tree || !tree->model() || !tree->selectionModel()) return;
  tree->selectionModel()->clearSelection();
  const auto* m = tree->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    const QModelIndex i = m->index(r, 0);
    if (m->data(i).toString() == name)
      tree->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// A size of 0 or less keeps each widget's current size. The status bar takes only the size, while
// the lists and trees also take the family and weight, with italic and underline cleared.
void SetListFont(QWidget* root, int size, bool bold, const QString& name) {
  if (auto* bar = FindNamedAs<QStatusBar>(root, QStringLiteral("stsbrBar"))) {
    QFont f = bar->font();
    if (size > 0) f.setPointSize(size);
    bar->setFont(f);
  }
  for (const char* n : {"tvGGList", "lvGames", "lvFiles", "vtCat"}) {
    auto* w = FindNamedAs<QWidget>(root, QLatin1String(n));
    if (!w) continue;
    QFont f = w->font();
    f.setFamily(name);
    if (size > 0) f.setPointSize(size);
    f.setBold(bold);
    f.setItalic(false);
    f.setUnderline(false);
    w->setFont(f);
  }
  // A fixed row height for the tree, whatever font size was just set.
  if (auto* tree = FindNamedAs<QTreeView>(root, QStringLiteral("vtCat"))) tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 18px; }"));
  // Repaints the game list so its rows are drawn at once in the new font.
  if (auto* games = FindNamedAs<QAbstractItemView>(root, QStringLiteral("lvGames"))) games->viewport()->update();
}

void FillExtColorList(QWidget* root) {
  auto* list = FindNamedAs<QListWidget>(root, QStringLiteral("lbExtColor"));
  if (!list) return;
  list->clear();
  // One line per rule, so that a line's row is its rule's index.
  // Each line is drawn in its rule's colour and weight.
  for (const QString& rule : std::as_const(ExtColors)) {
    const QStringList parts = rule.split(QLatin1Char('|'));
    // QStringList::value returns an empty string for a missing part, so a rule without '|' shows
    // as a plain line in the default colour.
    auto* item = new QListWidgetItem(parts.value(0), list);
    QFont f = item->font();
    f.setBold(parts.value(2) == QLatin1String("y"));
    item->setFont(f);
    const QColor c = ParseColor(parts.value(1));
    if (c.isValid()) item->setForeground(c);
  }
}

// Leading and trailing whitespace is removed before copying.
void CopyToClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text.trimmed()); }

// A hidden or null control is left as it is; only a visible one is hidden and shown again.
void ReshowControl(QWidget* control) {
  if (!control || !control->isVisible()) return;
  control->hide();
  control->show();
}

void SetCheckedSilent(QCheckBox* box, bool on) {
  if (!box) return;
  // No signals are emitted while the blocker lives, and the box's earlier blocking state is
  // restored when it goes out of scope.
  const QSignalBlocker block(box);
  box->setChecked(on);
}

bool IsMultiEmu(const QString& name) { return IsMultiSystemEmu(name); }

// One hook for the whole program, empty until a window assigns it; while it is empty, ShowRateForm
// does nothing.
RateFormHook& rateFormHook() {
  static RateFormHook hook;
  return hook;
}

void ShowRateForm(const QString& gameName, bool value) {
  if (rateFormHook()) rateFormHook()(gameName, value);
}

}  // namespace kv
