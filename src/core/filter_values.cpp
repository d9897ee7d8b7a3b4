// Filter value lists: the years, publishers, genres and NES fields that
// fill the filter combo boxes, each under the other filters, and the
// lookups of a platform and a game name.
#include "core/filter_sql.h"

#include <QSet>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/filter_sql_internal.h"
#include "core/lang.h"
#include "core/parallel_chunks.h"

namespace kv {

using filter_sql_detail::allText;
using filter_sql_detail::column;

// ---------------------------------------------------------------------------
// Value lists

namespace {

const QString kGamesJoin = QStringLiteral(
    "FROM [games] INNER JOIN [games_7z] ON [games].[id_z7] = [games_7z].[id] AND [games].[platform] = "
    "[games_7z].[platform]");
// The values of games with a file under the other filters: the same values
// as over the join of games and files, read once per game rather than once
// per file. The other filters (%1) go inside, where both tables are seen.
const QString kHasFile = QStringLiteral(
    "EXISTS (SELECT 1 FROM [games] WHERE [games].[id_z7] = [games_7z].[id] AND [games].[platform] = "
    "[games_7z].[platform]%1)");

struct OtherFilter {
  FilterBox box;
  const char* column;
};

// The WHERE tail of a value list: search, platform, the other filters, NES.
SqlCondition valueListWhere(const FilterState& s, std::initializer_list<OtherFilter> others) {
  const QString table = s.catalogView ? QStringLiteral("catalog") : QStringLiteral("games_7z");
  SqlCondition w = GetSearch(s);
  if (s.platform > 0) w.append(QStringLiteral(" AND %1 = ?").arg(column(table, QStringLiteral("platform"))), s.platform);
  for (const OtherFilter& f : others) w = BuildFilterSQL(w, s, f.box, table, QLatin1String(f.column));
  w += NesFilterSQL(s);
  return w;
}

ResultTablePtr runQuery(const QString& sqlWithTail, const SqlCondition& w) {
  if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
  return MainDB->query(sqlWithTail.arg(w.sql), w.params);
}

// Sorted without regard to case; a value that differs from an earlier one
// only in case is dropped (the filter matches both alike).
QStringList sortedUnique(QStringList items) {
  std::stable_sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  QStringList out;
  for (const QString& s : items)
    if (out.isEmpty() || out.last().compare(s, Qt::CaseInsensitive) != 0) out << s;
  return out;
}

// Each distinct stored value of the columns once: a catalogue repeats a few
// hundred publishers and genres over its games, so the values are told
// apart by their stored bytes before any is decoded. One pass over the rows
// (on several threads for a large table) serves all the columns; the
// callers sort what they get.
std::vector<QStringList> distinctValues(const ResultTable& t, const std::vector<int>& cols) {
  using Seen = std::unordered_set<std::string_view>;
  struct Share {
    std::vector<Seen> seen;
    std::vector<QStringList> numbers;  // numeric cells, rare, kept as they read
  };
  const qsizetype rows = t.rowCount();
  const unsigned threads = rows >= 32768 ? 8u : 1u;
  const qsizetype chunk = std::max<qsizetype>(1, (rows + threads - 1) / threads);
  std::vector<Share> shares(static_cast<size_t>((rows + chunk - 1) / chunk));
  ForEachChunk(rows, chunk, threads, [&](qsizetype begin, qsizetype end) {
    Share& sh = shares[static_cast<size_t>(begin / chunk)];
    sh.seen.resize(cols.size());
    sh.numbers.resize(cols.size());
    for (qsizetype r = begin; r < end; ++r) {
      for (size_t c = 0; c < cols.size(); ++c) {
        const int row = static_cast<int>(r);
        const QByteArrayView v = t.utf8(row, cols[c]);
        if (!v.isNull())
          sh.seen[c].emplace(v.data(), static_cast<size_t>(v.size()));
        else if (!t.isNull(row, cols[c]))
          sh.numbers[c] << t.text(row, cols[c]);
      }
    }
    return true;
  });
  std::vector<QStringList> out(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    Seen all;
    for (Share& sh : shares) {
      if (sh.seen.empty()) continue;
      all.merge(sh.seen[c]);
      out[c] << sh.numbers[c];
    }
    for (std::string_view v : all) out[c] << QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
  }
  return out;
}

// Splits every value at sep, trims the parts and drops the empty ones and
// the repeats.
QStringList splitValues(const QStringList& values, QChar sep) {
  QStringList parts;
  QSet<QString> seen;
  for (const QString& value : values) {
    for (const QString& p : value.split(sep)) {
      const QString v = p.trimmed();
      if (!v.isEmpty() && !seen.contains(v)) {
        seen.insert(v);
        parts << v;
      }
    }
  }
  return parts;
}

void sortNumeric(QStringList& items) {
  std::stable_sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
    const int c = CompareNumericItems(a, b);
    return c != 0 ? c < 0 : a < b;
  });
}

