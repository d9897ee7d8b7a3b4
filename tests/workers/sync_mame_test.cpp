// The arcade platform's synchronisation: the platform rebuilt from the
// imported MAME list per set file, in split and merged modes, with covers and
// music queued from the HTTPS fixture as the maker's server.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/roms_path.h"
#include "core/server_urls.h"
#include "support/https_fixture.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/sync.h"
#include "workers/sync_test_support.h"

using namespace kv;
using namespace kv::test;

namespace {

class SyncMameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    app.openMainDB();
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Default.ini"));
    SettingsIni = settings.get();
    SettingsIni->WriteString(QStringLiteral("settings"), ServiceUrlKey(WebService::Maker), server.baseUrl());
    HeartBeat.Online = true;
    AbortFlag = false;
    const QString row = "INSERT INTO mame(name,cloneof,description,year,manufacturer,genre,mus,pos) "
                        "VALUES(?,?,?,?,?,?,?,?)";
    // sf2 with two clones, a game whose title holds quotes and Cyrillic, and
    // a set listed without description.
    MainDB->exec(row, {"sf2", "", "Street Fighter II: The World Warrior", "1991", "Capcom", "Fighter", 1, 1});
    MainDB->exec(row, {"sf2ua", "sf2", "Street Fighter II (USA, rev A)", "1991", "Capcom", "Fighter", 0, 0});
    MainDB->exec(row, {"sf2j", "sf2", "Street Fighter II (Japan)", "1991", "Capcom", "", 0, 0});
    MainDB->exec(row, {"pacman", "puckman", "Pac'Man \"Тест\"'); DROP TABLE games;--", "1980", "Midway", "", 0, 0});
    MainDB->exec(row, {"nodesc", "", "", "", "", "", 0, 0});
    // A game of another platform keeps its rows; an older MAME row goes.
    MainDB->exec("INSERT INTO games_7z(id,name,platform) VALUES(7,'Contra',1)");
    MainDB->exec("INSERT INTO games_7z(id,name,platform) VALUES(9,'Old',23)");
    MainDB->exec("INSERT INTO games(id_z7,name,platform) VALUES(9,'old.zip',23)");
    writeBytes(roms() + "sf2.zip", QByteArray(3000, 's'));
    writeBytes(roms() + "sf2j.zip", QByteArray(1000, 'j'));
    writeBytes(roms() + "PACMAN.zip", QByteArray(500, 'p'));
    writeBytes(roms() + "nodesc.zip", QByteArray(10, 'n'));
    writeBytes(roms() + "unknown.zip", QByteArray(10, 'u'));
  }
  void TearDown() override {
    SettingsIni = nullptr;
    HeartBeat.Online = false;
    AbortFlag = false;
  }
  QString roms() const { return GetRomsPath(23); }
  std::shared_ptr<SyncRun> sync(SyncOptions o) {
    o.checkedPlatforms = {23};
    auto run = StartSync(o);
    EXPECT_TRUE(waitUntil([&] { return run->done(); }, 60000));
    EXPECT_FALSE(MainDB->inTransaction());
    return run;
  }
  static QString rows(const QString& sql) {
    QStringList out;
    const auto t = MainDB->query(sql);
    for (int r = 0; r < t->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < t->columnCount(); ++c) cells << (t->isNull(r, c) ? QStringLiteral("NULL") : t->text(r, c));
      out << cells.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
  }

  TempAppDir app;
  ScopedTestCa ca;
  HttpsFixture server;
  std::unique_ptr<IniFile> settings;
};

TEST_F(SyncMameTest, SplitSetsGiveOneGameAndAFileRowPerSetFile) {
  SyncOptions o;
  o.bMameSet = true;
  auto run = sync(o);
  ASSERT_EQ(run->platforms().size(), 1);
  // Files in name order: PACMAN, nodesc, sf2, sf2j, unknown; ids go on
  // after the highest one, and the unknown file uses its number up.
  EXPECT_EQ(rows("SELECT id,name,year,publisher,size,genre,pos,mus FROM games_7z WHERE platform = 23 ORDER BY id"),
            "10|Pac'Man \"Тест\"'); DROP TABLE games;--|1980|Midway|500|NULL|0|0\n"
            "11|NULL|NULL|NULL|10|NULL|0|0\n"
            "12|Street Fighter II: The World Warrior|1991|Capcom|3000|Fighter|0|0\n"
            "13|Street Fighter II (Japan)|1991|Capcom|1000|NULL|0|0");
  // Split: the set and its clones whose own zip is there (found without
  // regard to the letter case of the file's name).
  EXPECT_EQ(rows("SELECT id_z7,name,info,size FROM games WHERE platform = 23 ORDER BY id"),
            "10|Pac'Man \"Тест\"'); DROP TABLE games;--|pacman|500\n"
            "11|NULL|nodesc|10\n"
            "12|Street Fighter II: The World Warrior|sf2|3000\n"
            "12|Street Fighter II (Japan)|sf2j|1000\n"
            "13|Street Fighter II (Japan)|sf2j|1000");
  EXPECT_EQ(run->platforms().first().counts.added, 5);
  EXPECT_EQ(run->platforms().first().counts.deleted, 0);
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games_7z WHERE platform = 1").toInt(), 1);
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE name = 'old.zip'").toInt(), 0);
  EXPECT_TRUE(run->reportLines().value(0).startsWith("[MAME] Added: [5] Deleted: [0] Errors: [0]"))
      << run->reportLines().join('\n').toStdString();
}

