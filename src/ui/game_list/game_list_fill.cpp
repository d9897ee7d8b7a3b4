// GameListController's filling: ShowFiles, the one place that builds the
// game-list query from the view, the platform, the filters, the size and
// the search, and shows its rows (or hands the catalogue's and the
// collections' rows to the tree); the list query itself, read in rowid
// ranges and sorted in memory where that is quicker; the result tables
// replaced by a refill elsewhere.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/game_list/game_list_helpers.h"
#include "ui/game_list/step_search_index.h"
#include "ui/presentation/list_presentation.h"
#include "ui/window_services.h"

namespace kv {

namespace {

const char* const kNesControls[] = {"lblNESMapper", "lblNESPRG", "lblNESCHR", "cbbNESMapper", "cbbNESPRG", "cbbNESCHR"};

// The member games of one collection, read by position by the tree.
const QString kCollectionMembers = QStringLiteral(
    "SELECT [games].[name],[games_7z].[platform],[games_7z].[year],[games_7z].[genre],[games_7z].[publisher],"
    "[games_7z].[pos],[games].[rate],[games_7z].[id],[games_7z].[7z],[multigame_roms].[id],[multigame_roms].[name],"
    "[games_7z].[one],[games_7z].[irate],[games_7z].[players] FROM [multigame_roms] INNER JOIN [games] ON "
    "[multigame_roms].[id_rom] = [games].[id] INNER JOIN [games_7z] ON [games].[platform] = [games_7z].[platform] "
    "AND [games].[id_z7] = [games_7z].[id] WHERE [multigame_roms].[id_mg] = ? ORDER BY "
    "[multigame_roms].[sort],[multigame_roms].[id]");

}  // namespace

int GameListController::showCollections() {
  CollectionRows rows;
  GamesSQL = QStringLiteral("SELECT name,pos,id FROM multigame ORDER BY name");
  rows.collections = MainDB->query(GamesSQL);
  const int idCol = 2;
  for (int r = 0; r < rows.collections->rowCount(); ++r)
    rows.members << MainDB->query(kCollectionMembers, {rows.collections->value(r, idCol)});
  const int count = rows.collections->rowCount();
  if (auto* grp = qobject_cast<QGroupBox*>(widget("grpGames")))
    grp->setTitle(LangStr(29, QStringLiteral("Multigames list")) + QStringLiteral(": ") + QString::number(count));
  Q_EMIT collectionRowsRead(rows);
  return count;
}

int GameListController::showTree(View, const SqlCondition& f, const QString& p, bool allSystems) {
  const QStringList regions = ListOptions::text(m_options.catalogRegionOrder).split(QLatin1Char(','));
  SqlCondition sql;
  sql.append(QStringLiteral(
                 "SELECT name,platform,year,publisher,productid,genre,region,cname,pos,rate FROM catalog WHERE platform ") +
             p);
  sql += CatalogSearchSQL(m_cbbSearch->currentText());
  sql += f;
  sql.append(QStringLiteral(" ORDER BY platform,LOWER(cname), CASE WHEN region = ?"), regions.value(0).trimmed());
  sql.append(QStringLiteral(" THEN 1 WHEN region = ?"), regions.value(1).trimmed());
  sql.append(QStringLiteral(" THEN 2 WHEN region = ?"), regions.value(2).trimmed());
  sql.append(QStringLiteral(" THEN 3 ELSE region END ASC, CASE WHEN name = cname THEN 1 ELSE name END ASC"));
  // The filter conditions address the catalogue's own columns.
  sql.sql.replace(QStringLiteral("games_7z"), QStringLiteral("catalog"));
  sql.sql.replace(QStringLiteral("games"), QStringLiteral("catalog"));
  GamesSQL = sql.inlined();
  const ResultTablePtr rows = MainDB->query(sql.sql, sql.params);
  const int count = rows->rowCount();
  if (auto* grp = qobject_cast<QGroupBox*>(widget("grpGames")))
    grp->setTitle(LangStr(30, QStringLiteral("Games list")) + QStringLiteral(": ") + QString::number(count));
  Q_EMIT catalogRowsRead(rows, allSystems);
  return count;
}

void GameListController::warmFirstList() {
  const View v = view();
  if (!MainDB || m_cbbPlatform->currentIndex() != 0 || (v != View::Archive && v != View::Files)) return;
  const bool archive = v == View::Archive;
  const QString orderBy = GamesOrderBy.isEmpty() ? GameListModel::DefaultOrderBy(archive) : GamesOrderBy;
  const QString table = GameListModel::ScanTable(archive, 0, orderBy);
  if (!table.isEmpty()) MainDB->warmRowidRanges(table, GameListModel::ListSQL(archive, 0, QString(), orderBy, true));
}

void GameListController::ShowFiles() {
  try {
    const View v = view();
    const bool tree = v == View::Cat || v == View::Multigame;
    const int idx = m_cbbPlatform->currentIndex();
    const int id = selectedPlatform();
    for (const char* n : kNesControls)
      if (QWidget* w = widget(n)) w->setEnabled(id == 1 && idx > 0 && !tree);

    int count = 0;
    if (v == View::Multigame) {
      GamesOrderBy.clear();
      count = showCollections();
      if (count == 0) Q_EMIT noCollections();
    } else {
      if (idx < 0) {
        ShowMsg(LangStr(33, QStringLiteral("System not selected!")), LangStr(34, QStringLiteral("Select system")),
                MB_ICONWARNING);
        return;
      }
      // A new platform starts with every filter cleared; its value lists
      // are filled once its games are read (below).
      const bool platformChanged = id != m_shownPlatformImage;
      if (platformChanged) ResetFilters();
      const QString p = idx < 1 ? QStringLiteral(" < 38") : QStringLiteral(" = ") + QString::number(id);
      const FilterState s = filterState();

      SqlCondition f;
      if (v == View::Fav) f.append(QStringLiteral(" AND [games].[fav] = 1 "));
      for (auto [box, col] : {std::pair{FilterBox::Date, "year"}, std::pair{FilterBox::Publisher, "publisher"},
                              std::pair{FilterBox::Genre, "genre"}})
        f = BuildFilterSQL(f, s, box, QStringLiteral("games_7z"), QLatin1String(col));

      SqlCondition n = id == 1 ? NesFilterSQL(s) : SqlCondition{};
      // A size text that is not a size leaves the list as it is.
      const SizeFilter size = ParseSizeFilter(m_edtSize->text());
      if (size.kind == SizeFilter::Kind::NotASize) {
        AddLog(QStringLiteral("TMainForm.ShowFiles: ") + size.error);
        return;
      }
      n += SizeFilterSQL(size);

      const SqlCondition search =
          SearchSQL(s.search, {QStringLiteral("[games_7z].[name]"), QStringLiteral("[games].[name]")});
      // The file list of a game reuses the file half of each search
      // condition; built from the words, not cut out of the SQL text.
      m_filesFilter = SearchSQL(s.search, {QStringLiteral("[games].[name]")}) + n;
      FilesFilterSQL = (search + n).inlined();

      if (v == View::Cat) {
        count = showTree(v, f, p, idx < 1);
        if (platformChanged) fillFilterLists(id);
      } else {
        const bool archive = v == View::Archive;
        const SqlCondition others = f + n;
        const SqlCondition filtered = search + others;
        if (GamesOrderBy.isEmpty()) GamesOrderBy = GameListModel::DefaultOrderBy(archive);
        const int pid = std::max(0, id);
        // The list runs with its values bound; GamesSQL keeps the same query
        // as text for RefreshList.
        GamesSQL = GameListModel::ListSQL(archive, pid, filtered.inlined(), GamesOrderBy) + QStringLiteral(" ORDER BY ");
        if (platformChanged) applyGameColumns();
        setListReady(false);
        m_inShowFiles = true;
        // The rows without the search condition, kept for step search; the
        // text identifies them.
        const QString baseSql = GameListModel::ListSQL(archive, pid, others.inlined(), GamesOrderBy) +
                                QStringLiteral(" ORDER BY ") + GamesOrderBy;
        ResultTablePtr table;
        try {
          if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
          if (m_stepKey) table = stepSearchTable(baseSql, archive, pid, others, s.search);
          if (!table) {
            // The version is taken before the rows: a write during the read
            // shows as a newer version at the next key.
            const qint64 before = versionBeforeRead();
            table = queryList(archive, pid, filtered);
            if (search.isEmpty()) {
              keepStepBase(baseSql, table, versionAfterRead(before), archive, pid, others);
              if (ListOptions::on(m_options.stepSearch)) startStepIndex();
            }
          }
        } catch (const std::exception& e) {
          ReportError(QStringLiteral("RefreshList"), e, LangStr(1521, QStringLiteral("The game list could not be shown")));
        }
        if (table) SetGamesTable(table);
        count = table ? table->rowCount() : 0;
        // The archive view's unfiltered rows are every game of the platform
        // with a file: the value lists come from them.
        if (platformChanged) fillFilterLists(id, archive && filtered.isEmpty() ? table.get() : nullptr);
        m_inShowFiles = false;
        m_games->setTable(count > 0 ? GamesTable() : nullptr);
        gamesTableReplaced(count);
        setListReady(true);
      }
    }

    Q_EMIT listRebuilt(count);
    if (QWidget* w = widget("lblEmpty")) w->setVisible(count == 0);
    if (QWidget* w = widget("MainPanel")) w->setVisible(count > 0);
    if (count > 0) {
      if (!tree) {
        if (ListOptions::on(m_options.autoSizeFirstColumn) && !m_services->skinActive())
          m_lvGames->resizeColumnToContents(0);
        m_lvGames->selectionModel()->clearSelection();
        reselect(m_lvGames, 0);
      }
      sMsg(m_cbbPlatform->currentText() + QLatin1Char(' ') + LangStr(32, QStringLiteral("found")) +
           QStringLiteral(": ") + QString::number(count));
    } else {
      m_files->reset(nullptr, m_files->options(), TListRec{});
      sMsg(LangStr(31, QStringLiteral("Records not found")));
    }
    if (v != View::Multigame) {
      Q_EMIT listActionsEnabled(count > 0 && v != View::Cat, count > 0);
      m_shownPlatformImage = id;
    }
  } catch (const std::exception& e) {
    m_inShowFiles = false;
    setListReady(true);
    ReportError(QStringLiteral("TMainForm.ShowFiles"), e, LangStr(1548, QStringLiteral("The game's files could not be shown")));
  }
}

void GameListController::gamesTableReplaced(int rows) {
  if (m_inShowFiles) return;
  if (m_games->table() != GamesTable()) swapKeepingPlace(m_lvGames, [this] { m_games->setTable(GamesTable()); });
  if (auto* grp = qobject_cast<QGroupBox*>(widget("grpGames")))
    grp->setTitle(LangStr(30, QStringLiteral("Games list")) + QStringLiteral(": ") + QString::number(rows));
}

ResultTablePtr GameListController::queryList(bool archive, int platform, const SqlCondition& conditions) const {
  // A name order is sorted here, which costs less than the engine's sort
  // of whole rows; any other order is the query's.
  bool desc = false;
  const int col = GameListModel::NameOrderColumn(GamesOrderBy, archive, &desc);
  const QString table = GameListModel::ScanTable(archive, platform, GamesOrderBy);
  if (col < 0 && !table.isEmpty()) {
    // All Systems in any other order: the rows are read in ranges at once
    // with the order's terms as extra columns, sorted by those on several
    // threads, and the extra columns left out again. One platform reads
    // through its index, where the engine's own sort is quick.
    const QVector<GameListModel::OrderTerm> terms = GameListModel::OrderTerms(GamesOrderBy);
    QStringList expressions;
    for (const auto& t : terms) expressions << t.expression;
    const ResultTablePtr rows = MainDB->queryByRowidRanges(
        table, GameListModel::ListSQL(archive, platform, conditions.sql, GamesOrderBy, true, expressions),
        conditions.params);
    const int base = rows ? rows->columnCount() - static_cast<int>(terms.size()) : -1;
    if (base < 0) return rows;
    std::vector<ResultTable::SortKey> keys;
    for (int i = 0; i < terms.size(); ++i) keys.push_back({base + i, terms[i].descending});
    return SortedBy(rows, keys, base);
  }
  if (col < 0)
    return MainDB->query(GameListModel::ListSQL(archive, platform, conditions.sql, GamesOrderBy) +
                             QStringLiteral(" ORDER BY ") + GamesOrderBy,
                         conditions.params);
  // All Systems reads the whole table in its own order: in ranges at once.
  const ResultTablePtr rows =
      table.isEmpty()
          ? MainDB->query(GameListModel::ListSQL(archive, platform, conditions.sql, GamesOrderBy), conditions.params)
          : MainDB->queryByRowidRanges(table, GameListModel::ListSQL(archive, platform, conditions.sql, GamesOrderBy, true),
                                       conditions.params);
  return SortedByText(rows, col, desc);
}

void GameListController::filesTableReplaced(int) {
  if (m_inShowFiles) return;
  if (m_files->table() != FilesTable()) swapKeepingPlace(m_lvFiles, [this] { m_files->setTable(FilesTable()); });
}

}  // namespace kv
