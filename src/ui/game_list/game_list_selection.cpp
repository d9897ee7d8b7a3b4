// GameListController's selection: a row of the game list or the file list
// becoming the single selection (the archive view fills the file list of the
// game), the row selected again after a refill or a click into empty space,
// double-clicks, and the selected games the art, the start and the menus
// take, and the place a refill of the lists keeps.
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHash>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/game_list/game_list_helpers.h"
#include "ui/presentation/list_presentation.h"
#include "ui/window_services.h"

namespace kv {

namespace {

SelectedGame selectionOf(const ListModelBase& model, int row, SelectedGame::View view) {
  const TListRec rec = model.rec(row);
  SelectedGame g;
  g.view = view;
  g.platform = model.platformOf(row);
  g.id = rec.id;
  g.name = model.caption(row);
  g.archived = rec.b;
  g.single = rec.one;
  return g;
}

int selectedRow(const QTableView* list) {
  if (!list || !list->selectionModel()) return -1;
  const QModelIndexList rows = list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// What a row shows, as far as the user's place goes: the game (for a file,
// its game), the platform, the caption and how the game is stored. A game
// moved between packed and unpacked is another row: its files are read
// again when it is selected.
struct RowKey {
  QString id;
  int platform = 0;
  QString caption;
  bool archived = false;
  bool single = false;
  bool operator==(const RowKey&) const = default;
};

size_t qHash(const RowKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.id, k.platform, k.caption, k.archived, k.single);
}

RowKey keyOf(const ListModelBase& model, int row) {
  const TListRec rec = model.rec(row);
  return {rec.id, model.platformOf(row), model.caption(row), rec.b, rec.one};
}

// The rows as whole-row ranges, runs of neighbours merged.
QItemSelection rowsSelection(const QAbstractItemModel& model, QList<int> rows) {
  std::sort(rows.begin(), rows.end());
  QItemSelection out;
  for (int i = 0; i < rows.size();) {
    int j = i;
    while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1) ++j;
    out.append(QItemSelectionRange(model.index(rows[i], 0), model.index(rows[j], 0)));
    i = j + 1;
  }
  return out;
}

}  // namespace

