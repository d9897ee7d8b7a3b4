// Deleting folder trees: small and wide trees (a wide one is shared out
// among several threads), links that point out of the tree, entries that
// change between the listing and the deletion, and a bad root.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <unistd.h>

#include "core/file_utils.h"
#include "core/globals.h"
#include "core/tree_remover.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

// The shape of a cover tree to delete.
struct Shape {
  const char* what;
  int topFolders;  // game folders directly under the root
  bool nested;     // each game folder also has a sub-folder with a file
};

class TreeRemoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AbortFlag = false;
    root = tmp.path() + QStringLiteral("/IMAGES/BASE/NES");
    outside = tmp.path() + QStringLiteral("/outside");
    writeFile(outside + QStringLiteral("/keep.bin"), "keep");
  }
  void TearDown() override { AbortFlag = false; }

  // Returns the number of non-folder entries written.
  int makeTree(const Shape& s) {
    int files = 0;
    writeFile(root + QStringLiteral("/list.txt"), "top");
    ++files;
    for (int i = 0; i < s.topFolders; ++i) {
      const QString game = root + QStringLiteral("/Game %1").arg(i, 4, 10, QLatin1Char('0'));
      writeFile(game + QStringLiteral("/POS.jpg"), "p");
      writeFile(game + QStringLiteral("/.hidden"), "h");
      files += 2;
      if (s.nested) {
        writeFile(game + QStringLiteral("/SCR/deep/1.png"), "s");
        ++files;
      }
      if (i % 10 == 0) {
        // Links out of the tree: deleted as links, never followed.
        EXPECT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(game + "/to_dir").constData()), 0);
        EXPECT_EQ(::symlink(QFile::encodeName(outside + "/keep.bin").constData(),
                            QFile::encodeName(game + "/to_file").constData()),
                  0);
        files += 2;
      }
    }
    return files;
  }
  bool outsideIntact() const { return readFile(outside + QStringLiteral("/keep.bin")) == "keep"; }

  QTemporaryDir tmp;
  QString root, outside;
};

}  // namespace

TEST_F(TreeRemoverTest, SmallAndWideTreesAreCountedOnceAndDeletedWhole) {
  // The wide shapes have more top folders than one thread handles alone.
  const Shape shapes[] = {
      {"files only", 0, false},
      {"a few folders", 3, true},
      {"wide and flat", 400, false},
      {"wide and nested", 300, true},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    QDir(root).removeRecursively();
    const int written = makeTree(s);
    RecordingSink sink;
    ScopedSink scoped(&sink);
    EXPECT_EQ(DeleteDirWithLog(root, true, QStringLiteral("NES> ")), written);
    ASSERT_FALSE(sink.logLines.isEmpty());
    EXPECT_TRUE(sink.logLines.first().endsWith(QStringLiteral("NES> Found files: %1 ... Deleting").arg(written)))
        << sink.logLines.first().toStdString();
    EXPECT_EQ(sink.bar[1][1], written);
    EXPECT_EQ(sink.bar[1][0], written);  // the last report shows every file gone
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo(tmp.path() + QStringLiteral("/IMAGES/BASE")).isDir());
    EXPECT_TRUE(outsideIntact());
    EXPECT_TRUE(sink.errorWindows.isEmpty());

    // The same shape emptied but kept.
    makeTree(s);
    EXPECT_TRUE(ClearDir(root, false));
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(outsideIntact());
  }
}

TEST_F(TreeRemoverTest, EntriesGoneSinceTheListingAreSkippedAndNewOnesAreKeptAndReported) {
  const int written = makeTree({"wide", 200, true});
  TreeRemover gone(root);
  ASSERT_TRUE(gone.list());
  EXPECT_EQ(gone.fileCount(), written);
  // Another job deletes part of the tree meanwhile: no failure, the rest goes.
  ASSERT_TRUE(QDir(root + QStringLiteral("/Game 0007")).removeRecursively());
  ASSERT_TRUE(QFile::remove(root + QStringLiteral("/Game 0150/POS.jpg")));
  EXPECT_EQ(gone.remove(true), written - 3 - 1);  // Game 0007 held 3 files
  EXPECT_EQ(gone.error(), QString());
  EXPECT_FALSE(QFileInfo::exists(root));

  makeTree({"wide", 200, false});
  TreeRemover grown(root);
  ASSERT_TRUE(grown.list());
  // A file written after the listing is not deleted unseen; its folder stays
  // and the failure names it.
  writeFile(root + QStringLiteral("/Game 0123/new.jpg"), "n");
  grown.remove(true);
  EXPECT_TRUE(grown.error().contains(QStringLiteral("Game 0123"))) << grown.error().toStdString();
  EXPECT_EQ(readFile(root + QStringLiteral("/Game 0123/new.jpg")), QByteArray("n"));
  EXPECT_FALSE(ClearDir(root + QStringLiteral("/Game 0123/new.jpg"), true));  // not a folder
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Game 0123/new.jpg")));
  EXPECT_TRUE(outsideIntact());
}

TEST_F(TreeRemoverTest, AStopBeforeTheDeletionLeavesTheListedTree) {
  const int written = makeTree({"wide", 200, false});
  TreeRemover tree(root);
  ASSERT_TRUE(tree.list());
  EXPECT_EQ(tree.fileCount(), written);
  AbortFlag = true;
  EXPECT_EQ(tree.remove(true), 0);
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Game 0199/POS.jpg")));
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/list.txt")));
  AbortFlag = false;
  EXPECT_TRUE(ClearDir(root, true));
  EXPECT_FALSE(QFileInfo::exists(root));
}
