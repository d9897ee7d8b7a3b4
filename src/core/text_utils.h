#pragma once
// Small text routines used on web pages, server replies and user text:
// passwords, transliteration, cutting and compacting HTML, entity decoding,
// the Cyrillic repair of Latin-1 text and HTML colours. Pure functions, safe
// from any thread.
#include <QString>

class QColor;

namespace kv {

// n characters (at least 2): one capital first, then lower-case letters and
// digits, with exactly one of "@!_" at a position that is neither the first
// nor (for n > 2) the last. Drawn from the system's random source.
QString RandomPassword(int n);
// Lower-cases the text and spells Russian letters in Latin ("щ" -> "shch").
QString Translit(const QString& text);
// The trimmed text between the first start marker and the next end marker;
// empty when either is missing.
QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker);
// Drops CR, LF and TAB, folds runs of blanks and the blanks next to tags.
QString CompactHtml(const QString& text);
// part occurs in text, Latin A-Z compared without case; an empty part never
// occurs.
bool ContainsNoCase(const QString& part, const QString& text);
// Moves U+00C0..U+00FF onto U+0410..U+044F (Windows-1251 Cyrillic read as
// Latin-1).
QString FixCp1251(const QString& text);
// Decodes &amp; &quot; &laquo; &raquo; &#039; &lt; &gt; &nbsp; in that order.
QString DecodeHtmlEntities(const QString& text);
// "#RRGGBB" with upper-case hexadecimal digits.
QString ColorToHtml(const QColor& colour);

// The five colours of an HTML page shown in a text browser.
struct HtmlPageColors {
  QString background = QStringLiteral("WHITE");
  QString global = QStringLiteral("#D3D3D3");
  QString text = QStringLiteral("BLACK");
  QString highlight = QStringLiteral("MAROON");
  QString tableText = QStringLiteral("BLUE");
};
// The whole page for a fragment: the style block in these colours, every
// "<table>" given the program's table attributes, entities decoded.
QString BuildHtmlPage(const QString& fragment, const HtmlPageColors& colors);

}  // namespace kv
