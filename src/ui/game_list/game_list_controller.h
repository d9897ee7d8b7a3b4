#pragma once
// GameListController: the handlers of the library panel's list side — the
// five views, the platform choice, the filter bar, the search box with its
// history and step search, the size field, the empty state, and ShowFiles,
// the one place that builds the game-list query. It owns the models of
// lvGames and lvFiles, swaps their result tables, sorts by column, saves
// column widths, and turns selection, keys and double-clicks into signals.
// Its work is split by job over game_list_controller.cpp (the controls, the
// filters, the view switch, the search box), game_list_fill.cpp (ShowFiles
// and the list query), game_list_step_search.cpp, game_list_columns.cpp
// (columns and sorting), game_list_selection.cpp and game_list_events.cpp
// (the event filter). It finds its controls under the library panel it is
// given, follows the options through ListOptions, and sends what is to
// happen elsewhere as signals. Owned by TMainForm; main thread only.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <QVector>
#include <optional>

#include "core/filter_sql.h"
#include "ui/game_list/collection_rows.h"
#include "ui/game_list/list_options.h"
#include "ui/game_list/selected_game.h"
#include "ui/models/game_list_model.h"
#include "ui/models/file_list_model.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTreeView;
class QWidget;

namespace kv {

class StepSearchIndex;
class WindowServices;

class GameListController final : public QObject {
  Q_OBJECT
 public:
  // The view radio buttons by their Tag.
  enum class View : int { Archive = 0, Files = 1, Fav = 2, Cat = 3, Multigame = 4 };
  static constexpr int kNoPlatform = 255;

  // panel: the library panel, whose lists, filter bar and search box it
  // works; options: how to read the options it follows.
  GameListController(WindowServices* services, QWidget* panel, ListOptions options);
  ~GameListController() override;
  // Stops watching the window's controls. The window calls it before it
  // frees them: a filter still installed would see events of controls being
  // freed while it reads others already gone.
  void releaseWidgets();

  GameListModel* gamesModel() const { return m_games; }
  FileListModel* filesModel() const { return m_files; }
  View view() const;

  // Rebuilds the current view from the platform, the filters and the search.
  // Starts reading All Systems for the first list ahead (see
  // Database::warmRowidRanges), while the window waits for the start-up
  // timer that fills it with every filter cleared.
  void warmFirstList();
  void ShowFiles();
  // Every filter combo to item 0, search and size texts cleared.
  void ResetFilters();
  // cbbSearch's list from the search history.
  void ShowLogSearch();
  // A view option changed the list columns: the lists' columns are rebuilt
  // now (the file list's on the next selection); reselect: in the archive
  // view the selected game is selected again.
  void optionColumnsChanged(bool reselect);
  // In the archive view the selected game is selected again (its file list
  // rebuilt with the current options).
  void reselectGame();
  // Remembers the box's trimmed text in the search history.
  void LogSearch(QComboBox* box);
  // Step search was turned on or off: turned on over a list already shown,
  // its names index is made while the user has yet to type.
  void stepSearchSwitched(bool on);

  // Handlers (public so that the shell and tests reach them).
  void rbArchiveClick(QAbstractButton* sender);
  void cbbPlatformSelect();
  void btnSearchClick(bool youTube);
  void btnClearClick();
  void cbbSearchKeyUp();
  void gamesColumnClick(int section);
  void filesColumnClick(int section);
  // Saves a column width under its [settings] key (widths of 15 or less are not kept).
  void saveColumnWidth(bool fileList, int section, int width);
  // Enter or a double-click on a list.
  void gamesDblClick();
  void filesDblClick();

  // A batch changed the catalogue: the NES lists are read again when NES
  // games changed and NES is shown, then the view is rebuilt.
  void catalogChanged(bool nesSynced);

  // The result tables were replaced by a refill outside ShowFiles.
  void gamesTableReplaced(int rows);
  void filesTableReplaced(int rows);

  // The filter bar as the controls show it.
  FilterState filterState() const;
  int shownPlatformImage() const { return m_shownPlatformImage; }
  int selectedPlatform() const;
  int gamesItemIndex() const { return m_gamesItemIndex; }
  // The game whose art shows: the selected row of the game list (list views).
  std::optional<SelectedGame> artSelection() const;
  // The game a start takes: the file list's row in the archive view, the
  // game list's row in the file and favourites views.
  std::optional<SelectedGame> startSelection() const;
  // Every selected row of the game list in the archive view, top to bottom
  // (empty in the other views).
  QVector<SelectedGame> selectedArchiveGames() const;
  int filesItemIndex() const { return m_filesItemIndex; }

