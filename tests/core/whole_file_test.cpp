// Whole writes: a file replaced only by content that was written to the
// last byte and synced; a full disk fails the write, keeps the old file
// byte for byte, leaves no temporary file and names the full disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "core/archive.h"
#include "core/whole_file.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* kSmallDiskEnv = "KV_WHOLE_FILE_SMALL_DISK";

QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(WholeFileTest, ReplacesKeepsTheModeAndCopies) {
  TempAppDir app;
  const QString dir = app.path() + "W/";
  const QString path = dir + "a.ini";
  app.writeFile("W/a.ini", "old");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  QString error;
  ASSERT_TRUE(WriteFileWhole(path, "new content", &error)) << error.toStdString();
  EXPECT_EQ(app.readFile("W/a.ini"), QByteArray("new content"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_TRUE(WriteFileWhole(dir + "secret.ini", "x", &error,
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  ASSERT_EQ(::stat(QFile::encodeName(dir + "secret.ini").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const QByteArray big = randomBytes(3 * 1024 * 1024 + 17);
  app.writeFile("W/big.bin", big);
  ASSERT_TRUE(CopyFileWhole(dir + "big.bin", dir + "copy.bin", &error)) << error.toStdString();
  EXPECT_EQ(app.readFile("W/copy.bin"), big);

  // A content check that fails refuses the commit.
  WholeFileWriter w(path);
  ASSERT_TRUE(w.open());
  ASSERT_TRUE(w.write(QByteArray("cut")));
  w.fail(QStringLiteral("not whole"));
  EXPECT_FALSE(w.commit());
  EXPECT_EQ(w.errorText(), QStringLiteral("not whole"));
  EXPECT_EQ(app.readFile("W/a.ini"), QByteArray("new content"));
  EXPECT_EQ(entriesOf(dir), QStringList({"a.ini", "big.bin", "copy.bin", "secret.ini"}));
}

// A file the user keeps elsewhere behind a link (a settings file shared
// between two installations): the write goes through the link to the file,
// and the link stays a link; a link to a file not there yet makes it.
TEST(WholeFileTest, AWriteThroughALinkReplacesTheFileItPointsTo) {
  TempAppDir app;
  const QString dir = app.path() + "W/", elsewhere = app.path() + "Elsewhere/";
  app.writeFile("Elsewhere/Default.ini", "old");
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(QFile::link(elsewhere + "Default.ini", dir + "Default.ini"));
  ASSERT_TRUE(QFile::link(elsewhere + "New.ini", dir + "New.ini"));
  QString error;
  for (const char* name : {"Default.ini", "New.ini"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFileWhole(dir + name, "new content", &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir + name).isSymLink());
    EXPECT_EQ(app.readFile(QStringLiteral("Elsewhere/") + name), QByteArray("new content"));
  }
  EXPECT_EQ(entriesOf(dir), QStringList({"Default.ini", "New.ini"}));
  EXPECT_EQ(entriesOf(elsewhere), QStringList({"Default.ini", "New.ini"}));
}

TEST(WholeFileTest, SmallDiskChild) {
  const QString folder = qEnvironmentVariable(kSmallDiskEnv);
  if (folder.isEmpty()) GTEST_SKIP() << "started by the small-disk test only";
  const QByteArray old = readFile(folder + "/Default.ini");
  ASSERT_FALSE(old.isEmpty());
  const QStringList before = entriesOf(folder);
  // Room for a little but not for the whole: the write comes short.
  for (const int size : {300 * 1024, 4 * 1024 * 1024}) {
    QString error;
    EXPECT_FALSE(WriteFileWhole(folder + "/Default.ini", QByteArray(size, 'x'), &error)) << size;
    EXPECT_EQ(error, NoSpaceText()) << error.toStdString();
    EXPECT_EQ(readFile(folder + "/Default.ini"), old);
    EXPECT_EQ(entriesOf(folder), before);
  }
  QString error;
  EXPECT_FALSE(CopyFileWhole(folder + "/big.bin", folder + "/Default.ini", &error));
  EXPECT_EQ(error, NoSpaceText()) << error.toStdString();
  EXPECT_EQ(readFile(folder + "/Default.ini"), old);
  EXPECT_EQ(entriesOf(folder), before);
}

TEST(WholeFileTest, AFullDiskKeepsTheOldFileByteForByte) {
  TempAppDir app;
  const QString folder = app.path() + "CFG";
  app.writeFile("CFG/Default.ini", QByteArray("[settings]\r\nkey=value\r\n").repeated(200));
  app.writeFile("CFG/big.bin", randomBytes(300 * 1024));
  const SmallDiskRun run =
      RunOnSmallDisk(QStringLiteral("WholeFileTest.SmallDiskChild"), kSmallDiskEnv, folder, folder, 512);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

}  // namespace
