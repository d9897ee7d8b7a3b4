// The assembled main window: every button and menu item that does work has
// a handler connected, except the controls of the parts still to be built,
// which are disabled. Walks the real widget tree and asks each control's
// signals whether anything listens.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMetaMethod>
#include <QRadioButton>
#include <QSet>
#include <gtest/gtest.h>

#include "ui/main_form.h"
#include "ui/pending_controls.h"
#include "ui/window_fixture.h"

using namespace kv;

namespace {

// Reads QObject's own record of a signal's receivers.
struct SignalPeek : QObject {
  static bool connected(const QObject* o, const char* signature) {
    const int index = o->metaObject()->indexOfSignal(signature);
    if (index < 0) return false;
    return (o->*(&SignalPeek::isSignalConnected))(o->metaObject()->method(index));
  }
  static int receiverCount(const QObject* o, const char* signal) { return (o->*(&SignalPeek::receivers))(signal); }
};

bool buttonWired(const QAbstractButton* b) {
  for (const char* s : {"clicked(bool)", "pressed()", "released()", "toggled(bool)"})
    if (SignalPeek::connected(b, s)) return true;
  return false;
}

// A menu listens to each of its items itself: only receivers beyond those
// are the program's handlers.
bool actionWired(const QAction* a) {
  int menus = 0;
  for (QObject* o : a->associatedObjects())
    if (qobject_cast<QMenu*>(o)) ++menus;
  return SignalPeek::receiverCount(a, SIGNAL(triggered(bool))) > menus ||
         SignalPeek::connected(a, "toggled(bool)");
}

// The buttons and menu items of the window that do work of their own:
// check boxes and option radio buttons only hold settings.
struct Controls {
  QList<QAbstractButton*> buttons;
  QList<QAction*> actions;
};
Controls workingControls(QWidget* root) {
  Controls c;
  for (auto* b : root->findChildren<QAbstractButton*>()) {
    if (b->objectName().isEmpty() || qobject_cast<QCheckBox*>(b)) continue;
    if (qobject_cast<QRadioButton*>(b) && !b->objectName().startsWith(QLatin1String("rb"))) continue;
    c.buttons << b;
  }
  for (auto* a : root->findChildren<QAction*>()) {
    if (a->objectName().isEmpty() || a->isSeparator() || a->menu()) continue;
    c.actions << a;
  }
  return c;
}

class WiringTest : public kv::test::WindowFixture {};

}  // namespace

TEST_F(WiringTest, EveryControlIsConnectedOrWaitsDisabledForItsPart) {
  TMainForm& f = form();
  QSet<QString> pending;
  for (const PendingControl& p : PendingControls()) pending.insert(QLatin1String(p.name));
  const Controls c = workingControls(&f);
  ASSERT_GT(c.buttons.size(), 50);
  ASSERT_GT(c.actions.size(), 40);
  QStringList unwired, pendingButWired, pendingEnabled;
  QSet<QString> seen;
  auto check = [&](const QObject* o, bool wired, bool enabled) {
    const QString n = o->objectName();
    seen.insert(n);
    if (pending.contains(n)) {
      if (wired) pendingButWired << n;
      if (enabled) pendingEnabled << n;
    } else if (!wired) {
      unwired << n;
    }
  };
  for (auto* b : c.buttons) check(b, buttonWired(b), b->isEnabled());
  for (auto* a : c.actions) check(a, actionWired(a), a->isEnabled());
  unwired.sort();
  EXPECT_TRUE(unwired.isEmpty()) << "no handler: " << unwired.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(pendingButWired.isEmpty()) << "built, take off the pending list: "
                                         << pendingButWired.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(pendingEnabled.isEmpty()) << "pending but enabled: " << pendingEnabled.join(QLatin1Char(' ')).toStdString();
  QStringList unknown;
  for (const QString& n : pending)
    if (!seen.contains(n)) unknown << n;
  EXPECT_TRUE(unknown.isEmpty()) << "pending names that are no control: " << unknown.join(QLatin1Char(' ')).toStdString();
}
