/*
 * Tests the emulator job TAddEmulator against a local HTTPS server: installing an emulator and its
 * BIOS pack, adding a multi-system emulator to a second platform, updating with configuration
 * carried over, and deleting. The fixture builds a temporary app folder with a main database and a
 * settings file whose ServerUrl points at the test server, and installs a sink that records
 * messages, status texts, log lines and error windows. Most tests run a job on the test thread
 * through runJob, whose view callbacks record button toggles, list refreshes and selections; one
 * starts the job on its own thread. Job options come from install, for the web list, or
 * onInstalled, for the installed list with a button name. RewriteCFG and CarryOverEmulatorFiles
 * are also tested directly on plain temporary folders.
 */
#include "workers/add_emulator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <unistd.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>

#include "core/archive.h"
#include "core/app_folders.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/emulator_catalog.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "support/https_fixture.h"
#include "support/required_tools.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

using Tree = std::map<QString, QByteArray>;  // relative path -> content

class AddEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    AbortFlag = false;
    OnlineMode = true;
    app.openMainDB();
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Test.ini"));
    // SettingsIni is a raw pointer to the file owned by settings; TearDown clears it before the
    // fixture destroys the IniFile.
    SettingsIni = settings.get();
    // Points the program's server at the local HTTPS fixture; requestsFor counts what reached it.
    settings->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), server.baseUrl());
    server.addFile(QStringLiteral("update/update.php"), "1.60");  // the heartbeat
    // Creates the temp folder so tests can list it afterwards, where they expect nothing but the
    // trust bundle.
    QDir().mkpath(TempDir());
  }
  void TearDown() override {
    // A job may leave work on the global pool (an update removes the old folder in the
    // background); waiting keeps it from running into the next test's folder.
    QThreadPool::globalInstance()->waitForDone();
    // Cleared before the fixture's IniFile is destroyed, so the global never points at a deleted
    // object.
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
  }

  QString path(const QString& rel) const { return app.path() + rel; }
  bool exists(const QString& rel) const { return QFileInfo::exists(path(rel)); }
  void put(const QString& rel, const QByteArray& data = "x") const { app.writeFile(rel, data); }
  // Counts recorded requests whose path contains part; "/emu/" counts emulator archive downloads,
  // "/bios/" BIOS pack downloads.
  int requestsFor(const QString& part) const {
    int n = 0;
    for (const RecordedRequest& r : server.requests())
      if (r.path.contains(part)) ++n;
    return n;
  }
  // Lists the multiemuls table as name:platform ordered by platform, e.g. "mednafen 1.32:1"; an
  // empty list means no multi-system rows.
  QStringList multiRows() const {
    QStringList out;
    const ResultTablePtr t = MainDB->query(QStringLiteral("SELECT name || ':' || platform FROM multiemuls ORDER BY platform"));
    for (int i = 0; i < t->rowCount(); ++i) out << t->text(i, 0);
    return out;
  }

  // Runs one job on this thread, recording what it asked of the tab.
  int runJob(AddEmulatorOptions o) {
    // Only the callbacks the tests check are set; finished stays empty because Execute returns
    // when the job is done.
    AddEmulatorView view;
    view.setButtonsEnabled = [this](bool on) { buttons << on; };
    view.showEmulators = [this](int p) { refreshed << p; };
    view.selectInstalled = [this](const QString& n) { selected << n; };
    TAddEmulator job(std::move(o), std::move(view));
    // Execute runs the job body on this thread instead of start(), so its results are visible as
    // soon as it returns.
    job.Execute();
    return job.errorCode();
  }
  // Options for the add button with an entry of the web list selected; bios sets th_beb, which in
  // the first test also brings in the platform's BIOS pack.
  static AddEmulatorOptions install(int platform, const QString& name, bool bios = false) {
    AddEmulatorOptions o;
    o.th_btn = QStringLiteral("btnEmuAdd");
    o.platform = platform;
    o.webHasItems = true;
    o.webSelected = name;
    o.th_beb = bios;
    return o;
  }
  // Options for a button acting on an entry of the installed list, such as btnEmuBIOS or
  // btnEmuDel, with name selected.
  static AddEmulatorOptions onInstalled(const char* button, int platform, const QString& name) {
    AddEmulatorOptions o;
    o.th_btn = QLatin1String(button);
    o.platform = platform;
    o.installedHasItems = true;
    o.installedSelected = name;
    return o;
  }

  // Members are destroyed in reverse order, so the settings file, sink and server go before the
  // app folder object.
  TempAppDir app;
  ScopedTestCa ca;
  HttpsFixture server;
  RecordingSink sink;
  std::unique_ptr<IniFile> settings;
  // What the view was told: buttons gets false then true around each job, refreshed the platform
  // whose list is redrawn, selected the names chosen in the installed list.
  QList<bool> buttons;
  QList<int> refreshed;
  QStringList selected;
};

}  // namespace

