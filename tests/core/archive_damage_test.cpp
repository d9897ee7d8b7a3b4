// Extractions that cannot be made whole: an archive with one byte of a
// member's data changed, and a destination on a disk too small for the
// game. Either way the extraction fails with the reason in the user's
// words, and nothing of it is left under the destination, in process and
// through 7zz alike. The last check before the files take their places
// reads each one back and compares it with the CRC the headers name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/archive.h"
#include "core/archive_internal.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"

using namespace kv;
using namespace kv::test;

namespace {

// Every entry under folder, hidden ones included (a work folder left
// behind shows here).
QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A stored (uncompressed) 7z of one member whose data has one byte
// changed: the headers are whole, the member's CRC fails.
void writeDamaged7z(const QString& archive, const QString& member, const QByteArray& data) {
  make7z(archive, {{member, data}}, {QStringLiteral("-mx=0")});
  QByteArray bytes = readFile(archive);
  ASSERT_GT(bytes.size(), 32 + 1000);
  bytes[32 + 1000] = static_cast<char>(bytes[32 + 1000] ^ 0x5a);
  writeFile(archive, bytes);
}

struct Way {
  const char* name;
  qint64 toolFromBytes;  // -1 in process, 0 through 7zz
};
const Way kWays[] = {{"in process", -1}, {"through 7zz", 0}};

class ArchiveDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ArchiveToolPath().isEmpty());
    AbortFlag = false;
  }
  TempAppDir app;
};

TEST_F(ArchiveDamageTest, ADamagedMemberFailsTheExtractionAndLeavesNothing) {
  const QString archive = app.path() + "Game.7z";
  writeDamaged7z(archive, "Game.nes", randomBytes(100000));
  for (const Way& way : kWays) {
    const QString dest = app.path() + "out-" + QString::number(way.toolFromBytes + 1);
    writeFile(dest + "/keep.txt", "the user's own");
    ExtractRequest request;
    request.toolFromBytes = way.toolFromBytes;
    const ArchiveResult r = ExtractArchive(archive, dest, request);
    EXPECT_EQ(r.status, ArchiveStatus::Failed) << way.name;
    EXPECT_TRUE(r.error.startsWith(DamagedArchiveText(archive))) << way.name << ": " << r.error.toStdString();
    EXPECT_EQ(entriesOf(dest), QStringList{"keep.txt"}) << way.name;
  }
  // The same archive whole passes both ways.
  const QByteArray data = randomBytes(100000);
  make7z(archive, {{"Game.nes", data}}, {QStringLiteral("-mx=0")});
  for (const Way& way : kWays) {
    const QString dest = app.path() + "whole-" + QString::number(way.toolFromBytes + 1);
    ExtractRequest request;
    request.toolFromBytes = way.toolFromBytes;
    EXPECT_TRUE(ExtractArchive(archive, dest, request).ok()) << way.name;
    EXPECT_EQ(readFile(dest + "/Game.nes"), data) << way.name;
  }
}

// The read-back check on its own: a file in the work folder that differs
// from what its member's CRC names fails, whatever wrote it; the members'
// own bytes pass, as do formats without CRCs in their headers.
TEST_F(ArchiveDamageTest, TheReadBackCheckComparesEachFileWithItsHeaderCrc) {
  using archive_internal::checkStagedCrcs;
  const QString archive = app.path() + "Set.7z";
  const QByteArray a = randomBytes(3000), b = randomBytes(5000);
  make7z(archive, {{"Set/a.bin", a}, {"Set/b.bin", b}});
  QVector<ArchiveItem> items;
  ASSERT_TRUE(ListArchive(archive, items).ok());
  const std::vector<char> chosen(static_cast<size_t>(items.size()), 1);
  const QString work = app.path() + "work";
  QStringList staged(items.size());
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].isDir()) continue;
    staged[i] = work + "/" + CleanMemberPath(items[i].name);
    writeFile(staged[i], items[i].name.endsWith("a.bin") ? a : b);
  }
  EXPECT_TRUE(checkStagedCrcs(archive, items, chosen, staged).ok());
  QByteArray changed = b;
  changed[4999] = static_cast<char>(changed[4999] ^ 1);
  writeFile(work + "/Set/b.bin", changed);
  const ArchiveResult r = checkStagedCrcs(archive, items, chosen, staged);
  EXPECT_EQ(r.status, ArchiveStatus::Failed);
  EXPECT_EQ(r.error, DamagedArchiveText(archive));
  // A member not chosen is not read.
  std::vector<char> onlyA(chosen.size(), 0);
  for (int i = 0; i < items.size(); ++i) onlyA[static_cast<size_t>(i)] = items[i].name.endsWith("a.bin") ? 1 : 0;
  EXPECT_TRUE(checkStagedCrcs(archive, items, onlyA, staged).ok());
  // Not a 7z archive: nothing to compare with.
  writeFile(app.path() + "plain.bin", "not an archive");
  EXPECT_TRUE(checkStagedCrcs(app.path() + "plain.bin", items, chosen, staged).ok());
}

