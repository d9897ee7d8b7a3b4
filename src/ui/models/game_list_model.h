#pragma once
// GameListModel: the rows of the game list (lvGames) in the archive, file and
// favourites views, read from the shared, immutable result table of the game
// list query. The table is swapped whole with one model reset; the visible
// columns follow the list options. Owned by the main window; main thread.
#include <QVector>
#include <cstdint>

#include "core/database.h"
#include "core/filter_sql.h"
#include "ui/models/list_model_base.h"

namespace kv {

// The columns the game list can show, in their order.
enum class GameColumn : std::uint8_t {
  Name,
  Date,
  Publisher,
  Genre,
  Mapper,
  Prg,
  Chr,
  Size,
  Players,
  Rate,
  Icon,   // " O": cover (archive view) or favourite
  Music,  // " M": archive view only
};

// The options that decide the columns and their texts.
struct GameListOptions {
  bool archiveView = true;  // rbArchive (else the file or favourites view)
  int platform = 0;         // selected platform id, 0 for All Systems
  bool showYear = true;     // chkShowYear
  bool showPublisher = true;  // chkShowPublisher
  bool showGenre = true;      // chkGenre
  bool showSize = true;       // chkShowSize
  bool showByte = false;      // chkShowByte
  bool showPlayers = true;    // chkShowPlayers
  bool showRate = true;       // chkRate
  bool myRate = false;        // chkMyRate: the user's rating instead of the catalogue's
};

class GameListModel final : public ListModelBase {
  Q_OBJECT
 public:
  // Positions in the result of SelectSQL.
  enum ResultColumn : int {
    rName,
    rPlatform,
    r7z,
    rId,
    rYear,
    rPublisher,
    rGenre,
    rSize,
    rIcon,  // pos (archive view) or fav
    rInfo,  // null in the archive view
    rRate,
    rOne,
    rPlayers,
    rIRate,
    rRuns,  // 0 in the archive view
    rMus,   // archive view only
  };
  static constexpr int kArchiveResultColumns = 16;
  static constexpr int kFileResultColumns = 15;

  explicit GameListModel(QObject* parent = nullptr);

  // The game list query up to and including its joins; the caller appends
  // " WHERE ..." and the grouping and ORDER BY of the view.
  static QString SelectSQL(bool archiveView);
  // The list query without its ORDER BY, in the shape that reads fastest.
  // platform is the selected id (0 for All Systems); conditions are the
  // search, filter, NES and size conditions, each starting with " AND ".
  // The archive view lists every game with at least one file meeting the
  // conditions (one row per game); the file view every such file but
  // version.nfo. Same rows and columns as SelectSQL with the view's WHERE.
  // An order that reads the files' columns (orderBy, left by another view)
  // keeps the archive view on the join of games and files.
  // With rowidRange the WHERE begins with a range of the scanned table's
  // rowids (two parameters before the conditions' own), for
  // Database::queryByRowidRanges over ScanTable.
  // extraColumns are expressions selected after the list's own columns
  // (the terms of an order that is sorted in memory).
  static QString ListSQL(bool archiveView, int platform, const QString& conditions,
                         const QString& orderBy = QString(), bool rowidRange = false,
                         const QStringList& extraColumns = QStringList());
  // The table the list query reads in table order (All Systems), which can
  // be read in rowid ranges; empty when it reads through an index (one
  // platform) or groups the join of games and files.
  static QString ScanTable(bool archiveView, int platform, const QString& orderBy = QString());
  // The names step search looks at, for the same conditions: the archive
  // view's (game id, file name, platform) of every file, the file view's (game id,
  // game name) of every game of the platform (the conditions and their
  // values are the archive view's only).
  // With rowidRange (All Systems only) the WHERE begins with a range of the
  // rowids of the table it scans: games in the archive view, games_7z in
  // the file view.
  static SqlCondition SearchNamesSQL(bool archiveView, int platform, const SqlCondition& conditions,
                                     bool rowidRange = false);
  // The result column an ORDER BY text sorts by when it is a plain name
  // order that can be done in memory (-1 otherwise); desc is set for DESC.
  static int NameOrderColumn(const QString& orderBy, bool archiveView, bool* desc);
  // The order a list starts in: by name.
  static QString DefaultOrderBy(bool archiveView);
  // The terms of an ORDER BY text, split at its top-level commas, each with
  // its direction ("a IS NULL, a DESC" gives "a IS NULL" ascending and "a"
  // descending).
  struct OrderTerm {
    QString expression;
    bool descending = false;
  };
  static QVector<OrderTerm> OrderTerms(const QString& orderBy);
  // The columns shown under the options.
  static QVector<GameColumn> ColumnsFor(const GameListOptions& o);
  // The ORDER BY text of a column click (empty for a column that does not
  // sort); desc adds " DESC" to each part.
  static QString OrderBy(GameColumn c, bool archiveView, bool myRate, bool desc);
  // The [settings] key of a column's saved width; empty for fixed columns.
  static QString WidthKey(GameColumn c);
  static QString Caption(GameColumn c);

  // Replaces the result table (one reset). A table whose column count does
  // not fit the view shows no rows.
  void setTable(ResultTablePtr table);
  ResultTablePtr table() const { return m_table; }
  // Replaces the options and so the columns (one reset).
  void setOptions(const GameListOptions& o);
  // Both at once (one reset).
  void reset(ResultTablePtr table, const GameListOptions& o);
  const GameListOptions& options() const { return m_options; }

  const QVector<GameColumn>& columns() const { return m_columns; }
  GameColumn columnKind(int section) const { return m_columns.value(section, GameColumn::Name); }
  int columnOf(GameColumn c) const { return static_cast<int>(m_columns.indexOf(c)); }

  TListRec rec(int row) const override;
  QString cellText(int row, GameColumn c) const;
  QVariant sortKey(int row, GameColumn c) const;
  // Typed comparison of two rows by a column (release dates in their own
  // order, sizes and ratings as numbers, names ignoring case).
  bool lessThan(int rowA, int rowB, GameColumn c, bool descending) const;

  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 protected:
  int shownColumns() const override { return static_cast<int>(m_columns.size()); }
  QString sectionText(int row, int section) const override { return cellText(row, m_columns[section]); }
  QVariant sectionSortKey(int row, int section) const override { return sortKey(row, m_columns[section]); }
  bool isNameSection(int section) const override { return m_columns[section] == GameColumn::Name; }
  QString mapperText(int row) const override;
  QVariant sectionPicture(int row, int section, int role) const override;

 private:
  bool tableFits(const ResultTablePtr& t) const;
  QStringList infoFields(int row) const;

  GameListOptions m_options;
  QVector<GameColumn> m_columns;
};

}  // namespace kv
