// The cheat codes and secrets in the catalogue: the reads of the codes tab
// and the editor's writes, on a real GAMES.DB with SECRETS.DB attached.
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/code_store.h"
#include "core/globals.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

class CodeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { app.openMainDB(); }
  Database& db() { return *MainDB; }
  qint64 shippedGame(qint64 id, const QString& name, const QString& region, const QString& serial = {},
                     const QString& crc = {}, int platform = 1) {
    db().exec(QStringLiteral("INSERT INTO [secrets].[gg_list](id,name,region,serial,crc,platform) VALUES(?,?,?,?,?,?)"),
              {id, name, region, serial.isEmpty() ? QVariant() : serial, crc.isEmpty() ? QVariant() : crc, platform});
    return id;
  }
  void shippedCode(qint64 id, qint64 game, const QString& name, const QString& format, int platform = 1) {
    db().exec(QStringLiteral("INSERT INTO [secrets].[gg_code](id,id_gg,name,format,code,platform) VALUES(?,?,?,?,'AAAA',?)"),
              {id, game, name, format, platform});
  }
  qint64 userGame(qint64 id, const QString& name, const QString& region, const QString& serial = {},
                  const QString& crc = {}) {
    db().exec(QStringLiteral("INSERT INTO gg_list(id,name,region,serial,crc,platform) VALUES(?,?,?,?,?,1)"),
              {id, name, region, serial.isEmpty() ? QVariant() : serial, crc.isEmpty() ? QVariant() : crc});
    return id;
  }
  qint64 userCode(qint64 game, const QString& name, const QString& format, int fdb) {
    db().exec(QStringLiteral("INSERT INTO gg_code(id_gg,name,format,code,platform,fdb) VALUES(?,?,?,'BBBB',1,?)"),
              {game, name, format, fdb});
    return db().lastInsertRowId();
  }
  int count(const QString& sql, const SqlParams& p = {}) { return db().scalar(sql, p, 0).toInt(); }
  QStringList column(const ResultTablePtr& t, int col) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) out << t->text(r, col);
    return out;
  }

  TempAppDir app;
  RecordingSink sink;
  ScopedSink scoped{&sink};
};

}  // namespace

// The program folds names with FoldName; SQL with the connection's LOWER.
// Both must give the same text, or a duplicate check and a delete disagree.
TEST_F(CodeStoreTest, FoldNameMatchesTheDatabasesLower) {
  for (const char* s : {"КОНТРА", "контра", "Ёжик в Тумане", "Super MARIO", "Ärger ÖL", "ÇA"}) {
    const QString text = QString::fromUtf8(s);
    EXPECT_EQ(FoldName(text), db().scalar(QStringLiteral("SELECT LOWER(?)"), {text}).toString()) << s;
  }
}

// Cyrillic titles compare without letter case both ways, in both tables.
TEST_F(CodeStoreTest, NameChecksIgnoreCyrillicLetterCaseBothWays) {
  shippedGame(1, QStringLiteral("КОНТРА"), QStringLiteral("USA"));
  userGame(5, QStringLiteral("бэтмен"), QStringLiteral("USA"));
  EXPECT_FALSE(GameNameIsNew(db(), 1, QStringLiteral("контра")));
  EXPECT_FALSE(GameNameIsNew(db(), 1, QStringLiteral("  Контра ")));
  EXPECT_FALSE(GameNameIsNew(db(), 1, QStringLiteral("БЭТМЕН")));
  EXPECT_TRUE(GameNameIsNew(db(), 1, QStringLiteral("Контра 2")));
  EXPECT_TRUE(GameNameIsNew(db(), 2, QStringLiteral("контра")));  // another platform
  db().exec(QStringLiteral("INSERT INTO [secrets].[secrets](name,platform,text) VALUES('ДЮНА',1,'x')"));
  db().exec(QStringLiteral("INSERT INTO secrets(name,platform,text) VALUES('ёжик',1,'x')"));
  EXPECT_FALSE(SecretNameIsNew(db(), 1, QStringLiteral("дюна")));
  EXPECT_FALSE(SecretNameIsNew(db(), 1, QStringLiteral("ЁЖИК")));
  EXPECT_TRUE(SecretNameIsNew(db(), 1, QStringLiteral("Дюна II")));
  // The search of the tab ignores Cyrillic letter case as well.
  EXPECT_EQ(column(SecretTitles(db(), 1, QStringLiteral("дю")), 0), QStringList{QStringLiteral("ДЮНА")});
  EXPECT_EQ(column(CodeGamesAndRegions(db(), 1, QStringLiteral("КОН")), 0), QStringList{QStringLiteral("КОНТРА")});
}

