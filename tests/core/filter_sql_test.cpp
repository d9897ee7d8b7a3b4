/*
 * Tests how search text, filter boxes and size text become SQL conditions, and how the value lists
 * for those boxes are built. SqlCondition carries `sql` with `?` placeholders plus `params`, and
 * `inlined()` gives the same condition with the values written as literals. The first tests
 * compare inlined text against expected strings. The FilterDb fixture then fills a small catalogue
 * in the database held by `MainDB` and runs every condition both ways through `files()`, which
 * requires the two runs to agree. The last tests check that in-memory matching (LikeMatch,
 * SearchMatcher) and row-based list building agree with the SQL paths.
 */
#include "core/filter_sql.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

#include "core/catalog_db.h"
#include "support/test_app.h"

using namespace kv;

namespace {

// Search columns of the list view, the game name and then the file name; each search word yields
// one LIKE per column in this order.
const QStringList kListColumns{QStringLiteral("[games_7z].[name]"), QStringLiteral("[games].[name]")};
// The single column that GetSearch uses outside the catalogue view.
const QStringList kFileColumn{QStringLiteral("[games].[name]")};

}  // namespace

// Each `?` outside a quoted literal takes the next value: strings quoted with `'` doubled, numbers
// bare, a null QVariant as NULL. A `?` inside a value or inside `'?'` in the SQL text is left as
// it is.
TEST(FilterSql, InlinedWritesValuesAsLiterals) {
  SqlCondition c;
  c.append(QStringLiteral("a = ?"), QStringLiteral("x'?y"));
  c.append(QStringLiteral(" AND b = ?"), 5);
  c.append(QStringLiteral(" AND c = '?' AND d = ?"), QVariant());
  // The embedded NUL character is dropped from the literal, so "n", NUL, "ul" is written as 'nul'.
  c.append(QStringLiteral(" AND e = ?"), QString(QStringLiteral("n")) + QChar(0) + QStringLiteral("ul"));
  EXPECT_EQ(s(c.inlined()), "a = 'x''?y' AND b = 5 AND c = '?' AND d = NULL AND e = 'nul'");
}

// Outer blanks are trimmed, inner blanks and `*` become `%`, the result is wrapped in `%` and a
// quote is doubled; for example "  a*b  " gives '%a%b%'.
TEST(FilterSql, SearchPatternWrapsAndQuotes) {
  EXPECT_EQ(s(SearchPattern(QStringLiteral("super mario"))), "'%super%mario%'");
  EXPECT_EQ(s(SearchPattern(QStringLiteral("  a*b  "))), "'%a%b%'");
  EXPECT_EQ(s(SearchPattern(QStringLiteral("O'Brien"))), "'%O''Brien%'");
}

TEST(FilterSql, SearchConditionTable) {
  struct Case {
    const char* text;
    bool twoColumns;
    const char* sql;
  };
  // `;` splits the text into alternatives joined by OR, and empty alternatives are dropped. An
  // alternative without a `-` word becomes one pattern tried on each column with OR. With a `-`
  // word, the plain words form one pattern that must match every column (AND), and each `-` word
  // after its first minus must match no column. User `%` and `_` pass through as LIKE wildcards,
  // so a lone `-` gives NOT LIKE '%%'.
  const Case cases[] = {
      {"mario -kart", true,
       " AND (([games_7z].[name] LIKE '%mario%' AND [games].[name] LIKE '%mario%' AND [games_7z].[name] NOT LIKE "
       "'%kart%' AND [games].[name] NOT LIKE '%kart%'))"},
      {"mario kart;zelda", true,
       " AND ([games_7z].[name] LIKE '%mario%kart%' OR [games].[name] LIKE '%mario%kart%' OR [games_7z].[name] "
       "LIKE '%zelda%' OR [games].[name] LIKE '%zelda%')"},
      {"mario -kart", false, " AND (([games].[name] LIKE '%mario%' AND [games].[name] NOT LIKE '%kart%'))"},
      {"-b", false, " AND (([games].[name] NOT LIKE '%b%'))"},
      {"a;b", false, " AND ([games].[name] LIKE '%a%' OR [games].[name] LIKE '%b%')"},
      {";", false, ""},
      {"   ", false, ""},
      {" ; ;", false, ""},
      // A lone minus (or one followed by wildcards only) excludes every name.
      {"-", false, " AND (([games].[name] NOT LIKE '%%'))"},
      {"-*", false, " AND (([games].[name] NOT LIKE '%%%'))"},
      {"-% -_", false, " AND (([games].[name] NOT LIKE '%%%' AND [games].[name] NOT LIKE '%_%'))"},
      {"mario -", false, " AND (([games].[name] LIKE '%mario%' AND [games].[name] NOT LIKE '%%'))"},
      {"a; -", false, " AND ([games].[name] LIKE '%a%' OR ([games].[name] NOT LIKE '%%'))"},
      {"--", false, " AND (([games].[name] NOT LIKE '%-%'))"},
      {"x' OR 1=1 --", false, " AND (([games].[name] LIKE '%x''%OR%1=1%' AND [games].[name] NOT LIKE '%-%'))"},
  };
  // The text is printed on failure so a failing case can be found in the table.
  for (const Case& c : cases) {
    const SqlCondition cond = SearchSQL(QString::fromUtf8(c.text), c.twoColumns ? kListColumns : kFileColumn);
    EXPECT_EQ(s(cond.inlined()), c.sql) << c.text;
    // Every placeholder has exactly one bound value.
    EXPECT_EQ(cond.sql.count(QLatin1Char('?')), cond.params.size()) << c.text;
    // With no quote left in `sql`, every user value must travel in `params`, never in the SQL
    // text.
    EXPECT_FALSE(cond.sql.contains(QLatin1Char('\''))) << "values must be bound: " << c.text;
  }
}

