#pragma once
// FileListModel: the rows of the file list (lvFiles), the files of the game
// selected in the archive view, read from the shared, immutable result table
// of the file query. The table is swapped whole with one model reset; the
// columns follow the selected game's platform and the list options. Owned by
// the main window; main thread.
#include <QVector>
#include <cstdint>

#include "core/database.h"
#include "ui/models/list_model_base.h"

namespace kv {

// The columns the file list can show, in their order.
enum class FileColumn : std::uint8_t {
  Name,
  Mapper,  // NES
  Prg,     // NES
  Chr,     // NES
  File,    // MAME: the info text
  Size,
  Rate,
  Fav,  // no caption: the favourite flag
};

struct FileListOptions {
  int platform = 0;         // platform of the selected game
  bool showSize = true;     // chkShowSize
  bool showByte = false;    // chkShowByte
  bool showRate = true;     // chkRate
};

class FileListModel final : public ListModelBase {
  Q_OBJECT
 public:
  // Positions in the result of FilesSQL.
  enum ResultColumn : int { rName, rPlatform, rSize, rInfo, rFav, rIdZ7, rRate, rRuns };
  static constexpr int kResultColumns = 8;

  explicit FileListModel(QObject* parent = nullptr);

  // The file query of a game, ending in "ORDER BY " (FilesSQL). filter is
  // SQL text on [games] (the file half of the list's search, NES and size
  // conditions); gameId must be a number, anything else matches no file.
  static QString FilesSQL(int platform, const QString& gameId, bool showSize, const QString& filter);
  static QVector<FileColumn> ColumnsFor(const FileListOptions& o);
  // The ORDER BY text of a column click; empty for a column that does not sort.
  static QString OrderBy(FileColumn c, bool desc);
  static QString WidthKey(FileColumn c);
  static QString Caption(FileColumn c);

  // Replaces the result table (one reset); a table that is not a file query
  // result shows no rows.
  void setTable(ResultTablePtr table);
  ResultTablePtr table() const { return m_table; }
  void setOptions(const FileListOptions& o);
  // The selected game's record: its b and one flags go to every file row.
  void setGame(const TListRec& game);
  // Table, options and game at once (one reset).
  void reset(ResultTablePtr table, const FileListOptions& o, const TListRec& game);
  const FileListOptions& options() const { return m_options; }

  const QVector<FileColumn>& columns() const { return m_columns; }
  FileColumn columnKind(int section) const { return m_columns.value(section, FileColumn::Name); }
  int columnOf(FileColumn c) const { return static_cast<int>(m_columns.indexOf(c)); }

  TListRec rec(int row) const override;
  QString cellText(int row, FileColumn c) const;
  QVariant sortKey(int row, FileColumn c) const;
  // Typed comparison of two rows by a column (sizes and NES fields as
  // numbers, texts ignoring case).
  bool lessThan(int rowA, int rowB, FileColumn c, bool descending) const;

  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 protected:
  int shownColumns() const override { return static_cast<int>(m_columns.size()); }
  QString sectionText(int row, int section) const override { return cellText(row, m_columns[section]); }
  QVariant sectionSortKey(int row, int section) const override { return sortKey(row, m_columns[section]); }
  bool isNameSection(int section) const override { return m_columns[section] == FileColumn::Name; }
  QString mapperText(int row) const override;
  QVariant sectionPicture(int row, int section, int role) const override;

 private:
  QStringList infoFields(int row) const;

  FileListOptions m_options;
  TListRec m_game;
  QVector<FileColumn> m_columns;
};

}  // namespace kv
