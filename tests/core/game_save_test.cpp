// Saving a game from the editor: the archive (or folder) and the art folder
// are renamed and the row updated together, or nothing changes; a rename
// never replaces what is already there; a change of letter case alone
// keeps the name.
#include <QDir>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/game_save.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

class GameSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.openMainDB();
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,[7z]) VALUES(1,'Contra',1,1),(2,'Folder Game',1,0)"));
    writeFile(roms() + QStringLiteral("Contra.7z"), "contra");
    writeFile(roms() + QStringLiteral("Other.7z"), "other");
    writeFile(art() + QStringLiteral("Contra/POS.jpg"), "jpg");
    writeFile(roms() + QStringLiteral("Folder Game/disc.cue"), "cue");
  }
  QString roms() const { return app.path() + QStringLiteral("ROMs/NES/"); }
  QString art() const { return app.path() + QStringLiteral("IMAGES/BASE/NES/"); }
  GameSaveRequest request(const QString& newName, qint64 id = 1) const {
    GameSaveRequest r;
    r.id = id;
    r.platform = 1;
    r.romsPath = roms();
    r.artBase = art();
    r.oldName = id == 1 ? QStringLiteral("Contra") : QStringLiteral("Folder Game");
    r.newName = newName;
    r.archived = id == 1;
    r.date = QStringLiteral("1988");
    r.publisher = QStringLiteral("Konami");
    r.genre = QStringLiteral("Action");
    r.players = QStringLiteral("1-2");
    return r;
  }
  QString name(qint64 id) const { return MainDB->scalar(QStringLiteral("SELECT name FROM games_7z WHERE id = ?"), {id}).toString(); }

  TempAppDir app;
};

}  // namespace

TEST_F(GameSaveTest, RenameMovesArchiveArtAndRow) {
  const GameSaveOutcome o = SaveGameRecord(request(QStringLiteral("Contra Force")));
  EXPECT_EQ(o.result, GameSaveResult::Saved);
  EXPECT_TRUE(o.renamed);
  EXPECT_EQ(name(1), QStringLiteral("Contra Force"));
  EXPECT_TRUE(QFileInfo::exists(roms() + QStringLiteral("Contra Force.7z")));
  EXPECT_FALSE(QFileInfo::exists(roms() + QStringLiteral("Contra.7z")));
  EXPECT_TRUE(QFileInfo::exists(art() + QStringLiteral("Contra Force/POS.jpg")));
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT publisher FROM games_7z WHERE id = 1")).toString(), QStringLiteral("Konami"));
  // A folder game renames its folder.
  EXPECT_EQ(SaveGameRecord(request(QStringLiteral("Folder Two"), 2)).result, GameSaveResult::Saved);
  EXPECT_TRUE(QFileInfo::exists(roms() + QStringLiteral("Folder Two/disc.cue")));
}

// Each refusal leaves disk and row as they were.
TEST_F(GameSaveTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    GameSaveResult result;
  } cases[] = {{"", GameSaveResult::EmptyName},
               {"Con:tra", GameSaveResult::BadChars},
               {"Other", GameSaveResult::TargetExists},
               {"contra", GameSaveResult::Saved}};  // letter case only: no rename
  for (const auto& c : cases) {
    const GameSaveOutcome o = SaveGameRecord(request(QString::fromUtf8(c.name)));
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_FALSE(o.renamed) << c.name;
    EXPECT_EQ(name(1), QStringLiteral("Contra")) << c.name;
    EXPECT_EQ(readFile(roms() + QStringLiteral("Contra.7z")), QByteArray("contra")) << c.name;
    EXPECT_EQ(readFile(roms() + QStringLiteral("Other.7z")), QByteArray("other")) << c.name;
  }
  QFile::remove(roms() + QStringLiteral("Contra.7z"));
  const GameSaveOutcome missing = SaveGameRecord(request(QStringLiteral("New")));
  EXPECT_EQ(missing.result, GameSaveResult::SourceMissing);
  EXPECT_EQ(missing.path, roms() + QStringLiteral("Contra.7z"));
}

// The row cannot be written: the archive and the art folder go back.
TEST_F(GameSaveTest, FailedUpdatePutsTheFilesBack) {
  MainDB->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON games_7z WHEN NEW.name = 'Refused' "
                              "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
  const GameSaveOutcome o = SaveGameRecord(request(QStringLiteral("Refused")));
  EXPECT_EQ(o.result, GameSaveResult::UpdateFailed);
  // The user reads the program's sentence; the log gets the engine's words too.
  EXPECT_EQ(o.error, QStringLiteral("The catalogue could not be saved"));
  EXPECT_TRUE(o.logError.contains(QStringLiteral("refused by the test")));
  EXPECT_EQ(name(1), QStringLiteral("Contra"));
  EXPECT_EQ(readFile(roms() + QStringLiteral("Contra.7z")), QByteArray("contra"));
  EXPECT_FALSE(QFileInfo::exists(roms() + QStringLiteral("Refused.7z")));
  EXPECT_TRUE(QFileInfo::exists(art() + QStringLiteral("Contra/POS.jpg")));
  EXPECT_FALSE(QFileInfo::exists(art() + QStringLiteral("Refused")));
}

// The no-replace rename itself, for files and folders.
TEST_F(GameSaveTest, RenameNeverReplaces) {
  EXPECT_FALSE(RenameNoReplace(roms() + QStringLiteral("Contra.7z"), roms() + QStringLiteral("Other.7z")));
  EXPECT_EQ(readFile(roms() + QStringLiteral("Other.7z")), QByteArray("other"));
  QDir().mkpath(roms() + QStringLiteral("Busy"));
  EXPECT_FALSE(RenameNoReplace(roms() + QStringLiteral("Folder Game"), roms() + QStringLiteral("Busy")));
  EXPECT_TRUE(QFileInfo::exists(roms() + QStringLiteral("Folder Game/disc.cue")));
}