// Outside the catalogue view only the file name is searched; in the catalogue view the search
// moves to `[catalog].[name]`.
TEST(FilterSql, GetSearchFollowsTheView) {
  FilterState st;
  st.search = QStringLiteral("mario -kart");
  EXPECT_EQ(s(GetSearch(st).inlined()),
            " AND (([games].[name] LIKE '%mario%' AND [games].[name] NOT LIKE '%kart%'))");
  st.catalogView = true;
  EXPECT_EQ(s(GetSearch(st).inlined()),
            " AND (([catalog].[name] LIKE '%mario%' AND [catalog].[name] NOT LIKE '%kart%'))");
}

// In the catalogue search a leading minus has no meaning: "mario -kart" stays one pattern
// '%mario%-kart%', tried on both `name` and `cname` with OR.
TEST(FilterSql, CatalogSearchMatchesEachAlternativeWhole) {
  EXPECT_EQ(s(CatalogSearchSQL(QStringLiteral("mario -kart;zelda")).inlined()),
            " AND ([catalog].[name] LIKE '%mario%-kart%' OR [catalog].[cname] LIKE '%mario%-kart%' OR "
            "[catalog].[name] LIKE '%zelda%' OR [catalog].[cname] LIKE '%zelda%')");
  // Alternatives that are blank after trimming leave no condition at all.
  EXPECT_TRUE(CatalogSearchSQL(QStringLiteral(" ; ")).isEmpty());
}

TEST(FilterSql, BuildFilterSqlTable) {
  struct Case {
    FilterBox box;
    int index;
    const char* text;
    const char* sql;
  };
  // Index 0 adds nothing, 1 matches NULL or '', 2 matches a non-empty value, and the other items
  // are matched with a LIKE pattern built from the item text.
  const Case cases[] = {
      {FilterBox::Publisher, 0, "All", ""},
      {FilterBox::Publisher, 1, "Empty", " AND ([db].[publisher] IS NULL OR ([db].[publisher] = ''))"},
      {FilterBox::Publisher, 2, "Data", " AND ([db].[publisher] IS NOT NULL AND ([db].[publisher] <> ''))"},
      {FilterBox::Publisher, 3, "Capcom", " AND [db].[publisher] LIKE '%Capcom%'"},
      {FilterBox::Genre, 4, "Role Playing", " AND [db].[genre] LIKE '%Role%Playing%'"},
  };
  for (const Case& c : cases) {
    FilterState st;
    // A reference to the combo of the box under test lets one table cover both Publisher and
    // Genre.
    FilterCombo& combo = c.box == FilterBox::Publisher ? st.publisher : st.genre;
    combo = {c.index, QString::fromUtf8(c.text)};
    const QString col = c.box == FilterBox::Publisher ? QStringLiteral("publisher") : QStringLiteral("genre");
    SqlCondition so_far;
    // An existing condition shows that BuildFilterSQL appends after what is already there, keeping
    // `x = 1` first.
    so_far.append(QStringLiteral(" AND x = ?"), 1);
    const SqlCondition out = BuildFilterSQL(so_far, st, c.box, QStringLiteral("db"), col);
    EXPECT_EQ(s(out.inlined()), std::string(" AND x = 1") + c.sql) << c.text;
  }

  // The date column holds "DD.MM.YYYY", "MM.YYYY" or "YYYY". A day matches only full dates
  // ('05.%.%'). A month matches the middle field or the "MM.____" form. A year matches the whole
  // value or the part after the last dot.
  FilterState st;
  st.day = {5, QStringLiteral("05")};
  st.month = {3, QStringLiteral("03")};
  st.year = {10, QStringLiteral("1991")};
  EXPECT_EQ(s(BuildFilterSQL({}, st, FilterBox::Date, QStringLiteral("games_7z"), QStringLiteral("year")).inlined()),
            " AND [games_7z].[year] LIKE '05.%.%'"
            " AND (([games_7z].[year] LIKE '%.03.%') OR ([games_7z].[year] LIKE '03.____'))"
            " AND (([games_7z].[year] = '1991') OR ([games_7z].[year] LIKE '%.1991'))");
}

// The two fixed items map to the numbers stored in the first info field (256 and 255), and a "[N]
// name" item maps to the N in brackets.
TEST(FilterSql, MapperValueOfItems) {
  EXPECT_EQ(s(MapperValue({0, QStringLiteral("All")})), "");
  EXPECT_EQ(s(MapperValue({1, QStringLiteral("UNKNOWN")})), "256");
  EXPECT_EQ(s(MapperValue({2, QStringLiteral("UNIF")})), "255");
  EXPECT_EQ(s(MapperValue({5, QStringLiteral("[4] MMC3")})), "4");
  EXPECT_EQ(s(MapperValue({6, QStringLiteral("[10] ")})), "10");
}

// NES filters apply only on platform 1 outside the catalogue view; every other combination yields
// an empty condition.
TEST(FilterSql, NesFilterOnlyForNesOutsideTheCatalogue) {
  FilterState st;
  st.mapper = {3, QStringLiteral("[4] MMC3")};
  st.platform = 2;
  EXPECT_TRUE(NesFilterSQL(st).isEmpty());
  st.platform = 1;
  st.catalogView = true;
  EXPECT_TRUE(NesFilterSQL(st).isEmpty());
  st.catalogView = false;
  // In SQLite, SUBSTR(x,0,n) returns n-1 characters, so with INSTR at the first `|` it takes the
  // text before it: for "0|32|8", INSTR is 2 and the result is "0".
  EXPECT_EQ(s(NesFilterSQL(st).inlined()), " AND SUBSTR([games].[info],0,INSTR([games].[info],'|')) = '4'");
}

