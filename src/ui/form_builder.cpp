/*
 * Factory functions create the program's widgets, menus and actions under a parent. Each gives its
 * object an object name and, when a tag is passed, a tag, since handlers find controls by these
 * names. They also set the defaults the forms rely on: pointing-hand cursors on clickable
 * controls, ranges set before values, and link opening left to the caller. The colour box is
 * filled from a fixed table of sixteen standard colours, each shown with a drawn swatch.
 */
#include "ui/form_builder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <vector>

#include "ui/control_kinds.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {
// Every factory goes through here, and the tag is set only when it differs from kNoTag, so objects
// made without one never get a tag set.
template <typename T>
T* named(T* obj, const char* name, int tag) {
  obj->setObjectName(QLatin1String(name));
  if (tag != kNoTag) SetTag(obj, tag);
  return obj;
}
}  // namespace

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int tag) {
  auto* b = named(new QPushButton(text, parent), name, tag);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& text, int tag) {
  auto* b = named(new QToolButton(parent), name, tag);
  b->setText(text);
  b->setCursor(Qt::PointingHandCursor);
  // Text beside the icon, so both show once an icon is set; callers can switch to icon only.
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  return b;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, bool checked, int tag) {
  auto* c = named(new QCheckBox(text, parent), name, tag);
  c->setChecked(checked);
  return c;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& text, bool checked, int tag) {
  auto* r = named(new QRadioButton(text, parent), name, tag);
  r->setChecked(checked);
  return r;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, int index, bool editable) {
  auto* c = named(new QComboBox(parent), name, kNoTag);
  c->setEditable(editable);
  c->addItems(items);
  // The index is applied after the items are added, since an index set on an empty box selects
  // nothing.
  c->setCurrentIndex(index);
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The box stays at least six characters wide even when its items are shorter or it is empty.
  c->setMinimumContentsLength(6);
  return c;
}

const std::vector<StandardColor>& StandardColors() {
  // Built once on the first call and kept for the program's life, so callers may hold the returned
  // reference.
  static const std::vector<StandardColor> colors = {
      {"clBlack", 0x000000},  {"clMaroon", 0x800000}, {"clGreen", 0x008000},   {"clOlive", 0x808000},
      {"clNavy", 0x000080},   {"clPurple", 0x800080}, {"clTeal", 0x008080},    {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},    {"clLime", 0x00FF00},    {"clYellow", 0xFFFF00},
      {"clBlue", 0x0000FF},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF},   {"clWhite", 0xFFFFFF},
  };
  return colors;
}

QComboBox* MakeColorCombo(QWidget* parent, const char* name, int index) {
  auto* c = MakeCombo(parent, name);
  for (const auto& sc : StandardColors()) {
    QPixmap swatch(14, 14);
    swatch.fill(QColor::fromRgb(sc.rgb));
    {
      QPainter p(&swatch);
      p.setPen(Qt::gray);
      // The 1 px grey border drawn at 0..13 fits exactly inside the 14x14 swatch. The painter is
      // scoped so it ends before the pixmap is copied into the icon.
      p.drawRect(0, 0, 13, 13);
    }
    const QString n = QLatin1String(sc.name);
    // The shown text drops the two-letter prefix ("clNavy" shows "Navy"), while the item's data
    // keeps the full name.
    c->addItem(QIcon(swatch), n.mid(2), n);
    // The colour itself is kept on the item under Qt::DecorationPropertyRole, beside the icon.
    c->setItemData(c->count() - 1, QColor::fromRgb(sc.rgb), Qt::DecorationPropertyRole);
  }
  c->setCurrentIndex(index);
  // The colour names change with the language: the box follows its longest
  // name, so that none is cut.
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text) {
  auto* e = named(new QLineEdit(parent), name, kNoTag);
  e->setText(text);
  return e;
}

QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max, int value, int tag) {
  auto* s = named(new QSpinBox(parent), name, tag);
  // The range is set before the value; otherwise a value outside the spin box's default range
  // would be clamped.
  s->setRange(min, max);
  s->setValue(value);
  return s;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name) { return named(new QPlainTextEdit(parent), name, kNoTag); }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  return named(new QLabel(text, parent), name, kNoTag);
}

ImageLabel* MakeImage(QWidget* parent, const char* name, int tag) {
  auto* i = named(new ImageLabel(parent), name, tag);
  i->setCursor(Qt::PointingHandCursor);
  return i;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& title) {
  return named(new QGroupBox(title, parent), name, kNoTag);
}

QFrame* MakePanel(QWidget* parent, const char* name) { return named(new QFrame(parent), name, kNoTag); }

QTreeWidget* MakeReportList(QWidget* parent, const char* name, const QStringList& columns) {
  auto* l = named(new QTreeWidget(parent), name, kNoTag);
  l->setRootIsDecorated(false);
  l->setUniformRowHeights(true);
  // At least one column even with no headers, so every row has a text column 0.
  l->setColumnCount(qMax(1, int(columns.size())));
  if (columns.isEmpty())
    l->setHeaderHidden(true);
  else
    l->setHeaderLabels(columns);
  // The last column takes up the remaining width.
  l->header()->setStretchLastSection(true);
  return l;
}

QSlider* MakeTrackBar(QWidget* parent, const char* name, int min, int max, int position) {
  auto* s = named(new QSlider(Qt::Horizontal, parent), name, kNoTag);
  // Range first for the same reason as in MakeSpin: the position is clamped to whatever range is
  // current.
  s->setRange(min, max);
  s->setValue(position);
  return s;
}

QProgressBar* MakeProgressBar(QWidget* parent, const char* name) {
  auto* b = named(new QProgressBar(parent), name, kNoTag);
  b->setValue(0);
  return b;
}

QTextBrowser* MakeWebView(QWidget* parent, const char* name) {
  auto* w = named(new QTextBrowser(parent), name, kNoTag);
  // Links are the program's to handle; the view never loads anything itself.
  w->setOpenLinks(false);
  w->setOpenExternalLinks(false);
  return w;
}

QMenu* MakePopup(QWidget* owner, const char* name) { return named(new QMenu(owner), name, kNoTag); }

QAction* MakeItem(QMenu* menu, const char* name, const QString& text, int tag) {
  auto* a = named(new QAction(text, menu), name, tag);
  menu->addAction(a);
  return a;
}

QMenu* MakeSubmenu(QMenu* menu, const char* name, const QString& text, int tag) {
  auto* sub = named(new QMenu(text, menu), name, tag);
  menu->addMenu(sub);
  // The tag also goes on the submenu's menu action, the object a parent menu's signals deliver.
  if (tag != kNoTag) SetTag(sub->menuAction(), tag);
  return sub;
}

}  // namespace kv
