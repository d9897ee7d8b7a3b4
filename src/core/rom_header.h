#pragma once
// The header unit: reads the headers of NES cartridge images (iNES and the
// first bytes of NES 2.0 read as iNES), UNIF images and Famicom Disk System
// images, names the board of an NES mapper number and the publisher of an
// FDS licensee code, and builds the texts of the ROM information window.
// Plain code on files and bytes, safe from any thread.
#include <QByteArray>
#include <QPoint>
#include <QString>

namespace kv {

// Two upper-case hexadecimal digits.
QString ByteToHex(quint8 b);
// The first 4096 bytes of the file; bytes that could not be read stay 0 and
// the failure goes to the on-screen log ("ReadHead: ...").
QByteArray ReadHead(const QString& file);
// length bytes from offset (length 0 = the file's size); as far as the file
// goes. Throws FileError when the file cannot be opened.
QByteArray ReadFilePart(const QString& file, qint64 offset, qint64 length);
// The mapper number of an iNES header as decimal text.
QString GetMapNum(const QByteArray& header);
// "[" + number + "] " + board name; the name is empty for a number without one.
QString NesMapperName(const QString& number);
// Publisher of an FDS licensee code, "-" for an unknown code.
QString LicenseeName(quint8 code);
// HTML text of one disk side from the 64 bytes of its disk-information block.
QString FdsSideInfo(const QByteArray& block);

// What the ROM information window shows: two HTML labels, the second one
// placed in front of the first at secondPos.
struct RomHeaderTexts {
  QString first;
  QString second;
  QPoint secondPos{220, 33};
};
// The texts for a file of the platform. Throws FileError when the file
// cannot be opened.
RomHeaderTexts ReadRomHeaderTexts(const QString& file, int platform);

}  // namespace kv
