// The profiles of the CFG folder and the open settings file: which files are
// profiles and which file a profile opens, the default profile's file of
// earlier versions carried over without losing a value, and a change that
// reaches the disk soon after it is made, from the main thread or a worker.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/settings_file.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QString onDisk(const QString& path, const QString& key) {
  return IniFile(path).ReadString(kSettings, key, QStringLiteral("<none>"));
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseSettingsFile(); }
  QString cfg(const char* name) const { return m_app.path() + QStringLiteral("CFG/") + QLatin1String(name); }
  TempAppDir m_app;
};

}  // namespace

TEST_F(SettingsFileTest, ProfilesAreTheUsersIniFilesOnly) {
  struct Case {
    const char* file;
    bool profile;
  };
  for (const Case& c : {Case{"Default.ini", true}, Case{"Kids.INI", true}, Case{"my.profile.ini", true},
                        Case{"profiles.ini", false}, Case{"Profiles.INI", false}, Case{"cloud.ini", false},
                        Case{"CLOUD.ini", false}, Case{"dosbox.conf", false}, Case{".ini", false},
                        Case{"Default.ini.tmp", false}})
    EXPECT_EQ(IsProfileFile(QLatin1String(c.file)), c.profile) << c.file;

  for (const char* f : {"Default.ini", "Second.ini", "cloud.ini", "profiles.ini", "Kids.INI", "my.profile.ini", "notes.txt"})
    m_app.writeFile(QStringLiteral("CFG/") + QLatin1String(f), "[settings]\n");
  QStringList listed;
  for (const ProfileEntry& p : ListProfiles()) {
    listed << p.name;
    // The file listed is the file a start under that name opens.
    EXPECT_EQ(p.file, ProfileSettingsPath(p.name)) << p.name.toStdString();
    EXPECT_TRUE(QFileInfo(p.file).isFile()) << p.file.toStdString();
  }
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"Default", "Kids", "Second", "my.profile"}));
  EXPECT_EQ(ProfileSettingsPath(QStringLiteral("Kids")), cfg("Kids.INI"));
  EXPECT_EQ(ProfileSettingsPath(QStringLiteral("my.profile")), cfg("my.profile.ini"));
  EXPECT_EQ(ProfileSettingsPath(QStringLiteral("New")), cfg("New.ini"));
}

TEST_F(SettingsFileTest, TheNamedProfileOrTheDefaultOne) {
  EXPECT_EQ(GetProfileName(), QStringLiteral("Default"));  // no profiles.ini
  EXPECT_EQ(ProfileSettingsPath(GetProfileName()), cfg("Default.ini"));
  struct Case {
    const char* stored;
    const char* name;
  };
  for (const Case& c : {Case{"Kids", "Kids"}, Case{" Kids ", "Kids"}, Case{"Default", "Default"},
                        // what earlier versions meant by the default profile
                        Case{"Default.ini", "Default"},
                        // files the program keeps for itself are never opened as profiles
                        Case{"cloud", "Default"}, Case{"Profiles", "Default"}, Case{"", "Default"},
                        Case{"../elsewhere", "Default"}}) {
    m_app.writeFile(QStringLiteral("CFG/profiles.ini"), QByteArray("[Profiles]\nName=") + c.stored + "\n");
    EXPECT_EQ(GetProfileName(), QLatin1String(c.name)) << c.stored;
  }
  ASSERT_TRUE(SetProfileName(QStringLiteral("Second")));
  EXPECT_EQ(GetProfileName(), QStringLiteral("Second"));
}

TEST_F(SettingsFileTest, TheOldDefaultFileIsCarriedOverOnce) {
  // Only the old file: renamed, byte for byte.
  const QByteArray old = "\xEF\xBB\xBF[settings]\nCurLang=English.ini\nchkProxyEnable=1\n\n[lvEmuNES]\nName=fceux\n\n";
  m_app.writeFile(QStringLiteral("CFG/Default.ini.ini"), old);
  CarryOverDefaultProfile();
  EXPECT_FALSE(QFileInfo::exists(cfg("Default.ini.ini")));
  EXPECT_EQ(m_app.readFile(QStringLiteral("CFG/Default.ini")), old);
  // A second start finds nothing to do and leaves the file alone.
  const ino_t inode = inodeOf(cfg("Default.ini"));
  CarryOverDefaultProfile();
  EXPECT_EQ(inodeOf(cfg("Default.ini")), inode);
  EXPECT_EQ(m_app.readFile(QStringLiteral("CFG/Default.ini")), old);
}

