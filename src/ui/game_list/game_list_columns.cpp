// GameListController's columns: the columns of both lists after a view
// option changed, the file list's widths from the settings, the widths the
// user drags (kept under their [settings] keys), and sorting by a click on
// a column header.
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>

#include <utility>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/game_list/game_list_helpers.h"
#include "ui/presentation/list_presentation.h"
#include "ui/window_services.h"

namespace kv {

// ---------------------------------------------------------------------------
// Columns

void GameListController::applyGameColumns() { SetGameColumns(m_services->windowWidget()); }

// The file list's columns are rebuilt on its next selection, because resetting
// m_filesColumnsPlatform makes the stored platform never match. The tree views only rebuild and
// fit their columns, then return without refreshing the game list.
void GameListController::optionColumnsChanged(bool reselect) {
  m_filesColumnsPlatform = kNoPlatform;
  const View v = view();
  if (v == View::Cat || v == View::Multigame) {
    SetCatColumns(m_services->windowWidget(), v == View::Cat);
    m_vtCat->viewport()->update();
    // model() is checked on each pass; without a model no column is fitted.
    for (int c = 0; m_vtCat->model() && c < m_vtCat->model()->columnCount(); ++c) m_vtCat->resizeColumnToContents(c);
    return;
  }
  applyGameColumns();
  RefreshList(true);
  if (reselect) reselectGame();
}

void GameListController::reselectGame() {
  // Outside the archive view, or when the stored row is out of range (for example after a smaller
  // refill), nothing is selected.
  if (view() != View::Archive || m_gamesItemIndex < 0 || m_gamesItemIndex >= m_games->rowCount()) return;
  selectGame(m_gamesItemIndex);
}

void GameListController::applyFileColumns() {
  for (int c = 0; c < m_files->columnCount(); ++c) {
    const FileColumn kind = m_files->columnKind(c);
    // 28 is the width for any kind not listed below.
    int def = 28;
    switch (kind) {
      case FileColumn::Name: def = 300; break;
      case FileColumn::Mapper: def = 160; break;
      case FileColumn::Prg:
      case FileColumn::Chr: def = 50; break;
      case FileColumn::File: def = 100; break;
      case FileColumn::Size: def = 75; break;
      case FileColumn::Rate: def = 90; break;
      case FileColumn::Fav: def = 28; break;
    }
    const QString key = FileListModel::WidthKey(kind);
    // The stored width is used unless the column has no key or there is no settings file. The Size
    // column is 74 wider when bytes are shown: a stored 75 becomes 149.
    int width = key.isEmpty() || !SettingsIni ? def : SettingsIni->ReadInteger(kSettings, key, def);
    if (kind == FileColumn::Size && m_files->options().showByte) width += 74;
    m_lvFiles->setColumnWidth(c, width);
  }
}

void GameListController::saveColumnWidth(bool fileList, int section, int width) {
  // Widths of 15 or less are ignored, as is every width when there is no settings file.
  if (width <= 15 || !SettingsIni) return;
  const QString key = fileList ? FileListModel::WidthKey(m_files->columnKind(section))
                               : GameListModel::WidthKey(m_games->columnKind(section));
  if (key.isEmpty()) return;
  SettingsIni->WriteInteger(kSettings, key, width);
}

void GameListController::flushWidths() {
  // The pending widths are taken out first, so the hash is empty afterward even if a write throws.
  // A key "1:3" writes file-list section 3; a key missing its second part gives section 0.
  const auto pending = std::exchange(m_pendingWidths, {});
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    const QStringList parts = it.key().split(QLatin1Char(':'));
    saveColumnWidth(parts.value(0) == QLatin1String("1"), parts.value(1).toInt(), it.value());
  }
}

// ---------------------------------------------------------------------------
// Sorting

void GameListController::gamesColumnClick(int section) {
  try {
    if (section < 0 || section >= m_games->columnCount()) return;
    // The order is computed before the sort state flips: its last argument is true when the same
    // column is clicked while ascending, so the new order is descending. Clicks on one column go
    // ascending, descending, ascending.
    const QString orderBy = GameListModel::OrderBy(m_games->columnKind(section), view() == View::Archive,
                                                   m_games->options().myRate, section == m_gamesSortColumn && !m_gamesSortDesc);
    m_gamesSortDesc = section == m_gamesSortColumn ? !m_gamesSortDesc : false;
    m_gamesSortColumn = section;
    auto* h = m_lvGames->horizontalHeader();
    h->setSortIndicatorShown(true);
    h->setSortIndicator(section, m_gamesSortDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
    // With no order clause the indicator still moves, but the list is not queried again.
    if (orderBy.isEmpty()) return;
    GamesOrderBy = orderBy;
    setListReady(false);
    m_inShowFiles = true;
    const int rows = RefreshList(false);
    m_inShowFiles = false;
    // An empty result leaves the model with no table instead of an empty one; otherwise the first
    // row is selected.
    m_games->setTable(rows > 0 ? GamesTable() : nullptr);
    setListReady(true);
    if (rows > 0) reselect(m_lvGames, 0);
  } catch (const std::exception& e) {
    // The flags are reset on failure so that the list is not left marked busy or not ready.
    m_inShowFiles = false;
    setListReady(true);
    AddLog(QStringLiteral("lv_ColumnClick: ") + what(e));
  }
}

void GameListController::filesColumnClick(int section) {
  try {
    if (section < 0 || section >= m_files->columnCount()) return;
    // Unlike the game list, the state flips before the order is computed. m_filesSortColumn starts
    // at 0, so the first click on column 0 sorts it descending.
    m_filesSortDesc = section == m_filesSortColumn ? !m_filesSortDesc : false;
    m_filesSortColumn = section;
    auto* h = m_lvFiles->horizontalHeader();
    h->setSortIndicatorShown(true);
    h->setSortIndicator(section, m_filesSortDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
    const QString orderBy = FileListModel::OrderBy(m_files->columnKind(section), m_filesSortDesc);
    if (orderBy.isEmpty()) return;
    FilesOrderBy = orderBy;
    setListReady(false);
    m_inShowFiles = true;
    const int rows = RefreshListFiles(false);
    m_inShowFiles = false;
    // An empty result leaves the file model with no table.
    m_files->setTable(rows > 0 ? FilesTable() : nullptr);
    setListReady(true);
  } catch (const std::exception& e) {
    m_inShowFiles = false;
    setListReady(true);
    AddLog(QStringLiteral("lv_ColumnClick: ") + what(e));
  }
}

}  // namespace kv
