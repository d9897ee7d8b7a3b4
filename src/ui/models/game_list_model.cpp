/*
 * Builds the SQL for the game list in two shapes and serves the rows of the result table that
 * query fills. The archive view has one row per game of games_7z; the file view has one row per
 * file of games joined to its game. SelectSQL fixes the column layout both shapes share, and
 * ListSQL and SearchNamesSQL wrap it with conditions, ordering and optional rowid ranges. OrderBy
 * produces the ORDER BY text, which OrderTerms and NameOrderColumn take apart again. The options'
 * view decides the columns, the result layout a table must have, and the columns the rate, icon
 * and music cells read.
 */
#include "ui/models/game_list_model.h"

#include <QRegularExpression>

#include "core/catalog_db.h"
#include "core/file_utils.h"
#include "core/lang.h"

namespace kv {

// The base class reads name and platform at its own fixed positions, so these two result positions
// must stay equal to them.
static_assert(GameListModel::rName == ListModelBase::kNameResultColumn &&
              GameListModel::rPlatform == ListModelBase::kPlatformResultColumn);

namespace {

// Joins each file to its game by archive id and platform. SelectSQL ends with this text so that
// ListSQL can cut it off with truncate and put its own FROM in its place.
const QString kJoin = QStringLiteral(
    " FROM [games] INNER JOIN [games_7z] ON [games].[id_z7] = [games_7z].[id] AND [games].[platform] = "
    "[games_7z].[platform]");

// Fields of games.info: the mapper, then PRG|CHR[|board].
const QString kAfterMapper = QStringLiteral("SUBSTR([games].[info],INSTR([games].[info],'|')+1)");

}  // namespace

GameListModel::GameListModel(QObject* parent) : ListModelBase(false, parent) { m_columns = ColumnsFor(m_options); }

QString GameListModel::SelectSQL(bool archiveView) {
  // The two selects line up column by column: the archive one puts null where the file one has
  // info and 0 where it has runs, and adds mus at the end. The same result positions therefore
  // read either view. The ninth column is pos in one view and fav in the other, matching the Icon
  // ordering.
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

namespace {
// " < 38" for All Systems, " = id" for one platform, after [games].[platform].
QString platformCondition(int platform) {
  return platform > 0 ? QStringLiteral(" = ") + QString::number(platform) : QStringLiteral(" < 38");
}
}  // namespace

namespace {
const QRegularExpression& filesColumn() {
  // Matches a reference to the games table, bare or bracketed, that is not the tail of a longer
  // name. "games.fav = 1" and "[games].[size]" match; "games_7z.name" and "my_games.x" do not.
  static const QRegularExpression re(QStringLiteral("(^|[^A-Za-z0-9_])\\[?games\\]?\\."));
  return re;
}
}  // namespace

QString GameListModel::ScanTable(bool archiveView, int platform, const QString& orderBy) {
  // Empty when the list query does not walk one table in rowid order. That happens when a single
  // platform reads through its index, or when an archive list ordered by file columns goes through
  // the grouped join.
  if (platform > 0 || (archiveView && orderBy.contains(filesColumn()))) return {};
  return archiveView ? QStringLiteral("games_7z") : QStringLiteral("games");
}

QString GameListModel::ListSQL(bool archiveView, int platform, const QString& conditions, const QString& orderBy,
                               bool rowidRange, const QStringList& extraColumns) {
  // Extra columns follow the standard ones in the select list, so the standard result positions
  // stay put.
  const QString extra = extraColumns.isEmpty() ? QString() : QLatin1Char(',') + extraColumns.join(QLatin1Char(','));
  // Ordering by a file column needs the files joined in, so games come grouped by archive id. This
  // shape adds neither the extra columns nor a rowid range.
  if (archiveView && orderBy.contains(filesColumn()))
    return SelectSQL(true) + QStringLiteral(" WHERE [games].[platform] ") + platformCondition(platform) + conditions +
           QStringLiteral(" GROUP BY [games_7z].[id]");
  // The caller binds the two ? placeholders, and the range applies to the table ScanTable names.
  const QString range = rowidRange ? QStringLiteral("[%1].rowid BETWEEN ? AND ? AND ").arg(ScanTable(archiveView, platform))
                                   : QString();
  if (archiveView) {
    // One row per game without grouping the joined files: a game is in when
    // one of its files meets the conditions. Scanned in table order; a
    // single platform reads through its index.
    QString sql = SelectSQL(true);
    // Cutting at kJoin leaves the bare select list, which ends after its last column.
    sql.truncate(sql.indexOf(kJoin));
    sql += extra + QStringLiteral(" FROM [games_7z] WHERE ") + range;
    // A single platform adds a direct test on games_7z so its index can serve. All Systems leaves
    // the outer table unfiltered and tests the platform only inside EXISTS.
    if (platform > 0) sql += QStringLiteral("[games_7z].[platform] = ") + QString::number(platform) + QStringLiteral(" AND ");
    return sql + QStringLiteral("EXISTS (SELECT 1 FROM [games] WHERE [games].[id_z7] = [games_7z].[id] AND "
                                "[games].[platform] = [games_7z].[platform] AND [games].[platform] ") +
           platformCondition(platform) + conditions + QLatin1Char(')');
  }
  // The files in table order, each joined to its game by key; All Systems
  // must not walk the platform index, which reads the table out of order.
  QString sql = SelectSQL(false);
  sql.truncate(sql.indexOf(kJoin));
  // In SQLite a CROSS JOIN keeps [games] as the outer loop, and the unary + before the platform
  // column keeps the planner off its index, so All Systems walks [games] in rowid order. Files
  // named version.nfo in any case never become rows.
  return sql + extra + QStringLiteral(" FROM [games] CROSS JOIN [games_7z] ON [games].[id_z7] = [games_7z].[id] AND "
                              "[games].[platform] = [games_7z].[platform] WHERE ") +
         range + (platform > 0 ? QStringLiteral("[games].[platform] ") : QStringLiteral("+[games].[platform] ")) +
         platformCondition(platform) + conditions + QStringLiteral(" AND LOWER([games].[name]) <> 'version.nfo'");
}

// Returns the name-search query and its bound parameters in one of three shapes, chosen by the
// view and by whether conditions are given.
SqlCondition GameListModel::SearchNamesSQL(bool archiveView, int platform, const SqlCondition& conditions,
                                           bool rowidRange) {
  // Without conditions the files are read alone: their game's platform
  // comes with them, and the list's rows are the games they may belong to.
  if (archiveView && conditions.isEmpty())
    return {QStringLiteral("SELECT [games].[id_z7],[games].[name],[games].[platform] FROM [games] WHERE ") +
                (rowidRange ? QStringLiteral("[games].rowid BETWEEN ? AND ? AND ") : QString()) +
                (platform > 0 ? QStringLiteral("[games].[platform] ") : QStringLiteral("+[games].[platform] ")) +
                platformCondition(platform),
            {}};
  // With conditions, the files are joined to their games so the conditions may test either table,
  // and their parameters are passed along unchanged.
  if (archiveView)
    return {QStringLiteral("SELECT [games].[id_z7],[games].[name],[games].[platform] FROM [games] CROSS JOIN [games_7z] ON "
                           "[games].[id_z7] = [games_7z].[id] AND [games].[platform] = [games_7z].[platform] WHERE ") +
                (rowidRange ? QStringLiteral("[games].rowid BETWEEN ? AND ? AND ") : QString()) +
                (platform > 0 ? QStringLiteral("[games].[platform] ") : QStringLiteral("+[games].[platform] ")) +
                platformCondition(platform) + conditions.sql,
            conditions.params};
  // The file view searches game names only, reading id and name from games_7z. The conditions and
  // their parameters play no part, and with a platform set no rowid range is added.
  return {QStringLiteral("SELECT [id],[name] FROM [games_7z]") +
              (platform > 0 ? QStringLiteral(" WHERE [platform] = ") + QString::number(platform)
                            : rowidRange ? QStringLiteral(" WHERE [games_7z].rowid BETWEEN ? AND ?") : QString()),
          {}};
}

QString GameListModel::DefaultOrderBy(bool archiveView) {
  return archiveView ? QStringLiteral("[games_7z].[name]") : QStringLiteral("[games].[name]");
}

int GameListModel::NameOrderColumn(const QString& orderBy, bool archiveView, bool* desc) {
  // For example, " [games].[name] desc " is trimmed and loses its case-insensitive " DESC",
  // leaving "[games].[name]". That returns rName with *desc true in the file view, but -1 in the
  // archive view. desc is written only on a match.
  QString o = orderBy.trimmed();
  const bool d = o.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive);
  if (d) o.chop(5);
  o = o.trimmed();
  const bool name = archiveView ? (o == QLatin1String("[games_7z].[name]") || o == QLatin1String("games_7z.name"))
                                : (o == QLatin1String("[games].[name]") || o == QLatin1String("games.name"));
  if (!name) return -1;
  if (desc) *desc = d;
  return rName;
}

// Splits an ORDER BY text into terms; commas inside parentheses or single quotes stay within a
// term. "CAST(SUBSTR(a,0,INSTR(a,'|')) AS integer) DESC, games.name" gives two terms: the CAST
// expression descending, then games.name ascending.
QVector<GameListModel::OrderTerm> GameListModel::OrderTerms(const QString& orderBy) {
  QVector<OrderTerm> terms;
  const auto add = [&](QString term) {
    term = term.trimmed();
    OrderTerm t;
    // A trailing ASC or DESC in any case is cut off. A term with nothing left is dropped, so an
    // empty text gives no terms.
    if (term.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive)) {
      t.descending = true;
      term.chop(5);
    } else if (term.endsWith(QLatin1String(" ASC"), Qt::CaseInsensitive)) {
      term.chop(4);
    }
    t.expression = term.trimmed();
    if (!t.expression.isEmpty()) terms << t;
  };
  int depth = 0;
  bool quoted = false;
  qsizetype start = 0;
  for (qsizetype i = 0; i < orderBy.size(); ++i) {
    const QChar c = orderBy.at(i);
    // Inside quotes no parenthesis or comma counts. The closing quote falls through here but
    // changes nothing.
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (quoted) continue;
    if (c == QLatin1Char('(')) ++depth;
    if (c == QLatin1Char(')')) --depth;
    if (c == QLatin1Char(',') && depth == 0) {
      add(orderBy.mid(start, i - start));
      start = i + 1;
    }
  }
  add(orderBy.mid(start));
  return terms;
}