TEST_F(AddEmulatorTest, InstallsOnItsOwnThreadWithBiosInTheEmulatorFolder) {
  server.addFile(QStringLiteral("emu/fceux 2.6.7z"), packed7z({{"fceux 2.6/fceux", "#!/bin/sh\n"}}));
  server.addFile(QStringLiteral("bios/nes.7z"), packed7z({{"disksys.rom", "BIOS"}}));

  // Atomic because finished is called from the job's thread while waitUntil reads it here.
  std::atomic<bool> done{false};
  AddEmulatorView view;
  view.setButtonsEnabled = [this](bool on) {
    buttons << on;
    if (!on) ElapsedTicks = 36610;  // the progress timer has run 1 h 1 min 1 s
  };
  view.showEmulators = [this](int p) { refreshed << p; };
  view.finished = [&done] { done = true; };
  // Owned here and deleted only after wait() has joined the thread; the view is moved into the
  // job.
  auto* job = new TAddEmulator(install(1, QStringLiteral("fceux 2.6"), true), std::move(view));
  job->start();
  // Polls for up to 60 s; a timeout fails the test before wait() could block forever.
  ASSERT_TRUE(waitUntil([&] { return done.load(); }, 60000));
  job->wait();
  EXPECT_EQ(job->errorCode(), 0);
  delete job;

  EXPECT_TRUE(exists(QStringLiteral("EMU/NES/fceux 2.6/fceux")));
  EXPECT_EQ(app.readFile(QStringLiteral("EMU/NES/fceux 2.6/disksys.rom")), "BIOS");  // NES: no "bios" folder
  // The downloaded archive is removed from TEMP, and the BIOS pack is not left in the emulator
  // folder.
  EXPECT_FALSE(exists(QStringLiteral("TEMP/fceux 2.6.7z")));
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/fceux 2.6/nes.7z")));
  EXPECT_EQ(buttons, (QList<bool>{false, true}));  // off for the whole job
  EXPECT_EQ(refreshed, QList<int>{1});
  // The tick count set when the buttons went off appears as 01:01:01 at the end of the status
  // text.
  EXPECT_TRUE(sink.statusTexts.contains("Emulator + BIOS \"fceux 2.6\" successfully installed 01:01:01"))
      << sink.statusTexts.join('\n').toStdString();
  // A single-platform emulator adds no multiemuls row.
  EXPECT_TRUE(multiRows().isEmpty());
  // The first message is the confirmation asked before downloading; the sink's default answer lets
  // the job go on, unlike IDNO later.
  EXPECT_EQ(sink.messages.first(), "Install emulator ?|Install emulator \"fceux 2.6\" ?|4");
}

// For platform 4 (EMU/GBA) the BIOS goes into a bios subfolder of the emulator, unlike NES above.
TEST_F(AddEmulatorTest, BiosGoesIntoTheBiosFolderOfOtherPlatforms) {
  put(QStringLiteral("EMU/GBA/vba/vba"));
  server.addFile(QStringLiteral("bios/gba.7z"), packed7z({{"gba_bios.bin", "GBA"}}));
  // The emulator itself must already be in place, so it is put there first; only the BIOS pack is
  // downloaded.
  EXPECT_EQ(runJob(onInstalled("btnEmuBIOS", 4, QStringLiteral("vba"))), 0);
  EXPECT_EQ(app.readFile(QStringLiteral("EMU/GBA/vba/bios/gba_bios.bin")), "GBA");
  EXPECT_FALSE(exists(QStringLiteral("EMU/GBA/vba/bios/gba.7z")));
  EXPECT_TRUE(sink.statusTexts.contains("BIOS for \"vba\" successfully installed"));
}

