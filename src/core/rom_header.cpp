/*
 * Reads the leading bytes of ROM files and turns them into the two HTML labels of the ROM
 * information window, plus small helpers that read file parts and look up mapper boards and FDS
 * licensees. ReadRomHeaderTexts opens the file, tells iNES, UNIF and FDS images apart by their
 * leading bytes, and hands the bytes to inesTexts, unifTexts or FdsSideInfo. Every byte goes
 * through at(), which yields 0 outside the buffer, so a short or cut-off file gives zero fields
 * rather than reads out of range. NesMapperName and LicenseeName turn codes into names through
 * fixed tables built on first use.
 */
#include "core/rom_header.h"

#include <QFile>
#include <algorithm>
#include <QHash>

#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/platforms.h"

namespace kv {

namespace {

// Distance from the first side's disk-information block to the second side's, added to the header
// offset in ReadRomHeaderTexts.
constexpr qint64 kFdsSide = 65500;

// Any index outside the array reads as 0, so every field of a short buffer comes out 0 instead of
// reading out of range.
quint8 at(const QByteArray& b, qint64 i) { return i >= 0 && i < b.size() ? static_cast<quint8>(b[i]) : 0; }

// A fixed-size buffer read from offset; bytes past the end of the file stay 0.
QByteArray readPadded(QFile& f, qint64 offset, int size) {
  QByteArray buf(size, '\0');
  // A failed seek returns the all-zero buffer unchanged.
  if (!f.seek(offset)) return buf;
  const QByteArray got = f.read(size);
  // read returns at most size bytes, so the copy stays inside buf and the rest keeps its zeros.
  std::copy(got.cbegin(), got.cend(), buf.begin());
  return buf;
}

QString yesNo(bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("No"); }

// Each byte becomes the character with the same code (Latin-1); positions past the end add a NUL
// character through at().
QString latin1(const QByteArray& b, qint64 from, qint64 count) {
  QString s;
  for (qint64 i = 0; i < count; ++i) s += QChar(at(b, from + i));
  return s;
}

RomHeaderTexts inesTexts(const QByteArray& h) {
  QString hdr;
  // A space and two hex digits per byte for the 16 header bytes, e.g. " 4E 45 53 1A ...".
  for (int i = 0; i < 16; ++i) hdr += QLatin1Char(' ') + ByteToHex(at(h, i));
  // Byte 4 counts 16 KB PRG units and byte 5 counts 8 KB CHR units: prg 8 and chr 16 show "128 Kb
  // (8 x 16)" and "128 Kb (16 x 8)".
  const unsigned prg = at(h, 4);
  const unsigned chr = at(h, 5);
  const quint8 b6 = at(h, 6);
  const quint8 b7 = at(h, 7);
  RomHeaderTexts t;
  // Byte 6 bit 0 picks Vertical over Horizontal, bit 1 is the battery and bit 2 the trainer; the
  // mapper name is HTML-escaped because it is plain table text.
  t.first = QStringLiteral(
                "<b>Header:</b> %1<br><b>PRG:</b> %2 Kb (%3 x 16)<br><b>CHR:</b> %4 Kb (%5 x 8)<br><b>Mapper:</b> "
                "%6<br><b>Mirroring:</b> %7<br><b>Battery-backed:</b> %8<br><b>Trained:</b> %9")
                .arg(hdr)
                .arg(prg * 16)
                .arg(prg)
                .arg(chr * 8)
                .arg(chr)
                .arg(NesMapperName(GetMapNum(h)).toHtmlEscaped(),
                     (b6 & 1) ? QStringLiteral("Vertical") : QStringLiteral("Horizontal"), yesNo(b6 & 2), yesNo(b6 & 4));
  // The second label carries byte 6 bit 3 and byte 7 bits 0 and 1.
  t.second = QStringLiteral("<b>Four screen mode:</b> %1<br><b>Vs. Unisystem:</b> %2<br><b>PlayChoice-10:</b> %3<br>")
                 .arg(yesNo(b6 & 8), yesNo(b7 & 1), yesNo(b7 & 2));
  return t;
}

// The chunk length bytes give the size; the bytes are added in full so
// that a size that is not a whole number of kilobytes shows exactly.
void unifSize(const QByteArray& d, qint64 p, const QString& id, const QLatin1String word, QString& lines) {
  // Only the word followed by a digit passes: a 4-character id holding "PRG" from index 1 would
  // have 'G' at index 3, so in effect only ids such as "PRG0" or "CHR1" count.
  if (!id.contains(word) || id.size() < 4 || !id[3].isDigit() || id[3].unicode() > '9') return;
  const quint8 b0 = at(d, p + 4), b1 = at(d, p + 5), b2 = at(d, p + 6), b3 = at(d, p + 7);
  if (b0 != 0 && b1 != 0 && b2 != 0 && b3 != 0) return;
  // The four length bytes are little-endian: 00 80 00 00 gives 0x8000 = 32768, shown as "PRG0: 32
  // (32768)".
  const quint64 size = quint64(b0) | quint64(b1) << 8 | quint64(b2) << 16 | quint64(b3) << 24;
  lines += QStringLiteral("<b>") + word + id[3] + QStringLiteral(":</b> ") + QString::number(size / 1024) +
           QStringLiteral(" (") + QString::number(size) + QStringLiteral(")<br>\r\n");
}

RomHeaderTexts unifTexts(const QByteArray& d) {
  QString name, bn, chr, prg, mirr, ctrl, tv;
  const qint64 n = d.size();
  // Every byte position is tried as a chunk start, not only the ends of earlier chunks; p + 8 <= n
  // keeps the 4 id bytes and 4 length bytes inside the file.
  for (qint64 p = 0; p + 8 <= n; ++p) {
    const QString id = latin1(d, p, 4);
    const qint64 len = at(d, p + 4);
    // A chunk counts as short when its length fits in its first length byte; only short chunks are
    // decoded as text or codes.
    const bool shortChunk = at(d, p + 5) == 0 && at(d, p + 6) == 0 && at(d, p + 7) == 0;
    const qint64 data = p + 8;
    // Chunk data past the end of the file is not read.
    const qint64 textLen = std::min<qint64>(std::max<qint64>(len - 1, 0), n - data);
    if (shortChunk) {
      if (id == QLatin1String("NAME")) {
        // Every NAME chunk found is appended, so several names run together.
        name += latin1(d, data, textLen);
      } else if (id == QLatin1String("TVCI") && data < n) {
        switch (at(d, data)) {
          case 0: tv = QStringLiteral("NTSC"); break;
          case 1: tv = QStringLiteral("PAL"); break;
          case 2: tv = QStringLiteral("PAL or NTSC"); break;
          default: tv.clear(); break;
        }
        // The label is set even for an unknown code, which leaves only the prefix; a later TVCI
        // chunk replaces an earlier one.
        tv = QStringLiteral("<b>TV standard:</b> ") + tv;
      } else if (id == QLatin1String("MIRR") && data < n) {
        // An unknown mirroring code keeps whatever an earlier MIRR chunk set.
        switch (at(d, data)) {
          case 0: mirr = QStringLiteral("Horizontal"); break;
          case 1: mirr = QStringLiteral("Vertical"); break;
          case 2: mirr = QStringLiteral("One-Screen A"); break;
          case 3: mirr = QStringLiteral("One-Screen B"); break;
          case 4: mirr = QStringLiteral("Four-Screen)"); break;
          case 5: mirr = QStringLiteral("Mapper controlled"); break;
          default: break;
        }
      } else if (id == QLatin1String("CTRL") && data < n) {
        QString c;
        switch (at(d, data)) {
          case 1: c = QStringLiteral("Standard"); break;
          case 2: c = QStringLiteral("Zapper"); break;
          case 4: c = QStringLiteral("R.O.B."); break;
          case 8: c = QStringLiteral("Arkanoid"); break;
          case 16: c = QStringLiteral("Power Pad"); break;
          case 32: c = QStringLiteral("Four Score"); break;
          case 64:
          case 128: c = QStringLiteral("Expansioned"); break;
          default: break;
        }
        ctrl = QStringLiteral("<b>Controller:</b> ") + c;
      } else if (id == QLatin1String("MAPR")) {
        // Bytes 0 and 7 are left out of the board name.
        for (qint64 i = 0; i < textLen; ++i)
          if (const quint8 c = at(d, data + i); c != 0 && c != 7) bn += QChar(c);
      }
    }
    // Runs at every position whatever the chunk length; unifSize filters the ids itself.
    unifSize(d, p, id, QLatin1String("PRG"), prg);
    unifSize(d, p, id, QLatin1String("CHR"), chr);
  }
  RomHeaderTexts t;
  t.first = QStringLiteral("<b>Name:</b> %1 %2<br><b>Board name:</b> %3 %4<br><b>Mirroring:</b> %5<br>%6")
                .arg(name.toHtmlEscaped(), tv, bn.toHtmlEscaped(), ctrl, mirr, prg);
  // The second label holds only the CHR lines, placed at its own point below.
  t.second = chr;
  t.secondPos = QPoint(120, 64);
  return t;
}

}  // namespace

// Upper-case and padded to two digits: 10 gives "0A", 255 gives "FF".
QString ByteToHex(quint8 b) { return QStringLiteral("%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper(); }

// Always returns 4096 bytes; an open failure or short file is logged, not thrown, unlike
// ReadFilePart.
QByteArray ReadHead(const QString& file) {
  QByteArray buf(4096, '\0');
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    AddLogInfo(QStringLiteral("ReadHead: ") + f.errorString(), false, true);
    return buf;
  }
  const QByteArray got = f.read(4096);
  std::copy(got.cbegin(), got.cend(), buf.begin());
  if (got.size() < 4096) AddLogInfo(QStringLiteral("ReadHead: ") + file + QStringLiteral(" is shorter than 4096 bytes"), false, true);
  return buf;
}

QByteArray ReadFilePart(const QString& file, qint64 offset, qint64 length) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) throw FileError(file + QStringLiteral(": ") + f.errorString());
  // A length of 0 or less asks for the file's whole size from offset; read stops at the end of the
  // file.
  if (length <= 0) length = f.size();
  // A failed seek gives an empty array.
  if (!f.seek(offset)) return {};
  return f.read(length);
}

