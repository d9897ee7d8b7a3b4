// The title key, the code page and the translator's reply.
#include <gtest/gtest.h>

#include "core/code_texts.h"

using namespace kv;

// Each case pairs a catalogue title with the key NormalizeTitle is expected to give. Titles of one
// game written with different tags, articles or punctuation must give the same key, and a title of
// only Cyrillic letters or only punctuation gives an empty key.
TEST(NormalizeTitleTest, DifferentlyWrittenTitlesOfOneGameMeet) {
  const struct {
    const char* title;
    const char* key;
  } cases[] = {
      {"Contra III - The Alien Wars", "contraiiialienwars"},
      {"Contra 3: The Alien Wars (U)", "contraiiialienwars"},
      {"Legend of Zelda, The (U) [!]", "legendzelda"},
      {"The Legend of Zelda", "legendzelda"},
      {"Final Fantasy VII", "falfantasy7"},
      {"Final Fantasy 7 (Disc 1)", "falfantasy7"},
      {"Super Contra (J)", "superc"},
      {"(Prototype) Game", "prototypegame"},
      {"Mega Man [b1]", "megaman"},
      {"Контра", ""},
      {"!!! ???", ""},
      {"G.I. Joe - A Real American Hero (U)", "gijoe"},
  };
  // The title goes into the failure message so that the failing one of the twelve cases can be
  // seen.
  for (const auto& c : cases) EXPECT_EQ(NormalizeTitle(QString::fromUtf8(c.title)), QLatin1String(c.key)) << c.title;
}

// Here only name, format and code are set, and fields left empty give no line. Markup in the name
// is escaped as numeric character references, and each star in the code starts a new line.
TEST(CodePageTest, ShowsSetFieldsAsTextAndSplitsLinesAtStars) {
  CodePageData d;
  d.name = QStringLiteral("Lives <b>x</b>");
  d.format = QStringLiteral("GENIE");
  d.code = QStringLiteral("AAAA*BBBB");
  const QString bare = BuildCodePage(d, QStringLiteral("black"));
  EXPECT_EQ(bare, QStringLiteral("<center>Lives &#60;b&#62;x&#60;/b&#62;</center><br><font color=\"black\"><b>FORMAT:</b> "
                                 "GENIE</font><br><font color=\"black\"><b>CODE:</b><br>AAAA<br>BBBB</font>"));
  // With serial, CRC, hacker and note set, each field gets its own labelled line. The note's star
  // and markup are handled as in the code.
  d.serial = QStringLiteral("NES-CV");
  d.crc = QStringLiteral("7D0A");
  d.hacker = QStringLiteral("Galoob");
  d.info = QStringLiteral("first*second <script>");
  const QString full = BuildCodePage(d, QStringLiteral("#112233"));
  for (const char* part : {"<b>SERIAL:</b> NES-CV", "<b>CRC:</b> 7D0A", "<b>HACKER:</b> Galoob",
                           "<b>NOTE:</b> first<br>second &#60;script&#62;"})
    EXPECT_TRUE(full.contains(QLatin1String(part))) << part;
  // Serial comes before CRC, and hacker before code, on the page.
  EXPECT_LT(full.indexOf(QLatin1String("SERIAL")), full.indexOf(QLatin1String("CRC")));
  EXPECT_LT(full.indexOf(QLatin1String("HACKER")), full.indexOf(QLatin1String("CODE")));
  // The text sent for translation joins the raw name and note with a bar, unescaped.
  // TranslatedCode later splits the reply at that bar.
  EXPECT_EQ(CodeTranslateText(d), QStringLiteral("Lives <b>x</b>|first*second <script>"));
}

