#include "core/filter_sql.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/lang.h"
#include "core/parallel_chunks.h"

namespace kv {

// ---------------------------------------------------------------------------
// SqlCondition

SqlCondition& SqlCondition::operator+=(const SqlCondition& other) {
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

QString SqlCondition::inlined() const {
  QString out;
  out.reserve(sql.size() + params.size() * 16);
  qsizetype next = 0;
  bool inLiteral = false;
  for (const QChar c : sql) {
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

QString column(const QString& table, const QString& col) {
  return QLatin1Char('[') + table + QStringLiteral("].[") + col + QLatin1Char(']');
}

// The info column holds mapper|PRG|CHR[|board]; these pick its fields.
const QString kInfo = QStringLiteral("[games].[info]");
QString mapperField() { return QStringLiteral("SUBSTR(%1,0,INSTR(%1,'|'))").arg(kInfo); }
// Everything after the first "|": PRG|CHR[|board].
QString afterMapper() { return QStringLiteral("SUBSTR(%1,INSTR(%1,'|')+1)").arg(kInfo); }

QString allText() { return LangStr(69, QStringLiteral("All")); }

// col LIKE pattern without regard to case. SQLite's LIKE folds ASCII only,
// so a pattern with other letters compares through the Unicode-aware LOWER;
// ASCII patterns keep the plain LIKE, which needs no call per row.
void appendLike(SqlCondition& c, const QString& col, const QString& pattern, const char* op, const char* tail) {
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

SqlCondition BuildFilterSQL(SqlCondition where, const FilterState& s, FilterBox box, const QString& table,
                            const QString& col) {
  const QString tc = column(table, col);
  if (box == FilterBox::Date) {
    if (s.day.active()) where.append(QStringLiteral(" AND %1 LIKE ?").arg(tc), s.day.text + QStringLiteral(".%.%"));
    if (s.month.active()) {
      where.append(QStringLiteral(" AND ((%1 LIKE ?)").arg(tc), QStringLiteral("%.") + s.month.text + QStringLiteral(".%"));
      where.append(QStringLiteral(" OR (%1 LIKE ?))").arg(tc), s.month.text + QStringLiteral(".____"));
    }
    if (s.year.active()) {
      where.append(QStringLiteral(" AND ((%1 = ?)").arg(tc), s.year.text);
      where.append(QStringLiteral(" OR (%1 LIKE ?))").arg(tc), QStringLiteral("%.") + s.year.text);
    }
    return where;
  }
  const FilterCombo& c = box == FilterBox::Publisher ? s.publisher : s.genre;
  if (c.index == 1) {
    where.append(QStringLiteral(" AND (%1 IS NULL OR (%1 = ''))").arg(tc));
  } else if (c.index == 2) {
    // "Data": a value that is neither missing nor empty, so no row is in
    // both the "Empty" and the "Data" list.
    where.append(QStringLiteral(" AND (%1 IS NOT NULL AND (%1 <> ''))").arg(tc));
  } else if (c.index > 2) {
    where.append(QStringLiteral(" AND "));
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
    const QString third = QStringLiteral("SUBSTR(%1,INSTR(%1,'|')+1) || '|'").arg(r);
    n.append(QStringLiteral(" AND INSTR(%1,'|') > 0 AND SUBSTR(%2,1,INSTR(%2,'|')-1) = ?").arg(r, third),
             s.chr.text.trimmed());
  }
  return n;
}

// ---------------------------------------------------------------------------
// Search

QString SearchPatternValue(const QString& text) {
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
      inclusions += QLatin1Char(' ') + word;
    }
    if (!inclusions.trimmed().isEmpty()) a.inclusion = SearchPatternValue(inclusions);
    if (!a.inclusion.isEmpty() || !a.exclusions.isEmpty()) alts << a;
  }
  return alts;
}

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
      part.sql.chop(5);
      part.append(QStringLiteral(") OR "));
      cond += part;
    } else {
      for (const QString& c : nameColumns) appendLike(cond, c, a.inclusion, "LIKE", " OR ");
    }
  }
  if (cond.isEmpty()) return cond;
  cond.sql.chop(4);
  cond.sql = QStringLiteral(" AND (") + cond.sql + QLatin1Char(')');
  return cond;
}

