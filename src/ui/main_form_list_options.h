#pragma once
// WindowListOptions: the main window's readers of the options the game list,
// its menus and the category tree follow (ListOptions): each reads its box
// of the options page at the moment it is asked, so the parts see exactly
// what the page shows. Belongs to the window's wiring; main thread only.
#include "ui/game_list/list_options.h"

class QWidget;

namespace kv {

ListOptions WindowListOptions(QWidget* window);

}  // namespace kv
