#include "support/small_disk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "support/test_app.h"

namespace kv::test {

namespace {
// The shell's answer when the namespace or the mount cannot be made.
constexpr int kCannotMount = 77;
}  // namespace

bool SmallDiskRun::passed() const {
  return mounted && exitCode == 0 && output.contains(QLatin1String("[  PASSED  ] 1 test")) &&
         !output.contains(QLatin1String("[  SKIPPED ]"));
}

SmallDiskRun RunOnSmallDisk(const QString& filter, const char* env, const QString& value, const QString& folder,
                            int sizeKb) {
  SmallDiskRun run;
  {
    // Without the right to make a mount namespace there is nothing to run.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
    if (!probe.waitForFinished(scaledTimeout(20000)) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
      return run;
  }
  const QString path = QDir::cleanPath(folder);
  const QString seed = path + QStringLiteral(".seed");
  // The content waits beside the folder and is copied onto the new disk by
  // the child: the parent's view of the folder never changes.
  EXPECT_TRUE(QDir().rename(path, seed)) << path.toStdString();
  EXPECT_TRUE(QDir().mkpath(path));
  QProcess child;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QString::fromLatin1(env), value);
  child.setProcessEnvironment(e);
  child.setProcessChannelMode(QProcess::MergedChannels);
  const QString script = QStringLiteral(
      "mount -t tmpfs -o size=\"$2\"k kvsmall \"$1\" || exit %1\n"
      "cp -a \"$1.seed/.\" \"$1/\" || exit %1\n"
      "exec \"$3\" \"--gtest_filter=$4\"\n").arg(kCannotMount);
  child.start(QStringLiteral("unshare"),
              {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("--"),
               QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), path, QString::number(sizeKb),
               QCoreApplication::applicationFilePath(), filter});
  const bool started = child.waitForStarted();
  if (started) {
    EXPECT_TRUE(child.waitForFinished(scaledTimeout(300000)));
    run.output = QString::fromUtf8(child.readAll());
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.mounted = run.exitCode != kCannotMount;
  }
  QDir(path).removeRecursively();
  EXPECT_TRUE(QDir().rename(seed, path)) << seed.toStdString();
  return run;
}

}  // namespace kv::test
