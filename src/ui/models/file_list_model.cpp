/*
 * Builds the file list's SQL and serves its rows from a shared result table. FilesSQL yields query
 * text ending in ORDER BY, to which the caller appends OrderBy's text for the clicked column. The
 * filled table enters through setTable or reset, and the cell, sort-key, picture and header
 * methods read it by the ResultColumn positions. Columns are derived from the options on every
 * reset, and each row's record takes its archive flags from the game given to setGame.
 */
#include "ui/models/file_list_model.h"

#include "core/file_utils.h"
#include "core/lang.h"

namespace kv {

// The base class reads name and platform at its own fixed positions, so these two result positions
// must stay equal to them.
static_assert(FileListModel::rName == ListModelBase::kNameResultColumn &&
              FileListModel::rPlatform == ListModelBase::kPlatformResultColumn);

namespace {
// The info text after the first '|'. For "4|256|128" it is "256|128", the PRG|CHR part that the
// Prg and Chr orderings split again.
const QString kFileAfterMapper = QStringLiteral("SUBSTR(info,INSTR(info,'|')+1)");
}  // namespace

FileListModel::FileListModel(QObject* parent) : ListModelBase(true, parent) { m_columns = ColumnsFor(m_options); }

// The select list has eight columns in ResultColumn order. With showSize false the size slot is
// NULL, so the later positions do not move.
QString FileListModel::FilesSQL(int platform, const QString& gameId, bool showSize, const QString& filter) {
  bool ok = false;
  // Surrounding spaces are trimmed, so " 12 " reads as 12. A non-number becomes "id_z7 = NULL",
  // which SQL never counts as true.
  const qint64 id = gameId.trimmed().toLongLong(&ok);
  // "+platform": the rows are found by the archive's id (a handful), not
  // by the platform's name index, which would read every file of the
  // platform to spare sorting those few.
  return QStringLiteral("SELECT name,platform") + (showSize ? QStringLiteral(",size") : QStringLiteral(",NULL")) +
         QStringLiteral(",info,fav,id_z7,rate,runs FROM games WHERE +platform = ") + QString::number(platform) +
         QStringLiteral(" AND id_z7 = ") + (ok ? QString::number(id) : QStringLiteral("NULL")) + filter +
         QStringLiteral(" ORDER BY ");
}

QVector<FileColumn> FileListModel::ColumnsFor(const FileListOptions& o) {
  // Name always comes first and Fav always last. Platform 1 adds Mapper, Prg and Chr, platform 23
  // adds File, and Size and Rate follow as the options ask. For example, platform 1 with both
  // boxes on gives Name, Mapper, Prg, Chr, Size, Rate, Fav.
  QVector<FileColumn> c{FileColumn::Name};
  if (o.platform == 1) c << FileColumn::Mapper << FileColumn::Prg << FileColumn::Chr;
  if (o.platform == 23) c << FileColumn::File;
  if (o.showSize) c << FileColumn::Size;
  if (o.showRate) c << FileColumn::Rate;
  c << FileColumn::Fav;
  return c;
}

QString FileListModel::OrderBy(FileColumn c, bool desc) {
  QString o;
  switch (c) {
    case FileColumn::Name: o = QStringLiteral("name"); break;
    case FileColumn::Size: o = QStringLiteral("size"); break;
    // SQLite's SUBSTR starting at position 0 returns one character fewer than asked, so this takes
    // the text before the first '|'. For "4|256|128", INSTR is 2 and the result is "4"; CAST then
    // makes it sort as a number.
    case FileColumn::Mapper: o = QStringLiteral("CAST(SUBSTR(info,0,INSTR(info,'|')) AS integer)"); break;
    case FileColumn::Prg: o = QStringLiteral("CAST(SUBSTR(%1,0,INSTR(%1,'|')) AS integer)").arg(kFileAfterMapper); break;
    // Takes everything after the second '|'. For "4|256|128|x" that is "128|x", and CAST keeps the
    // leading integer 128.
    case FileColumn::Chr: o = QStringLiteral("CAST(SUBSTR(%1,INSTR(%1,'|')+1) AS integer)").arg(kFileAfterMapper); break;
    case FileColumn::Rate: o = QStringLiteral("rate > 0"); break;
    case FileColumn::File:
    case FileColumn::Fav: return {};
  }
  return desc ? o + QStringLiteral(" DESC") : o;
}

// These keys carry a 2 suffix that sets them apart from the game list's keys for the same columns.
// Rate and Fav get an empty key.
QString FileListModel::WidthKey(FileColumn c) {
  switch (c) {
    case FileColumn::Name: return QStringLiteral("ColWidthName2");
    case FileColumn::Size: return QStringLiteral("ColWidthSize2");
    case FileColumn::Mapper: return QStringLiteral("ColWidthMap2");
    case FileColumn::Prg: return QStringLiteral("ColWidthPRG2");
    case FileColumn::Chr: return QStringLiteral("ColWidthCHR2");
    case FileColumn::File: return QStringLiteral("ColWidthFile");
    default: return {};
  }
}

QString FileListModel::Caption(FileColumn c) {
  switch (c) {
    case FileColumn::Name: return LangStr(105, QStringLiteral("Name"));
    case FileColumn::Mapper: return LangStr(17, QStringLiteral("Mapper"));
    case FileColumn::Prg: return QStringLiteral("PRG");
    case FileColumn::Chr: return QStringLiteral("CHR");
    case FileColumn::File: return LangStr(45, QStringLiteral("File"));
    case FileColumn::Size: return LangStr(18, QStringLiteral("Size"));
    case FileColumn::Rate: return LangStr(106, QStringLiteral("Rate"));
    case FileColumn::Fav: return {};
  }
  return {};
}

// Each setter goes through reset with the other two parts kept, so every change is a single model
// reset with the columns recomputed.
void FileListModel::setTable(ResultTablePtr table) { reset(std::move(table), m_options, m_game); }
void FileListModel::setOptions(const FileListOptions& o) { reset(m_table, o, m_game); }
void FileListModel::setGame(const TListRec& game) { reset(m_table, m_options, game); }

void FileListModel::reset(ResultTablePtr table, const FileListOptions& o, const TListRec& game) {
  beginResetModel();
  m_options = o;
  m_game = game;
  m_columns = ColumnsFor(o);
  // A null table, or one whose column count differs from the eight of FilesSQL's select, gives
  // zero rows.
  const int rows = table && table->columnCount() == kResultColumns ? table->rowCount() : 0;
  setRows(std::move(table), rows);
  endResetModel();
}

TListRec FileListModel::rec(int row) const {
  TListRec r;
  if (row < 0 || row >= m_rows) return r;
  // The row's id is its archive id (id_z7), not an id of the file. The archive and single-file
  // flags come from the selected game, and a run count above zero sets l.
  r.id = m_table->text(row, rIdZ7);
  r.b = m_game.b;
  r.one = m_game.one;
  r.l = m_table->integer(row, rRuns) > 0;
  return r;
}

QStringList FileListModel::infoFields(int row) const {
  const QString info = m_table->text(row, rInfo);
  return info.isEmpty() ? QStringList() : info.split(QLatin1Char('|'));
}

QString FileListModel::cellText(int row, FileColumn c) const {
  if (row < 0 || row >= m_rows) return {};
  const ResultTable& t = *m_table;
  switch (c) {
    case FileColumn::Name: return t.text(row, rName);
    case FileColumn::Mapper:
    case FileColumn::Prg:
    case FileColumn::Chr: {
      const QStringList f = infoFields(row);
      if (f.size() < 3) return {};
      if (c == FileColumn::Mapper) return NesMapperText(f);
      return c == FileColumn::Prg ? f[1] : f[2];
    }
    case FileColumn::File: return t.text(row, rInfo);
    case FileColumn::Size: return FormatSize(t.text(row, rSize), m_options.showByte);
    case FileColumn::Rate: return t.text(row, rRate);
    // Only a fav value of exactly 1 shows "Y". sectionPicture tests that text to decide on the
    // favourite picture.
    case FileColumn::Fav: return t.integer(row, rFav) == 1 ? QStringLiteral("Y") : QString();
  }
  return {};
}

QVariant FileListModel::sortKey(int row, FileColumn c) const {
  if (row < 0 || row >= m_rows) return {};
  const ResultTable& t = *m_table;
  switch (c) {
    case FileColumn::Name: return t.text(row, rName);
    case FileColumn::File: return t.text(row, rInfo);
    case FileColumn::Mapper:
    case FileColumn::Prg:
    case FileColumn::Chr: {
      const QStringList f = infoFields(row);
      const int i = c == FileColumn::Mapper ? 0 : (c == FileColumn::Prg ? 1 : 2);
      // A field missing from info gives an empty QVariant instead of a number.
      return i < f.size() ? QVariant(LeadingInteger(f[i])) : QVariant();
    }
    case FileColumn::Size: return QVariant(t.integer(row, rSize));
    case FileColumn::Rate: return QVariant(t.integer(row, rRate));
    case FileColumn::Fav: return QVariant(t.integer(row, rFav) == 1 ? 1 : 0);
  }
  return {};
}

bool FileListModel::lessThan(int a, int b, FileColumn c, bool descending) const {
  // CompareSortKeys gives the sign, and descending only flips which sign counts as less. Equal
  // keys are therefore never less in either direction.
  const int r = CompareSortKeys(sortKey(a, c), sortKey(b, c));
  return descending ? r > 0 : r < 0;
}

QString FileListModel::mapperText(int row) const {
  return columnOf(FileColumn::Mapper) >= 0 ? cellText(row, FileColumn::Mapper) : QString();
}

QVariant FileListModel::sectionPicture(int row, int section, int role) const {
  const FileColumn c = m_columns[section];
  // The rating role carries the rate as a real only on the Rate column. The favourite picture
  // appears only on a Fav cell that shows "Y".
  if (role == RatingRole) return c == FileColumn::Rate ? QVariant(m_table->real(row, rRate)) : QVariant();
  if (role == CellPictureRole && c == FileColumn::Fav && !cellText(row, c).isEmpty())
    return static_cast<int>(CellPicture::Favourite);
  return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
    return QAbstractTableModel::headerData(section, orientation, role);
  const FileColumn c = m_columns[section];
  switch (role) {
    case Qt::DisplayRole: return Caption(c);
    case Qt::TextAlignmentRole:
      return c == FileColumn::Name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    // -1 means no header picture. DecorationRole below asks this role again and passes the index
    // to headerPicture.
    case HeaderImageRole: return c == FileColumn::Rate ? 38 : (c == FileColumn::Fav ? 39 : -1);
    case Qt::DecorationRole: return headerPicture(headerData(section, orientation, HeaderImageRole));
    default: return {};
  }
}

}  // namespace kv