// One query gives the titles and regions of both tables in tree order.
TEST_F(CodeStoreTest, GamesAndRegionsComeInOneOrderedQuery) {
  shippedGame(1, QStringLiteral("Contra"), QStringLiteral("USA"));
  shippedGame(2, QStringLiteral("Contra"), QStringLiteral("Japan"));
  shippedGame(3, QStringLiteral("Metroid"), QStringLiteral("USA"));
  userGame(9, QStringLiteral("Contra"), QStringLiteral("USA"), QStringLiteral("NES-2"));
  userGame(1, QStringLiteral("Contra"), QStringLiteral("USA"));
  userGame(2, QStringLiteral("Zelda"), QStringLiteral("Europe"));
  const ResultTablePtr t = CodeGamesAndRegions(db(), 1, QString());
  QStringList rows;
  for (int r = 0; r < t->rowCount(); ++r)
    rows << t->text(r, 0) + QLatin1Char('/') + t->text(r, 1) + QLatin1Char('/') + t->text(r, 3) + QLatin1Char('/') +
                t->text(r, 2);
  // A region twice in one table: the higher id last, which the tree keeps.
  EXPECT_EQ(rows, (QStringList{"Contra/Japan/0/2", "Contra/USA/0/1", "Contra/USA/1/1", "Contra/USA/1/9",
                               "Metroid/USA/0/3", "Zelda/Europe/1/2"}));
  EXPECT_EQ(SecretTitles(db(), 1, QStringLiteral("'; DROP TABLE gg_list; --"))->rowCount(), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 3);  // the three rows above
}

// Formats and codes: shipped codes, the user's games' codes and the user's
// codes on shipped games, each table joined by its own fdb.
TEST_F(CodeStoreTest, FormatsAndCodesListEveryKindOfCode) {
  shippedGame(7, QStringLiteral("Contra"), QStringLiteral("USA"));
  shippedCode(1, 7, QStringLiteral("Lives"), QStringLiteral("GENIE"));
  userGame(7, QStringLiteral("Zelda"), QStringLiteral("USA"));  // the same id number, another game
  userCode(7, QStringLiteral("Zelda hearts"), QStringLiteral("PAR"), 1);
  const qint64 mine = userCode(7, QStringLiteral("My lives"), QStringLiteral("GENIE"), 0);
  userCode(7, QStringLiteral("Only mine"), QStringLiteral("RAW"), 0);
  EXPECT_EQ(column(CodeFormats(db(), 1, QStringLiteral("Contra"), QStringLiteral("USA")), 0),
            (QStringList{"GENIE", "GENIE", "RAW"}));
  const ResultTablePtr codes = CodesOfFormat(db(), 1, QStringLiteral("Contra"), QStringLiteral("USA"), QStringLiteral("GENIE"));
  ASSERT_EQ(codes->rowCount(), 2);
  EXPECT_EQ(codes->text(0, 0), QStringLiteral("Lives"));
  EXPECT_EQ(codes->integer(0, 2), 0);
  EXPECT_EQ(codes->text(1, 0), QStringLiteral("My lives"));
  EXPECT_EQ(codes->integer(1, 1), mine);
  EXPECT_EQ(codes->integer(1, 3), 0);
  EXPECT_EQ(column(CodeFormats(db(), 1, QStringLiteral("Zelda"), QStringLiteral("USA")), 0), QStringList{"PAR"});
  // The page of the user's code on the shipped game reads the shipped game.
  const auto page = ReadCode(db(), 1, {mine, false, true});
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->name, QStringLiteral("My lives"));
  EXPECT_FALSE(ReadCode(db(), 1, {mine, false, false}).has_value());
}

// Fault mended: editing a user code on a shipped game changed the serial
// and CRC of the user game that happened to share the shipped game's id.
TEST_F(CodeStoreTest, EditingACodeOnAShippedGameLeavesUserGamesAlone) {
  shippedGame(3, QStringLiteral("Contra"), QStringLiteral("USA"), QStringLiteral("S-1"), QStringLiteral("aa"));
  userGame(3, QStringLiteral("Zelda"), QStringLiteral("USA"), QStringLiteral("Z-9"), QStringLiteral("zz"));
  const qint64 onShipped = userCode(3, QStringLiteral("Lives"), QStringLiteral("GENIE"), 0);
  const auto loaded = LoadCode(db(), 1, onShipped);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->onShippedGame);
  EXPECT_EQ(loaded->serial, QStringLiteral("S-1"));
  UpdateCode(db(), 1, onShipped,
             {QString(), QString(), QStringLiteral("NEW"), QStringLiteral("ff"), QStringLiteral("More lives"),
              QStringLiteral("PAR"), QStringLiteral("CCCC"), QStringLiteral("note")});
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT serial||crc FROM gg_list WHERE id = 3")).toString(), QStringLiteral("Z-9zz"));
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT serial||crc FROM [secrets].[gg_list] WHERE id = 3")).toString(),
            QStringLiteral("S-1aa"));
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT name||format||code||info FROM gg_code WHERE id = ?"), {onShipped}).toString(),
            QStringLiteral("More livesPARCCCCnote"));
  // A code of the user's own game does carry the serial and CRC to its game.
  const qint64 own = userCode(3, QStringLiteral("Hearts"), QStringLiteral("GENIE"), 1);
  UpdateCode(db(), 1, own,
             {QString(), QString(), QStringLiteral("Z-10"), QString(), QStringLiteral("Hearts"), QStringLiteral("GENIE"),
              QStringLiteral("DDDD"), QString()});
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT serial FROM gg_list WHERE id = 3")).toString(), QStringLiteral("Z-10"));
  EXPECT_TRUE(db().scalar(QStringLiteral("SELECT crc FROM gg_list WHERE id = 3")).isNull());
}

