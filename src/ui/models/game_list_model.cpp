#include "ui/models/game_list_model.h"

#include <QBrush>
#include <QFont>

#include "core/catalog_db.h"
#include "core/file_utils.h"
#include "core/lang.h"

namespace kv {

namespace {

const ListRowStyle kNoStyle;

const QString kJoin = QStringLiteral(
    " FROM [games] INNER JOIN [games_7z] ON [games].[id_z7] = [games_7z].[id] AND [games].[platform] = "
    "[games_7z].[platform]");

// Fields of games.info: the mapper, then PRG|CHR[|board].
const QString kAfterMapper = QStringLiteral("SUBSTR([games].[info],INSTR([games].[info],'|')+1)");

}  // namespace

GameListModel::GameListModel(QObject* parent) : QAbstractTableModel(parent) {
  m_table = std::make_shared<ResultTable>();
  m_columns = ColumnsFor(m_options);
}

QString GameListModel::SelectSQL(bool archiveView) {
  if (archiveView)
    return QStringLiteral(
               "SELECT [games_7z].[name],[games_7z].[platform],[games_7z].[7z],[games_7z].[id],[games_7z].[year],"
               "[games_7z].[publisher],[games_7z].[genre],[games_7z].[size],[games_7z].[pos],null,"
               "[games_7z].[rate],[games_7z].[one],[games_7z].[players],[games_7z].[irate],0,[games_7z].[mus]") +
           kJoin;
  return QStringLiteral(
             "SELECT [games].[name],[games].[platform],[games].[7z],[games].[id_z7],[games_7z].[year],"
             "[games_7z].[publisher],[games_7z].[genre],[games].[size],[games].[fav],[games].[info],"
             "[games].[rate],[games_7z].[one],[games_7z].[players],[games_7z].[irate],[games].[runs]") +
         kJoin;
}

QVector<GameColumn> GameListModel::ColumnsFor(const GameListOptions& o) {
  QVector<GameColumn> c{GameColumn::Name};
  if (o.showYear) c << GameColumn::Date;
  if (o.showPublisher) c << GameColumn::Publisher;
  if (o.showGenre) c << GameColumn::Genre;
  if (o.platform == 1 && !o.archiveView) c << GameColumn::Mapper << GameColumn::Prg << GameColumn::Chr;
  if (o.showSize) c << GameColumn::Size;
  if (o.showPlayers) c << GameColumn::Players;
  if (o.showRate) c << GameColumn::Rate;
  c << GameColumn::Icon;
  if (o.archiveView) c << GameColumn::Music;
  return c;
}

QString GameListModel::OrderBy(GameColumn c, bool archiveView, bool myRate, bool desc) {
  const QString t = archiveView ? QStringLiteral("_7z") : QString();
  const QString d = desc ? QStringLiteral(" DESC") : QString();
  switch (c) {
    case GameColumn::Name: return QStringLiteral("games") + t + QStringLiteral(".name") + d;
    case GameColumn::Date: return ReleaseDateOrderBy(QStringLiteral("games_7z.year"), d);
    case GameColumn::Publisher: return QStringLiteral("games_7z.publisher IS NULL, games_7z.publisher") + d;
    case GameColumn::Genre: return QStringLiteral("games_7z.genre IS NULL, games_7z.genre") + d;
    case GameColumn::Players: return QStringLiteral("games_7z.players IS NULL, games_7z.players") + d;
    case GameColumn::Size: return QStringLiteral("games") + t + QStringLiteral(".size") + d;
    case GameColumn::Mapper:
      return QStringLiteral("CAST(SUBSTR([games].[info],0,INSTR([games].[info],'|')) AS integer)") + d;
    case GameColumn::Prg:
      return QStringLiteral("CAST(SUBSTR(%1,0,INSTR(%1,'|')) AS integer)").arg(kAfterMapper) + d;
    case GameColumn::Chr:
      return QStringLiteral("CAST(SUBSTR(%1,INSTR(%1,'|')+1) AS integer)").arg(kAfterMapper) + d;
    // The file and favourites views show the favourite flag and the file's
    // own rating there, so they sort by those.
    case GameColumn::Icon:
      return (archiveView ? QStringLiteral("games_7z.pos = 1") : QStringLiteral("games.fav = 1")) + d;
    case GameColumn::Music: return archiveView ? QStringLiteral("games_7z.mus = 1") + d : QString();
    case GameColumn::Rate:
      if (!archiveView) return QStringLiteral("games.rate > 0") + d;
      return (myRate ? QStringLiteral("games_7z.rate > 0") : QStringLiteral("games_7z.irate IS NULL, games_7z.irate")) + d;
  }
  return {};
}

QString GameListModel::WidthKey(GameColumn c) {
  switch (c) {
    case GameColumn::Name: return QStringLiteral("ColWidthName");
    case GameColumn::Date: return QStringLiteral("ColWidthYear");
    case GameColumn::Publisher: return QStringLiteral("ColWidthPublisher");
    case GameColumn::Genre: return QStringLiteral("ColWidthGenre");
    case GameColumn::Size: return QStringLiteral("ColWidthSize");
    case GameColumn::Mapper: return QStringLiteral("ColWidthMap");
    case GameColumn::Prg: return QStringLiteral("ColWidthPRG");
    case GameColumn::Chr: return QStringLiteral("ColWidthCHR");
    default: return {};
  }
}

QString GameListModel::Caption(GameColumn c) {
  switch (c) {
    case GameColumn::Name: return LangStr(105, QStringLiteral("Name"));
    case GameColumn::Date: return LangStr(21, QStringLiteral("Date"));
    case GameColumn::Publisher: return LangStr(194, QStringLiteral("Publisher / Developer"));
    case GameColumn::Genre: return LangStr(20, QStringLiteral("Genre"));
    case GameColumn::Mapper: return LangStr(17, QStringLiteral("Mapper"));
    case GameColumn::Prg: return QStringLiteral("PRG");
    case GameColumn::Chr: return QStringLiteral("CHR");
    case GameColumn::Size: return LangStr(18, QStringLiteral("Size"));
    case GameColumn::Players: return QStringLiteral(" P");
    case GameColumn::Rate: return LangStr(106, QStringLiteral("Rate"));
    case GameColumn::Icon: return QStringLiteral(" O");
    case GameColumn::Music: return QStringLiteral(" M");
  }
  return {};
}

bool GameListModel::tableFits(const ResultTablePtr& t) const {
  return t && t->columnCount() == (m_options.archiveView ? kArchiveResultColumns : kFileResultColumns);
}

void GameListModel::setTable(ResultTablePtr table) { reset(std::move(table), m_options); }

void GameListModel::setOptions(const GameListOptions& o) { reset(m_table, o); }

void GameListModel::reset(ResultTablePtr table, const GameListOptions& o) {
  beginResetModel();
  m_table = table ? std::move(table) : std::make_shared<ResultTable>();
  m_options = o;
  m_columns = ColumnsFor(o);
  m_rows = tableFits(m_table) ? m_table->rowCount() : 0;
  m_styles.clear();
  endResetModel();
}

void GameListModel::setRowStyleHook(RowStyleHook hook) {
  m_styleHook = std::move(hook);
  refreshRowStyles();
}

void GameListModel::refreshRowStyles() {
  m_styles.clear();
  if (m_rows > 0 && !m_columns.isEmpty())
    Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, static_cast<int>(m_columns.size()) - 1),
                       {Qt::ForegroundRole, Qt::FontRole});
}

