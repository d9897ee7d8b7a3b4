#pragma once
// GameMenu: the pop-up menu pmArchives of the game list in the archive view.
// It captions the menu when it opens (title with the game's name and
// platform picture, extract/copy and move captions for a packed or unpacked
// game) and dispatches its items: rating window, open in the system, copy
// the name, edit, and the batch commands (delete, extract or copy to a
// folder, move between packed and unpacked) that it hands to the archive
// worker with the selected rows. It also opens the rating window for
// ShowRateForm. It works the game list and the menu of the library panel it
// is given. Owned by TMainForm; main thread only.
#include <QObject>
#include <QVector>

#include "ui/game_list/list_options.h"

class QAction;
class QMenu;
class QTableView;
class QWidget;

namespace kv {

class GameListController;
class WindowServices;
struct ArchiveActOptions;
struct SelectedGame;

class GameMenu final : public QObject {
  Q_OBJECT
 public:
  // panel: the library panel with the game list and the menu.
  GameMenu(WindowServices* services, GameListController* list, QWidget* panel, ListOptions options);
  ~GameMenu() override;

  // The items this menu serves (the video search and the chat offer are
  // served by their own parts; the title is disabled and does nothing).
  static constexpr const char* kItems[] = {"mnuArchiveTitle", "mnuRate",        "mnuArchOpenInSys", "mnuArcDelAll",  "mnuArcDelDB",
                                           "mnuArcDelDBArc", "mnuArcDelPosBack", "mnuArcDelScr",  "mnuArcMusicDel",
                                           "mnuArchExtract", "mnuArchMove",      "mnuArchEdit",   "mnuArchCopyBuf"};

  // The menu's open event: captions and visibility.
  void pmArchivesPopup();
  // The click handler of the items (the item's Tag selects the command).
  void mnuArchivesClick(QAction* item);
  // The rating window for the selected rows (b: the game list's archive entries).
  void showRateForm(const QString& gameName, bool b);

 Q_SIGNALS:
  // Tag 19: edit the selected game (the list's double-click).
  void editRequested();
  // Covers or screenshots of the selected game were deleted: show its art again.
  void artChanged();

 private:
  QTableView* gamesList() const;
  // Extract or copy: folder, options window, then the worker. False: nothing to start.
  bool prepareExtract(const SelectedGame& item, ArchiveActOptions& options);
  void startWorker(const ArchiveActOptions& options);
  // After a batch: the list refilled with the row at the old position
  // selected again; true when deleted records left it empty.
  bool refillKeepingRow(bool recordsDeleted);

  WindowServices* m_services;
  GameListController* m_list;
  QWidget* m_panel;
  ListOptions m_options;
};

}  // namespace kv
