/*
 * Tests how an emulator launch is built and run: variable expansion in command text, splitting
 * argument text the way users type it, building the final argument list around the ROM path, and
 * the RunStatus kv::Run reports for started, missing, unstartable, batch and Windows programs.
 * GetISO, GetCDVDStruct and the DOSBox bool text helpers are tested at the end. StandInEmulator
 * writes a shell script into an EMU folder that records its physical working folder and every
 * argument it received, so the tests compare what the process really got rather than the list
 * passed in. Each test has a temporary app folder and a RecordingSink that gathers the messages
 * and error windows the calls show.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "core/emulator_launch.h"
#include "core/globals.h"
#include "support/required_tools.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

// A stand-in emulator: a shell script that writes its working folder and
// then its arguments, one per line, into a record file beside it. The record
// appears whole (written aside, then moved) so a test sees all or nothing.
class StandInEmulator {
 public:
  explicit StandInEmulator(const QString& folder) : m_folder(folder) {
    QDir().mkpath(folder);
    m_program = folder + QStringLiteral("/emu.sh");
    m_record = folder + QStringLiteral("/record.txt");
    QFile f(m_program);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // pwd -P prints the physical folder with symlinks resolved, which canonicalFolder matches;
    // printf '%s\n' writes each argument verbatim on its own line.
    f.write("#!/bin/sh\n"
            "out=\"$(dirname \"$0\")/record.txt\"\n"
            "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    f.close();
    // The owner execute bit lets Run start the script directly through its #! line.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  }
  const QString& program() const { return m_program; }
  // Resolves symlinks so it compares equal to the pwd -P line even when the temporary folder sits
  // under a symlink.
  QString canonicalFolder() const { return QFileInfo(m_folder).canonicalFilePath(); }

  // Working folder first, then the arguments; empty when nothing ran.
  QStringList waitRecord() const {
    // Waits up to 20 seconds; because the record is moved into place whole, its existence means it
    // is complete.
    if (!waitUntil([&] { return QFile::exists(m_record); }, 20000)) return {};
    QFile f(m_record);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The script ends every line with a newline, so split leaves one empty trailing entry to drop.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  // Called before each run so waitRecord cannot pick up the previous case's record.
  void clearRecord() const { QFile::remove(m_record); }
  bool ran() const { return QFile::exists(m_record); }

 private:
  QString m_folder, m_program, m_record;
};

class EmulatorLaunchTest : public ::testing::Test {
 protected:
  TempAppDir app;
  RecordingSink sink;
  // Declared after sink so it is destroyed first, while sink still exists.
  ScopedSink scoped{&sink};
};

}  // namespace

TEST_F(EmulatorLaunchTest, VariablesStandForTheFoldersOfTheEmulatorAndTheGame) {
  const QString a = app.path();
  const QString group = QStringLiteral("MULTI"), emu = QStringLiteral("retroarch");
  const QString roms = QStringLiteral("/games/NES roms");  // no trailing "/"
  const struct {
    const char* text;
    QString expected;
  } cases[] = {
      {"%APP%", a.chopped(1)},  // never ends in "/"
      {"%DOS%", a + "UTILS/DOS"},
      {"%DOSCNF%", a + "CFG/dosbox.conf"},
      {"%EMU%", a + "EMU/MULTI/retroarch"},
      {"%RP%", roms + "/"},  // always ends in "/"
      {"-conf \"%DOSCNF%\" -c mount c %RP%", "-conf \"" + a + "CFG/dosbox.conf\" -c mount c " + roms + "/"},
      {"%APP%%APP%", a.chopped(1) + a.chopped(1)},
      {"%rp% %App% %ROM%", "%rp% %App% %ROM%"},  // case-sensitive; %ROM% is the caller's
      {"100%", "100%"},
  };
  // %APP% is app.path() without its trailing slash and the other folders are built from it; %RP%
  // gains a slash; wrong-case names, %ROM% and a lone % pass through unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(ExpandDosBoxVars(QString::fromUtf8(c.text), group, roms, emu), c.expected) << c.text;

  // Given a folder already ending in /, %RP% is not doubled: its value is roms plus one slash.
  const QVector<CommandVar> vars = CommandVariables(group, roms + "/", emu);
  QStringList names;
  for (const CommandVar& v : vars) names << v.name;
  EXPECT_EQ(names, (QStringList{"%APP%", "%DOS%", "%DOSCNF%", "%EMU%", "%RP%"}));
  EXPECT_EQ(vars.last().value, roms + "/");
}

TEST_F(EmulatorLaunchTest, AValueIsNeverExpandedAgain) {
  // A ROM folder whose own name holds a variable stays as it is.
  EXPECT_EQ(ExpandDosBoxVars(QStringLiteral("%RP%"), QStringLiteral("NES"), QStringLiteral("/r/%APP%"),
                             QStringLiteral("fceux")),
            QStringLiteral("/r/%APP%/"));
  // The ROM path replaces %ROM% as one argument even unquoted, and the %RP% and %EMU% in its file
  // name survive as text.
  const QStringList args = EmulatorArguments(QStringLiteral("-rom %ROM% -dir %RP%"), QStringLiteral("/g/%RP% %EMU%.nes"),
                                             QStringLiteral("NES"), QStringLiteral("/roms/NES/"), QStringLiteral("fceux"));
  EXPECT_EQ(args, (QStringList{"-rom", "/g/%RP% %EMU%.nes", "-dir", "/roms/NES/"}));
}

TEST_F(EmulatorLaunchTest, StandInEmulatorGetsEachPathAsOneArgument) {
  const QString emuName = QStringLiteral("Эмулятор test");
  StandInEmulator emu(app.path() + QStringLiteral("EMU/NES/") + emuName);
  const QString roms = app.path() + QStringLiteral("ROMs/NES/");
  QDir().mkpath(roms);
  const QString emuDir = app.path() + QStringLiteral("EMU/NES/") + emuName;
  const QString pwned = app.path() + QStringLiteral("pwned");

  const struct {
    const char* cmd;
    QString rom;
    QStringList expected;  // "@" stands for the ROM path
  } cases[] = {
      {"", roms + "Super Mario Bros (W) [!].nes", {"@"}},
      {"-fullscreen \"%ROM%\"", roms + "He said \"hi\" & 'bye'.nes", {"-fullscreen", "@"}},
      {"-L \"%EMU%/cores/core one.so\" %ROM%", roms + "%RP% game %APP%.nes", {"-L", emuDir + "/cores/core one.so", "@"}},
      {"--rom=", roms + "Контра (R).nes", {"--rom=@"}},
      {"-a %ROM% -b \"%ROM%\"", roms + "Two Words.nes", {"-a", "@", "-b", "@"}},
      {"-x %rom%", roms + "lower.nes", {"-x", "%rom%", "@"}},
      {"%ROM%", roms + "$(touch " + pwned + "); `touch " + pwned + "` | x.nes", {"@"}},
      {"-rompath \"%RP%\" -cfg %APP%/CFG/a.cfg", roms + "a.nes", {"-rompath", roms, "-cfg", app.path().chopped(1) + "/CFG/a.cfg", "@"}},
      {"-v", "-h", {"-v", "./-h"}},        // a set name that looks like a switch
      {"%ROM%", "--help", {"./--help"}},
      {"-cart=%ROM%", "-odd.nes", {"-cart=-odd.nes"}},  // inside an argument it is a value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    emu.clearRecord();
    const QStringList args = EmulatorArguments(QString::fromUtf8(c.cmd), c.rom, QStringLiteral("NES"), roms, emuName);
    // The first record line shows Run gave the program its own folder as working folder.
    const RunResult r = kv::Run(emu.program(), args);
    ASSERT_TRUE(r.started());
    EXPECT_GT(r.pid, 0);
    QStringList expected;
    // Each @ is replaced by the ROM path, also inside --rom=@.
    for (QString e : c.expected) expected << e.replace(QStringLiteral("@"), c.rom);
    const QStringList record = emu.waitRecord();
    ASSERT_FALSE(record.isEmpty());
    EXPECT_EQ(record.first(), emu.canonicalFolder());
    // Joined with | so a mismatch prints both lists in full on one line.
    EXPECT_EQ(record.mid(1).join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
  }
  // The file named pwned must not exist: the ROM name with $( ) and backticks reached the script
  // as plain text and nothing ran it.
  EXPECT_FALSE(QFile::exists(pwned));
  EXPECT_TRUE(sink.errorWindows.isEmpty());
  EXPECT_TRUE(sink.messages.isEmpty());
}

TEST_F(EmulatorLaunchTest, SplitsArgumentTextTheWayUsersWriteIt) {
  // Quotes group words and may sit inside a word, so d"e f"g becomes de fg; surrounding blanks
  // vanish.
  EXPECT_EQ(SplitArguments(QStringLiteral("  -a   \"b c\" d\"e f\"g ")), (QStringList{"-a", "b c", "de fg"}));
  // Backslashes are kept as they are, so Windows paths pass through.
  EXPECT_EQ(SplitArguments(QStringLiteral("-L C:\\cores\\x.dll")), (QStringList{"-L", "C:\\cores\\x.dll"}));
  // Three quotes in a row inside quoting give one literal quote, so """hi""" yields "hi".
  EXPECT_EQ(SplitArguments(QStringLiteral("say \"\"\"hi\"\"\"")), (QStringList{"say", "\"hi\""}));
  EXPECT_TRUE(SplitArguments(QStringLiteral("   ")).isEmpty());
  // An empty ROM path adds no argument, so -f stays last.
  EXPECT_TRUE(EmulatorArguments(QStringLiteral("-f"), QString(), QStringLiteral("NES"), QStringLiteral("/r/"),
                                QStringLiteral("e"))
                  .endsWith(QStringLiteral("-f")));
}

TEST_F(EmulatorLaunchTest, MissingProgramShowsFileNotFoundAndStartsNothing) {
  const QString missing = app.path() + QStringLiteral("EMU/NES/fceux/fceux");
  const RunResult r = kv::Run(missing, {QStringLiteral("/roms/a.nes")});
  // The missing file is reported before any start is tried, as one message with flag 16.
  EXPECT_EQ(r.status, RunStatus::ProgramMissing);
  EXPECT_FALSE(r.started());
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_EQ(sink.messages[0], QStringLiteral("File not found|File \"%1\" not found!|16").arg(missing));
}

TEST_F(EmulatorLaunchTest, AProgramThatCannotStartIsReportedNotCounted) {
  const QString plain = app.path() + QStringLiteral("EMU/NES/broken/emu");
  app.writeFile(QStringLiteral("EMU/NES/broken/emu"), "not a program");
  // Without the execute bit the start fails at the system level and the result is Failed, not
  // ProgramMissing.
  QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const RunResult r = kv::Run(plain, {});
  EXPECT_EQ(r.status, RunStatus::Failed);
  ASSERT_EQ(sink.errorWindows.size(), 1);
  // The program's sentence naming the program; the system's words only in the log.
  EXPECT_EQ(sink.errorWindows[0], QStringLiteral("The program emu could not be started"));
}

TEST_F(EmulatorLaunchTest, WindowsProgramsGoThroughWine) {
  app.writeFile(QStringLiteral("EMU/NES/win/nestopia.exe"), "MZ");
  app.writeFile(QStringLiteral("EMU/DOS/box/start.bat"), "@echo off\r\n");
  // A batch file's interpreter would read these again: never handed over.
  const RunResult refused = kv::Run(app.path() + QStringLiteral("EMU/DOS/box/start.bat"),
                                {QStringLiteral("/roms/Tom & Jerry.exe")});
  EXPECT_EQ(refused.status, RunStatus::Refused);
  ASSERT_EQ(sink.errorWindows.size(), 1);
  EXPECT_EQ(sink.errorWindows[0],
            QStringLiteral("The program start.bat could not be started: a batch file cannot be given these arguments safely"));

  // Skipping only after the batch checks keeps those checks in every run.
  if (!QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty())
    GTEST_SKIP() << "wine is installed here; the missing-wine path cannot be shown";
  const RunResult r = kv::Run(app.path() + QStringLiteral("EMU/NES/win/nestopia.exe"), {QStringLiteral("/roms/a.nes")});
  EXPECT_EQ(r.status, RunStatus::NeedsWine);
  // The second window belongs to the .exe, after the batch file's one.
  ASSERT_EQ(sink.errorWindows.size(), 2);
  EXPECT_EQ(sink.errorWindows[1], QStringLiteral("The program nestopia.exe could not be started: wine is needed to "
                                                  "start a Windows program and is not installed"));
}

TEST_F(EmulatorLaunchTest, GetISOTakesTheFirstExtensionOfTheListThatIsPresent) {
  for (const char* f : {"Game.bin", "Game.iso", "Track 01.CUE", "notes.txt"})
    app.writeFile(QStringLiteral("ROMs/PSX/Game/") + QLatin1String(f), "x");
  const QString folder = app.path() + QStringLiteral("ROMs/PSX/Game");  // no trailing "/"
  const struct {
    const char* list;
    const char* expected;  // file name, "" = nothing
  } cases[] = {
      {"iso;bin", "Game.iso"},
      {"bin;iso", "Game.bin"},
      {"cue;iso;img;cdi;gdi;bin", "Track 01.CUE"},  // extensions match without regard to case
      {"img; iso", ""},                              // a blank stays part of the extension
      {";;img;  ;bin", "Game.bin"},                  // empty entries are skipped
      {"", ""},
      {"chd", ""},
  };
  for (const auto& c : cases) {
    // A hit is the folder, a slash and the file's own name in its own case; an empty expectation
    // means an empty result.
    const QString expected = *c.expected ? folder + "/" + QLatin1String(c.expected) : QString();
    EXPECT_EQ(GetISO(folder, QLatin1String(c.list)), expected) << c.list;
  }
  // A folder that does not exist gives an empty result, not an error.
  EXPECT_TRUE(GetISO(app.path() + QStringLiteral("ROMs/PSX/Missing"), QStringLiteral("iso")).isEmpty());
}

TEST_F(EmulatorLaunchTest, GetCDVDStructListsTheSubFolderOfAFolderGame) {
  for (const char* f : {"a.bin", "b.cue"}) app.writeFile(QStringLiteral("ROMs/PSX/Final Game/Disc 1/") + QLatin1String(f), "x");
  // Platform 8 uses ROMs/PSX here; the sub folder's file names, each with a newline, are put
  // before the given text.
  EXPECT_EQ(GetCDVDStruct(QStringLiteral("end\n"), 8, QStringLiteral("Final Game"), QStringLiteral("Disc 1"), false),
            QStringLiteral("b.cue\na.bin\nend\n"));
  EXPECT_TRUE(sink.messages.isEmpty());

  const QString missing = app.path() + QStringLiteral("ROMs/PSX/Final Game/Disc 2");
  // A missing sub folder returns the given text unchanged and shows a single Folder not found
  // message.
  EXPECT_EQ(GetCDVDStruct(QStringLiteral("x"), 8, QStringLiteral("Final Game"), QStringLiteral("Disc 2"), false),
            QStringLiteral("x"));
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_EQ(sink.messages[0], QStringLiteral("Folder not found|Folder \"%1\" not found|16").arg(missing));
}

TEST_F(EmulatorLaunchTest, GetCDVDStructListsTheSubFolderInsideAnArchive) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("7zz"));
  if (tool.isEmpty()) KV_SKIP_MISSING_TOOL("7zz not installed");
  const QString work = app.path() + QStringLiteral("TEMP/pack/");
  for (const char* f : {"Disc 1/a.bin", "Disc 1/b.cue", "Disc 1/sub/c.dat", "Disc 2/d.bin", "e.txt"})
    app.writeFile(QStringLiteral("TEMP/pack/") + QLatin1String(f), "x");
  QDir().mkpath(app.path() + QStringLiteral("ROMs/PSX"));
  QProcess p;
  p.setWorkingDirectory(work);
  // 7-Zip adds the named entries to a new archive; -y answers prompts, -bso0 and -bsp0 silence
  // output and progress, and -- ends the switches.
  p.start(tool, {QStringLiteral("a"), QStringLiteral("-y"), QStringLiteral("-bso0"), QStringLiteral("-bsp0"),
                 app.path() + QStringLiteral("ROMs/PSX/Final Game.7z"), QStringLiteral("--"), QStringLiteral("Disc 1"),
                 QStringLiteral("Disc 2"), QStringLiteral("e.txt")});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

  const QString text =
      GetCDVDStruct(QString(), 8, QStringLiteral("Final Game"), QStringLiteral("disc 1"), true);
  QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Sorted because the listing order of archive entries is not fixed.
  lines.sort();
  EXPECT_EQ(lines, (QStringList{"a.bin", "b.cue", "sub/c.dat"}));
  EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
  EXPECT_TRUE(sink.messages.isEmpty());

  const QString missing = app.path() + QStringLiteral("ROMs/PSX/Other.7z");
  // A missing archive is reported as the .7z file not found, with flag 16.
  GetCDVDStruct(QString(), 8, QStringLiteral("Other"), QStringLiteral("Disc 1"), true);
  ASSERT_EQ(sink.messages.size(), 1);
  EXPECT_EQ(sink.messages[0], QStringLiteral("File not found|File \"%1\" not found!|16").arg(missing));
}

TEST(DosBoxBoolText, OnlyLowerCaseTrueIsTrue) {
  EXPECT_EQ(BoolToText(true), QStringLiteral("true"));
  EXPECT_EQ(BoolToText(false), QStringLiteral("false"));
  // Anything but exactly true reads as false, including other cases, 1, yes, a leading blank and
  // the empty string.
  for (const char* s : {"True", "TRUE", "1", "yes", " true", ""}) EXPECT_FALSE(TextToBool(QLatin1String(s))) << s;
  EXPECT_TRUE(TextToBool(QStringLiteral("true")));
}
