/*
 * Builds the texts of the codes tab without touching a database: a match key that makes
 * differently written titles compare equal, the HTML page of one code, the request sent to the
 * translator and the use of its reply, and text replacement inside rendered HTML. BuildCodePage
 * puts every value through escaped, with pageText for the code and note and field for the optional
 * lines. ParseTranslatorReply and ReplaceInHtmlText flatten their input with oneLine first. The
 * only shared state is a lookup table built once inside NormalizeTitle.
 */
#include "core/code_texts.h"

#include <QStringList>
#include <array>
#include <utility>

#include "core/text_utils.h"

namespace kv {

namespace {

// In this order, each on the result of the one before.
constexpr std::array<std::pair<const char*, const char*>, 28> kTitleReplacements{{
    {"super contra", "super c"},
    {"a real american hero", ""},
    {"3d battles", "3d"},
    {"ultimate team", ""},
    {"a game of armored combat", ""},
    {", a", ""},
    {", the", ""},
    {"[b]", ""},
    {"ou", "o"},
    {"uu", "u"},
    {"wo", "o"},
    {"and", ""},
    {"for", ""},
    {"in", ""},
    {"of", ""},
    {"the", ""},
    {"part", ""},
    {"degrees", ""},
    {"disney's", ""},
    {"disney", ""},
    {"2", "ii"},
    {"3", "iii"},
    {"4", "iv"},
    {"5", "v"},
    {"6", "vi"},
    {"vii", "7"},
    {"zero", "0"},
    {"seven", "7"},
}};

// A set of ASCII characters.
struct CharSet {
  // bits[0] holds the codes 0 to 63 and bits[1] the codes 64 to 127; characters at 128 and above
  // are never recorded.
  quint64 bits[2] = {0, 0};
  void add(QChar c) {
    const char16_t u = c.unicode();
    // u >> 6 picks the word and u & 63 the bit: 'a' (97) sets bit 33 of bits[1].
    if (u < 128) bits[u >> 6] |= quint64(1) << (u & 63);
  }
  void merge(const CharSet& o) {
    bits[0] |= o.bits[0];
    bits[1] |= o.bits[1];
  }
  // True when every character of o is also in this set; an empty o is always held.
  bool holds(const CharSet& o) const { return (bits[0] & o.bits[0]) == o.bits[0] && (bits[1] & o.bits[1]) == o.bits[1]; }
  static CharSet of(const char* s) {
    CharSet set;
    for (; *s; ++s) set.add(QLatin1Char(*s));
    return set;
  }
};

// The text as HTML text. Numeric references, not named ones: the page
// loader decodes the named entities of the whole page (&lt; &gt; &amp;
// &quot;), which would turn escaped text back into markup.
QString escaped(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '<': out += QLatin1String("&#60;"); break;
      case '>': out += QLatin1String("&#62;"); break;
      case '&': out += QLatin1String("&#38;"); break;
      case '"': out += QLatin1String("&#34;"); break;
      default: out += c;
    }
  }
  return out;
}

// The text as HTML text, "*" starting a new line.
QString pageText(const QString& value) { return escaped(value).replace(QLatin1Char('*'), QStringLiteral("<br>")); }

QString field(const QString& colour, const char* label, const QString& value) {
  // An empty value gives no line at all, so an unset serial, CRC, hacker or note leaves no empty
  // label on the page.
  if (value.isEmpty()) return {};
  return QStringLiteral("<br><font color=\"") + colour + QStringLiteral("\"><b>") + QLatin1String(label) +
         QStringLiteral(":</b> ") + value + QStringLiteral("</font>");
}

// The line breaks are dropped with nothing put in their place, so the words on either side join
// up.
QString oneLine(QString s) { return s.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')); }

}  // namespace

QString FoldName(const QString& name) { return name.toLower(); }

