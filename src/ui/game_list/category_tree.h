#pragma once
// CategoryTree: the handlers of the tree vtCat that the catalogue and the
// collections views show instead of the game list — filling it from the
// rows the game list reads, selection (art of the node), double-click
// start, sorting by a header click, the catalogue tree's menu pmCat
// (expand, collapse, copy the name, web and video search) and the
// collections menu pmMultigame (add, edit or rename, delete, paste copied
// games, restore the links of the members, move a member up or down).
// It works the tree and the menus of the library panel it is given. Owned
// by TMainForm; main thread only.
#include <QObject>
#include <QPointer>
#include <optional>

#include "core/database.h"
#include "ui/game_list/cat_tree_model.h"
#include "ui/game_list/collection_rows.h"
#include "ui/game_list/list_options.h"
#include "ui/game_list/selected_game.h"

class QAction;
class QTreeView;
class QWidget;

namespace kv {

class GameListController;
class WindowServices;

class CategoryTree final : public QObject {
  Q_OBJECT
 public:
  // panel: the library panel with the tree and its menus.
  CategoryTree(WindowServices* services, GameListController* list, QWidget* panel, ListOptions options);

  CatTreeModel* model() const { return m_model; }
  QTreeView* view() const { return m_tree; }

  // The rows of the catalogue or collections view into the tree.
  void fillCatalogue(const ResultTablePtr& rows, bool allSystems);
  void fillCollections(const CollectionRows& rows);
  // The tree was rebuilt with count root nodes: expand when asked, fit the
  // columns, select the first node.
  void treeRebuilt(int count);

  // The game of the first selected node, for the art, the start and the
  // video search.
  std::optional<SelectedGame> selection() const;

  // Handlers.
  void vtCatChange();
  void vtCatDblClick();
  void vtCatHeaderClick(int column);
  void mnuCatClick(QAction* item);
  void mnuMultiGameClick(QAction* item);
  void pmMultigamePopup();

 Q_SIGNALS:
  // A node became the first selected one (nullopt: none).
  void nodeSelected(const std::optional<kv::SelectedGame>& game);
  // Start this collection member.
  void startGame(const kv::SelectedGame& game);
  // The video search for the selected game (btnYouTube's work; the menu
  // pmCat's video item).
  void searchVideo();

 private:
  QModelIndex firstSelected() const;
  QModelIndexList selectedNodes() const;
  void openEditor(bool edit);
  void deleteSelected();
  void pasteCopied(const QModelIndex& node);
  void renameMember(const QModelIndex& node);
  void restore(const QModelIndex& node);
  void move(const QModelIndex& node, int delta);
  void webSearch(const TMyNodeRec& rec);
  void selectIndex(const QModelIndex& index);

  WindowServices* m_services;
  GameListController* m_list;
  QWidget* m_panel;
  ListOptions m_options;
  QTreeView* m_tree = nullptr;
  CatTreeModel* m_model = nullptr;
  bool m_allSystems = false;
  int m_sortColumn = -1;
  Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};

}  // namespace kv
