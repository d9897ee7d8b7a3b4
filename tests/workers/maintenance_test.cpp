// The maintenance commands on a real catalogue database and real files:
// the MAME list import, MAME2CAT, MAME2DB, MAME2FLY, Update GamesDB and
// CheckMusic.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "support/test_app.h"
#include "workers/gamesdb_maintenance.h"
#include "workers/mame_catalog.h"
#include "workers/mame_import.h"
#include "workers/sync_test_support.h"

using namespace kv;
using namespace kv::test;

namespace {

// A list as a current MAME writes it (machine elements, cloneof as an
// attribute) mixed with the older form (game elements, cloneof as a child),
// other elements between them, missing children, quotes and non-ASCII.
const QByteArray kList = R"(<?xml version="1.0"?>
<!DOCTYPE mame [
<!ELEMENT mame (machine+)>
<!ATTLIST machine name CDATA #REQUIRED>
]>
<mame build="0.251">
  <machine name="sf2" sourcefile="capcom/cps1.cpp">
    <description>Street Fighter II: The World Warrior</description>
    <year>1991</year>
    <manufacturer>Capcom</manufacturer>
    <rom name="sf2.bin" size="1"/>
    <driver status="good"/>
  </machine>
  <header><description>not a game</description></header>
  <machine name="sf2j" cloneof="sf2" romof="sf2">
    <description>Street Fighter II (Japan)</description>
    <year>1991</year>
    <manufacturer>Capcom</manufacturer>
  </machine>
  <game name="o'brien">
    <cloneof>sf2</cloneof>
    <description>O'Brien &amp; "Friends" — Ёжик</description>
    <genre>Fighter</genre>
  </game>
  <machine name="bare"/>
  <machine name="name"><description>name</description><year>1990</year></machine>
</mame>
)";

// Fixture for the maintenance jobs: each test gets its own temporary app folder with the main
// database opened, a sink that records the jobs' feedback, and a cleared AbortFlag. The members
// are constructed before SetUp runs and destroyed after TearDown.
class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink collects the jobs' status texts; Mame2GamesdbTakesTheParentsOnly reads them from
    // sink.statusTexts.
    setFeedbackSink(&sink);
    app.openMainDB();
    // AbortFlag is global, so a stop requested by one test must not carry into the next import.
    AbortFlag = false;
  }
  void TearDown() override {
    setFeedbackSink(nullptr);
    // Cleared again because AStoppedImportCommitsNothingAndSaysSo leaves it set.
    AbortFlag = false;
  }
  // Renders a result as text so a whole table fits in one expectation: cells are joined by '|',
  // rows by newlines, and null cells become "NULL" so they read differently from empty text.
  // Example: a row with name 'bare', empty cloneof and null description reads "bare||NULL".
  static QString rows(const QString& sql, const SqlParams& p = {}) {
    QStringList out;
    const auto t = MainDB->query(sql, p);
    for (int r = 0; r < t->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < t->columnCount(); ++c) cells << (t->isNull(r, c) ? QStringLiteral("NULL") : t->text(r, c));
      out << cells.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
  }
  // Reads the first cell of the result as an int, for COUNT(*) and for single-value selects.
  static int count(const QString& sql) { return MainDB->scalar(sql).toInt(); }
  // Each call writes under the given name and overwrites the default list.xml, so every import in
  // a loop reads the bytes just written.
  QString listFile(const QByteArray& data, const QString& name = QStringLiteral("list.xml")) {
    writeBytes(app.path() + name, data);
    return app.path() + name;
  }
  // Runs the import synchronously and checks that no transaction is left open, whatever the
  // outcome.
  MameImportResult import(const QString& file) {
    MameImport job(MameImportOptions{file});
    const MameImportResult r = job.run();
    EXPECT_FALSE(MainDB->inTransaction());
    return r;
  }
  // Loads kList as the baseline list of five games (sf2, sf2j, o'brien, bare, name) that later
  // tests build on.
  void importList() { ASSERT_EQ(import(listFile(kList)).outcome, MameImportOutcome::Imported); }

  TempAppDir app;
  RecordingSink sink;
};

