// Games larger than 4 GiB, made of sparse files so that they cost no disk
// space: their sizes and the offsets read inside them are 64-bit in the
// 32-bit build as in the 64-bit one. A disc game kept as a folder is
// synchronised with its whole size and starts; a 7z archive whose first
// member is over 4 GiB (stored, so the next member and the archive's header
// lie past 4 GiB) is listed from its own headers.
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/emulator_launch.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "core/sevenzip_reader.h"
#include "support/test_app.h"
#include "workers/archive_listing.h"
#include "workers/extract_rom.h"
#include "workers/sync.h"
#include "workers/sync_test_support.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr qint64 kGiB = qint64(1) << 30;
constexpr int kPsx = 8;

// A file of size bytes that holds head at its start and tail at its end,
// with a hole between them.
void writeSparse(const QString& path, qint64 size, const QByteArray& head, const QByteArray& tail = {}) {
  writeBytes(path, head);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.resize(size));
  if (!tail.isEmpty()) {
    ASSERT_TRUE(f.seek(size - tail.size()));
    ASSERT_EQ(f.write(tail), tail.size());
  }
}

// A 7z number: one byte below 0x80, otherwise 0xFF and eight bytes.
QByteArray number7z(quint64 v) {
  if (v < 0x80) return QByteArray(1, char(v));
  QByteArray b(9, '\0');
  b[0] = char(0xFF);
  qToLittleEndian<quint64>(v, reinterpret_cast<uchar*>(b.data()) + 1);
  return b;
}

quint32 crcOf(const QByteArray& b) {
  return quint32(crc32_z(0, reinterpret_cast<const Bytef*>(b.constData()), size_t(b.size())));
}

// A 7z archive whose members are stored (the Copy coder), one folder each,
// written the way 7-Zip lays it out: signature header, the members' bytes,
// then the plain header. Each member is (name, size, first bytes); the rest
// of it is a hole.
struct StoredMember {
  QString name;
  qint64 size;
  QByteArray head;
};

void writeStored7z(const QString& path, const std::vector<StoredMember>& members) {
  QByteArray header("\x01\x04\x06", 3);  // Header, MainStreamsInfo, PackInfo
  header += number7z(0) + number7z(members.size()) + '\x09';
  for (const auto& m : members) header += number7z(quint64(m.size));
  header += QByteArray("\x00\x07\x0B", 3) + number7z(members.size()) + '\x00';  // UnpackInfo, Folder, not external
  for (size_t i = 0; i < members.size(); ++i) header += QByteArray("\x01\x01\x00", 3);  // one coder: Copy
  header += '\x0C';
  for (const auto& m : members) header += number7z(quint64(m.size));
  header += QByteArray("\x00\x00\x05", 3) + number7z(members.size());  // ends, FilesInfo
  QByteArray names(1, '\0');                                          // not external
  for (const auto& m : members) {
    names.append(reinterpret_cast<const char*>(m.name.utf16()), m.name.size() * 2);
    names.append(2, '\0');
  }
  header += '\x11' + number7z(quint64(names.size())) + names + QByteArray("\x00\x00", 2);

  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  qint64 at = 32;
  for (const auto& m : members) {
    ASSERT_TRUE(f.seek(at));
    f.write(m.head);
    at += m.size;
  }
  ASSERT_TRUE(f.seek(at));
  f.write(header);
  QByteArray start(32, '\0');
  memcpy(start.data(), "7z\xBC\xAF\x27\x1C\x00\x04", 8);
  auto* p = reinterpret_cast<uchar*>(start.data());
  qToLittleEndian<quint64>(quint64(at - 32), p + 12);
  qToLittleEndian<quint64>(quint64(header.size()), p + 20);
  qToLittleEndian<quint32>(crcOf(header), p + 28);
  qToLittleEndian<quint32>(crcOf(start.mid(12, 20)), p + 8);
  ASSERT_TRUE(f.seek(0));
  f.write(start);
}

class LargeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    app.openMainDB();
    settings = std::make_unique<IniFile>(app.path() + QStringLiteral("CFG/Default.ini"));
    SettingsIni = settings.get();
    HeartBeat.Online = false;
    AbortFlag = false;
  }
  void TearDown() override {
    SettingsIni = nullptr;
    setFeedbackSink(nullptr);
  }
  QStringList sync(int platform) {
    SyncOptions o;
    o.checkedPlatforms = {platform};
    auto run = StartSync(o);
    EXPECT_TRUE(waitUntil([&] { return run->done(); }, 120000));
    return run->reportLines();
  }
  // The size of a game (games_7z) or of one of its files (games).
  static qint64 sizeOf(const char* table, const QString& name, int platform) {
    return MainDB
        ->scalar(QStringLiteral("SELECT size FROM %1 WHERE name = ? AND platform = ?").arg(QLatin1String(table)),
                 {name, platform})
        .toLongLong();
  }
  static QStringList sizes(int platform) {
    QStringList out;
    const auto t = MainDB->query(QStringLiteral("SELECT name,size FROM games WHERE platform = ? ORDER BY name"), {platform});
    for (int r = 0; r < t->rowCount(); ++r) out << t->text(r, 0) + QLatin1Char('=') + t->text(r, 1);
    return out;
  }

  TempAppDir app;
  RecordingSink sink;
  std::unique_ptr<IniFile> settings;
};

