// The archive menu's batch worker on a real catalogue, real ROM, art and
// music folders and real 7z archives: the delete commands, extract and copy
// into a folder, the move between packed and unpacked, and names in the
// catalogue that would lead out of the game's own folder.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/archive_act.h"

using namespace kv;
using namespace kv::test;

namespace {

class ArchiveActTest : public ::testing::Test {
 protected:
  // The sink is installed before any work so every status, log line and message of the batch is
  // recorded. AbortFlag is process-wide, so it is cleared before each test to keep an earlier stop
  // from ending this test's batch.
  void SetUp() override {
    setFeedbackSink(&sink);
    AbortFlag = false;
    app.openMainDB();
  }
  // The sink is a member that dies with the fixture, so the global pointer is reset here rather
  // than left dangling.
  void TearDown() override { setFeedbackSink(nullptr); }

  // A game row and its file rows; returns the row as the list hands it over.
  ArchiveActRow addGame(int platform, const QString& name, bool archived, bool one, const QStringList& files,
                        const QString& info = {}) {
    // The pos, mus and size columns start at 1 so a test can see whether a command cleared pos or
    // mus, or rewrote size.
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform,[7z],one,pos,mus,size) VALUES(?,?,?,?,1,1,1)"),
                 {name, platform, archived ? 1 : 0, one ? 1 : 0});
    // The new games_7z id links the file rows through id_z7 and comes back as text in the returned
    // row.
    const qint64 id = MainDB->lastInsertRowId();
    // Each file name becomes one games row. An empty list gives a game with no file rows, as the
    // art tests use.
    for (const QString& f : files)
      MainDB->exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,[7z],info) VALUES(?,?,?,?,?)"),
                   {id, f, platform, archived ? 1 : 0, info});
    // The field order is name, platform, id as decimal text, archived, one. The literal
    // ArchiveActRow{"Contra", 1, contra.id, false, true} further down uses the same order.
    return {name, platform, QString::number(id), archived, one};
  }
  // The where text must hold exactly one "?", which is bound to the row's id, for example "id_z7 =
  // ? AND [7z] = 0".
  int rows(const char* table, const QString& where, const ArchiveActRow& r) {
    return MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table) + QStringLiteral(" WHERE ") + where,
                          {r.id.toLongLong()})
        .toInt();
  }
  // The column is spliced into the SQL as given, so a bracketed name such as "[7z]" works.
  QVariant field(const char* column, const ArchiveActRow& r) {
    return MainDB->scalar(QStringLiteral("SELECT ") + QLatin1String(column) + QStringLiteral(" FROM games_7z WHERE id = ?"),
                          {r.id.toLongLong()});
  }
  // Runs one batch and returns what Execute returns; the tests compare it with the number of rows
  // handed over. listEmptied is what the recordsDeleted callback answers, standing for a list that
  // the deletion left empty.
  int run(int command, const QVector<ArchiveActRow>& selected, const QString& folder = {}, const TCFG& cfg = {},
          bool listEmptied = false) {
    ArchiveActOptions o;
    o.command = command;
    o.rows = selected;
    o.folder = folder;
    o.cfg = cfg;
    // The view's callbacks only count how often the batch calls them.
    ArchiveActView view;
    view.recordsDeleted = [this, listEmptied] {
      ++recordsDeletedSteps;
      return listEmptied;
    };
    view.showArt = [this] { ++artSteps; };
    TArchiveAct act(o, view);
    return act.Execute();
  }
  // The trailing slash lets names be appended directly; for example, roms("MAME") gives
  // <app>/ROMs/MAME/.
  QString roms(const char* code = "NES") const { return app.path() + QStringLiteral("ROMs/") + QLatin1String(code) + '/'; }
  bool exists(const QString& path) const { return QFileInfo::exists(path); }

  TempAppDir app;
  RecordingSink sink;
  // A fresh fixture object per test starts both counters at 0.
  int recordsDeletedSteps = 0, artSteps = 0;
};

}  // namespace

