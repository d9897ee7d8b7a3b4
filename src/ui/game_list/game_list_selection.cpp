// GameListController's selection: a row of the game list or the file list
// becoming the single selection (the archive view fills the file list of the
// game), the row selected again after a refill or a click into empty space,
// double-clicks, and the selected games the art, the start and the menus
// take.
#include <QItemSelectionModel>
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

}  // namespace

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
