// The settings file in the running program: profiles chosen from the menu
// open exactly the file they were listed from and keep every setting across
// switches and restarts; the shared catalogue's account file is no profile;
// the default profile of earlier versions is found; and an option changed in
// the window reaches the disk while the program runs, so that a kill keeps it.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/ini_file.h"
#include "support/test_files.h"
#include "ui/program_session.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* const kChildDir = "KV_SETTINGS_KILL_CHILD";

class SettingsProfilesRoadTest : public ProgramSession {
 protected:
  QString cfg(const QString& name) const { return root() + QStringLiteral("CFG/") + name; }
  void writeProfile(const QString& name, const QByteArray& text) const { writeFile(cfg(name), text); }
  QStringList profileItems() {
    QStringList names;
    for (QAction* a : named<QMenu>("mnuMenuProfile")->actions()) names << a->text().remove(QLatin1Char('&'));
    return names;
  }
  QString tickedProfile() {
    for (QAction* a : named<QMenu>("mnuMenuProfile")->actions())
      if (a->isChecked()) return a->text().remove(QLatin1Char('&'));
    return {};
  }
  // Menu → Profile → name: the submenu opened and its item clicked.
  void chooseProfile(const QString& name) {
    auto* menu = named<QMenu>("mnuMenuProfile");
    ASSERT_NE(menu, nullptr);
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().remove(QLatin1Char('&')) == name) item = a;
    ASSERT_NE(item, nullptr) << name.toStdString();
    menu->popup(form().mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible() && !menu->actionGeometry(item).isEmpty(); }));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
    ASSERT_EQ(tickedProfile(), name);
  }
  bool ticked(const char* name) { return named<QCheckBox>(name)->isChecked(); }
  QString text(const char* name) { return named<QLineEdit>(name)->text(); }
  QString onDisk(const QString& file, const QString& section, const QString& key) const {
    return IniFile(cfg(file)).ReadString(section, key, QStringLiteral("<none>"));
  }
};

}  // namespace

TEST_F(SettingsProfilesRoadTest, DefaultSecondDefaultAndARestartKeepEverySettingOfBoth) {
  settings([](IniFile& ini) {
    ini.WriteBool(kSettings, QStringLiteral("chkShowYear"), true);
    ini.WriteString(kSettings, QStringLiteral("Hex"), QStringLiteral("/usr/bin/ghex"));
    ini.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("Name"), QStringLiteral("fceux"));
  });
  writeProfile(QStringLiteral("Second.ini"), "[settings]\nchkNoOnline=1\nHex=/usr/bin/okteta\n");
  const QByteArray cloud = "[cloud]\nCloudServer=db.example\nCloudUser=kv\n";
  writeProfile(QStringLiteral("cloud.ini"), cloud);
  start();
  EXPECT_EQ(profileItems(), (QStringList{"Default", "Second"}));
  EXPECT_EQ(tickedProfile(), QStringLiteral("Default"));
  ASSERT_TRUE(ticked("chkShowYear"));

  chooseProfile(QStringLiteral("Second"));
  EXPECT_FALSE(ticked("chkShowYear"));
  EXPECT_EQ(text("edtHex"), QStringLiteral("/usr/bin/okteta"));
  optionsPage("tsView");
  tick(named<QCheckBox>("chkShowPublisher"));  // an option of the second profile

  chooseProfile(QStringLiteral("Default"));
  EXPECT_TRUE(ticked("chkShowYear"));
  EXPECT_FALSE(ticked("chkShowPublisher"));
  EXPECT_EQ(text("edtHex"), QStringLiteral("/usr/bin/ghex"));
  chooseProfile(QStringLiteral("Default"));  // the ticked one chosen again
  EXPECT_TRUE(ticked("chkShowYear"));
  EXPECT_EQ(text("edtHex"), QStringLiteral("/usr/bin/ghex"));
  close();

  start();
  EXPECT_EQ(tickedProfile(), QStringLiteral("Default"));
  EXPECT_TRUE(ticked("chkShowYear"));
  EXPECT_EQ(text("edtHex"), QStringLiteral("/usr/bin/ghex"));
  EXPECT_EQ(profileItems(), (QStringList{"Default", "Second"}));
  close();
  EXPECT_EQ(onDisk(QStringLiteral("Default.ini"), QStringLiteral("lvEmuNES"), QStringLiteral("Name")), QStringLiteral("fceux"));
  EXPECT_EQ(onDisk(QStringLiteral("Second.ini"), kSettings, QStringLiteral("chkShowPublisher")), QStringLiteral("1"));
  EXPECT_EQ(onDisk(QStringLiteral("Second.ini"), kSettings, QStringLiteral("Hex")), QStringLiteral("/usr/bin/okteta"));
  // No file was made under another name, and the account file is as shipped.
  QStringList files = QDir(root() + QStringLiteral("CFG")).entryList(QDir::Files);
  files.sort();
  EXPECT_EQ(files, (QStringList{"Default.ini", "Second.ini", "cloud.ini", "profiles.ini"}));
  EXPECT_EQ(readFile(cfg(QStringLiteral("cloud.ini"))), cloud);
}

