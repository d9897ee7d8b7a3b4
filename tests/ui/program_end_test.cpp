// The program's own end, as a user's session ends it: the built program
// started from a fresh app folder with an extra trusted CA makes its trust
// bundle in its TEMP for its first transfer (the heartbeat to a loopback
// HTTPS server) and, ended by SIGTERM, removes it on its way out; nothing
// of it goes to the system's temporary folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/ini_file.h"
#include "support/https_fixture.h"
#include "support/processes.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

const QString kEndingProgramExe = QStringLiteral("Kestrelvault.") + QLatin1String(kArchWord).mid(1);

QStringList entriesMatching(const QString& folder, const QStringList& filters = {}) {
  return QDir(folder).entryList(filters, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(ProgramEnd, TheProgramsEndRemovesItsTrustBundle) {
  HttpsFixture server;
  server.addFile(QStringLiteral("update/update.php"), "online");
  ScopedTestCa ca;  // the started program inherits the extra CA
  TempAppDir app;
  app.createDatabases();
  const QString root = app.path();
  {
    IniFile profiles(root + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    ASSERT_TRUE(profiles.UpdateFile());
    IniFile ini(root + QStringLiteral("CFG/Default.ini"));
    ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false);
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("ServerUrl"), server.baseUrl());
    ASSERT_TRUE(ini.UpdateFile());
  }
  const QString exe = root + kEndingProgramExe;
  ASSERT_TRUE(QFile::copy(QStringLiteral(KV_APP_DIR "/") + kEndingProgramExe, exe));
  QTemporaryDir runtime, systemTemp, logs;
  ASSERT_TRUE(runtime.isValid() && systemTemp.isValid() && logs.isValid());
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KV_NO_MODAL"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());  // its own lock and socket
  env.insert(QStringLiteral("TMPDIR"), systemTemp.path());
  program.setProcessEnvironment(env);
  program.setStandardOutputFile(logs.path() + QStringLiteral("/out.txt"));
  program.setStandardErrorFile(logs.path() + QStringLiteral("/err.txt"));
  program.start(exe, {});
  ASSERT_TRUE(program.waitForStarted());
  const auto ended = qScopeGuard([&] {
    if (program.state() != QProcess::NotRunning) {
      signalProcess(program.processId(), SIGKILL);
      program.waitForFinished();
    }
  });
  const QString temp = root + QStringLiteral("TEMP");
  const QStringList bundles = {QStringLiteral("kv-ca-*.pem")};
  const bool made = waitUntil([&] { return !entriesMatching(temp, bundles).isEmpty(); }, 60000);
  ASSERT_TRUE(made) << "no trust bundle in TEMP: " << readFile(logs.path() + QStringLiteral("/err.txt")).toStdString();
  const QString bundle = temp + QLatin1Char('/') + entriesMatching(temp, bundles).constFirst();
  EXPECT_TRUE(readFile(bundle).endsWith(readFile(testPki().caFile))) << "the extra CA closes the bundle";

  // A session's end: the orderly way out.
  signalProcess(program.processId(), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(scaledTimeout(60000)));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << readFile(logs.path() + QStringLiteral("/err.txt")).toStdString();
  EXPECT_FALSE(QFileInfo::exists(bundle)) << "the program's end left its trust bundle";
  EXPECT_EQ(entriesMatching(temp, bundles), QStringList());
  EXPECT_EQ(entriesMatching(systemTemp.path()), QStringList()) << "files in the system's temporary folder";
}
