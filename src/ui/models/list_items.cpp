/*
 * Helpers the list models use to show and order their cells: a NES mapper text from info fields, a
 * lenient integer reader, a typed sort-key comparison, a caption prefix search, and release-date
 * ordering. The date ordering is done both in memory (ReleaseDateLess) and as SQL
 * (ReleaseDateOrderBy). Both rank dated, expected, cancelled, then empty, then year, month and
 * day, so a sort in memory matches one done by the query.
 */
#include "ui/models/list_items.h"

#include <climits>
#include <optional>

#include "core/catalog_db.h"
#include "core/filter_sql.h"

namespace kv {

QString NesMapperText(const QStringList& f) {
  // At least three fields are needed, with the mapper number in f[0]. 255 shows the fourth field's
  // text, or nothing when it is absent.
  if (f.size() < 3) return {};
  const QString m = f[0].trimmed();
  if (m == QLatin1String("247")) return QStringLiteral("FDS");
  if (m == QLatin1String("256")) return QStringLiteral("UNKNOWN");
  if (m == QLatin1String("255")) return f.size() > 3 ? f[3] : QString();
  return NesMapperItemText(m);
}

namespace {
}  // namespace

qint64 LeadingInteger(QStringView s) {
  // Skips leading spaces, takes one optional sign, then reads digits up to the first non-digit.
  // For example " -12ab" gives -12, and no digits gives 0.
  qsizetype i = 0;
  while (i < s.size() && s[i].isSpace()) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) neg = s[i++] == QLatin1Char('-');
  qint64 n = 0;
  for (; i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'); ++i) n = n * 10 + (s[i].unicode() - '0');
  return neg ? -n : n;
}

int CompareSortKeys(const QVariant& a, const QVariant& b) {
  // Nulls come first. If either key is a string, both compare as text ignoring case, so 2 against
  // "10" puts "10" first. Otherwise a double makes both doubles, and anything else compares as
  // 64-bit integers.
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
  if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
    return a.toString().compare(b.toString(), Qt::CaseInsensitive);
  if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const qint64 x = a.toLongLong(), y = b.toLongLong();
  return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

// The sort key of a release date, field by field as the ORDER BY has it; a
// missing field is SQL's NULL, which sorts before every number.
struct DateKey {
  int group = 0;  // 0 dated, 1 expected, 2 cancelled, 3 none
  std::optional<qint64> parts[3];
};

DateKey dateKey(const QString& v) {
  DateKey k;
  if (v.isEmpty()) {
    k.group = 3;
    return k;
  }
  if (v == kCancelledMarker) {
    k.group = 2;
    return k;
  }
  if (v == kExpectedMarker) {
    k.group = 1;
    return k;
  }
  const QStringView s(v);
  // The value is read by position only: length 7 takes the month from 0-1 and the year from 3-6,
  // so "05/1990" gives 1990, 5, 0. Other lengths leave every part missing and rank like SQL's
  // NULL.
  switch (s.size()) {
    case 4:
      k.parts[0] = LeadingInteger(s);
      k.parts[1] = 0;
      k.parts[2] = 0;
      break;
    case 7:
      k.parts[0] = LeadingInteger(s.mid(3, 4));
      k.parts[1] = LeadingInteger(s.mid(0, 2));
      k.parts[2] = 0;
      break;
    case 10:
      k.parts[0] = LeadingInteger(s.mid(6, 4));
      k.parts[1] = LeadingInteger(s.mid(3, 2));
      k.parts[2] = LeadingInteger(s.mid(0, 2));
      break;
    default:
      break;
  }
  return k;
}

// -1, 0, 1 with a missing value first.
int compareOpt(const std::optional<qint64>& a, const std::optional<qint64>& b) {
  if (!a && !b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}
}  // namespace

bool ReleaseDateLess(const QString& a, const QString& b, bool descending) {
  const DateKey x = dateKey(a), y = dateKey(b);
  // The group decides before the direction is applied, so expected, cancelled and empty dates stay
  // after dated ones even when descending. Only the date parts reverse.
  if (x.group != y.group) return x.group < y.group;
  for (int i = 0; i < 3; ++i) {
    const int c = compareOpt(x.parts[i], y.parts[i]);
    if (c != 0) return descending ? c > 0 : c < 0;
  }
  return false;
}

QString ReleaseDateOrderBy(const QString& c, const QString& d) {
  // An empty date counts as none, like a missing one.
  return QStringLiteral(
             "COALESCE(%1,'') = '', %1 = '%2', %1 = '%3', "
             "CASE LENGTH(%1) WHEN 4 THEN CAST(%1 AS Integer) WHEN 7 THEN CAST(SUBSTR(%1,4,4) AS Integer) "
             "WHEN 10 THEN CAST(SUBSTR(%1,7,4) AS Integer) END%4,"
             "CASE LENGTH(%1) WHEN 4 THEN 0 WHEN 7 THEN CAST(SUBSTR(%1,1,2) AS Integer) "
             "WHEN 10 THEN CAST(SUBSTR(%1,4,2) AS Integer) END%4,"
             "CASE LENGTH(%1) WHEN 4 THEN 0 WHEN 7 THEN 0 WHEN 10 THEN CAST(SUBSTR(%1,1,2) AS Integer) END%4")
      .arg(c, kCancelledMarker, kExpectedMarker, d);
}

int FindCaption(const std::function<QString(int)>& caption, int rowCount, const QString& text, int start,
                bool wrap) {
  if (rowCount <= 0) return -1;
  // A start outside the rows becomes 0. For example, with 5 rows, start 3 and wrap, the search
  // checks 3, 4, 0, 1, 2 and stops after one full pass.
  if (start < 0 || start >= rowCount) start = 0;
  int i = start;
  for (;;) {
    if (caption(i).startsWith(text, Qt::CaseInsensitive)) return i;
    if (++i >= rowCount) {
      if (!wrap) return -1;
      i = 0;
    }
    // Returning to start means every row was tried without a match.
    if (i == start) return -1;
  }
}

}  // namespace kv
