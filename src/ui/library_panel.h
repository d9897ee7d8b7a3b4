#pragma once
// LibraryPanel: the left side of the main window, the group grpGames — the
// view switch (archives, files, favourites, catalogue, collections), the
// filter bar and search box, the game list lvGames (or the category tree
// vtCat) over the file list lvFiles, the "empty" label, and the video
// player's controls, shown while a video plays over the list. Owns the list
// menus pmArchives, pmGames, pmCat and pmMultigame. Owned by TMainForm; main
// thread only.
#include <QGroupBox>

class QVBoxLayout;

namespace kv {

class TMainForm;

class LibraryPanel final : public QGroupBox {
  Q_OBJECT
 public:
  explicit LibraryPanel(TMainForm* form);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildFilterBar(QVBoxLayout* lay);
  void buildLists(QVBoxLayout* lay);
  void buildPlayerControls(QVBoxLayout* lay);
  void buildMenus();
};

}  // namespace kv