// Blanks anywhere are removed. A leading `<` or `>` becomes `<=` or `>=` (none means `=`), digits
// follow, and an optional b, kb or mb suffix in any case multiplies by 1, 1024 or 1048576;
// "<128kb" gives 128 × 1024 = 131072.
TEST(FilterSql, SizeFilterTable) {
  using K = SizeFilter::Kind;
  struct Case {
    const char* text;
    K kind;
    const char* op;
    qint64 bytes;
  };
  // Empty or blank text is None with no error, while any other malformed text is NotASize with an
  // error. This includes a number too long for qint64, one that overflows once the suffix is
  // applied, and digits outside ASCII.
  const Case cases[] = {
      {"100", K::Size, "=", 100},
      {"<128kb", K::Size, "<=", 131072},
      {">1mb", K::Size, ">=", 1048576},
      {" 1 0 0 ", K::Size, "=", 100},
      {"128KB", K::Size, "=", 131072},
      {"> 2 MB", K::Size, ">=", 2097152},
      {"100b", K::Size, "=", 100},
      {"", K::None, "", 0},
      {"   ", K::None, "", 0},
      {"1.5mb", K::NotASize, "", 0},
      {"100>", K::NotASize, "", 0},
      {"1<00", K::NotASize, "", 0},
      {"<", K::NotASize, "", 0},
      {"><5", K::NotASize, "", 0},
      {"kb", K::NotASize, "", 0},
      {"abc", K::NotASize, "", 0},
      {"5 OR 1=1", K::NotASize, "", 0},
      {"99999999999999999999", K::NotASize, "", 0},
      {"9007199254740993mb", K::NotASize, "", 0},
      {"١٢٣", K::NotASize, "", 0},  // digits of another script
  };
  for (const Case& c : cases) {
    const SizeFilter f = ParseSizeFilter(QString::fromUtf8(c.text));
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(s(f.op), c.op) << c.text;
    EXPECT_EQ(f.bytes, c.bytes) << c.text;
    // Only NotASize carries an error message.
    EXPECT_EQ(f.error.isEmpty(), c.kind != K::NotASize) << c.text;
    // SizeFilterSQL emits a condition only for a parsed size, so None and NotASize both leave the
    // query unfiltered.
    EXPECT_EQ(SizeFilterSQL(f).isEmpty(), c.kind != K::Size) << c.text;
  }
  // The condition compares `[games].[size]` with the parsed operator and byte count.
  EXPECT_EQ(s(SizeFilterSQL(ParseSizeFilter(QStringLiteral("<128kb"))).inlined()), " AND [games].[size] <= 131072");
}

// Items compare as numbers, so "2" sorts before "10" even though text order would reverse them.
TEST(FilterSql, CompareNumericItemsSortsNumbers) {
  EXPECT_LT(CompareNumericItems(QStringLiteral("2"), QStringLiteral("10")), 0);
  EXPECT_GT(CompareNumericItems(QStringLiteral("128"), QStringLiteral("32")), 0);
  // Surrounding blanks do not affect the numeric value.
  EXPECT_EQ(CompareNumericItems(QStringLiteral(" 8"), QStringLiteral("8")), 0);
}

// A small catalogue in a real database.
class FilterDb : public ::testing::Test {
 protected:
  // Rows are inserted in one transaction after the temporary main database is opened; `MainDB` is
  // used by every list and query function under test.
  void SetUp() override {
    m_app.openMainDB();
    // The games cover the year forms the date filter expects, texts that are no year, NULL versus
    // empty fields, and a lowercase publisher and a blank genre that the list tests rely on.
    MainDB->BeginTrans();
    // id, name, platform, year, publisher, genre
    addGame(1, "Super Mario Bros", 1, "1985", "Nintendo", "Platform");
    addGame(2, "Mario Kart", 2, "08.1992", "Nintendo", "Racing");
    addGame(3, "Zelda", 1, "21.02.1986", "Capcom / Nintendo", "Action, Platform");
    addGame(4, "Contra Force", 1, "ОТМЕНЁН", "Konami", "Action");
    addGame(5, "Battletoads 2", 1, "ОЖИДАЕТСЯ", "Rare", "Action");
    addGame(6, "O'Brien Quest", 1, nullptr, "", nullptr);
    addGame(7, "R.C. Pro-Am", 1, "1988", "Rare", "Racing");
    // Game 8's "nintendo" and blank genre " " must not add list items of their own.
    addGame(8, "Kirby", 3, "1999", "nintendo", " ");
    // id, game, name, platform, info, size
    addFile(1, 1, "Super Mario Bros (U).nes", 1, "0|32|8", 40976);
    addFile(2, 2, "Mario Kart (U).sfc", 2, nullptr, 524288);
    addFile(3, 3, "Zelda (U).nes", 1, "1|128|0", 131088);
    addFile(4, 4, "Contra Force (U).nes", 1, "4|128|80", 262160);
    addFile(5, 5, "Battletoads 2 (U).nes", 1, "2|128|88", 262160);
    addFile(6, 6, "O'Brien Quest.fds", 1, "247|0|0", 65500);
    addFile(7, 7, "R.C. Pro-Am (U).nes", 1, "10|64|8", 98320);
    // Game 7 has three files whose first info fields are 10, 255 and 256, the last two matching
    // the UNIF and UNKNOWN items.
    addFile(8, 7, "R.C. Pro-Am (UNIF).unf", 1, "255|64|8|NES-ANROM", 98400);
    addFile(9, 7, "R.C. Pro-Am.txt", 1, "256|0|0|", 1000);
    addFile(10, 8, "Kirby.n64", 3, nullptr, 8388608);
    MainDB->CommitTrans();
  }