// Files of 3 and 2 GiB (each past what a 32-bit signed offset holds) make a
// disc game of 5 GiB; a loose image just over 4 GiB would read as a few
// bytes if its size went through 32 bits anywhere.
TEST_F(LargeFilesTest, ADiscGameOverFourGiBIsSynchronisedWithItsSizeAndStarts) {
  const QString folder = GetRomsPath(kPsx) + QStringLiteral("Big Disc (E)/");
  writeBytes(folder + "game.cue", "FILE \"disc1.bin\" BINARY\n");
  writeSparse(folder + "disc1.bin", 3 * kGiB + 5, "track one", "end one");
  writeSparse(folder + "disc2.bin", 2 * kGiB + 7, "track two", "end two");
  writeSparse(GetRomsPath(kPsx) + QStringLiteral("Loose (U).iso"), 4 * kGiB + 11, "iso");
  const qint64 discBytes = 5 * kGiB + 12 + 24;

  EXPECT_EQ(sync(kPsx).value(0), "[PSX] Added: [2] Deleted: [0] Errors: [0]") << sink.logLines.join('\n').toStdString();
  const QStringList files{"Loose (U).iso=" + QString::number(4 * kGiB + 11), "disc1.bin=" + QString::number(3 * kGiB + 5),
                          "disc2.bin=" + QString::number(2 * kGiB + 7), "game.cue=24"};
  EXPECT_EQ(sizes(kPsx), files);
  EXPECT_EQ(sizeOf("games_7z", QStringLiteral("Big Disc (E)"), kPsx), discBytes);
  EXPECT_EQ(FormatSize(QString::number(discBytes), true), QStringLiteral("5 GB (%1)").arg(discBytes));
  // A second run finds nothing changed.
  EXPECT_EQ(sync(kPsx).value(0), "[PSX] Added: [0] Deleted: [0] Errors: [0]");
  EXPECT_EQ(sizes(kPsx), files);
  EXPECT_EQ(sizeOf("games_7z", QStringLiteral("Big Disc (E)"), kPsx), discBytes);

  // The start: the game's disc image, given to an emulator.
  const QString id =
      MainDB->scalar(QStringLiteral("SELECT id FROM games_7z WHERE name = ? AND platform = ?"), {"Big Disc (E)", kPsx})
          .toString();
  ASSERT_FALSE(id.isEmpty());
  const QString image = ExtractRom({QStringLiteral("game.cue"), kPsx, id, false, false}, TempDir(), false);
  ASSERT_EQ(image, folder + "game.cue");
  const QString emulator = app.path() + QStringLiteral("EMU/PSX/stand-in/run.sh");
  const QString seen = app.path() + QStringLiteral("seen.txt");
  writeBytes(emulator, ("#!/bin/sh\nstat -c '%s %n' \"$(dirname \"$1\")\"/disc*.bin > '" + seen + "'\n").toUtf8());
  QFile::setPermissions(emulator, QFile::permissions(emulator) | QFileDevice::ExeOwner);
  const RunResult run = kv::Run(emulator, EmulatorArguments(QStringLiteral("%ROM%"), image, "PSX", GetRomsPath(kPsx), "stand-in"));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(waitUntil([&] { return readBytes(seen).count('\n') == 2; }, 20000));
  EXPECT_EQ(readBytes(seen), QStringLiteral("%1 %2disc1.bin\n%3 %2disc2.bin\n")
                                 .arg(3 * kGiB + 5)
                                 .arg(folder)
                                 .arg(2 * kGiB + 7)
                                 .toUtf8());
}

// The own reader takes sizes and file offsets past 4 GiB from the header:
// the second member and the header itself lie beyond them.
TEST_F(LargeFilesTest, ASevenZipMemberOverFourGiBIsListedFromTheArchivesOwnHeaders) {
  const QByteArray big = inesImage(8, 0, 0x10, 0, "first");
  const QByteArray tail = inesImage(2, 1, 0x01, 0, "second");
  const qint64 bigSize = 4 * kGiB + 1000;
  const QString file = GetRomsPath(kNes) + QStringLiteral("Pair.7z");
  writeStored7z(file, {{QStringLiteral("Huge (U).nes"), bigSize, big}, {QStringLiteral("Tail (E).nes"), tail.size(), tail}});

  SevenZipReader reader;
  ASSERT_TRUE(reader.open(file));
  ASSERT_EQ(reader.members().size(), 2u);
  EXPECT_EQ(reader.members()[0].size, quint64(bigSize));
  QByteArray head;
  ASSERT_TRUE(reader.readMember(1, 64, [&](const char* p, size_t n) { head.append(p, qsizetype(n)); }));
  EXPECT_EQ(head, tail);

  QVector<TRomInfo> rows;
  QString error;
  ASSERT_TRUE(ListArchive(file, kNes, [](const QString&) { return true; }, false, rows, error)) << error.toStdString();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].sName, "Huge (U).nes");
  EXPECT_EQ(rows[0].iSize, bigSize);
  EXPECT_EQ(rows[1].iSize, tail.size());
  EXPECT_FALSE(rows[1].sHeaderInfo.isEmpty());

  EXPECT_EQ(sync(kNes).value(0), "[NES] Added: [1] Deleted: [0] Errors: [0]");
  EXPECT_EQ(sizes(kNes), (QStringList{"Huge (U).nes=" + QString::number(bigSize), "Tail (E).nes=" + QString::number(tail.size())}));
}

}  // namespace