// Command 5 deletes only records. The three chosen rows lose their games_7z and games rows, their
// archives stay on disk, and the unchosen Zelda keeps both of its rows.
TEST_F(ArchiveActTest, DeletingRecordsOfThreeRowsKeepsTheOthersAndTheFiles) {
  QVector<ArchiveActRow> all;
  for (const char* n : {"Contra", "Metroid", "Zelda", "Kirby"}) {
    all << addGame(1, QLatin1String(n), true, false, {QLatin1String(n) + QStringLiteral(".nes")});
    writeFile(roms() + QLatin1String(n) + ".7z", "7z");
  }
  EXPECT_EQ(run(5, {all[0], all[1], all[3]}), 3);
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(rows("games_7z", "id = ?", all[i]), 0) << i;
    EXPECT_EQ(rows("games", "id_z7 = ?", all[i]), 0) << i;
    EXPECT_TRUE(exists(roms() + all[i].name + ".7z")) << i;
  }
  EXPECT_EQ(rows("games_7z", "id = ?", all[2]), 1);
  EXPECT_EQ(rows("games", "id_z7 = ?", all[2]), 1);
  // One recordsDeleted call covers the whole batch of three rows, not one call per row.
  EXPECT_EQ(recordsDeletedSteps, 1);
  ASSERT_FALSE(sink.statusTexts.isEmpty());
  EXPECT_TRUE(sink.statusTexts.last().startsWith("Deleted records: 3 [")) << sink.statusTexts.last().toStdString();
  // The batch must not leave a database transaction open after it ends.
  EXPECT_FALSE(MainDB->inTransaction());
}

// When the deleted records leave the list empty, the list's own status
// ("All records sucessfully deleted") is not overwritten by the count.
TEST_F(ArchiveActTest, AnEmptiedListKeepsItsOwnStatus) {
  // No archive is written here; deleting records alone does not need the file on disk.
  const ArchiveActRow r = addGame(1, "Contra", true, false, {"Contra.nes"});
  sink.statusTexts.clear();
  // The callback answers true here, as if the list were now empty.
  EXPECT_EQ(run(5, {r}, {}, {}, true), 1);
  EXPECT_EQ(recordsDeletedSteps, 1);
  for (const QString& s : sink.statusTexts) EXPECT_FALSE(s.startsWith("Deleted records")) << s.toStdString();
}

// Command 6 deletes records and files. A packed game loses <name>.7z, a single file goes by its
// games name ("Metroid (U).nes", not the game's name), and a folder game goes with its
// sub-folders. Keep.7z must survive.
TEST_F(ArchiveActTest, DeletingRecordsAndFilesTakesEachKindOfGameFromItsRomFolder) {
  const ArchiveActRow packed = addGame(1, "Contra", true, false, {"Contra.nes"});
  const ArchiveActRow single = addGame(1, "Metroid", false, true, {"Metroid (U).nes"});
  const ArchiveActRow folder = addGame(1, "Disc Game", false, false, {"track1.bin", "track2.bin"});
  // With platform 23, the file is looked for in the MAME folder, named from info: roms("MAME") +
  // "pacman.zip".
  const ArchiveActRow mame = addGame(23, "Pac-Man: Deluxe", true, false, {"pacman"}, "pacman");
  writeFile(roms() + "Contra.7z", "a");
  writeFile(roms() + "Metroid (U).nes", "b");
  writeFile(roms() + "Disc Game/track1.bin", "c");
  writeFile(roms() + "Disc Game/sub/track2.bin", "d");
  writeFile(roms() + "Keep.7z", "other game");
  writeFile(roms("MAME") + "pacman.zip", "e");
  EXPECT_EQ(run(6, {packed, single, folder, mame}), 4);
  EXPECT_FALSE(exists(roms() + "Contra.7z"));
  EXPECT_FALSE(exists(roms() + "Metroid (U).nes"));
  EXPECT_FALSE(exists(roms() + "Disc Game"));
  EXPECT_FALSE(exists(roms("MAME") + "pacman.zip"));
  EXPECT_TRUE(exists(roms() + "Keep.7z"));
  for (const auto& r : {packed, single, folder, mame}) {
    EXPECT_EQ(rows("games_7z", "id = ?", r), 0) << r.name.toStdString();
    EXPECT_EQ(rows("games", "id_z7 = ?", r), 0) << r.name.toStdString();
  }
}

