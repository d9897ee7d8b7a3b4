#pragma once
// GameListModel: the rows of the game list (lvGames) in the archive, file and
// favourites views, read from the shared, immutable result table of the game
// list query. The table is swapped whole with one model reset; the visible
// columns follow the list options. Owned by the main window; main thread.
#include <QAbstractTableModel>
#include <QHash>
#include <QVector>
#include <cstdint>

#include "core/database.h"
#include "ui/models/list_items.h"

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

class GameListModel final : public QAbstractTableModel {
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

  void setRowStyleHook(RowStyleHook hook);
  // Drops the cached row styles (the colouring settings changed).
  void refreshRowStyles();

  const QVector<GameColumn>& columns() const { return m_columns; }
  GameColumn columnKind(int section) const { return m_columns.value(section, GameColumn::Name); }
  int columnOf(GameColumn c) const { return static_cast<int>(m_columns.indexOf(c)); }

  TListRec rec(int row) const;
  int platformOf(int row) const;
  QString caption(int row) const;
  QString cellText(int row, GameColumn c) const;
  QVariant sortKey(int row, GameColumn c) const;
  // Typed comparison of two rows by a column (release dates in their own
  // order, sizes and ratings as numbers, names ignoring case).
  bool lessThan(int rowA, int rowB, GameColumn c, bool descending) const;
  // The type-ahead find: see FindCaption.
  int findRow(const QString& text, int start, bool wrap) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

 private:
  bool tableFits(const ResultTablePtr& t) const;
  QStringList infoFields(int row) const;
  ListRowStyle rowStyle(int row) const;

  ResultTablePtr m_table;
  GameListOptions m_options;
  QVector<GameColumn> m_columns;
  int m_rows = 0;
  RowStyleHook m_styleHook;
  mutable QHash<int, ListRowStyle> m_styles;
};

}  // namespace kv
