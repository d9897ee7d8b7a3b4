#pragma once
// FileMenu: the menu pmGames of single files, on the file list lvFiles in
// the archive view and on lvGames in the file and favourites views. Prepares
// the menu when it opens (title, which items show, captions) and runs its
// commands: copy the name, mark favourites, rename, delete, the ROM
// information window, extract or copy to a folder, the hex editor, the file
// structure of a disc game and the split of NES files into PRG and CHR.
// It works the lists and menus of the library panel it is given. Owned by
// TMainForm (connectFileMenu); main thread only.
#include <QList>
#include <QObject>
#include <QString>

#include "core/archive.h"
#include "ui/game_list/list_options.h"

class QAction;
class QMenu;
class QTableView;
class QWidget;

namespace kv {

class GameListController;
class ListModelBase;
class WindowServices;

class FileMenu final : public QObject {
  Q_OBJECT
 public:
  // panel: the library panel with the lists and the menu.
  FileMenu(WindowServices* services, GameListController* list, QWidget* panel, ListOptions options);

  // The menu's open event: captions and visibility for the selected item.
  void pmGamesPopup();
  // The click of one of the menu's command items (its Tag picks the command).
  void mnuGamesClick(QAction* sender);

 Q_SIGNALS:
  // The "Open in ..." submenu is to list the platform's emulators.
  void emulatorsWanted(int platform);

 private:
  QTableView* list() const;
  ListModelBase* model() const;
  bool archiveView() const;
  QList<int> selectedRows() const;
  GameFile fileAt(int row) const;
  QString infoOf(int row) const;
  bool isFav(int row) const;
  QAction* action(const char* name) const;

  void AddFav(int row);
  void SetFavCaption(bool fav);
  void copyName(int row);
  // Adds the selected files' games to the list a collection pastes.
  void copyForCollection(const QList<int>& rows);
  void renameFile(int row);
  // Selects the list's row of file under its new name and makes it current.
  void selectFile(const GameFile& file, const QString& name);
  void showRomInfo(int row);
  void extractFiles(const QList<int>& rows);
  void deleteFiles(const QList<int>& rows);
  void splitPrgChr(const QList<int>& rows);
  void openInHex(int row);
  void showDiscStructure(const QList<int>& rows);

  WindowServices* m_services;
  GameListController* m_list;
  QWidget* m_panel;
  ListOptions m_options;
  QMenu* m_menu = nullptr;
};

}  // namespace kv