QString NormalizeTitle(const QString& title) {
  QString s = title;
  // present: the ASCII characters the text holds. A replacement whose
  // characters are not all present cannot match and costs no search; one
  // that matched adds its replacement's characters.
  CharSet present;
  // Only A-Z is lower-cased here; any other letter is dropped by the final filter. present is
  // filled before the cut below, so it may list characters that were cut off, which only costs a
  // contains() check.
  for (QChar& c : s) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    present.add(c);
  }
  qsizetype p = s.indexOf(QLatin1Char('('));
  if (p < 0) p = s.indexOf(QLatin1Char('['));
  // p > 0 keeps a title that starts with "(" from being cut to nothing; "[" counts only when there
  // is no "(". "Contra (U) [!]" becomes "contra ".
  if (p > 0) s.truncate(p);
  // A function-local static, so it is built once and its initialisation is thread-safe.
  static const std::array<CharSet, kTitleReplacements.size()> needs = [] {
    std::array<CharSet, kTitleReplacements.size()> out{};
    for (size_t i = 0; i < kTitleReplacements.size(); ++i) out[i] = CharSet::of(kTitleReplacements[i].first);
    return out;
  }();
  // The order matters because each entry works on the result of the entries before it. "Super
  // Contra 2" becomes "super c 2", then "super c ii", and the filter gives "supercii".
  for (size_t i = 0; i < kTitleReplacements.size(); ++i) {
    if (!present.holds(needs[i])) continue;
    const QLatin1String from(kTitleReplacements[i].first);
    if (!s.contains(from)) continue;
    const QLatin1String to(kTitleReplacements[i].second);
    s.replace(from, to);
    // The replacement's characters are added so that later entries can match text that this
    // replacement created. present only grows, so an entry is skipped only when a character it
    // needs is surely absent.
    present.merge(CharSet::of(kTitleReplacements[i].second));
  }
  QString out;
  out.reserve(s.size());
  // Spaces, punctuation and non-Latin letters all go, so a Cyrillic title keeps only its digits
  // and a-z.
  for (const QChar c : std::as_const(s))
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
      out.append(c);
  return out;
}

QString BuildCodePage(const CodePageData& d, const QString& colour) {
  const QString font = QStringLiteral("<font color=\"") + colour + QStringLiteral("\">");
  // The colour and the labels go in unescaped; every value is escaped.
  return QStringLiteral("<center>") + escaped(d.name) + QStringLiteral("</center><br>") + font +
         QStringLiteral("<b>FORMAT:</b> ") + escaped(d.format) + QStringLiteral("</font>") +
         field(colour, "SERIAL", escaped(d.serial)) + field(colour, "CRC", escaped(d.crc)) +
         field(colour, "HACKER", escaped(d.hacker)) + QStringLiteral("<br>") + font +
         QStringLiteral("<b>CODE:</b><br>") + pageText(d.code) + QStringLiteral("</font>") +
         field(colour, "NOTE", pageText(d.info));
}

// An empty note still sends a trailing "|".
QString CodeTranslateText(const CodePageData& d) { return d.name + QLatin1Char('|') + d.info; }

std::optional<QString> ParseTranslatorReply(const QString& reply) {
  // The marker is matched case-sensitively and the closing tag is matched case-insensitively.
  const QString text = oneLine(reply).trimmed();
  static const QString marker = QStringLiteral("name=\"targetField\"");
  const qsizetype k = text.indexOf(marker);
  if (k < 0) return std::nullopt;
  // close is the ">" that ends the start tag holding the marker.
  const qsizetype close = text.indexOf(QLatin1Char('>'), k + marker.size());
  if (close < 0) return std::nullopt;
  const qsizetype end = text.indexOf(QStringLiteral("</textarea>"), close + 1, Qt::CaseInsensitive);
  if (end < 0) return std::nullopt;
  return DecodeHtmlEntities(text.mid(close + 1, end - close - 1)).trimmed();
}

std::optional<CodePageData> TranslatedCode(const CodePageData& data, const QString& translation) {
  CodePageData out = data;
  const qsizetype bar = translation.indexOf(QLatin1Char('|'));
  if (data.info.trimmed().isEmpty()) {
    // Only the purpose had words; a "|" may or may not come back.
    out.name = (bar < 0 ? translation : translation.left(bar)).trimmed();
  } else {
    // The split is at the first "|", so a "|" inside the translated note stays in the note.
    if (bar < 0) return std::nullopt;
    out.name = translation.left(bar).trimmed();
    const QString note = translation.mid(bar + 1).trimmed();
    if (note.isEmpty()) return std::nullopt;
    out.info = note;
  }
  if (out.name.isEmpty()) return std::nullopt;
  return out;
}

QString ReplaceInHtmlText(const QString& html, const QString& from, const QString& to) {
  const QString f = oneLine(from).toHtmlEscaped();
  // An empty search text returns the HTML unchanged.
  if (f.isEmpty()) return html;
  // The search text is escaped with Qt's named entities, the replacement with numeric references.
  const QString t = escaped(oneLine(to));
  QString out;
  out.reserve(html.size());
  qsizetype i = 0;
  while (i < html.size()) {
    if (html.at(i) == QLatin1Char('<')) {
      qsizetype end = html.indexOf(QLatin1Char('>'), i);
      // A "<" that is never closed makes the rest of the text count as one tag, copied unchanged.
      if (end < 0) end = html.size() - 1;
      out += QStringView(html).mid(i, end - i + 1);
      i = end + 1;
      continue;
    }
    qsizetype next = html.indexOf(QLatin1Char('<'), i);
    if (next < 0) next = html.size();
    QString text = html.mid(i, next - i);
    // Each run of text between tags is replaced on its own, so a match that spans a tag is left as
    // it is.
    text.replace(f, t);
    out += text;
    i = next;
  }
  return out;
}

}  // namespace kv