// Names that would leave the game's own folder delete no file outside it
// (and never the ROM folder itself); their records still go.
TEST_F(ArchiveActTest, NamesLeadingOutOfTheRomFolderDeleteNothingThere) {
  // file is the games name of the single-file case; the other cases have no file rows.
  struct Case {
    const char* name;
    bool archived, one;
    const char* file;
  };
  const Case cases[] = {
      {"../SNES/Mario", true, false, ""},        // ../SNES/Mario.7z
      {"..", false, false, ""},                  // the platform folder's parent
      {"", false, false, ""},                    // the ROM folder itself
      {"  ", false, false, ""},
      {"Single", false, true, "../../DB/GAMES.DB"},
      {"/tmp", false, false, ""},
  };
  writeFile(roms("SNES") + "Mario.7z", "snes");
  writeFile(roms() + "Keep.nes", "keep");
  // Both command 6 and command 11 run on each row; the second run finds the record already gone.
  // All files checked below must survive both runs.
  for (const Case& c : cases) {
    const ArchiveActRow r = addGame(1, QLatin1String(c.name), c.archived, c.one,
                                    c.one ? QStringList{QLatin1String(c.file)} : QStringList{});
    // The log is cleared for each case, so "refused path" must come from this case's own runs.
    sink.logLines.clear();
    for (int command : {6, 11}) run(command, {r});
    EXPECT_EQ(rows("games_7z", "id = ?", r), 0) << c.name;
    EXPECT_TRUE(exists(roms("SNES") + "Mario.7z")) << c.name;
    EXPECT_TRUE(exists(roms() + "Keep.nes")) << c.name;
    EXPECT_TRUE(exists(app.path() + "DB/GAMES.DB")) << c.name;
    EXPECT_TRUE(sink.logLines.join('\n').contains("refused path")) << c.name;
  }
  // The absolute "/tmp" case must leave that folder standing.
  EXPECT_TRUE(QDir("/tmp").exists());
}

// Art lives under IMAGES/BASE/<platform code>/<game name>/; music for this test's games lives
// under MUSIC/<platform code>/.
TEST_F(ArchiveActTest, CoversAndScreenshotsAndMusic) {
  const QString art = app.path() + "IMAGES/BASE/NES/";
  const ArchiveActRow withCover = addGame(1, "Contra", true, false, {});
  const ArchiveActRow noCover = addGame(1, "Zelda", true, false, {});
  for (const char* f : {"POS.jpg", "POS_BACK.jpg", "0.jpg", "1.jpg"}) writeFile(art + "Contra/" + f, "j");
  writeFile(art + "Zelda/POS_BACK.jpg", "j");
  writeFile(art + "Zelda/0.jpg", "j");

  // Covers: the back cover always goes; pos is cleared only when POS.jpg was deleted.
  EXPECT_EQ(run(7, {withCover, noCover}), 2);
  EXPECT_FALSE(exists(art + "Contra/POS.jpg"));
  EXPECT_FALSE(exists(art + "Contra/POS_BACK.jpg"));
  EXPECT_TRUE(exists(art + "Contra/0.jpg"));
  EXPECT_FALSE(exists(art + "Zelda/POS_BACK.jpg"));
  EXPECT_EQ(field("pos", withCover).toInt(), 0);
  EXPECT_EQ(field("pos", noCover).toInt(), 1);
  // A single showArt call covers the whole batch of two rows.
  EXPECT_EQ(artSteps, 1);
  EXPECT_TRUE(sink.statusTexts.last().startsWith("Deleted covers and back covers: 2 ["));

  // Screenshots: every picture but the covers; a folder left without pictures goes.
  writeFile(art + "Contra/pos.jpg", "j");  // any letter case counts as the cover
  EXPECT_EQ(run(8, {withCover, noCover}), 2);
  EXPECT_FALSE(exists(art + "Contra/0.jpg"));
  EXPECT_FALSE(exists(art + "Contra/1.jpg"));
  EXPECT_TRUE(exists(art + "Contra/pos.jpg"));
  // Command 7 had already taken Zelda's back cover, so removing 0.jpg leaves no pictures and the
  // folder itself goes.
  EXPECT_FALSE(exists(art + "Zelda"));

  // Music: the NES tunes by name, another platform's folder.
  const ArchiveActRow snes = addGame(2, "Mario", true, false, {});
  const QString music = app.path() + "MUSIC/";
  writeFile(music + "NES/Contra.nsf", "m");
  writeFile(music + "NES/Contra.nsfe", "m");
  writeFile(music + "NES/Zelda.nsf", "keep");
  writeFile(music + "SNES/Mario/01.spc", "m");
  EXPECT_EQ(run(20, {withCover, snes}), 2);
  EXPECT_FALSE(exists(music + "NES/Contra.nsf"));
  EXPECT_FALSE(exists(music + "NES/Contra.nsfe"));
  // The NES tunes go by the game's name whatever the extension (.nsf and .nsfe), while Zelda.nsf
  // stays.
  EXPECT_TRUE(exists(music + "NES/Zelda.nsf"));
  EXPECT_FALSE(exists(music + "SNES/Mario"));
  EXPECT_EQ(field("mus", withCover).toInt(), 0);
  EXPECT_EQ(field("mus", snes).toInt(), 0);
  // Zelda was not selected, so its mus stays 1.
  EXPECT_EQ(field("mus", noCover).toInt(), 1);
  EXPECT_TRUE(sink.statusTexts.last().startsWith("Deleted music: 2 ["));
}

