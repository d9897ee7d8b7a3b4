/*
 * Checks what a chat peer offers and prepares a peer's refusal text for display. OfferFault
 * returns the first fault it finds: the shared outside-name check, then a backslash in the name,
 * then the size text measured against limit. ShownRefusalText turns disguising characters into
 * spaces, collapses whitespace and marks a cut text with an ellipsis.
 */
#include "media/chat/offer_check.h"

#include "core/lang.h"
#include "core/outside_names.h"

namespace kv {

namespace {
// How much of a peer's refusal text is shown.
constexpr qsizetype kShownRefusalChars = 200;
}  // namespace

QString OfferFault(const QString& name, std::optional<QStringView> size, qint64 limit) {
  if (QString fault = OutsideNameFault(name); !fault.isEmpty()) return fault;
  if (name.contains(QLatin1Char('\\'))) return LangStr(799, QStringLiteral("invalid file name"));
  if (size && !ParseOutsideSize(*size, limit)) return OutsideSizeFault(*size, limit);
  return QString();
}

QString ShownRefusalText(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size() && out.size() < kShownRefusalChars; ++i) {
    char32_t c = text[i].unicode();
    // A surrogate pair is judged as one code point and is kept or dropped whole, so no half pair
    // reaches the output.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      if (!IsDisguisingChar(c)) out += text.mid(i, 2);
      ++i;
      continue;
    }
    if (IsDisguisingChar(c)) {
      out += QLatin1Char(' ');
      continue;
    }
    out += text[i];
  }
  out = out.simplified();
  if (text.size() > kShownRefusalChars) out += QChar(0x2026);
  return out;
}

}  // namespace kv
