// GameListController's event filter: the keys of the two lists (select
// all, the menu keys, Enter, the art's previous and next picture), a click
// into empty space, the header's mouse that tells a user's resize from the
// program's, Enter and the key-up of step search in the search box, the
// keys the size field takes, and the width of the drop-down lists.
#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

#include "core/globals.h"
#include "ui/game_list/game_list_controller.h"

namespace kv {

bool GameListController::handleListKey(QTableView* list, QEvent* event) {
  auto* k = static_cast<QKeyEvent*>(event);
  if (k->matches(QKeySequence::SelectAll)) {
    // Selecting every row must not load each one's files and art.
    setListReady(false);
    list->selectAll();
    setListReady(true);
    return true;
  }
  // Only some desktops turn the Menu key into a menu request, and none
  // Shift+F10: the lists answer both keys themselves.
  if (k->key() == Qt::Key_Menu || (k->key() == Qt::Key_F10 && k->modifiers() == Qt::ShiftModifier)) {
    openMenuFromKeyboard(list);
    return true;
  }
  if (list != m_lvGames) return false;
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
    gamesDblClick();
    return true;
  }
  if (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right) {
    Q_EMIT imageStepRequested(k->key() == Qt::Key_Right);
    return true;
  }
  return false;
}

bool GameListController::eventFilter(QObject* watched, QEvent* event) {
  // Only watched itself is read here: the window frees its controls one by
  // one, and the others may be gone while watched still gets events.
  const QEvent::Type t = event->type();
  if (t == QEvent::KeyPress && (watched == m_lvGames || watched == m_lvFiles))
    return handleListKey(static_cast<QTableView*>(watched), event);
  if (watched == m_gamesHeaderViewport || watched == m_filesHeaderViewport) {
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
      m_resizingHeader = watched;
    } else if (t == QEvent::MouseButtonRelease) {
      m_resizingHeader = nullptr;
      flushWidths();
    }
    return false;
  }
  if (t == QEvent::MouseButtonRelease) {
    // A click into empty space keeps the current game.
    if (watched == m_gamesViewport || watched == m_filesViewport) {
      QTableView* list = watched == m_gamesViewport ? m_lvGames : m_lvFiles;
      if (list->selectionModel()->selectedRows().isEmpty())
        reselect(list, list == m_lvGames ? m_gamesItemIndex : m_filesItemIndex);
    }
    return false;
  }
  if (watched == m_cbbSearch || watched == m_searchEdit) {
    if (t == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        btnSearchClick(false);
        return true;
      }
    } else if (t == QEvent::KeyRelease) {
      cbbSearchKeyUp();
    } else if (t == QEvent::MouseButtonDblClick && watched == m_searchEdit) {
      m_cbbSearch->showPopup();
      return true;
    }
    return false;
  }
  if (watched == m_edtSize && t == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      btnSearchClick(false);
      return true;
    }
    const QString text = k->text();
    if (text.isEmpty() || k->key() == Qt::Key_Backspace || !text.at(0).isPrint()) return false;
    static const QString kAllowed = QStringLiteral("0123456789<>BKMbkm");
    return !kAllowed.contains(text.at(0));
  }
  if (t == QEvent::Resize) {
    // The drop-down lists are wider than their boxes.
    if (auto* c = qobject_cast<QComboBox*>(watched)) {
      const int extra = c->objectName() == QLatin1String("cbbPublisher") ? 50 : 20;
      c->view()->setMinimumWidth(c->width() + extra);
    }
  }
  return false;
}

}  // namespace kv
