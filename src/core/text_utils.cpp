/*
 * Standalone text helpers with no shared state: each function builds a new string from its
 * arguments using Qt string operations and table lookups. Only BuildHtmlPage calls another of
 * them, DecodeHtmlEntities, as its last step. The static tables are built on first use.
 */
#include "core/text_utils.h"

#include <QColor>
#include <QRandomGenerator>
#include <algorithm>
#include <iterator>

namespace kv {

QString RandomPassword(int n) {
  static const QString upper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  static const QString rest = QStringLiteral("abcdefghijklmnopqrstuvwxyz1234567890");
  static const QString special = QStringLiteral("@!_");
  // Example with n = 8: index 0 is a capital and indexes 1..7 come from rest. last = 6, so the
  // special lands on 1..6 and index 7 is never replaced. Since rest holds no special character,
  // exactly one ends up in the password.
  n = std::max(n, 2);
  auto* rng = QRandomGenerator::system();
  QString s;
  s.reserve(n);
  s += upper.at(rng->bounded(upper.size()));
  while (s.size() < n) s += rest.at(rng->bounded(rest.size()));
  // 0-based index 1 .. n-2; a two-character password has only index 1.
  const int last = std::max(1, n - 2);
  // For n = 2, last = max(1, 0) = 1, so bounded(1) is 0 and index 1 (the last character) becomes
  // the special.
  s[1 + rng->bounded(last)] = special.at(rng->bounded(special.size()));
  return s;
}

QString Translit(const QString& text) {
  // Letter i of alphabet is spelled latin[i]. The two empty entries drop "ь" and "ъ". Characters
  // not in the alphabet are copied unchanged.
  static const QString alphabet = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщьыъэюя");
  static const char* const latin[] = {"a", "b",  "v", "g", "d", "e",    "yo", "zh", "z", "i", "y",
                                      "k", "l",  "m", "n", "o", "p",    "r",  "s",  "t", "u", "f",
                                      "h", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya"};
  // Keeps the table the same length as the 33 letters, so indexOf can never index past it.
  static_assert(std::size(latin) == 33);
  const QString lower = text.toLower();
  QString out;
  // The extra quarter leaves room for two- to four-letter spellings.
  out.reserve(lower.size() + lower.size() / 4);
  for (const QChar c : lower) {
    const int i = alphabet.indexOf(c);
    if (i >= 0)
      out += QLatin1String(latin[i]);
    else
      out += c;
  }
  return out;
}

QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker) {
  const int a = text.indexOf(startMarker);
  if (a < 0) return {};
  // The end marker is searched only after the start marker: "]a[x]b" with "[" and "]" gives "x".
  const QString rest = text.mid(a + startMarker.size());
  const int b = rest.indexOf(endMarker);
  if (b < 0) return {};
  return rest.left(b).trimmed();
}

QString CompactHtml(const QString& text) {
  QString s = text;
  s.remove(QLatin1Char('\r'));
  s.remove(QLatin1Char('\n'));
  s.remove(QLatin1Char('\t'));
  while (s.contains(QLatin1String("  "))) s.replace(QLatin1String("  "), QLatin1String(" "));
  s.replace(QLatin1String(" <"), QLatin1String("<"));
  s.replace(QLatin1String("> "), QLatin1String(">"));
  return s;
}

namespace {
QString asciiLower(const QString& s) {
  QString out = s;
  for (QChar& c : out)
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
  return out;
}
}  // namespace

bool ContainsNoCase(const QString& part, const QString& text) {
  if (part.isEmpty()) return false;
  return asciiLower(text).contains(asciiLower(part));
}

QString FixCp1251(const QString& text) {
  QString s = text;
  for (QChar& c : s)
    if (c.unicode() >= 0x00C0 && c.unicode() <= 0x00FF) c = QChar(c.unicode() + 848);
  return s;
}

QString DecodeHtmlEntities(const QString& text) {
  static const struct {
    const char* entity;
    const char16_t* plain;
  } kEntities[] = {{"&amp;", u"&"},  {"&quot;", u"\""}, {"&laquo;", u"\u00AB"}, {"&raquo;", u"\u00BB"},
                   {"&#039;", u"'"}, {"&lt;", u"<"},    {"&gt;", u">"},         {"&nbsp;", u" "}};
  QString s = text;
  // Replacements run in table order, so "&amp;lt;" becomes "&lt;" and then "<".
  for (const auto& e : kEntities) s.replace(QLatin1String(e.entity), QString::fromUtf16(e.plain));
  return s;
}

QString ColorToHtml(const QColor& colour) {
  // toRgb makes red/green/blue meaningful for colours given in other specs. QColor(10, 200, 255)
  // gives "#0AC8FF", because each channel is padded to two digits before upper-casing.
  const QColor c = colour.toRgb();
  return QStringLiteral("#%1%2%3")
      .arg(c.red(), 2, 16, QLatin1Char('0'))
      .arg(c.green(), 2, 16, QLatin1Char('0'))
      .arg(c.blue(), 2, 16, QLatin1Char('0'))
      .toUpper();
}

QString BuildHtmlPage(const QString& fragment, const HtmlPageColors& c) {
  const QString nl = QStringLiteral("\r\n");
  const QString style =
      QStringLiteral("<style type=\"text/css\">") + nl + QStringLiteral("th { font-style: italic; }") + nl +
      QStringLiteral("h2,h3 { text-align: center; }") + nl +
      QStringLiteral("body { font-family: Verdana; font-size: 10pt; margin: 2; padding: 5; color: ") + c.text +
      QStringLiteral("; background-color: ") + c.background + QStringLiteral("; }") + nl +
      QStringLiteral("td { font-family: Verdana; font-size: 10pt; padding: 5px; border-style: solid; color: ") +
      c.tableText + QStringLiteral("; border-color: ") + c.highlight + QStringLiteral("; background-color: ") +
      c.global + QStringLiteral("; }") + nl + QStringLiteral("chat { font-family: Verdana; font-size: 6pt; }") + nl +
      QStringLiteral("</style>");
  QString body = fragment;
  // Only a bare "<table>" is rewritten. Its border colour is the page background.
  body.replace(QStringLiteral("<table>"), QStringLiteral("<table class=\"table\" align=\"center\" bordercolor=\"") +
                                              c.background +
                                              QStringLiteral("\" border=\"1\" cellspacing=\"1\" width=\"100%\">"));
  const QString page =
      QStringLiteral("<HTML><HEAD><meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\" />"
                     "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">") +
      nl + style + nl + QStringLiteral("</HEAD>") + nl + QStringLiteral("<BODY>") + nl + body + nl +
      QStringLiteral("</BODY></HTML>");
  // Decoding covers the whole page, so entities in the fragment reach the browser as plain
  // characters.
  return DecodeHtmlEntities(page);
}

}  // namespace kv
