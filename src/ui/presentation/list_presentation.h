#pragma once
// What the main window's lists and trees share in their looks: the columns
// of the game list and of the category tree, the colouring of list rows
// (extension rules, unsupported cartridge mappers, started and uncompressed
// games), icons in list cells, the star picture of a rating, the list font
// and a few small utilities. Free functions on the main thread; they reach
// the controls by object name under the window passed in.
#include <QColor>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "ui/models/list_items.h"

class QAbstractItemView;
class QCheckBox;
class QComboBox;
class QPainter;
class QTreeView;
class QWidget;

namespace kv {

class IniFile;

// The colour rules of the settings ([settings] extcolor split at "*"), each
// "extension|colour|y" (y: bold). Main thread only.
extern QStringList ExtColors;

// A colour as the settings write it: a standard colour name ("clRed") or a
// number ("$00BBGGRR" in hexadecimal, or decimal), blue in the high byte.
// Invalid when unreadable.
QColor ParseColor(const QString& text);
// The colour of a colour list's selected item (invalid when none).
QColor ComboColor(const QComboBox* combo);

// True when a NES row's mapper text marks an unsupported cartridge.
bool IsN8Marked(const QString& mapperText);

// The settings that colour the rows, read once from the controls.
struct RowColorOptions {
  QStringList extColors;
  bool platformSelected = false;  // cbbPlatform item index not 0
  bool archiveView = true;        // rbArchive
  bool n8Color = false, n8Bold = false;
  QColor n8;
  bool launchedColor = false, launchedBold = false;
  QColor launched;
  bool uncompressColor = false, uncompressBold = false;
  QColor uncompress;
};
RowColorOptions ReadRowColorOptions(const QWidget* root);
// Font colour and style of a row before it is drawn; later rules win.
ListRowStyle ColorListItem(const ListRowInfo& row, const RowColorOptions& o);
// The row-style hook of both list models over the controls of root.
RowStyleHook MakeRowStyleHook(const QWidget* root);

// Star picture of a rating 0..5: 0 for none, 1..10 by halves, 0 above 5.
int RateImageIndex(double rating);

// The rectangle in which an icon of that size is drawn in a cell: at the
// top, centred horizontally.
QRect SubItemIconRect(const QRect& cell, const QSize& icon);
// Draws the icon there (the cell's own drawing is skipped by the caller).
void DrawSubItemIcon(QPainter* painter, const QRect& cell, const QIcon& icon, const QSize& size);
// Index of the first column captioned so, minus 1; -2 when there is none.
int SubItemIndex(const QAbstractItemView* list, const QString& caption);

// Default width of a game-list column, and its width under the settings.
int GameColumnWidth(const QString& widthKey, int defaultWidth, const IniFile* ini);
// Rebuilds the columns of lvGames for the selected platform and view (the
// list gets its model and row colouring on the first call).
void SetGameColumns(QWidget* root);

// One column of the category tree.
struct TreeColumnSpec {
  QString caption;
  int width = 0;
  Qt::Alignment alignment = Qt::AlignCenter;
  bool resizable = true;
  bool visible = true;
  int image = -1;
};
// The width the trees' name column is given (it takes more when there is room).
inline constexpr int kCatNameWidth = 300;
// The columns of the catalogue (true) or the collections (false) tree.
std::vector<TreeColumnSpec> CatColumnSpecs(bool catalogue, bool showYear, bool showPublisher, bool showGenre,
                                           bool showPlayers, bool showRate);
void AddTreeColumn(QTreeView* tree, const TreeColumnSpec& c);
void SetCatColumns(QWidget* root, bool catalogue);
// Selects every top-level node of vtCat named text (the rest unselected).
void SelectCatNode(QWidget* root, const QString& name);

// Font of the lists and trees; the status bar takes the size.
void SetListFont(QWidget* root, int size, bool bold, const QString& name);
// The colour rules into lbExtColor (their extensions).
void FillExtColorList(QWidget* root);
// The trimmed text to the clipboard.
void CopyToClipboard(const QString& text);
// Hides and shows a visible control again (a full redraw).
void ReshowControl(QWidget* control);
// Sets a check box without running its handlers.
void SetCheckedSilent(QCheckBox* box, bool checked);

// True for a multi-system emulator: a folder EMU/MULTI/<name> or a row of
// the emulator catalogue with platform 0.
bool IsMultiEmu(const QString& name);

// The rating window at the mouse; set by the window that rates games.
using RateFormHook = std::function<void(const QString& gameName, bool value)>;
RateFormHook& rateFormHook();
void ShowRateForm(const QString& gameName, bool value);

}  // namespace kv
