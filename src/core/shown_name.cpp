/*
 * Rewrites or checks outside names one whole character at a time through forEachChar, which joins
 * a valid surrogate pair into one code point and passes its UTF-16 range, so kept characters are
 * copied unchanged. IsDisguisingChar alone decides which characters are rewritten or flagged.
 */
#include "core/shown_name.h"

#include "core/lang.h"
#include "core/outside_names.h"

namespace kv {
namespace {

// A line of the log quotes this many characters of a name at most.
constexpr qsizetype kShownChars = 160;

// Calls each(c, i, next) for every character of text, surrogate pairs
// taken as one (a half pair stays a surrogate).
template <typename Each>
void forEachChar(const QString& text, Each each) {
  for (qsizetype i = 0; i < text.size();) {
    char32_t c = text.at(i).unicode();
    qsizetype next = i + 1;
    // A lone or reversed surrogate is passed on as its own code unit, so it still reaches
    // IsDisguisingChar.
    if (QChar::isHighSurrogate(c) && next < text.size() && text.at(next).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text.at(i), text.at(next));
      ++next;
    }
    each(c, i, next);
    i = next;
  }
}

}  // namespace

QString ShownName(const QString& name) {
  QString out;
  bool cut = false;
  forEachChar(name, [&](char32_t c, qsizetype i, qsizetype next) {
    // The limit is checked before appending, so out can end past 160 code units by one last piece;
    // the ellipsis is added only when a character is left over.
    if (out.size() >= kShownChars) {
      cut = true;
      return;
    }
    // rightJustified pads to four hex digits, so code point 0x85 would read "<U+0085>"; code
    // points above 0xFFFF keep five or six.
    if (IsDisguisingChar(c))
      out += QStringLiteral("<U+") + QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
             QLatin1Char('>');
    else
      out += QStringView(name).mid(i, next - i);
  });
  if (cut) out += QChar(0x2026);
  return out;
}

QString MaskedText(const QString& text, qsizetype max) {
  QString out;
  bool cut = false;
  forEachChar(text, [&](char32_t c, qsizetype i, qsizetype next) {
    if (cut || out.size() >= max) {
      cut = true;
      return;
    }
    if (IsDisguisingChar(c))
      out += QLatin1Char('?');
    else
      out += QStringView(text).mid(i, next - i);
  });
  if (cut) out += QChar(0x2026);
  return out;
}

QString DisguisedNameFault(const QString& name) {
  // blank starts true, so an empty name is reported as blank.
  bool disguised = false, blank = true;
  forEachChar(name, [&](char32_t c, qsizetype, qsizetype) {
    if (IsDisguisingChar(c)) disguised = true;
    if (!QChar::isSpace(c)) blank = false;
  });
  if (disguised) return LangStr(1240, QStringLiteral("the name holds invisible or control characters"));
  if (blank) return LangStr(1241, QStringLiteral("the name is blank"));
  return QString();
}

}  // namespace kv
