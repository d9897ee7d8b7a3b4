// What stays of a game that a move, an "Extract to…" or the unpacking
// before a start could not carry out: exactly one line in LOG/error.log,
// the program's own sentence naming the game and the reason (a damaged
// archive, an unsafe member, a full disk named as such); the panel's lines
// go when the panel closes. Real 7z archives, the real catalogue and the
// real batch; the full disk is a small tmpfs of its own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

#include "archive_move_rows.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/outside_names.h"
#include "core/shown_name.h"
#include "core/roms_path.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/archive_act.h"
#include "workers/extract_rom.h"

using namespace kv;
using namespace kv::test;

namespace {

// The lines of the error log of the app folder.
QStringList errorLogLines(const QString& app) {
  QStringList lines = QString::fromUtf8(readFile(app + "LOG/error.log")).split('\n', Qt::SkipEmptyParts);
  return lines;
}

// Stored, so that a changed byte lies in a member's data: the archive's
// headers stay readable and the member's CRC fails.
QByteArray damaged7z(const QString& member, int size) {
  QTemporaryDir work;
  make7z(work.path() + "/g.7z", {{member, randomBytes(size)}}, {QStringLiteral("-mx=0")});
  QByteArray bytes = readFile(work.path() + "/g.7z");
  bytes[32 + size / 2] = static_cast<char>(bytes[32 + size / 2] ^ 0x44);
  return bytes;
}

// One "Extract to…" batch of rows into folder, as the archive menu starts it.
void extractBatch(const QString& folder, const QVector<ArchiveActRow>& rows) {
  ArchiveActOptions o;
  o.command = static_cast<int>(ArchiveCommand::Extract);
  o.folder = folder;
  o.rows = rows;
  ArchiveActView view;
  view.refreshList = [] {};
  TArchiveAct(o, view).Execute();
}

class GameFailureLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AbortFlag = false;
    ASSERT_FALSE(ArchiveToolPath().isEmpty()) << "7zz is needed";
    app.openMainDB();
  }
  void TearDown() override { AbortFlag = false; }
  QString roms() const { return romsOf(app.path()); }

  TempAppDir app;
  RecordingSink sink;
  ScopedSink scoped{&sink};
};

}  // namespace

// Each road with each kind of failure, on a fresh catalogue and ROM folder:
// the batch or the start fails the game, and the error log gets one line,
// which names the game by platform and name and gives the reason.
TEST_F(GameFailureLogTest, EachFailedGameLeavesOneLineNamingItAndWhy) {
  enum class Road { Move, Extract, Start };
  struct Case {
    const char* what;
    Road road;
    std::function<void(const QString& roms)> archive;  // lays out "Kirby.7z"
    QStringList files;                                 // the game's file rows
    std::function<QString(const QString& archive)> reason;
  };
  const auto damaged = [](const QString& roms) { writeFile(roms + "Kirby.7z", damaged7z("Kirby.nes", 100000)); };
  const auto isDamaged = [](const QString& archive) { return DamagedArchiveText(archive); };
  const auto unsafe = [](const QString&) { return QStringLiteral("unsafe member refused ("); };
  const Case cases[] = {
      {"move of a damaged archive", Road::Move, damaged, {"Kirby.nes"}, isDamaged},
      {"move of an archive whose one member leaves the folder", Road::Move,
       [](const QString& roms) {
         writeFile(roms + "Kirby.7z", packed7z({{"Kirby.nes", "k"}}, {{"Kirby.nes", "../evil.nes"}}));
       },
       {"Kirby.nes"}, unsafe},
      {"move of an archive with a member that leaves the folder", Road::Move,
       [](const QString& roms) {
         writeFile(roms + "Kirby.7z",
                   packed7z({{"Kirby.nes", "k"}, {"evil.nes", "e"}}, {{"evil.nes", "../evil.nes"}}));
       },
       {"Kirby.nes"}, unsafe},
      {"Extract to… of a damaged archive", Road::Extract, damaged, {"Kirby.nes"}, isDamaged},
      {"start of a damaged archive", Road::Start, damaged, {"Kirby.nes"}, isDamaged},
  };
  for (const Case& c : cases) {
    ClearDir(roms(), true);
    QDir().mkpath(roms());
    ClearTemp();
    QFile::remove(app.path() + "LOG/error.log");
    MainDB->exec("DELETE FROM games_7z");
    MainDB->exec("DELETE FROM games");
    c.archive(roms());
    const QByteArray before = readFile(roms() + "Kirby.7z");
    const ArchiveActRow row = addMoveGame("Kirby", true, false, c.files);
    QString sentence;
    switch (c.road) {
      case Road::Move:
        EXPECT_EQ(moveAll({row}), 1) << c.what;
        EXPECT_EQ(MainDB->scalar("SELECT [7z] FROM games_7z").toInt(), 1) << c.what;
        sentence = "The game [NES] Kirby was not moved: ";
        break;
      case Road::Extract:
        QDir().mkpath(app.path() + "out");
        extractBatch(app.path() + "out", {row});
        EXPECT_FALSE(QFileInfo::exists(app.path() + "out/Kirby.nes")) << c.what;
        sentence = "The game [NES] Kirby was not extracted: ";
        break;
      case Road::Start:
        EXPECT_EQ(ExtractRom({"Kirby.nes", 1, row.id, true, false}, TempDir(), true), QString()) << c.what;
        sentence = "The game [NES] Kirby.nes was not taken out of its archive: ";
        break;
    }
    EXPECT_EQ(readFile(roms() + "Kirby.7z"), before) << c.what;
    const QStringList lines = errorLogLines(app.path());
    EXPECT_EQ(lines.size(), 1) << c.what << ":\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.value(0).contains("] " + sentence + c.reason(roms() + "Kirby.7z")))
        << c.what << ": " << lines.value(0).toStdString();
  }
}

