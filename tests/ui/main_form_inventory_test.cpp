// Every control the window is meant to have exists under its name, of its
// kind, on its page, in its design-time state.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/control_inventory.h"
#include "ui/main_form.h"
#include "ui/window_fixture.h"

using namespace kv;

namespace {

// The MainForm page stands for the whole window and matches any object; for other pages only the
// object's ancestors are compared by objectName, so an object named like its page is not counted
// as being on it.
bool insidePage(const QObject* obj, const QString& page) {
  if (page == QLatin1String("MainForm")) return true;
  for (const QObject* p = obj->parent(); p; p = p->parent())
    if (p->objectName() == page) return true;
  return false;
}

// Only QAbstractButton subclasses and group boxes report a checked state; any other kind reads as
// unchecked, so an 'off' token passes for it and an 'on' token fails.
bool checkedState(const QObject* obj) {
  if (const auto* b = qobject_cast<const QAbstractButton*>(obj)) return b->isChecked();
  if (const auto* g = qobject_cast<const QGroupBox*>(obj)) return g->isChecked();
  return false;
}

// The QMenu branch must come before the QWidget one because a QMenu is a QWidget; a menu counts as
// hidden by its menu action. Objects that are neither actions nor widgets, such as timers, never
// read as hidden.
bool hiddenState(const QObject* obj) {
  if (const auto* a = qobject_cast<const QAction*>(obj)) return !a->isVisible();
  if (const auto* m = qobject_cast<const QMenu*>(obj)) return !m->menuAction()->isVisible();
  if (const auto* w = qobject_cast<const QWidget*>(obj)) return w->isHidden();
  return false;
}

// Objects that are neither actions nor widgets count as enabled, so a 'disabled' token on them
// always fails.
bool enabledState(const QObject* obj) {
  if (const auto* a = qobject_cast<const QAction*>(obj)) return a->isEnabled();
  if (const auto* w = qobject_cast<const QWidget*>(obj)) return w->isEnabled();
  return true;
}

// For a combo box the value is its current index; any other kind yields -12345, so a '#' token on
// it mismatches unless it asks for exactly that number.
int valueState(const QObject* obj) {
  if (const auto* s = qobject_cast<const QSpinBox*>(obj)) return s->value();
  if (const auto* s = qobject_cast<const QSlider*>(obj)) return s->value();
  if (const auto* c = qobject_cast<const QComboBox*>(obj)) return c->currentIndex();
  return -12345;
}

// Kinds without text give '<no text>', so an '=' token on them fails unless it names that string.
QString textState(const QObject* obj) {
  if (const auto* c = qobject_cast<const QComboBox*>(obj)) return c->currentText();
  if (const auto* e = qobject_cast<const QLineEdit*>(obj)) return e->text();
  return QStringLiteral("<no text>");
}

// Checks one design-time state string; returns the mismatches.
QStringList stateMismatches(const QObject* obj, const QString& state) {
  QStringList bad;
  QString rest = state;
  // The state is read token by token from a comma list, e.g. 'on,disabled,#3' checks checked, not
  // enabled and value 3; an empty state checks nothing, and unknown tokens are skipped without a
  // report.
  while (!rest.isEmpty()) {
    // An '=' token ends parsing and everything after it, commas included, is the wanted text:
    // 'hidden,=a,b' checks hidden and then the text 'a,b'.
    if (rest.startsWith(QLatin1Char('='))) {
      const QString want = rest.mid(1);
      if (textState(obj) != want) bad << QStringLiteral("text '%1' is not '%2'").arg(textState(obj), want);
      break;
    }
    const int comma = rest.indexOf(QLatin1Char(','));
    const QString token = comma < 0 ? rest : rest.left(comma);
    rest = comma < 0 ? QString() : rest.mid(comma + 1);
    if (token == QLatin1String("on") && !checkedState(obj)) bad << QStringLiteral("not checked");
    if (token == QLatin1String("off") && checkedState(obj)) bad << QStringLiteral("checked");
    if (token == QLatin1String("hidden") && !hiddenState(obj)) bad << QStringLiteral("not hidden");
    if (token == QLatin1String("disabled") && enabledState(obj)) bad << QStringLiteral("not disabled");
    // Only a running timer fails 'stopped'; any other object passes.
    if (token == QLatin1String("stopped")) {
      if (const auto* t = qobject_cast<const QTimer*>(obj); t && t->isActive()) bad << QStringLiteral("running");
    }
    // toInt gives 0 for digits that are no number, so '#x' checks for value 0.
    if (token.startsWith(QLatin1Char('#')) && valueState(obj) != token.mid(1).toInt())
      bad << QStringLiteral("value %1 is not %2").arg(valueState(obj)).arg(token.mid(1));
  }
  return bad;
}

class InventoryTest : public kv::test::WindowFixture {};

}  // namespace