TListRec GameListModel::rec(int row) const {
  TListRec r;
  if (row < 0 || row >= m_rows) return r;
  r.id = m_table->text(row, rId);
  r.b = m_table->integer(row, r7z) != 0;
  r.one = m_table->integer(row, rOne) != 0;
  r.l = m_table->integer(row, rRuns) > 0;
  return r;
}

int GameListModel::platformOf(int row) const {
  return row >= 0 && row < m_rows ? static_cast<int>(m_table->integer(row, rPlatform)) : 0;
}

QString GameListModel::caption(int row) const { return row >= 0 && row < m_rows ? m_table->text(row, rName) : QString(); }

QStringList GameListModel::infoFields(int row) const {
  if (m_table->isNull(row, rInfo)) return {};
  const QString info = m_table->text(row, rInfo);
  return info.isEmpty() ? QStringList() : info.split(QLatin1Char('|'));
}

QString GameListModel::cellText(int row, GameColumn c) const {
  if (row < 0 || row >= m_rows) return {};
  const ResultTable& t = *m_table;
  switch (c) {
    case GameColumn::Name: return t.text(row, rName);
    case GameColumn::Date: return ReleaseDateText(t.text(row, rYear));
    case GameColumn::Publisher: return t.text(row, rPublisher);
    case GameColumn::Genre: return t.text(row, rGenre);
    case GameColumn::Mapper:
    case GameColumn::Prg:
    case GameColumn::Chr: {
      if (platformOf(row) != 1) return {};
      const QStringList f = infoFields(row);
      if (f.size() < 3) return {};
      if (c == GameColumn::Mapper) return NesMapperText(f);
      return c == GameColumn::Prg ? f[1] : f[2];
    }
    case GameColumn::Size: return FormatSize(t.text(row, rSize), m_options.showByte);
    case GameColumn::Players: return t.text(row, rPlayers);
    case GameColumn::Rate: {
      const QString v = t.text(row, m_options.archiveView && !m_options.myRate ? rIRate : rRate);
      return v.isEmpty() ? QStringLiteral("0") : v;
    }
    case GameColumn::Icon: return t.integer(row, rIcon) == 1 ? QStringLiteral("Y") : QString();
    case GameColumn::Music:
      return m_options.archiveView && t.integer(row, rMus) == 1 ? QStringLiteral("Y") : QString();
  }
  return {};
}

