// An emulator asked for its configuration from the emulators page ends with
// the program, however the program ends. A child copy of this test binary
// plays the program: its window's page clicks "configure" for a MAME build
// whose stand-in works until it is killed, and waits for it as the page
// does; the test kills the child (SIGKILL), and the stand-in must be gone
// soon after.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QComboBox>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "support/processes.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"

using namespace kv;
using namespace kv::test;

namespace {

// Set for the child: the word that names the stand-in's folder.
constexpr char kConfigLifetimeEnv[] = "KV_EMULATOR_CONFIG_LIFETIME_CHILD";
constexpr int kMamePlatform = 23;

class EmulatorConfigLifetimeChild : public WindowFixture {};

}  // namespace

// The child: the emulators page runs the configuration of "mame <word>",
// whose stand-in never ends; the click waits for it. The parent kills it.
TEST_F(EmulatorConfigLifetimeChild, ConfiguresUntilKilled) {
  const QString word = qEnvironmentVariable(kConfigLifetimeEnv);
  if (word.isEmpty()) GTEST_SKIP() << "started by EmulatorConfigLifetime only";
  const QString folder = m_app->path() + QStringLiteral("EMU/MAME/mame ") + word;
  writeFile(folder + QStringLiteral("/mame"), "#!/bin/sh\nwhile :; do sleep 1; done\n");
  QFile::setPermissions(folder + QStringLiteral("/mame"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  TMainForm& f = form();
  ParamsLoaded = true;
  auto* sys = FindNamedAs<QComboBox>(&f, QStringLiteral("cbbEmuSys"));
  if (sys->findData(kMamePlatform) < 0) sys->addItem(PlatformName(kMamePlatform), kMamePlatform);
  sys->setCurrentIndex(-1);
  ASSERT_TRUE(chooseComboItem(sys, sys->findData(kMamePlatform)));
  auto* lv = FindNamedAs<QTreeWidget>(&f, QStringLiteral("lvEmu"));
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    if (lv->topLevelItem(i)->text(0) == QStringLiteral("mame ") + word) lv->setCurrentItem(lv->topLevelItem(i));
  ASSERT_TRUE(lv->currentItem() && lv->currentItem()->text(0).endsWith(word));
  FindNamedAs<QPushButton>(&f, QStringLiteral("btnEmuConf"))->click();
  ADD_FAILURE() << "the configuration run ended on its own";
}

TEST(EmulatorConfigLifetime, TheConfigurationRunEndsWhenTheProgramIsKilled) {
  const QString word = QUuid::createUuid().toString(QUuid::Id128);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kConfigLifetimeEnv), word);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EmulatorConfigLifetimeChild.*")});
  ASSERT_TRUE(child.waitForStarted());

  // The stand-in, found by its folder's word on its command line, asked for
  // the configuration.
  qint64 pid = 0;
  const bool found = waitUntil(
      [&] {
        for (qint64 p : processesWith(word))
          if (p != child.processId()) pid = p;
        return pid > 0 || child.state() == QProcess::NotRunning;
      },
      60000);
  const QByteArray startTime = processStartTime(pid);
  const auto cleanup = qScopeGuard([&] {
    if (child.state() != QProcess::NotRunning) signalProcess(child.processId(), SIGKILL);
    if (pid > 0 && processAlive(pid, startTime)) signalProcess(pid, SIGKILL);
  });
  ASSERT_TRUE(found && pid > 0 && child.state() == QProcess::Running) << "the configuration run did not start";
  ASSERT_TRUE(processAlive(pid, startTime));
  const QString args = QString::fromUtf8(readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)));
  EXPECT_TRUE(args.endsWith(QStringLiteral("-cc") + QChar(0))) << args.toStdString();

  signalProcess(child.processId(), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(scaledTimeout(20000)));
  EXPECT_TRUE(waitUntil([&] { return !processAlive(pid, startTime); }, 20000))
      << "the emulator (pid " << pid << ") still runs after the program was killed";
}
