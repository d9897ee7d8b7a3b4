/*
 * Drives StartGame and its helpers against a temporary application folder. Each test installs an
 * emulator by writing its lvEmu<section> keys into SettingsIni and a shell script under EMU, and
 * adds matching rows to games_7z and games. It then starts a SelectedGame and checks several
 * results: the StartReport outcome, the working folder and arguments the script recorded, the runs
 * counter, the sink's messages and status texts, and the files handed to the desktop recorder.
 * SetUp opens the main database and creates SettingsIni before any test body runs, and TearDown
 * deletes it. AbortFlag is cleared on both sides so one test's value never carries into the next.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "core/app_folders.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "support/url_recorder.h"
#include "ui/game_start/game_start.h"

using namespace kv;
using namespace kv::test;

namespace {

// A stand-in emulator: a shell script that writes its working folder, then
// its arguments, one per line, into record.txt beside it (written aside and
// moved, so a test sees all of it or nothing).
class StandIn {
 public:
  // Writes the script under the given program name inside the folder; record() and clear() always
  // refer to record.txt in that same folder.
  StandIn(const QString& folder, const QString& program = QStringLiteral("emu.sh")) : m_folder(folder) {
    const QString exe = folder + QLatin1Char('/') + program;
    writeFile(exe,
              "#!/bin/sh\n"
              "out=\"$(dirname \"$0\")/record.txt\"\n"
              "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.part\" && mv \"$out.part\" "
              "\"$out\"\n");
    // Execute permission is added to whatever writeFile left, so the start can run the script
    // directly through its #! line.
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  }
  QString record() const { return m_folder + QStringLiteral("/record.txt"); }
  // Removing the record before a start makes the next waitArguments wait for this start's record
  // rather than return a leftover from the previous one.
  void clear() const { QFile::remove(record()); }
  // The arguments of the last start (working folder dropped); empty when none.
  QStringList waitArguments(QString* workDir = nullptr) const {
    // Polls for up to 20000 ms; because the script moves a finished .part file into place, the
    // record appears only with every line written. A timeout or an unreadable file gives an empty
    // list.
    if (!waitUntil([&] { return QFile::exists(record()); }, 20000)) return {};
    QFile f(record());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Every line ends with a newline, so split leaves one empty trailing item; dropping only that
    // one keeps a real empty last argument. Example: "/w\n-f\n" splits to ["/w","-f",""] and
    // becomes ["/w","-f"].
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (workDir && !lines.isEmpty()) *workDir = lines.first();
    // The first line is the working folder; mid(1) gives the arguments after it, and an empty list
    // when the record held no lines.
    return lines.mid(1);
  }
  // canonicalFilePath resolves symlinks the same way as the pwd -P the script writes, so the two
  // can be compared; it is empty if the folder does not exist.
  QString canonicalFolder() const { return QFileInfo(m_folder).canonicalFilePath(); }

 private:
  QString m_folder;
};

class GameStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AbortFlag = false;
    app.openMainDB();
    // A global the start code reads; pointing it at CFG/Test.ini inside the temporary folder keeps
    // every setting a test writes out of other runs.
    SettingsIni = new IniFile(app.path() + QStringLiteral("CFG/Test.ini"));
  }
  void TearDown() override {
    // Reset to null after delete so nothing later reaches a freed IniFile.
    delete SettingsIni;
    SettingsIni = nullptr;
    AbortFlag = false;
  }
  // An emulator of the section, installed under EMU/<section>/<name>.
  StandIn installEmulator(const QString& section, const QString& name, const QString& cmd,
                          const QString& cdext = {}) {
    // The emulator's folder is EMU/<section>/<name>, the same place the emulator-missing message
    // names, as in EMU/NES/Gone/gone.sh.
    StandIn emu(app.path() + QStringLiteral("EMU/") + section + QLatin1Char('/') + name);
    // All keys live in section lvEmu<section>, prefixed by the emulator name, e.g. "Stand In_Cmd"
    // in lvEmuNES. Each call rewrites Name, so the last emulator installed becomes the default
    // unless a test writes Name again.
    const QString s = QStringLiteral("lvEmu") + section;
    SettingsIni->WriteString(s, QStringLiteral("Name"), name);
    SettingsIni->WriteString(s, name + QStringLiteral("_Exe"), QStringLiteral("emu.sh"));
    SettingsIni->WriteString(s, name + QStringLiteral("_Cmd"), cmd);
    // An empty cdext writes no key, so an earlier _CDExt stays and otherwise the start code picks
    // the disc extensions itself.
    if (!cdext.isEmpty()) SettingsIni->WriteString(s, name + QStringLiteral("_CDExt"), cdext);
    return emu;
  }
  // A catalogue game (games_7z) and its file row (games) with runs = 0.
  void addGame(int id, const QString& gameName, const QString& fileName, int platform, bool archived) {
    // The two rows share the id (games.id_z7 = games_7z.id); the file row's name can differ from
    // the game's, as Contra and Contra (U).nes do.
    MainDB->exec(QStringLiteral("INSERT INTO games_7z (id, name, platform, [7z]) VALUES (?, ?, ?, ?)"),
                 {id, gameName, platform, archived ? 1 : 0});
    MainDB->exec(QStringLiteral("INSERT INTO games (id_z7, name, platform, [7z], runs) VALUES (?, ?, ?, ?, 0)"),
                 {id, fileName, platform, archived ? 1 : 0});
  }
  // SUM covers every file row of the game; toInt turns the NULL sum of a game without rows into 0.
  int runs(int id) const {
    return MainDB->scalar(QStringLiteral("SELECT SUM(runs) FROM games WHERE id_z7 = ?"), {id}).toInt();
  }
  // A selection as made in the Files view; id is stored as its decimal text, the other fields as
  // given.
  static SelectedGame row(int platform, int id, const QString& name, bool archived, bool single = false) {
    SelectedGame g;
    g.view = SelectedGame::View::Files;
    g.platform = platform;
    g.id = QString::number(id);
    g.name = name;
    g.archived = archived;
    g.single = single;
    return g;
  }

  TempAppDir app;
  RecordingSink sink;
  // Declared after sink, so it is built from an existing RecordingSink and, destroyed first, lets
  // go of it before sink is destroyed.
  ScopedSink scoped{&sink};
  UrlRecorder desktop;
  // Local paths of the URLs the desktop recorder received, in order; a URL that is not a local
  // file gives an empty string.
  QStringList opened() const {
    QStringList files;
    for (const QUrl& u : desktop.urls) files << u.toLocalFile();
    return files;
  }
};

// Platform of the disc-folder test; its emulator settings live in the GEN section, as that test
// checks.
constexpr int kSegaCD = 10;

}  // namespace

// With the argument text -fullscreen "%ROM%", the quotes are taken off and the path arrives as one
// argument, whatever spaces, quotes, percent signs, dashes, Cyrillic letters or shell syntax the
// name holds.
TEST_F(GameStartTest, LooseRomNamesReachTheEmulatorAsOneArgument) {
  const StandIn emu = installEmulator(QStringLiteral("NES"), QStringLiteral("Stand In"), QStringLiteral("-fullscreen \"%ROM%\""));
  // The returned folder ends in a separator, as roms + name below forms the file path directly.
  const QString roms = GetRomsPath(kNes);
  // A shell reading the name would create "pwned" in the emulator's folder.
  const QString pwned = app.path() + QStringLiteral("EMU/NES/Stand In/pwned");
  const QStringList names = {
      QStringLiteral("Super Mario Bros (W) [!].nes"),
      QStringLiteral("He said \"hi\" & 'bye'.nes"),
      QStringLiteral("%RP% game %APP%.nes"),
      QStringLiteral("-h --help.nes"),
      QStringLiteral("Контра (Р).nes"),
      QStringLiteral("$(touch pwned); `touch pwned` | x.nes"),
  };
  // Ids start at 1 and grow per name, so each name has its own rows and runs(id) counts only its
  // own start.
  int id = 1;
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    writeFile(roms + name, "rom");
    addGame(id, name, name, kNes, false);
    // Without this the wait could return the previous name's record.
    emu.clear();
    const StartReport r = StartGame(row(kNes, id, name, false, true));
    ASSERT_EQ(r.outcome, StartOutcome::Started);
    QString workDir;
    EXPECT_EQ(emu.waitArguments(&workDir), (QStringList{QStringLiteral("-fullscreen"), roms + name}));
    // Each start runs the emulator in its own folder, compared in resolved form.
    EXPECT_EQ(workDir, emu.canonicalFolder());
    EXPECT_EQ(runs(id), 1);
    ++id;
  }
  // Checked once after all starts: none of the names' shell syntax was executed.
  EXPECT_FALSE(QFile::exists(pwned));
  EXPECT_TRUE(sink.messages.isEmpty()) << sink.messages.join('\n').toStdString();
  // The status text joins the section, the emulator name in brackets and the full ROM path, here
  // of the first name.
  EXPECT_TRUE(sink.statusTexts.contains(QStringLiteral("Launch NES: [Stand In] ") + roms + names.first()));
}

TEST_F(GameStartTest, ArchivedRomIsExtractedIntoTempAndStarted) {
  // The same tool builds the archive here and unpacks it during the start; an empty path fails the
  // test at once.
  ASSERT_FALSE(ArchiveToolPath().isEmpty()) << "7zz is needed";
  const StandIn emu = installEmulator(QStringLiteral("NES"), QStringLiteral("Stand In"), QStringLiteral("--rom="));
  QTemporaryDir work;
  writeFile(work.path() + QStringLiteral("/Contra (U).nes"), "contra u");
  writeFile(work.path() + QStringLiteral("/Contra (J).nes"), "contra j");
  QDir().mkpath(GetRomsPath(kNes));
  QProcess p;
  // Relative names from this folder put both ROMs at the archive's top level, so an entry extracts
  // straight into TempDir().
  p.setWorkingDirectory(work.path());
  // -bso0 silences the tool's standard output, and -- ends the switches so the names after it are
  // read as file names.
  p.start(ArchiveToolPath(), {QStringLiteral("a"), QStringLiteral("-y"), QStringLiteral("-bso0"),
                              GetRomsPath(kNes) + QStringLiteral("Contra.7z"), QStringLiteral("--"),
                              QStringLiteral("Contra (U).nes"), QStringLiteral("Contra (J).nes")});
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0);
  // Both rows are marked archived; the file row names the (U) ROM inside Contra.7z.
  addGame(7, QStringLiteral("Contra"), QStringLiteral("Contra (U).nes"), kNes, true);

  const StartReport r = StartGame(row(kNes, 7, QStringLiteral("Contra (U).nes"), true));
  ASSERT_EQ(r.outcome, StartOutcome::Started);
  const QString extracted = TempDir() + QStringLiteral("/Contra (U).nes");
  // An argument text ending in "=" takes the path without a blank.
  EXPECT_EQ(emu.waitArguments(), QStringList{QStringLiteral("--rom=") + extracted});
  QFile f(extracted);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The content proves the (U) entry was extracted, not the (J) one.
  EXPECT_EQ(f.readAll(), QByteArray("contra u"));
  // A start from an archive is counted like a loose one.
  EXPECT_EQ(runs(7), 1);
}

TEST_F(GameStartTest, DiscFolderGameStartsItsImageByTheEmulatorsExtensions) {
  // Sega CD games use the Genesis section; a Fusion emulator gets -scd once.
  const StandIn emu = installEmulator(QStringLiteral("GEN"), QStringLiteral("Kega Fusion"), QStringLiteral("-fullscreen"));
  // The file row names the inner image folder of the disc, two levels below the platform's ROM
  // folder.
  const QString disc = GetRomsPath(kSegaCD) + QStringLiteral("Sonic CD/Sonic CD (U)");
  writeFile(disc + QStringLiteral("/Sonic CD (U).bin"), "bin");
  writeFile(disc + QStringLiteral("/Sonic CD (U).cue"), "cue");
  // Three images with one base name, so only the extension order decides which one is passed.
  writeFile(disc + QStringLiteral("/Sonic CD (U).iso"), "iso");
  addGame(3, QStringLiteral("Sonic CD"), QStringLiteral("Sonic CD (U)"), kSegaCD, false);
  const SelectedGame game = row(kSegaCD, 3, QStringLiteral("Sonic CD (U)"), false);

  // Two starts with one selection: the second must not add -scd again, and without a _CDExt key
  // the cue image wins over bin and iso.
  for (int i = 0; i < 2; ++i) {
    emu.clear();
    const StartReport r = StartGame(game);
    ASSERT_EQ(r.outcome, StartOutcome::Started);
    // The Sega CD start reads the GEN section, where the emulator was installed.
    EXPECT_EQ(r.section, QStringLiteral("GEN"));
    EXPECT_EQ(emu.waitArguments(),
              (QStringList{QStringLiteral("-fullscreen"), QStringLiteral("-scd"), disc + QStringLiteral("/Sonic CD (U).cue")}));
  }
  // The emulator's own extension list decides the order.
  SettingsIni->WriteString(QStringLiteral("lvEmuGEN"), QStringLiteral("Kega Fusion_CDExt"), QStringLiteral("ISO;cue"));
  emu.clear();
  ASSERT_EQ(StartGame(game).outcome, StartOutcome::Started);
  // With "ISO;cue" the iso image comes first, so matching ignores case and follows the list's
  // order.
  EXPECT_EQ(emu.waitArguments().last(), disc + QStringLiteral("/Sonic CD (U).iso"));
  // The file rows name the disc folder, not the image: no row is counted.
  EXPECT_EQ(runs(3), 0);

  // None of the three images ends in gdi, so no image is found.
  SettingsIni->WriteString(QStringLiteral("lvEmuGEN"), QStringLiteral("Kega Fusion_CDExt"), QStringLiteral("gdi"));
  EXPECT_EQ(StartGame(game).outcome, StartOutcome::NoDiscImage);
  ASSERT_FALSE(sink.messages.isEmpty());
  // The message text names the configured extensions that matched nothing.
  EXPECT_EQ(sink.messages.last(), QStringLiteral("Not found|Not found files with extensions gdi|48"));
}

// Three failures are reached in turn on one game: a missing program, a Windows program with no
// wine on the PATH, and a removed ROM; none of them changes runs.
TEST_F(GameStartTest, FailedStartsLeaveTheRunCount) {
  const QString roms = GetRomsPath(kNes);
  writeFile(roms + QStringLiteral("Game.nes"), "rom");
  addGame(1, QStringLiteral("Game.nes"), QStringLiteral("Game.nes"), kNes, false);
  const SelectedGame game = row(kNes, 1, QStringLiteral("Game.nes"), false, true);

  // No emulator installed at all.
  SettingsIni->WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("Gone"));
  SettingsIni->WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Gone_Exe"), QStringLiteral("gone.sh"));
  EXPECT_EQ(StartGame(game).outcome, StartOutcome::EmulatorMissing);
  ASSERT_EQ(sink.messages.size(), 1);
  // startsWith, since the message goes on after the program path.
  EXPECT_TRUE(sink.messages[0].startsWith(QStringLiteral("Emulator not found|Emulator not found: \n") + app.path() +
                                          QStringLiteral("EMU/NES/Gone/gone.sh\n")));
  EXPECT_EQ(runs(1), 0);

  // A Windows program without wine: Run refuses, nothing is counted.
  if (QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty()) {
    // gone.exe now exists, so the start gets past the missing-program check and fails in Run
    // instead.
    writeFile(app.path() + QStringLiteral("EMU/NES/Gone/gone.exe"), "MZ");
    SettingsIni->WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Gone_Exe"), QStringLiteral("gone.exe"));
    EXPECT_EQ(StartGame(game).outcome, StartOutcome::RunFailed);
    EXPECT_EQ(runs(1), 0);
  }

  // The file is gone.
  installEmulator(QStringLiteral("NES"), QStringLiteral("Stand In"), QString());
  QFile::remove(roms + QStringLiteral("Game.nes"));
  EXPECT_EQ(StartGame(game).outcome, StartOutcome::FileMissing);
  EXPECT_EQ(runs(1), 0);
}

TEST_F(GameStartTest, TextFileOpensWithTheDesktopFromAFreshCopy) {
  ASSERT_FALSE(ArchiveToolPath().isEmpty()) << "7zz is needed";
  const StandIn emu = installEmulator(QStringLiteral("NES"), QStringLiteral("Stand In"), QString());
  QTemporaryDir work;
  writeFile(work.path() + QStringLiteral("/readme.TXT"), "fresh");
  QDir().mkpath(GetRomsPath(kNes));
  QProcess p;
  p.setWorkingDirectory(work.path());
  p.start(ArchiveToolPath(), {QStringLiteral("a"), QStringLiteral("-y"), QStringLiteral("-bso0"),
                              GetRomsPath(kNes) + QStringLiteral("Docs.7z"), QStringLiteral("--"), QStringLiteral("readme.TXT")});
  ASSERT_TRUE(p.waitForFinished(30000));
  addGame(5, QStringLiteral("Docs"), QStringLiteral("readme.TXT"), kNes, true);
  // A stale file of the same name already sits in TempDir(); the start must replace it with the
  // archive's copy before opening it.
  writeFile(TempDir() + QStringLiteral("/readme.TXT"), "stale");

  const StartReport r = StartGame(row(kNes, 5, QStringLiteral("readme.TXT"), true));
  EXPECT_EQ(r.outcome, StartOutcome::OpenedAsText);
  // Exactly one file was opened, the extracted copy.
  ASSERT_EQ(opened(), QStringList{TempDir() + QStringLiteral("/readme.TXT")});
  QFile f(opened()[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("fresh"));
  // A text file opened on the desktop is not a run: runs stays 0 and the script never wrote its
  // record.
  EXPECT_EQ(runs(5), 0);
  EXPECT_FALSE(QFile::exists(emu.record()));

  // Only the exact extensions count: ".txt2" or "x.cfgz" are games.
  for (const char* n : {"a.nfo", "B.Txt", "c.ini", "d.CFG"}) EXPECT_TRUE(IsTextGameFile(QString::fromUtf8(n))) << n;
  // A longer or shorter extension, or the extension text with no dot, is not a text file.
  for (const char* n : {"a.txt2", "b.cf", "c.in", "nfo", "d.nes", "e.t"}) EXPECT_FALSE(IsTextGameFile(QString::fromUtf8(n))) << n;
}

// A text file's name comes from an archive's listing: a name that leads
// out of TEMP removes nothing there, and the start gets no path.
TEST_F(GameStartTest, TextFileNameFromAnArchiveNeverRemovesOutsideTemp) {
  installEmulator(QStringLiteral("NES"), QStringLiteral("Stand In"), QString());
  // TempDir() is made first so that its parent exists and each ../ name leads to victim.txt.
  QDir().mkpath(TempDir());
  // absolutePath() of TempDir() is its parent folder, so victim.txt sits beside TEMP.
  const QString victim = QFileInfo(TempDir()).absolutePath() + QStringLiteral("/victim.txt");
  writeFile(victim, "the user's file");
  int id = 6;
  // Three spellings that all climb out of TEMP: a direct .., one after ./, and one after a sub
  // folder.
  for (const char* name : {"../victim.txt", "./../victim.txt", "sub/../../victim.txt"}) {
    const QString n = QString::fromUtf8(name);
    // ++id gives ids 7, 8 and 9, one pair of rows per name.
    addGame(++id, QStringLiteral("Docs"), n, kNes, true);
    const StartReport r = StartGame(row(kNes, id, n, true));
    EXPECT_EQ(r.outcome, StartOutcome::NoPath) << name;
    // The file keeps its content after every name.
    EXPECT_EQ(readFile(victim), QByteArray("the user's file")) << name;
  }
}

TEST_F(GameStartTest, MenuEmulatorUsesItsOwnSettings) {
  installEmulator(QStringLiteral("NES"), QStringLiteral("Default"), QStringLiteral("-default"));
  const StandIn other = installEmulator(QStringLiteral("NES"), QStringLiteral("Other Emu"), QStringLiteral("-other %ROM% -x"));
  // Installing Other Emu made it the default, so Name is set back to Default.
  SettingsIni->WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("Default"));
  writeFile(GetRomsPath(kNes) + QStringLiteral("Game.nes"), "rom");
  addGame(1, QStringLiteral("Game.nes"), QStringLiteral("Game.nes"), kNes, false);

  // The second argument names the emulator to use instead of the default, and its own _Cmd
  // applies.
  const StartReport r = StartGame(row(kNes, 1, QStringLiteral("Game.nes"), false, true), QStringLiteral("Other Emu"));
  ASSERT_EQ(r.outcome, StartOutcome::Started);
  EXPECT_EQ(other.waitArguments(),
            (QStringList{QStringLiteral("-other"), GetRomsPath(kNes) + QStringLiteral("Game.nes"), QStringLiteral("-x")}));
  // The default emulator's script wrote no record, so it was never started.
  EXPECT_FALSE(QFile::exists(app.path() + QStringLiteral("EMU/NES/Default/record.txt")));
}

TEST_F(GameStartTest, SectionCodesOfAddOnPlatforms) {
  const struct { const char* code; const char* section; } cases[] = {
      {"SCD", "GEN"}, {"TCD", "PCE"}, {"FDS", "NES"}, {"NES", "NES"}, {"PSX", "PSX"}};
  // Each add-on platform code maps to its base platform's section, and a base code maps to itself.
  for (const auto& c : cases)
    EXPECT_EQ(EmulatorSectionCode(QString::fromUtf8(c.code)), QString::fromUtf8(c.section)) << c.code;
}

TEST_F(GameStartTest, ChoosingAnInstalledEmulatorMakesItTheDefault) {
  const QString folder = app.path() + QStringLiteral("EMU/NES/Nestopia");
  // The folder holds the script named nestopia, a readme and nestopia.exe.
  StandIn emu(folder, QStringLiteral("nestopia"));
  writeFile(folder + QStringLiteral("/readme.txt"), "x");
  writeFile(folder + QStringLiteral("/nestopia.exe"), "MZ");
  // A catalogue row with program nestopia.exe and arguments -f, under the lower-case name nestopia
  // while the folder is Nestopia.
  MainDB->exec(QStringLiteral("INSERT INTO emuls (name, platform, cmd, ext, exe) VALUES ('nestopia', 1, '-f', 'nes', 'nestopia.exe')"));

  EmulatorChoice c = ChooseInstalledEmulator(kNes, QStringLiteral("Nestopia"));
  EXPECT_TRUE(c.installed);
  EXPECT_EQ(c.group, QStringLiteral("NES"));
  // The candidate programs, in this order; readme.txt is not among them.
  EXPECT_EQ(c.programs, (QStringList{QStringLiteral("nestopia"), QStringLiteral("nestopia.exe")}));
  ASSERT_GE(c.selected, 0);
  EXPECT_EQ(c.programs[c.selected], QStringLiteral("nestopia.exe"));  // the catalogue's program
  EXPECT_EQ(c.cmd, QStringLiteral("-f"));
  // Choosing stores the name and the chosen program in lvEmuNES.
  EXPECT_EQ(SettingsIni->ReadString(QStringLiteral("lvEmuNES"), QStringLiteral("Name")), QStringLiteral("Nestopia"));
  EXPECT_EQ(SettingsIni->ReadString(QStringLiteral("lvEmuNES"), QStringLiteral("Nestopia_Exe")), QStringLiteral("nestopia.exe"));

  // The stored program and argument text win over the catalogue's.
  SettingsIni->WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Nestopia_Exe"), QStringLiteral("nestopia"));
  SettingsIni->WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Nestopia_Cmd"), QStringLiteral("-mine"));
  // Choosing again reads the stored _Exe and _Cmd ahead of the catalogue's.
  c = ChooseInstalledEmulator(kNes, QStringLiteral("Nestopia"));
  EXPECT_EQ(c.programs[c.selected], QStringLiteral("nestopia"));
  EXPECT_EQ(c.cmd, QStringLiteral("-mine"));

  // A folder without a program still becomes the default.
  QDir().mkpath(app.path() + QStringLiteral("EMU/NES/Empty"));
  c = ChooseInstalledEmulator(kNes, QStringLiteral("Empty"));
  EXPECT_TRUE(c.installed);
  EXPECT_TRUE(c.programs.isEmpty());
  // With no programs, selected is -1, so it must not be used as an index.
  EXPECT_EQ(c.selected, -1);
  EXPECT_EQ(SettingsIni->ReadString(QStringLiteral("lvEmuNES"), QStringLiteral("Name")), QStringLiteral("Empty"));

  // Not installed: nothing changes.
  c = ChooseInstalledEmulator(kNes, QStringLiteral("Missing"));
  EXPECT_FALSE(c.installed);
  EXPECT_EQ(SettingsIni->ReadString(QStringLiteral("lvEmuNES"), QStringLiteral("Name")), QStringLiteral("Empty"));
  // confVisible depends on name and platform: RetroArch on NES and mame on platform 23 show it,
  // mame on NES does not.
  EXPECT_TRUE(ChooseInstalledEmulator(kNes, QStringLiteral("RetroArch")).confVisible);
  EXPECT_FALSE(ChooseInstalledEmulator(kNes, QStringLiteral("mame")).confVisible);
  EXPECT_TRUE(ChooseInstalledEmulator(23, QStringLiteral("mame")).confVisible);
}