// Fault mended: deleting a user game or region deleted user codes on the
// shipped game that shares its id number.
TEST_F(CodeStoreTest, DeletingAUserGameDeletesOnlyItsOwnCodes) {
  shippedGame(4, QStringLiteral("Contra"), QStringLiteral("USA"));
  userGame(4, QStringLiteral("Zelda"), QStringLiteral("USA"));
  userGame(5, QStringLiteral("Zelda"), QStringLiteral("Japan"));
  const qint64 onShipped = userCode(4, QStringLiteral("Lives"), QStringLiteral("GENIE"), 0);
  userCode(4, QStringLiteral("Hearts"), QStringLiteral("GENIE"), 1);
  userCode(5, QStringLiteral("Rupees"), QStringLiteral("GENIE"), 1);
  DeleteGameOrRegion(db(), 1, QStringLiteral("ZELDA"), QStringLiteral("usa"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 1);
  EXPECT_EQ(column(db().query(QStringLiteral("SELECT name FROM gg_code ORDER BY name")), 0),
            (QStringList{"Lives", "Rupees"}));
  DeleteGameOrRegion(db(), 1, QStringLiteral("zelda"), QString());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_code WHERE id = ?"), {onShipped}), 1);
}

// Fault mended: a code added with its new game took the column's default
// for fdb; the codes are listed only with fdb 1. The user table of an older
// file may carry the shipped table's default 0.
TEST_F(CodeStoreTest, CodesAddedWithANewGameAreMarkedAsTheUsersAndShow) {
  db().exec(QStringLiteral("DROP TABLE gg_code"));
  db().exec(QStringLiteral("CREATE TABLE gg_code (id INTEGER PRIMARY KEY, id_gg INTEGER, name TEXT, format TEXT, "
                           "code TEXT, info TEXT, hacker TEXT, platform INTEGER, fdb INTEGER DEFAULT 0)"));
  const CodeFields f{QStringLiteral("Дюна"), QStringLiteral("USA"), QString(), QString(), QStringLiteral("Жизни"),
                     QStringLiteral("GENIE"), QStringLiteral("AAAA"), QString()};
  const qint64 id = InsertGameAndCode(db(), 1, f);
  EXPECT_EQ(count(QStringLiteral("SELECT fdb FROM gg_code WHERE id = ?"), {id}), 1);
  EXPECT_EQ(column(CodesOfFormat(db(), 1, QStringLiteral("Дюна"), QStringLiteral("USA"), QStringLiteral("GENIE")), 0),
            QStringList{QStringLiteral("Жизни")});
  EXPECT_FALSE(db().inTransaction());
}

// A code joins the game with that name, region, CRC and serial; a blank CRC
// never matches a stored NULL, so such a code gets a user game of its own.
TEST_F(CodeStoreTest, AddedCodesJoinTheMatchingGame) {
  shippedGame(9, QStringLiteral("Contra"), QStringLiteral("USA"), QStringLiteral("NES-CV"), QStringLiteral("7D0A"));
  shippedGame(10, QStringLiteral("Contra"), QStringLiteral("Japan"));
  CodeFields f{QStringLiteral("contra "), QStringLiteral("usa"), QStringLiteral("nes-cv"), QStringLiteral("7d0a"),
               QStringLiteral("Lives"), QStringLiteral("GENIE"), QStringLiteral("AAAA"), QString()};
  const qint64 joined = AddCode(db(), 1, f);
  EXPECT_EQ(db().scalar(QStringLiteral("SELECT id_gg||'/'||fdb FROM gg_code WHERE id = ?"), {joined}).toString(),
            QStringLiteral("9/0"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 0);
  f.region = QStringLiteral("Japan");
  f.serial.clear();
  f.crc.clear();
  const qint64 own = AddCode(db(), 1, f);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT fdb FROM gg_code WHERE id = ?"), {own}), 1);
}

// Deleting a format removes the user's codes of it; a user game left
// without codes goes, a user game that only shares a shipped game's id
// number stays; whether shipped codes remain is reported.
TEST_F(CodeStoreTest, DeletingAFormatRemovesOnlyTheUsersCodes) {
  shippedGame(2, QStringLiteral("Contra"), QStringLiteral("USA"));
  shippedCode(1, 2, QStringLiteral("Lives"), QStringLiteral("GENIE"));
  userGame(2, QStringLiteral("Zelda"), QStringLiteral("USA"));  // no codes of fdb 1
  userCode(2, QStringLiteral("Mine"), QStringLiteral("GENIE"), 0);
  EXPECT_TRUE(DeleteFormat(db(), 1, QStringLiteral("CONTRA"), QStringLiteral("usa"), QStringLiteral("genie")));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_code")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list WHERE id = 2")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM [secrets].[gg_code]")), 1);

  userGame(20, QStringLiteral("Дюна"), QStringLiteral("USA"));
  userCode(20, QStringLiteral("A"), QStringLiteral("PAR"), 1);
  EXPECT_FALSE(DeleteFormat(db(), 1, QStringLiteral("дюна"), QStringLiteral("USA"), QStringLiteral("PAR")));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list WHERE id = 20")), 0);

  userGame(21, QStringLiteral("Metroid"), QStringLiteral("USA"));
  const qint64 a = userCode(21, QStringLiteral("A"), QStringLiteral("PAR"), 1);
  userCode(21, QStringLiteral("B"), QStringLiteral("PAR"), 1);
  DeleteCode(db(), 1, a);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list WHERE id = 21")), 1);
  DeleteCode(db(), 1, a + 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list WHERE id = 21")), 0);
}

// Renaming a game renames its user rows; changing a region changes that
// region only.
TEST_F(CodeStoreTest, RenameAndRegionChangeTouchOnlyTheirRows) {
  userGame(1, QStringLiteral("Контра"), QStringLiteral("USA"));
  userGame(2, QStringLiteral("КОНТРА"), QStringLiteral("Japan"));
  userGame(3, QStringLiteral("Zelda"), QStringLiteral("USA"));
  ChangeRegion(db(), 1, QStringLiteral("контра"), QStringLiteral("Japan"), QStringLiteral("Europe"));
  EXPECT_EQ(column(db().query(QStringLiteral("SELECT region FROM gg_list ORDER BY id")), 0),
            (QStringList{"USA", "Europe", "USA"}));
  RenameGame(db(), 1, QStringLiteral("контра"), QStringLiteral("Contra 'Force'"));
  EXPECT_EQ(column(db().query(QStringLiteral("SELECT name FROM gg_list ORDER BY id")), 0),
            (QStringList{"Contra 'Force'", "Contra 'Force'", "Zelda"}));
}

// A write that fails is rolled back whole and leaves no transaction open.
TEST_F(CodeStoreTest, AFailingWriteRollsBackAndEndsItsTransaction) {
  db().exec(QStringLiteral("CREATE TRIGGER no_codes BEFORE INSERT ON gg_code BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  const CodeFields f{QStringLiteral("Contra"), QStringLiteral("USA"), QString(), QString(), QStringLiteral("Lives"),
                     QStringLiteral("GENIE"), QStringLiteral("AAAA"), QString()};
  EXPECT_THROW(InsertGameAndCode(db(), 1, f), DatabaseError);
  EXPECT_FALSE(db().inTransaction());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 0);
  // The next write works.
  db().exec(QStringLiteral("DROP TRIGGER no_codes"));
  InsertGameAndCode(db(), 1, f);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM gg_list")), 1);
}

// Secrets: added, read, renamed and deleted in the user's table only.
TEST_F(CodeStoreTest, SecretsAreWrittenToTheUsersTable) {
  db().exec(QStringLiteral("INSERT INTO [secrets].[secrets](id,name,platform,text) VALUES(1,'Contra',1,'<b>30 lives</b>')"));
  AddSecret(db(), 1, QStringLiteral("Дюна"), QStringLiteral("<i>spice</i>"));
  const ResultTablePtr t = SecretTitles(db(), 1, QString());
  ASSERT_EQ(t->rowCount(), 2);
  const qint64 id = t->integer(1, 1);
  EXPECT_EQ(GetSecretText(db(), {1, true, false}, 1), QStringLiteral("<b>30 lives</b>"));
  EXPECT_EQ(GetSecretText(db(), {id, false, false}, 1), QStringLiteral("<i>spice</i>"));
  EXPECT_EQ(GetSecretText(db(), {id, false, false}, 2), QString());
  UpdateSecret(db(), id, QStringLiteral("Dune"), QStringLiteral("x"));
  EXPECT_EQ(LoadSecret(db(), id)->name, QStringLiteral("Dune"));
  DeleteSecret(db(), 1, id);
  EXPECT_FALSE(LoadSecret(db(), id).has_value());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM [secrets].[secrets]")), 1);
}