QVector<GameColumn> GameListModel::ColumnsFor(const GameListOptions& o) {
  // Name leads and Icon always follows the optional columns. Mapper, Prg and Chr appear only for
  // platform 1 in the file view, and Music only in the archive view. For example, the archive view
  // with year and rate on gives Name, Date, Rate, Icon, Music.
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
  // t picks the table whose name and size the view lists: games_7z in the archive view, games
  // otherwise.
  const QString t = archiveView ? QStringLiteral("_7z") : QString();
  const QString d = desc ? QStringLiteral(" DESC") : QString();
  switch (c) {
    // These unbracketed forms, such as "games_7z.name", are also recognised by NameOrderColumn.
    case GameColumn::Name: return QStringLiteral("games") + t + QStringLiteral(".name") + d;
    case GameColumn::Date: return ReleaseDateOrderBy(QStringLiteral("games_7z.year"), d);
    // The IS NULL term puts rows that have a value first. DESC goes only on the second term, so
    // empty publishers, genres and player counts stay last in both directions.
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
      // The file view sorts only by whether the file has a rating. The archive view does the same
      // with its own rate under myRate, and otherwise sorts by irate value with nulls last.
      if (!archiveView) return QStringLiteral("games.rate > 0") + d;
      return (myRate ? QStringLiteral("games_7z.rate > 0") : QStringLiteral("games_7z.irate IS NULL, games_7z.irate")) + d;
  }
  return {};
}