// The read-back alone: 7zz unpacks a whole archive and ends with success,
// but what stands on the disk afterwards is not what it decoded (a disk or
// a tool build that writes one byte wrong; here the app's own 7zz, which the
// program takes before the system's, is the real tool followed by one
// changed byte). Sizes and names are right, so only the read-back against
// the headers' CRC sees it: the extraction fails as for a damaged archive
// and leaves nothing under the destination.
TEST_F(ArchiveDamageTest, AFileWrittenWrongAfterAWholeDecodeFailsTheReadBack) {
  const QString realTool = ArchiveToolPath();
  const QString archive = app.path() + "Game.7z";
  QByteArray data = randomBytes(100000);
  data[1000] = 'a';
  make7z(archive, {{"Game.nes", data}});
  const QString wrapper = app.path() + "UTILS/" + QLatin1String(kArchWord) + "/7zz";
  writeFile(wrapper, ("#!/bin/sh\n'" + realTool + "' \"$@\" || exit $?\n"
                      "[ \"$1\" = x ] && [ -f tool/Game.nes ] && "
                      "printf Z | dd of=tool/Game.nes bs=1 seek=1000 conv=notrunc 2>/dev/null\n"
                      "exit 0\n").toUtf8());
  QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_EQ(ArchiveToolPath(), wrapper);

  const QString dest = app.path() + "out";
  writeFile(dest + "/keep.txt", "the user's own");
  ExtractRequest request;
  request.toolFromBytes = 0;
  const ArchiveResult r = ExtractArchive(archive, dest, request);
  EXPECT_EQ(r.status, ArchiveStatus::Failed);
  EXPECT_EQ(r.error, DamagedArchiveText(archive));
  EXPECT_EQ(entriesOf(dest), QStringList{"keep.txt"});

  // The same tool leaves a file it did not change alone: that one passes.
  QFile::remove(archive);
  make7z(archive, {{"Other.nes", data}});
  EXPECT_TRUE(ExtractArchive(archive, dest, request).ok());
  EXPECT_EQ(readFile(dest + "/Other.nes"), data);
}

// ---- A disk too small for the game --------------------------------------------

const char* kSmallDiskEnv = "KV_ARCHIVE_SMALL_DISK";

// The child's part, on the small disk: a 400 KB game (stored, so its
// archive is as large) does not fit into the space left beside its
// archive. The extraction fails, says so in the user's words, and leaves
// the folder as it was, both ways.
TEST_F(ArchiveDamageTest, SmallDiskChild) {
  const QString folder = qEnvironmentVariable(kSmallDiskEnv);
  if (folder.isEmpty()) GTEST_SKIP() << "started by the small-disk test only";
  const QString archive = folder + "/Game.7z";
  ASSERT_TRUE(QFileInfo(archive).isFile());
  const QStringList before = entriesOf(folder);
  for (const Way& way : kWays) {
    ExtractRequest request;
    request.toolFromBytes = way.toolFromBytes;
    const ArchiveResult r = ExtractArchive(archive, folder, request);
    EXPECT_EQ(r.status, ArchiveStatus::Failed) << way.name;
    EXPECT_EQ(r.error, UnpackFailedText(archive, NoSpaceText())) << way.name << ": " << r.error.toStdString();
    EXPECT_EQ(entriesOf(folder), before) << way.name;
  }
}

TEST_F(ArchiveDamageTest, AFullDiskFailsTheExtractionAndLeavesNothing) {
  const QString folder = app.path() + "ROMs/NES";
  make7z(folder + "/Game.7z", {{"Game.nes", randomBytes(400 * 1024)}}, {QStringLiteral("-mx=0")});
  const SmallDiskRun run =
      RunOnSmallDisk(QStringLiteral("ArchiveDamageTest.SmallDiskChild"), kSmallDiskEnv, folder, folder, 640);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

}  // namespace