  void addGame(int id, const char* name, int platform, const char* year, const char* publisher, const char* genre) {
    // nullptr stores NULL, which the Empty filter must treat like the empty string of game 6.
    auto v = [](const char* p) { return p ? QVariant(QString::fromUtf8(p)) : QVariant(); };
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,year,publisher,genre) VALUES(?,?,?,?,?,?)"),
                 {id, QString::fromUtf8(name), platform, v(year), v(publisher), v(genre)});
  }
  void addFile(int id, int game, const char* name, int platform, const char* info, qint64 size) {
    MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size) VALUES(?,?,?,?,?,?)"),
                 {id, game, QString::fromUtf8(name), platform, info ? QVariant(QString::fromUtf8(info)) : QVariant(),
                  size});
  }

  // File names of the game-list query under a WHERE tail, run once as text
  // (the way the list query runs) and once with bound values; both must agree.
  QStringList files(const SqlCondition& where) {
    // The `%1` receives a WHERE tail that begins with " AND". The join also requires equal
    // platforms, so a file is listed only under its game's platform.
    const QString sql = QStringLiteral(
        "SELECT [games].[name] FROM [games] INNER JOIN [games_7z] ON [games].[id_z7] = [games_7z].[id] AND "
        "[games].[platform] = [games_7z].[platform] WHERE [games].[platform] < 38%1 ORDER BY [games].[id]");
    QStringList byText, byParams;
    // First run: the condition inlined as text.
    const auto t1 = MainDB->query(sql.arg(where.inlined()));
    for (int r = 0; r < t1->rowCount(); ++r) byText << t1->text(r, 0);
    // Second run: the same condition with bound parameters; any quoting error in `inlined()` shows
    // as a difference between the two lists.
    const auto t2 = MainDB->query(sql.arg(where.sql), where.params);
    for (int r = 0; r < t2->rowCount(); ++r) byParams << t2->text(r, 0);
    EXPECT_EQ(byText, byParams);
    return byText;
  }
  // Searches game and file names, so a word found in either keeps the file.
  QStringList searchFiles(const char* text) { return files(SearchSQL(QString::fromUtf8(text), kListColumns)); }

  static QStringList list(std::initializer_list<const char*> items) {
    QStringList l;
    for (const char* i : items) l << QString::fromUtf8(i);
    return l;
  }

  // Declaration order matters: `m_sink` is built before `m_scoped`, which installs it for the test
  // and is destroyed first.
  test::TempAppDir m_app;
  test::RecordingSink m_sink;
  test::ScopedSink m_scoped{&m_sink};
};

// Searches run on both names, so "mario" also finds the file of Mario Kart on platform 2.
TEST_F(FilterDb, SearchAlternativesAndExclusionsOnRealRows) {
  EXPECT_EQ(searchFiles("mario"), list({"Super Mario Bros (U).nes", "Mario Kart (U).sfc"}));
  // "-b" removes Super Mario Bros, Battletoads, O'Brien and Kirby because ASCII LIKE ignores
  // letter case.
  EXPECT_EQ(searchFiles("zelda;kirby"), list({"Zelda (U).nes", "Kirby.n64"}));
  EXPECT_EQ(searchFiles("mario -kart"), list({"Super Mario Bros (U).nes"}));
  // "-b" alone keeps every name without a b.
  EXPECT_EQ(searchFiles("-b"), list({"Mario Kart (U).sfc", "Zelda (U).nes", "Contra Force (U).nes",
                                     "R.C. Pro-Am (U).nes", "R.C. Pro-Am (UNIF).unf", "R.C. Pro-Am.txt"}));
  // A lone minus excludes every name; another alternative still finds its own.
  EXPECT_TRUE(searchFiles("-").isEmpty());
  // Within one alternative the lone minus's NOT LIKE '%%' is ANDed with "mario", so nothing is
  // left.
  EXPECT_TRUE(searchFiles("mario -").isEmpty());
  EXPECT_EQ(searchFiles("zelda; -"), list({"Zelda (U).nes"}));
  // Quotes in the text are data, not SQL.
  EXPECT_EQ(searchFiles("o'brien"), list({"O'Brien Quest.fds"}));
  // The quotes stay inside the pattern, so the text finds no name and raises no error window.
  EXPECT_TRUE(searchFiles("x' OR '1'='1").isEmpty());
  EXPECT_TRUE(m_sink.errorWindows.isEmpty());
}

// SQLite's LIKE folds only ASCII letters, so Cyrillic text needs another comparison; the last
// check shows ASCII text does without it.
TEST_F(FilterDb, CyrillicSearchIgnoresLetterCase) {
  addGame(20, "Приключения КОНТРА", 4, "1995", "Бука", "Экшен");
  addFile(20, 20, "Приключения КОНТРА.bin", 4, nullptr, 100);
  EXPECT_EQ(searchFiles("контра"), list({"Приключения КОНТРА.bin"}));
  EXPECT_TRUE(searchFiles("приключения -Контра").isEmpty());
  FilterState st;
  // The publisher filter folds Cyrillic case as well: "БУКА" finds "Бука".
  st.publisher = {3, QStringLiteral("БУКА")};
  EXPECT_EQ(files(BuildFilterSQL({}, st, FilterBox::Publisher, QStringLiteral("games_7z"), QStringLiteral("publisher"))),
            list({"Приключения КОНТРА.bin"}));
  // ASCII text keeps the plain LIKE, which needs no function call per row.
  EXPECT_FALSE(SearchSQL(QStringLiteral("mario"), kFileColumn).sql.contains(QStringLiteral("LOWER")));
}

