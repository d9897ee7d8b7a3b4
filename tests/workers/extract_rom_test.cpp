/*
 * Tests ExtractRom, which turns a catalogued game into a path an emulator can open. An archived
 * game's member or disc folder is taken out of its 7z in the platform's ROM folder into TEMP,
 * while a stored game's path is handed back where it lies. Each test adds a games_7z row through
 * addGame, builds real archives with make7z, and checks the returned path, what TEMP holds
 * afterwards and what the RecordingSink saw: info titles, error windows and progress panel calls.
 * ExtractRomDone and ExtractRomResult publish the latest request's outcome, so the stop tests wait
 * on ExtractRomDone after the call has returned.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "core/roms_path.h"
#include "core/app_folders.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/platforms.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/extract_rom.h"

using namespace kv;
using namespace kv::test;

namespace {

class ExtractRomTest : public ::testing::Test {
 protected:
  // The 7zz check runs before anything else, so a machine without the tool fails here with a plain
  // reason rather than deep inside ExtractRom.
  void SetUp() override {
    AbortFlag = false;
    ASSERT_FALSE(ArchiveToolPath().isEmpty()) << "7zz is needed";
    app.openMainDB();
  }
  // The stop tests set AbortFlag, and it is a global, so it is cleared again here to keep it from
  // reaching the next test.
  void TearDown() override { AbortFlag = false; }
  // Each call adds one catalogue row with [7z] = 1, and the archive name ExtractRom looks for is
  // this name plus ".7z" in GetRomsPath(platform).
  void addGame(int id, const QString& name, int platform) {
    MainDB->exec("INSERT INTO games_7z (id, name, platform, [7z]) VALUES (?, ?, ?, 1)", {id, name, platform});
  }
  test::TempAppDir app;
  test::RecordingSink sink;
  test::ScopedSink scoped{&sink};
};

}  // namespace

TEST_F(ExtractRomTest, ArchivedCartridgeGameIsExtractedIntoTemp) {
  addGame(1, "Contra", 1);
  make7z(GetRomsPath(1) + "Contra.7z", {{"Contra (U).nes", "contra u"}, {"Contra (J).nes", "contra j"}});
  // The fourth field true marks the game as archived, so only the requested member is taken out;
  // its sibling "Contra (J).nes" stays in the archive.
  const QString got = ExtractRom({"Contra (U).nes", 1, "1", true, false}, TempDir(), true);
  EXPECT_EQ(got, TempDir() + "/Contra (U).nes");
  EXPECT_EQ(readFile(got), QByteArray("contra u"));
  EXPECT_FALSE(QFileInfo::exists(TempDir() + "/Contra (J).nes"));
  EXPECT_TRUE(ExtractRomDone.load());
  EXPECT_EQ(ExtractRomResult(), got);
  EXPECT_TRUE(sink.infoTitles.contains("Extracting [NES] Contra (U).nes"));
  EXPECT_EQ(sink.showControlsCalls, 0);  // a small archive opens no progress panel

  // This archive's member already in TEMP is used as it is, not written again.
  struct stat before {}, after {};
  // An unchanged inode across the second call shows the file in TEMP was kept, not replaced by a
  // newly written one.
  ASSERT_EQ(::stat(QFile::encodeName(got).constData(), &before), 0);
  EXPECT_EQ(ExtractRom({"Contra (U).nes", 1, "1", true, false}, TempDir(), true), got);
  ASSERT_EQ(::stat(QFile::encodeName(got).constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // Without its archive nothing tells that the file in TEMP is this game's.
  QFile::remove(GetRomsPath(1) + "Contra.7z");
  // The file is still in TEMP, yet the call returns empty because the archive that would vouch for
  // it is gone.
  EXPECT_EQ(ExtractRom({"Contra (U).nes", 1, "1", true, false}, TempDir(), true), QString());
}

// Another archive's file of the same name in TEMP is not this game: the
// member is extracted again over it, and a damaged archive fails rather
// than hand over the other game's copy.
TEST_F(ExtractRomTest, AFileOfTheSameNameFromAnotherArchiveIsExtractedAgain) {
  addGame(1, "G1", 1);
  addGame(2, "G2", 1);
  addGame(3, "Dmg", 1);
  make7z(GetRomsPath(1) + "G1.7z", {{"same.nes", "first"}});
  make7z(GetRomsPath(1) + "G2.7z", {{"same.nes", "second"}});
  // With -mx=0 the member is stored, so flipping a byte at 32 + 4000 (past the 32-byte start
  // header) changes only member data. The headers still read and the member's CRC fails.
  make7z(GetRomsPath(1) + "Dmg.7z", {{"same.nes", randomBytes(100000)}}, {QStringLiteral("-mx=0")});
  QByteArray bytes = readFile(GetRomsPath(1) + "Dmg.7z");
  bytes[32 + 4000] = static_cast<char>(bytes[32 + 4000] ^ 0x44);
  writeFile(GetRomsPath(1) + "Dmg.7z", bytes);
  const QString got = ExtractRom({"same.nes", 1, "1", true, false}, TempDir(), false);
  EXPECT_EQ(readFile(got), QByteArray("first"));
  // G2's "same.nes" has the same name as G1's copy in TEMP, so the call writes over it and returns
  // the same path with "second" inside.
  EXPECT_EQ(ExtractRom({"same.nes", 1, "2", true, false}, TempDir(), false), got);
  EXPECT_EQ(readFile(got), QByteArray("second"));
  // Of the same size, other bytes.
  writeFile(got, "secone");
  EXPECT_EQ(ExtractRom({"same.nes", 1, "2", true, false}, TempDir(), false), got);
  EXPECT_EQ(readFile(got), QByteArray("second"));
  // Dmg's own member cannot be read, so the call returns empty rather than the other game's
  // "same.nes" still lying in TEMP.
  EXPECT_EQ(ExtractRom({"same.nes", 1, "3", true, false}, TempDir(), false), QString());
  EXPECT_TRUE(sink.errorWindows.last().startsWith("The game [NES] same.nes was not taken out of its archive: " +
                                                  DamagedArchiveText("Dmg.7z")))
      << sink.errorWindows.last().toStdString();
}

// A stored game is used where it lies, whatever TEMP holds of its name.
TEST_F(ExtractRomTest, AStoredGameIsNeverTakenFromTemp) {
  addGame(4, "Loose.nes", 1);
  writeFile(GetRomsPath(1) + "Loose.nes", "loose");
  writeFile(TempDir() + "/Loose.nes", "another game's");
  // With the fourth field false and the fifth true, the path is the file itself in the ROM folder;
  // TEMP's file of that name is ignored.
  EXPECT_EQ(ExtractRom({"Loose.nes", 1, "4", false, true}, TempDir(), false), GetRomsPath(1) + "Loose.nes");
}

TEST_F(ExtractRomTest, NamesDifferingInLetterCaseAreFound) {
  // The user's archive "КОНТРА.7Z" for the catalogue's "Контра"; the member
  // comes out under the catalogue's name.
  addGame(2, "Контра", 1);
  make7z(GetRomsPath(1) + "КОНТРА.7Z", {{"контра (р).nes", "r"}});
  // The archive "КОНТРА.7Z" and the member "контра (р).nes" differ from the request only in letter
  // case, and the result carries the requested spelling.
  const QString got = ExtractRom({"Контра (Р).nes", 1, "2", true, false}, TempDir(), false);
  EXPECT_EQ(got, TempDir() + "/Контра (Р).nes");
  EXPECT_EQ(readFile(got), QByteArray("r"));
}

TEST_F(ExtractRomTest, DiscGameIsItsOwnFolderOnly) {
  const int psx = 8;
  ASSERT_TRUE(IsDiscPlatform(psx));
  addGame(3, "Game", psx);
  make7z(GetRomsPath(psx) + "Game.7z", {{"Game (Europe)/Game.cue", "cue"},
                                         {"Game (Europe)/DATA/track 01.bin", "bin"},
                                         {"Game (Europe) Bonus/bonus.cue", "bonus"}});
  // For a disc platform the name is a folder inside the archive, and the whole subtree under it
  // comes out.
  const QString got = ExtractRom({"Game (Europe)", psx, "3", true, false}, TempDir(), true);
  EXPECT_EQ(got, TempDir() + "/Game (Europe)");
  EXPECT_EQ(readFile(got + "/DATA/track 01.bin"), QByteArray("bin"));
  EXPECT_EQ(readFile(got + "/Game.cue"), QByteArray("cue"));
  // "Game (Europe) Bonus" starts with the requested folder's name, so a plain prefix match on the
  // string would have taken it too.
  EXPECT_FALSE(QFileInfo::exists(TempDir() + "/Game (Europe) Bonus"));
}

TEST_F(ExtractRomTest, ProgressPanelOnlyForLargeArchivesOfLoudPlatforms) {
  const int psx = 8;
  addGame(4, "Big", psx);
  // Random bytes stored uncompressed keep the archive above 10 MiB (10485760 bytes), as the assert
  // checks.
  make7z(GetRomsPath(psx) + "Big.7z", {{"Big (USA)/big.bin", randomBytes(11 << 20)}}, {"-mx=0"});
  ASSERT_GE(QFileInfo(GetRomsPath(psx) + "Big.7z").size(), 10485760);
  EXPECT_FALSE(ExtractRom({"Big (USA)", psx, "4", true, false}, TempDir(), true).isEmpty());
  EXPECT_EQ(sink.showControlsCalls, 2);  // opened, then closed
  EXPECT_FALSE(sink.longTask);

  // The same archive for a platform that never shows the panel, and without b.
  ClearTemp();
  const int sms = 14;
  addGame(5, "Big", sms);
  QDir().mkpath(GetRomsPath(sms));
  QFile::copy(GetRomsPath(psx) + "Big.7z", GetRomsPath(sms) + "Big.7z");
  // Here the request names the member file itself, since this platform is not handled as a disc
  // folder.
  EXPECT_FALSE(ExtractRom({"Big (USA)/big.bin", sms, "5", true, false}, TempDir(), true).isEmpty());
  ClearTemp();
  EXPECT_FALSE(ExtractRom({"Big (USA)", psx, "4", true, false}, TempDir(), false).isEmpty());
  // The count is still 2, so neither the other platform nor the PSX call with the third argument
  // false opened the panel.
  EXPECT_EQ(sink.showControlsCalls, 2);
}

TEST_F(ExtractRomTest, StoredGamesAreNotCopied) {
  addGame(6, "Single.nes", 1);
  writeFile(GetRomsPath(1) + "Single.nes", "single");
  EXPECT_EQ(ExtractRom({"Single.nes", 1, "6", false, true}, TempDir(), true), GetRomsPath(1) + "Single.nes");
  addGame(7, "Folder Game", 1);
  writeFile(GetRomsPath(1) + "Folder Game/rom.nes", "rom");
  EXPECT_EQ(ExtractRom({"rom.nes", 1, "7", false, false}, TempDir(), true), GetRomsPath(1) + "Folder Game/rom.nes");
  // Neither stored game, single file or game folder, put anything into TEMP.
  EXPECT_TRUE(QDir(TempDir()).isEmpty());
}

TEST_F(ExtractRomTest, MissingArchiveMissingMemberAndHostileNamesGiveNothing) {
  addGame(8, "Gone", 1);
  EXPECT_EQ(ExtractRom({"Gone.nes", 1, "8", true, false}, TempDir(), true), QString());
  ASSERT_EQ(sink.errorWindows.size(), 1);
  EXPECT_EQ(sink.errorWindows[0], "File \"" + GetRomsPath(1) + "Gone.7z\" not found!");
  // ExtractRomDone is set even when the call fails, so anything waiting on it is not left hanging.
  EXPECT_TRUE(ExtractRomDone.load());

  addGame(9, "Other", 1);
  make7z(GetRomsPath(1) + "Other.7z", {{"Other.nes", "o"}});
  EXPECT_EQ(ExtractRom({"Missing.nes", 1, "9", true, false}, TempDir(), true), QString());
  EXPECT_TRUE(sink.errorWindows.last().startsWith("The game [NES] Missing.nes was not taken out of its archive: "))
      << sink.errorWindows.last().toStdString();

  // A name that climbs out of TEMP is refused; the next check looks where "../Other.nes" would
  // have landed.
  EXPECT_EQ(ExtractRom({"../Other.nes", 1, "9", true, false}, TempDir(), true), QString());
  EXPECT_FALSE(QFileInfo::exists(app.path() + "Other.nes"));
  EXPECT_TRUE(QDir(TempDir()).isEmpty());
}

// A game whose archive has one byte of the game changed is not extracted
// (so not started): the log says that the archive is damaged, and nothing
// is left in TEMP.
TEST_F(ExtractRomTest, ADamagedArchiveGivesNoGameAndSaysItIsDamaged) {
  addGame(10, "Broken", 1);
  make7z(GetRomsPath(1) + "Broken.7z", {{"Broken.nes", randomBytes(100000)}}, {QStringLiteral("-mx=0")});
  QByteArray bytes = readFile(GetRomsPath(1) + "Broken.7z");
  bytes[32 + 4000] = static_cast<char>(bytes[32 + 4000] ^ 0x44);
  writeFile(GetRomsPath(1) + "Broken.7z", bytes);
  EXPECT_EQ(ExtractRom({"Broken.nes", 1, "10", true, false}, TempDir(), true), QString());
  ASSERT_FALSE(sink.errorWindows.isEmpty());
  EXPECT_TRUE(sink.errorWindows.last().startsWith("The game [NES] Broken.nes was not taken out of its archive: " +
                                                  DamagedArchiveText("Broken.7z")))
      << sink.errorWindows.last().toStdString();
  // A CRC failure must not leave a partial member or a work file in TEMP.
  EXPECT_TRUE(QDir(TempDir()).isEmpty()) << QDir(TempDir()).entryList().join(',').toStdString();
}

TEST_F(ExtractRomTest, StopLeavesNoTruncatedGame) {
  addGame(10, "Huge", 1);
  // 48 MiB stored keeps the extraction running long enough for the stop to reach it partway.
  make7z(GetRomsPath(1) + "Huge.7z", {{"Huge.nes", randomBytes(48 << 20)}}, {"-mx=0"});
  AbortFlag = true;
  // With AbortFlag already set the call returns empty at once, while the extraction thread may
  // still be running.
  EXPECT_EQ(ExtractRom({"Huge.nes", 1, "10", true, false}, TempDir(), false), QString());
  // The thread sees the stop on its own and ends; nothing under the final name.
  ASSERT_TRUE(test::waitUntil([] { return ExtractRomDone.load(); }, 30000));
  EXPECT_FALSE(QFileInfo::exists(TempDir() + "/Huge.nes"));
  EXPECT_EQ(ExtractRomResult(), QString());
}

TEST_F(ExtractRomTest, LargeDiscGameComesFromTheToolUnderTheCatalogueName) {
  // 64 MiB packed with Deflate64, which only 7zz decodes: a game that comes
  // out whole was extracted by the tool.
  const int psx = 8;
  addGame(11, "Large", psx);
  make7z(GetRomsPath(psx) + "Large.7z", {{"Game (Europe)/DATA/big.bin", QByteArray(64 << 20, '\0')},
                                          {"Game (Europe)/Game.cue", "cue"},
                                          {"Game (Europe) Bonus/bonus.cue", "bonus"}},
         {"-m0=Deflate64"});
  // The upper-case request must still find "Game (Europe)" in the archive, and the folder is
  // written under the request's spelling.
  const QString got = ExtractRom({"GAME (Europe)", psx, "11", true, false}, TempDir(), true);
  EXPECT_EQ(got, TempDir() + "/GAME (Europe)");
  EXPECT_EQ(QFileInfo(got + "/DATA/big.bin").size(), qint64(64) << 20);
  EXPECT_EQ(readFile(got + "/Game.cue"), QByteArray("cue"));
  // The Hidden flag makes sure no hidden work folder is left beside the game.
  EXPECT_EQ(QDir(TempDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"GAME (Europe)"});

  // Stopped: nothing under the final name, no work folder left.
  ClearTemp();
  AbortFlag = true;
  EXPECT_EQ(ExtractRom({"Game (Europe)", psx, "11", true, false}, TempDir(), false), QString());
  ASSERT_TRUE(test::waitUntil([] { return ExtractRomDone.load(); }, 30000));
  EXPECT_TRUE(QDir(TempDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  AbortFlag = false;
}

// Two requests are open at once. Only the newest may set the global ExtractRomDone and
// ExtractRomResult, while each request keeps its own done() and result().
TEST(ExtractRomRequests, AnOlderRequestNeverAnswersANewerOne) {
  auto older = NewExtractRomRequest();
  auto newer = NewExtractRomRequest();
  EXPECT_FALSE(ExtractRomDone.load());
  older->finish(QStringLiteral("/old/result"));
  EXPECT_TRUE(older->done());
  EXPECT_EQ(older->result(), QStringLiteral("/old/result"));
  // The older request has finished, but a newer one exists, so the global state stays untouched.
  EXPECT_FALSE(ExtractRomDone.load());
  EXPECT_EQ(ExtractRomResult(), QString());
  EXPECT_FALSE(newer->done());
  newer->finish(QStringLiteral("/new/result"));
  EXPECT_TRUE(ExtractRomDone.load());
  EXPECT_EQ(ExtractRomResult(), QStringLiteral("/new/result"));
}