// A member whose name disguises itself or leaves the folder, in a game an
// older run catalogued under that name: a move, an "Extract to…" and a
// start each refuse it, write nothing under any name, and leave one line
// naming the game and why, which quotes the name without acting it out.
TEST_F(GameFailureLogTest, UnsafeMemberNamesAreRefusedByEveryRoadThatWrites) {
  enum class Road { Move, Extract, Start };
  const QString override = QStringLiteral("evil") + QChar(0x202E) + QStringLiteral("sen.exe");
  const QString disguised = QStringLiteral("the name holds invisible or control characters");
  const struct {
    const char* what;
    QString member;
    QString why;
  } names[] = {
      {"override", override, disguised},
      {"line feed", QStringLiteral("ga\nme.nes"), disguised},
      {"absolute", QStringLiteral("/tmp/evil.nes"), QStringLiteral("absolute path")},
  };
  for (const auto& n : names) {
    for (const Road road : {Road::Move, Road::Extract, Road::Start}) {
      for (const bool alone : {true, false}) {
        const std::string what = std::string(n.what) + (road == Road::Move ? " move" : road == Road::Extract ? " extract" : " start") +
                                 (alone ? " alone" : " beside another");
        ClearDir(roms(), true);
        QDir().mkpath(roms());
        ClearTemp();
        ClearDir(app.path() + "out", true);
        QDir().mkpath(app.path() + "out");
        QFile::remove(app.path() + "LOG/error.log");
        MainDB->exec("DELETE FROM games_7z");
        MainDB->exec("DELETE FROM games");
        Files files{{"Kirby.nes", "k"}};
        if (!alone) files.push_back({"Other.nes", "o"});
        writeFile(roms() + "Kirby.7z", packed7z(files, {{"Kirby.nes", n.member}}));
        const ArchiveActRow row = addMoveGame("Kirby", true, false, alone ? QStringList{n.member} : QStringList{n.member, "Other.nes"});
        QString sentence;
        switch (road) {
          case Road::Move:
            EXPECT_EQ(moveAll({row}), 1) << what;
            sentence = "The game [NES] Kirby was not moved: ";
            break;
          case Road::Extract:
            extractBatch(app.path() + "out", {row});
            sentence = "The game [NES] Kirby was not extracted: ";
            break;
          case Road::Start:
            EXPECT_EQ(ExtractRom({n.member, 1, row.id, true, false}, TempDir(), true), QString()) << what;
            sentence = "The game [NES] " + ShownName(n.member) + " was not taken out of its archive: ";
            break;
        }
        EXPECT_EQ(tree(roms()), QStringList{"Kirby.7z"}) << what;
        EXPECT_EQ(tree(app.path() + "out"), QStringList()) << what;
        for (const QString& f : tree(TempDir())) EXPECT_FALSE(f.contains("sen.exe") || f.contains("me.nes") || f.contains("evil")) << what;
        const QStringList lines = errorLogLines(app.path());
        ASSERT_EQ(lines.size(), 1) << what << ":\n" << lines.join('\n').toStdString();
        // The move and "Extract to…" name the member; the start's game is the member.
        const QString why = road == Road::Start ? n.why
                                                : "unsafe member refused (" + n.why + "): " + ShownName(n.member);
        EXPECT_TRUE(lines.first().endsWith(sentence + why)) << what << ": " << lines.first().toStdString();
        for (const QChar ch : lines.first()) EXPECT_FALSE(IsDisguisingChar(ch.unicode())) << what;
      }
    }
  }
}

// ---- A full disk under the destination of "Extract to…" ----------------------

namespace {
const char* kFailureLogDiskEnv = "KV_FAILURE_LOG_SMALL_DISK";
}

// The child's part, with the destination on a disk smaller than the game:
// Kirby's "Extract to…" fails, the folder gets nothing, and the error log
// has one line naming the game and saying that the disk is full.
TEST_F(GameFailureLogTest, SmallDiskChild) {
  const QString dir = qEnvironmentVariable(kFailureLogDiskEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "started by the full-disk test only";
  delete MainDB;
  MainDB = nullptr;
  setAppDir(dir);
  MainDB = OpenMainDB(dir);
  const QString out = dir + "out";
  const QStringList before = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  extractBatch(out, moveRowsNow());
  EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
  const QStringList lines = errorLogLines(dir);
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.first().contains("] The game [NES] Kirby was not extracted: " +
                                     UnpackFailedText(romsOf(dir) + "Kirby.7z", NoSpaceText())))
      << lines.first().toStdString();
  delete MainDB;
  MainDB = nullptr;
}

TEST_F(GameFailureLogTest, AFullDiskUnderExtractToIsNamedInTheGamesLine) {
  make7z(roms() + "Kirby.7z", {{"Kirby.nes", randomBytes(400 * 1024)}}, {QStringLiteral("-mx=0")});
  addMoveGame("Kirby", true, false, {"Kirby.nes"});
  writeFile(app.path() + "out/keep.txt", "the user's own file");
  delete MainDB;
  MainDB = nullptr;
  const SmallDiskRun run =
      RunOnSmallDisk(QStringLiteral("GameFailureLogTest.SmallDiskChild"), kFailureLogDiskEnv, app.path(), app.path() + "out", 256);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
  EXPECT_EQ(errorLogLines(app.path()).size(), 1) << errorLogLines(app.path()).join('\n').toStdString();
  EXPECT_EQ(readFile(app.path() + "out/keep.txt"), "the user's own file");
  setAppDir(app.path());
  MainDB = OpenMainDB(app.path());
}