// Each NES filter compares one whole `|`-separated info field, so chr "8" matches "0|32|8" but not
// "…|80" or "…|88".
TEST_F(FilterDb, NesFiltersMatchWholeFields) {
  FilterState st;
  st.platform = 1;
  st.chr = {2, QStringLiteral("8")};
  // 80 and 88 are other CHR sizes, not 8.
  EXPECT_EQ(files(NesFilterSQL(st)),
            list({"Super Mario Bros (U).nes", "R.C. Pro-Am (U).nes", "R.C. Pro-Am (UNIF).unf"}));
  // Clearing the previous selection lets only one field filter at a time.
  st.chr = {};
  st.prg = {3, QStringLiteral("128")};
  EXPECT_EQ(files(NesFilterSQL(st)), list({"Zelda (U).nes", "Contra Force (U).nes", "Battletoads 2 (U).nes"}));
  st.prg = {};
  st.mapper = {1, QStringLiteral("UNKNOWN")};
  // UNKNOWN selects the file whose first field is 256.
  EXPECT_EQ(files(NesFilterSQL(st)), list({"R.C. Pro-Am.txt"}));
  st.mapper = {2, QStringLiteral("UNIF")};
  EXPECT_EQ(files(NesFilterSQL(st)), list({"R.C. Pro-Am (UNIF).unf"}));
  st.mapper = {4, QStringLiteral("[1] MMC1")};
  EXPECT_EQ(files(NesFilterSQL(st)), list({"Zelda (U).nes"}));
  // Selections combine with AND; only Contra Force has mapper 4, PRG 128 and CHR 80.
  st.mapper = {5, QStringLiteral("[4] MMC3")};
  st.prg = {3, QStringLiteral("128")};
  st.chr = {3, QStringLiteral("80")};
  EXPECT_EQ(files(NesFilterSQL(st)), list({"Contra Force (U).nes"}));
}

TEST_F(FilterDb, FilterBoxesOnRealRows) {
  FilterState st;
  // Each call builds only the given box, so selections left in `st` for other boxes do not narrow
  // these results.
  auto where = [&](FilterBox box, const char* col) {
    return BuildFilterSQL({}, st, box, QStringLiteral("games_7z"), QString::fromUtf8(col));
  };
  st.publisher = {1, QStringLiteral("Empty")};
  EXPECT_EQ(files(where(FilterBox::Publisher, "publisher")), list({"O'Brien Quest.fds"}));
  st.publisher = {2, QStringLiteral("Data")};
  // Ten files minus the one whose publisher is "" leaves 9, and game 8's "nintendo" counts as
  // data.
  EXPECT_EQ(files(where(FilterBox::Publisher, "publisher")).size(), 9);
  st.publisher = {4, QStringLiteral("Capcom")};
  // LIKE finds "Capcom" inside "Capcom / Nintendo".
  EXPECT_EQ(files(where(FilterBox::Publisher, "publisher")), list({"Zelda (U).nes"}));
  st.genre = {4, QStringLiteral("Platform")};
  EXPECT_EQ(files(where(FilterBox::Genre, "genre")), list({"Super Mario Bros (U).nes", "Zelda (U).nes"}));
  st.year = {2, QStringLiteral("1986")};
  // Year 1986 matches the end of "21.02.1986".
  EXPECT_EQ(files(where(FilterBox::Date, "year")), list({"Zelda (U).nes"}));
  st.year = {};
  st.month = {8, QStringLiteral("08")};
  // Month 08 matches the "MM.YYYY" form "08.1992".
  EXPECT_EQ(files(where(FilterBox::Date, "year")), list({"Mario Kart (U).sfc"}));
  st.month = {2, QStringLiteral("02")};
  st.day = {21, QStringLiteral("21")};
  // Day and month together still select the full date "21.02.1986".
  EXPECT_EQ(files(where(FilterBox::Date, "year")), list({"Zelda (U).nes"}));
}

TEST_F(FilterDb, SizeFilterOnRealRows) {
  // 40kb is 40960 bytes. Super Mario Bros's 40976 is just above it, so only the 1000-byte file
  // remains.
  EXPECT_EQ(files(SizeFilterSQL(ParseSizeFilter(QStringLiteral("<40kb")))), list({"R.C. Pro-Am.txt"}));
  // 8mb is 8388608, equal to Kirby's size, which `>=` keeps.
  EXPECT_EQ(files(SizeFilterSQL(ParseSizeFilter(QStringLiteral(">8mb")))), list({"Kirby.n64"}));
  EXPECT_EQ(files(SizeFilterSQL(ParseSizeFilter(QStringLiteral("65500")))), list({"O'Brien Quest.fds"}));
  // Text that is not a size adds no condition at all.
  EXPECT_EQ(files(SizeFilterSQL(ParseSizeFilter(QStringLiteral("1.5mb")))).size(), 10);
}

TEST_F(FilterDb, YearListOffersFourDigitYearsOnly) {
  FilterState st;
  // Platform 0 covers all platforms. Years come from the dated forms, "08.1992" giving 1992, while
  // the announced/cancelled texts and NULL add nothing.
  EXPECT_EQ(GetYear(st), list({"All", "1985", "1986", "1988", "1992", "1999"}));
  st.platform = 2;
  EXPECT_EQ(GetYear(st), list({"All", "1992"}));
  // Under the other filters: Rare's dated game only (its other one is announced).
  st.platform = 0;
  // Rare's Battletoads has no year, so only R.C. Pro-Am's 1988 remains.
  st.publisher = {5, QStringLiteral("Rare")};
  EXPECT_EQ(GetYear(st), list({"All", "1988"}));
  st.publisher = {};
  st.search = QStringLiteral("mario");
  // The year list follows the search: both Mario games, 1985 and 1992.
  EXPECT_EQ(GetYear(st), list({"All", "1985", "1992"}));
  EXPECT_TRUE(m_sink.errorWindows.isEmpty());
}

