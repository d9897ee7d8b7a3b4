// The header unit on real files: iNES mapper numbers and flags, UNIF chunks,
// FDS disk sides with and without the file header, other platforms, and the
// failures of files that are missing or short.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/file_utils.h"
#include "core/rom_header.h"
#include "support/test_app.h"

using namespace kv;

namespace {

// Builds an iNES image: the 16-byte header with the magic, byte 4 counting 16 KB PRG banks, byte 5
// counting 8 KB CHR banks and flag bytes 6 to 8, then filler of exactly those sizes. With the
// default counts 2 and 1 the body is 2*16384 + 1*8192 = 40960 bytes.
QByteArray ines(quint8 b6, quint8 b7, quint8 b8, quint8 prg = 2, quint8 chr = 1) {
  QByteArray h(16, '\0');
  h[0] = 'N';
  h[1] = 'E';
  h[2] = 'S';
  h[3] = 0x1A;
  h[4] = char(prg);
  h[5] = char(chr);
  h[6] = char(b6);
  h[7] = char(b7);
  h[8] = char(b8);
  return h + QByteArray(prg * 16384 + chr * 8192, '\x55');
}

// A 64-byte disk-information block of one side.
QByteArray fdsBlock(const char* name, quint8 licensee, quint8 side, quint8 version, quint8 y, quint8 m, quint8 d) {
  QByteArray b(64, '\0');
  b[0] = 0x01;
  // The fields sit at fixed offsets: block code at 0, the 14-byte string at 1, licensee at 15, a
  // 3-letter name at 16, version at 20, side at 21 and the date bytes at 31 to 33.
  b.replace(1, 14, "*NINTENDO-HVC*");
  b[15] = char(licensee);
  b.replace(16, 3, name);
  b[20] = char(version);
  b[21] = char(side);
  b[31] = char(y);
  b[32] = char(m);
  b[33] = char(d);
  return b;
}

// Pads a block to one whole side of 65500 bytes, so side B of a two-side image starts at 65500, or
// at 65516 after the 16-byte file header.
QByteArray fdsSide(const QByteArray& block) { return block + QByteArray(65500 - block.size(), '\0'); }

// A UNIF chunk is four id bytes, the data length as a 32-bit little-endian number, then the data;
// 0x8010 bytes of data give the length bytes 10 80 00 00.
QByteArray unifChunk(const char* id, const QByteArray& data) {
  QByteArray c(id, 4);
  const quint32 n = quint32(data.size());
  for (int i = 0; i < 4; ++i) c += char((n >> (8 * i)) & 0xFF);
  return c + data;
}

class RomHeaderTest : public ::testing::Test {
 protected:
  // Each call writes a fresh name (rom1, rom2, ...) so cases never overwrite each other, and f
  // closes when it leaves scope, before the path is read. EXPECT rather than ASSERT, since this
  // method returns a value.
  QString write(const QByteArray& data) {
    const QString p = m_dir.path() + QStringLiteral("/rom") + QString::number(++m_n);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return p;
  }
  QTemporaryDir m_dir;
  int m_n = 0;
};

TEST_F(RomHeaderTest, InesHeaderShowsMapperFlagsAndSizes) {
  struct Case {
    const char* what;
    QByteArray data;
    int platform;
    QStringList inFirst;
    QStringList inSecond;
  };
  // Mapper is the upper nibbles of bytes 7 and 6: 0x10 | 0x04 = 0x14 = 20, unless byte 8 is
  // nonzero, when byte 7's nibble is dropped and 4 remains. 0x0E sets battery, trainer and four
  // screen, 0x03 in byte 7 sets Vs and PlayChoice. The 5-byte file is read with zeros past its
  // end, so byte 4 = 3 still gives 48 Kb.
  const Case cases[] = {
      {"mapper 4, vertical", ines(0x41, 0x00, 0x00), 1,
       {"<b>Mapper:</b> [4] MMC3<br>", "<b>Mirroring:</b> Vertical", "<b>PRG:</b> 32 Kb (2 x 16)",
        "<b>CHR:</b> 8 Kb (1 x 8)", "<b>Header:</b>  4E 45 53 1A 02 01 41 00 00 00"},
       {"<b>Four screen mode:</b> No", "<b>Vs. Unisystem:</b> No"}},
      {"upper nibble of byte 7 ignored when byte 8 is set", ines(0x41, 0x10, 0x01), 1,
       {"<b>Mapper:</b> [4] MMC3<br>"}, {}},
      {"upper nibble of byte 7 used when byte 8 is 0", ines(0x41, 0x10, 0x00), 1, {"<b>Mapper:</b> [20] <br>"}, {}},
      {"number without a board", ines(0x80, 0x00, 0x00), 1, {"<b>Mapper:</b> [8] <br>", "Horizontal"}, {}},
      {"battery, trainer, four screen, Vs, PlayChoice", ines(0x0E, 0x03, 0x00, 1, 0), 1,
       {"<b>Battery-backed:</b> Yes", "<b>Trained:</b> Yes", "<b>CHR:</b> 0 Kb (0 x 8)"},
       {"<b>Four screen mode:</b> Yes", "<b>Vs. Unisystem:</b> Yes", "<b>PlayChoice-10:</b> Yes"}},
      {"short file read as far as it goes", QByteArray("NES\x1a\x03", 5), 1, {"<b>PRG:</b> 48 Kb (3 x 16)"}, {}},
      {"other platform", ines(0x41, 0, 0), 2, {"UNDER CONSTRUCTION"}, {}},
  };
  for (const Case& c : cases) {
    const RomHeaderTexts t = ReadRomHeaderTexts(write(c.data), c.platform);
    for (const QString& s : c.inFirst) EXPECT_TRUE(t.first.contains(s)) << c.what << ": " << t.first.toStdString();
    for (const QString& s : c.inSecond) EXPECT_TRUE(t.second.contains(s)) << c.what << ": " << t.second.toStdString();
  }
  // For another platform the second pane stays empty.
  EXPECT_EQ(ReadRomHeaderTexts(write(ines(0x41, 0, 0)), 2).second, QString());
}

TEST_F(RomHeaderTest, FdsImagesShowEachSide) {
  // Side B has version 0xFF and a zero date, both expected as "-"; licensees 1 and 164 are
  // expected as Nintendo and Konami.
  const QByteArray a = fdsBlock("ZEL", 1, 0, 0x01, 0x61, 0x02, 0x21);
  const QByteArray b = fdsBlock("ZEL", 164, 1, 0xFF, 0, 0, 0);
  // The optional 16-byte file header: magic, a side count of 2, eleven zeros. The same sides must
  // read alike with or without it.
  QByteArray header("FDS\x1a\x02", 5);
  header += QByteArray(11, '\0');
  struct Case {
    const char* what;
    QByteArray data;
    bool second;
  };
  const Case cases[] = {
      {"headered, two sides", header + fdsSide(a) + fdsSide(b), true},
      {"headered, one side", header + fdsSide(a), false},
      {"bare, two sides", fdsSide(a) + fdsSide(b), true},
      {"bare, one side", fdsSide(a), false},
  };
  for (const Case& c : cases) {
    const RomHeaderTexts t = ReadRomHeaderTexts(write(c.data), 1);
    EXPECT_EQ(t.first,
              "<b>Side:</b> A<br><b>Game name:</b> ZEL<br><b>Manufacturer:</b> Nintendo<br><b>Version:</b> "
              "01<br><b>Manufacturing date:</b> 21.02.1986")
        << c.what;
    if (c.second) {
      EXPECT_EQ(t.second,
                "<b>Side:</b> B<br><b>Game name:</b> ZEL<br><b>Manufacturer:</b> Konami<br><b>Version:</b> "
                "-<br><b>Manufacturing date:</b> -")
          << c.what;
      EXPECT_EQ(t.secondPos, QPoint(200, 18)) << c.what;
    } else {
      EXPECT_TRUE(t.second.isEmpty()) << c.what;
    }
  }
  // Neither a cartridge nor a disk: nothing to show.
  const RomHeaderTexts none = ReadRomHeaderTexts(write(QByteArray(100, 'x')), 1);
  EXPECT_TRUE(none.first.isEmpty() && none.second.isEmpty());
}

TEST_F(RomHeaderTest, UnifChunksGiveNameBoardAndExactSizes) {
  // A 32-byte UNIF header, then chunks; the last NAME chunk claims 0x40 bytes but holds only "xy",
  // and the expected name shows them appended as Tetrisxy.
  QByteArray data("UNIF");
  data += QByteArray(28, '\0');
  data += unifChunk("NAME", QByteArray("Tetris\0", 7));
  data += unifChunk("MAPR", QByteArray("NES-\x07SNROM\0", 11));
  data += unifChunk("MIRR", QByteArray(1, '\x01'));
  data += unifChunk("TVCI", QByteArray(1, '\x01'));
  data += unifChunk("CTRL", QByteArray(1, '\x02'));
  data += unifChunk("PRG0", QByteArray(0x8010, '\0'));  // not a whole number of kilobytes
  data += unifChunk("CHR0", QByteArray(0x2000, '\0'));
  data += QByteArray("NAME\x40\0\0\0xy", 10);  // a chunk cut off by the end of the file
  const RomHeaderTexts t = ReadRomHeaderTexts(write(data), 1);
  EXPECT_TRUE(t.first.startsWith("<b>Name:</b> Tetrisxy <b>TV standard:</b> PAL<br><b>Board name:</b> NES-SNROM "
                                 "<b>Controller:</b> Zapper<br><b>Mirroring:</b> Vertical<br>"))
      << t.first.toStdString();
  // Sizes show whole kilobytes and the exact count: 0x8010 = 32784 bytes is 32 KB and 16 bytes
  // over, shown as 32 (32784).
  EXPECT_TRUE(t.first.contains("<b>PRG0:</b> 32 (32784)<br>\r\n")) << t.first.toStdString();
  // CHR chunks go to the second pane, drawn at (120, 64).
  EXPECT_EQ(t.second, "<b>CHR0:</b> 8 (8192)<br>\r\n");
  EXPECT_EQ(t.secondPos, QPoint(120, 64));
}

TEST(RomHeaderUnit, LookupsAndReaders) {
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(0xFF), "FF");
  EXPECT_EQ(NesMapperName("0"), "[0] NROM");
  EXPECT_EQ(NesMapperName("253"), "[253] DRAGON BALL PIRATE");
  EXPECT_EQ(NesMapperName("255"), "[255] ");
  EXPECT_EQ(LicenseeName(235), "Atlus");
  EXPECT_EQ(LicenseeName(0), "<unlicensed>");
  EXPECT_EQ(LicenseeName(2), "-");

  kv::test::RecordingSink sink;
  kv::test::ScopedSink scoped(&sink);
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/short.bin");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("ABC");
  f.close();
  // A 3-byte file is padded with zeros to 4096 bytes, and the short read is logged.
  const QByteArray head = ReadHead(path);
  ASSERT_EQ(head.size(), 4096);
  EXPECT_EQ(head.left(4), QByteArray("ABC\0", 4));
  EXPECT_EQ(head.count('\0'), 4093);
  ASSERT_FALSE(sink.logLines.isEmpty());
  EXPECT_TRUE(sink.logLines.first().contains(QStringLiteral("ReadHead: ")));
  // Offset 1 with length 0 reads to the end (BC); length 1 gives B. A missing file throws
  // FileError here and from the header reader.
  EXPECT_EQ(ReadFilePart(path, 1, 0), QByteArray("BC"));
  EXPECT_EQ(ReadFilePart(path, 1, 1), QByteArray("B"));
  EXPECT_THROW(ReadFilePart(path + QStringLiteral("x"), 0, 0), FileError);
  EXPECT_THROW(ReadRomHeaderTexts(path + QStringLiteral("x"), 1), FileError);
}

}  // namespace
