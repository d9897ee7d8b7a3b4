#pragma once
// TabCodes (tsGameGenie): cheat codes and game secrets of one platform. The
// upper group grpGGList holds the mode and platform lists, the search and
// the tree tvGGList; the lower group grpGGCode the page wbGG, the edit
// panels of the code editor and the button bar. Owns the pop-up menus pmGG
// and pmWBClip (shared with the chat page). Owned by tpMain; main thread.
#include "ui/tabs/tab_page.h"

namespace kv {

class TabCodes final : public TabPage {
  Q_OBJECT
 public:
  explicit TabCodes(TMainForm* form);
  void pageShown() override;
};

}  // namespace kv
