/*
 * Tests the handling of libretro cores: how the emulator's executable picks 32- or 64-bit core
 * builds and the server path, how system ids map to platform numbers, and how core names and the
 * server's index are checked. Other tests read the description files, store the index in the main
 * database and offer only cores not yet installed. The rest download cores and description files
 * from a local HTTPS fixture. The fixture gives each test its own app folder with the main
 * database and empty CORES and INFO folders. Install tests publish files on the server first and
 * then check that every failure leaves the installed core as it was.
 */
#include "core/archive.h"
#include "core/libretro_cores.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/http_client.h"
#include "support/https_fixture.h"
#include "support/libretro_server.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

// Builds a description file with a leading comment line and a second corename line, so the tests
// can check that the first value of a repeated key is the one read.
QByteArray info(const char* name, const char* version, const char* system) {
  return QByteArray("# a comment\ncorename = \"") + name + "\"\ndisplay_version = \"" + version +
         "\"\nsystemid = \"" + system + "\"\ncorename = \"second\"\n";
}

class LibretroCoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllowHttpTransfers();
    m_app.openMainDB();
    cores = m_app.path() + QStringLiteral("EMU/MULTI/retroarch/CORES");
    infos = m_app.path() + QStringLiteral("EMU/MULTI/retroarch/INFO");
    QDir().mkpath(cores);
    QDir().mkpath(infos);
  }
  // The path comes from RetroArchCoresPath() for the program's own width, so it matches files
  // placed at server.root() plus that path without its leading slash.
  QString coreUrl(const QString& zip) const { return server.url(RetroArchCoresPath() + zip); }
  // What is in CORES besides the given files.
  QStringList coresEntries() const {
    // Hidden entries are listed too, so a leftover dot or temporary file from an install would
    // make the one-name comparisons fail.
    return QDir(cores).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  TempAppDir m_app;
  ScopedTestCa ca;
  HttpsFixture server;
  QString cores;
  QString infos;
};

// The start of an ELF file of the class byte given (1: 32-bit, 2: 64-bit),
// as long as a 64-bit header.
QByteArray elfHeader(char elfClass) {
  // The string is split because "\x7fELF" would read \x7fE as one hex escape; the length 4 is
  // given explicitly.
  QByteArray b("\x7f" "ELF", 4);
  // Offset 4 holds the class byte, then the data byte (1, little-endian) and the version byte; 4 +
  // 3 + 57 gives 64 bytes, the size of a 64-bit ELF header.
  b.append(elfClass).append('\x01').append('\x01');
  b.append(QByteArray(57, '\0'));
  return b;
}

}  // namespace