TEST_F(SettingsProfilesRoadTest, ADefaultProfileOfEarlierVersionsIsFoundWhole) {
  // What earlier versions left: the default profile in Default.ini.ini, and
  // no profiles.ini until a profile was chosen.
  ASSERT_TRUE(QFile::remove(cfg(QStringLiteral("profiles.ini"))));
  ASSERT_TRUE(QFile::rename(settingsFile(), cfg(QStringLiteral("Default.ini.ini"))));
  {
    IniFile old(cfg(QStringLiteral("Default.ini.ini")));
    old.WriteBool(kSettings, QStringLiteral("chkShowYear"), true);
    old.WriteString(kSettings, QStringLiteral("Hex"), QStringLiteral("/usr/bin/ghex"));
    old.WriteString(QStringLiteral("lvEmuNES"), QStringLiteral("fceux_Cmd"), QStringLiteral("--fullscreen"));
    ASSERT_TRUE(old.UpdateFile());
  }
  start();
  EXPECT_TRUE(ticked("chkShowYear"));
  EXPECT_EQ(text("edtHex"), QStringLiteral("/usr/bin/ghex"));
  EXPECT_EQ(profileItems(), QStringList{"Default"});
  EXPECT_EQ(tickedProfile(), QStringLiteral("Default"));
  chooseProfile(QStringLiteral("Default"));
  EXPECT_TRUE(ticked("chkShowYear"));
  close();
  EXPECT_FALSE(QFileInfo::exists(cfg(QStringLiteral("Default.ini.ini"))));
  EXPECT_EQ(onDisk(QStringLiteral("Default.ini"), QStringLiteral("lvEmuNES"), QStringLiteral("fceux_Cmd")),
            QStringLiteral("--fullscreen"));
  start();
  EXPECT_TRUE(ticked("chkShowYear"));
  EXPECT_EQ(text("edtHex"), QStringLiteral("/usr/bin/ghex"));
}

// The program runs in a child process (this test, started again with the
// app folder in its environment), where options are changed in the window;
// once they are on disk it is killed, and the next start shows them.
TEST_F(SettingsProfilesRoadTest, OptionsChangedInTheWindowSurviveAKill) {
  const QString marker = QStringLiteral("changed.mark");
  if (qEnvironmentVariableIsSet(kChildDir)) {
    const QString dir = qEnvironmentVariable(kChildDir);
    setAppDir(dir);
    // The folder the fixture made for this process is not used; a kill
    // would leave it behind.
    QDir(root()).removeRecursively();
    start();
    optionsPage("tsView");
    tick(named<QCheckBox>("chkShowYear"));
    optionsPage("tsSystem");
    auto* hex = named<QLineEdit>("edtHex");
    hex->setFocus();
    QTest::keyClicks(hex, QStringLiteral("/usr/bin/ghex"));
    writeFile(dir + QLatin1Char('/') + marker, "1");
    // Runs on until killed.
    for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const QString path = settingsFile();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QLatin1String(kChildDir), root());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()))});
  ASSERT_TRUE(child.waitForStarted());
  const auto childOutput = [&] { return QString::fromUtf8(child.readAll()).toStdString(); };
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root() + marker) || child.state() == QProcess::NotRunning; }, 60000));
  ASSERT_TRUE(QFileInfo::exists(root() + marker)) << childOutput();
  // On disk while the program runs.
  const bool saved = waitUntil([&] {
    const IniFile ini(path);
    return ini.ReadString(kSettings, QStringLiteral("chkShowYear")) == QLatin1String("1") &&
           ini.ReadString(kSettings, QStringLiteral("Hex")) == QLatin1String("/usr/bin/ghex");
  });
  child.kill();
  ASSERT_TRUE(child.waitForFinished());
  ASSERT_TRUE(saved) << QString::fromUtf8(readFile(path)).toStdString() << childOutput();
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  start();
  EXPECT_TRUE(ticked("chkShowYear"));
  EXPECT_EQ(text("edtHex"), QStringLiteral("/usr/bin/ghex"));
}