QVariant GameListModel::sortKey(int row, GameColumn c) const {
  if (row < 0 || row >= m_rows) return {};
  const ResultTable& t = *m_table;
  switch (c) {
    case GameColumn::Name: return t.text(row, rName);
    case GameColumn::Publisher: return t.isNull(row, rPublisher) ? QVariant() : QVariant(t.text(row, rPublisher));
    case GameColumn::Genre: return t.isNull(row, rGenre) ? QVariant() : QVariant(t.text(row, rGenre));
    case GameColumn::Players: return t.isNull(row, rPlayers) ? QVariant() : QVariant(t.text(row, rPlayers));
    case GameColumn::Date: {
      // One ascending number: year, month and day of a date; the expected,
      // cancelled and undated games after every date. lessThan knows both
      // directions.
      const QString y = t.text(row, rYear);
      qint64 group = 0, ymd = 0;
      if (y.isEmpty())
        group = 3;
      else if (y == kCancelledMarker)
        group = 2;
      else if (y == kExpectedMarker)
        group = 1;
      else if (y.size() == 4)
        ymd = LeadingInteger(y) * 10000;
      else if (y.size() == 7)
        ymd = LeadingInteger(y.mid(3, 4)) * 10000 + LeadingInteger(y.left(2)) * 100;
      else if (y.size() == 10)
        ymd = LeadingInteger(y.mid(6, 4)) * 10000 + LeadingInteger(y.mid(3, 2)) * 100 + LeadingInteger(y.left(2));
      return QVariant(group * 100000000LL + ymd);
    }
    case GameColumn::Mapper:
    case GameColumn::Prg:
    case GameColumn::Chr: {
      const QStringList f = infoFields(row);
      const int i = c == GameColumn::Mapper ? 0 : (c == GameColumn::Prg ? 1 : 2);
      return i < f.size() ? QVariant(LeadingInteger(f[i])) : QVariant();
    }
    case GameColumn::Size: return QVariant(t.integer(row, rSize));
    case GameColumn::Rate:
      return QVariant(t.real(row, m_options.archiveView && !m_options.myRate ? rIRate : rRate));
    case GameColumn::Icon: return QVariant(t.integer(row, rIcon) == 1 ? 1 : 0);
    case GameColumn::Music: return QVariant(m_options.archiveView && t.integer(row, rMus) == 1 ? 1 : 0);
  }
  return {};
}

bool GameListModel::lessThan(int a, int b, GameColumn c, bool descending) const {
  if (c == GameColumn::Date) return ReleaseDateLess(m_table->text(a, rYear), m_table->text(b, rYear), descending);
  const int r = CompareSortKeys(sortKey(a, c), sortKey(b, c));
  return descending ? r > 0 : r < 0;
}

int GameListModel::findRow(const QString& text, int start, bool wrap) const {
  return FindCaption([this](int r) { return m_table->text(r, rName); }, m_rows, text, start, wrap);
}

int GameListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int GameListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

ListRowStyle GameListModel::rowStyle(int row) const {
  if (!m_styleHook) return kNoStyle;
  auto it = m_styles.constFind(row);
  if (it != m_styles.constEnd()) return *it;
  ListRowInfo info;
  info.fileList = false;
  info.row = row;
  info.caption = caption(row);
  info.platform = platformOf(row);
  if (columnOf(GameColumn::Mapper) >= 0) info.mapperText = cellText(row, GameColumn::Mapper);
  info.rec = rec(row);
  return *m_styles.insert(row, m_styleHook(info));
}

QVariant GameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns.size()) return {};
  const int row = index.row();
  const GameColumn c = m_columns[index.column()];
  switch (role) {
    case Qt::DisplayRole: return cellText(row, c);
    case Qt::TextAlignmentRole:
      return c == GameColumn::Name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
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

QVariant GameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
    return QAbstractTableModel::headerData(section, orientation, role);
  const GameColumn c = m_columns[section];
  switch (role) {
    case Qt::DisplayRole: return Caption(c);
    case Qt::TextAlignmentRole:
      return c == GameColumn::Name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    case HeaderImageRole:
      switch (c) {
        case GameColumn::Players: return 46;
        case GameColumn::Rate: return 38;
        case GameColumn::Icon: return m_options.archiveView ? 41 : 39;
        case GameColumn::Music: return 49;
        default: return -1;
      }
    default: return {};
  }
}

QModelIndexList GameListModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                     Qt::MatchFlags flags) const {
  // Type-ahead: captions that begin with the typed text, ignoring case.
  const bool typeAhead = role == Qt::DisplayRole && hits == 1 &&
                         (flags.toInt() & Qt::MatchTypeMask) == Qt::MatchStartsWith &&
                         !flags.testFlag(Qt::MatchCaseSensitive) &&
                         value.typeId() == QMetaType::QString;
  if (!typeAhead) return QAbstractTableModel::match(start, role, value, hits, flags);
  const int row = findRow(value.toString(), start.isValid() ? start.row() : 0, flags.testFlag(Qt::MatchWrap));
  if (row < 0) return {};
  return {index(row, 0)};
}

}  // namespace kv
