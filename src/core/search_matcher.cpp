// The search text matched in memory, as the SQL LIKE of the search does:
// LikeMatch and SearchMatcher.
#include "core/filter_sql.h"

#include <vector>

namespace kv {

// ---------------------------------------------------------------------------
// The search in memory

namespace {

// Only ASCII letters fold, so other letters compare byte for byte; this is why non-ASCII patterns
// are matched against lower-cased names.
inline unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Steps over one UTF-8 character.
inline const unsigned char* nextChar(const unsigned char* s, const unsigned char* end) {
  // Skips the lead byte, then every UTF-8 continuation byte (10xxxxxx), so "_" takes a whole
  // character.
  ++s;
  while (s < end && (*s & 0xC0) == 0x80) ++s;
  return s;
}

// Walks pattern and text together; at a "%" it tries every later character position by recursion
// until one matches the rest of the pattern.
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
      // A trailing "%" matches any rest of the text, including none.
      if (p == pe) return true;
      const unsigned char first = foldAscii(*p);
      for (; s < se; s = nextChar(s, se)) {
        // When the next pattern byte is ASCII, only positions starting with that letter, in either
        // case, are tried.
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
    // Literal bytes compare one at a time, with ASCII case folded.
    if (foldAscii(c) != foldAscii(*s)) return false;
    ++p;
    ++s;
  }
  // The text must be used up, so "ab" does not match "abc".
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
    // "%a%b%" with no "_" takes the faster ordered-piece search; "_" needs LikeMatch's character
    // steps.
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
  // An ASCII name returns empty: like() then uses the original bytes, since ASCII folding already
  // covers its case.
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
    // Search resumes after the previous piece, so pieces must appear in order without overlap:
    // "%ab%cd%" on "xxABycd" finds "ab" at 2, then "cd" at 5.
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
  // A null name gives Null, as SQL LIKE does on NULL.
  if (n.utf8.isNull()) return Truth::Null;
  const QByteArrayView text = !p.ascii && !n.lower.isEmpty() ? n.lower : n.utf8;
  const bool hit = p.pieces.empty() ? LikeMatch(p.utf8, text) : findPieces(p.pieces, text);
  return hit ? Truth::True : Truth::False;
}

namespace {
using T = SearchMatcher::Truth;
// SQL three-valued logic: False wins over Null in AND, True wins over Null in OR, and NOT keeps
// Null.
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
  // An empty search matches every game; with no files nothing matches.
  if (m_alternatives.empty()) return true;
  if (n <= 0) return false;
  // The game's half of each alternative: its inclusion, and none of its
  // exclusions (true without them).
  constexpr size_t kInline = 8;
  Truth gameIn[kInline], gameOut[kInline];
  const size_t alts = m_alternatives.size();
  // Beyond eight alternatives the cached game results do not fit the arrays, so each file is
  // checked whole through matchesOne.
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
      // Only True counts; Null counts as no match.
      if (t == Truth::True) return true;
    }
  }
  return false;
}

// With exclusions, the inclusion must match both game and file and each exclusion miss both;
// without, the inclusion may match either.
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

}  // namespace kv