// Command 11 removes the whole art folder, including notes.txt, which is not a picture, as well as
// the archive and the records.
TEST_F(ArchiveActTest, DeleteAllTakesTheArtFolderTheArchiveAndTheRecords) {
  const ArchiveActRow r = addGame(1, "Contra", true, false, {"Contra.nes"});
  writeFile(app.path() + "IMAGES/BASE/NES/Contra/POS.jpg", "j");
  writeFile(app.path() + "IMAGES/BASE/NES/Contra/notes.txt", "t");
  writeFile(roms() + "Contra.7z", "a");
  EXPECT_EQ(run(11, {r}), 1);
  EXPECT_FALSE(exists(app.path() + "IMAGES/BASE/NES/Contra"));
  EXPECT_FALSE(exists(roms() + "Contra.7z"));
  EXPECT_EQ(rows("games_7z", "id = ?", r), 0);
}

// Command 12 extracts packed games and copies unpacked ones into dest. A folder game's file lands
// directly in the letter folder (D/t1.bin).
TEST_F(ArchiveActTest, ExtractIntoLetterAndGameFoldersAndCopyUnpackedGames) {
  make7z(roms() + "1942.7z", {{"1942.nes", "a"}});
  make7z(roms() + "Contra.7z", {{"Contra.nes", "b"}});
  const ArchiveActRow a = addGame(1, "1942", true, true, {"1942.nes"});
  const ArchiveActRow b = addGame(1, "Contra", true, true, {"Contra.nes"});
  const ArchiveActRow single = addGame(1, "Metroid", false, true, {"Metroid.nes"});
  const ArchiveActRow folder = addGame(1, "Disc", false, false, {"t1.bin"});
  writeFile(roms() + "Metroid.nes", "c");
  writeFile(roms() + "Disc/t1.bin", "d");
  const QString dest = app.path() + "out";
  QDir().mkpath(dest);
  TCFG cfg;
  cfg.b[3] = true;  // letter folders
  EXPECT_EQ(run(12, {a, b, single, folder}, dest, cfg), 4);
  // With letter folders, a name that starts with a digit ("1942") goes under "#".
  EXPECT_EQ(readFile(dest + "/#/1942.nes"), "a");
  EXPECT_EQ(readFile(dest + "/C/Contra.nes"), "b");
  EXPECT_EQ(readFile(dest + "/M/Metroid.nes"), "c");
  EXPECT_EQ(readFile(dest + "/D/t1.bin"), "d");
  EXPECT_TRUE(sink.messages.isEmpty()) << sink.messages.join('\n').toStdString();

  // A game folder per game.
  TCFG sub;
  // b[2] gives each game a folder named after it.
  sub.b[2] = true;
  EXPECT_EQ(run(12, {b}, dest, sub), 1);
  EXPECT_EQ(readFile(dest + "/Contra/Contra.nes"), "b");

  // A missing archive is reported and the row still counts; the batch it
  // belongs to puts nothing into the folder.
  QDir(dest + "/Contra").removeRecursively();
  const ArchiveActRow gone = addGame(1, "Gone", true, false, {});
  // Gone has no archive, yet the count is still 2. The message is recorded as title|text|flags.
  EXPECT_EQ(run(12, {b, gone}, dest, sub), 2);
  EXPECT_FALSE(exists(dest + "/Contra"));
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_EQ(sink.messages[0], "Not found|File \"" + roms() + "Gone.7z\" not found!|16");
}