// Byte 6's high nibble is the low nibble; byte 7's upper bits are the high nibble only when byte 8
// is 0. Example: bytes 6 = 0x10, 7 = 0x40, 8 = 0 give 0x40 | 1 = 65; with byte 8 nonzero the same
// bytes give 1.
QString GetMapNum(const QByteArray& header) {
  const int low = at(header, 6) >> 4;
  const int mapper = at(header, 8) == 0 ? ((at(header, 7) & 0xF0) | low) : low;
  return QString::number(mapper);
}

QString NesMapperName(const QString& number) {
  static const QHash<int, QString> kBoards = {
      {0, "NROM"}, {1, "MMC1"}, {2, "UNROM"}, {3, "CNROM"}, {4, "MMC3"}, {5, "MMC5"}, {6, "FFE Rev. A"},
      {7, "ANROM"}, {9, "MMC2"}, {10, "MMC4"}, {11, "Color Dreams"}, {12, "REX DBZ 5"}, {13, "CPROM"},
      {14, "REX SL-1632"}, {15, "100-in-1"}, {16, "BANDAI 24C02"}, {17, "FFE Rev. B"}, {18, "JALECO SS880006"},
      {19, "Namcot 106"}, {21, "Konami VRC2/VRC4 A"}, {22, "Konami VRC2/VRC4 B"}, {23, "Konami VRC2/VRC4 C"},
      {24, "Konami VRC6 Rev. A"}, {25, "Konami VRC2/VRC4 D"}, {26, "Konami VRC6 Rev. B"}, {27, "CC-21 MI HUN CHE"},
      {29, "RET-CUFROM"}, {30, "UNROM 512"}, {31, "infiniteneslives-NSF"}, {32, "IREM G-101"},
      {33, "TC0190FMC/TC0350FMR"}, {34, "IREM I-IM/BNROM"}, {35, "Wario Land 2"}, {36, "TXC Policeman"},
      {37, "PAL-ZZ SMB/TETRIS/NWC"}, {38, "Bit Corp."}, {40, "SMB2j FDS"}, {41, "CALTRON 6-in-1"},
      {42, "BIO MIRACLE FDS"}, {43, "FDS SMB2j LF36"}, {44, "MMC3 BMC PIRATE A"}, {45, "MMC3 BMC PIRATE B"},
      {46, "RUMBLESTATION 15-in-1"}, {47, "NES-QJ SSVB/NWC"}, {48, "TAITO TCxxx"}, {49, "MMC3 BMC PIRATE C"},
      {50, "SMB2j FDS Rev. A"}, {51, "11-in-1 BALL SERIES"}, {52, "MMC3 BMC PIRATE D"}, {53, "SUPERVISION 16-in-1"},
      {57, "SIMBPLE BMC PIRATE A"}, {58, "SIMBPLE BMC PIRATE B"}, {60, "SIMBPLE BMC PIRATE C"},
      {61, "20-in-1 KAISER Rev. A"}, {62, "700-in-1"}, {64, "TENGEN RAMBO1"}, {65, "IREM-H3001"}, {66, "MHROM"},
      {67, "SUNSOFT-FZII"}, {68, "Sunsoft Mapper #4"}, {69, "SUNSOFT-5/FME-7"}, {70, "BA KAMEN DISCRETE"},
      {71, "CAMERICA BF9093"}, {72, "JALECO JF-17"}, {73, "KONAMI VRC3"}, {74, "TW MMC3+VRAM Rev. A"},
      {75, "KONAMI VRC1"}, {76, "NAMCOT 108 Rev. A"}, {77, "IREM LROG017"}, {78, "Irem 74HC161/32"},
      {79, "AVE/C&E/TXC BOARD"}, {80, "TAITO X1-005 Rev. A"}, {82, "TAITO X1-017"}, {83, "YOKO VRC Rev. B"},
      {85, "KONAMI VRC7"}, {86, "JALECO JF-13"}, {87, "74*139/74 DISCRETE"}, {88, "NAMCO 3433"}, {89, "SUNSOFT-3"},
      {90, "HUMMER/JY BOARD"}, {91, "EARLY HUMMER/JY BOARD"}, {92, "JALECO JF-19"}, {93, "SUNSOFT-3R"},
      {94, "HVC-UN1ROM"}, {95, "NAMCOT 108 Rev. B"}, {96, "BANDAI OEKAKIDS"}, {97, "IREM TAM-S1"},
      {99, "VS Uni/Dual- system"}, {103, "FDS DOKIDOKI FULL"}, {105, "NES-EVENT NWC1990"}, {106, "SMB3 PIRATE A"},
      {107, "MAGIC CORP A"}, {108, "FDS UNROM BOARD"}, {112, "ASDER/NTDEC BOARD"}, {113, "HACKER/SACHEN BOARD"},
      {114, "MMC3 SG PROT. A"}, {115, "MMC3 PIRATE A"}, {116, "MMC1/MMC3/VRC PIRATE"}, {117, "FUTURE MEDIA BOARD"},
      {118, "TSKROM"}, {119, "NES-TQROM"}, {120, "FDS TOBIDASE"}, {121, "MMC3 PIRATE PROT. A"},
      {123, "MMC3 PIRATE H2288"}, {125, "FDS LH32"}, {132, "TXC/MGENIUS 22111"}, {133, "SA72008"},
      {134, "MMC3 BMC PIRATE"}, {136, "TCU02"}, {137, "S8259D"}, {138, "S8259B"}, {139, "S8259C"},
      {140, "JALECO JF-11/14"}, {141, "S8259A"}, {142, "UNLKS7032"}, {143, "TCA01"}, {144, "AGCI 50282"},
      {145, "SA72007"}, {146, "SA0161M"}, {147, "TCU01"}, {148, "SA0037"}, {149, "SA0036"}, {150, "S74LS374N"},
      {153, "BANDAI SRAM"}, {157, "BANDAI BARCODE"}, {159, "BANDAI 24C01"}, {160, "SA009"}, {166, "SUBOR Rev. A"},
      {167, "SUBOR Rev. B"}, {176, "BMCFK23C"}, {192, "TW MMC3+VRAM Rev. B"}, {193, "NTDEC TC-112"},
      {194, "TW MMC3+VRAM Rev. C"}, {195, "TW MMC3+VRAM Rev. D"}, {198, "TW MMC3+VRAM Rev. E"},
      {206, "NAMCOT 108 Rev. C"}, {207, "TAITO X1-005 Rev. B"}, {219, "UNLA9746"}, {220, "Debug Mapper"},
      {221, "UNLN625092"}, {226, "BMC 22+20-in-1"}, {230, "BMC Contra+22-in-1"}, {232, "BMC QUATTRO"},
      {233, "BMC 22+20-in-1 RST"}, {234, "BMC MAXI"}, {238, "UNL6035052"}, {243, "S74LS374NA"}, {244, "DECATHLON"},
      {246, "FONG SHEN BANG"}, {252, "SAN GUO ZHI PIRATE"}, {253, "DRAGON BALL PIRATE"},
  };
  bool ok = false;
  const int n = number.trimmed().toInt(&ok);
  // The brackets hold the text as given; the lookup uses the trimmed number, and a non-number or a
  // number not in the table leaves the name empty: "4" gives "[4] MMC3", "x" gives "[x] ".
  return QLatin1Char('[') + number + QStringLiteral("] ") + (ok ? kBoards.value(n) : QString());
}