TEST_F(SettingsFileTest, BothDefaultFilesAreMergedWithTheOldValuesWinning) {
  // The new file is what choosing "Default" made of an empty profile: the
  // handlers' defaults, and what the user set since.
  m_app.writeFile(QStringLiteral("CFG/Default.ini.ini"),
                  "[settings]\nCurLang=English.ini\nchkProxyEnable=1\nProxyHost=proxy.lan\n\n"
                  "[lvEmuNES]\nName=fceux\nfceux_Cmd=--fullscreen\n\n");
  m_app.writeFile(QStringLiteral("CFG/Default.ini"),
                  "[settings]\nchkProxyEnable=0\nchkShowYear=1\n\n[lvEmuSNES]\nName=snes9x\n\n");
  CarryOverDefaultProfile();
  EXPECT_FALSE(QFileInfo::exists(cfg("Default.ini.ini")));
  const IniFile merged(cfg("Default.ini"));
  struct Want {
    const char* section;
    const char* key;
    const char* value;
  };
  for (const Want& w : {Want{"settings", "CurLang", "English.ini"}, Want{"settings", "chkProxyEnable", "1"},
                        Want{"settings", "ProxyHost", "proxy.lan"}, Want{"settings", "chkShowYear", "1"},
                        Want{"lvEmuNES", "fceux_Cmd", "--fullscreen"}, Want{"lvEmuSNES", "Name", "snes9x"}})
    EXPECT_EQ(merged.ReadString(QLatin1String(w.section), QLatin1String(w.key)), QLatin1String(w.value)) << w.key;
  EXPECT_EQ(QFileInfo(cfg("Default.ini")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  // Nothing but the two profile files' one result is left in the folder.
  EXPECT_EQ(QDir(m_app.path() + QStringLiteral("CFG")).entryList(QDir::Files), QStringList{"Default.ini"});
}

TEST_F(SettingsFileTest, AChangeReachesTheDiskSoonAndAReadLeavesTheFileAlone) {
  const QString path = cfg("Default.ini");
  const QByteArray text = "[settings]\nA=1\n";  // no BOM: a rewrite would show
  m_app.writeFile(QStringLiteral("CFG/Default.ini"), text);
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  OpenSettingsFile(path);
  const ino_t inode = inodeOf(path);
  // Values the program writes again as they are: no save is due.
  SettingsIni->WriteString(kSettings, QStringLiteral("a"), QStringLiteral("1"));
  EXPECT_FALSE(SettingsIni->isModified());

  SettingsIni->WriteString(kSettings, QStringLiteral("edtHex"), QStringLiteral("/usr/bin/ghex"));
  ASSERT_TRUE(waitUntil([&] { return onDisk(path, QStringLiteral("edtHex")) == QLatin1String("/usr/bin/ghex"); }));
  EXPECT_FALSE(SettingsIni->isModified());
  // Written whole under another name and renamed over the old file, its
  // owner-only mode kept, and nothing left beside it.
  EXPECT_NE(inodeOf(path), inode);
  EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  EXPECT_EQ(QDir(m_app.path() + QStringLiteral("CFG")).entryList(QDir::Files), QStringList{"Default.ini"});
  EXPECT_EQ(onDisk(path, QStringLiteral("A")), QStringLiteral("1"));

  // A worker's write arrives through the main thread.
  std::thread worker([] { SettingsIni->WriteInteger(kSettings, QStringLiteral("LimitScr"), 9); });
  worker.join();
  ASSERT_TRUE(waitUntil([&] { return onDisk(path, QStringLiteral("LimitScr")) == QLatin1String("9"); }));

  // Closing writes what is still pending, at once.
  SettingsIni->WriteBool(kSettings, QStringLiteral("chkShowYear"), true);
  CloseSettingsFile();
  EXPECT_EQ(SettingsIni, nullptr);
  EXPECT_EQ(onDisk(path, QStringLiteral("chkShowYear")), QStringLiteral("1"));
}

TEST_F(SettingsFileTest, SwitchingFilesWritesTheOldOneAndSavesOnlyTheNewOne) {
  const QString first = cfg("Default.ini");
  const QString second = cfg("Second.ini");
  m_app.writeFile(QStringLiteral("CFG/Second.ini"), "[settings]\nB=2\n");
  OpenSettingsFile(first);
  SettingsIni->WriteString(kSettings, QStringLiteral("A"), QStringLiteral("1"));
  OpenSettingsFile(second);
  EXPECT_EQ(onDisk(first, QStringLiteral("A")), QStringLiteral("1"));
  EXPECT_EQ(SettingsIni->fileName(), second);
  SettingsIni->WriteString(kSettings, QStringLiteral("B"), QStringLiteral("3"));
  ASSERT_TRUE(waitUntil([&] { return onDisk(second, QStringLiteral("B")) == QLatin1String("3"); }));
  EXPECT_EQ(onDisk(first, QStringLiteral("B")), QStringLiteral("<none>"));
  EXPECT_EQ(onDisk(second, QStringLiteral("A")), QStringLiteral("<none>"));
}
