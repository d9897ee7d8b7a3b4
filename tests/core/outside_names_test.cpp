// Names and sizes from outside: one check for peers' offers and archive
// members alike.
#include <gtest/gtest.h>

#include <QString>

#include "core/outside_names.h"

using namespace kv;

namespace {

QString withChar(const char* before, char32_t c, const char* after) {
  // Built by hand: QString::fromUcs4 would drop a leading U+FEFF as a byte order mark.
  QString middle;
  if (QChar::requiresSurrogates(c))
    middle = QString(QChar(QChar::highSurrogate(c))) + QChar(QChar::lowSurrogate(c));
  else
    middle = QChar(static_cast<char16_t>(c));
  return QString::fromUtf8(before) + middle + QString::fromUtf8(after);
}

TEST(OutsideNamesTest, DisguisedBlankAndLongNamesAreRefusedOrdinaryOnesPass) {
  const QString refused[] = {
      withChar("evil", 0x202E, "gnp.exe"),  // right-to-left override
      withChar("a", 0x200E, "b"),    withChar("a", 0x200F, "b"),    withChar("a", 0x2066, "b"),
      withChar("a", 0x2069, "b"),    withChar("a", 0xFEFF, "b"),    withChar("a", 0x200B, "b"),
      withChar("a", 0x00AD, "b"),    withChar("a", 0x061C, "b"),    withChar("a", 0x2060, "b"),
      withChar("a", 0xE0001, "b"),   withChar("a", 0xFFF9, "b"),    withChar("a", 0x202A, "b"),
      withChar("a", 0x2028, "b"),    withChar("a", 0x2029, "b"),    withChar("a", 0x0001, "b"),
      withChar("a", 0x000A, "b"),    withChar("a", 0x007F, "b"),    withChar("a", 0x0085, "b"),
      QString(),                     QStringLiteral(" "),           QStringLiteral("   "),
      withChar("", 0x00A0, ""),      withChar(" ", 0x3000, " "),    QStringLiteral("."),
      QStringLiteral(".."),          QStringLiteral("a/b"),
      QString(124, QChar(0x042F)) + QStringLiteral(".bin"),  // 252 bytes
      QString(QChar(0xD800)) + QStringLiteral("x"),          // half a surrogate pair
  };
  for (const QString& name : refused) EXPECT_FALSE(OutsideNameFault(name).isEmpty()) << name.toStdString();

  const QString passed[] = {
      QStringLiteral("Contra (U).nes"), QStringLiteral("Контра.nes"), QStringLiteral("ゼルダの伝説.fds"),
      withChar("می", 0x200C, "خواهم.bin"),  // zero-width non-joiner inside a Persian word
      withChar("क्", 0x200D, "ष.bin"), QString(100, QChar(0x042F)),  // 200 bytes
      QStringLiteral("..a"), QStringLiteral(" lead and trail "),
  };
  for (const QString& name : passed) EXPECT_EQ(OutsideNameFault(name), QString()) << name.toStdString();
}

TEST(OutsideNamesTest, PathsAreCheckedPartByPartAndAsAWhole) {
  EXPECT_EQ(OutsidePathFault(QStringLiteral("Disk B/sub/B.nes")), QString());
  EXPECT_FALSE(OutsidePathFault(withChar("Disk/evil", 0x202E, "sen.exe")).isEmpty());
  EXPECT_FALSE(OutsidePathFault(QStringLiteral("a/../b.nes")).isEmpty());
  EXPECT_FALSE(OutsidePathFault(QStringLiteral("a/ /b.nes")).isEmpty());
  // A part as long as the file system takes passes; one byte more does not.
  EXPECT_EQ(OutsidePathFault(QStringLiteral("Disk/") + QString(251, QLatin1Char('L')) + QStringLiteral(".nes")), QString());
  EXPECT_FALSE(OutsidePathFault(QStringLiteral("Disk/") + QString(252, QLatin1Char('L')) + QStringLiteral(".nes")).isEmpty());
  QString deep;
  for (int i = 0; i < 300; ++i) deep += QStringLiteral("abcd/");
  EXPECT_FALSE(OutsidePathFault(deep + QStringLiteral("game.nes")).isEmpty());  // 1,508 bytes
}

TEST(OutsideNamesTest, SizesArePlainDecimalsWithinTheLimit) {
  constexpr qint64 kMax = Q_INT64_C(0x7fffffffffffffff);
  const struct {
    const char* text;
    qint64 max;
    std::optional<qint64> value;
  } cases[] = {
      {"0", kMax, 0},
      {"5", kMax, 5},
      {"2400000000", kMax, Q_INT64_C(2400000000)},
      {"9223372036854775807", kMax, kMax},
      {"9223372036854775808", kMax, std::nullopt},  // 2^63
      {"18446744073709551616", kMax, std::nullopt},
      {"99999999999999999999999", kMax, std::nullopt},
      {"2400000000", Q_INT64_C(0x7fffffff), std::nullopt},
      {"9", 5, std::nullopt},
      {"5", 5, 5},
      {"", kMax, std::nullopt},
      {"abc", kMax, std::nullopt},
      {"0x10", kMax, std::nullopt},
      {"1e3", kMax, std::nullopt},
      {"+5", kMax, std::nullopt},
      {" 5", kMax, std::nullopt},
      {"5 ", kMax, std::nullopt},
      {"-1", kMax, std::nullopt},
      {"\xd9\xa5", kMax, std::nullopt},  // an Arabic-Indic five
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(ParseOutsideSize(text, c.max), c.value) << c.text;
    EXPECT_EQ(OutsideSizeFault(text, c.max).isEmpty(), c.value.has_value()) << c.text;
  }
}

}  // namespace