// A pack whose file would land where the emulator's folder holds a folder
// of that name is refused whole: no file or folder of it is written, and the
// one message names the path.
TEST_F(AddEmulatorTest, ABiosThatCannotLandWholeWritesNothing) {
  put(QStringLiteral("EMU/GBA/vba/vba"));
  // A user's folder carrying the name of one file of the pack; its content must survive.
  put(QStringLiteral("EMU/GBA/vba/bios/taken.bin/mine.txt"), "user's");
  // Entries sort before and after the clash, so a pack written in part would show up as aaa.bin or
  // zzz.
  server.addFile(QStringLiteral("bios/gba.7z"), packed7z({{"aaa.bin", "A"}, {"taken.bin", "T"}, {"zzz/z.bin", "Z"}}));
  // A refused BIOS still returns 0; the failure shows in the message, the status text and the
  // error log.
  EXPECT_EQ(runJob(onInstalled("btnEmuBIOS", 4, QStringLiteral("vba"))), 0);
  const QString text = QStringLiteral("BIOS for \"vba\" not installed: \"") + path(QStringLiteral("EMU/GBA/vba/bios/taken.bin")) +
                       QStringLiteral("\" could not be written");
  EXPECT_EQ(sink.messages.last(), QStringLiteral("ERROR|") + text + QStringLiteral("|16"));
  EXPECT_EQ(sink.statusTexts.last(), text);
  EXPECT_FALSE(exists(QStringLiteral("EMU/GBA/vba/bios/aaa.bin")));
  EXPECT_FALSE(exists(QStringLiteral("EMU/GBA/vba/bios/zzz")));
  EXPECT_EQ(app.readFile(QStringLiteral("EMU/GBA/vba/bios/taken.bin/mine.txt")), "user's");
  EXPECT_TRUE(app.readFile(QStringLiteral("LOG/error.log")).contains("GetEmuBios: cannot write "));

  // A file where the bios folder goes: refused too, the file kept.
  put(QStringLiteral("EMU/GBA/mgba/mgba"));
  // A plain file named bios sits where the BIOS folder would be created.
  put(QStringLiteral("EMU/GBA/mgba/bios"), "a file where the folder goes");
  EXPECT_EQ(runJob(onInstalled("btnEmuBIOS", 4, QStringLiteral("mgba"))), 0);
  EXPECT_EQ(app.readFile(QStringLiteral("EMU/GBA/mgba/bios")), "a file where the folder goes");
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("BIOS for \"mgba\" not installed: \"") +
                                        path(QStringLiteral("EMU/GBA/mgba/bios")) + QStringLiteral("\" could not be written"));
  // TEMP holds nothing but the trust bundle, so the unpacked pack was cleaned up on refusal too.
  EXPECT_EQ(WithoutTrustBundle(QDir(path(QStringLiteral("TEMP"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)),
            QStringList{});
}

TEST_F(AddEmulatorTest, MultiSystemEmulatorServesTwoPlatformsAndGoesWithTheLast) {
  // The catalog row has platform 0 and a multi column naming platforms 1 and 6, the two this test
  // installs for; it is installed under EMU/MULTI, not under a platform folder.
  MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform,multi)VALUES('mednafen 1.32',0,'!1!!6!')"));
  server.addFile(QStringLiteral("emu/mednafen 1.32.7z"), packed7z({{"mednafen 1.32/mednafen", "bin"}}));

  EXPECT_EQ(runJob(install(1, QStringLiteral("mednafen 1.32"))), 0);
  EXPECT_TRUE(exists(QStringLiteral("EMU/MULTI/mednafen 1.32/mednafen")));
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/mednafen 1.32")));
  // The second platform: the folder is there, nothing is downloaded, no BIOS.
  EXPECT_EQ(runJob(install(6, QStringLiteral("mednafen 1.32"), true)), 0);
  EXPECT_EQ(requestsFor(QStringLiteral("/emu/")), 1);
  EXPECT_EQ(requestsFor(QStringLiteral("/bios/")), 0);
  // One row per platform using the emulator, though it was downloaded once.
  EXPECT_EQ(multiRows(), (QStringList{"mednafen 1.32:1", "mednafen 1.32:6"}));

  // Deleting from one platform drops only its row; the shared folder stays while another row uses
  // it.
  EXPECT_EQ(runJob(onInstalled("btnEmuDel", 1, QStringLiteral("mednafen 1.32"))), 0);
  EXPECT_TRUE(exists(QStringLiteral("EMU/MULTI/mednafen 1.32/mednafen")));
  EXPECT_EQ(multiRows(), QStringList{"mednafen 1.32:6"});
  // The delete for the last platform removes the folder itself.
  EXPECT_EQ(runJob(onInstalled("btnEmuDel", 6, QStringLiteral("mednafen 1.32"))), 0);
  EXPECT_FALSE(exists(QStringLiteral("EMU/MULTI/mednafen 1.32")));
  EXPECT_TRUE(multiRows().isEmpty());
  EXPECT_TRUE(sink.infoTitles.contains("Emulator \"mednafen 1.32\" successfully deleted"));
}