// The emulator's executable tells the width of the cores it loads: the
// class byte of its ELF header, through a link too; anything that is not an
// ELF executable of a known class leaves the program's own width.
TEST_F(LibretroCoresTest, TheEmulatorsExecutableTellsTheWidthOfItsCores) {
  // "1" on a 64-bit build and "0" otherwise; RetroArchIs64 falls back to this for anything it
  // cannot read as an ELF file.
  const QString own = sizeof(void*) == 8 ? QStringLiteral("1") : QStringLiteral("0");
  const QString dir = m_app.path() + QStringLiteral("EMU/MULTI/retroarch/");
  struct Case {
    const char* name;
    QByteArray bytes;
    int width;
    QString build;
  };
  // "magic-only" is too short to hold a class byte, classes 0 and 3 are neither 1 nor 2, and
  // "magic-wrong" differs only in the fourth magic byte.
  const Case cases[] = {
      {"elf32", elfHeader(1), 32, QStringLiteral("0")},
      {"elf64", elfHeader(2), 64, QStringLiteral("1")},
      {"script", "#!/bin/sh\nexec /usr/bin/retroarch \"$@\"\n", 0, own},
      {"magic-only", QByteArray("\x7f" "ELF", 4), 0, own},
      {"class-none", elfHeader(0), 0, own},
      {"class-unknown", elfHeader(3), 0, own},
      {"magic-wrong", QByteArray("\x7f" "ELG\x01\x01\x01", 7), 0, own},
      {"empty", QByteArray(), 0, own},
  };
  for (const Case& c : cases) {
    const QString path = dir + QLatin1String(c.name);
    writeFile(path, c.bytes);
    EXPECT_EQ(ExecutableWidth(path), c.width) << c.name;
    EXPECT_EQ(RetroArchIs64(path), c.build) << c.name;
  }
  // A link to the executable (a distribution's RetroArch linked in).
  ASSERT_TRUE(QFile::link(dir + QStringLiteral("elf32"), dir + QStringLiteral("linked")));
  // The link points at the 32-bit file, so on a 64-bit build "0" can only come from following the
  // link, not from the fallback.
  EXPECT_EQ(RetroArchIs64(dir + QStringLiteral("linked")), QStringLiteral("0"));
  // No file, a folder, a named pipe (never opened: that would wait for a
  // writer) and no name at all.
  ASSERT_EQ(mkfifo(QFile::encodeName(dir + QStringLiteral("pipe")).constData(), 0600), 0);
  // The second path is the folder itself; the empty QString stands for no name.
  for (const QString& path : {dir + QStringLiteral("missing"), dir, dir + QStringLiteral("pipe"), QString()}) {
    EXPECT_EQ(ExecutableWidth(path), 0) << path.toStdString();
    EXPECT_EQ(RetroArchIs64(path), own) << path.toStdString();
  }
#if defined(__x86_64__) || defined(__i386__)
  // "0" selects the i686 folder and "1" the x86_64 folder on x86 hosts.
  EXPECT_EQ(RetroArchCoresPath(QStringLiteral("0")), QStringLiteral("/nightly/linux/i686/latest/"));
  EXPECT_EQ(RetroArchCoresPath(QStringLiteral("1")), QStringLiteral("/nightly/linux/x86_64/latest/"));
#endif
  // With no argument the path is chosen for the program's own width.
  EXPECT_EQ(RetroArchCoresPath(), RetroArchCoresPath(own));
}

TEST(LibretroCores, SystemIdsMapToPlatforms) {
  // "NES" mapping to 0 shows ids are compared with their case; unknown and empty ids also give 0.
  const std::pair<const char*, int> cases[] = {{"nes", 1},        {"super_nes", 2},  {"dos", 24},
                                               {"atari_st", 37},  {"mega_drive", 6}, {"playstation2", 11},
                                               {"NES", 0},        {"n64", 0},        {"", 0}};
  for (const auto& [id, platform] : cases) EXPECT_EQ(RetroArchPL2ID(QLatin1String(id)), platform) << id;
}

TEST(LibretroCores, NamesFromTheServerBecomeOneCheckedFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"nestopia_libretro.so.zip", "nestopia_libretro"},
      {"mame2003_plus_libretro.so.zip", "mame2003_plus_libretro"},
      {"../../evil.so.zip", ""},
      {"sub/core.so.zip", ""},
      {"-rf.so.zip", ""},
      {".hidden.so.zip", ""},
      {"a b.so.zip", ""},
      {"core\\x.so.zip", ""},
      {"ядро.so.zip", ""},
  };
  // The ".so.zip" suffix is dropped. Any name with a path separator, backslash, leading dash or
  // dot, space or non-ASCII letter gives an empty string.
  for (const auto& [file, base] : cases) EXPECT_EQ(CoreBaseName(QString::fromUtf8(file)), QString::fromUtf8(base)) << file;

  // Each index line is a date, a second field and a file name. The line with a rejected name, the
  // line with no name and the empty line are skipped, and extra spaces are tolerated.
  const QVector<CoreIndexEntry> entries = ParseCoreIndex(QStringLiteral(
      "2024-01-02 abc nestopia_libretro.so.zip\n"
      "2024-01-02 abc ../../x.so.zip\n"
      "2024-01-02 abc\n"
      "\n"
      "2024-01-03  def   fceumm_libretro.so.zip  \n"));
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].archive, "nestopia_libretro.so.zip");
  EXPECT_EQ(entries[1].date, "2024-01-03");
  EXPECT_EQ(entries[1].archive, "fceumm_libretro.so.zip");
}

