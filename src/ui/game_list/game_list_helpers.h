#pragma once
// The few helpers that the files of GameListController share: the message
// of an exception for the log (core/error_text.h), and a filter combo box
// filled anew without its signals. Used by game_list_*.cpp only.
#include <QComboBox>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>
#include <exception>

#include "core/error_text.h"

namespace kv::game_list {

// The items replace the box's list; the first is selected (none when empty).
inline void fillCombo(QComboBox* c, const QStringList& items) {
  if (!c) return;
  const QSignalBlocker block(c);
  c->clear();
  c->addItems(items);
  c->setCurrentIndex(items.isEmpty() ? -1 : 0);
}

}  // namespace kv::game_list