 Q_SIGNALS:
  // A game row became the single selection (art, music, codes follow it).
  void gameSelected(const kv::TListRec& rec, int platform, const QString& caption);
  // A file row became the single selection.
  void fileSelected(const kv::TListRec& rec, int row);
  // Start the selected game (the play button's work).
  void startGame();
  // The current view was rebuilt with count rows or nodes; nothing is
  // selected until the first row is (the art panel clears its pictures).
  void listRebuilt(int count);
  // The catalogue view's rows (name, platform, year, publisher, productid,
  // genre, region, cname, pos, rate) for the tree; allSystems: keep the
  // query order.
  void catalogRowsRead(kv::ResultTablePtr rows, bool allSystems);
  // The collections view's rows for the tree.
  void collectionRowsRead(const kv::CollectionRows& rows);
  // The collections view found no collection.
  void noCollections();
  // Double-click in the archive view: edit the game.
  void editGame(const kv::TListRec& rec, int platform, const QString& caption);
  // The search text is to be looked up on the video site.
  void searchYouTube(const QString& text);
  // The user chose a platform: the platform selector of the visible page
  // is to follow (before the list is rebuilt).
  void platformChosen();
  // Left or right in the game list: the art's previous or next picture.
  void imageStepRequested(bool next);
  // The list was rebuilt in a list or catalogue view: whether the start
  // and the video search have a game to take.
  void listActionsEnabled(bool start, bool videoSearch);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A control of the library panel by its object name (kept once found).
  QWidget* widget(const char* name) const;
  // Installs this object's event filter on o and remembers o for releaseWidgets.
  void watch(QObject* o);
  bool checked(const char* name, bool def = false) const;
  FileListOptions fileOptions(int platform) const;
  // The filter bar's value lists of a new platform; from rows when they hold
  // every game of the platform with a file (the archive view unfiltered).
  void fillFilterLists(int platform, const ResultTable* rows = nullptr);
  void fillPlatformsAll();
  void applyGameColumns();
  void applyFileColumns();
  void setListReady(bool ready);
  void gamesSelectionChanged();
  void filesSelectionChanged();
  void selectGame(int row);
  void reselect(QTableView* list, int row);
  // Swaps the table of a list's model by swap (outside ShowFiles: a run
  // counted, a favourite, an edited game, a batch's refill) keeping the
  // user's place: the rows selected and the current row by the game or
  // file they show, wherever the new table puts them, and the scroll
  // position. A current row whose game is gone leaves the row at its index
  // current and selected as a click would.
  void swapKeepingPlace(QTableView* list, const std::function<void()>& swap);
  // The Menu key or Shift+F10 on a list: the list's menu opens for its
  // current row, as a right-click on it would.
  void openMenuFromKeyboard(QTableView* list);
  bool handleListKey(QTableView* list, QEvent* event);
  void flushWidths();
  int showTree(View v, const SqlCondition& f, const QString& p, bool allSystems);
  int showCollections();
  // The list query under the conditions run, sorted in memory when the
  // order is by name.
  ResultTablePtr queryList(bool archive, int platform, const SqlCondition& conditions) const;
  // The catalogue's version before a read of list rows, and the version
  // those rows may be kept under once read: -1 (never kept) when a
  // transaction was open around the read.
  static qint64 versionBeforeRead();
  static qint64 versionAfterRead(qint64 before);
  // Keeps the rows of the list without the search for step search, read at
  // version (-1: for this key only).
  void keepStepBase(const QString& baseSql, const ResultTablePtr& table, qint64 version, bool archive, int platform,
                    const SqlCondition& others);
  // Starts building the names index of the kept rows on the thread pool
  // (for the view, platform and filters they were read under).
  void startStepIndex();
  // The names index of rows read at version (null when the names could not
  // be read); current is set when the names were read at that version and
  // outside a transaction, so the index may be kept. Any thread.
  static std::shared_ptr<StepSearchIndex> buildStepIndex(const ResultTablePtr& base, bool archive, int platform,
                                                         const SqlCondition& others, qint64 version, bool* current);
  // The list for a step-search key, narrowed in memory; throws DatabaseError.
  ResultTablePtr stepSearchTable(const QString& baseSql, bool archive, int platform, const SqlCondition& others,
                                 const QString& text);

  WindowServices* m_services;
  QWidget* m_panel;
  ListOptions m_options;
  QTableView* m_lvGames = nullptr;
  QTableView* m_lvFiles = nullptr;
  QTreeView* m_vtCat = nullptr;
  QComboBox* m_cbbPlatform = nullptr;
  QComboBox* m_cbbSearch = nullptr;
  QLineEdit* m_edtSize = nullptr;
  QHash<QString, QPointer<QWidget>> m_named;
  // What the event filter compares watched with; never read through.
  QPointer<QWidget> m_searchEdit;
  QPointer<QWidget> m_gamesViewport;
  QPointer<QWidget> m_filesViewport;
  QPointer<QWidget> m_gamesHeaderViewport;
  QPointer<QWidget> m_filesHeaderViewport;
  QList<QPointer<QObject>> m_watched;
  GameListModel* m_games = nullptr;
  FileListModel* m_files = nullptr;
  // The header whose sections the user is resizing (between the button's
  // press and release), and the widths of that gesture, written at release.
  QObject* m_resizingHeader = nullptr;
  QHash<QString, int> m_pendingWidths;

  int m_shownPlatformImage = kNoPlatform;
  int m_filesColumnsPlatform = kNoPlatform;
  int m_gamesItemIndex = -1;
  int m_filesItemIndex = -1;
  int m_gamesSortColumn = -1;
  bool m_gamesSortDesc = false;
  int m_filesSortColumn = 0;
  bool m_filesSortDesc = false;
  bool m_inShowFiles = false;
  QString m_lastSearchText;
  SqlCondition m_filesFilter;  // the file half of the search, NES and size conditions
  // Step search: the rows of the list without the search condition (the
  // query that gave them and the database version before they were read) and
  // the names index over them, built at the first key.
  bool m_stepKey = false;
  QString m_stepBaseSql;
  qint64 m_stepVersion = -1;
  ResultTablePtr m_stepBase;
  bool m_stepArchive = true;
  int m_stepPlatform = 0;
  SqlCondition m_stepOthers;
  std::shared_ptr<StepSearchIndex> m_stepIndex;
  // The names index of the kept rows, built on the thread pool right after
  // a refill while step search is on, or when step search is turned on, for
  // that base text and version.
  QFuture<std::shared_ptr<StepSearchIndex>> m_stepBuild;
  // Builds replaced by a newer one while still running: waited for when
  // this object goes, as they read the catalogue.
  QList<QFuture<std::shared_ptr<StepSearchIndex>>> m_stepBuildsReplaced;
  QString m_stepBuildSql;
  qint64 m_stepBuildVersion = -1;
};

}  // namespace kv