TEST_F(LibretroCoresTest, DescriptionFilesGiveNameVersionAndSystem) {
  writeFile(infos + QStringLiteral("/nestopia_libretro.info"), info("Nestopia", "1.51", "nes"));
  // A zip name is accepted and dll comes back without ".zip"; a plain .so name works as well.
  const TRetroCoreParam p = GetCoreParam(infos, QStringLiteral("nestopia_libretro.so.zip"));
  EXPECT_EQ(p.cname, "Nestopia");  // the first line of a key counts
  EXPECT_EQ(p.cver, "1.51");
  EXPECT_EQ(p.cpl, "nes");
  EXPECT_EQ(p.dll, "nestopia_libretro.so");
  const TRetroCoreParam missing = GetCoreParam(infos, QStringLiteral("other_libretro.so"));
  EXPECT_TRUE(missing.cname.isEmpty());
  EXPECT_EQ(missing.dll, "other_libretro.so");
  // This part runs only when debianNestopiaInfo() returns a path, checking that a real description
  // file yields system id "nes", platform 1.
  if (!debianNestopiaInfo().isEmpty()) {
    writeFile(infos + QStringLiteral("/nestopia_libretro.info"), readFile(debianNestopiaInfo()));
    EXPECT_EQ(RetroArchPL2ID(GetCoreParam(infos, QStringLiteral("nestopia_libretro.so")).cpl), 1);
  }
}

TEST_F(LibretroCoresTest, TheIndexFillsTheTableAndInstalledVersionsAreNotOffered) {
  writeFile(infos + QStringLiteral("/nestopia_libretro.info"), info("Nestopia", "1.51", "nes"));
  writeFile(infos + QStringLiteral("/fceumm_libretro.info"), info("FCEUmm", "2", "nes"));
  writeFile(infos + QStringLiteral("/odd_libretro.info"), info("Odd", "1", "wonderswan_unknown"));
  // A row for the current width stored before the index; the single core offered below shows it is
  // no longer offered once the index is stored.
  MainDB->exec(QStringLiteral("INSERT INTO retroarchcores(name,dll,ver,date,platform,x64)VALUES('old','old.so','1','2020-01-01',1,?)"),
               {RetroArchIs64().toInt()});
  const int stored = StoreCoreIndex(*MainDB,
                                    QStringLiteral("2024-01-02 a nestopia_libretro.so.zip\n"
                                                   "2024-02-03 b fceumm_libretro.so.zip\n"
                                                   "2024-02-03 c odd_libretro.so.zip\n"
                                                   "2024-02-03 d missing_libretro.so.zip\n"),
                                    infos, RetroArchIs64());
  // "wonderswan_unknown" maps to no platform and missing_libretro has no .info file, so two of the
  // four lines are stored.
  EXPECT_EQ(stored, 2);  // an unknown system and a core without description are left out
  // Installed: Nestopia of the listed date, FCEUmm of an older one.
  QVector<InstalledCore> installed = {{QStringLiteral("nestopia"), QStringLiteral("nestopia_libretro.so"), QStringLiteral("02.01.2024")},
                                      {QStringLiteral("FCEUmm"), QStringLiteral("fceumm_libretro.so"), QStringLiteral("01.01.2023")}};
  const QVector<AvailableCore> offered = AvailableCores(*MainDB, RetroArchIs64(), 1, installed);
  ASSERT_EQ(offered.size(), 1);
  EXPECT_EQ(offered[0].name, "FCEUmm");
  EXPECT_EQ(offered[0].dll, "fceumm_libretro.so");
  EXPECT_EQ(offered[0].date, "03.02.2024");
  // Platform 2 has no stored cores, so nothing is offered.
  EXPECT_TRUE(AvailableCores(*MainDB, RetroArchIs64(), 2, {}).isEmpty());
}