QString LicenseeName(quint8 code) {
  static const QHash<int, QString> kNames = {
      {0, "<unlicensed>"}, {1, "Nintendo"}, {8, "Capcom"}, {10, "Jaleco"}, {24, "Hudson Soft"}, {73, "Irem"},
      {74, "Gakken"}, {139, "BulletProof Software (BPS)"}, {153, "Pack-In-Video"}, {155, "Tecmo"},
      {156, "Imagineer"}, {162, "Scorpion Soft"}, {164, "Konami"}, {166, "Kawada Co., Ltd."}, {167, "Takara"},
      {168, "Royal Industries"}, {172, "Toei Animation"}, {175, "Namco"}, {177, "ASCII Corporation"},
      {178, "Bandai"}, {179, "Soft Pro Inc."}, {182, "HAL Laboratory"}, {187, "Sunsoft"}, {188, "Toshiba EMI"},
      {192, "Taito"}, {193, "Sunsoft / Ask Co., Ltd."}, {194, "Kemco"}, {195, "Square"}, {196, "Tokuma Shoten"},
      {197, "Data East"}, {198, "Tonkin House/Tokyo Shoseki"}, {199, "East Cube"}, {202, "Konami / Ultra / Palcom"},
      {203, "NTVIC / VAP"}, {204, "Use Co., Ltd."}, {206, "Pony Canyon / FCI"}, {209, "Sofel"},
      {210, "Bothtec, Inc."}, {219, "Hiro Co., Ltd."}, {231, "Athena"}, {235, "Atlus"},
  };
  // A code not in the table gives "-".
  return kNames.value(code, QStringLiteral("-"));
}

