#pragma once
// TabMusic (tsMusic): the music of the selected game — cover, titles, time
// line, the player's button pictures, volume and track list — and the user's
// music playlist with its pop-up menu. Owned by tpMain; main thread only.
#include "ui/tabs/tab_page.h"

namespace kv {

class TabMusic final : public TabPage {
  Q_OBJECT
 public:
  explicit TabMusic(WindowServices* services);
};

}  // namespace kv
