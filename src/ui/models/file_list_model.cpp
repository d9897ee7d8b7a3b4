#include "ui/models/file_list_model.h"

#include <QBrush>
#include <QFont>

#include "core/file_utils.h"
#include "core/lang.h"

namespace kv {

namespace {
const ListRowStyle kNoStyle;
const QString kAfterMapper = QStringLiteral("SUBSTR(info,INSTR(info,'|')+1)");
}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {
  m_table = std::make_shared<ResultTable>();
  m_columns = ColumnsFor(m_options);
}

QString FileListModel::FilesSQL(int platform, const QString& gameId, bool showSize, const QString& filter) {
  bool ok = false;
  const qint64 id = gameId.trimmed().toLongLong(&ok);
  return QStringLiteral("SELECT name,platform") + (showSize ? QStringLiteral(",size") : QStringLiteral(",NULL")) +
         QStringLiteral(",info,fav,id_z7,rate,runs FROM games WHERE platform = ") + QString::number(platform) +
         QStringLiteral(" AND id_z7 = ") + (ok ? QString::number(id) : QStringLiteral("NULL")) + filter +
         QStringLiteral(" ORDER BY ");
}

QVector<FileColumn> FileListModel::ColumnsFor(const FileListOptions& o) {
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
    case FileColumn::Mapper: o = QStringLiteral("CAST(SUBSTR(info,0,INSTR(info,'|')) AS integer)"); break;
    case FileColumn::Prg: o = QStringLiteral("CAST(SUBSTR(%1,0,INSTR(%1,'|')) AS integer)").arg(kAfterMapper); break;
    case FileColumn::Chr: o = QStringLiteral("CAST(SUBSTR(%1,INSTR(%1,'|')+1) AS integer)").arg(kAfterMapper); break;
    case FileColumn::Rate: o = QStringLiteral("rate > 0"); break;
    case FileColumn::File:
    case FileColumn::Fav: return {};
  }
  return desc ? o + QStringLiteral(" DESC") : o;
}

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

void FileListModel::setTable(ResultTablePtr table) { reset(std::move(table), m_options, m_game); }
void FileListModel::setOptions(const FileListOptions& o) { reset(m_table, o, m_game); }
void FileListModel::setGame(const TListRec& game) { reset(m_table, m_options, game); }

void FileListModel::reset(ResultTablePtr table, const FileListOptions& o, const TListRec& game) {
  beginResetModel();
  m_table = table ? std::move(table) : std::make_shared<ResultTable>();
  m_options = o;
  m_game = game;
  m_columns = ColumnsFor(o);
  m_rows = m_table->columnCount() == kResultColumns ? m_table->rowCount() : 0;
  m_styles.clear();
  endResetModel();
}

void FileListModel::setRowStyleHook(RowStyleHook hook) {
  m_styleHook = std::move(hook);
  refreshRowStyles();
}

void FileListModel::refreshRowStyles() {
  m_styles.clear();
  if (m_rows > 0 && !m_columns.isEmpty())
    Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, static_cast<int>(m_columns.size()) - 1),
                       {Qt::ForegroundRole, Qt::FontRole});
}

TListRec FileListModel::rec(int row) const {
  TListRec r;
  if (row < 0 || row >= m_rows) return r;
  r.id = m_table->text(row, rIdZ7);
  r.b = m_game.b;
  r.one = m_game.one;
  r.l = m_table->integer(row, rRuns) > 0;
  return r;
}

int FileListModel::platformOf(int row) const {
  return row >= 0 && row < m_rows ? static_cast<int>(m_table->integer(row, rPlatform)) : 0;
}

QString FileListModel::caption(int row) const { return row >= 0 && row < m_rows ? m_table->text(row, rName) : QString(); }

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
      return i < f.size() ? QVariant(LeadingInteger(f[i])) : QVariant();
    }
    case FileColumn::Size: return QVariant(t.integer(row, rSize));
    case FileColumn::Rate: return QVariant(t.integer(row, rRate));
    case FileColumn::Fav: return QVariant(t.integer(row, rFav) == 1 ? 1 : 0);
  }
  return {};
}

bool FileListModel::lessThan(int a, int b, FileColumn c, bool descending) const {
  const int r = CompareSortKeys(sortKey(a, c), sortKey(b, c));
  return descending ? r > 0 : r < 0;
}

int FileListModel::findRow(const QString& text, int start, bool wrap) const {
  return FindCaption([this](int r) { return m_table->text(r, rName); }, m_rows, text, start, wrap);
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

ListRowStyle FileListModel::rowStyle(int row) const {
  if (!m_styleHook) return kNoStyle;
  auto it = m_styles.constFind(row);
  if (it != m_styles.constEnd()) return *it;
  ListRowInfo info;
  info.fileList = true;
  info.row = row;
  info.caption = caption(row);
  info.platform = platformOf(row);
  if (columnOf(FileColumn::Mapper) >= 0) info.mapperText = cellText(row, FileColumn::Mapper);
  info.rec = rec(row);
  return *m_styles.insert(row, m_styleHook(info));
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns.size()) return {};
  const int row = index.row();
  const FileColumn c = m_columns[index.column()];
  switch (role) {
    case Qt::DisplayRole: return cellText(row, c);
    case Qt::TextAlignmentRole:
      return c == FileColumn::Name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    case Qt::ForegroundRole: {
      const ListRowStyle s = rowStyle(row);
      return s.color.isValid() ? QVariant(QBrush(s.color)) : QVariant();
    }
    case Qt::FontRole: {
      if (!rowStyle(row).bold) return {};
      QFont f;
      f.setBold(true);
      return f;
    }
    case SortKeyRole: return sortKey(row, c);
    case PlatformRole: return platformOf(row);
    default: return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
    return QAbstractTableModel::headerData(section, orientation, role);
  const FileColumn c = m_columns[section];
  switch (role) {
    case Qt::DisplayRole: return Caption(c);
    case Qt::TextAlignmentRole:
      return c == FileColumn::Name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    case HeaderImageRole: return c == FileColumn::Rate ? 38 : (c == FileColumn::Fav ? 39 : -1);
    default: return {};
  }
}

QModelIndexList FileListModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                     Qt::MatchFlags flags) const {
  const bool typeAhead = role == Qt::DisplayRole && hits == 1 &&
                         (flags.toInt() & Qt::MatchTypeMask) == Qt::MatchStartsWith &&
                         !flags.testFlag(Qt::MatchCaseSensitive) && value.typeId() == QMetaType::QString;
  if (!typeAhead) return QAbstractTableModel::match(start, role, value, hits, flags);
  const int row = findRow(value.toString(), start.isValid() ? start.row() : 0, flags.testFlag(Qt::MatchWrap));
  if (row < 0) return {};
  return {index(row, 0)};
}

}  // namespace kv