// Command 15 moves a game between packed and unpacked. A one-file archive becomes that file with
// one = 1, [7z] = 0 on both tables, and size set to the file's 5000 bytes.
TEST_F(ArchiveActTest, MovingUnpacksAOneFileArchiveAndPacksAFolderGame) {
  const QByteArray rom = randomBytes(5000);
  make7z(roms() + "Contra.7z", {{"Contra.nes", rom}});
  const ArchiveActRow contra = addGame(1, "Contra", true, false, {"Contra.nes"});
  EXPECT_EQ(run(15, {contra}), 1);
  EXPECT_EQ(readFile(roms() + "Contra.nes"), rom);
  EXPECT_FALSE(exists(roms() + "Contra.7z"));
  EXPECT_EQ(field("one", contra).toInt(), 1);
  EXPECT_EQ(field("[7z]", contra).toInt(), 0);
  EXPECT_EQ(field("size", contra).toLongLong(), 5000);
  EXPECT_EQ(rows("games", "id_z7 = ? AND [7z] = 0", contra), 1);
  EXPECT_TRUE(sink.statusTexts.last().startsWith("Moved records: 1 ["));

  writeFile(roms() + "Disc/t1.bin", randomBytes(3000));
  writeFile(roms() + "Disc/sub/t2.bin", randomBytes(3000));
  const ArchiveActRow disc = addGame(1, "Disc", false, false, {"t1.bin"});
  // A folder game is packed into <name>.7z and its folder is removed; size becomes the archive's
  // size on disk.
  EXPECT_EQ(run(15, {disc}), 1);
  ASSERT_TRUE(exists(roms() + "Disc.7z"));
  EXPECT_FALSE(exists(roms() + "Disc"));
  EXPECT_EQ(field("[7z]", disc).toInt(), 1);
  EXPECT_EQ(field("size", disc).toLongLong(), QFileInfo(roms() + "Disc.7z").size());
  QVector<ArchiveItem> items;
  ASSERT_TRUE(ListArchive(roms() + "Disc.7z", items).ok());
  QStringList names;
  for (const auto& i : items) names << i.name;
  // Member names keep their relative path, so "sub/t2.bin" shows the sub-folder was packed with
  // it.
  EXPECT_TRUE(names.contains("t1.bin") && names.contains("sub/t2.bin")) << names.join(',').toStdString();

  // And back: the single file is packed again with one = 0.
  EXPECT_EQ(run(15, {ArchiveActRow{"Contra", 1, contra.id, false, true}}), 1);
  EXPECT_TRUE(exists(roms() + "Contra.7z"));
  EXPECT_FALSE(exists(roms() + "Contra.nes"));
  EXPECT_EQ(field("one", contra).toInt(), 0);
  EXPECT_EQ(field("[7z]", contra).toInt(), 1);
}

TEST_F(ArchiveActTest, ADeclinedOverwriteLeavesBothCopiesAndTheRecord) {
  make7z(roms() + "Contra.7z", {{"Contra.nes", "packed"}});
  writeFile(roms() + "Contra.nes", "unpacked");
  const ArchiveActRow contra = addGame(1, "Contra", true, false, {"Contra.nes"});
  sink.answer = IDNO;
  // A declined overwrite still counts the row as handled.
  EXPECT_EQ(run(15, {contra}), 1);
  ASSERT_EQ(sink.messages.size(), 1);
  // Title: text 139 (no default here), then the question and Yes/No with the question icon.
  EXPECT_EQ(sink.messages[0].section('|', 1), "Contra already available in uncompressed, overwrite it ?|36");
  EXPECT_EQ(readFile(roms() + "Contra.nes"), "unpacked");
  EXPECT_TRUE(exists(roms() + "Contra.7z"));
  // Declining leaves the record packed as well as both files.
  EXPECT_EQ(field("[7z]", contra).toInt(), 1);
  sink.answer = IDYES;
  // After a Yes the archive's content replaces the unpacked file and the archive is removed.
  EXPECT_EQ(run(15, {contra}), 1);
  EXPECT_EQ(readFile(roms() + "Contra.nes"), "packed");
  EXPECT_FALSE(exists(roms() + "Contra.7z"));
}
