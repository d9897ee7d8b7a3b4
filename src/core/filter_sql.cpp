// Filter queries: SqlCondition, the conditions of the filter bar and the
// search text as SQL, and the size filter.
#include "core/filter_sql.h"

#include <QRegularExpression>
#include <limits>

#include "core/filter_sql_internal.h"

namespace kv {

using filter_sql_detail::column;

// ---------------------------------------------------------------------------
// SqlCondition

SqlCondition& SqlCondition::operator+=(const SqlCondition& other) {
  // The "?" marks bind by position, so the other condition's values are appended after this one's,
  // in the same order as its text.
  sql += other.sql;
  params += other.params;
  return *this;
}

SqlCondition& SqlCondition::append(const QString& text, const QVariant& value) {
  sql += text;
  params << value;
  return *this;
}

SqlCondition& SqlCondition::append(const QString& text) {
  sql += text;
  return *this;
}

SqlCondition operator+(SqlCondition a, const SqlCondition& b) {
  a += b;
  return a;
}

// Invalid and null values become NULL. Integers and bools go through toLongLong, so true is 1.
// Byte arrays become an X'..' hex blob. Any other type is written as its toString text in single
// quotes.
QString SqlLiteral(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QStringLiteral("NULL");
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
      return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      // Seventeen significant digits are enough to write any double so that it reads back as the
      // same value.
      return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
      return QStringLiteral("X'") + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char('\'');
    default: {
      QString s = value.toString();
      // A NUL would end the statement text early.
      s.remove(QChar(0));
      s.replace(QLatin1Char('\''), QStringLiteral("''"));
      return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
  }
}

// Walks the text once and fills the marks in order. A mark inside a quoted literal is copied as it
// is, and a mark with no value left becomes NULL. Example: "a = ? AND b LIKE '?x'" with params {5}
// gives "a = 5 AND b LIKE '?x'".
QString SqlCondition::inlined() const {
  QString out;
  out.reserve(sql.size() + params.size() * 16);
  qsizetype next = 0;
  bool inLiteral = false;
  for (const QChar c : sql) {
    // An escaped quote ('') flips the state twice, so the literal still counts as open after it.
    if (c == QLatin1Char('\'')) inLiteral = !inLiteral;
    if (c == QLatin1Char('?') && !inLiteral) {
      out += next < params.size() ? SqlLiteral(params[next]) : QStringLiteral("NULL");
      ++next;
      continue;
    }
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Filter conditions

namespace {

// The info column holds mapper|PRG|CHR[|board]; these pick its fields.
const QString kInfo = QStringLiteral("[games].[info]");
// SUBSTR from 0 in SQLite returns one character fewer than the length. For "4|128|8", INSTR is 2
// and the result is "4". Without a "|", INSTR is 0 and the field is empty.
QString mapperField() { return QStringLiteral("SUBSTR(%1,0,INSTR(%1,'|'))").arg(kInfo); }
// Everything after the first "|": PRG|CHR[|board].
QString afterMapper() { return QStringLiteral("SUBSTR(%1,INSTR(%1,'|')+1)").arg(kInfo); }

// col LIKE pattern without regard to case. SQLite's LIKE folds ASCII only,
// so a pattern with other letters compares through the Unicode-aware LOWER;
// ASCII patterns keep the plain LIKE, which needs no call per row.
void appendLike(SqlCondition& c, const QString& col, const QString& pattern, const char* op, const char* tail) {
  // The pattern is lower-cased together with the column, so both sides of LIKE compare in lower
  // case. The tail is written after the mark so that callers can chain terms and then chop the
  // last joiner.
  bool ascii = true;
  for (const QChar ch : pattern)
    if (ch.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  const QString term = ascii ? col : QStringLiteral("LOWER(") + col + QLatin1Char(')');
  c.append(term + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" ?") + QLatin1String(tail),
           ascii ? pattern : pattern.toLower());
}

}  // namespace

// where is taken by value and returned with the box's terms added. The caller's text comes first,
// so its params stay ahead of the new ones.
SqlCondition BuildFilterSQL(SqlCondition where, const FilterState& s, FilterBox box, const QString& table,
                            const QString& col) {
  const QString tc = column(table, col);
  if (box == FilterBox::Date) {
    // The day must lead a value with two more dots, e.g. "05" gives '05.%.%'.
    if (s.day.active()) where.append(QStringLiteral(" AND %1 LIKE ?").arg(tc), s.day.text + QStringLiteral(".%.%"));
    // The month may sit between dots ("%.03.%") or lead a month-and-year value ("03.____", exactly
    // four characters after the dot).
    if (s.month.active()) {
      where.append(QStringLiteral(" AND ((%1 LIKE ?)").arg(tc), QStringLiteral("%.") + s.month.text + QStringLiteral(".%"));
      where.append(QStringLiteral(" OR (%1 LIKE ?))").arg(tc), s.month.text + QStringLiteral(".____"));
    }
    // The year matches either a value that is only the year or one that ends in ".year".
    if (s.year.active()) {
      where.append(QStringLiteral(" AND ((%1 = ?)").arg(tc), s.year.text);
      where.append(QStringLiteral(" OR (%1 LIKE ?))").arg(tc), QStringLiteral("%.") + s.year.text);
    }
    return where;
  }
  // Any box other than Publisher (here only Genre) reads the genre combo.
  const FilterCombo& c = box == FilterBox::Publisher ? s.publisher : s.genre;
  if (c.index == 1) {
    where.append(QStringLiteral(" AND (%1 IS NULL OR (%1 = ''))").arg(tc));
  } else if (c.index == 2) {
    // "Data": a value that is neither missing nor empty, so no row is in
    // both the "Empty" and the "Data" list.
    where.append(QStringLiteral(" AND (%1 IS NOT NULL AND (%1 <> ''))").arg(tc));
  } else if (c.index > 2) {
    where.append(QStringLiteral(" AND "));
    // The item's text is wrapped in "%" with blanks as wildcards, so "Capcom USA" matches
    // '%Capcom%USA%'.
    appendLike(where, tc, SearchPatternValue(c.text), "LIKE", "");
  }
  return where;
}

QString MapperValue(const FilterCombo& mapper) {
  if (mapper.index == 1) return QStringLiteral("256");
  if (mapper.index == 2) return QStringLiteral("255");
  if (mapper.index <= 0) return {};
  const QString t = mapper.text.trimmed();
  if (t.startsWith(QLatin1Char('['))) {
    const qsizetype end = t.indexOf(QLatin1Char(']'));
    // "[4] MMC3" gives "4". A text without a closing "]" is returned whole and trimmed.
    if (end > 0) return t.mid(1, end - 1).trimmed();
  }
  return t;
}

SqlCondition NesFilterSQL(const FilterState& s) {
  SqlCondition n;
  // The info column exists in the file table only, and only NES files carry
  // mapper data.
  if (s.platform != 1 || s.catalogView) return n;
  if (s.mapper.active()) n.append(QStringLiteral(" AND %1 = ?").arg(mapperField()), MapperValue(s.mapper));
  if (s.prg.active())
    n.append(QStringLiteral(" AND %1 LIKE ?").arg(afterMapper()), s.prg.text.trimmed() + QStringLiteral("|%"));
  if (s.chr.active()) {
    // The CHR size is the whole third field: "|8" inside the text would also
    // match 80 and 88.
    const QString r = afterMapper();
    // r is "128|8" or "128|8|board". third is what follows the PRG field with a "|" added ("8|" or
    // "8|board|"), and its part before the first "|" is the CHR size. The INSTR guard requires a
    // CHR field to exist.
    const QString third = QStringLiteral("SUBSTR(%1,INSTR(%1,'|')+1) || '|'").arg(r);
    n.append(QStringLiteral(" AND INSTR(%1,'|') > 0 AND SUBSTR(%2,1,INSTR(%2,'|')-1) = ?").arg(r, third),
             s.chr.text.trimmed());
  }
  return n;
}

// ---------------------------------------------------------------------------
// Search

QString SearchPatternValue(const QString& text) {
  // Doubled blanks or "*" next to a blank become "%%", which matches the same names as a single
  // "%".
  QString t = text.trimmed();
  t.replace(QLatin1Char('*'), QLatin1Char('%'));
  t.replace(QLatin1Char(' '), QLatin1Char('%'));
  return QLatin1Char('%') + t.trimmed() + QLatin1Char('%');
}

QString SearchPattern(const QString& text) { return SqlLiteral(SearchPatternValue(text)); }

QVector<SearchAlternative> ParseSearch(const QString& text) {
  QVector<SearchAlternative> alts;
  const QString t = text.trimmed();
  if (t.isEmpty()) return alts;
  for (const QString& alt : t.split(QLatin1Char(';'))) {
    if (alt.trimmed().isEmpty()) continue;
    QString inclusions;
    SearchAlternative a;
    for (const QString& word : alt.split(QLatin1Char(' '))) {
      if (word.startsWith(QLatin1Char('-'))) {
        // The rest may be empty or wildcards only: a lone "-" excludes every
        // name, as the user asked.
        a.exclusions << SearchPatternValue(word.mid(1));
        continue;
      }
      // Each inclusion word is added with a leading blank, which SearchPatternValue trims and
      // turns into "%". Example: "super mario -bros" gives the inclusion "%super%mario%" and the
      // exclusion "%bros%".
      inclusions += QLatin1Char(' ') + word;
    }
    if (!inclusions.trimmed().isEmpty()) a.inclusion = SearchPatternValue(inclusions);
    // An alternative is kept when it yields at least one pattern.
    if (!a.inclusion.isEmpty() || !a.exclusions.isEmpty()) alts << a;
  }
  return alts;
}

// Every alternative is written followed by " OR ", and the last joiner is chopped before wrapping.
// Example with columns n1, n2 and "mario -bros": " AND ((n1 LIKE ? AND n2 LIKE ? AND n1 NOT LIKE ?
// AND n2 NOT LIKE ?))".
SqlCondition SearchSQL(const QString& text, const QStringList& nameColumns) {
  SqlCondition cond;
  if (nameColumns.isEmpty()) return cond;
  for (const SearchAlternative& a : ParseSearch(text)) {
    if (!a.exclusions.isEmpty()) {
      SqlCondition part;
      part.append(QStringLiteral("("));
      if (!a.inclusion.isEmpty())
        for (const QString& c : nameColumns) appendLike(part, c, a.inclusion, "LIKE", " AND ");
      for (const QString& x : a.exclusions)
        for (const QString& c : nameColumns) appendLike(part, c, x, "NOT LIKE", " AND ");
      // Removes the trailing " AND ". There is always at least one term, because nameColumns and
      // the exclusions are both non-empty here.
      part.sql.chop(5);
      part.append(QStringLiteral(") OR "));
      cond += part;
    } else {
      for (const QString& c : nameColumns) appendLike(cond, c, a.inclusion, "LIKE", " OR ");
    }
  }
  if (cond.isEmpty()) return cond;
  // Removes the last " OR ", which is always present because every term was written with that
  // tail.
  cond.sql.chop(4);
  cond.sql = QStringLiteral(" AND (") + cond.sql + QLatin1Char(')');
  return cond;
}

SqlCondition GetSearch(const FilterState& s) {
  return SearchSQL(s.search, {s.catalogView ? QStringLiteral("[catalog].[name]") : QStringLiteral("[games].[name]")});
}

// Each alternative is one pattern as typed, so a "-word" here is matched literally rather than
// excluded.
SqlCondition CatalogSearchSQL(const QString& text) {
  SqlCondition cond;
  const QString t = text.trimmed();
  if (t.isEmpty()) return cond;
  for (const QString& alt : t.split(QLatin1Char(';'))) {
    if (alt.trimmed().isEmpty()) continue;
    const QString p = SearchPatternValue(alt);
    appendLike(cond, QStringLiteral("[catalog].[name]"), p, "LIKE", " OR ");
    appendLike(cond, QStringLiteral("[catalog].[cname]"), p, "LIKE", " OR ");
  }
  if (cond.isEmpty()) return cond;
  cond.sql.chop(4);
  cond.sql = QStringLiteral(" AND (") + cond.sql + QLatin1Char(')');
  return cond;
}

// ---------------------------------------------------------------------------
// Size filter

SizeFilter ParseSizeFilter(const QString& text) {
  // Blanks are dropped and letters lowered first, so "< 128 KB" becomes "<128kb", giving op "<=",
  // n 128, unit 1024 and bytes 131072. An empty text stays Kind None with no op.
  SizeFilter r;
  QString t;
  for (const QChar c : text)
    if (!c.isSpace()) t += c.toLower();
  if (t.isEmpty()) return r;
  r.op = QStringLiteral("=");
  if (t.startsWith(QLatin1Char('<')) || t.startsWith(QLatin1Char('>'))) {
    // Only the first character is taken as the operator. In "<=5" the "=5" that remains fails the
    // pattern.
    r.op = t.left(1) + QLatin1Char('=');
    t.remove(0, 1);
  }
  static const QRegularExpression kSize(QStringLiteral("^([0-9]+)(b|kb|mb)?$"));
  const QRegularExpressionMatch m = kSize.match(t);
  bool ok = m.hasMatch();
  qint64 n = 0;
  // toLongLong fails on digits beyond the qint64 range, which makes the text not a size.
  if (ok) n = m.captured(1).toLongLong(&ok);
  qint64 unit = 1;
  if (ok) {
    const QString u = m.captured(2);
    if (u == QLatin1String("kb")) unit = 1024;
    if (u == QLatin1String("mb")) unit = 1048576;
    // Checked before the multiplication, so n * unit cannot overflow.
    ok = n <= std::numeric_limits<qint64>::max() / unit;
  }
  if (!ok) {
    r.kind = SizeFilter::Kind::NotASize;
    r.op.clear();
    r.error = QStringLiteral("'%1' is not a valid size").arg(text.trimmed());
    return r;
  }
  r.kind = SizeFilter::Kind::Size;
  r.bytes = n * unit;
  return r;
}

SqlCondition SizeFilterSQL(const SizeFilter& size) {
  SqlCondition c;
  if (size.kind == SizeFilter::Kind::Size)
    c.append(QStringLiteral(" AND [games].[size] ") + size.op + QStringLiteral(" ?"), size.bytes);
  return c;
}

}  // namespace kv