void GameListController::swapKeepingPlace(QTableView* list, const std::function<void()>& swap) {
  const ListModelBase& model = list == m_lvFiles ? static_cast<const ListModelBase&>(*m_files)
                                                 : static_cast<const ListModelBase&>(*m_games);
  QItemSelectionModel* selection = list->selectionModel();
  const QModelIndex current = selection->currentIndex();
  QList<int> selected;
  for (const QModelIndex& i : selection->selectedRows()) selected << i.row();
  std::sort(selected.begin(), selected.end());
  if (!current.isValid() && selected.isEmpty()) {
    swap();
    return;
  }
  const int oldCurrent = current.isValid() ? current.row() : selected.first();
  const RowKey currentKey = keyOf(model, oldCurrent);
  QVector<std::pair<int, RowKey>> kept;
  kept.reserve(selected.size());
  for (int row : selected) kept.push_back({row, keyOf(model, row)});
  const int vScroll = list->verticalScrollBar()->value();
  const int hScroll = list->horizontalScrollBar()->value();

  swap();
  const int count = model.rowCount();
  if (count == 0) return;

  // Most refills keep every row where it was; the rows are indexed only
  // when one has moved.
  QHash<RowKey, int> where;
  bool indexed = false;
  auto find = [&](int oldRow, const RowKey& key) {
    if (oldRow < count && keyOf(model, oldRow) == key) return oldRow;
    if (!indexed) {
      where.reserve(count);
      for (int r = count - 1; r >= 0; --r) where.insert(keyOf(model, r), r);
      indexed = true;
    }
    return where.value(key, -1);
  };
  int newCurrent = find(oldCurrent, currentKey);
  QList<int> found;
  for (const auto& [row, key] : kept)
    if (const int r = find(row, key); r >= 0) found << r;
  if (newCurrent < 0 && !found.isEmpty()) newCurrent = found.first();

  if (newCurrent < 0) {
    const int row = std::min(oldCurrent, count - 1);
    if (!kept.isEmpty()) {
      // The game the user had is gone: the row now in its place is the
      // user's, with what selecting it shows.
      reselect(list, row);
      return;
    }
    newCurrent = row;
  }
  // The same games as before: what their selection shows stands, so
  // selecting them again does none of that work.
  const bool ready = ListReady;
  setListReady(false);
  const QModelIndex at = model.index(newCurrent, 0);
  selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
  selection->select(rowsSelection(model, found), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  setListReady(ready);
  if (found.contains(newCurrent)) (list == m_lvFiles ? m_filesItemIndex : m_gamesItemIndex) = newCurrent;
  // The reset took the view back to the top: it goes back where it was, and
  // to the current row when that moved out of sight.
  list->doItemsLayout();
  list->verticalScrollBar()->setValue(vScroll);
  list->horizontalScrollBar()->setValue(hScroll);
  list->scrollTo(at);
}

void GameListController::openMenuFromKeyboard(QTableView* list) {
  QItemSelectionModel* selection = list->selectionModel();
  QModelIndex at = selection->currentIndex();
  if (!at.isValid()) {
    const int row = selectedRow(list);
    if (row >= 0) at = list->model()->index(row, 0);
  }
  // The keys act on the row they are on: a current row left unselected
  // (Ctrl+Space, Ctrl+click) is selected first, as a right-click selects it.
  if (at.isValid() && !selection->isRowSelected(at.row(), QModelIndex())) reselect(list, at.row());
  QPoint pos(0, 0);
  if (at.isValid()) {
    list->scrollTo(at);
    pos = list->visualRect(at).center();
  }
  QContextMenuEvent e(QContextMenuEvent::Keyboard, pos, list->viewport()->mapToGlobal(pos));
  QCoreApplication::sendEvent(list, &e);
}

void GameListController::reselect(QTableView* list, int row) {
  auto* model = list->model();
  if (row < 0 || row >= model->rowCount()) return;
  const QModelIndex idx = model->index(row, 0);
  list->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(idx);
}

void GameListController::gamesSelectionChanged() {
  if (!ListReady) return;
  const QModelIndexList rows = m_lvGames->selectionModel()->selectedRows();
  if (rows.size() == 1) selectGame(rows.first().row());
}

void GameListController::filesSelectionChanged() {
  if (!ListReady) return;
  const QModelIndexList rows = m_lvFiles->selectionModel()->selectedRows();
  if (rows.size() != 1) return;
  m_filesItemIndex = rows.first().row();
  Q_EMIT fileSelected(m_files->rec(m_filesItemIndex), m_filesItemIndex);
}

void GameListController::selectGame(int row) {
  try {
    m_gamesItemIndex = row;
    const TListRec rec = m_games->rec(row);
    const int platform = m_games->platformOf(row);
    const QString caption = m_games->caption(row);
    if (view() == View::Archive) {
      const FileListOptions opts = fileOptions(platform);
      FilesSQL = FileListModel::FilesSQL(platform, rec.id, opts.showSize,
                                         checked("chkFilterFiles") ? m_filesFilter.inlined() : QString());
      if (m_filesSortColumn > m_games->columnCount()) m_filesSortColumn = 0;
      if (FilesOrderBy.isEmpty()) FilesOrderBy = QStringLiteral("name");
      setListReady(false);
      m_inShowFiles = true;
      const int rows = RefreshListFiles(false);
      m_inShowFiles = false;
      m_files->reset(rows > 0 ? FilesTable() : nullptr, opts, rec);
      if (platform != m_filesColumnsPlatform) applyFileColumns();
      setListReady(true);
      if (rows > 0) {
        if (ListOptions::on(m_options.autoSizeFirstColumn) && !m_services->skinActive())
          m_lvFiles->resizeColumnToContents(0);
        reselect(m_lvFiles, 0);
      }
      m_filesColumnsPlatform = platform;
    }
    Q_EMIT gameSelected(rec, platform, caption);
  } catch (const std::exception& e) {
    m_inShowFiles = false;
    setListReady(true);
    AddLog(QStringLiteral("lv_SelectItem: ") + what(e));
  }
}

void GameListController::gamesDblClick() {
  const QModelIndexList rows = m_lvGames->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    reselect(m_lvGames, m_gamesItemIndex);
    return;
  }
  const int row = rows.first().row();
  if (view() == View::Archive)
    Q_EMIT editGame(m_games->rec(row), m_games->platformOf(row), m_games->caption(row));
  else
    Q_EMIT startGame();
}

void GameListController::filesDblClick() {
  if (m_lvFiles->selectionModel()->selectedRows().isEmpty())
    reselect(m_lvFiles, m_filesItemIndex);
  else
    Q_EMIT startGame();
}

std::optional<SelectedGame> GameListController::artSelection() const {
  const View v = view();
  if (v == View::Cat || v == View::Multigame || !ListReady) return std::nullopt;
  const int row = selectedRow(m_lvGames);
  if (row < 0 || row >= m_games->rowCount()) return std::nullopt;
  const auto kind = v == View::Archive ? SelectedGame::View::Archives
                    : v == View::Fav   ? SelectedGame::View::Favourites
                                       : SelectedGame::View::Files;
  return selectionOf(*m_games, row, kind);
}

QVector<SelectedGame> GameListController::selectedArchiveGames() const {
  QVector<SelectedGame> out;
  if (view() != View::Archive || !m_lvGames || !m_lvGames->selectionModel()) return out;
  QList<int> rows;
  for (const QModelIndex& i : m_lvGames->selectionModel()->selectedRows()) rows << i.row();
  std::sort(rows.begin(), rows.end());
  for (int row : rows)
    if (row >= 0 && row < m_games->rowCount()) out << selectionOf(*m_games, row, SelectedGame::View::Archives);
  return out;
}

std::optional<SelectedGame> GameListController::startSelection() const {
  const View v = view();
  if (v == View::Cat || v == View::Multigame) return std::nullopt;
  if (v == View::Archive) {
    const int row = selectedRow(m_lvFiles);
    if (row < 0 || row >= m_files->rowCount()) return std::nullopt;
    return selectionOf(*m_files, row, SelectedGame::View::Archives);
  }
  const int row = selectedRow(m_lvGames);
  if (row < 0 || row >= m_games->rowCount()) return std::nullopt;
  return selectionOf(*m_games, row, v == View::Fav ? SelectedGame::View::Favourites : SelectedGame::View::Files);
}

}  // namespace kv
