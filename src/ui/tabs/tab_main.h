#pragma once
// TabMain (tsMain): the art page — the large picture imgArt, six screenshot
// thumbnails and the button row (previous, next, cover/back cover, video
// search, start). Owned by tpMain; main thread only.
#include "ui/tabs/tab_page.h"

namespace kv {

class ArtPanel;

class TabMain final : public TabPage {
  Q_OBJECT
 public:
  explicit TabMain(WindowServices* services);
  void pageShown() override;
  // The handlers of the page's controls and of the game start.
  ArtPanel* artPanel() const { return m_art; }

 private:
  ArtPanel* m_art = nullptr;
};

}  // namespace kv