// Fault mended: a reply without the expected parts gave a cut from the wrong
// place; now it gives nothing, and the translation is plain text.
TEST(TranslatorReplyTest, OnlyAReplyWithBothPartsGivesATranslation) {
  // ok says whether a translation is expected. text is that translation after entities are decoded
  // and the line breaks around it are trimmed.
  const struct {
    const char* reply;
    bool ok;
    const char* text;
  } cases[] = {
      {"<html><textarea id=t name=\"targetField\" rows=4>Жизни|Заметка</textarea></html>", true, "Жизни|Заметка"},
      {"<textarea name=\"targetField\">\r\nline &lt;b&gt; &amp; more\r\n</textarea>", true, "line <b> & more"},
      {"<textarea name=\"sourceField\">text</textarea>", false, ""},
      {"<textarea name=\"targetField\">never closed", false, ""},
      {"<textarea name=\"targetField\"", false, ""},
      {"", false, ""},
  };
  // A reply counts only if it has an opening textarea named targetField, that tag's closing '>'
  // and a closing textarea tag. A source field, an unclosed or cut-off tag, or an empty reply
  // gives no value.
  for (const auto& c : cases) {
    const auto t = ParseTranslatorReply(QString::fromUtf8(c.reply));
    EXPECT_EQ(t.has_value(), c.ok) << c.reply;
    if (t) EXPECT_EQ(*t, QString::fromUtf8(c.text)) << c.reply;
  }
}

// With both name and note set, the reply must hold a bar with text on each side. A missing bar, or
// an empty side, gives no code.
TEST(TranslatorReplyTest, TheCodeIsTranslatedOnlyWhenTheReplyHasItsParts) {
  CodePageData d;
  d.name = QStringLiteral("Infinite lives");
  d.info = QStringLiteral("Use with care");
  const struct {
    const char* translation;
    bool ok;
    const char* name;
    const char* info;
  } cases[] = {
      {"Бесконечные жизни|Осторожно", true, "Бесконечные жизни", "Осторожно"},
      {"Бесконечные жизни без черты", false, "", ""},
      {"Бесконечные жизни|", false, "", ""},
      {"|Осторожно", false, "", ""},
      {"<b>Жизни</b>|<i>x</i>", true, "<b>Жизни</b>", "<i>x</i>"},
  };
  for (const auto& c : cases) {
    const auto t = TranslatedCode(d, QString::fromUtf8(c.translation));
    EXPECT_EQ(t.has_value(), c.ok) << c.translation;
    if (!t) continue;
    EXPECT_EQ(t->name, QString::fromUtf8(c.name));
    EXPECT_EQ(t->info, QString::fromUtf8(c.info));
    // Markup in a translation is shown as text.
    EXPECT_FALSE(BuildCodePage(*t, QStringLiteral("black")).contains(QLatin1String("<i>")));
  }
  // An empty note: the purpose alone comes back.
  d.info.clear();
  // With the note empty, the whole reply becomes the name and no bar is needed.
  const auto purposeOnly = TranslatedCode(d, QStringLiteral("Жизни"));
  ASSERT_TRUE(purposeOnly.has_value());
  EXPECT_EQ(purposeOnly->name, QStringLiteral("Жизни"));
  EXPECT_TRUE(purposeOnly->info.isEmpty());
}

// Fault mended: replacing a purpose such as "b" through the whole page
// rewrote its tags; only the text between tags changes now.
TEST(TranslatorReplyTest, ReplacementsNeverTouchTags) {
  // The page has a tag b, an attribute value b and a text b, so replacing "b" shows whether tags
  // or attributes are touched.
  const QString page = QStringLiteral("<b>b</b> and <font color=\"b\">a b c</font>");
  EXPECT_EQ(ReplaceInHtmlText(page, QStringLiteral("b"), QStringLiteral("Б")),
            QStringLiteral("<b>Б</b> and <font color=\"b\">a Б c</font>"));
  // The replacement is escaped as it goes in. The "a" inside "and" is replaced as well, so
  // matching is by plain substring, not by whole words.
  EXPECT_EQ(ReplaceInHtmlText(page, QStringLiteral("a"), QStringLiteral("<script>")),
            QStringLiteral("<b>b</b> &#60;script&#62;nd <font color=\"b\">&#60;script&#62; b c</font>"));
  // An empty search text leaves the page unchanged.
  EXPECT_EQ(ReplaceInHtmlText(page, QString(), QStringLiteral("x")), page);
  // The b after a '<' that is never closed is left as it is.
  EXPECT_EQ(ReplaceInHtmlText(QStringLiteral("a < b"), QStringLiteral("b"), QStringLiteral("c")), QStringLiteral("a < b"));
}
