// The in-process archive test against 7-Zip's own test (`7zz t`) on whole
// and damaged archives: both must pass or refuse the same files.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/archive_verify.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

// 7-Zip's verdict: exit code 0 is a whole archive.
bool toolSaysWhole(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("7zz"), {QStringLiteral("t"), QStringLiteral("-y"), QStringLiteral("--"), file});
  if (!p.waitForStarted() || !p.waitForFinished(60000)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray flipped(QByteArray data, qsizetype at) {
  data[at] = static_cast<char>(data.at(at) ^ 0x5A);
  return data;
}

}  // namespace

TEST(ArchiveVerify, RefusesWhatSevenZipRefusesAndPassesWhatItPasses) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("7zz")).isEmpty());
  QTemporaryDir tmp;
  const QString storedPath = tmp.path() + QStringLiteral("/stored.7z");
  const QString packedPath = tmp.path() + QStringLiteral("/packed.7z");
  // As the packs hold games: one member, stored; and a compressed solid one.
  make7z(storedPath, {{QStringLiteral("Contra.nes"), randomBytes(40000)}}, {QStringLiteral("-mx0")});
  make7z(packedPath,
         {{QStringLiteral("Disk 1.fds"), QByteArray(30000, 'a') + randomBytes(3000)},
          {QStringLiteral("Disk 2.fds"), QByteArray(20000, 'b')},
          {QStringLiteral("Игра/readme.txt"), "текст"}});
  const QByteArray stored = readFile(storedPath);
  const QByteArray packed = readFile(packedPath);
  ASSERT_GT(stored.size(), 40000);

  const struct {
    const char* what;
    QByteArray bytes;
    bool whole;
  } cases[] = {
      {"stored, whole", stored, true},
      {"compressed with folders, whole", packed, true},
      {"data after the end", stored + "trailing bytes", true},
      {"a byte of the stored game changed", flipped(stored, 20000), false},
      {"a byte of the compressed stream changed", flipped(packed, 200), false},
      {"cut in half", stored.left(stored.size() / 2), false},
      {"end header cut off", stored.left(stored.size() - 10), false},
      {"a byte of the end header changed", flipped(stored, stored.size() - 20), false},
      // The start header: its checksum, and the version in front of it.
      {"start header checksum changed", flipped(stored, 9), false},
      {"end header offset changed", flipped(stored, 13), false},
      {"major version changed", flipped(stored, 6), false},
      {"signature only", stored.left(6), false},
      {"no archive at all", QByteArray("this is no archive at all"), false},
  };
  int i = 0;
  for (const auto& c : cases) {
    const QString file = tmp.path() + QStringLiteral("/case%1.7z").arg(i++);
    writeFile(file, c.bytes);
    ASSERT_EQ(toolSaysWhole(file), c.whole) << c.what << ": the fixture is not what it claims";
    const ArchiveResult r = VerifyArchive(file);
    EXPECT_EQ(r.ok(), c.whole) << c.what << ": " << r.error.toStdString();
    if (!c.whole) EXPECT_TRUE(r.error.endsWith(file)) << c.what << ": " << r.error.toStdString();
  }
  EXPECT_FALSE(VerifyArchive(tmp.path() + QStringLiteral("/missing.7z")).ok());
}