TEST_F(FilterDb, GenreAndPublisherListsSplitSortAndDropRepeats) {
  FilterState st;
  // With true the list starts with All, Empty and Data; comma-split genres are trimmed, sorted and
  // deduplicated, and the blank " " adds nothing.
  EXPECT_EQ(GetGenre(st, true), list({"All", "Empty", "Data", "Action", "Platform", "Racing"}));
  EXPECT_EQ(GetGenre(st, false), list({"Action", "Platform", "Racing"}));
  // Publishers split on "/", so "Capcom / Nintendo" gives two items, and game 8's "nintendo" adds
  // no second Nintendo.
  EXPECT_EQ(GetPublisher(st), list({"All", "Empty", "Data", "Capcom", "Konami", "Nintendo", "Rare"}));
  st.platform = 1;
  st.genre = {5, QStringLiteral("Racing")};
  // On platform 1 only R.C. Pro-Am is Racing, so Rare is its only publisher.
  EXPECT_EQ(GetPublisher(st), list({"All", "Empty", "Data", "Rare"}));
  st.genre = {};
  st.year = {3, QStringLiteral("1986")};
  // Year 1986 narrows the genres to Zelda's "Action, Platform".
  EXPECT_EQ(GetGenre(st, false), list({"Action", "Platform"}));
  EXPECT_TRUE(m_sink.errorWindows.isEmpty());
}

// Formats a mapper number as "[n] ", adding a name only for 4, to match the "[4] MMC3" item the
// test expects.
QString testMapperName(const QString& n) {
  return QLatin1Char('[') + n + QStringLiteral("] ") + (n == QLatin1String("4") ? QStringLiteral("MMC3") : QString());
}

TEST_F(FilterDb, NesListsSortNumericallyWithoutDiskImages) {
  FilterState st;
  st.platform = 1;
  // The name function is a global setting; it is reset right after the call so that a failing
  // ASSERT below cannot leave it set for later tests.
  SetNesMapperNameFn(&testMapperName);
  auto nes = GetNesMapper(st);
  SetNesMapperNameFn(nullptr);
  ASSERT_TRUE(nes.has_value());
  // UNKNOWN and UNIF come first, then mapper numbers in numeric order ("[10] " after "[4] MMC3");
  // the .fds file's mapper 247 is not listed.
  EXPECT_EQ(nes->mappers, list({"All", "UNKNOWN", "UNIF", "[0] ", "[1] ", "[2] ", "[4] MMC3", "[10] "}));
  // The 0 comes from the .txt file's "256|0|0|"; files with NULL info or on other platforms add
  // nothing.
  EXPECT_EQ(nes->prg, list({"All", "0", "32", "64", "128"}));
  EXPECT_EQ(nes->chr, list({"All", "0", "8", "80", "88"}));
  // Narrowed by the other filters.
  st.publisher = {5, QStringLiteral("Rare")};
  nes = GetNesMapper(st);
  ASSERT_TRUE(nes.has_value());
  // Rare's files have PRG 64, 64 and 0 (R.C. Pro-Am) and 128 (Battletoads).
  EXPECT_EQ(nes->prg, list({"All", "0", "64", "128"}));
  // Other platforms and the catalogue view leave the lists alone.
  st.platform = 2;
  // Any platform other than 1, or the catalogue view, yields no NES lists at all.
  EXPECT_FALSE(GetNesMapper(st).has_value());
  st.platform = 1;
  st.catalogView = true;
  EXPECT_FALSE(GetNesMapper(st).has_value());
  EXPECT_TRUE(m_sink.errorWindows.isEmpty());
}

TEST_F(FilterDb, CatalogueViewReadsTheCatalogue) {
  // These rows live in `catalog`, not in the game tables the other tests read.
  MainDB->exec(QStringLiteral("INSERT INTO catalog(name,platform,year,publisher,genre,cname) VALUES"
                              "('Metroid (U)',1,'08.1987','Nintendo','Action, Adventure','Metroid'),"
                              "('Metroid (J)',1,'ОТМЕНЁН','Nintendo / Intelligent Systems','Adventure','Metroid'),"
                              "('Sonic',6,'1991','Sega','Platform','Sonic')"));
  FilterState st;
  st.catalogView = true;
  // NES selections left over from the list views must not reach the catalogue.
  st.platform = 1;
  st.mapper = {4, QStringLiteral("[4] MMC3")};
  // GetInfo builds every list in one call; in the catalogue view the mapper selection and NES
  // lists are ignored.
  const FilterValueLists lists = GetInfo(st);
  EXPECT_EQ(lists.years, list({"All", "1987"}));
  EXPECT_EQ(lists.genres, list({"All", "Empty", "Data", "Action", "Adventure"}));
  // "Nintendo / Intelligent Systems" splits, and both Metroid entries share Nintendo; Sonic's
  // platform 6 is excluded by platform 1.
  EXPECT_EQ(lists.publishers, list({"All", "Empty", "Data", "Intelligent Systems", "Nintendo"}));
  EXPECT_FALSE(lists.nes.has_value());
  st.platform = 0;
  st.search = QStringLiteral("sonic");
  // With platform 0 the search applies to catalogue names, leaving only Sonic's year.
  EXPECT_EQ(GetYear(st), list({"All", "1991"}));
  EXPECT_TRUE(m_sink.errorWindows.isEmpty());
}

// Platform 4 has no rows in the fixture.
TEST_F(FilterDb, PlatformEmptyAndGameName) {
  EXPECT_FALSE(PlatformEmpty(1));
  EXPECT_TRUE(PlatformEmpty(4));
  EXPECT_EQ(s(GetGameName(QStringLiteral("6"))), "O'Brien Quest");
  // The id text is trimmed before use.
  EXPECT_EQ(s(GetGameName(QStringLiteral(" 2 "))), "Mario Kart");
  EXPECT_EQ(s(GetGameName(QStringLiteral("999"))), "");
  // Text that is not a whole id finds no game rather than widening the query.
  EXPECT_EQ(s(GetGameName(QStringLiteral("1 OR 1=1"))), "");
}

