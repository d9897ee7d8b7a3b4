#pragma once
// TabVideo (tsYouTube): the video search results as thumbnails in the box
// scrlbxYouTubePlayList and the saved playlist (grpYouTubePlaylist) with its
// platform choice and pop-up menu pmYouTube. The player itself plays over the
// game list of the library panel. Owned by tpMain; main thread only.
#include "ui/tabs/tab_page.h"

namespace kv {

class TabVideo final : public TabPage {
  Q_OBJECT
 public:
  explicit TabVideo(TMainForm* form);
};

}  // namespace kv
