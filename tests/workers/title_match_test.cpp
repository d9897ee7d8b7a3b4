/*
 * Tests the title-matching helpers used to pair local games with catalogue entries. They cover
 * per-platform title comparison, the normalised match keys and the pass order that builds them,
 * and LIKE patterns in quoted and bindable form. They also cover cutting at brackets, region codes
 * and list trimming. The rest builds SetFieldList values that collect only missing fields and turn
 * them into one parameterised UPDATE, checked against an in-memory catalogue and under a Russian
 * numeric locale.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/database.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "workers/title_match.h"

using namespace kv;

namespace {

// Switches LC_NUMERIC and Qt's default locale to Russian for its lifetime.
// When the machine has no compiled ru_RU locale one is built with localedef
// into a temporary folder.
class RussianNumericLocale {
 public:
  // The C LC_NUMERIC name and Qt's default locale are saved first so the destructor can restore
  // them. If ru_RU.UTF-8 is not installed, localedef compiles it into m_dir and LOCPATH sends
  // glibc there. A nonzero exit still counts when the compiled locale was written.
  RussianNumericLocale() : m_oldQt(QLocale()) {
    if (const char* cur = std::setlocale(LC_NUMERIC, nullptr)) m_oldC = cur;
    m_ok = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    if (!m_ok && m_dir.isValid()) {
      const int rc = QProcess::execute(
          QStringLiteral("localedef"),
          {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
           QStringLiteral("UTF-8"), m_dir.path() + QStringLiteral("/ru_RU.UTF-8")});
      if (rc == 0 || QFile::exists(m_dir.path() + QStringLiteral("/ru_RU.UTF-8"))) {
        setenv("LOCPATH", m_dir.path().toLocal8Bit().constData(), 1);
        m_ok = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
      }
    }
    // Qt's default is switched even when the C locale failed; the test skips on !ok() before
    // relying on either.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  }
  // Restores the saved C locale and Qt default and clears LOCPATH, whether or not it was set.
  ~RussianNumericLocale() {
    std::setlocale(LC_NUMERIC, m_oldC.c_str());
    unsetenv("LOCPATH");
    QLocale::setDefault(m_oldQt);
  }
  bool ok() const { return m_ok; }

 private:
  // Owned by the object so the compiled locale files live as long as the locale may be in use.
  QTemporaryDir m_dir;
  QLocale m_oldQt;
  // Used when querying the current C locale returns null.
  std::string m_oldC = "C";
  bool m_ok = false;
};

}  // namespace

// ignoreBrackets decides whether a tag such as "(U)" counts: the Zelda pair matches only with it
// set. The platform decides which words are folded away, so one pair can match on one platform and
// not another.
TEST(TitleMatch, TitlesMatchCases) {
  struct Case {
    const char* a;
    const char* b;
    bool ignoreBrackets;
    int platform;
    bool match;
  };
  const Case cases[] = {
      // Article moved behind a comma; the region tag decides without brackets ignored.
      {"Legend of Zelda, The (U)", "The Legend of Zelda", true, 1, true},
      {"Legend of Zelda, The (U)", "The Legend of Zelda", false, 1, false},
      // Digits and roman numerals.
      {"Final Fantasy 3", "Final Fantasy III", false, 2, true},
      {"Street Fighter 2", "Street Fighter II Turbo", false, 2, false},
      {"Mega Man 2", "Mega Man II", false, 1, true},
      {"Zero Wing", "0 Wing", false, 6, true},
      // Letter case and surrounding blanks, also outside ASCII.
      {"  CONTRA ", "contra", false, 1, true},
      {"КОНТРА", "Контра", false, 1, true},
      // Spelling variants and punctuation.
      {"Ryuu Densetsu", "Ryu Densetsu", false, 2, true},
      {"Disney's Aladdin", "Aladdin", false, 6, true},
      {"Spider-Man: Return of the Sinister Six", "Spider Man - Return Sinister Six", false, 1, true},
      // Words folded away on one platform only.
      {"Datach - Dragon Ball Z", "Dragon Ball Z", false, 1, true},
      {"Datach - Dragon Ball Z", "Dragon Ball Z", false, 2, false},
      {"G.I. Joe - A Real American Hero", "G.I. Joe", false, 1, true},
      {"Target Earth: A Game of Armored Combat", "Target Earth", false, 6, true},
      {"Target Earth: A Game of Armored Combat", "Target Earth", false, 1, false},
      {"FIFA Ultimate Team", "FIFA", false, 2, true},
      {"FIFA Ultimate Team", "FIFA", false, 3, false},
      // Different games.
      {"Contra", "Super Contra", false, 2, false},
      {"Ninja Gaiden 2", "Ninja Gaiden III", false, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TitlesMatch(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.ignoreBrackets,
                          c.platform),
              c.match)
        << c.a << " / " << c.b << " platform " << c.platform;
}

TEST(TitleMatch, TitlesWithoutLatinLettersMatchOnlyTheirOwnText) {
  // Two Cyrillic names have no match key at all; they must not be taken for
  // one game (the game would get the other game's data and art).
  EXPECT_FALSE(TitlesMatch(QStringLiteral("Контра"), QStringLiteral("Танчики"), false, 1));
  EXPECT_FALSE(TitlesMatch(QStringLiteral("Контра (Рус)"), QStringLiteral("Танчики"), true, 1));
  EXPECT_TRUE(TitlesMatch(QStringLiteral("Контра (Рус)"), QStringLiteral("контра"), true, 1));
  EXPECT_FALSE(TitlesMatch(QStringLiteral("!!!"), QStringLiteral("???"), false, 1));
}

// Inputs are already lower case. The last two rows show one title giving different keys on
// platforms 1 and 2.
TEST(TitleMatch, NormalizeTitleForMatchKeys) {
  struct Case {
    const char* in;
    int platform;
    const char* key;
  };
  const Case cases[] = {
      {"legend of zelda, the (u)", 1, "legendzeldau"},
      {"the legend of zelda", 1, "legendzelda"},
      {"final fantasy 3", 2, "falfantasyiii"},
      {"adventures of lolo 2 [b]", 1, "adventuresloloii"},
      {"zero 4 champ", 2, "0ivchamp"},
      {"disney's disneys pixar toy story", 6, "toystory"},
      {"3d battles of world runner, the", 1, "iiidorldrunner"},
      {"3d battles of world runner, the", 2, "iiidbattlesorldrunner"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormalizeTitleForMatch(QString::fromUtf8(c.in), c.platform), QLatin1String(c.key))
        << c.in;
}

// Each replacement is one left-to-right pass: what it puts in is not looked
// at again by the same pass, a later pass sees it; runs of "%" in a pattern
// become one.
TEST(TitleMatch, ReplacementPassesAndPatternRuns) {
  const std::pair<const char*, const char*> keys[] = {
      {"uuu", "uu"},     // "uu" -> "u" once, the rest kept
      {"ouu", "ou"},     // "ou" -> "o" first; the "uu" pass finds no pair left
      {"suu", "s"},      // "uu" -> "u", then "su" -> "s"
      {"woo", "oo"},
      {"22", "iiii"},
      {"zero2", "0ii"},  // "2" -> "ii" before "zero" -> "0"
      {"thein", ""},     // "in" removed, then "the"
      {"w2o", "wiio"},   // "wo" is looked for before "2" becomes "ii"
  };
  for (const auto& [in, key] : keys)
    EXPECT_EQ(NormalizeTitleForMatch(QString::fromUtf8(in), 2), QLatin1String(key)) << in;

  // Platform 3 is used throughout. A "%" already in the title merges with the wildcards around it,
  // so "%%x%%" gives "%x%".
  const std::pair<const char*, const char*> patterns[] = {
      {"Aaa Bbb", "%aa%bbb%"},
      {"uuu", "%"},
      {"%%x%%", "%x%"},
      {"1942, 2", "%1942%2%"},
  };
  for (const auto& [title, pattern] : patterns)
    EXPECT_EQ(LikePattern(QString::fromUtf8(title), 3), QString::fromUtf8(pattern)) << title;
}

// CutAtBracket looks for "(" first and only then for "[". A bracket at position 0 cuts nothing, so
// "(Proto) Contra [!]" stays whole. In "[b] Contra (U)" the "(" is found later and the text is cut
// there. The result is trimmed, so "  Contra  " gives "Contra".
TEST(TitleMatch, KeepTitleCharsAndCutAtBracket) {
  EXPECT_EQ(KeepTitleChars(QStringLiteral("mega man 2: é-дr.wily's ÄRevenge!")),
            QStringLiteral("megaman2rwilysevenge"));
  EXPECT_EQ(KeepTitleChars(QStringLiteral("Контра")), QString());

  const std::pair<const char*, const char*> cuts[] = {
      {"Contra (U) [!]", "Contra"},
      {"Contra [!]", "Contra"},
      {"(Proto) Contra", "(Proto) Contra"},
      {"(Proto) Contra [!]", "(Proto) Contra [!]"},  // "(" first: "[" is not looked for
      {"[b] Contra (U)", "[b] Contra"},
      {"[b] Contra", "[b] Contra"},
      {"  Contra  ", "Contra"},
      {"Contra", "Contra"},
      {"", ""},
  };
  for (const auto& [in, out] : cuts)
    EXPECT_EQ(CutAtBracket(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// MakeLikePattern gives the pattern single-quoted for SQL text, with an apostrophe doubled.
// LikePattern gives the same pattern unquoted for binding. Bracket tags are dropped before the
// pattern is built.
TEST(TitleMatch, MakeLikePatternCases) {
  struct Case {
    const char* title;
    int platform;
    const char* pattern;
  };
  const Case cases[] = {
      {"Contra", 1, "'%c%ntra%'"},
      {"Contra (U) [!]", 1, "'%c%ntra%'"},
      {"1942", 1, "'%1942%'"},
      {"", 1, "''"},
      {"Rock 'n' Roll Racing", 2, "'%r%ck%r%ll%rac%ng%'"},
      {"Disney's Aladdin", 4, "'%ladd%n%'"},
      {"Tecmo World Wrestling", 1, "'%tecm%w%rld%wrestl%ng%'"},
      // Other scripts keep their text; an apostrophe is doubled in the quotes.
      {"Д'Артаньян", 1, "'%д''артаньян%'"},
      {"Танчики, 1990", 1, "'%танчики%1990%'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeLikePattern(QString::fromUtf8(c.title), c.platform), QString::fromUtf8(c.pattern))
        << c.title;
  // The unquoted form is what a LIKE ? binds.
  EXPECT_EQ(LikePattern(QStringLiteral("Д'Артаньян"), 1), QStringLiteral("%д'артаньян%"));
}

// "Contra (U)" finds both Contra and Super Contra, since the pattern has wildcards at each end.
// The quote-laden title is bound as data and matches no row.
TEST(TitleMatch, LikePatternFindsCandidatesWhenBound) {
  auto db = test::catalogueInMemory();
  db->exec(QStringLiteral("CREATE TABLE gamesdb (name TEXT, platform INTEGER)"));
  for (const char* n : {"Contra", "Super Contra", "Castlevania", "Д'Артаньян и три мушкетёра"})
    db->exec(QStringLiteral("INSERT INTO gamesdb VALUES (?, 1)"), {QString::fromUtf8(n)});
  auto count = [&](const QString& title) {
    return db->scalar(QStringLiteral("SELECT COUNT(*) FROM gamesdb WHERE LOWER(name) LIKE ? "
                                     "AND platform = 1"),
                      {LikePattern(title, 1)})
        .toInt();
  };
  EXPECT_EQ(count(QStringLiteral("Contra (U)")), 2);
  EXPECT_EQ(count(QStringLiteral("Д'Артаньян")), 1);
  EXPECT_EQ(count(QStringLiteral("x' OR '1'='1")), 0);
}

// In these cases a list gives JP only when JP is alone, and "JP,EU" gives EU. Trailing digits go,
// so "EU1" gives "EU". A string of digits alone gives "".
TEST(TitleMatch, RegionCodeCases) {
  const std::pair<const char*, const char*> cases[] = {
      {"US,EU,JP", "US"}, {"JP,KR", "KR"}, {"EU1", "EU"},   {"FR", "FR"},   {"JP,EU", "EU"},
      {"FR,DE", "FR"},    {"JP", "JP"},    {"JP1,KR", "KR"}, {"1", ""},      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RegionCode(QLatin1String(in)), QLatin1String(out)) << in;
}

// A count of 0 or less gives "" for a list with commas. "Action" with 0 still gives "Action",
// since a string without a separator comes back whole. A count above the length gives the whole
// list.
TEST(TitleMatch, FirstListItemsCases) {
  struct Case {
    const char* in;
    int n;
    const char* out;
  };
  const Case cases[] = {
      {"Action, Shooter, Shoot-'Em-Up", 2, "Action, Shooter"},
      {"Action, Shooter, Shoot-'Em-Up", 1, "Action"},
      {"Action, Shooter, Shoot-'Em-Up", 3, "Action, Shooter, Shoot-'Em-Up"},
      {"Action, Shooter, Shoot-'Em-Up", 9, "Action, Shooter, Shoot-'Em-Up"},
      {"Action, Shooter", 0, ""},
      {"Action, Shooter", -1, ""},
      {"Action", 0, "Action"},
      {"", 2, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstListItems(QLatin1String(c.in), c.n), QLatin1String(c.out)) << c.in << " " << c.n;
}

// A field is added only when the game's value is empty and the catalogue's is not. The returned
// value is what the game ends up with. The count rises once per added field, while appendFlag adds
// "pos = 1" without counting. After reset the list is empty and its UPDATE is an empty statement.
TEST(TitleMatch, AddSetFieldCollectsOnlyMissingValues) {
  GameFill fill;
  int count = 0;
  EXPECT_EQ(AddSetField(fill.PendingSetList, QString(), QStringLiteral("Konami"),
                        QStringLiteral("publisher"), count),
            QStringLiteral("Konami"));
  EXPECT_EQ(fill.PendingSetList.text(), QStringLiteral(",publisher='Konami'"));
  EXPECT_EQ(count, 1);

  // The game's own value stays; an empty catalogue value adds nothing.
  EXPECT_EQ(AddSetField(fill.PendingSetList, QStringLiteral("Capcom"), QStringLiteral("Konami"),
                        QStringLiteral("publisher"), count),
            QStringLiteral("Capcom"));
  EXPECT_EQ(AddSetField(fill.PendingSetList, QString(), QString(), QStringLiteral("genre"), count),
            QString());
  EXPECT_EQ(fill.PendingSetList.text(), QStringLiteral(",publisher='Konami'"));
  EXPECT_EQ(count, 1);

  AddSetField(fill.PendingSetList, QString(), QStringLiteral("Hudson's"), QStringLiteral("genre"),
              count);
  EXPECT_EQ(AddSetFieldFloat(fill.PendingSetList, 0.0, 4.5, QStringLiteral("irate"), count), 4.5);
  fill.PendingSetList.appendFlag(QStringLiteral("pos"));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(fill.PendingSetList.text(),
            QStringLiteral(",publisher='Konami',genre='Hudson''s',irate=4.50,pos = 1"));

  fill.reset();
  EXPECT_TRUE(fill.PendingSetList.isEmpty());
  EXPECT_TRUE(fill.PendingSetList.updateStatement(7).isEmpty());
}

// A rate is added only when the local value is exactly 0 and the remote one is not; 0.01 already
// counts as set. The text is rounded to two places (3.456 becomes "3.46"), while the returned
// value stays 3.456.
TEST(TitleMatch, AddSetFieldFloatCases) {
  struct Case {
    double local, remote;
    double result;
    const char* text;
  };
  const Case cases[] = {
      {0.0, 4.5, 4.5, ",irate=4.50"},
      {0.0, 3.456, 3.456, ",irate=3.46"},
      {3.0, 4.5, 3.0, ""},
      {0.0, 0.0, 0.0, ""},
      {0.01, 4.5, 0.01, ""},
  };
  for (const Case& c : cases) {
    SetFieldList list;
    int count = 0;
    EXPECT_EQ(AddSetFieldFloat(list, c.local, c.remote, QStringLiteral("irate"), count), c.result);
    EXPECT_EQ(list.text(), QLatin1String(c.text)) << c.local << " " << c.remote;
    EXPECT_EQ(count, list.isEmpty() ? 0 : 1);
  }
}

// Both C formatting and Qt's default locale are first shown to write "4,50". A full stop in the
// list text then proves it does not follow the process locale. The statement binds two values, the
// rate and the id, and the rate binds as a double.
TEST(TitleMatch, RateIsWrittenWithAFullStopUnderARussianLocale) {
  RussianNumericLocale ru;
  if (!ru.ok()) KV_SKIP_MISSING_TOOL("no Russian locale can be made on this machine (locales)");
  // The locale is really in force: C formatting now writes a comma.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", 4.5);
  ASSERT_STREQ(buf, "4,50");
  ASSERT_EQ(QLocale().toString(4.5, 'f', 2), QStringLiteral("4,50"));

  SetFieldList list;
  int count = 0;
  AddSetFieldFloat(list, 0.0, 4.5, QStringLiteral("irate"), count);
  EXPECT_EQ(list.text(), QStringLiteral(",irate=4.50"));
  const BoundSql b = list.updateStatement(1);
  ASSERT_EQ(b.params.size(), 2);
  EXPECT_DOUBLE_EQ(b.params[0].toDouble(), 4.5);
}

// Year is left out because the game already has "1988". Publisher, genre and irate are counted,
// while the two flags are not, giving 3. The last parameter is the id in the WHERE. The stored
// irate reads 3.46, and the quote-and-semicolon publisher is stored as plain text.
TEST(TitleMatch, PendingListBecomesOneBoundUpdate) {
  auto db = test::catalogueInMemory();
  db->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,year,irate,pos,mus) "
                          "VALUES(7,'Contra',1,'1988',0,0,0)"));
  db->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(8,'Other',1)"));

  GameFill fill;
  fill.GamePos = 1;
  int filled = 0;
  AddSetField(fill.PendingSetList, QStringLiteral("1988"), QStringLiteral("1987"),
              QStringLiteral("year"), filled);
  AddSetField(fill.PendingSetList, QString(), QStringLiteral("Konami'; DROP TABLE games_7z; --"),
              QStringLiteral("publisher"), filled);
  AddSetField(fill.PendingSetList, QString(), QStringLiteral("Экшен, Стрелялка"),
              QStringLiteral("genre"), filled);
  AddSetFieldFloat(fill.PendingSetList, 0.0, 3.456, QStringLiteral("irate"), filled);
  fill.PendingSetList.appendFlag(QStringLiteral("pos"));
  fill.PendingSetList.appendFlag(QStringLiteral("mus"));
  EXPECT_EQ(filled, 3);

  const BoundSql b = fill.PendingSetList.updateStatement(7);
  EXPECT_EQ(b.sql, QStringLiteral(
                       "UPDATE games_7z SET publisher = ?,genre = ?,irate = ?,pos = ?,mus = ? "
                       "WHERE id = ?"));
  db->exec(b.sql, b.params);

  auto t = db->query(QStringLiteral(
      "SELECT year,publisher,genre,irate,pos,mus FROM games_7z WHERE id = 7"));
  ASSERT_EQ(t->rowCount(), 1);
  EXPECT_EQ(t->text(0, 0), QStringLiteral("1988"));
  EXPECT_EQ(t->text(0, 1), QStringLiteral("Konami'; DROP TABLE games_7z; --"));
  EXPECT_EQ(t->text(0, 2), QStringLiteral("Экшен, Стрелялка"));
  EXPECT_DOUBLE_EQ(t->real(0, 3), 3.46);
  EXPECT_EQ(t->integer(0, 4), 1);
  EXPECT_EQ(t->integer(0, 5), 1);
  // Only the one game changed.
  EXPECT_TRUE(db->query(QStringLiteral("SELECT publisher FROM games_7z WHERE id = 8"))->isNull(0, 0));
}