QString FdsSideInfo(const QByteArray& block) {
  // Fields default to "-" and the side to "A", so an all-zero block shows these.
  QString name = QStringLiteral("-"), ver = QStringLiteral("-"), side = QStringLiteral("A"), date = QStringLiteral("-");
  const int sum = at(block, 16) + at(block, 17) + at(block, 18);
  // The sum is 0 only when all three bytes are 0 and 765 only when all are 0xFF; either keeps "-".
  if (sum != 0 && sum != 765) name = latin1(block, 16, 3);
  // A version byte of 0xFF keeps "-".
  if (at(block, 20) != 0xFF) ver = ByteToHex(at(block, 20));
  const QString mc = LicenseeName(at(block, 15));
  // Only the value 1 means side B; any other value stays A.
  if (at(block, 21) == 1) side = QStringLiteral("B");
  // Date bytes are read as hex digits and taken as decimal: year byte 0x61 gives "61", 61 + 1925 =
  // 1986; the day comes from byte 33 and the month from byte 32. Hex text that is not a decimal
  // number makes toInt return 0, giving 1925.
  if (const quint8 y = at(block, 31); y != 0 && y != 0xFF)
    date = ByteToHex(at(block, 33)) + QLatin1Char('.') + ByteToHex(at(block, 32)) + QLatin1Char('.') +
           QString::number(ByteToHex(y).toInt() + 1925);
  return QStringLiteral(
             "<b>Side:</b> %1<br><b>Game name:</b> %2<br><b>Manufacturer:</b> %3<br><b>Version:</b> %4<br>"
             "<b>Manufacturing date:</b> %5")
      .arg(side, name.toHtmlEscaped(), mc.toHtmlEscaped(), ver, date);
}

