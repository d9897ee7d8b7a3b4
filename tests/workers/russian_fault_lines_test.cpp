// What the user reads about a fault with the Russian interface: a file named
// .7z that is no archive, a 7z cut short, a folder that cannot be removed, a
// file where a folder is needed. Each line is the program's own Russian
// sentence; English (a library's or the system's words, a routine's name)
// stands only after it, in brackets, and only in the error log.
#include <QDir>
#include <functional>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "archive_move_rows.h"
#include "core/app_folders.h"
#include "core/archive.h"
#include "core/extract_placement.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "harness/immutable_folder.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/sync.h"

using namespace kv;
using namespace kv::test;

namespace {

// The line with what may be English taken out: bracketed words (innermost
// first), quoted names, paths, the platform's code and a routine's tag in
// front ("ERROR[TSync.PrepareArch]:").
QString withoutNamesAndBrackets(QString line) {
  static const QRegularExpression kBracketed(QStringLiteral(R"(\([^()]*\))"));
  static const QRegularExpression kQuoted(QStringLiteral(R"("[^"]*")"));
  static const QRegularExpression kPath(QStringLiteral(R"(\S*/\S*)"));
  static const QRegularExpression kTag(QStringLiteral(R"(\b[A-Z]+(\[[^\]]*\])+:?|\[[A-Z0-9]+\])"));
  while (line.contains(kBracketed)) line.replace(kBracketed, QString());
  return line.replace(kQuoted, QString()).replace(kPath, QString()).replace(kTag, QString());
}

// Two Latin words in a row, whatever their length or case: "Unrecognized
// archive format", "not a folder", "Operation not permitted".
bool hasEnglish(const QString& line) {
  static const QRegularExpression kTwoWords(QStringLiteral(R"(\b[A-Za-z]+ [A-Za-z]+\b)"));
  return withoutNamesAndBrackets(line).contains(kTwoWords);
}

class RussianFaultLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    app.openMainDB();
    HeartBeat.Online = false;
    AbortFlag = false;
    app.writeFile("LANG/Russian.ini", readFile(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini")));
    OpenLanguageFile(QStringLiteral("Russian.ini"));
  }
  void TearDown() override {
    CloseLanguageFile();
    setFeedbackSink(nullptr);
    AbortFlag = false;
  }
  // Every line the user was shown, and the error log's lines.
  QStringList shown() const { return sink.errorWindows + sink.logLines + sink.statusTexts; }
  QString errorLog() const { return QString::fromUtf8(app.readFile("LOG/error.log")); }

  TempAppDir app;
  RecordingSink sink;
};

// A routine's name in front of a line ("RenameItem: ", "btnInfoClearClick: ")
// outside brackets.
bool hasRoutineName(const QString& line) {
  static const QRegularExpression kRoutine(QStringLiteral(R"(\b[A-Za-z]+[A-Z][a-z]\w*: )"));
  QString bare = line;
  static const QRegularExpression kBracketed(QStringLiteral(R"(\([^()]*\))"));
  while (bare.contains(kBracketed)) bare.replace(kBracketed, QString());
  return bare.contains(kRoutine);
}

// The check itself: the old lines fail it, the mended ones pass.
TEST(RussianFaultLineCheck, FindsEnglishOutsideBracketsOnly) {
  EXPECT_TRUE(hasEnglish("[NES] ERROR[TSync.PrepareArch]: (Fake) Unrecognized archive format"));
  EXPECT_TRUE(hasEnglish("это не папка: /tmp/a b/x; not a folder"));
  EXPECT_TRUE(hasEnglish("doFullRemoveDir: Operation not permitted: /tmp/x"));
  EXPECT_FALSE(hasEnglish("Архив \"Cut Short.7z\" повреждён (Damaged 7-Zip archive)"));
  EXPECT_FALSE(hasEnglish("[NES] ERROR[TSync.PrepareArch]: (Fake) Файл \"Fake.7z\" не является архивом"));
}

// A synchronised folder with a text file named .7z and a 7z cut short: each
// gets its own Russian sentence, the library's words only in brackets.
TEST_F(RussianFaultLinesTest, ArchivesThatCannotBeListedAreNamedInRussian) {
  const QString nes = GetRomsPath(1);
  ASSERT_TRUE(QDir().mkpath(nes));
  writeFile(nes + "Fake.7z", "just some text, not an archive at all\n");
  make7z(nes + "Whole.7z", {{"Whole (U).nes", InesImage(2, 1, 0x10, 0, "whole")}});
  const QByteArray whole = readFile(nes + "Whole.7z");
  writeFile(nes + "Cut.7z", whole.left(whole.size() / 2));
  SyncOptions o;
  o.checkedPlatforms = {1};
  auto run = StartSync(o);
  ASSERT_TRUE(waitUntil([&] { return run->done(); }, 120000));

  const struct {
    const char* archive;
    QString sentence;
  } cases[] = {
      {"Fake.7z", QStringLiteral("Файл \"Fake.7z\" не является архивом известного вида")},
      {"Cut.7z", QStringLiteral("Архив \"Cut.7z\" повреждён")},
  };
  const QString all = shown().join('\n');
  for (const auto& c : cases) {
    QStringList lines = shown().filter(QString::fromLatin1(c.archive).chopped(3));
    ASSERT_FALSE(lines.isEmpty()) << c.archive << "\n" << all.toStdString();
    for (const QString& line : lines) {
      EXPECT_TRUE(line.contains(c.sentence)) << c.archive << ": " << line.toStdString();
      EXPECT_FALSE(hasEnglish(line)) << line.toStdString();
    }
  }
  // One wording for a damaged archive: never the lower-case second one.
  EXPECT_FALSE(all.contains(QStringLiteral("архив повреждён:"))) << all.toStdString();
}

// A folder whose files cannot go (here an immutable one): the box says so
// in Russian, the error log gives the routine and the system's words in
// brackets after the same sentence.
TEST_F(RussianFaultLinesTest, AFolderThatCannotBeRemovedIsSaidInRussian) {
  const QString folder = app.path() + "TEMP/kept";
  writeFile(folder + "/inner/file.bin", "x");
  ImmutableGuard unlock(folder + "/inner");
  if (!SetFolderImmutable(folder + "/inner", true)) GTEST_SKIP() << "this file system cannot mark a folder immutable";
  doFullRemoveDir(folder, true);
  const QString sentence = QStringLiteral("Папку \"%1\" не удалось удалить полностью").arg(folder);
  ASSERT_EQ(sink.errorWindows.size(), 1) << sink.errorWindows.join('\n').toStdString();
  EXPECT_EQ(sink.errorWindows.at(0), sentence);
  EXPECT_FALSE(hasEnglish(sink.errorWindows.at(0)));
  const QString log = errorLog();
  EXPECT_TRUE(log.contains(sentence + " (doFullRemoveDir: ")) << log.toStdString();
  for (const QString& line : log.split('\n', Qt::SkipEmptyParts)) EXPECT_FALSE(hasEnglish(line)) << line.toStdString();
}

// A file where the folder to extract into should be.
TEST_F(RussianFaultLinesTest, AFileWhereAFolderIsNeededIsSaidInRussian) {
  const QString file = app.path() + "TEMP/plain";
  writeFile(file, "x");
  QString error;
  EXPECT_TRUE(MakeExtractWorkFolder(file, error).isEmpty());
  EXPECT_TRUE(error.startsWith(QStringLiteral("это не папка: "))) << error.toStdString();
  EXPECT_FALSE(hasEnglish(error)) << error.toStdString();
}

}  // namespace

// The error windows of the archive routines: the program's own Russian
// sentence on screen; the routine and the library's words only in the
// error log, in brackets after that sentence.
TEST_F(RussianFaultLinesTest, ArchiveRoutinesBoxesAreTheProgramsRussianSentence) {
  EXPECT_TRUE(hasRoutineName("DecompressArchive: /a.7z"));
  EXPECT_FALSE(hasRoutineName("Не удалось создать архив (CompressArchive: x)"));
  const QString missing = app.path() + "TEMP/missing.7z";
  const QString made = app.path() + "TEMP/made.7z";
  const QString dest = app.path() + "TEMP/out";
  const struct {
    const char* routine;
    std::function<bool()> run;
    QString sentence;
  } cases[] = {
      {"DecompressArchive", [&] { return DecompressArchive(missing, dest); },
       QStringLiteral("Не удалось прочитать архив \"missing.7z\"")},
      {"CompressArchive", [&] { return CompressArchive(app.path() + "TEMP/no-such-file", made); },
       QStringLiteral("Не удалось создать архив \"%1\"").arg(made)},
  };
  for (const auto& c : cases) {
    sink.errorWindows.clear();
    QFile::remove(app.path() + "LOG/error.log");
    EXPECT_FALSE(c.run()) << c.routine;
    ASSERT_EQ(sink.errorWindows.size(), 1) << c.routine;
    const QString box = sink.errorWindows.at(0);
    EXPECT_EQ(box, c.sentence) << c.routine;
    EXPECT_FALSE(hasEnglish(box)) << box.toStdString();
    EXPECT_FALSE(hasRoutineName(box)) << box.toStdString();
    const QString log = errorLog();
    EXPECT_TRUE(log.contains(c.sentence + " (" + c.routine + ": ")) << log.toStdString();
    // The tool's own lines run on inside the brackets.
    const QString flat = QString(log).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_FALSE(hasEnglish(flat)) << log.toStdString();
    EXPECT_FALSE(hasRoutineName(flat)) << log.toStdString();
  }
}

// An archive whose packed bytes were damaged after it was made: moving its
// game out of the archive keeps the archive and the row, tells the user in
// Russian and leaves the library's words ("bad CRC") to the error log, in
// brackets.
TEST_F(RussianFaultLinesTest, AMoveOutOfADamagedArchiveIsSaidInRussian) {
  const QString roms = romsOf(app.path());
  ASSERT_TRUE(QDir().mkpath(roms));
  make7z(roms + "Broken.7z", {{"Broken.nes", randomBytes(20000)}}, {QStringLiteral("-mx0")});
  QByteArray packed = readFile(roms + "Broken.7z");
  packed[32 + 5000] = char(packed[32 + 5000] ^ 0x5a);  // inside the stored data, past the signature header
  writeFile(roms + "Broken.7z", packed);
  const ArchiveActRow game = addMoveGame("Broken", true, true, {"Broken.nes"});

  moveAll({game});
  EXPECT_EQ(readFile(roms + "Broken.7z"), packed);
  EXPECT_EQ(MainDB->scalar(QStringLiteral("SELECT [7z] FROM games_7z WHERE id = ?"), {game.id.toLongLong()}).toInt(), 1);

  const QStringList lines = shown().filter(QStringLiteral("Broken"));
  ASSERT_FALSE(lines.isEmpty()) << shown().join('\n').toStdString();
  for (QString line : lines) {
    EXPECT_FALSE(line.contains(QStringLiteral("CRC"))) << line.toStdString();
    EXPECT_FALSE(hasEnglish(line.remove(PlatformName(1)))) << line.toStdString();
  }
  const QStringList logged = errorLog().split('\n').filter(QStringLiteral("Broken"));
  ASSERT_FALSE(logged.isEmpty()) << errorLog().toStdString();
  EXPECT_TRUE(errorLog().contains(QStringLiteral("CRC"))) << errorLog().toStdString();
  for (const QString& line : logged) EXPECT_FALSE(hasEnglish(line)) << line.toStdString();
}

// A job that meets a catalogue it cannot use (here its file table is gone)
// ends each game with the panel's tagged line and the program's Russian
// sentence; the engine's words stand only in the error log, in brackets.
TEST_F(RussianFaultLinesTest, AJobOnADamagedCatalogueSaysItInRussianOnThePanel) {
  const QString roms = romsOf(app.path());
  ASSERT_TRUE(QDir().mkpath(roms));
  const struct {
    ArchiveCommand command;
    const char* tag;
  } cases[] = {{ArchiveCommand::DeleteRecord, "DeleteItem: "}, {ArchiveCommand::Move, "MoveRom: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    sink.logLines.clear();
    app.writeFile("LOG/error.log", {});
    MainDB->exec(QStringLiteral("DROP TABLE IF EXISTS games"));
    MainDB->exec(QStringLiteral("DELETE FROM games_7z"));
    writeFile(roms + "Loose.nes", randomBytes(4000));
    MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform,[7z],one,size) VALUES('Loose.nes',1,0,1,4000)"));
    const ArchiveActRow game{QStringLiteral("Loose.nes"), 1, MainDB->scalar(QStringLiteral("SELECT max(id) FROM games_7z")).toString(), false, true};

    ArchiveActOptions o;
    o.command = static_cast<int>(c.command);
    o.rows = {game};
    ArchiveActView view;
    view.refreshList = [] {};
    TArchiveAct act(o, view);
    act.Execute();

    const QStringList lines = sink.logLines.filter(QLatin1String(c.tag));
    ASSERT_EQ(lines.size(), 1) << sink.logLines.join('\n').toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("no such table"))) << lines[0].toStdString();
    EXPECT_FALSE(hasEnglish(QString(lines[0]).remove(QLatin1String(c.tag)))) << lines[0].toStdString();
    const QStringList logged = errorLog().split('\n').filter(QLatin1String(c.tag));
    ASSERT_EQ(logged.size(), 1) << errorLog().toStdString();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("(no such table: games)"))) << logged[0].toStdString();
  }
}
