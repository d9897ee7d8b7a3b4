#pragma once
// LibraryPanel: the left side of the main window, the group grpGames — the
// view switch (archives, files, favourites, catalogue, collections), the
// filter bar and search box, the game list lvGames (or the category tree
// vtCat) over the file list lvFiles, the "empty" label, and the video
// player's controls, shown while a video plays over the list. Owns the list
// menus pmArchives, pmGames, pmCat and pmMultigame. Owned by the main
// window; main thread only.
#include <QGroupBox>

class QAction;
class QMenu;
class QVBoxLayout;

namespace kv {

class LibraryPanel final : public QGroupBox {
  Q_OBJECT
 public:
  explicit LibraryPanel(QWidget* parent);

  // The file menu's start item (mnuEmu) and its "Open in ..." submenu
  // (mnuOpenAs), which the emulators page fills with the installed emulators.
  QAction* runItem() const { return m_runItem; }
  QMenu* openInMenu() const { return m_openInMenu; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildFilterBar(QVBoxLayout* lay);
  void buildLists(QVBoxLayout* lay);
  void buildPlayerControls(QVBoxLayout* lay);
  void buildMenus();

  QAction* m_runItem = nullptr;
  QMenu* m_openInMenu = nullptr;
};

}  // namespace kv