TEST_F(AddEmulatorTest, UpdateCarriesConfigurationAndRenamesTheMultiEmulatorInTheOpenSettings) {
  const QString un = QStringLiteral("retroarch 1.0"), name = QStringLiteral("retroarch 1.1");
  // The new version is in the catalog; the old one is known only through its two multiemuls rows,
  // which the update must rename.
  MainDB->exec(QStringLiteral("INSERT INTO emuls(name,platform)VALUES(?,0)"), {name});
  MainDB->exec(QStringLiteral("INSERT INTO multiemuls(name,platform)VALUES(?,1),(?,6)"), {un, un});
  // The old folder holds configuration files, one named after the old version, a near miss x.in, a
  // cores folder and a bios folder; each is expected in the new folder afterwards.
  put(QStringLiteral("EMU/MULTI/retroarch 1.0/retroarch"), "old");
  put(QStringLiteral("EMU/MULTI/retroarch 1.0/x.ini"), "ini");
  put(QStringLiteral("EMU/MULTI/retroarch 1.0/config/y.CFG"), "cfg");
  put(QStringLiteral("EMU/MULTI/retroarch 1.0/config/retroarch 1.0.cfg"), "named");
  put(QStringLiteral("EMU/MULTI/retroarch 1.0/x.dll"), "dll");
  put(QStringLiteral("EMU/MULTI/retroarch 1.0/x.in"), "not ini");
  put(QStringLiteral("EMU/MULTI/retroarch 1.0/cores/nestopia_libretro.so"), "core");
  put(QStringLiteral("EMU/MULTI/retroarch 1.0/bios/scph.bin"), "bios");
  server.addFile(QStringLiteral("emu/retroarch 1.1.7z"),
                 packed7z({{"retroarch 1.1/retroarch", "new"}, {"retroarch 1.1/cores/readme.txt", "empty"}}));
  // Both sections use the old name as Name and as the prefix of their _Exe and _Cmd keys.
  for (const char* section : {"lvEmuNES", "lvEmuGEN"}) {
    settings->WriteString(section, QStringLiteral("Name"), un);
    settings->WriteString(section, un + QStringLiteral("_Exe"), QStringLiteral("retroarch"));
    settings->WriteString(section, un + QStringLiteral("_Cmd"), QStringLiteral("-L cores/x %ROM%"));
  }
  settings->WriteString(QStringLiteral("settings"), QStringLiteral("Note"), un);  // not an emulator setting
  // Writes the settings to the file before the job runs.
  settings->UpdateFile();

  AddEmulatorOptions o = install(1, name);
  o.th_btn = QStringLiteral("btnEmuUpd");
  o.installedHasItems = true;
  o.installedSelected = un;
  // updExt lists the configuration extensions back to back: .ini and .cfg here.
  o.updExt = QStringLiteral(".ini.cfg");
  EXPECT_EQ(runJob(o), 0);
  // Waits for the background removal of the old folder before checking it is gone.
  QThreadPool::globalInstance()->waitForDone();

  const QString n = QStringLiteral("EMU/MULTI/retroarch 1.1/");
  EXPECT_EQ(app.readFile(n + "retroarch"), "new");
  EXPECT_EQ(app.readFile(n + "x.ini"), "ini");
  EXPECT_EQ(app.readFile(n + "config/y.CFG"), "cfg");
  // The file named after the old version is renamed after the new one.
  EXPECT_EQ(app.readFile(n + "config/retroarch 1.1.cfg"), "named");
  // Files the new archive does not hold come along as they are.
  EXPECT_EQ(app.readFile(n + "x.dll"), "dll");
  EXPECT_EQ(app.readFile(n + "x.in"), "not ini");
  EXPECT_EQ(app.readFile(n + "cores/nestopia_libretro.so"), "core");  // the old cores replace the new folder
  // So the new archive's cores/readme.txt is gone.
  EXPECT_FALSE(exists(n + "cores/readme.txt"));
  EXPECT_EQ(app.readFile(n + "bios/scph.bin"), "bios");
  EXPECT_FALSE(exists(QStringLiteral("EMU/MULTI/retroarch 1.0")));  // removed in the background
  // Both multiemuls rows now carry the new name.
  EXPECT_EQ(multiRows(), (QStringList{"retroarch 1.1:1", "retroarch 1.1:6"}));
  // The installed list is told to select the new version.
  EXPECT_EQ(selected, QStringList{name});

  // The open settings hold the new name, and so does the file after the
  // program writes them at its end.
  EXPECT_EQ(settings->ReadString(QStringLiteral("lvEmuGEN"), QStringLiteral("Name")), name);
  // Writes the settings, closes them and rereads the file with a fresh IniFile to prove the rename
  // reached disk.
  settings->UpdateFile();
  settings.reset();
  SettingsIni = nullptr;
  IniFile reread(app.path() + QStringLiteral("CFG/Test.ini"));
  for (const char* section : {"lvEmuNES", "lvEmuGEN"}) {
    EXPECT_EQ(reread.ReadString(section, QStringLiteral("Name")), name);
    EXPECT_EQ(reread.ReadString(section, name + QStringLiteral("_Cmd")), "-L cores/x %ROM%");
    // The old-name keys are gone, not copied beside the new ones.
    EXPECT_FALSE(reread.ValueExists(section, un + QStringLiteral("_Exe")));
  }
  EXPECT_EQ(reread.ReadString(QStringLiteral("settings"), QStringLiteral("Note")), un);
}

TEST(RewriteCfg, RenamesOnlyBelowTheEmulatorFolder) {
  QTemporaryDir tmp;
  // The program's own folder carries the old emulator name too.
  const QString base = tmp.path() + QStringLiteral("/snes9x 1.60/EMU/SNES/");
  // The tmp path above the emulator folder holds the old name too; only names below oldDir may
  // change, so no snes9x 1.62 folder appears under tmp.
  const QString oldDir = base + QStringLiteral("snes9x 1.60"), newDir = base + QStringLiteral("snes9x 1.62");
  QDir().mkpath(oldDir + QStringLiteral("/snes9x 1.60 saves"));
  QDir().mkpath(newDir);
  for (const char* f : {"/snes9x 1.60.ini", "/snes9x 1.60 saves/pad.cfg"}) {
    QFile file(oldDir + QLatin1String(f));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("c");
  }
  // Both a config file named after the emulator and a folder whose name contains it are renamed
  // into newDir.
  RewriteCFG(oldDir, newDir, QStringLiteral("snes9x 1.60"), QStringLiteral("snes9x 1.62"), QStringLiteral(".ini.cfg"));
  EXPECT_TRUE(QFileInfo::exists(newDir + QStringLiteral("/snes9x 1.62.ini")));
  EXPECT_TRUE(QFileInfo::exists(newDir + QStringLiteral("/snes9x 1.62 saves/pad.cfg")));
  EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/snes9x 1.62")));
}

