// The disk side of a received file: a move never replaces a file of the
// target's name, on one file system or across two; a partial file is
// finished on the writer's thread, which reports from there, and takes its
// final name only when that name is free.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "media/chat/file_transfer_io.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

dev_t deviceOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_dev;
}

}  // namespace

TEST(MoveFileNoReplace, NeverReplacesAFileOnOneOrAcrossTwoFileSystems) {
  QTemporaryDir here;
  // /dev/shm is a memory file system of its own: the move there copies.
  QTemporaryDir there(QStringLiteral("/dev/shm/kv-move-XXXXXX"));
  ASSERT_TRUE(here.isValid() && there.isValid());
  ASSERT_NE(deviceOf(here.path()), deviceOf(there.path()));
  struct Case {
    const char* label;
    QString folder;
    bool taken;
    MoveResult expected;
  };
  const Case cases[] = {
      {"same file system, free", here.path() + "/a", false, MoveResult::Moved},
      {"same file system, taken", here.path() + "/b", true, MoveResult::Exists},
      {"other file system, free", there.path() + "/a", false, MoveResult::Moved},
      {"other file system, taken", there.path() + "/b", true, MoveResult::Exists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(QDir().mkpath(c.folder));
    const QString from = here.path() + "/received.part";
    const QString to = c.folder + "/Contra.7z";
    writeFile(from, "received");
    if (c.taken) writeFile(to, "mine");
    QString error;
    EXPECT_EQ(MoveFileNoReplace(from, to, &error), c.expected) << error.toStdString();
    if (c.expected == MoveResult::Moved) {
      EXPECT_EQ(readFile(to), "received");
      EXPECT_FALSE(QFile::exists(from));
    } else {
      EXPECT_EQ(readFile(to), "mine");
      EXPECT_EQ(readFile(from), "received");
      EXPECT_FALSE(error.isEmpty());
    }
    // No copy left half-way under another name.
    EXPECT_EQ(entries(c.folder), QStringList{"Contra.7z"});
    QFile::remove(from);
  }
  // A missing source fails and creates nothing.
  EXPECT_EQ(MoveFileNoReplace(here.path() + "/none", there.path() + "/none"), MoveResult::Failed);
  EXPECT_FALSE(QFile::exists(there.path() + "/none"));
}

TEST(FileSink, FinishesOnItsOwnThreadAndNeverReplacesAFile) {
  QTemporaryDir dir;
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "final name taken" : "final name free");
    const QString part = dir.path() + "/.game.part", target = dir.path() + "/game.7z";
    QFile::remove(target);
    if (taken) writeFile(target, "mine");
    FileSink sink;
    QString error;
    ASSERT_TRUE(sink.open(part, error)) << error.toStdString();
    QByteArray expected;
    for (int i = 0; i < 64; ++i) {
      const QByteArray block = randomBytes(64 << 10);
      expected += block;
      sink.write(block.toStdString());
    }
    std::mutex m;
    std::condition_variable cv;
    bool called = false, ok = false;
    std::thread::id from;
    sink.finishAsync(target, [&](bool success, const QString&) {
      std::lock_guard lock(m);
      called = true;
      ok = success;
      from = std::this_thread::get_id();
      cv.notify_all();
    });
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return called; }));
    }
    sink.close();
    EXPECT_NE(from, std::this_thread::get_id());
    EXPECT_EQ(ok, !taken);
    EXPECT_EQ(readFile(target), taken ? QByteArray("mine") : expected);
    EXPECT_FALSE(QFile::exists(part));
  }
}
