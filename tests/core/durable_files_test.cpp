#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "core/durable_files.h"
#include "support/required_tools.h"
#include "support/test_files.h"
#include "support/traced_replacement.h"

using namespace kv;
using namespace kv::test;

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

// ---- the calls each routine makes, seen through strace ----------------------

namespace {

// Read by DurableFilesTracedChild.EveryRoutine: the folder it works in, and
// after "|" a folder on another file system (empty when there is none).
const char* kDurableChild = "KV_DURABLE_FILES_CHILD";

// The child marks where each routine's calls begin with the removal of a
// file named after it.
void markDurableStep(const QString& dir, const char* name) {
  writeFile(dir + "/step-" + name, {});
  QFile::remove(dir + "/step-" + name);
}

// The calls between the mark of name and the next mark.
QVector<TracedCall> durableStep(const QVector<TracedCall>& calls, const QString& dir, const char* name) {
  const QRegularExpression mark(QStringLiteral(R"re("%1/step-([\w-]+)")re").arg(QRegularExpression::escape(dir)));
  QVector<TracedCall> out;
  bool in = false;
  for (const TracedCall& c : calls) {
    const auto m = c.name.startsWith(QLatin1String("unlink")) ? mark.match(c.args) : QRegularExpressionMatch();
    if (m.hasMatch()) {
      in = m.captured(1) == QLatin1String(name);
      continue;
    }
    if (in) out.push_back(c);
  }
  return out;
}

// The paths of the descriptors synced in calls, in order.
QStringList durableSynced(const QVector<TracedCall>& calls) {
  static const QRegularExpression fd(QStringLiteral(R"(^\d+<(.*)>$)"));
  QStringList out;
  for (const TracedCall& c : calls)
    if (c.name == QLatin1String("fsync") || c.name == QLatin1String("fdatasync")) {
      const auto m = fd.match(c.args);
      out << (m.hasMatch() ? m.captured(1) : c.args);
    }
  return out;
}

// The index of the first call named like prefix whose arguments contain a
// quoted path, from `from` on; -1 when none.
int durableCallOn(const QVector<TracedCall>& calls, const char* prefix, const QString& path, int from = 0) {
  for (int i = std::max(0, from); i < calls.size(); ++i)
    if (calls[i].name.startsWith(QLatin1String(prefix)) && calls[i].args.contains('"' + path + '"')) return i;
  return -1;
}

// The index of the sync of path in calls from `from` on; -1 when none.
int durableSyncOf(const QVector<TracedCall>& calls, const QString& path, int from = 0) {
  for (int i = std::max(0, from); i < calls.size(); ++i)
    if ((calls[i].name == QLatin1String("fsync") || calls[i].name == QLatin1String("fdatasync")) &&
        calls[i].args.endsWith('<' + path + '>'))
      return i;
  return -1;
}

}  // namespace

// The child of the test below: every routine once, each after its mark.
TEST(DurableFilesTracedChild, EveryRoutine) {
  const QStringList dirs = qEnvironmentVariable(kDurableChild).split('|');
  if (dirs.first().isEmpty()) GTEST_SKIP() << "started by DurableFiles.EachRoutineMakesItsSyncsInOrder only";
  const QString d = dirs.first(), other = dirs.value(1);
  markDurableStep(d, "file");
  EXPECT_TRUE(SyncFile(d + "/file/a.bin"));
  markDurableStep(d, "folder");
  EXPECT_TRUE(SyncFolder(d + "/folder"));
  markDurableStep(d, "parent");
  EXPECT_TRUE(SyncParentFolder(d + "/parent/sub/b.bin"));
  markDurableStep(d, "tree");
  EXPECT_TRUE(SyncTree(d + "/tree"));
  markDurableStep(d, "file-tree");
  EXPECT_TRUE(SyncTree(d + "/file-tree/one.bin"));
  markDurableStep(d, "rename");
  EXPECT_TRUE(RenameDurably(d + "/rename/Game.7z.kvnew-1", d + "/rename/Game.7z"));
  markDurableStep(d, "rename-across");
  EXPECT_TRUE(RenameDurably(d + "/from/Game.7z", d + "/to/Game.7z"));
  markDurableStep(d, "move");
  EXPECT_TRUE(PlaceFileDurably(d + "/move/in.bin", d + "/move/out.bin", true));
  markDurableStep(d, "copy");
  EXPECT_TRUE(PlaceFileDurably(d + "/copy/in.bin", d + "/copy/out.bin", false));
  if (!other.isEmpty()) {
    markDurableStep(d, "move-across");
    EXPECT_TRUE(PlaceFileDurably(other + "/in.bin", d + "/across/out.bin", true));
  }
  markDurableStep(d, "end");
}