TEST_F(LibretroCoresTest, InstallPutsTheCoreInPlaceWithItsListedDate) {
  // Without the system's core file, 5000 bytes of 'c' stand in as the core.
  const QByteArray core = debianNestopiaCore().isEmpty() ? QByteArray(5000, 'c') : readFile(debianNestopiaCore());
  publishLibretro(server, {}, {{QStringLiteral("2024-01-02"), QStringLiteral("nestopia_libretro.so"), core}});
  // A stale file in place, so the test sees it replaced rather than merely created.
  writeFile(cores + QStringLiteral("/nestopia_libretro.so"), "old core");
  const CoreInstall r = InstallCore(coreUrl(QStringLiteral("nestopia_libretro.so.zip")), m_app.path() + QStringLiteral("TEMP"),
                                    cores, QStringLiteral("nestopia_libretro.so"), QDate(2024, 1, 2));
  ASSERT_EQ(r, CoreInstall::Installed);
  EXPECT_EQ(readFile(cores + QStringLiteral("/nestopia_libretro.so")), core);
  // The file's modification time is set to the listed date at local midnight.
  EXPECT_EQ(QFileInfo(cores + QStringLiteral("/nestopia_libretro.so")).lastModified(),
            QDateTime(QDate(2024, 1, 2), QTime(0, 0)));
  EXPECT_EQ(coresEntries(), QStringList{"nestopia_libretro.so"});
  // After the install TEMP holds nothing but what WithoutTrustBundle filters out.
  EXPECT_TRUE(
      WithoutTrustBundle(QDir(m_app.path() + QStringLiteral("TEMP")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
          .isEmpty());
}

TEST_F(LibretroCoresTest, AFailedOrShortDownloadNeverTouchesTheInstalledCore) {
  // A zip without the core, a file that is no zip, a truncated reply, an
  // empty reply and a missing file.
  makeZip(server.root() + RetroArchCoresPath().mid(1) + QStringLiteral("wrong.so.zip"),
          {{QStringLiteral("other_libretro.so"), "x"}});
  server.addFile(RetroArchCoresPath().mid(1) + QStringLiteral("garbage.so.zip"), QByteArray(3000, 'g'));
  // Both zips download whole but cannot be unpacked into the core; the /fault/ URLs give a
  // dropped, an empty and a 404 reply.
  const std::pair<QString, CoreInstall> cases[] = {
      {coreUrl(QStringLiteral("wrong.so.zip")), CoreInstall::UnpackFailed},
      {coreUrl(QStringLiteral("garbage.so.zip")), CoreInstall::UnpackFailed},
      {server.url(QStringLiteral("/fault/drop")), CoreInstall::DownloadFailed},
      {server.url(QStringLiteral("/fault/empty")), CoreInstall::DownloadFailed},
      {server.url(QStringLiteral("/fault/404")), CoreInstall::DownloadFailed},
  };
  writeFile(cores + QStringLiteral("/nestopia_libretro.so"), "installed core");
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(InstallCore(url, m_app.path() + QStringLiteral("TEMP"), cores, QStringLiteral("nestopia_libretro.so"),
                          QDate(2024, 1, 2)),
              expected)
        << url.toStdString();
    // After each failure the installed core keeps its bytes and no other entry appears in CORES.
    EXPECT_EQ(readFile(cores + QStringLiteral("/nestopia_libretro.so")), "installed core") << url.toStdString();
    EXPECT_EQ(coresEntries(), QStringList{"nestopia_libretro.so"}) << url.toStdString();
  }
  // A file name with "../" is refused as BadName, though the URL itself can be reached.
  EXPECT_EQ(InstallCore(coreUrl(QStringLiteral("wrong.so.zip")), m_app.path() + QStringLiteral("TEMP"), cores,
                        QStringLiteral("../nestopia_libretro.so"), QDate(2024, 1, 2)),
            CoreInstall::BadName);
}

// A core whose zip arrives whole but with one byte of the core changed is
// not installed: the reason says the archive is damaged.
TEST_F(LibretroCoresTest, ADamagedCoreArchiveIsNotInstalledAndSaysSo) {
  const QString zip = server.root() + RetroArchCoresPath().mid(1) + QStringLiteral("nestopia_libretro.so.zip");
  makeZip(zip, {{QStringLiteral("nestopia_libretro.so"), randomBytes(50000)}});
  QByteArray bytes = readFile(zip);
  // Random bytes barely compress, so offset 25000 of the roughly 50000-byte zip falls inside the
  // core's data; one bit is flipped there.
  bytes[25000] = static_cast<char>(bytes[25000] ^ 0x10);
  writeFile(zip, bytes);
  writeFile(cores + QStringLiteral("/nestopia_libretro.so"), "installed core");
  QString error;
  EXPECT_EQ(InstallCore(coreUrl(QStringLiteral("nestopia_libretro.so.zip")), m_app.path() + QStringLiteral("TEMP"), cores,
                        QStringLiteral("nestopia_libretro.so"), QDate(2024, 1, 2), {}, &error),
            CoreInstall::UnpackFailed);
  // The error starts with the damaged-archive text for the zip name; more may follow it.
  EXPECT_TRUE(error.startsWith(DamagedArchiveText(QStringLiteral("nestopia_libretro.so.zip")))) << error.toStdString();
  EXPECT_EQ(readFile(cores + QStringLiteral("/nestopia_libretro.so")), "installed core");
  EXPECT_EQ(coresEntries(), QStringList{"nestopia_libretro.so"});
}

TEST_F(LibretroCoresTest, DescriptionFilesAreReplacedOnlyByACompleteDownload) {
  writeFile(infos + QStringLiteral("/old_libretro.info"), info("Old", "1", "nes"));
  // A dropped download reports DownloadFailed and leaves the existing description file alone.
  EXPECT_EQ(UpdateCoreInfo(server.url(QStringLiteral("/fault/drop")), m_app.path() + QStringLiteral("TEMP"), infos),
            InfoUpdate::DownloadFailed);
  EXPECT_EQ(QDir(infos).entryList(QDir::Files), QStringList{"old_libretro.info"});
  publishLibretro(server, {{QStringLiteral("nestopia_libretro.info"), info("Nestopia", "1.51", "nes")},
                           {QStringLiteral("fceumm_libretro.info"), info("FCEUmm", "2", "nes")}},
                  {});
  EXPECT_EQ(UpdateCoreInfo(server.url(QStringLiteral("/assets/frontend/info.zip")), m_app.path() + QStringLiteral("TEMP"), infos),
            InfoUpdate::Updated);
  // A complete download replaces the folder's contents: old_libretro.info is gone and only the two
  // published files remain.
  EXPECT_EQ(QDir(infos).entryList(QDir::Files, QDir::Name), (QStringList{"fceumm_libretro.info", "nestopia_libretro.info"}));
}

TEST(LibretroCores, TheCoreArgumentNamesTheCoreUnderTheEmulatorFolder) {
  // The argument points RetroArch's -L option at the core under %EMU%/CORES.
  EXPECT_EQ(CoreArgument(QStringLiteral("nestopia_libretro.so")), "-L \"%EMU%/CORES/nestopia_libretro.so\"");
  EXPECT_EQ(CoreOfArgument(QStringLiteral("-L \"%EMU%/CORES/nestopia_libretro.so\"")), "nestopia_libretro.so");
  // An argument without the -L form names no core and gives an empty string.
  EXPECT_EQ(CoreOfArgument(QStringLiteral("--fullscreen")), "");
}
