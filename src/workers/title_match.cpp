#include "workers/title_match.h"

#include <QLocale>
#include <bit>

namespace kv {
namespace {

// The first place of the ASCII word what in s at or after from, or -1. A
// plain scan: titles are short, and converting the word for a general
// search would cost more than the search.
qsizetype findAscii(QStringView s, QLatin1StringView what, qsizetype from) {
  const qsizetype n = what.size();
  const char16_t* d = s.utf16();
  const char* w = what.data();
  const char16_t first = static_cast<unsigned char>(w[0]);
  for (qsizetype i = from, last = s.size() - n; i <= last; ++i) {
    if (d[i] != first) continue;
    qsizetype k = 1;
    while (k < n && d[i + k] == static_cast<unsigned char>(w[k])) ++k;
    if (k == n) return i;
  }
  return -1;
}

// Each replacement is one left-to-right pass over the text: what a
// replacement produces is not looked at again by the same pass. A word that
// is not in the text (most are not) leaves it untouched and allocates nothing.
void replaceAll(QString& s, QLatin1StringView what, QLatin1StringView with) {
  qsizetype at = findAscii(s, what, 0);
  if (at < 0) return;
  QString out;
  out.reserve(s.size() + (with.size() > what.size() ? s.size() : 0));
  qsizetype from = 0;
  while (at >= 0) {
    out += QStringView(s).sliced(from, at - from);
    out += with;
    from = at + what.size();
    at = findAscii(s, what, from);
  }
  out += QStringView(s).sliced(from);
  s = std::move(out);
}

void removeAll(QString& s, QLatin1StringView what) { replaceAll(s, what, QLatin1String()); }

bool isTitleChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z');
}

bool hasLatinLetter(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= u'a' && c.unicode() <= u'z') return true;
  return false;
}

QString quoted(const QString& s) {
  QString q = s;
  q.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}

}  // namespace

QString UserLower(const QString& s) { return QLocale().toLower(s); }

QString KeepTitleChars(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (QChar c : s)
    if (isTitleChar(c)) out += c;
  return out;
}

QString CutAtBracket(const QString& s) {
  qsizetype p = s.indexOf(QLatin1Char('('));
  if (p < 0) p = s.indexOf(QLatin1Char('['));
  // A bracket that opens the text leaves it whole.
  if (p > 0) return s.left(p).trimmed();
  return s.trimmed();
}

QString NormalizeTitleForMatch(const QString& title, int platform) {
  QString s = title;
  removeAll(s, QLatin1String(", a"));
  removeAll(s, QLatin1String(", the"));
  removeAll(s, QLatin1String("[b]"));
  s = KeepTitleChars(s);
  replaceAll(s, QLatin1String("ou"), QLatin1String("o"));
  replaceAll(s, QLatin1String("uu"), QLatin1String("u"));
  replaceAll(s, QLatin1String("wo"), QLatin1String("o"));
  replaceAll(s, QLatin1String("su"), QLatin1String("s"));
  if (platform == 1) {
    removeAll(s, QLatin1String("datach"));
    replaceAll(s, QLatin1String("supercontra"), QLatin1String("superc"));
    removeAll(s, QLatin1String("arealamericanhero"));
    replaceAll(s, QLatin1String("3dbattles"), QLatin1String("3d"));
  }
  if (platform < 3) removeAll(s, QLatin1String("ultimateteam"));
  if (platform == 6) removeAll(s, QLatin1String("agameofarmoredcombat"));
  for (const char* w : {"and", "in", "of", "the", "part", "degrees", "disneys", "disneys", "disney",
                        "pixar"})
    removeAll(s, QLatin1String(w));
  replaceAll(s, QLatin1String("2"), QLatin1String("ii"));
  replaceAll(s, QLatin1String("3"), QLatin1String("iii"));
  replaceAll(s, QLatin1String("4"), QLatin1String("iv"));
  replaceAll(s, QLatin1String("5"), QLatin1String("v"));
  replaceAll(s, QLatin1String("6"), QLatin1String("vi"));
  replaceAll(s, QLatin1String("7"), QLatin1String("vii"));
  replaceAll(s, QLatin1String("zero"), QLatin1String("0"));
  return s;
}

QString TitleMatchText(const QString& title, bool ignoreBrackets) {
  QString x = UserLower(title.trimmed());
  if (ignoreBrackets) x = CutAtBracket(x);
  return x;
}

bool TitlesMatch(const QString& a, const QString& b, bool ignoreBrackets, int platform) {
  const QString x = TitleMatchText(a, ignoreBrackets);
  const QString y = TitleMatchText(b, ignoreBrackets);
  if (x == y) return true;
  const QString kx = NormalizeTitleForMatch(x, platform);
  // A title with no Latin letter or digit has an empty key; two such titles
  // (two Cyrillic names, say) are different games unless their texts agree.
  if (kx.isEmpty()) return false;
  return kx == NormalizeTitleForMatch(y, platform);
}

