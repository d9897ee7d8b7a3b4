#pragma once
// Drives controls of the window as a user does: keys and mouse clicks on the
// real widgets, found by object name. For the window tests.
#include <QAbstractItemView>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace kv::test {

// Types text into w key by key, as a user does.
inline void typeText(QWidget* w, const QString& text) {
  for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Chooses the item with that text (or index) of a combo box by keyboard:
// Home, then Down, as a user walks the list; each step is a user's choice.
inline bool chooseComboItem(QComboBox* combo, int index) {
  if (!combo || index < 0 || index >= combo->count()) return false;
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
  return combo->currentIndex() == index;
}
inline bool chooseComboText(QComboBox* combo, const QString& text) {
  return combo && chooseComboItem(combo, combo->findText(text, Qt::MatchExactly));
}

// Clicks the tab of the page with that object name.
inline bool clickPage(QTabWidget* tabs, const QString& pageName) {
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->widget(i)->objectName() == pageName) {
      QTabBar* bar = tabs->tabBar();
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
      return tabs->currentIndex() == i;
    }
  return false;
}

// Clicks (or double-clicks) a row of a list view in its first column.
inline void clickRow(QAbstractItemView* view, int row, bool dbl = false) {
  const QModelIndex idx = view->model()->index(row, 0);
  view->scrollTo(idx);
  const QPoint p = view->visualRect(idx).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, p);
  if (dbl) QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, p);
}

}  // namespace kv::test

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "support/test_app.h"

namespace kv::test {

// Answers the next message box that opens with that button, as a user
// would click it; gives up after scaledTimeout(withinMs).
inline void answerNextMessageBox(QMessageBox::StandardButton button, int withinMs = 20000) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  auto* clicked = new QPointer<QMessageBox>;
  auto* answered = new bool(false);
  clock->start();
  const int limit = scaledTimeout(withinMs);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, clicked, answered, button, limit] {
    const auto done = [&] {
      timer->stop();
      timer->deleteLater();
      delete clock;
      delete clicked;
      delete answered;
    };
    // The box answered is closed (or gone): the answer took, and no later
    // box is answered by it.
    if (*answered && (!*clicked || !(*clicked)->isVisible())) return done();
    if (!*answered) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || !box->button(button)) continue;
        *clicked = box;
        break;
      }
    }
    // A click given before the box was laid out (a loaded machine) is given
    // again until the box closes.
    if (*clicked) {
      *answered = true;
      QAbstractButton* b = (*clicked)->button(button);
      QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
      // The usual case: the click closed the box at once.
      if (!*clicked || !(*clicked)->isVisible()) done();
      return;
    }
    if (clock->elapsed() > limit) done();
  });
  timer->start(20);
}

}  // namespace kv::test