// The 'old' row inserted first is absent from the result, so an import replaces the whole table.
// The count is 5 because the header element is not a game.
TEST_F(MaintenanceTest, ImportReadsGamesAndMachinesOnlyWithTheirValuesBound) {
  MainDB->exec("INSERT INTO mame(name) VALUES('old')");
  const MameImportResult r = import(listFile(kList));
  EXPECT_EQ(r.outcome, MameImportOutcome::Imported);
  EXPECT_EQ(r.count, 5);
  EXPECT_EQ(MameImportStatusText(r), "Import completed successfully");
  // Short name, parent and year are kept as they are (missing: empty text);
  // description, manufacturer and genre are NULL when missing.
  EXPECT_EQ(rows("SELECT name,cloneof,description,year,manufacturer,genre FROM mame ORDER BY rowid"),
            "sf2||Street Fighter II: The World Warrior|1991|Capcom|NULL\n"
            "sf2j|sf2|Street Fighter II (Japan)|1991|Capcom|NULL\n"
            "o'brien|sf2|O'Brien & \"Friends\" — Ёжик||NULL|Fighter\n"
            "bare||NULL||NULL|NULL\n"
            "name||name|1990|NULL|NULL");
}

TEST_F(MaintenanceTest, AnImportThatReadsNothingOrFailsLeavesTheListAndSaysSo) {
  importList();
  // Snapshot of the full table, compared after each failing case to show nothing changed.
  const QString before = rows("SELECT * FROM mame ORDER BY rowid");
  struct Case {
    const char* what;
    QString file;
    MameImportOutcome outcome;
    const char* status;
  };
  // The "cut off" list ends just before the bare machine, so the root element is never closed. An
  // empty path gives NoFile rather than Failed. A failure's text carries its detail after the
  // "Import not done: " prefix.
  const Case cases[] = {
      {"no file chosen", QString(), MameImportOutcome::NoFile, "Import cancelled: no file chosen"},
      {"no game in it", listFile("<mame><header/><software name=\"x\"/></mame>", "empty.xml"),
       MameImportOutcome::Empty, "Import not done: the file holds no games, the list is unchanged"},
      {"cut off", listFile(kList.left(kList.indexOf("<machine name=\"bare\"")), "cut.xml"), MameImportOutcome::Failed,
       "Import not done: "},
      {"not there", app.path() + "missing.xml", MameImportOutcome::Failed, "Import not done: "},
  };
  for (const Case& c : cases) {
    const MameImportResult r = import(c.file);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_TRUE(MameImportStatusText(r).startsWith(QString::fromUtf8(c.status))) << c.what;
    EXPECT_NE(MameImportStatusText(r), "Import completed successfully") << c.what;
    // Every case, including a cancelled one, must leave the baseline rows exactly as they were.
    EXPECT_EQ(rows("SELECT * FROM mame ORDER BY rowid"), before) << c.what;
  }
}