// SCOPED_TRACE tags every failure with the entry's name; a missing control ends the test at the
// ASSERT, since the later checks would use it.
TEST_F(InventoryTest, EveryControlExistsWithItsKindPageAndDesignState) {
  TMainForm& f = form();
  const auto named = NamedObjects(&f);
  int checked = 0;
  for (const auto& e : MainFormInventory()) {
    const QString name = QLatin1String(e.name);
    SCOPED_TRACE(e.name);
    QObject* obj = named.value(name);
    ASSERT_NE(obj, nullptr) << "missing: " << e.name;
    EXPECT_TRUE(IsControlKind(obj, e.kind))
        << e.name << " is not a " << ControlKindName(e.kind) << " but a " << obj->metaObject()->className();
    EXPECT_TRUE(insidePage(obj, QLatin1String(e.page))) << e.name << " is not on " << e.page;
    const QStringList bad = stateMismatches(obj, QString::fromUtf8(e.state));
    EXPECT_TRUE(bad.isEmpty()) << e.name << ": " << bad.join(QStringLiteral("; ")).toStdString();
    ++checked;
  }
  // The floor makes an empty or cut-short inventory fail instead of passing with few checks.
  EXPECT_GT(checked, 550);
}

TEST_F(InventoryTest, NamesAreUniqueInTheInventoryAndInTheWindow) {
  TMainForm& f = form();
  QSet<QString> seen;
  for (const auto& e : MainFormInventory()) {
    EXPECT_FALSE(seen.contains(QLatin1String(e.name))) << "listed twice: " << e.name;
    seen.insert(QLatin1String(e.name));
  }
  // A name given to two objects of the window makes every lookup by name a guess.
  QHash<QString, int> counts;
  // findChildren searches all descendants, and only names from the inventory are counted, so
  // duplicates among unlisted names go unreported.
  const auto all = f.findChildren<QObject*>();
  for (const QObject* o : all)
    if (seen.contains(o->objectName())) ++counts[o->objectName()];
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " names " << it.value() << " objects";
}

TEST_F(InventoryTest, KindCheckTellsControlsApart) {
  TMainForm& f = form();
  // A check box is no button, a submenu is an item and not a pop-up, a page is no panel.
  EXPECT_FALSE(IsControlKind(f.control(QStringLiteral("chkFilterFiles")), ControlKind::Button));
  EXPECT_TRUE(IsControlKind(f.control(QStringLiteral("mnuArchDel")), ControlKind::MenuItem));
  EXPECT_FALSE(IsControlKind(f.control(QStringLiteral("mnuArchDel")), ControlKind::PopupMenu));
  EXPECT_FALSE(IsControlKind(f.control(QStringLiteral("pmArchives")), ControlKind::MenuItem));
  EXPECT_FALSE(IsControlKind(f.control(QStringLiteral("tsMain")), ControlKind::Panel));
  EXPECT_FALSE(IsControlKind(f.control(QStringLiteral("imgArt")), ControlKind::Label));
}

TEST_F(InventoryTest, MenuItemsCarryTheirCommandTags) {
  TMainForm& f = form();
  const struct {
    const char* name;
    int tag;
  } tags[] = {{"mnuArcDelDB", 5},   {"mnuArcMusicDel", 20}, {"mnuArchMove", 15}, {"mnuEmu", 0},
              {"mnuPRGCHR", 5},     {"mnuCatYouTube", 4},   {"mnuMoveDown", 6},  {"mnuGGDel", 2},
              {"mnuTranslate", 1},  {"mnuTrayOpen", 2},     {"mnuTrayExit", 0},  {"mnuMenuExit", 0},
              {"mnuXMPPPrivate", 3}, {"mnuXMPPSendFile", 1}, {"rbMultigame", 4}, {"btnDBDownload", 4},
              {"btnImgNext", 1},    {"btnUpdateVLC", 1},    {"imgScr4", 4},      {"imgAboutDonate2", 5},
              {"chkChooseAST", 37}, {"chk1", 35},           {"imgSysFDS", 34}};
  // Each listed control's Tag must equal its number exactly, zero included.
  for (const auto& t : tags) EXPECT_EQ(Tag(f.control(QLatin1String(t.name))), t.tag) << t.name;
}
