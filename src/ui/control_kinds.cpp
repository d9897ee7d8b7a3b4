#include "ui/control_kinds.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <deque>

#include "ui/widgets/category_panel.h"
#include "ui/widgets/image_label.h"
#include "ui/widgets/split_bar.h"

namespace kv {

const char* ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::PageControl: return "page control";
    case ControlKind::Page: return "page";
    case ControlKind::Group: return "group box";
    case ControlKind::Panel: return "panel";
    case ControlKind::Button: return "button";
    case ControlKind::CheckBox: return "check box";
    case ControlKind::RadioButton: return "radio button";
    case ControlKind::ComboBox: return "combo box";
    case ControlKind::Edit: return "edit";
    case ControlKind::SpinEdit: return "spin edit";
    case ControlKind::Memo: return "memo";
    case ControlKind::Label: return "label";
    case ControlKind::Image: return "image";
    case ControlKind::ListView: return "list view";
    case ControlKind::TreeView: return "tree view";
    case ControlKind::ListBox: return "list box";
    case ControlKind::TrackBar: return "track bar";
    case ControlKind::ProgressBar: return "progress bar";
    case ControlKind::ScrollBox: return "scroll box";
    case ControlKind::WebView: return "web view";
    case ControlKind::Splitter: return "splitter";
    case ControlKind::CategoryGroup: return "category group";
    case ControlKind::CategoryPanel: return "category panel";
    case ControlKind::StatusBar: return "status bar";
    case ControlKind::MenuBar: return "menu bar";
    case ControlKind::PopupMenu: return "pop-up menu";
    case ControlKind::MenuItem: return "menu item";
    case ControlKind::Timer: return "timer";
    case ControlKind::TrayIcon: return "tray icon";
    case ControlKind::Component: return "component";
  }
  return "?";
}

namespace {

bool isPage(const QObject* obj) {
  const auto* w = qobject_cast<const QWidget*>(obj);
  if (!w) return false;
  const auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
  return stack && qobject_cast<const QTabWidget*>(stack->parentWidget());
}

// A QMenu that hangs under another menu (or a menu bar) is a submenu item.
bool isSubmenu(const QMenu* menu) {
  const auto* action = menu->menuAction();
  const auto widgets = action->associatedObjects();
  for (const QObject* o : widgets)
    if (o != menu && (qobject_cast<const QMenu*>(o) || qobject_cast<const QMenuBar*>(o))) return true;
  return false;
}

}  // namespace

bool IsControlKind(const QObject* obj, ControlKind kind) {
  if (!obj) return false;
  switch (kind) {
    case ControlKind::PageControl: return qobject_cast<const QTabWidget*>(obj);
    case ControlKind::Page: return isPage(obj);
    case ControlKind::Group: return qobject_cast<const QGroupBox*>(obj);
    case ControlKind::Panel: {
      const auto* w = qobject_cast<const QWidget*>(obj);
      return w && !w->isWindow() && !qobject_cast<const QGroupBox*>(obj) &&
             !qobject_cast<const QAbstractButton*>(obj) && !qobject_cast<const QLabel*>(obj) &&
             !qobject_cast<const QAbstractItemView*>(obj) && !isPage(obj) &&
             !qobject_cast<const QAbstractScrollArea*>(obj);
    }
    case ControlKind::Button:
      return qobject_cast<const QAbstractButton*>(obj) && !qobject_cast<const QCheckBox*>(obj) &&
             !qobject_cast<const QRadioButton*>(obj);
    case ControlKind::CheckBox: return qobject_cast<const QCheckBox*>(obj);
    case ControlKind::RadioButton: return qobject_cast<const QRadioButton*>(obj);
    case ControlKind::ComboBox: return qobject_cast<const QComboBox*>(obj);
    case ControlKind::Edit: return qobject_cast<const QLineEdit*>(obj);
    case ControlKind::SpinEdit: return qobject_cast<const QSpinBox*>(obj);
    case ControlKind::Memo: return qobject_cast<const QPlainTextEdit*>(obj);
    case ControlKind::Label: return qobject_cast<const QLabel*>(obj) && !qobject_cast<const ImageLabel*>(obj);
    case ControlKind::Image: return qobject_cast<const ImageLabel*>(obj);
    case ControlKind::ListView:
      return qobject_cast<const QAbstractItemView*>(obj) && !qobject_cast<const QListWidget*>(obj);
    case ControlKind::TreeView: return qobject_cast<const QTreeView*>(obj);
    case ControlKind::ListBox: return qobject_cast<const QListWidget*>(obj);
    case ControlKind::TrackBar: return qobject_cast<const QSlider*>(obj);
    case ControlKind::ProgressBar: return qobject_cast<const QProgressBar*>(obj);
    case ControlKind::ScrollBox:
      return qobject_cast<const QScrollArea*>(obj) && !qobject_cast<const CategoryGroup*>(obj);
    case ControlKind::WebView: return qobject_cast<const QTextBrowser*>(obj);
    case ControlKind::Splitter: return qobject_cast<const SplitBar*>(obj);
    case ControlKind::CategoryGroup: return qobject_cast<const CategoryGroup*>(obj);
    case ControlKind::CategoryPanel: return qobject_cast<const CategoryPanel*>(obj);
    case ControlKind::StatusBar: return qobject_cast<const QStatusBar*>(obj);
    case ControlKind::MenuBar: return qobject_cast<const QMenuBar*>(obj);
    case ControlKind::PopupMenu: {
      const auto* m = qobject_cast<const QMenu*>(obj);
      return m && !isSubmenu(m);
    }
    case ControlKind::MenuItem: {
      if (qobject_cast<const QAction*>(obj)) return true;
      const auto* m = qobject_cast<const QMenu*>(obj);
      return m && isSubmenu(m);
    }
    case ControlKind::Timer: return qobject_cast<const QTimer*>(obj);
    case ControlKind::TrayIcon: return qobject_cast<const QSystemTrayIcon*>(obj);
    case ControlKind::Component: return obj && !obj->isWidgetType();
  }
  return false;
}