// The reader is given the list without the elements it skips: comments,
// CDATA, quoted ">" and nested elements keep their meaning, and a fault in a
// left-out part still fails the import.
TEST_F(MaintenanceTest, ImportReadsWhatTheListMeansWhateverItsFormOrFaults) {
  struct Case {
    const char* what;
    QByteArray body;  // inside <mame>…</mame>
    const char* rows;  // name|cloneof|description|manufacturer, or "" when the import fails
  };
  // The entity co holds '>' and ']' inside the internal subset, so the subset is not cut short at
  // them. In the nesting case, neither the device's description nor the machine inside
  // softwarelist counts as part of the game.
  const Case cases[] = {
      {"comments hide elements",
       "<!-- <machine name=\"fake\"/> --><machine name=\"a\"><!-- <description>no</description> -->"
       "<description>A</description></machine>",
       "a||A|NULL"},
      {"CDATA in a description", "<machine name=\"b\"><description><![CDATA[B <i> & </description>]]></description></machine>",
       "b||B <i> & </description>|NULL"},
      {"> in quoted values",
       "<machine name=\"c>d\" cloneof='p>q'><rom name=\"x>y\" sha1='>'/><description>C</description></machine>",
       "c>d|p>q|C|NULL"},
      {"nested elements are not the game's children",
       "<machine name=\"e\"><device><description>inner</description><year>1</year></device>"
       "<description>E</description></machine><softwarelist><machine name=\"in\"/></softwarelist>",
       "e||E|NULL"},
      {"an entity of the internal subset", "<machine name=\"f\"><manufacturer>&co;</manufacturer></machine>",
       "f||NULL|Co>mp ]any"},
      {"a mismatched tag in a left-out element", "<machine name=\"g\"><rom><chip></rom></chip></machine>", ""},
      {"a left-out element never closed",
       "<machine name=\"g1\"><desc x=\"1\"><description>G</description></machine>"
       "<machine name=\"g2\"><description>H</description></machine>",
       ""},
      {"a rom never closed, after a good machine",
       "<machine name=\"g3\"><description>G</description></machine><machine name=\"g4\"><rom name=\"r\"></machine>", ""},
      {"surrounding blanks of the texts",
       "<machine name=\"t\"><description>  T \t</description><manufacturer>\n M </manufacturer>"
       "<genre>   </genre></machine>",
       "t||T|M"},
      {"a second root element", "<machine name=\"h\"/></mame><mame>", ""},
  };
  for (const Case& c : cases) {
    // The table is emptied first, so a failing case that still finds 0 rows shows that none of its
    // games was written, for example g3, which parsed fine before g4's rom broke the list.
    MainDB->exec("DELETE FROM mame");
    // Every case shares the same declaration and DOCTYPE, so the &co; entity is defined for each
    // body.
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE mame [\n"
                           "<!ENTITY co \"Co>mp ]any\">\n<!ATTLIST machine name CDATA #REQUIRED>\n]>\n<mame>" +
                           c.body + "</mame>\n";
    const MameImportResult r = import(listFile(doc));
    // An empty rows string marks a case that must fail with an error message beginning with "line
    // ".
    if (QByteArray(c.rows).isEmpty()) {
      EXPECT_EQ(r.outcome, MameImportOutcome::Failed) << c.what;
      EXPECT_TRUE(r.error.startsWith(QStringLiteral("line "))) << c.what << ": " << r.error.toStdString();
      EXPECT_EQ(count("SELECT COUNT(*) FROM mame"), 0) << c.what;
      continue;
    }
    EXPECT_EQ(r.outcome, MameImportOutcome::Imported) << c.what << " " << r.error.toStdString();
    EXPECT_EQ(rows("SELECT name,cloneof,description,manufacturer FROM mame ORDER BY rowid"), QString::fromUtf8(c.rows))
        << c.what;
  }
}

// A fault is reported with its line in the file, also where long left-out
// parts (roms, inputs) come before it, and the list stays as it was.
TEST_F(MaintenanceTest, AFaultInTheListNamesItsLineAndKeepsTheOldList) {
  // The baseline list is kept so each bad file can be checked against it.
  importList();
  const QString before = rows("SELECT * FROM mame ORDER BY rowid");
  QByteArray roms;
  // Each rom takes two lines, so the 40 roms fill 80 lines.
  for (int i = 0; i < 40; ++i) roms += "  <rom name=\"r" + QByteArray::number(i) + "\"\n       size=\"1\"/>\n";
  const QByteArray head = "<?xml version=\"1.0\"?>\n<mame>\n<machine name=\"a\">\n" + roms;  // 83 lines
  struct Case {
    const char* what;
    QByteArray tail;
    const char* error;  // how the message begins
  };
  const Case cases[] = {
      {"an element left out and never closed", "  <dipswitch name=\"d\">\n  <description>A</description>\n</machine>\n</mame>\n",
       "line 86: the end tag </machine> does not close <dipswitch>, opened on line 84"},
      {"a fault the reader finds", "  <description>A<b></description>\n</machine>\n</mame>\n", "line 84: "},
      {"a list cut off", "  <description>A</descr", "line 84: "},
  };
  for (const Case& c : cases) {
    const MameImportResult r = import(listFile(head + c.tail, QStringLiteral("bad.xml")));
    EXPECT_EQ(r.outcome, MameImportOutcome::Failed) << c.what;
    EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.error))) << c.what << ": " << r.error.toStdString();
    // Even a fault found far into the file must leave the earlier list in place.
    EXPECT_EQ(rows("SELECT * FROM mame ORDER BY rowid"), before) << c.what;
  }
}

