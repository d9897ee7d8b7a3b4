#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <unistd.h>

#include "core/durable_files.h"

using namespace kv;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(DurableFiles, RenameReplacesTheTargetAndAcrossFolders) {
  QTemporaryDir dir;
  const QString a = dir.filePath("new.7z.kvnew-abc123");
  const QString b = dir.filePath("Game.7z");
  writeBytes(a, "new");
  writeBytes(b, "old");
  EXPECT_TRUE(RenameDurably(a, b));
  EXPECT_FALSE(QFile::exists(a));
  EXPECT_EQ(readBytes(b), "new");

  ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
  EXPECT_TRUE(RenameDurably(b, dir.filePath("sub/Game.7z")));
  EXPECT_EQ(readBytes(dir.filePath("sub/Game.7z")), "new");
}

TEST(DurableFiles, ARefusedRenameLeavesBothAndSaysWhy) {
  QTemporaryDir dir;
  const QString file = dir.filePath("Game 0.7z.kvnew-abc123");
  writeBytes(file, "archive");
  // A folder of the user's under the final name cannot be replaced by a file.
  ASSERT_TRUE(QDir(dir.path()).mkpath("Game 0.7z/inside"));
  writeBytes(dir.filePath("Game 0.7z/inside/keep.txt"), "keep");
  errno = 0;
  EXPECT_FALSE(RenameDurably(file, dir.filePath("Game 0.7z")));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(readBytes(file), "archive");
  EXPECT_EQ(readBytes(dir.filePath("Game 0.7z/inside/keep.txt")), "keep");

  errno = 0;
  EXPECT_FALSE(RenameDurably(dir.filePath("missing"), dir.filePath("other")));
  EXPECT_EQ(errno, ENOENT);
}

TEST(DurableFiles, SyncsFilesFoldersAndTreesWithoutFollowingLinks) {
  QTemporaryDir dir, outside;
  ASSERT_TRUE(QDir(dir.path()).mkpath("tree/sub"));
  writeBytes(dir.filePath("tree/a.nes"), "a");
  writeBytes(dir.filePath("tree/sub/b.nes"), "b");
  // A link out of the tree to a file that cannot be opened for reading: a
  // walk that followed it would fail.
  writeBytes(outside.filePath("locked.bin"), "x");
  ASSERT_TRUE(QFile::setPermissions(outside.filePath("locked.bin"), QFileDevice::Permissions()));
  ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("locked.bin")).constData(),
                      QFile::encodeName(dir.filePath("tree/out")).constData()),
            0);
  const bool root = ::geteuid() == 0;  // root reads whatever the mode says

  EXPECT_TRUE(SyncFile(dir.filePath("tree/a.nes")));
  EXPECT_TRUE(SyncFolder(dir.filePath("tree")));
  EXPECT_TRUE(SyncParentFolder(dir.filePath("tree/sub/b.nes")));
  EXPECT_TRUE(SyncTree(dir.filePath("tree")));
  EXPECT_TRUE(SyncTree(dir.filePath("tree/a.nes")));
  if (!root) EXPECT_FALSE(SyncFile(dir.filePath("tree/out")));

  EXPECT_FALSE(SyncFile(dir.filePath("none")));
  EXPECT_FALSE(SyncFolder(dir.filePath("none")));
  EXPECT_FALSE(SyncFolder(dir.filePath("tree/a.nes")));  // not a folder
  EXPECT_FALSE(SyncTree(dir.filePath("none")));
}