QHash<QString, QObject*> NamedObjects(const QObject* root) {
  QHash<QString, QObject*> out;
  if (!root) return out;
  // Breadth first, so that a name near the window's top wins over a deeper one.
  std::deque<const QObject*> queue{root};
  while (!queue.empty()) {
    const QObject* o = queue.front();
    queue.pop_front();
    for (QObject* c : o->children()) {
      if (const auto* w = qobject_cast<const QWidget*>(c)) {
        if (w->isWindow() && !qobject_cast<const QMenu*>(w)) continue;  // another window
      }
      const QString n = c->objectName();
      if (!n.isEmpty() && !out.contains(n)) out.insert(n, c);
      queue.push_back(c);
    }
  }
  return out;
}

namespace {

// Whether the walk from root reaches o: o lies below root, and no widget on
// the way (o included) is a window of its own other than a pop-up menu.
bool Reachable(const QObject* root, const QObject* o) {
  for (const QObject* x = o; x; x = x->parent()) {
    if (x == root) return true;
    if (const auto* w = qobject_cast<const QWidget*>(x); w && w->isWindow() && !qobject_cast<const QMenu*>(w))
      return false;
  }
  return false;
}

// The objects found by name, per root: the window and its pages look up
// hundreds of controls while they are built and their settings are read,
// each lookup a walk of thousands of objects. An entry is used only while
// its object lives, keeps its name and is still reached from the root, so
// a stale one (a root freed and another made at its address, a renamed or
// moved control) just falls back to the walk. The first miss for a root
// notes every name below it in one walk, so that the lookups of the other
// controls built by then are hits; later misses walk for their one name.
// Main thread only.
struct FoundBelow {
  QHash<QString, QPointer<QObject>> byName;
  bool indexed = false;
};

QHash<const QObject*, FoundBelow>& FoundByName() {
  static QHash<const QObject*, FoundBelow> found;
  // Roots come and go (dialogs, menus): the memory is started again now and
  // then rather than kept for roots long gone.
  if (found.size() > 256) found.clear();
  return found;
}

QObject* WalkForName(const QObject* root, const QString& name) {
  std::deque<const QObject*> queue{root};
  while (!queue.empty()) {
    const QObject* o = queue.front();
    queue.pop_front();
    for (QObject* c : o->children()) {
      if (const auto* w = qobject_cast<const QWidget*>(c)) {
        if (w->isWindow() && !qobject_cast<const QMenu*>(w)) continue;
      }
      if (c->objectName() == name) return c;
      queue.push_back(c);
    }
  }
  return nullptr;
}

}  // namespace

bool CheckedNamed(const QObject* root, const QString& name) {
  auto* b = FindNamedAs<QAbstractButton>(root, name);
  return b && b->isChecked();
}

QObject* FindNamed(const QObject* root, const QString& name) {
  if (!root || name.isEmpty()) return nullptr;
  if (root->objectName() == name) return const_cast<QObject*>(root);
  if (QThread::currentThread() != root->thread()) return WalkForName(root, name);
  FoundBelow& below = FoundByName()[root];
  auto& known = below.byName;
  if (const auto it = known.constFind(name); it != known.constEnd()) {
    QObject* o = it->data();
    if (o && o->objectName() == name && Reachable(root, o)) return o;
  }
  if (!below.indexed) {
    below.indexed = true;
    // The same walk, breadth first, noting the first object of each name.
    const QHash<QString, QObject*> all = NamedObjects(root);
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) known.insert(it.key(), it.value());
    return all.value(name);
  }
  QObject* o = WalkForName(root, name);
  if (o) known.insert(name, o);
  return o;
}

int Tag(const QObject* obj) { return obj ? obj->property("tag").toInt() : 0; }

void SetTag(QObject* obj, int tag) {
  if (obj) obj->setProperty("tag", tag);
}

}  // namespace kv
