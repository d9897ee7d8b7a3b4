#include "core/outside_names.h"

#include "core/lang.h"

#include <QChar>

namespace kv {
namespace {

QString disguisedText() {
  return LangStr(1240, QStringLiteral("the name holds invisible or control characters"));
}
QString blankText() { return LangStr(1241, QStringLiteral("the name is blank")); }
QString tooLongText() { return LangStr(1242, QStringLiteral("the name is too long")); }
QString notPlainText() { return LangStr(1245, QStringLiteral("the name is not a plain file name")); }

// The checks common to a name and a path: characters and blankness.
QString charactersFault(const QString& text) {
  bool onlySpaces = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    // A half pair stays a surrogate and is refused as one.
    if (IsDisguisingChar(c)) return disguisedText();
    if (!QChar::isSpace(c)) onlySpaces = false;
  }
  return onlySpaces ? blankText() : QString();
}

}  // namespace

bool IsDisguisingChar(char32_t c) {
  if (c == 0x200C || c == 0x200D) return false;  // joiners: ordinary words of some scripts
  switch (QChar::category(c)) {
    case QChar::Other_Control:        // Cc
    case QChar::Other_Format:         // Cf: direction marks and overrides, invisible characters
    case QChar::Separator_Line:       // Zl
    case QChar::Separator_Paragraph:  // Zp
    case QChar::Other_Surrogate:      // a half pair
      return true;
    default:
      return false;
  }
}

namespace {

QString nameFault(const QString& name, int maxBytes) {
  if (const QString fault = charactersFault(name); !fault.isEmpty()) return fault;
  if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
    return notPlainText();
  if (name.toUtf8().size() > maxBytes) return tooLongText();
  return QString();
}

}  // namespace

QString OutsideNameFault(const QString& name) { return nameFault(name, kMaxOutsideNameBytes); }

QString OutsidePathFault(const QString& path) {
  if (const QString fault = charactersFault(path); !fault.isEmpty()) return fault;
  if (path.toUtf8().size() > kMaxOutsidePathBytes) return tooLongText();
  // A part is written as it stands (no name of the program's is made from
  // it), so the file system's own bound is the one that counts.
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (const QString fault = nameFault(part, kMaxPathPartBytes); !fault.isEmpty()) return fault;
  return QString();
}

std::optional<qint64> ParseOutsideSize(QStringView text, qint64 max) {
  if (text.isEmpty() || text.size() > 19) return std::nullopt;
  qint64 value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    // 19 digits can pass the largest qint64: checked before it would.
    const int digit = c.unicode() - '0';
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

QString OutsideSizeFault(QStringView text, qint64 max) {
  bool digitsOnly = !text.isEmpty();
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) digitsOnly = false;
  if (digitsOnly && !ParseOutsideSize(text, max))
    return LangStr(1244, QStringLiteral("the file is larger than this program can take"));
  if (!digitsOnly) return LangStr(1243, QStringLiteral("the size is not a number"));
  return QString();
}

}  // namespace kv