RomHeaderTexts ReadRomHeaderTexts(const QString& file, int platform) {
  QFile f(file);
  // The file is opened before the platform check, so an unopenable file throws for every platform.
  if (!f.open(QIODevice::ReadOnly)) throw FileError(file + QStringLiteral(": ") + f.errorString());
  RomHeaderTexts t;
  // Other platforms get only the placeholder text.
  if (platform != kNes) {
    t.first = QStringLiteral("UNDER CONSTRUCTION");
    return t;
  }
  // 64 bytes, zero-padded, so the signature checks and FDS fields read zeros past a short file.
  QByteArray h = readPadded(f, 0, 64);
  if (h.startsWith("NES")) return inesTexts(h);
  if (h.startsWith("UNIF")) {
    // UNIF chunks may lie anywhere, so the whole file is read from the start.
    f.seek(0);
    return unifTexts(f.readAll());
  }
  qint64 offset = 0;
  // A 16-byte "FDS" header comes before the disk data; the block is read again past it, and the
  // offset also moves the second side.
  if (h.startsWith("FDS")) {
    offset = 16;
    h = readPadded(f, offset, 64);
  }
  // Bytes 2 to 13 of a disk-information block must read "NINTENDO-HVC"; a file matching no
  // signature returns empty texts at the default secondPos.
  if (h.mid(2, 12) == "NINTENDO-HVC") {
    t.first = FdsSideInfo(h);
    // Only files of at least 65517 bytes get a second side; readPadded zero-fills a block that
    // runs past the end.
    if (f.size() >= 65517) {
      t.second = FdsSideInfo(readPadded(f, offset + kFdsSide, 64));
      t.secondPos = QPoint(200, 18);
    }
  }
  return t;
}

}  // namespace kv
