#pragma once
// What kind of control a named object of a window is, and how to find a named
// object inside one window without reaching into the secondary windows that
// the window owns. Used by the text table, the tests and the pages. Main
// thread only.
#include <QHash>
#include <QString>
#include <cstdint>

class QObject;

namespace kv {

enum class ControlKind : std::uint8_t {
  PageControl,    // QTabWidget
  Page,           // a page of a QTabWidget
  Group,          // QGroupBox
  Panel,          // a plain container (QFrame or QWidget)
  Button,         // a push or tool button
  CheckBox,
  RadioButton,
  ComboBox,
  Edit,           // one-line edit
  SpinEdit,       // number edit
  Memo,           // multi-line plain text edit
  Label,
  Image,          // ImageLabel: a picture that can be clicked
  ListView,       // report list (any item view)
  TreeView,
  ListBox,        // QListWidget
  TrackBar,       // QSlider
  ProgressBar,
  ScrollBox,      // QScrollArea
  WebView,        // QTextBrowser
  Splitter,       // SplitBar
  CategoryGroup,  // CategoryGroup: the container of collapsible panels
  CategoryPanel,  // CategoryPanel: one collapsible panel
  StatusBar,
  MenuBar,
  PopupMenu,      // QMenu shown on its own
  MenuItem,       // QAction, or a QMenu that is a submenu item
  Timer,
  TrayIcon,
  Component,      // any other named object (skin manager, hint manager)
};

const char* ControlKindName(ControlKind kind);
// True when obj is of that kind.
bool IsControlKind(const QObject* obj, ControlKind kind);

// Every named object of the window root, first of a name wins. The walk does
// not enter other top-level windows (dialogs owned by root) but does enter
// pop-up menus.
QHash<QString, QObject*> NamedObjects(const QObject* root);
// The first object of that name inside root's window (same rules), or null.
QObject* FindNamed(const QObject* root, const QString& name);

template <typename T>
T* FindNamedAs(const QObject* root, const QString& name) {
  return qobject_cast<T*>(FindNamed(root, name));
}

// True when root's window holds a checked button of that name.
bool CheckedNamed(const QObject* root, const QString& name);

// The Tag of a control: the integer property "tag" (0 when unset).
int Tag(const QObject* obj);
void SetTag(QObject* obj, int tag);

}  // namespace kv