// These keys lack the 2 suffix of the file list's keys. Players, Rate, Icon and Music get an empty
// key.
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
  // The column count must match the current view's select, so a table filled for the other view
  // shows no rows.
  return t && t->columnCount() == (m_options.archiveView ? kArchiveResultColumns : kFileResultColumns);
}

void GameListModel::setTable(ResultTablePtr table) { reset(std::move(table), m_options); }

void GameListModel::setOptions(const GameListOptions& o) { reset(m_table, o); }

// Options, columns and rows all change inside one begin/end pair, so attached views refresh once.
void GameListModel::reset(ResultTablePtr table, const GameListOptions& o) {
  beginResetModel();
  m_options = o;
  m_columns = ColumnsFor(o);
  const int rows = tableFits(table) ? table->rowCount() : 0;
  setRows(std::move(table), rows);
  endResetModel();
}

TListRec GameListModel::rec(int row) const {
  TListRec r;
  if (row < 0 || row >= m_rows) return r;
  r.id = m_table->text(row, rId);
  // b and one come from the row itself; in the archive view's select the runs slot holds 0.
  r.b = m_table->integer(row, r7z) != 0;
  r.one = m_table->integer(row, rOne) != 0;
  r.l = m_table->integer(row, rRuns) > 0;
  return r;
}

