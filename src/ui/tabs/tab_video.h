#pragma once
// TabVideo (tsYouTube): the video search results as thumbnails in the box
// scrlbxYouTubePlayList and the saved playlist (grpYouTubePlaylist) with its
// platform choice and pop-up menu pmYouTube. The player itself plays over the
// game list of the library panel. Owned by tpMain; main thread only.
#include "ui/tabs/tab_page.h"

class QAbstractItemDelegate;
class QAbstractItemModel;

namespace kv {

class TabVideo final : public TabPage {
  Q_OBJECT
 public:
  explicit TabVideo(WindowServices* services);
  void pageShown() override;
  // The playlist's model and the delegate that draws its play buttons.
  void setPlaylistModel(QAbstractItemModel* model, QAbstractItemDelegate* playButtons);

 Q_SIGNALS:
  // The page is shown for the first time.
  void firstShown();
  // The page is shown (each time, after firstShown the first time).
  void shown();

 private:
  bool m_shownOnce = false;
};

}  // namespace kv