// AbortFlag is raised before the import starts, so the job stops at once.
TEST_F(MaintenanceTest, AStoppedImportCommitsNothingAndSaysSo) {
  importList();
  AbortFlag = true;
  const MameImportResult r = import(listFile("<mame><machine name=\"new\"/></mame>", "new.xml"));
  EXPECT_EQ(r.outcome, MameImportOutcome::Stopped);
  EXPECT_EQ(MameImportStatusText(r), "Import stopped: the list is unchanged");
  EXPECT_EQ(count("SELECT COUNT(*) FROM mame"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mame WHERE name = 'new'"), 0);
}

// Only platform-23 rows are replaced. 'Old MAME' is gone while Contra on platform 1 stays. The
// count of 6 is the five listed games plus the added orphan.
TEST_F(MaintenanceTest, Mame2CatGivesClonesTheirParentsTitle) {
  importList();
  MainDB->exec("INSERT INTO mame(name,cloneof,description) VALUES('orphan','gone','Orphan Clone')");
  MainDB->exec("INSERT INTO catalog(name,platform) VALUES('Old MAME',23),('Contra',1)");
  const MaintenanceResult r = Mame2Cat();
  EXPECT_FALSE(r.failed) << r.error.toStdString();
  EXPECT_EQ(r.rows, 6);
  // A clone's cname is its parent's description, and the orphan, whose parent 'gone' is not in the
  // list, keeps its own. The manufacturer becomes the publisher, and the empty year of o'brien and
  // bare becomes NULL.
  EXPECT_EQ(rows("SELECT name,year,publisher,genre,cname FROM catalog WHERE platform = 23 ORDER BY id"),
            "NULL|NULL|NULL|NULL|NULL\n"
            "name|1990|NULL|NULL|name\n"
            "O'Brien & \"Friends\" — Ёжик|NULL|NULL|Fighter|Street Fighter II: The World Warrior\n"
            "Orphan Clone|NULL|NULL|NULL|Orphan Clone\n"
            "Street Fighter II: The World Warrior|1991|Capcom|NULL|Street Fighter II: The World Warrior\n"
            "Street Fighter II (Japan)|1991|Capcom|NULL|Street Fighter II: The World Warrior");
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog WHERE platform = 1"), 1);
  EXPECT_FALSE(MainDB->inTransaction());
}

// Only machines with an empty cloneof (sf2, bare and name) reach gamesdb. Unlike in the catalog,
// bare's empty year stays empty text here ("NULL||NULL").
TEST_F(MaintenanceTest, Mame2GamesdbTakesTheParentsOnly) {
  importList();
  MainDB->exec("INSERT INTO gamesdb(name,platform) VALUES('Old MAME',23),('Contra',1)");
  const MaintenanceResult r = Mame2Gamesdb();
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(rows("SELECT name,year,publisher FROM gamesdb WHERE platform = 23 ORDER BY id"),
            "Street Fighter II: The World Warrior|1991|Capcom\nNULL||NULL\nname|1990|NULL");
  EXPECT_EQ(count("SELECT COUNT(*) FROM gamesdb WHERE platform = 1"), 1);
  EXPECT_TRUE(sink.statusTexts.contains("OK"));
}

// The flyer files are matched to MAME short names without regard to case and filed under the
// parent's gamesdb title.
TEST_F(MaintenanceTest, FlyersGoToTheParentsTitleAndMatchWithoutLetterCase) {
  importList();
  MainDB->exec("INSERT INTO mame(name,cloneof,description) VALUES('kof','','King of Fighters'),"
               "('kofj','kof','King of Fighters (J)')");
  MainDB->exec("INSERT INTO gamesdb(name,platform,pos) VALUES('Street Fighter II: The World Warrior',23,0),"
               "('King of Fighters',23,0),('Name',23,0),('Other',23,5)");
  const QString flyers = app.path() + "flyers/";
  // A clone's picture with the parent's beside it, in upper case; a clone
  // whose parent has none; a file of no game; a folder.
  writeBytes(flyers + "SF2J.JPG", "sf2j");
  writeBytes(flyers + "Sf2.jpg", "sf2");
  writeBytes(flyers + "KOFJ.jpg", "kofj");
  writeBytes(flyers + "nothing.jpg", "x");
  // A folder in the scanned directory, which the job must pass over. It is also where the pictures
  // land in lower case.
  QDir().mkpath(flyers + "jpg");
  const MaintenanceResult r = MameToFly(MameFlyerOptions{flyers});
  EXPECT_FALSE(r.failed) << r.error.toStdString();
  // Rows of platform 23 that get no flyer end with a NULL pos, including Other, whose pos was 5.
  EXPECT_EQ(rows("SELECT name,pos FROM gamesdb WHERE platform = 23 ORDER BY id"),
            "Street Fighter II: The World Warrior|sf2\nKing of Fighters|kofj\nName|NULL\nOther|NULL");
  EXPECT_EQ(readBytes(flyers + "jpg/sf2.jpg"), "sf2");
  EXPECT_EQ(readBytes(flyers + "jpg/kofj.jpg"), "kofj");
  EXPECT_FALSE(QFile::exists(flyers + "jpg/nothing.jpg"));
  EXPECT_FALSE(MainDB->inTransaction());
}

// Only empty year or publisher fields are filled, only on the chosen platforms, and a title not in
// gamesdb is added with a folder name.
TEST_F(MaintenanceTest, UpdateGamesDbMatchesOneTitleAndFillsOnlyWhatIsMissing) {
  const char* ref = "INSERT INTO gamesdb(name,platform,year,publisher) VALUES(?,?,?,?)";
  MainDB->exec(ref, {"name", 1, QVariant(), QVariant()});
  MainDB->exec(ref, {"Zelda", 1, QVariant(), QVariant()});
  MainDB->exec(ref, {"MEGA MAN 2: DR. WILY", 1, "1988", QVariant()});
  MainDB->exec(ref, {"Spy vs Spy", 1, QVariant(), "First Star"});
  MainDB->exec(ref, {"Other Platform", 2, QVariant(), QVariant()});
  const char* game = "INSERT INTO games_7z(name,platform,year,publisher) VALUES(?,1,?,?)";
  // A title equal to a column name matches itself only.
  MainDB->exec(game, {"name", "1999", QVariant()});
  MainDB->exec(game, {"Mega Man 2 - Dr. Wily", "1989", "Capcom"});
  MainDB->exec(game, {"Spy/vs/Spy", "1984", "Hudson"});
  MainDB->exec(game, {"Brand New \"Game\": Ёж", "2001", "Me'"});
  // A game with neither year nor publisher is not added: it is missing from the expected rows.
  MainDB->exec(game, {"No data", QVariant(), QVariant()});
  UpdateGamesDbCounts counts;
  // {{1}} is the list of platforms to update, here only platform 1.
  const MaintenanceResult r = UpdateGamesDB(UpdateGamesDbOptions{{1}}, &counts);
  EXPECT_FALSE(r.failed) << r.error.toStdString();
  // MEGA MAN 2 keeps its year 1988 and gains Capcom. Spy vs Spy gains 1984 but keeps First Star.
  // Zelda has no match. The new title's folder drops the quotes and the colon.
  EXPECT_EQ(rows("SELECT name,platform,year,publisher,folder FROM gamesdb ORDER BY id"),
            "name|1|1999|NULL|NULL\n"
            "Zelda|1|NULL|NULL|NULL\n"
            "MEGA MAN 2: DR. WILY|1|1988|Capcom|NULL\n"
            "Spy vs Spy|1|1984|First Star|NULL\n"
            "Other Platform|2|NULL|NULL|NULL\n"
            "Brand New \"Game\": Ёж|1|2001|Me'|Brand New Game Ёж");
  // Years are filled for 'name' and Spy vs Spy (2) and a publisher for Mega Man (1). The added
  // title is not counted among these.
  EXPECT_EQ(counts.years, 2);
  EXPECT_EQ(counts.publishers, 1);
  EXPECT_EQ(counts.added, 1);
  EXPECT_FALSE(MainDB->inTransaction());
}

// Keys are upper-cased, and ':', '-' and '/' become spaces with runs collapsed: "a - b" gives "A
// B" and "Spy/vs/Spy" gives "SPY VS SPY".
TEST(GamesDbMatchKeyTest, FoldsCaseColonsHyphensAndSlashes) {
  EXPECT_EQ(GamesDbMatchKey("Mega Man 2 - Dr. Wily"), GamesDbMatchKey("MEGA MAN 2: DR. WILY"));
  EXPECT_EQ(GamesDbMatchKey("Spy/vs/Spy"), "SPY VS SPY");
  EXPECT_EQ(GamesDbMatchKey("a - b"), "A B");
  EXPECT_NE(GamesDbMatchKey("name"), GamesDbMatchKey("Zelda"));
}

// Loose music files are matched to gamesdb folders without regard to case and moved into _OK under
// the folder's spelling, setting mus to 1. Only contra.nsf qualifies, hence one row.
TEST_F(MaintenanceTest, CheckMusicFilesMatchesAndNeverOverwrites) {
  const char* ref = "INSERT INTO gamesdb(name,platform,folder,mus) VALUES(?,1,?,0)";
  MainDB->exec(ref, {"Contra", "Contra"});
  MainDB->exec(ref, {"Metroid", "Metroid"});
  MainDB->exec(ref, {"Zelda", "Zelda"});
  MainDB->exec(ref, {"Evil", "../evil"});
  const QString music = app.path() + "MUSIC/NES/";
  writeBytes(music + "contra.nsf", "contra");
  writeBytes(music + "Metroid.nsf", "new metroid");
  writeBytes(music + "zelda.nsf", "zelda");
  writeBytes(music + "evil.nsf", "evil");
  writeBytes(music + "unknown.nsf", "?");
  writeBytes(music + "_OK/Metroid.nsf", "filed metroid");
  // This file has a different extension from zelda.nsf, yet it still keeps zelda.nsf from being
  // filed.
  writeBytes(music + "_OK/Zelda.nsfe", "filed zelda");
  const MaintenanceResult r = CheckMusic(CheckMusicOptions{music});
  EXPECT_FALSE(r.failed) << r.error.toStdString();
  EXPECT_EQ(r.rows, 1);
  EXPECT_EQ(readBytes(music + "_OK/Contra.nsf"), "contra");
  EXPECT_FALSE(QFile::exists(music + "contra.nsf"));
  // Existing files stay, and so do the loose ones that would replace them.
  EXPECT_EQ(readBytes(music + "_OK/Metroid.nsf"), "filed metroid");
  EXPECT_EQ(readBytes(music + "Metroid.nsf"), "new metroid");
  EXPECT_EQ(readBytes(music + "zelda.nsf"), "zelda");
  // A folder that is no plain name is refused.
  EXPECT_EQ(readBytes(music + "evil.nsf"), "evil");
  EXPECT_FALSE(QFile::exists(app.path() + "MUSIC/evil.nsf"));
  // Only Contra's mus changes, and Metroid and Zelda, which already had files, keep 0.
  EXPECT_EQ(rows("SELECT name,mus FROM gamesdb ORDER BY id"), "Contra|1\nMetroid|0\nZelda|0\nEvil|0");
}

// _OK is made a file, so the move into it cannot succeed.
TEST_F(MaintenanceTest, CheckMusicKeepsTheRowWhenTheMoveFails) {
  MainDB->exec("INSERT INTO gamesdb(name,platform,folder,mus) VALUES('Contra',1,'Contra',0)");
  const QString music = app.path() + "MUSIC/NES/";
  writeBytes(music + "contra.nsf", "contra");
  writeBytes(music + "_OK", "a file where the folder should be");
  const MaintenanceResult r = CheckMusic(CheckMusicOptions{music});
  // A failed move updates no row and leaves the source file and the transaction state as they
  // were.
  EXPECT_EQ(r.rows, 0);
  EXPECT_EQ(readBytes(music + "contra.nsf"), "contra");
  EXPECT_EQ(count("SELECT mus FROM gamesdb"), 0);
  EXPECT_FALSE(MainDB->inTransaction());
}

}  // namespace
