#include "core/dosbox_conf.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace kv;

namespace {

const QByteArray kFile =
    "# This is the configuration file for DOSBox 0.74-3.\r\n"
    "[sdl]\r\n"
    "#       fullscreen: Start dosbox directly in fullscreen.\r\n"
    "fullscreen=false\r\n"
    "output = opengl\r\n"
    "unknownoption=42\r\n"
    "\r\n"
    "[cpu]\r\n"
    "core=auto\r\n"
    "cycles=fixed 3000\r\n"
    "\r\n"
    "[autoexec]\r\n"
    "# Lines in this section will be run at startup.\r\n"
    "mount c /games\r\n";

}  // namespace

TEST(DosBoxConf, TheTableHasEverySettingOnce) {
  const QVector<DosBoxSetting>& all = DosBoxSettings();
  EXPECT_EQ(all.size(), 64);
  QSet<QString> names, sections;
  for (const DosBoxSetting& s : all) {
    names.insert(DosBoxControlName(s));
    sections.insert(s.section);
    if (s.kind == DosBoxKind::Choice) EXPECT_TRUE(s.choices.contains(s.def)) << s.key.toStdString();
  }
  EXPECT_EQ(names.size(), 64);
  EXPECT_EQ(sections.size(), 13);
  EXPECT_TRUE(names.contains("chkSDLfullscreen"));
  EXPECT_TRUE(names.contains("cbbMIXERrate"));
  EXPECT_TRUE(names.contains("edtDOSBOXmemsize"));
}

TEST(DosBoxConf, ReadsValuesAndTheAutoexecText) {
  const DosBoxConf c(kFile);
  EXPECT_EQ(c.value("SDL", "Output"), "opengl");  // names without regard to case, blanks trimmed
  EXPECT_EQ(c.value("cpu", "cycles"), "fixed 3000");
  EXPECT_FALSE(c.hasValue("sdl", "autolock"));
  EXPECT_EQ(c.value("sdl", "autolock", "true"), "true");
  EXPECT_EQ(c.autoexec(), "# Lines in this section will be run at startup.\nmount c /games\n");
  EXPECT_EQ(DosBoxConf("[sdl]\nfullscreen=true\n").autoexec(), "");
}

TEST(DosBoxConf, AnUnchangedFileIsWrittenBackByteForByte) {
  DosBoxConf c(kFile);
  c.setValue("sdl", "fullscreen", "false");  // the same value
  c.setAutoexec(c.autoexec());
  EXPECT_FALSE(c.isModified());
  EXPECT_EQ(c.toBytes(), kFile);
}

TEST(DosBoxConf, AChangedKeyKeepsItsLineAndEverythingElse) {
  DosBoxConf c(kFile);
  c.setValue("sdl", "output", "surface");
  c.setValue("sdl", "fullscreen", "true");
  QByteArray expected = kFile;
  expected.replace("output = opengl", "output = surface").replace("fullscreen=false", "fullscreen=true");
  EXPECT_EQ(c.toBytes(), expected);
}

TEST(DosBoxConf, MissingKeysJoinTheirSectionAndMissingSectionsGoBeforeAutoexec) {
  DosBoxConf c(kFile);
  c.setValue("cpu", "cycleup", "10");
  c.setValue("ipx", "ipx", "false");
  const QString text = QString::fromUtf8(c.toBytes());
  EXPECT_TRUE(text.contains("cycles=fixed 3000\r\ncycleup=10\r\n\r\n[ipx]\r\nipx=false\r\n\r\n[autoexec]\r\n# Lines"))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith("mount c /games\r\n"));
  EXPECT_EQ(DosBoxConf(c.toBytes()).value("ipx", "ipx"), "false");
}

TEST(DosBoxConf, TheAutoexecTextIsReplacedAfterTheFirstMarker) {
  DosBoxConf c(QByteArray("[sdl]\nfullscreen=false\n\n\n\n[autoexec]\nold\n[autoexec]\nmore\n"));
  EXPECT_EQ(c.autoexec(), "old\n[autoexec]\nmore\n");
  c.setAutoexec("mount c /tmp\nexit\n");
  // Blank lines before the marker become one; the file keeps its line breaks.
  EXPECT_EQ(c.toBytes(), QByteArray("[sdl]\nfullscreen=false\n\n[autoexec]\nmount c /tmp\nexit\n"));
}

TEST(DosBoxConf, ANewFileGetsItsSettingsAndTheAutoexecSection) {
  DosBoxConf c;
  c.setValue("sdl", "fullscreen", "false");
  c.setValue("sdl", "output", "surface");
  c.setAutoexec("exit");
  EXPECT_EQ(c.toBytes(), QByteArray("[sdl]\nfullscreen=false\noutput=surface\n\n[autoexec]\nexit"));
}

TEST(DosBoxConf, BytesThatAreNoUtf8StayTheSame) {
  const QByteArray latin("[autoexec]\r\nrem caf\xe9\r\n");
  DosBoxConf c(latin);
  c.setValue("sdl", "fullscreen", "true");
  EXPECT_EQ(c.toBytes(), QByteArray("[sdl]\r\nfullscreen=true\r\n\r\n[autoexec]\r\nrem caf\xe9\r\n"));
}