TEST_F(SyncMameTest, MergedSetsGiveTheClonesSizeZero) {
  SyncOptions o;
  o.bMameSet = false;
  auto run = sync(o);
  EXPECT_EQ(rows("SELECT g.name,g.info,g.size FROM games g JOIN games_7z z ON z.id = g.id_z7 "
                 "WHERE z.name LIKE 'Street Fighter II: The%' ORDER BY g.id"),
            "Street Fighter II: The World Warrior|sf2|3000\n"
            "Street Fighter II (USA, rev A)|sf2ua|0\n"
            "Street Fighter II (Japan)|sf2j|0");
  // pacman is itself a clone (of a parent not listed): size 0 in merged mode.
  EXPECT_EQ(rows("SELECT info,size FROM games WHERE info = 'pacman'"), "pacman|0");
  EXPECT_EQ(run->platforms().first().counts.added, 3 + 1 + 1 + 1);
}

TEST_F(SyncMameTest, CoversAndMusicAreQueuedOnlyWhenAskedAndMissing) {
  // A cover counts only when it decodes.
  const QByteArray cover = PictureBytes(4, 4, Qt::red);
  server.addFile("img/base/MAME/sf2.jpg", cover);
  make7z(server.root() + "music/MAME/sf2.7z", {{"01.nsf", "NESM"}});
  SyncOptions off;
  sync(off);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(rows("SELECT pos,mus FROM games_7z WHERE name LIKE 'Street Fighter II: The%'"), "0|0");

  SyncOptions on;
  on.fill.bPos = on.fill.bMus = true;
  sync(on);
  EXPECT_EQ(server.count("/img/base/MAME/sf2.jpg"), 1);
  EXPECT_EQ(server.count("/music/MAME/sf2.7z"), 1);
  EXPECT_EQ(server.requests().size(), 2);
  // The cleaned description names the folder (its blanks folded).
  EXPECT_EQ(readBytes(app.path() + "IMAGES/BASE/MAME/Street Fighter II The World Warrior/POS.jpg"), cover);
  EXPECT_EQ(rows("SELECT pos,mus FROM games_7z WHERE name LIKE 'Street Fighter II: The%'"), "1|1");

  // Present art and music set the flags without a download, even with the
  // options off.
  QDir().mkpath(app.path() + "MUSIC/MAME/Street Fighter II The World Warrior");
  server.clearRequests();
  sync(off);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(rows("SELECT pos,mus FROM games_7z WHERE name LIKE 'Street Fighter II: The%'"), "1|1");
}

TEST_F(SyncMameTest, AnEmptyListLeavesThePlatformEmpty) {
  MainDB->exec("DELETE FROM mame");
  auto run = sync(SyncOptions{});
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games_7z WHERE platform = 23").toInt(), 0);
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE platform = 23").toInt(), 0);
  EXPECT_EQ(run->platforms().first().counts.added, 0);
}

TEST_F(SyncMameTest, ListNamesWithCapitalsMatchTheirFilesAndClones) {
  // A list that spells names in capitals still finds "kof98.zip", and the
  // clone whose cloneof is spelt otherwise still follows its parent.
  const QString row = "INSERT INTO mame(name,cloneof,description,year,manufacturer,genre,mus,pos) "
                      "VALUES(?,?,?,?,?,?,?,?)";
  MainDB->exec(row, {"KOF98", "", "King of Fighters 98", "1998", "SNK", "Fighter", 0, 0});
  MainDB->exec(row, {"kof98k", "Kof98", "King of Fighters 98 (Korea)", "1998", "SNK", "Fighter", 0, 0});
  writeBytes(roms() + "kof98.zip", QByteArray(70, 'k'));
  SyncOptions o;
  o.bMameSet = false;
  sync(o);
  EXPECT_EQ(rows("SELECT g.name,g.info,g.size FROM games g JOIN games_7z z ON z.id = g.id_z7 "
                 "WHERE z.name = 'King of Fighters 98' ORDER BY g.id"),
            "King of Fighters 98|KOF98|70\n"
            "King of Fighters 98 (Korea)|kof98k|0");
}

TEST_F(SyncMameTest, AFolderThatCannotBeReadKeepsThePlatformsRows) {
  // The MAME folder setting names a file: the folder cannot be listed, so
  // the platform's rows stay and the error is counted; another platform of
  // the run is synchronised as usual.
  const QString notAFolder = app.path() + "not-a-folder.txt";
  writeBytes(notAFolder, "x");
  SettingsIni->WriteString("settings", "RomsPathMAME", notAFolder);
  writeBytes(GetRomsPath(1) + "Contra.nes", QByteArray(64, 'c'));
  SyncOptions o;
  o.checkedPlatforms = {1, 23};
  auto run = StartSync(o);
  ASSERT_TRUE(waitUntil([&] { return run->done(); }, 60000));
  EXPECT_EQ(rows("SELECT id,name FROM games_7z WHERE platform = 23"), "9|Old");
  EXPECT_EQ(rows("SELECT name FROM games WHERE platform = 23"), "old.zip");
  ASSERT_EQ(run->platforms().size(), 2);
  EXPECT_EQ(run->platforms().at(1).platform, 23);
  EXPECT_EQ(run->platforms().at(1).counts.errors, 1);
  EXPECT_EQ(run->platforms().at(1).counts.added, 0);
  EXPECT_EQ(MainDB->scalar("SELECT COUNT(*) FROM games WHERE platform = 1 AND name = 'Contra.nes'").toInt(), 1);
}

}  // namespace