void reportError(const char* name, const std::exception& e) {
  AddLog(QLatin1String(name) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

std::atomic<MapperNameFn> g_mapperName{nullptr};

}  // namespace

QStringList GetYear(const FilterState& s) {
  QStringList items{allText()};
  try {
    const SqlCondition w =
        valueListWhere(s, {{FilterBox::Publisher, "publisher"}, {FilterBox::Genre, "genre"}});
    // Only four-digit years: the date markers and malformed dates would give
    // bogus years.
    const QString sql =
        s.catalogView
            ? QStringLiteral("SELECT SUBSTR(year,LENGTH(year)-3,4) AS year1 FROM catalog WHERE year IS NOT NULL "
                             "AND year <> 'ОТМЕНЁН'%1 GROUP BY year1 HAVING year1 GLOB '[0-9][0-9][0-9][0-9]' "
                             "ORDER BY year1")
            : QStringLiteral("SELECT SUBSTR([games_7z].[year],LENGTH([games_7z].[year])-3,4) AS year1 FROM "
                             "[games_7z] WHERE [games_7z].[year] IS NOT NULL AND [games_7z].[year] <> 'ОТМЕНЁН' AND ") +
                  kHasFile + QStringLiteral(" GROUP BY year1 HAVING year1 GLOB '[0-9][0-9][0-9][0-9]' ORDER BY year1");
    const auto t = runQuery(sql, w);
    for (int r = 0; r < t->rowCount(); ++r) items << t->text(r, 0);
  } catch (const std::exception& e) {
    reportError("GetYear", e);
  }
  return items;
}

QStringList GetGenre(const FilterState& s, bool withFixed) {
  QStringList items;
  if (withFixed)
    items << allText() << LangStr(255, QStringLiteral("Empty")) << LangStr(256, QStringLiteral("Data"));
  try {
    const SqlCondition w =
        valueListWhere(s, {{FilterBox::Date, "year"}, {FilterBox::Publisher, "publisher"}});
    const QString sql =
        s.catalogView
            ? QStringLiteral("SELECT genre FROM catalog WHERE genre <> ''%1 GROUP BY genre ORDER BY genre")
            : QStringLiteral("SELECT TRIM([games_7z].[genre]) FROM [games_7z] WHERE [games_7z].[genre] IS NOT NULL "
                             "AND [games_7z].[genre] <> '' AND ") +
                  kHasFile + QStringLiteral(" GROUP BY [games_7z].[genre] ORDER BY [games_7z].[genre]");
    const auto t = runQuery(sql, w);
    items << sortedUnique(splitValues(distinctValues(*t, {0})[0], QLatin1Char(',')));
  } catch (const std::exception& e) {
    reportError("GetGenre", e);
  }
  return items;
}

QStringList GetPublisher(const FilterState& s) {
  QStringList items{allText(), LangStr(255, QStringLiteral("Empty")), LangStr(256, QStringLiteral("Data"))};
  try {
    const SqlCondition w = valueListWhere(s, {{FilterBox::Date, "year"}, {FilterBox::Genre, "genre"}});
    const QString sql =
        s.catalogView
            ? QStringLiteral(
                  "SELECT publisher FROM catalog WHERE publisher <> ''%1 GROUP BY publisher ORDER BY publisher")
            : QStringLiteral("SELECT [games_7z].[publisher] FROM [games_7z] WHERE [games_7z].[publisher] IS NOT NULL "
                             "AND ") +
                  kHasFile + QStringLiteral(" GROUP BY [games_7z].[publisher] ORDER BY [games_7z].[publisher]");
    const auto t = runQuery(sql, w);
    items << sortedUnique(splitValues(distinctValues(*t, {0})[0], QLatin1Char('/')));
  } catch (const std::exception& e) {
    reportError("GetPublisher", e);
  }
  return items;
}

std::optional<NesValueLists> GetNesMapper(const FilterState& s) {
  if (s.platform != 1 || s.catalogView) return std::nullopt;
  NesValueLists lists;
  lists.mappers << allText() << QStringLiteral("UNKNOWN") << QStringLiteral("UNIF");
  lists.prg << allText();
  lists.chr << allText();
  try {
    SqlCondition w = GetSearch(s);
    const QString t7z = QStringLiteral("games_7z");
    w = BuildFilterSQL(w, s, FilterBox::Date, t7z, QStringLiteral("year"));
    w = BuildFilterSQL(w, s, FilterBox::Genre, t7z, QStringLiteral("genre"));
    w = BuildFilterSQL(w, s, FilterBox::Publisher, t7z, QStringLiteral("publisher"));
    w += NesFilterSQL(s);
    const QString sql = QStringLiteral("SELECT [games].[info] ") + kGamesJoin +
                        QStringLiteral(" WHERE [games].[platform] = 1 AND [games].[info] <> ''%1 "
                                       "GROUP BY [games].[info] ORDER BY [games].[info]");
    const auto t = runQuery(sql, w);
    QStringList parts[3];
    for (int r = 0; r < t->rowCount(); ++r) {
      const QString v = t->text(r, 0).trimmed();
      if (v.isEmpty()) continue;
      const QStringList f = v.split(QLatin1Char('|'));
      for (int i = 0; i < 3 && i < f.size(); ++i) {
        const QString p = f[i].trimmed();
        if (!p.isEmpty() && !parts[i].contains(p)) parts[i] << p;
      }
    }
    for (QStringList& p : parts) sortNumeric(p);
    for (const QString& m : parts[0]) {
      // Unknown data, UNIF and disk images have their own items or none.
      if (m == QLatin1String("255") || m == QLatin1String("256") || m == QLatin1String("247")) continue;
      lists.mappers << NesMapperItemText(m);
    }
    lists.prg << parts[1];
    lists.chr << parts[2];
  } catch (const std::exception& e) {
    reportError("GetNesMapper", e);
  }
  return lists;
}

namespace {

bool onlyPlatform(const FilterState& s) {
  return !s.catalogView && s.search.trimmed().isEmpty() && !s.day.active() && !s.month.active() &&
         !s.year.active() && !s.publisher.active() && !s.genre.active() && !s.mapper.active() && !s.prg.active() &&
         !s.chr.active();
}

// The stored values of the lists, sorted, before the items in the
// language's words ("All", "Empty", "Data") go in front.
struct StoredValues {
  QStringList years, publishers, genres;
};

StoredValues storedValues(const ResultTable& t, int yearCol, int publisherCol, int genreCol) {
  // Years: the last four characters of a date when they are four digits.
  StoredValues out;
  QSet<QString> seen;
  const std::vector<QStringList> values = distinctValues(t, {yearCol, publisherCol, genreCol});
  for (const QString& y : values[0]) {
    if (y == kCancelledMarker || y.size() < 4) continue;
    const QStringView last = QStringView(y).right(4);
    if (!std::all_of(last.begin(), last.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
      continue;
    if (!seen.contains(last.toString())) {
      seen.insert(last.toString());
      out.years << last.toString();
    }
  }
  std::sort(out.years.begin(), out.years.end());
  out.publishers = sortedUnique(splitValues(values[1], QLatin1Char('/')));
  out.genres = sortedUnique(splitValues(values[2], QLatin1Char(',')));
  return out;
}

// What PrepareInfoFromRows made, for the rows it was given while they live.
struct PreparedValues {
  std::weak_ptr<const ResultTable> rows;
  int cols[3] = {-1, -1, -1};
  StoredValues values;
};
std::mutex g_preparedMutex;
std::optional<PreparedValues> g_prepared;

bool takePrepared(const ResultTable& t, int yearCol, int publisherCol, int genreCol, StoredValues& out) {
  std::lock_guard lock(g_preparedMutex);
  if (!g_prepared) return false;
  // A table that lives is the one the values were made from.
  const bool same = g_prepared->rows.lock().get() == &t && g_prepared->cols[0] == yearCol &&
                    g_prepared->cols[1] == publisherCol && g_prepared->cols[2] == genreCol;
  if (same) out = std::move(g_prepared->values);
  g_prepared.reset();
  return same;
}

// The year, publisher and genre lists from the given columns of rows that
// hold every game with a file under the conditions.
void listsFromRows(const ResultTable& t, int yearCol, int publisherCol, int genreCol, FilterValueLists& lists) {
  StoredValues values;
  if (!takePrepared(t, yearCol, publisherCol, genreCol, values))
    values = storedValues(t, yearCol, publisherCol, genreCol);
  lists.years = QStringList{allText()} + values.years;
  lists.publishers = QStringList{allText(), LangStr(255, QStringLiteral("Empty")), LangStr(256, QStringLiteral("Data"))} +
                     values.publishers;
  lists.genres = QStringList{allText(), LangStr(255, QStringLiteral("Empty")), LangStr(256, QStringLiteral("Data"))} +
                 values.genres;
}

// The year, publisher and genre lists when no other filter is set (a new
// platform): one pass over the games with a file instead of three, giving
// what the three list queries give.
bool readListsAtOnce(const FilterState& s, FilterValueLists& lists) {
  const QString select = QStringLiteral("SELECT [games_7z].[year],[games_7z].[publisher],[games_7z].[genre] FROM "
                                        "[games_7z] WHERE ");
  const SqlCondition w = valueListWhere(s, {});
  if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
  // All Systems reads the whole table: in ranges at once.
  const auto t = s.platform > 0 ? runQuery(select + kHasFile, w)
                                : MainDB->queryByRowidRanges(
                                      QStringLiteral("games_7z"),
                                      select + QStringLiteral("[games_7z].rowid BETWEEN ? AND ? AND ") + kHasFile.arg(w.sql),
                                      w.params);
  listsFromRows(*t, 0, 1, 2, lists);
  return true;
}

}  // namespace

FilterValueLists GetInfoFromRows(const FilterState& s, const ResultTable& rows, int yearCol, int publisherCol,
                                 int genreCol) {
  if (!onlyPlatform(s)) return GetInfo(s);
  FilterValueLists lists;
  try {
    listsFromRows(rows, yearCol, publisherCol, genreCol, lists);
    lists.nes = GetNesMapper(s);
  } catch (const std::exception& e) {
    reportError("GetInfo", e);
  }
  return lists;
}

void PrepareInfoFromRows(const ResultTablePtr& rows, int yearCol, int publisherCol, int genreCol) {
  if (!rows) return;
  PreparedValues prepared;
  prepared.rows = rows;
  prepared.cols[0] = yearCol;
  prepared.cols[1] = publisherCol;
  prepared.cols[2] = genreCol;
  try {
    prepared.values = storedValues(*rows, yearCol, publisherCol, genreCol);
  } catch (const std::exception&) {
    return;  // made again when asked for
  }
  std::lock_guard lock(g_preparedMutex);
  g_prepared = std::move(prepared);
}

FilterValueLists GetInfo(const FilterState& s) {
  FilterValueLists lists;
  try {
    if (onlyPlatform(s) && MainDB) {
      try {
        readListsAtOnce(s, lists);
        lists.nes = GetNesMapper(s);
        return lists;
      } catch (const std::exception&) {
        // The lists one by one, each reporting its own failure.
        lists = {};
      }
    }
    lists.years = GetYear(s);
    lists.publishers = GetPublisher(s);
    lists.genres = GetGenre(s, true);
    lists.nes = GetNesMapper(s);
  } catch (const std::exception& e) {
    reportError("GetInfo", e);
  }
  return lists;
}

bool PlatformEmpty(int platform) {
  try {
    if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
    return MainDB->query(QStringLiteral("SELECT id FROM games_7z WHERE platform = ? LIMIT 1"), {platform})
               ->rowCount() == 0;
  } catch (const std::exception& e) {
    reportError("PlatformEmpty", e);
    return false;
  }
}

QString GetGameName(const QString& id) {
  bool ok = false;
  const qint64 n = id.trimmed().toLongLong(&ok);
  if (!ok) return {};
  try {
    if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
    const auto t = MainDB->query(QStringLiteral("SELECT name FROM games_7z WHERE id = ?"), {n});
    return t->rowCount() > 0 ? t->text(0, 0) : QString();
  } catch (const std::exception& e) {
    reportError("GetGameName", e);
    return {};
  }
}

int CompareNumericItems(const QString& a, const QString& b) {
  const qint64 x = a.trimmed().toLongLong();
  const qint64 y = b.trimmed().toLongLong();
  return x < y ? -1 : (x > y ? 1 : 0);
}

void SetNesMapperNameFn(MapperNameFn fn) { g_mapperName.store(fn); }

QString NesMapperItemText(const QString& number) {
  if (const MapperNameFn fn = g_mapperName.load()) return fn(number);
  return QLatin1Char('[') + number + QStringLiteral("] ");
}

}  // namespace kv