QStringList GameListModel::infoFields(int row) const {
  // A NULL info, as the archive view's select gives, yields no fields.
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
      // A list over all systems mixes platforms, so only rows of platform 1 show the NES fields.
      if (platformOf(row) != 1) return {};
      const QStringList f = infoFields(row);
      if (f.size() < 3) return {};
      if (c == GameColumn::Mapper) return NesMapperText(f);
      return c == GameColumn::Prg ? f[1] : f[2];
    }
    case GameColumn::Size: return FormatSize(t.text(row, rSize), m_options.showByte);
    case GameColumn::Players: return t.text(row, rPlayers);
    case GameColumn::Rate: {
      // In the archive view without myRate the cell reads irate; otherwise it reads rate. An empty
      // value shows as 0.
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
    // A NULL value becomes an empty QVariant, which keeps it apart from an empty string.
    case GameColumn::Publisher: return t.isNull(row, rPublisher) ? QVariant() : QVariant(t.text(row, rPublisher));
    case GameColumn::Genre: return t.isNull(row, rGenre) ? QVariant() : QVariant(t.text(row, rGenre));
    case GameColumn::Players: return t.isNull(row, rPlayers) ? QVariant() : QVariant(t.text(row, rPlayers));
    case GameColumn::Date: {
      // One ascending number: year, month and day of a date; the expected,
      // cancelled and undated games after every date. lessThan knows both
      // directions.
      const QString y = t.text(row, rYear);
      qint64 group = 0, ymd = 0;
      // "1994" gives 19940000, "05.1994" gives 19940500 and "17.05.1994" gives 19940517, so a year
      // alone sorts before the dated releases of that year. The expected marker gives 100000000,
      // cancelled 200000000 and empty 300000000. A text of any other length keeps 0.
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
      // A field missing from info gives an empty QVariant instead of a number.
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
  // Dates compare through ReleaseDateLess on the raw texts, not through the numeric key.
  if (c == GameColumn::Date) return ReleaseDateLess(m_table->text(a, rYear), m_table->text(b, rYear), descending);
  const int r = CompareSortKeys(sortKey(a, c), sortKey(b, c));
  return descending ? r > 0 : r < 0;
}

QString GameListModel::mapperText(int row) const {
  return columnOf(GameColumn::Mapper) >= 0 ? cellText(row, GameColumn::Mapper) : QString();
}

QVariant GameListModel::sectionPicture(int row, int section, int role) const {
  const GameColumn c = m_columns[section];
  // The rating picture gets the real rating from sortKey, and only on the Rate column.
  if (role == RatingRole) return c == GameColumn::Rate ? sortKey(row, c) : QVariant();
  // An empty cell, such as an Icon or Music cell not set to "Y", gets no picture.
  if (role != CellPictureRole || cellText(row, c).isEmpty()) return {};
  // The " O" column is the cover in the archive view and the favourite flag
  // in the others.
  if (c == GameColumn::Icon)
    return static_cast<int>(m_options.archiveView ? CellPicture::Cover : CellPicture::Favourite);
  if (c == GameColumn::Music) return static_cast<int>(CellPicture::Music);
  return {};
}

QVariant GameListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
    return QAbstractTableModel::headerData(section, orientation, role);
  const GameColumn c = m_columns[section];
  // The narrow picture columns (" P", " O", " M") show their picture alone:
  // beside it their caption would be cut to a stray letter. It stays their
  // tip.
  const auto pictureOnly = [&] {
    // DecorationRole goes through HeaderImageRole to headerPicture, so a column keeps its caption
    // when no valid picture comes back.
    return (c == GameColumn::Players || c == GameColumn::Icon || c == GameColumn::Music) &&
           headerData(section, orientation, Qt::DecorationRole).isValid();
  };
  switch (role) {
    case Qt::DisplayRole: return pictureOnly() ? QString() : Caption(c);
    case Qt::ToolTipRole: return Caption(c).trimmed();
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
    case Qt::DecorationRole: return headerPicture(headerData(section, orientation, HeaderImageRole));
    default: return {};
  }
}

}  // namespace kv