TEST_F(AddEmulatorTest, HostileArchivesAndNamesWriteNothingOutside) {
  server.addFile(QStringLiteral("emu/evil.7z"),
                 packed7z({{"evil/evil.exe", "x"}, {"evil/payload.txt", "p"}}, {{"evil/payload.txt", "../payload.txt"}}));
  // An archive with an entry whose name climbs out of its folder (../payload.txt) is refused with
  // code 2, and not even the emulator's own folder is unpacked.
  EXPECT_EQ(runJob(install(1, QStringLiteral("evil"))), 2);
  EXPECT_FALSE(exists(QStringLiteral("EMU/payload.txt")));
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/evil")));
  EXPECT_EQ(sink.messages.last(), "ERROR|Emulator not received\r\nThe archive \"evil.7z\" could not be unpacked|16");

  // Names from the server that are not one path component are never used.
  server.clearRequests();
  // Each name is refused with code 3 before any download, with exactly one message and no error
  // window.
  for (const char* bad : {"../../escape", "a/b", ".."}) {
    const qsizetype before = sink.messages.size(), windowsBefore = sink.errorWindows.size();
    EXPECT_EQ(runJob(install(1, QString::fromUtf8(bad))), 3) << bad;
    ASSERT_EQ(sink.messages.size(), before + 1) << bad;
    EXPECT_EQ(sink.errorWindows.size(), windowsBefore) << bad;  // one message, no log window beside it
    EXPECT_EQ(sink.messages.last(), QStringLiteral("ERROR|The emulator name \"") + QString::fromUtf8(bad) +
                                        QStringLiteral("\" sent by the server is not a valid folder name: nothing was "
                                                       "downloaded|16"));
  }
  // No emulator archive was requested for any of them.
  EXPECT_EQ(requestsFor(QStringLiteral("/emu/")), 0);
  put(QStringLiteral("EMU/NES/keep/keep.exe"));
  // Deleting an installed entry named .. returns 0 and leaves the NES folder's contents and the
  // database in place.
  EXPECT_EQ(runJob(onInstalled("btnEmuDel", 1, QStringLiteral(".."))), 0);
  EXPECT_TRUE(exists(QStringLiteral("EMU/NES/keep/keep.exe")));
  EXPECT_TRUE(exists(QStringLiteral("DB/GAMES.DB")));
}

TEST_F(AddEmulatorTest, ErrorCodesTellWhichStepFailed) {
  // Code 3 for a download that fails, 1 for an archive without the emulator's folder, 2 for data
  // that cannot be unpacked.
  EXPECT_EQ(runJob(install(1, QStringLiteral("missing"))), 3);  // 404
  server.addFile(QStringLiteral("emu/wrongdir.7z"), packed7z({{"other/other.exe", "x"}}));
  EXPECT_EQ(runJob(install(1, QStringLiteral("wrongdir"))), 1);
  // Nothing of the refused archive is left, in EMU or in TEMP.
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/other")));
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/wrongdir")));
  EXPECT_TRUE(
      WithoutTrustBundle(QDir(TempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)).isEmpty());
  server.addFile(QStringLiteral("emu/broken.7z"), "not an archive at all");
  EXPECT_EQ(runJob(install(1, QStringLiteral("broken"))), 2);
  // One box for each, saying the reason.
  EXPECT_EQ(sink.messages.filter("ERROR|Emulator not received\r\n").size(), 3);

  // A "No" to the question downloads nothing.
  sink.answer = IDNO;
  server.clearRequests();
  EXPECT_EQ(runJob(install(1, QStringLiteral("wrongdir"))), 0);
  EXPECT_EQ(requestsFor(QStringLiteral("/emu/")), 0);
}

TEST_F(AddEmulatorTest, PairedPlatformsInstallWhereTheGameStartLooks) {
  server.addFile(QStringLiteral("emu/genplus.7z"), packed7z({{"genplus/genplus.exe", "x"}}));
  // Platform 10 installs under EMU/GEN, where InstalledEmulators(10) then finds it.
  EXPECT_EQ(runJob(install(10, QStringLiteral("genplus"))), 0);  // Sega CD
  EXPECT_TRUE(exists(QStringLiteral("EMU/GEN/genplus/genplus.exe")));
  EXPECT_EQ(InstalledEmulators(10), QStringList{"genplus"});
}

TEST_F(AddEmulatorTest, AFolderInUseIsReportedAndKept) {
  put(QStringLiteral("EMU/NES/locked/locked.exe"));
  const QString dir = path(QStringLiteral("EMU/NES/locked")), file = dir + QStringLiteral("/locked.exe");
  // A file that cannot be removed: a read-only folder, or for root an
  // immutable file.
  const bool root = geteuid() == 0;
  if (root) {
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}) != 0)
      KV_SKIP_MISSING_TOOL("chattr cannot mark a file immutable here");
  } else {
    // Without write permission on the folder, its entries cannot be removed.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }
  EXPECT_EQ(runJob(onInstalled("btnEmuDel", 1, QStringLiteral("locked"))), 0);
  // Restored before any check, so the temporary app folder can be removed afterwards.
  if (root)
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
  else
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(QFileInfo::exists(file));
  ASSERT_FALSE(sink.messages.isEmpty());
  // The delete reports the partial removal but still returns 0, refreshes the list once and turns
  // the buttons back on.
  EXPECT_TRUE(sink.messages.last().startsWith("ERROR|Emulator \"locked\" has not been completely removed!\r\n"));
  EXPECT_EQ(refreshed, QList<int>{1});
  EXPECT_EQ(buttons, (QList<bool>{false, true}));
}