TEST_F(FilterDb, FailingListQueryIsReportedAndKeepsTheFixedItems) {
  // Dropping the table makes every list query fail.
  MainDB->exec(QStringLiteral("DROP TABLE games_7z"));
  FilterState st;
  // The failing query leaves the fixed items and shows one error window per call, prefixed with
  // the function's name.
  EXPECT_EQ(GetYear(st), list({"All"}));
  EXPECT_EQ(GetPublisher(st), list({"All", "Empty", "Data"}));
  ASSERT_EQ(m_sink.errorWindows.size(), 2);
  EXPECT_TRUE(m_sink.errorWindows[0].startsWith(QStringLiteral("GetYear: "))) << s(m_sink.errorWindows[0]);
  EXPECT_TRUE(m_sink.errorWindows[1].startsWith(QStringLiteral("GetPublisher: ")));
  // Reported, and the answer does not claim the platform is empty.
  EXPECT_FALSE(PlatformEmpty(1));
}

// The in-memory search that step search uses must pick the same rows as the
// query's LIKE conditions, wildcards, letter case, Cyrillic and null names
// included.
TEST(FilterSql, LikeMatchAgreesWithSqlite) {
  // SQLite's own LIKE is the reference for each text and pattern pair.
  QTemporaryDir dir;
  Database db(dir.filePath(QStringLiteral("like.db")));
  const char* texts[] = {"Super Mario Bros", "super mario", "MARIO", "Mar_o", "100% Mario", "", "Ёжик в тумане",
                         "ЁЖИК", "a_b", "ab", "Контра", "x", "Mario Kart (U).sfc"};
  // Patterns cover wildcards at both ends, `_` matching one character including a two-byte UTF-8
  // one, doubled `%`, letter case and a bare text without wildcards.
  const char* patterns[] = {"%mario%", "%MARIO%", "mario", "%mar_o%", "%r_o%", "%\xd0\x81%", "_", "%", "%%",
                            "%100%%", "a_b", "a%b", "_\xd0\xb6%", "%ar%rt%", "%%o%%", "%mario%bros%", "M%",
                            "%(u)%", "%kart%(U)%"};
  for (const char* t : texts)
    for (const char* p : patterns) {
      const QString text = QString::fromUtf8(t), pattern = QString::fromUtf8(p);
      const bool sql = db.scalar(QStringLiteral("SELECT ? LIKE ?"), {text, pattern}).toInt() == 1;
      // LikeMatch takes the pattern first and both arguments as UTF-8 bytes.
      EXPECT_EQ(LikeMatch(pattern.toUtf8(), text.toUtf8()), sql) << t << " LIKE " << p;
    }
}

TEST_F(FilterDb, SearchInMemoryAgreesWithTheQuery) {
  MainDB->BeginTrans();
  addGame(20, "Приключения КОНТРА", 4, "1995", "Бука", "Экшен");
  addFile(20, 20, "Приключения КОНТРА.bin", 4, nullptr, 100);
  addFile(21, 20, "контра (hack).bin", 4, nullptr, 100);
  addGame(21, "Mega_Man 100%", 4, "1990", "Capcom", "Action");
  addFile(22, 21, "MEGA MAN.nes", 4, nullptr, 100);
  // A file with a NULL name and a game with a NULL name check that missing names match neither
  // search path.
  MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform) VALUES(23,21,NULL,4)"));
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(22,NULL,4)"));
  MainDB->exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform) VALUES(24,22,'Nameless Mario.nes',4)"));
  MainDB->CommitTrans();

  // Rows are read once, ordered like `files()`, so the in-memory list can be compared item by item
  // with the query's.
  const auto rows = MainDB->query(QStringLiteral(
      "SELECT [games_7z].[name],[games].[name] FROM [games] INNER JOIN [games_7z] ON [games].[id_z7] = "
      "[games_7z].[id] AND [games].[platform] = [games_7z].[platform] ORDER BY [games].[id]"));
  const char* texts[] = {"mario", "MARIO bros", "mario -kart", "-b", "zelda;kirby", "контра", "КОНТРА -hack",
                         "приключения -Контра", "mega_man", "100%", "a;b -c", "-", "mario -", ";", "m*o",
                         "r_c", "-mario", "nameless;-x", "o'brien", "ёжик;mario"};
  for (const char* t : texts) {
    const QString text = QString::fromUtf8(t);
    // Built once per text, then applied to every row.
    const SearchMatcher matcher(text);
    QStringList inMemory;
    for (int r = 0; r < rows->rowCount(); ++r) {
      // Each name is passed with its lowered form, computed once per row, for case-folded
      // matching.
      const QByteArray gl = SearchMatcher::LowerName(rows->utf8(r, 0));
      const QByteArray fl = SearchMatcher::LowerName(rows->utf8(r, 1));
      if (matcher.matches({rows->utf8(r, 0), gl}, {rows->utf8(r, 1), fl})) inMemory << rows->text(r, 1);
    }
    // In-memory matching must select exactly the files the SQL search does, in the same order.
    EXPECT_EQ(inMemory, searchFiles(t)) << t;
  }
  // A blank text is no condition at all.
  EXPECT_TRUE(SearchMatcher(QStringLiteral("  ;  ")).isEmpty());
}