QString LikePattern(const QString& title, int platform) {
  if (title.isEmpty()) return QString();
  QString s = CutAtBracket(UserLower(title));
  if (platform == 1) {
    removeAll(s, QLatin1String("the ultimate team"));
    removeAll(s, QLatin1String("battles"));
    removeAll(s, QLatin1String("datach"));
  } else if (platform == 2) {
    removeAll(s, QLatin1String("the ultimate team"));
  } else if (platform == 4) {
    removeAll(s, QLatin1String("disney's"));
  }
  for (const char* f : {" of ", " and ", "the", "part", " in ", "'n'", "v", "i", "uu", "a ", " a",
                        " wo ", "o", "u", " "})
    replaceAll(s, QLatin1String(f), QLatin1String("%"));

  QString t = s;
  for (QChar& c : t)
    if (!(c.unicode() >= u'a' && c.unicode() <= u'z')) c = QLatin1Char('%');
  t = t.trimmed();
  // Titles of digits alone ("1942") or of other scripts keep their text.
  if (!hasLatinLetter(t)) {
    t = s;
    t.replace(QLatin1Char(','), QLatin1Char('%'));
  }
  // Framed by "%", each run of "%" made one.
  QString out;
  out.reserve(t.size() + 2);
  out += QLatin1Char('%');
  for (QChar c : std::as_const(t))
    if (c != QLatin1Char('%') || out.back() != QLatin1Char('%')) out += c;
  if (out.back() != QLatin1Char('%')) out += QLatin1Char('%');
  return out;
}

QString MakeLikePattern(const QString& title, int platform) {
  return quoted(LikePattern(title, platform));
}

QString RegionCode(const QString& value) {
  QString s = value;
  s.remove(QLatin1Char('1'));
  if (s.size() <= 2) return s;
  if (s.contains(QLatin1String("US"))) return QStringLiteral("US");
  if (s.contains(QLatin1String("EU"))) return QStringLiteral("EU");
  if (s.startsWith(QLatin1String("JP"))) return s.mid(3, 2);
  return s.left(2);
}

QString FirstListItems(const QString& s, int n) {
  if (!s.contains(QLatin1Char(','))) return s;
  if (n <= 0) return QString();
  return s.split(QLatin1Char(',')).mid(0, n).join(QLatin1Char(','));
}

void SetFieldList::clear() { m_fields.clear(); }

void SetFieldList::appendText(const QString& column, const QString& value) {
  m_fields.append({column, QVariant(value), Field::Text});
}

void SetFieldList::appendRate(const QString& column, double value) {
  // Written with two decimals and a full stop whatever the locale; the
  // stored value is the one the text shows.
  // The rounding through the text is slow, and a catalogue holds few
  // ratings: the last one's result is kept (for the same bits only).
  thread_local quint64 lastBits = 0;
  thread_local double lastRounded = 0;
  thread_local bool lastSet = false;
  const quint64 bits = std::bit_cast<quint64>(value);
  if (!lastSet || bits != lastBits) {
    lastRounded = QString::number(value, 'f', 2).toDouble();
    lastBits = bits;
    lastSet = true;
  }
  m_fields.append({column, QVariant(lastRounded), Field::Rate});
}

void SetFieldList::appendFlag(const QString& column) { m_fields.append({column, QVariant(1), Field::Flag}); }

QString SetFieldList::text() const {
  QString out;
  for (const Field& f : m_fields) {
    out += QLatin1Char(',') + f.column;
    switch (f.kind) {
      case Field::Text:
        out += QLatin1Char('=') + quoted(f.value.toString());
        break;
      case Field::Rate:
        out += QLatin1Char('=') + QString::number(f.value.toDouble(), 'f', 2);
        break;
      case Field::Flag:
        out += QLatin1String(" = 1");
        break;
    }
  }
  return out;
}

BoundSql SetFieldList::updateStatement(qint64 id) const {
  BoundSql b;
  if (m_fields.isEmpty()) return b;
  QStringList sets;
  for (const Field& f : m_fields) {
    sets << f.column + QLatin1String(" = ?");
    b.params << f.value;
  }
  b.sql = QLatin1String("UPDATE games_7z SET ") + sets.join(QLatin1Char(',')) +
          QLatin1String(" WHERE id = ?");
  b.params << QVariant(id);
  return b;
}

QString AddSetField(SetFieldList& list, const QString& local, const QString& remote,
                    const QString& column, int& count) {
  if (!local.isEmpty() || remote.isEmpty()) return local;
  list.appendText(column, remote);
  ++count;
  return remote;
}

double AddSetFieldFloat(SetFieldList& list, double local, double remote, const QString& column,
                        int& count) {
  if (local != 0.0 || remote == 0.0) return local;
  list.appendRate(column, remote);
  ++count;
  return remote;
}

}  // namespace kv
