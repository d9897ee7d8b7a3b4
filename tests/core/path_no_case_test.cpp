// The one lookup of the user's files whatever the letter case of their
// names, and the files of the core subsystem found through it: the DOSBox
// configuration, a core's description, a disc folder's archive.
#include "core/path_no_case.h"

#include <QDir>
#include <gtest/gtest.h>

#include "core/dosbox_conf.h"
#include "core/emulator_launch.h"
#include "core/libretro_cores.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

class PathNoCaseTest : public ::testing::Test {
 protected:
  QString path(const QString& rel) const { return app.path() + rel; }
  void put(const QString& rel, const QByteArray& bytes = "x") const { app.writeFile(rel, bytes); }
  TempAppDir app;
};

}  // namespace

TEST_F(PathNoCaseTest, FindsEachPartInAnyCaseAndNothingElse) {
  put(QStringLiteral("MUSIC/NES/LINUS.NSF"));
  put(QStringLiteral("MUSIC/NES/Mike.nsf/track.mp3"));  // a folder with a music file's name
  put(QStringLiteral("CFG/DOSBox.Conf"));
  const struct {
    const char* asked;
    const char* found;  // empty: none
  } cases[] = {
      {"MUSIC/NES/LINUS.nsf", "MUSIC/NES/LINUS.NSF"},
      {"music/nes/linus.nsf", "MUSIC/NES/LINUS.NSF"},
      {"MUSIC/NES/LINUS.NSF", "MUSIC/NES/LINUS.NSF"},
      {"MUSIC/NES/LINUS.nsfe", ""},
      {"MUSIC/SNES/LINUS.nsf", ""},
      {"cfg/dosbox.conf", "CFG/DOSBox.Conf"},
      {"Music/Nes/", "MUSIC/NES/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const QString want = *c.found ? path(QLatin1String(c.found)) : QString();
    EXPECT_EQ(FindPathNoCase(path(QLatin1String(c.asked))), want);
    EXPECT_EQ(ResolvePathNoCase(path(QLatin1String(c.asked))), *c.found ? want : path(QLatin1String(c.asked)));
  }
  // The entry alone: the folder is taken as written.
  EXPECT_EQ(FindEntryNoCase(path(QStringLiteral("MUSIC/NES")), QStringLiteral("linus.nsf")),
            path(QStringLiteral("MUSIC/NES/LINUS.NSF")));
  EXPECT_TRUE(FindEntryNoCase(path(QStringLiteral("music/nes")), QStringLiteral("linus.nsf")).isEmpty());
  // The extensions in their order; a folder of that name is no file.
  QString ext;
  EXPECT_EQ(FindFileWithExt(path(QStringLiteral("MUSIC/NES/linus")), {QStringLiteral("nsfe"), QStringLiteral("nsf")}, &ext),
            path(QStringLiteral("MUSIC/NES/LINUS.NSF")));
  EXPECT_EQ(ext, QStringLiteral("nsf"));
  EXPECT_TRUE(FindFileWithExt(path(QStringLiteral("MUSIC/NES/Mike")), {QStringLiteral("nsf")}, &ext).isEmpty());
  EXPECT_TRUE(ext.isEmpty());
}

TEST_F(PathNoCaseTest, FolderEntriesListOnceAndFindInAnyCase) {
  put(QStringLiteral("IMAGES/BASE/NES/Contra/POS.jpg"));
  put(QStringLiteral("IMAGES/BASE/NES/КОНТРА/pos.JPG"));
  const FolderEntries entries(path(QStringLiteral("IMAGES/BASE/NES")));
  EXPECT_EQ(entries.find(QStringLiteral("contra")), path(QStringLiteral("IMAGES/BASE/NES/Contra")));
  EXPECT_EQ(entries.find(QStringLiteral("контра")), path(QStringLiteral("IMAGES/BASE/NES/КОНТРА")));
  EXPECT_TRUE(entries.find(QStringLiteral("Zelda")).isEmpty());
  // Made after the listing: found under its exact name.
  put(QStringLiteral("IMAGES/BASE/NES/Zelda/POS.jpg"));
  EXPECT_EQ(entries.find(QStringLiteral("Zelda")), path(QStringLiteral("IMAGES/BASE/NES/Zelda")));
  EXPECT_TRUE(FolderEntries(path(QStringLiteral("none"))).find(QStringLiteral("x")).isEmpty());
}

// Each kind of the core's user files, named in other letter case than the
// program builds, is the file the program uses.
TEST_F(PathNoCaseTest, TheCoresUserFilesAreFoundInAnyCase) {
  // DOSBox: the configuration the window reads and the command line names.
  EXPECT_EQ(DosBoxConfPath(), path(QStringLiteral("CFG/dosbox.conf")));
  put(QStringLiteral("CFG/DOSBox.CONF"), "[cpu]\ncycles=max\n");
  EXPECT_EQ(DosBoxConfPath(), path(QStringLiteral("CFG/DOSBox.CONF")));
  DosBoxConf conf;
  QString error;
  ASSERT_TRUE(conf.load(DosBoxConfPath(), &error)) << error.toStdString();
  EXPECT_EQ(conf.value(QStringLiteral("cpu"), QStringLiteral("cycles"), QString()), QStringLiteral("max"));
  EXPECT_EQ(ExpandDosBoxVars(QStringLiteral("-conf %DOSCNF%"), QStringLiteral("DOS"), path(QStringLiteral("ROMs/DOS")),
                             QStringLiteral("dosbox")),
            QStringLiteral("-conf ") + path(QStringLiteral("CFG/DOSBox.CONF")));

  // A core's description beside a core the user copied in.
  const QString infos = path(QStringLiteral("EMU/MULTI/retroarch/info"));
  put(QStringLiteral("EMU/MULTI/retroarch/info/Nestopia_Libretro.INFO"),
      "corename = \"Nestopia\"\ndisplay_version = \"1.52\"\nsystemid = \"nes\"\n");
  const TRetroCoreParam p = GetCoreParam(infos, QStringLiteral("nestopia_libretro.so"));
  EXPECT_EQ(p.cname, QStringLiteral("Nestopia"));
  EXPECT_EQ(p.cver, QStringLiteral("1.52"));
  put(QStringLiteral("EMU/MULTI/retroarch/cores/nestopia_libretro.SO"));
  const QVector<InstalledCore> installed =
      InstalledCores(path(QStringLiteral("EMU/MULTI/retroarch/cores")), infos, 1);
  ASSERT_EQ(installed.size(), 1);
  EXPECT_EQ(installed[0].name, QStringLiteral("Nestopia"));
}
