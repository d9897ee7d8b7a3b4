/*
 * Pins the text helpers with fixed inputs and expected outputs, each test independent of the
 * others. Only the password test draws on randomness, so it checks its rules over many samples
 * instead of exact values. The page builder is checked by substrings of its long output.
 */
#include <QColor>
#include <QSet>
#include <gtest/gtest.h>

#include "core/text_utils.h"

using namespace kv;

// Per length, 300 samples: the first character is the only capital, exactly one of @!_ appears,
// never first and, from length 3, never last; the rest are lowercase letters or digits. At length
// 2 the special can only be at index 1, the last.
TEST(TextUtils, RandomPasswordHasOneCapitalFirstAndOneInnerSpecial) {
  const QString specials = QStringLiteral("@!_");
  for (int n : {2, 3, 4, 16, 40}) {
    for (int round = 0; round < 300; ++round) {
      const QString p = RandomPassword(n);
      ASSERT_EQ(p.size(), n);
      EXPECT_TRUE(p.at(0) >= QLatin1Char('A') && p.at(0) <= QLatin1Char('Z')) << p.toStdString();
      int capitals = 0, special = 0, specialAt = -1;
      for (int i = 0; i < p.size(); ++i) {
        const QChar c = p.at(i);
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ++capitals;
        if (specials.contains(c)) {
          ++special;
          specialAt = i;
        } else if (i > 0) {
          EXPECT_TRUE((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
              << p.toStdString();
        }
      }
      EXPECT_EQ(capitals, 1) << p.toStdString();
      EXPECT_EQ(special, 1) << p.toStdString();
      EXPECT_GT(specialAt, 0) << p.toStdString();
      if (n > 2) EXPECT_LT(specialAt, n - 1) << p.toStdString();
    }
  }
  // 200 passwords of length 16 are expected to be all different.
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) seen.insert(RandomPassword(16));
  EXPECT_EQ(seen.size(), 200);
}

// Щ gives shch, Ё gives yo, ъ and ь vanish (Съешь gives sesh); Latin is lower-cased, punctuation
// kept.
TEST(TextUtils, TranslitSpellsRussianInLatinAndLowerCasesTheRest) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Щука Ёж", "shchuka yozh"},
      {"Съешь же ещё", "sesh zhe eshchyo"},
      {"Объявление", "obyavlenie"},
      {"Цапля и Юла: ЭХО", "tsaplya i yula: eho"},
      {"Mario Bros. 3", "mario bros. 3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Translit(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The end must follow the first start: "]a[b" has no ] after [ and gives empty; "x[  y  ]z[w]"
// gives trimmed y and ignores the second span.
TEST(TextUtils, TextBetweenCutsTheFirstSpanAndTrims) {
  const struct {
    const char* text;
    const char* start;
    const char* end;
    const char* result;
  } cases[] = {
      {"a[b]c", "[", "]", "b"},
      {"a[b c", "[", "]", ""},
      {"abc", "[", "]", ""},
      {"]a[b", "[", "]", ""},
      {"x[  y  ]z[w]", "[", "]", "y"},
      {"<a>1</a><a>2</a>", "<a>", "</a>", "1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextBetween(QString::fromUtf8(c.text), QString::fromUtf8(c.start), QString::fromUtf8(c.end)),
              QString::fromUtf8(c.result))
        << c.text;
}

// Any run of blanks, CR, LF and tabs becomes one space, and a blank beside a tag disappears.
TEST(TextUtils, CompactHtmlFoldsBlanksAndDropsThemNextToTags) {
  EXPECT_EQ(CompactHtml(QStringLiteral("<div>\r\n\t  <b>  x   y  </b>  </div>")), QStringLiteral("<div><b>x y</b></div>"));
  EXPECT_EQ(CompactHtml(QStringLiteral("a     b")), QStringLiteral("a b"));
  EXPECT_EQ(CompactHtml(QStringLiteral("<p> 1 </p>")), QStringLiteral("<p>1</p>"));
}

// Empty part or text gives false, and Cyrillic matches only in the same case.
TEST(TextUtils, ContainsNoCaseFoldsLatinOnly) {
  const struct {
    const char* part;
    const char* text;
    bool result;
  } cases[] = {
      {"MAME", "mame 0.250", true}, {"mame", "MAME64", true}, {"nes", "FCEUX", false},
      {"", "anything", false},      {"x", "", false},          {"Ж", "ж", false},
      {"ж", "Кнопка ж", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ContainsNoCase(QString::fromUtf8(c.part), QString::fromUtf8(c.text)), c.result) << c.part << " in " << c.text;
}

// U+00C0 to U+00FF move up by 0x350: 0xC0 becomes 0x410, 0xFF becomes 0x44F; 0xBF, 0xA8 and 0x100
// stay.
TEST(TextUtils, FixCp1251MovesOnlyTheLatin1LetterBlock) {
  // "Привет" in Windows-1251 read as Latin-1.
  EXPECT_EQ(FixCp1251(QString::fromLatin1("\xCF\xF0\xE8\xE2\xE5\xF2 v1.60")), QString::fromUtf8("Привет v1.60"));
  EXPECT_EQ(FixCp1251(QString(QChar(0x00C0))), QString(QChar(0x0410)));
  EXPECT_EQ(FixCp1251(QString(QChar(0x00FF))), QString(QChar(0x044F)));
  EXPECT_EQ(FixCp1251(QString(QChar(0x00BF))), QString(QChar(0x00BF)));
  EXPECT_EQ(FixCp1251(QString(QChar(0x0100))), QString(QChar(0x0100)));
  EXPECT_EQ(FixCp1251(QString(QChar(0x00A8))), QString(QChar(0x00A8)));  // Ё stays as it came
}

// &amp; goes first, so &amp;lt; ends as <; unlisted entities like &copy; stay.
TEST(TextUtils, DecodeHtmlEntitiesInItsOrder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&amp;lt;b&amp;gt;", "<b>"},
      {"&laquo;Игра&raquo;", "«Игра»"},
      {"&#039;a&#039; &quot;b&quot;", "'a' \"b\""},
      {"1&nbsp;&lt;&nbsp;2", "1 < 2"},
      {"&copy; stays", "&copy; stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHtmlEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Two upper-case hex digits per channel: (255, 0, 10) gives FF 00 0A.
TEST(TextUtils, ColorToHtmlIsUpperCaseHex) {
  EXPECT_EQ(ColorToHtml(QColor(255, 0, 10)), QStringLiteral("#FF000A"));
  EXPECT_EQ(ColorToHtml(QColor(0x12, 0xab, 0xcd)), QStringLiteral("#12ABCD"));
  EXPECT_EQ(ColorToHtml(QColor(Qt::white)), QStringLiteral("#FFFFFF"));
  EXPECT_EQ(ColorToHtml(QColor::fromHsv(0, 255, 255)), QStringLiteral("#FF0000"));
}

// Only the background is set; the other expected colours come from HtmlPageColors. A bare table
// gets the full attributes with bordercolor from the background, a table with its own attributes
// is kept.
TEST(TextUtils, HtmlPageCarriesTheColoursTableAttributesAndDecodedText) {
  HtmlPageColors colors;
  colors.background = QStringLiteral("#101010");
  const QString page = BuildHtmlPage(QStringLiteral("<table><tr><td>A &amp; B</td></tr></table><table border=0>"), colors);
  EXPECT_TRUE(page.startsWith(QStringLiteral("<HTML><HEAD><meta http-equiv=\"X-UA-Compatible\"")));
  EXPECT_TRUE(page.endsWith(QStringLiteral("\r\n</BODY></HTML>")));
  EXPECT_TRUE(page.contains(QStringLiteral("color: BLACK; background-color: #101010; }")));
  EXPECT_TRUE(page.contains(QStringLiteral("color: BLUE; border-color: MAROON; background-color: #D3D3D3; }")));
  EXPECT_TRUE(page.contains(QStringLiteral(
      "<table class=\"table\" align=\"center\" bordercolor=\"#101010\" border=\"1\" cellspacing=\"1\" width=\"100%\"><tr>")));
  EXPECT_TRUE(page.contains(QStringLiteral("<table border=0>")));
  EXPECT_TRUE(page.contains(QStringLiteral("<td>A & B</td>")));
}