// Each routine syncs what it promises, in the promised order: a file's own
// descriptor, a folder, every file and folder of a tree (each folder after
// what it holds, no link followed), a rename followed by the sync of its
// folders, and a placed file's data synced before its rename, its folder
// after it, and a moved source removed only after that (on another file
// system too, when the machine has one at /dev/shm).
TEST(DurableFiles, EachRoutineMakesItsSyncsInOrder) {
  if (!MissingPrograms({"strace"}).isEmpty()) KV_SKIP_MISSING_TOOL("strace");
  QTemporaryDir tmp, outside;
  const QString d = QDir::cleanPath(tmp.path());
  writeFile(d + "/file/a.bin", "a");
  QDir().mkpath(d + "/folder");
  writeFile(d + "/parent/sub/b.bin", "b");
  writeFile(d + "/tree/a.nes", "a");
  writeFile(d + "/tree/sub/b.nes", "b");
  writeFile(outside.filePath("linked.bin"), "outside");
  ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("linked.bin")).constData(),
                      QFile::encodeName(d + "/tree/link").constData()),
            0);
  writeFile(d + "/file-tree/one.bin", "1");
  writeFile(d + "/rename/Game.7z.kvnew-1", "new");
  writeFile(d + "/rename/Game.7z", "old");
  writeFile(d + "/from/Game.7z", "moved");
  QDir().mkpath(d + "/to");
  writeFile(d + "/move/in.bin", "moved in");
  writeFile(d + "/move/out.bin", "old");
  writeFile(d + "/copy/in.bin", "copied in");
  writeFile(d + "/copy/out.bin", "old");
  writeFile(d + "/across/out.bin", "old");
  // A folder on another file system, when /dev/shm is one: a move from
  // there has to copy.
  std::unique_ptr<QTemporaryDir> shm;
  struct stat here {}, there {};
  if (::stat("/dev/shm", &there) == 0 && ::stat(QFile::encodeName(d).constData(), &here) == 0 &&
      here.st_dev != there.st_dev) {
    shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kv-durable-XXXXXX"));
    if (!shm->isValid()) shm.reset();
  }
  const QString o = shm ? QDir::cleanPath(shm->path()) : QString();
  if (shm)
    writeFile(o + "/in.bin", "from another file system");
  else
    std::cout << "no other file system at /dev/shm: the move across file systems is not seen\n";

  const QVector<TracedCall> calls = RunTestTraced("DurableFilesTracedChild.EveryRoutine", kDurableChild,
                                                  d + '|' + o, outside.filePath("strace.log"));
  ASSERT_FALSE(calls.isEmpty());
  const auto step = [&](const char* name) { return durableStep(calls, d, name); };
  const auto dump = [&](const QVector<TracedCall>& cs) {
    std::string out;
    for (const TracedCall& c : cs) out += "\n  " + c.name.toStdString() + "(" + c.args.toStdString() + ")";
    return out;
  };

  EXPECT_EQ(durableSynced(step("file")), QStringList{d + "/file/a.bin"}) << dump(step("file"));
  EXPECT_EQ(durableSynced(step("folder")), QStringList{d + "/folder"}) << dump(step("folder"));
  EXPECT_EQ(durableSynced(step("parent")), QStringList{d + "/parent/sub"}) << dump(step("parent"));
  // The tree: every file and folder once, the link's target never, and
  // each folder after what it holds.
  const QVector<TracedCall> tree = step("tree");
  QStringList treeSynced = durableSynced(tree);
  const int subFile = treeSynced.indexOf(d + "/tree/sub/b.nes"), sub = treeSynced.indexOf(d + "/tree/sub");
  EXPECT_GE(subFile, 0) << dump(tree);
  EXPECT_GT(sub, subFile) << dump(tree);
  EXPECT_EQ(treeSynced.value(treeSynced.size() - 1), d + "/tree") << dump(tree);
  treeSynced.sort();
  EXPECT_EQ(treeSynced, QStringList({d + "/tree", d + "/tree/a.nes", d + "/tree/sub", d + "/tree/sub/b.nes"}))
      << dump(tree);
  EXPECT_EQ(durableSynced(step("file-tree")), QStringList{d + "/file-tree/one.bin"}) << dump(step("file-tree"));

  // A rename within a folder: that folder synced after it.
  EXPECT_EQ(ReplacementFault(step("rename"), d + "/rename/Game.7z", false), QString()) << dump(step("rename"));
  // Across folders: both synced after it.
  const QVector<TracedCall> across = step("rename-across");
  const int acrossRenamed = durableCallOn(across, "rename", d + "/from/Game.7z");
  EXPECT_EQ(ReplacementFault(across, d + "/to/Game.7z", false), QString()) << dump(across);
  EXPECT_GT(durableSyncOf(across, d + "/from", acrossRenamed), acrossRenamed) << dump(across);

  // A moved file: its data synced before the rename, the folder after.
  EXPECT_EQ(ReplacementFault(step("move"), d + "/move/out.bin", true), QString()) << dump(step("move"));
  // A copy: made under a temporary name, synced, renamed over the old file;
  // the source stays.
  const QVector<TracedCall> copy = step("copy");
  EXPECT_EQ(ReplacementFault(copy, d + "/copy/out.bin", true), QString()) << dump(copy);
  EXPECT_EQ(durableCallOn(copy, "unlink", d + "/copy/in.bin"), -1) << dump(copy);
  if (shm) {
    // A move that must copy: the copy synced and renamed, the folder
    // synced, and only then the source removed and its folder synced.
    const QVector<TracedCall> moved = step("move-across");
    EXPECT_EQ(ReplacementFault(moved, d + "/across/out.bin", true, o + "/in.bin"), QString()) << dump(moved);
    const int removed = durableCallOn(moved, "unlink", o + "/in.bin");
    EXPECT_GE(removed, 0) << dump(moved);
    EXPECT_GT(durableSyncOf(moved, o, removed), removed) << dump(moved);
    EXPECT_EQ(readFile(d + "/across/out.bin"), QByteArray("from another file system"));
    EXPECT_FALSE(QFileInfo::exists(o + "/in.bin"));
  }

  EXPECT_EQ(readFile(d + "/rename/Game.7z"), QByteArray("new"));
  EXPECT_EQ(readFile(d + "/to/Game.7z"), QByteArray("moved"));
  EXPECT_EQ(readFile(d + "/move/out.bin"), QByteArray("moved in"));
  EXPECT_FALSE(QFileInfo::exists(d + "/move/in.bin"));
  EXPECT_EQ(readFile(d + "/copy/out.bin"), QByteArray("copied in"));
  EXPECT_EQ(readFile(d + "/copy/in.bin"), QByteArray("copied in"));
  EXPECT_EQ(QDir(d + "/copy").entryList(QDir::Files | QDir::Hidden), QStringList({"in.bin", "out.bin"}));
}