TEST_F(AddEmulatorTest, AnArchiveReachesOnlyItsOwnEmulatorsFolder) {
  // Another emulator is installed with the user's configuration.
  put(QStringLiteral("EMU/NES/nestopia/nestopia.cfg"), "user's keys");
  put(QStringLiteral("EMU/NES/nestopia/nestopia.exe"), "nestopia");
  // The archive also holds another emulator's folder and a file at its top level; only fceux/ may
  // be unpacked.
  server.addFile(QStringLiteral("emu/fceux.7z"),
                 packed7z({{"fceux/fceux.exe", "fceux"},
                         {"nestopia/nestopia.cfg", "archive's keys"},
                         {"nestopia/extra.dll", "extra"},
                         {"stray.txt", "stray"}}));
  EXPECT_EQ(runJob(install(1, QStringLiteral("fceux"))), 0);
  EXPECT_EQ(app.readFile(QStringLiteral("EMU/NES/fceux/fceux.exe")), "fceux");
  // The other emulator's configuration keeps the user's content.
  EXPECT_EQ(app.readFile(QStringLiteral("EMU/NES/nestopia/nestopia.cfg")), "user's keys");
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/nestopia/extra.dll")));
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/stray.txt")));
  // EMU/NES holds exactly the two emulator folders afterwards.
  EXPECT_EQ(QDir(path(QStringLiteral("EMU/NES"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{"fceux", "nestopia"}));
  EXPECT_TRUE(
      WithoutTrustBundle(QDir(TempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)).isEmpty());

  // A broken archive leaves nothing either.
  server.addFile(QStringLiteral("emu/broken.7z"), "not an archive at all");
  EXPECT_EQ(runJob(install(1, QStringLiteral("broken"))), 2);
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/broken")));
  EXPECT_TRUE(
      WithoutTrustBundle(QDir(TempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)).isEmpty());
}

TEST_F(AddEmulatorTest, AnUpdateKeepsTheUsersSavesStatesAndScreenshots) {
  const QString un = QStringLiteral("fceux 2.5"), name = QStringLiteral("fceux 2.6");
  // User data an update must keep: saves, states, screenshots, a dot file, a non-ASCII file name,
  // and a palette the new archive also ships.
  const Tree old = {
      {"fceux.exe", "old exe"},          {"fceux.cfg", "user's config"},
      {"sav/Contra.sav", "battery"},     {"fcs/Contra.fc0", "state"},
      {"snaps/Contra-0.png", "shot"},    {".hidden", "dot file"},
      {"cheats/Контра.cht", "cheats"},   {"palettes/custom.pal", "palette"},
  };
  for (const auto& [rel, data] : old) put(QStringLiteral("EMU/NES/") + un + QLatin1Char('/') + rel, data);
  QDir().mkpath(path(QStringLiteral("EMU/NES/") + un + QStringLiteral("/movies")));  // an empty folder
  server.addFile(QStringLiteral("emu/fceux 2.6.7z"),
                 packed7z({{"fceux 2.6/fceux.exe", "new exe"}, {"fceux 2.6/palettes/custom.pal", "shipped palette"}}));
  AddEmulatorOptions o = install(1, name);
  o.th_btn = QStringLiteral("btnEmuUpd");
  o.installedHasItems = true;
  o.installedSelected = un;
  // With only .cfg as configuration, fceux.cfg is carried as configuration and the rest as files
  // the new archive lacks.
  o.updExt = QStringLiteral(".cfg");
  EXPECT_EQ(runJob(o), 0);
  QThreadPool::globalInstance()->waitForDone();

  const QString n = QStringLiteral("EMU/NES/fceux 2.6/");
  const struct {
    const char* rel;
    const char* content;
  } expected[] = {
      {"fceux.exe", "new exe"},             // the new version's file
      {"fceux.cfg", "user's config"},       // configuration carried as before
      {"palettes/custom.pal", "shipped palette"},
      {"sav/Contra.sav", "battery"},        {"fcs/Contra.fc0", "state"},
      {"snaps/Contra-0.png", "shot"},       {".hidden", "dot file"},
      {"cheats/Контра.cht", "cheats"},
  };
  // The shipped palette wins over the user's: a file in both keeps the new archive's version.
  for (const auto& e : expected)
    EXPECT_EQ(app.readFile(n + QString::fromUtf8(e.rel)), QByteArray(e.content)) << e.rel;
  // An empty folder of the old version is carried too.
  EXPECT_TRUE(QFileInfo(path(n + QStringLiteral("movies"))).isDir());
  // The old version's folder is removed once everything has moved.
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/") + un));
}

TEST(CarryOverEmulatorFiles, AFileThatCannotMoveKeepsTheOldFolder) {
  QTemporaryDir tmp;
  const QString oldDir = tmp.path() + QStringLiteral("/old"), newDir = tmp.path() + QStringLiteral("/new");
  const QString sav = oldDir + QStringLiteral("/sav"), file = sav + QStringLiteral("/a.sav");
  QDir().mkpath(sav);
  QDir().mkpath(newDir);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("battery");
  f.close();
  // A file that cannot be moved: a read-only folder, or for root an
  // immutable file.
  const bool root = geteuid() == 0;
  if (root) {
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}) != 0)
      KV_SKIP_MISSING_TOOL("chattr cannot mark a file immutable here");
  } else {
    QFile::setPermissions(sav, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }
  // Returns false when a file cannot be moved, and the old folder keeps it.
  const bool carried = CarryOverEmulatorFiles(oldDir, newDir);
  if (root)
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
  else
    QFile::setPermissions(sav, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_FALSE(carried);
  EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(AddEmulatorTest, ADeleteAfterAStoppedJobStillDeletes) {
  put(QStringLiteral("EMU/NES/fceux/fceux.exe"));
  put(QStringLiteral("EMU/NES/fceux/sub/deep/file.bin"));
  AbortFlag = true;  // the user pressed STOP during an earlier job
  // A leftover AbortFlag must not stop the delete halfway: the whole tree, sub/deep included, is
  // expected gone.
  EXPECT_EQ(runJob(onInstalled("btnEmuDel", 1, QStringLiteral("fceux"))), 0);
  EXPECT_FALSE(exists(QStringLiteral("EMU/NES/fceux")));
  EXPECT_TRUE(sink.messages.filter(QStringLiteral("has not been completely removed")).isEmpty());
  EXPECT_EQ(sink.infoTitles.last(), QStringLiteral("Emulator \"fceux\" successfully deleted"));
}

// An install that fails says why in words in the user's language: in the
// one box under its heading, on the status line and the headline, in the
// panel's log and in the error log (with the detail beside it); nothing of
// it is left in EMU or in TEMP. The download is cut off halfway by the
// server; the other archives lack the emulator's folder or are no archive.
TEST_F(AddEmulatorTest, AFailedInstallSaysWhyInWordsOnScreenAndInTheLog) {
  // Random bytes barely compress, so the archive exceeds 300000 bytes and sending half of it is a
  // real cut.
  const QByteArray whole = packed7z({{"cut/cut.exe", randomBytes(300000)}});
  ASSERT_GT(whole.size(), 300000);
  // A second server whose cut.7z handler declares the full length, sends only the first half, then
  // returns false on the next call, which ends the connection.
  HttpsFixture cutting(QStringLiteral("127.0.0.1"), [whole](httplib::Server& s) {
    s.Get("/emu/cut.7z", [whole](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(static_cast<size_t>(whole.size()), "application/octet-stream",
                               [whole](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;  // the connection goes halfway
                                 sink.write(whole.constData(), static_cast<size_t>(whole.size() / 2));
                                 return true;
                               });
    });
  });
  cutting.addFile(QStringLiteral("update/update.php"), "1.60");
  cutting.addFile(QStringLiteral("emu/wrongdir.7z"), packed7z({{"other/other.exe", "x"}}));
  cutting.addFile(QStringLiteral("emu/broken.7z"), "not an archive at all");
  // Switches ServerUrl so the following jobs talk to this server instead of the fixture's.
  settings->WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), cutting.baseUrl());
  // Each case: the entry name, the expected job code, the reason shown to the user and the detail
  // written beside it in the error log.
  const struct {
    const char* name;
    int code;
    QString reason, detail;
  } cases[] = {
      {"cut", 3, "the download of \"cut.7z\" failed or was cut short",
       "TAddEmulator: download failed: " + cutting.url(QStringLiteral("/emu/cut.7z"))},
      {"wrongdir", 1, "the archive \"wrongdir.7z\" holds no folder \"wrongdir\"",
       "TAddEmulator: wrongdir.7z holds no folder \"wrongdir\""},
      {"broken", 2, "File \"broken.7z\" is not an archive of a known kind",
       "TAddEmulator: broken.7z could not be unpacked: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so exactly one panel line is expected for each.
    sink.logLines.clear();
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(runJob(install(1, name)), c.code);
    const QString line = QStringLiteral("Emulator not received: ") + c.reason;
    QString boxed = c.reason;
    // The box starts the reason with a capital: "the download..." becomes "The download...".
    boxed[0] = boxed[0].toUpper();
    EXPECT_EQ(sink.messages.last(), QStringLiteral("ERROR|Emulator not received\r\n") + boxed + QStringLiteral("|16"));
    EXPECT_FALSE(sink.messages.last().contains(QStringLiteral("CODE")));
    EXPECT_EQ(sink.statusTexts.last(), line);
    EXPECT_EQ(sink.infoTitles.last(), line);
    EXPECT_EQ(sink.logLines.size(), 1);
    EXPECT_TRUE(sink.logLines.value(0).endsWith(QStringLiteral("] ") + line)) << sink.logLines.join('\n').toStdString();
    const QString errors = QString::fromUtf8(app.readFile(QStringLiteral("LOG/error.log")));
    EXPECT_TRUE(errors.contains(line)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(c.detail)) << errors.toStdString();
    EXPECT_FALSE(exists(QStringLiteral("EMU/NES/") + name));
    EXPECT_TRUE(
        WithoutTrustBundle(QDir(TempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)).isEmpty());
  }
  // The cut download was actually attempted on the cutting server.
  EXPECT_GE(cutting.count(QStringLiteral("/emu/cut.7z")), 1);

  // In the other language the heading and the reason are its own.
  app.writeFile(QStringLiteral("LANG/Russian.ini"), readFile(QStringLiteral(KV_SOURCE_DIR "/data/LANG/Russian.ini")));
  OpenLanguageFile(QStringLiteral("Russian.ini"));
  const int code = runJob(install(1, QStringLiteral("wrongdir")));
  CloseLanguageFile();
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(sink.messages.last().contains(QStringLiteral("|Эмулятор не получен\r\nВ архиве \"wrongdir.7z\" нет папки \"wrongdir\"|")))
      << sink.messages.last().toStdString();
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("Эмулятор не получен: в архиве \"wrongdir.7z\" нет папки \"wrongdir\""));
}

