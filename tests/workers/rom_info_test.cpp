/*
 * Checks the ROM-information helpers against byte images built here and against an in-memory
 * catalogue. The anonymous-namespace helpers assemble iNES and NES 2.0 headers, UNIF chunks, FDS
 * sides and a Game Boy-style image, and the table tests compare RomHeaderInfo's pipe-joined text
 * with the expected string. RomHeaderInfoOfFile must give the same text as RomHeaderInfo on the
 * file's bytes. The C64 nfo parsers and NameYearPublisher are checked field by field, and the
 * BoundSql they return is also executed so the bound values can be read back.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/database.h"
#include "support/test_app.h"
#include "workers/rom_info.h"

using namespace kv;

namespace {

// A 16-byte iNES header (NES 2.0 when byte 7 carries the mark) and no data.
QByteArray ines(quint8 b4, quint8 b5, quint8 b6, quint8 b7, quint8 b9 = 0) {
  // The explicit length of 4 is needed because the literal holds the 0x1A byte and must not be cut
  // at any later zero.
  QByteArray h("NES\x1A", 4);
  h.append(static_cast<char>(b4)).append(static_cast<char>(b5));
  h.append(static_cast<char>(b6)).append(static_cast<char>(b7));
  // Byte 8 is always zero here; only byte 9 is settable, which is where NES 2.0 keeps the high
  // size bits.
  h.append('\0').append(static_cast<char>(b9));
  // The six zero bytes bring the header to exactly 16 bytes, so bytes 12-15 stay clear unless a
  // case overwrites them.
  h.append(QByteArray(6, '\0'));
  return h;
}

// Least significant byte first: 7 gives 07 00 00 00, and 0x01010101 has no zero byte at all.
QByteArray le32(quint32 v) {
  QByteArray b;
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}

// A UNIF chunk: id, length (little-endian) and data.
QByteArray chunk(const char* id, const QByteArray& data) {
  // The length field counts only the data, not the 8 bytes of id and length.
  return QByteArray(id, 4) + le32(static_cast<quint32>(data.size())) + data;
}

// "UNIF", revision and the reserved bytes of the 32-byte header.
QByteArray unifHeader() { return QByteArray("UNIF", 4) + le32(7) + QByteArray(24, '\0'); }

QByteArray fdsSide() {
  QByteArray side;
  side.append('\x01').append('*').append("NINTENDO-HVC");
  // Padding uses side.size() so the whole side is always 65500 bytes, whatever its first 14 bytes
  // hold.
  side.append(QByteArray(65500 - side.size(), '\0'));
  return side;
}

// A 32 KiB zero image with bytes written at 0x104 and a title at 0x134; RomHeaderInfo is expected
// to treat it as unrecognised.
QByteArray gameBoyRom() {
  QByteArray rom(0x8000, '\0');
  const char logo[] = "\xCE\xED\x66\x66\xCC\x0D\x00\x0B\x03\x73\x00\x83\x00\x0C\x00\x0D";
  rom.replace(0x104, 16, QByteArray(logo, 16));
  rom.replace(0x134, 6, QByteArray("TETRIS"));
  return rom;
}

QString padTo20(const char* label, const char* value) {
  // leftJustified(19) pads the label with blanks to 19 characters, so "Published:" gets nine
  // blanks and the value starts at the 20th character.
  return QString::fromUtf8(label).leftJustified(19) + QString::fromUtf8(value);
}

}  // namespace

// Expected text is mapper|PRG KiB|CHR KiB. For ines(2,1,0x10,0): mapper 0x10>>4 = 1, PRG 2×16 =
// 32, CHR 1×8 = 8. The "256|0|0|" cases, with a fourth empty field, differ from the empty result
// given for empty input.
TEST(RomInfo, NesHeaderTexts) {
  struct Case {
    const char* what;
    QByteArray data;
    const char* info;
  };
  // The board name carries its own trailing zero, and the chunks hold 128 KiB each.
  const QByteArray slrom = unifHeader() + chunk("MAPR", QByteArray("NES-SLROM\0", 10)) +
                           chunk("PRG0", QByteArray(131072, '\0')) +
                           chunk("CHR0", QByteArray(131072, '\0'));
  // Worked cases: "mapper from both nibbles" gives 0x4 | 0x40 = 68. "CHR high bits" gives (0x2<<8
  // | 0x10)×8 = 4224 KiB. "exponent size" has byte 9's low nibble at 0xF, so 0x51 means
  // 2^(0x51>>2) × ((0x51&3)×2+1) = 2^20 × 3 bytes = 3072 KiB.
  const Case cases[] = {
      {"iNES", ines(2, 1, 0x10, 0x00), "1|32|8"},
      {"iNES with the NES 2.0 mark", ines(2, 1, 0x10, 0x08), "1|32|8"},
      {"mapper from both nibbles", ines(8, 16, 0x41, 0x40), "68|128|128"},
      {"iNES 1 ignores byte 9", ines(2, 1, 0x10, 0x00, 0x21), "1|32|8"},
      {"archaic header with DiskDude! text",
       QByteArray("NES\x1A\x08\x10\x41" "DiskDude!", 16), "4|128|128"},
      {"archaic header, one byte set in 12-15",
       ines(8, 16, 0x41, 0x40).replace(15, 1, "\x01"), "4|128|128"},
      {"NES 2.0 with bytes 12-15 set keeps byte 7",
       ines(8, 16, 0x41, 0x48).replace(12, 4, "\x01\x00\x00\x01"), "68|128|128"},
      {"NES 2.0 PRG of 4 MiB", ines(0x00, 0x00, 0x00, 0x08, 0x01), "0|4096|0"},
      {"NES 2.0 CHR high bits", ines(0x02, 0x10, 0x00, 0x08, 0x20), "0|32|4224"},
      {"NES 2.0 exponent size", ines(0x51, 0x00, 0x00, 0x08, 0x0F), "0|3072|0"},
      {"NES 2.0 header cut after byte 7", ines(4, 2, 0x20, 0x08).left(8), "2|64|16"},
      {"iNES header cut before its sizes", QByteArray("NES\x1A\x02\x01", 6), "256|0|0|"},
      {"UNIF NES-SLROM", slrom, "255|128|128|NES-SLROM"},
      {"raw FDS side", fdsSide(), "247|0|0"},
      {"headered FDS", QByteArray("FDS\x1A\x02", 5) + QByteArray(11, '\0') + fdsSide(), "247|0|0"},
      {"bare FDS mark", QByteArray("FDS"), "247|0|0"},
      {"FDS mark cut short", QByteArray("\x01*NINTENDO-HV"), "256|0|0|"},
      {"Game Boy", gameBoyRom(), "256|0|0|"},
      {"text", QByteArray("just some text, not a ROM"), "256|0|0|"},
      {"one byte", QByteArray("N"), "256|0|0|"},
      {"empty", QByteArray(), ""},
  };
  // The case name is streamed into each failure so that a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(RomHeaderInfo(c.data), QLatin1String(c.info)) << c.what;
}

// UNIF sizes are summed per kind and reported in whole KiB.
TEST(RomInfo, UnifChunkSums) {
  struct Case {
    const char* what;
    QByteArray data;
    const char* info;
  };
  // "huge PRG": 0x03000000 bytes / 1024 = 49152 KiB, reported even though the chunk data itself is
  // absent.
  const Case cases[] = {
      {"only the header", QByteArray("UNIF"), "255|0|0|"},
      {"PRG chunks add up", unifHeader() + chunk("PRG0", QByteArray(65536, 1)) +
                                chunk("PRG1", QByteArray(65536, 2)) + chunk("CHR0", QByteArray(8192, 3)),
       "255|128|8|"},
      // 0x4100 bytes: 65 blocks of 256 bytes, counted as 16 KiB.
      {"length not a whole KiB", unifHeader() + chunk("PRG0", QByteArray(0x4100, '\0')), "255|16|0|"},
      {"bytes below a KiB", unifHeader() + chunk("CHR0", QByteArray(200, '\0')), "255|0|0|"},
      // A length with no zero byte is not taken for a chunk.
      {"length without a zero byte", unifHeader() + QByteArray("PRG0", 4) + le32(0x01010101), "255|0|0|"},
      {"PRG without a digit", unifHeader() + chunk("PRGX", QByteArray(16384, '\0')), "255|0|0|"},
      // Board name: bytes 0 and 7 dropped, blanks trimmed.
      {"board name cleaned", unifHeader() + chunk("MAPR", QByteArray(" UNL-\x07" "SA-72007 \0", 16)),
       "255|0|0|UNL-SA-72007"},
      {"board name longer than 128", unifHeader() + chunk("MAPR", QByteArray(130, 'A')), "255|0|0|"},
      {"empty board name", unifHeader() + chunk("MAPR", QByteArray(1, '\0')), "255|0|0|"},
      // The length claims more than the file holds: only what is there.
      {"truncated board name", unifHeader() + QByteArray("MAPR", 4) + le32(20) + "NES-TL", "255|0|0|NES-TL"},
      // Sizes of 32 MiB and more are counted in full, not wrapped.
      {"huge PRG", unifHeader() + QByteArray("PRG0", 4) + le32(0x03000000), "255|49152|0|"},
  };
  for (const Case& c : cases) EXPECT_EQ(RomHeaderInfo(c.data), QLatin1String(c.info)) << c.what;
}

TEST(RomInfo, FilesOnDiskReadLikeTheirBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::pair<const char*, QByteArray> files[] = {
      {"Contra.nes", ines(8, 16, 0x20, 0x00) + QByteArray(131072 + 131072, '\x55')},
      {"Board.unf", unifHeader() + chunk("MAPR", QByteArray("NES-SLROM\0", 10)) +
                        chunk("PRG0", QByteArray(131072, '\0')) + chunk("CHR0", QByteArray(131072, '\0'))},
      {"Side.fds", fdsSide()},
      {"Zelda.gb", gameBoyRom()},
      {"empty.nes", QByteArray()},
  };
  for (const auto& [name, data] : files) {
    QFile f(dir.filePath(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    // Each file on disk must read exactly like its bytes in memory, including the empty file and
    // the non-NES image.
    EXPECT_EQ(RomHeaderInfoOfFile(f.fileName()), RomHeaderInfo(data)) << name;
  }
  // For Contra, flags 0x20 give mapper 2, and 8×16 = 16×8 = 128 KiB; the 0x55 payload after the
  // header does not change the result.
  EXPECT_EQ(RomHeaderInfoOfFile(dir.filePath(QStringLiteral("Contra.nes"))), QStringLiteral("2|128|128"));
  EXPECT_EQ(RomHeaderInfoOfFile(dir.filePath(QStringLiteral("Board.unf"))),
            QStringLiteral("255|128|128|NES-SLROM"));
  // An empty file gives an empty string rather than an exception.
  EXPECT_EQ(RomHeaderInfoOfFile(dir.filePath(QStringLiteral("empty.nes"))), QString());
  // Only a file that cannot be opened throws; both the summary and the raw reader raise
  // RomReadError.
  EXPECT_THROW(RomHeaderInfoOfFile(dir.filePath(QStringLiteral("missing.nes"))), RomReadError);
  EXPECT_THROW(ReadRomFile(dir.filePath(QStringLiteral("missing.nfo"))), RomReadError);
}

// Each case expects a single value per field; empty expectations mean the parser leaves that field
// empty.
TEST(RomInfo, C64InfoFields) {
  struct Case {
    const char* what;
    QStringList lines;
    const char* year;
    const char* publisher;
    const char* genre;
    const char* players;
  };
  const Case cases[] = {
      {"published with (c)", {padTo20("Published:", "1987 (c) Ocean")}, "1987", "Ocean", "", ""},
      {"unknown year", {padTo20("Published:", "19?? Ocean")}, "", "Ocean", "", ""},
      {"publisher and programmer",
       {padTo20("Published:", "1985 (c) Ultimate"), padTo20("Programmer:", "(c) Tim Stamper")},
       "1985", "Ultimate / Tim Stamper", "", ""},
      {"programmer alone", {padTo20("Programmer:", "Jeff Minter")}, "", "Jeff Minter", "", ""},
      {"genre before the dash", {padTo20("Genre:", "Sports - Football")}, "", "", "Sports", ""},
      {"genre without a dash", {padTo20("Genre:", "Puzzle")}, "", "", "", ""},
      {"players only", {padTo20("Players:", "1P Only")}, "", "", "", "1"},
      {"players together", {padTo20("Players:", "1 - 2 (Simultaneous)")}, "", "", "", "1-2"},
      {"players unknown", {padTo20("Players:", "0 (Unknown)")}, "", "", "", "1"},
      {"nothing known", {QStringLiteral("Name:              Boulder Dash")}, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // "0 (Unknown)" and "1P Only" both come out as "1", and "1 - 2 (Simultaneous)" is squeezed to
    // "1-2".
    const C64Info info = ParseC64Info(c.lines);
    EXPECT_EQ(info.year, QLatin1String(c.year)) << c.what;
    EXPECT_EQ(info.publisher, QLatin1String(c.publisher)) << c.what;
    EXPECT_EQ(info.genre, QLatin1String(c.genre)) << c.what;
    EXPECT_EQ(info.players, QLatin1String(c.players)) << c.what;
  }
}

TEST(RomInfo, C64InfoReplacesTheGameData) {
  auto db = test::catalogueInMemory();
  db->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,year,publisher,genre,players) "
                          "VALUES(5,'Head over Heels',21,'1999','Old','Old','4')"));
  // A real nfo: BOM, CRLF lines, a publisher with an apostrophe.
  const QStringList lines{padTo20("Name:", "Head over Heels"),
                          padTo20("Published:", "1987 (c) Ocean's Finest"),
                          padTo20("Programmer:", "Jon Ritman"), padTo20("Genre:", "Puzzle"),
                          padTo20("Players:", "1P Only")};
  // The BOM and CRLF endings are added to the joined lines, and a final CRLF follows the last
  // line.
  const QByteArray nfo = "\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
  const BoundSql b = ReadC64Info(nfo, 5);
  // The statement is run with its bound parameters, so the apostrophe in the publisher reaches the
  // column unchanged.
  db->exec(b.sql, b.params);
  auto t = db->query(QStringLiteral("SELECT year,publisher,genre,players FROM games_7z WHERE id = 5"));
  EXPECT_EQ(t->text(0, 0), QStringLiteral("1987"));
  EXPECT_EQ(t->text(0, 1), QStringLiteral("Ocean's Finest / Jon Ritman"));
  EXPECT_TRUE(t->isNull(0, 2));  // no genre before a " - ": emptied
  EXPECT_EQ(t->text(0, 3), QStringLiteral("1"));

  // An nfo that names nothing clears the texts; players becomes ''.
  const BoundSql none = ReadC64Info(QByteArray("garbage\x00\xFF\xFE", 10), 5);
  db->exec(none.sql, none.params);
  t = db->query(QStringLiteral("SELECT year,publisher,players FROM games_7z WHERE id = 5"));
  EXPECT_TRUE(t->isNull(0, 0));
  EXPECT_TRUE(t->isNull(0, 1));
  // Players is written as an empty string rather than NULL, unlike the text fields above.
  EXPECT_FALSE(t->isNull(0, 2));
  EXPECT_EQ(t->text(0, 2), QString());
}

TEST(RomInfo, C64InfoLinesDecoding) {
  // CR-LF, lone CR and lone LF each end a line, and the last line needs no ending.
  EXPECT_EQ(C64InfoLines("a\r\nb\rc\nd"), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(C64InfoLines("Published:  1986 \xC4ztec\n").first(),
            QStringLiteral("Published:  1986 \u00C4ztec"));  // not UTF-8: read as Latin-1
  // With a BOM the rest is decoded as UTF-8, so C3 84 becomes the same character as Latin-1 C4
  // above.
  EXPECT_EQ(C64InfoLines("\xEF\xBB\xBFName: \xC3\x84ztec").first(), QStringLiteral("Name: \u00C4ztec"));
}

// The expected SQL is an empty string when nothing should change; otherwise values are bound in
// column order and the game id comes last.
TEST(RomInfo, NameYearPublisherCases) {
  struct Case {
    const char* what;
    const char* entry;
    QStringList entries;
    const char* gameYear;
    const char* gamePublisher;
    const char* sql;
    QStringList values;
  };
  const char* both = "UPDATE games_7z SET year = ?,publisher = ? WHERE id = ?";
  // Two entries that differ only in their bracket flag are versions of one game, so their shared
  // date and publisher are used; entries naming different games give no update.
  const QStringList miner{"Miner (1983-05)(Softworks)[a].tzx", "Miner (1983-05)(Softworks)[b].tzx"};
  const Case cases[] = {
      {"versions of one game", "Miner (1983-05)(Softworks)[a].tzx", miner, "", "", both,
       {"05.1983", "Softworks"}},
      {"two different games", "Miner (1983-05)(Softworks)[a].tzx",
       {"Miner (1983-05)(Softworks)[a].tzx", "Manic Miner (1983)(Bug-Byte).tzx"}, "", "", "", {}},
      {"two games without flags", "Miner (1983)(Softworks).tzx",
       {"Miner (1983)(Softworks).tzx", "Manic Miner (1983)(Bug-Byte).tzx"}, "", "", "", {}},
      {"single entry, full date", "Elite (1985-09-20)(Firebird).tap", {"Elite (1985-09-20)(Firebird).tap"},
       "", "", both, {"20.09.1985", "Firebird"}},
      {"year already known", "Miner (1983-05)(Softworks)[a].tzx", miner, "1983", "",
       "UPDATE games_7z SET publisher = ? WHERE id = ?", {"Softworks"}},
      {"publisher already known", "Miner (1983)(Softworks)[a].tzx", {}, "", "Soft",
       "UPDATE games_7z SET year = ? WHERE id = ?", {"1983"}},
      {"both known", "Miner (1983)(Softworks)[a].tzx", {}, "1983", "Soft", "", {}},
      {"unknown year and publisher", "Game (-)(-).tzx", {}, "", "", "", {}},
      {"demo tag and double blank", "Game (demo)  (1985)(Ocean).tap", {}, "", "", both,
       {"1985", "Ocean"}},
      {"no brackets", "Game.tap", {}, "", "", "", {}},
      {"year without publisher", "Game (1984).tap", {}, "", "",
       "UPDATE games_7z SET year = ? WHERE id = ?", {"1984"}},
      {"unclosed bracket", "Game (1984.tap", {}, "", "", "", {}},
  };
  for (const Case& c : cases) {
    const BoundSql b = NameYearPublisher(QString::fromUtf8(c.entry), c.entries,
                                         QString::fromUtf8(c.gameYear),
                                         QString::fromUtf8(c.gamePublisher), 42);
    EXPECT_EQ(b.sql, QLatin1String(c.sql)) << c.what;
    // An empty BoundSql must carry no parameters either, so the remaining checks apply only when
    // there is SQL to run.
    if (b.isEmpty()) {
      EXPECT_TRUE(b.params.isEmpty()) << c.what;
      continue;
    }
    // Besides the column values there is exactly one more parameter, which is the id.
    ASSERT_EQ(b.params.size(), c.values.size() + 1) << c.what;
    for (int i = 0; i < c.values.size(); ++i) EXPECT_EQ(b.params[i].toString(), c.values[i]) << c.what;
    EXPECT_EQ(b.params.last().toLongLong(), 42) << c.what;
  }
}

TEST(RomInfo, NameYearPublisherUpdateRuns) {
  auto db = test::catalogueInMemory();
  db->exec(QStringLiteral("INSERT INTO games_7z(id,name,platform) VALUES(3,'Miner',12)"));
  // With no entries and no known year or publisher, both columns are set: "1983-05" is stored as
  // "05.1983", and the apostrophe travels as a bound value.
  const BoundSql b = NameYearPublisher(QStringLiteral("Miner (1983-05)(Soft'works)[a].tzx"), {}, {}, {}, 3);
  db->exec(b.sql, b.params);
  auto t = db->query(QStringLiteral("SELECT year,publisher FROM games_7z WHERE id = 3"));
  EXPECT_EQ(t->text(0, 0), QStringLiteral("05.1983"));
  EXPECT_EQ(t->text(0, 1), QStringLiteral("Soft'works"));
}