// A new platform fills the year, publisher and genre lists in one pass; they
// must be what the three list queries give one by one.
TEST_F(FilterDb, ListsOfANewPlatformMatchTheListQueries) {
  MainDB->BeginTrans();
  // Odd separators, repeated spellings, a year after other text and blank list entries all go
  // through both list paths.
  addGame(30, "Odd Dates", 1, "abc1999", "Sega/ Sega /SEGA", " Puzzle ,,Action ");
  addFile(30, 30, "Odd Dates.nes", 1, "0|16|8", 100);
  addGame(31, "Short Date", 1, "199", "/", ",");
  addFile(31, 31, "Short Date.nes", 1, "0|16|8", 100);
  addGame(32, "Долгая дата", 3, "Весна 2001", "Бука / 1C", "Экшен, Action");
  addFile(32, 32, "Долгая дата.n64", 3, nullptr, 100);
  // A game with no file must reach no list, hence the check for 1977 below.
  addGame(33, "No Files", 1, "1977", "Nobody", "Nothing");  // no file: in no list
  MainDB->CommitTrans();
  // Platform 9 has no rows and checks the empty case.
  for (int platform : {0, 1, 2, 3, 9}) {
    FilterState st;
    st.platform = platform;
    const FilterValueLists lists = GetInfo(st);
    EXPECT_EQ(lists.years, GetYear(st)) << platform;
    EXPECT_EQ(lists.publishers, GetPublisher(st)) << platform;
    EXPECT_EQ(lists.genres, GetGenre(st, true)) << platform;
    EXPECT_FALSE(lists.years.contains(QStringLiteral("1977")));
  }
  // Taken from rows already read (the columns elsewhere in the row): the
  // same lists.
  for (int platform : {0, 1, 3}) {
    FilterState st;
    st.platform = platform;
    // Reads only games that have a file on their own platform, as the list queries do; 0 means
    // every platform.
    const ResultTablePtr rows = MainDB->query(
        QStringLiteral("SELECT name,genre,year,publisher FROM games_7z WHERE (? = 0 OR platform = ?) AND EXISTS "
                       "(SELECT 1 FROM games WHERE games.id_z7 = games_7z.id AND games.platform = games_7z.platform)"),
        {platform, platform});
    // Column indices name the year (2), publisher (3) and genre (1) columns in this SELECT.
    const FilterValueLists fromRows = GetInfoFromRows(st, *rows, 2, 3, 1);
    const FilterValueLists lists = GetInfo(st);
    EXPECT_EQ(fromRows.years, lists.years) << platform;
    EXPECT_EQ(fromRows.publishers, lists.publishers) << platform;
    EXPECT_EQ(fromRows.genres, lists.genres) << platform;
    // NES lists are built only for platform 1.
    EXPECT_EQ(fromRows.nes.has_value(), platform == 1);
  }
  FilterState all;
  // "Весна 2001" still lists 2001 and "Бука / 1C" yields 1C.
  EXPECT_TRUE(GetInfo(all).years.contains(QStringLiteral("2001")));
  EXPECT_TRUE(GetInfo(all).publishers.contains(QStringLiteral("1C")));

  // Made in advance on another thread for the rows of a read: those rows
  // take them; other rows, or other columns, never do.
  const auto read = [](int platform) {
    // Each call returns a new result table for the same query shape.
    return MainDB->query(QStringLiteral("SELECT name,genre,year,publisher FROM games_7z WHERE (? = 0 OR platform = ?) "
                                        "AND EXISTS (SELECT 1 FROM games WHERE games.id_z7 = games_7z.id AND "
                                        "games.platform = games_7z.platform)"),
                         {platform, platform});
  };
  FilterState nes;
  nes.platform = 1;
  const FilterValueLists nesLists = GetInfo(nes);
  const FilterValueLists allLists = GetInfo(all);
  ResultTablePtr allRows = read(0);
  // Lists prepared on another thread for `allRows` must not be used for the different table
  // `nesRows`, which is computed anew.
  std::thread([allRows] { PrepareInfoFromRows(allRows, 2, 3, 1); }).join();
  const ResultTablePtr nesRows = read(1);
  FilterValueLists taken = GetInfoFromRows(nes, *nesRows, 2, 3, 1);
  EXPECT_EQ(taken.years, nesLists.years);
  EXPECT_EQ(taken.publishers, nesLists.publishers);
  // Each check prepares afresh before reading.
  std::thread([allRows] { PrepareInfoFromRows(allRows, 2, 3, 1); }).join();
  // Prepared with columns 2,3,1 but asked with 3,2,1, so the lists are recomputed: years come from
  // the publisher column and "Весна 2001" lands among publishers.
  taken = GetInfoFromRows(all, *allRows, 3, 2, 1);  // the columns swapped
  EXPECT_FALSE(taken.years.contains(QStringLiteral("2001")));
  EXPECT_TRUE(taken.publishers.contains(QStringLiteral("Весна 2001")));
  std::thread([allRows] { PrepareInfoFromRows(allRows, 2, 3, 1); }).join();
  // Same table and same columns: the prepared lists are taken and equal GetInfo's.
  taken = GetInfoFromRows(all, *allRows, 2, 3, 1);
  EXPECT_EQ(taken.years, allLists.years);
  EXPECT_EQ(taken.publishers, allLists.publishers);
  EXPECT_EQ(taken.genres, allLists.genres);
  // Rows freed and read again (often at the same address) are read anew.
  std::thread([allRows] { PrepareInfoFromRows(allRows, 2, 3, 1); }).join();
  // Freeing the table must discard its prepared lists, because a new table may reuse the address.
  allRows.reset();
  const ResultTablePtr again = read(3);
  FilterState n64;
  n64.platform = 3;
  // The platform 3 rows must give platform 3 lists, not the prepared lists of all platforms.
  taken = GetInfoFromRows(n64, *again, 2, 3, 1);
  EXPECT_EQ(taken.years, GetInfo(n64).years);
  EXPECT_EQ(taken.genres, GetInfo(n64).genres);
}