namespace {

// What "7zz t" says of an archive: its output and exit code.
QString SevenZipTest(const QByteArray& bytes, int* exitCode) {
  // Writes the bytes to a temporary t.7z and runs the archive tool's t command on it, with stdout
  // and stderr merged.
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/t.7z");
  writeFile(path, bytes);
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(ArchiveToolPath(), {QStringLiteral("t"), QStringLiteral("-bso1"), QStringLiteral("--"), path});
  // Waits up to 60 s for the tool to end.
  p.waitForFinished(60000);
  *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAll());
}

}  // namespace

// A BIOS pack that 7-Zip made but that arrives damaged (cut short, or with
// one byte of a file's data changed so that its CRC no longer matches) is
// not installed: the user's BIOS folder keeps exactly what it held, TEMP is
// left empty, and the failure names the archive on screen and in the logs.
TEST_F(AddEmulatorTest, ADamagedBiosPackInstallsNothing) {
  put(QStringLiteral("EMU/GBA/vba/vba"));
  put(QStringLiteral("EMU/GBA/vba/bios/gba_bios.bin"), "the user's BIOS");
  // Random bytes behind a readable prefix; the prefix locates the file's data in the stored
  // archive.
  const QByteArray payload = QByteArray("GBA BIOS ") + randomBytes(60000);
  QTemporaryDir made;
  const QString packed = made.path() + QStringLiteral("/gba.7z");
  // Stored, not compressed: the file's bytes stand in the archive as they are.
  make7z(packed, {{QStringLiteral("gba_bios.bin"), payload}, {QStringLiteral("extra/readme.txt"), "read me"}},
         {QStringLiteral("-mx=0")});
  const QByteArray whole = readFile(packed);
  // Finds where the first 64 payload bytes stand; -1 or 0 means the search failed.
  const qsizetype at = whole.indexOf(payload.left(64));
  ASSERT_GT(at, 0);
  QByteArray flipped = whole;
  // Flips bits of one byte 30000 bytes into the stored payload, well inside its 60009 bytes; XOR
  // with a nonzero value always changes it.
  flipped[at + 30000] = static_cast<char>(flipped[at + 30000] ^ 0x5A);
  // A pack cut short cannot be listed; one whose data fails its CRC is
  // said to be damaged.
  const struct {
    const char* what;
    QByteArray bytes;
    const char* sevenZipSays;
    QString text;
  } cases[] = {
      {"cut short", whole.left(whole.size() / 2), nullptr,
       QStringLiteral("BIOS for \"vba\" not installed: ") + DamagedArchiveText(QStringLiteral("gba.7z"))},
      {"one byte changed", flipped, "CRC Failed",
       QStringLiteral("BIOS for \"vba\" not installed: ") + DamagedArchiveText(QStringLiteral("gba.7z"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The pack is damaged by 7-Zip's own judgement.
    int exitCode = 0;
    // Each damaged pack must first fail 7-Zip's own test, and the changed byte must be named as a
    // CRC failure, before the job is tried.
    const QString verdict = SevenZipTest(c.bytes, &exitCode);
    ASSERT_NE(exitCode, 0) << verdict.toStdString();
    if (c.sevenZipSays) ASSERT_TRUE(verdict.contains(QLatin1String(c.sevenZipSays))) << verdict.toStdString();
    server.addFile(QStringLiteral("bios/gba.7z"), c.bytes);
    sink.logLines.clear();
    // A damaged pack still returns 0; the failure is reported by text only.
    EXPECT_EQ(runJob(onInstalled("btnEmuBIOS", 4, QStringLiteral("vba"))), 0);
    const QString& text = c.text;
    EXPECT_EQ(sink.messages.last(), QStringLiteral("ERROR|") + text + QStringLiteral("|16"));
    EXPECT_EQ(sink.statusTexts.last(), text);
    EXPECT_EQ(sink.infoTitles.last(), text);
    // The failure text appears once among the panel's log lines.
    EXPECT_EQ(sink.logLines.filter(text).size(), 1) << sink.logLines.join('\n').toStdString();
    const QString errors = QString::fromUtf8(app.readFile(QStringLiteral("LOG/error.log")));
    EXPECT_TRUE(errors.contains(text)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("GetEmuBios: gba.7z could not be unpacked: "))) << errors.toStdString();
    QStringList files;
    QDirIterator it(path(QStringLiteral("EMU/GBA/vba")), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(path(QStringLiteral("EMU/GBA/vba"))).relativeFilePath(it.next());
    files.sort();
    // The emulator folder holds exactly what it did: no extra/readme.txt, and the user's BIOS
    // unchanged.
    EXPECT_EQ(files, (QStringList{"bios", "bios/gba_bios.bin", "vba"}));
    EXPECT_EQ(app.readFile(QStringLiteral("EMU/GBA/vba/bios/gba_bios.bin")), "the user's BIOS");
    EXPECT_EQ(WithoutTrustBundle(
                  QDir(path(QStringLiteral("TEMP"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
              QStringList{});
  }
}