// ---------------------------------------------------------------------------
// The search in memory

namespace {

inline unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Steps over one UTF-8 character.
inline const unsigned char* nextChar(const unsigned char* s, const unsigned char* end) {
  ++s;
  while (s < end && (*s & 0xC0) == 0x80) ++s;
  return s;
}

bool likeAt(const unsigned char* p, const unsigned char* pe, const unsigned char* s, const unsigned char* se) {
  while (p < pe) {
    const unsigned char c = *p;
    if (c == '%') {
      // Runs of "%" and "_": each "_" still takes one character.
      while (p < pe && (*p == '%' || *p == '_')) {
        if (*p == '_') {
          if (s >= se) return false;
          s = nextChar(s, se);
        }
        ++p;
      }
      if (p == pe) return true;
      const unsigned char first = foldAscii(*p);
      for (; s < se; s = nextChar(s, se)) {
        if (first < 0x80 && first != '_' && foldAscii(*s) != first) continue;
        if (likeAt(p, pe, s, se)) return true;
      }
      return false;
    }
    if (s >= se) return false;
    if (c == '_') {
      s = nextChar(s, se);
      ++p;
      continue;
    }
    if (foldAscii(c) != foldAscii(*s)) return false;
    ++p;
    ++s;
  }
  return s == se;
}

bool isAscii(QByteArrayView b) {
  for (char c : b)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

bool LikeMatch(QByteArrayView pattern, QByteArrayView text) {
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  return likeAt(p, p + pattern.size(), s, s + text.size());
}

SearchMatcher::SearchMatcher(const QString& text) {
  const auto compile = [](const QString& pattern) {
    Pattern p;
    p.ascii = true;
    for (const QChar ch : pattern)
      if (ch.unicode() >= 0x80) p.ascii = false;
    // As the SQL does: a pattern with other letters than ASCII is matched
    // against the lower-cased name.
    p.utf8 = (p.ascii ? pattern : pattern.toLower()).toUtf8();
    if (p.utf8.size() > 2 && p.utf8.startsWith('%') && p.utf8.endsWith('%') && !p.utf8.contains('_'))
      for (const QByteArray& piece : p.utf8.split('%'))
        if (!piece.isEmpty()) p.pieces.push_back(piece.toLower());
    return p;
  };
  for (const SearchAlternative& a : ParseSearch(text)) {
    Alternative alt;
    alt.hasInclusion = !a.inclusion.isEmpty();
    if (alt.hasInclusion) alt.inclusion = compile(a.inclusion);
    for (const QString& x : a.exclusions) alt.exclusions.push_back(compile(x));
    m_alternatives.push_back(std::move(alt));
  }
  for (const Alternative& a : m_alternatives) {
    if (a.hasInclusion && !a.inclusion.ascii) m_needsLower = true;
    for (const Pattern& x : a.exclusions)
      if (!x.ascii) m_needsLower = true;
  }
}

QByteArray SearchMatcher::LowerName(QByteArrayView utf8) {
  if (isAscii(utf8)) return {};
  return QString::fromUtf8(utf8).toLower().toUtf8();
}

namespace {
// The pieces of "%a%b%" in order, ASCII letters without regard to case.
bool findPieces(const std::vector<QByteArray>& pieces, QByteArrayView text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  qsizetype pos = 0;
  const qsizetype n = text.size();
  for (const QByteArray& piece : pieces) {
    const auto* q = reinterpret_cast<const unsigned char*>(piece.constData());
    const qsizetype m = piece.size();
    const unsigned char first = q[0];
    bool found = false;
    for (; pos + m <= n; ++pos) {
      if (foldAscii(s[pos]) != first) continue;
      qsizetype k = 1;
      while (k < m && foldAscii(s[pos + k]) == q[k]) ++k;
      if (k == m) {
        found = true;
        pos += m;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}
}  // namespace

SearchMatcher::Truth SearchMatcher::like(const Pattern& p, const Name& n) {
  if (n.utf8.isNull()) return Truth::Null;
  const QByteArrayView text = !p.ascii && !n.lower.isEmpty() ? n.lower : n.utf8;
  const bool hit = p.pieces.empty() ? LikeMatch(p.utf8, text) : findPieces(p.pieces, text);
  return hit ? Truth::True : Truth::False;
}

namespace {
using T = SearchMatcher::Truth;
T andT(T a, T b) {
  if (a == T::False || b == T::False) return T::False;
  return a == T::True && b == T::True ? T::True : T::Null;
}
T orT(T a, T b) {
  if (a == T::True || b == T::True) return T::True;
  return a == T::False && b == T::False ? T::False : T::Null;
}
T notT(T a) { return a == T::Null ? T::Null : (a == T::True ? T::False : T::True); }
}  // namespace

bool SearchMatcher::matches(const Name& game, const Name& file) const { return matchesAny(game, &file, 1); }

bool SearchMatcher::matchesAny(const Name& game, const Name* files, int n) const {
  if (m_alternatives.empty()) return true;
  if (n <= 0) return false;
  // The game's half of each alternative: its inclusion, and none of its
  // exclusions (true without them).
  constexpr size_t kInline = 8;
  Truth gameIn[kInline], gameOut[kInline];
  const size_t alts = m_alternatives.size();
  if (alts > kInline) {
    for (int i = 0; i < n; ++i)
      if (matchesOne(game, files[i])) return true;
    return false;
  }
  for (size_t k = 0; k < alts; ++k) {
    const Alternative& a = m_alternatives[k];
    gameIn[k] = a.hasInclusion ? like(a.inclusion, game) : Truth::True;
    Truth out = Truth::True;
    for (const Pattern& x : a.exclusions) out = andT(out, notT(like(x, game)));
    gameOut[k] = out;
    // Without exclusions a game whose name matches is in whatever its files.
    if (a.exclusions.empty() && gameIn[k] == Truth::True) return true;
  }
  for (int i = 0; i < n; ++i) {
    const Name& file = files[i];
    for (size_t k = 0; k < alts; ++k) {
      const Alternative& a = m_alternatives[k];
      Truth t;
      if (a.exclusions.empty()) {
        t = orT(gameIn[k], like(a.inclusion, file));
      } else {
        t = andT(gameIn[k], gameOut[k]);
        if (t != Truth::False && a.hasInclusion) t = andT(t, like(a.inclusion, file));
        for (const Pattern& x : a.exclusions) {
          if (t == Truth::False) break;
          t = andT(t, notT(like(x, file)));
        }
      }
      if (t == Truth::True) return true;
    }
  }
  return false;
}

bool SearchMatcher::matchesOne(const Name& game, const Name& file) const {
  Truth any = Truth::False;
  for (const Alternative& a : m_alternatives) {
    Truth t;
    if (!a.exclusions.empty()) {
      t = Truth::True;
      if (a.hasInclusion) t = andT(like(a.inclusion, game), like(a.inclusion, file));
      for (const Pattern& x : a.exclusions) {
        if (t == Truth::False) break;
        t = andT(t, andT(notT(like(x, game)), notT(like(x, file))));
      }
    } else {
      t = orT(like(a.inclusion, game), like(a.inclusion, file));
    }
    any = orT(any, t);
    if (any == Truth::True) return true;
  }
  return false;
}

SqlCondition GetSearch(const FilterState& s) {
  return SearchSQL(s.search, {s.catalogView ? QStringLiteral("[catalog].[name]") : QStringLiteral("[games].[name]")});
}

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
  SizeFilter r;
  QString t;
  for (const QChar c : text)
    if (!c.isSpace()) t += c.toLower();
  if (t.isEmpty()) return r;
  r.op = QStringLiteral("=");
  if (t.startsWith(QLatin1Char('<')) || t.startsWith(QLatin1Char('>'))) {
    r.op = t.left(1) + QLatin1Char('=');
    t.remove(0, 1);
  }
  static const QRegularExpression kSize(QStringLiteral("^([0-9]+)(b|kb|mb)?$"));
  const QRegularExpressionMatch m = kSize.match(t);
  bool ok = m.hasMatch();
  qint64 n = 0;
  if (ok) n = m.captured(1).toLongLong(&ok);
  qint64 unit = 1;
  if (ok) {
    const QString u = m.captured(2);
    if (u == QLatin1String("kb")) unit = 1024;
    if (u == QLatin1String("mb")) unit = 1048576;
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
