#pragma once
// The synchroniser's archive listing (see TSync::listArchive): each entry's
// name, size and index, and of the entries a caller names the CRC-32 and
// the content the catalogue needs. A plain 7z archive is listed from its
// own headers by SevenZipReader; every other file, and any 7z archive that
// reader does not take, through libarchive; a 7z archive that libarchive
// cannot read either (another method or filter, encrypted bytes) from its
// headers again, with the content unpacked by 7zz. Plain functions, safe on
// any thread.
#include <QString>
#include <QVector>
#include <functional>
#include <zlib.h>

#include "workers/sync.h"

namespace kv {

// Content kept per archive entry whose information is read: enough for any
// ROM header or nfo text, bounded for a stray huge member.
constexpr qint64 kMaxEntryData = 64LL * 1024 * 1024;
// What a NES header text is read from, but for UNIF images.
constexpr qsizetype kNesHeaderBytes = 16;

// The CRC-32 of an entry's bytes, continued over each piece. zlib's works
// a word at a time; a byte-wise table loop was most of the time spent on
// new archive entries.
inline quint32 ArchiveCrcUpdate(quint32 crc, const char* data, size_t n) {
  return static_cast<quint32>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), n));
}

using NeedEntryData = std::function<bool(const QString&)>;

// The catalogue name of the disc game a member belongs to: the first
// component of its clean path (or the whole name when the member-path
// check refuses it).
QString DiscGameOf(const QString& name);

// Takes out of rows every member whose name cannot be used as a path (see
// CleanMemberPath) and gives one line per member refused, saying which
// (as ShownName quotes it) and why.
QStringList DropUnsafeMembers(QVector<TRomInfo>& rows);

// The listing: false with error when it failed (what was listed stays in
// out).
bool ListArchive(const QString& archivePath, int platform, const NeedEntryData& needData, bool withCrc,
                 QVector<TRomInfo>& out, QString& error);

// The listing read with libarchive: false with error when it failed (what
// was listed stays in out).
bool ListArchiveByLibarchive(const QString& archivePath, int platform, const NeedEntryData& needData, bool withCrc,
                             QVector<TRomInfo>& out, QString& error);

// The same listing of a plain 7z archive from its own headers, the CRC-32
// taken from them where they hold it; false (out empty) when the reader
// does not take the file or its data, which is then for libarchive.
bool ListSevenZipArchive(const QString& archivePath, int platform, const NeedEntryData& needData, bool withCrc,
                         QVector<TRomInfo>& out);

// The listing of a 7z archive from its headers whatever its coders: the
// content of a member the program does not unpack comes from 7zz, and a
// member whose bytes need a password gives the headers' CRC and no
// content. False when the headers cannot be read or a member cannot be
// unpacked, with error set when the headers are encrypted.
bool ListSevenZipHeaders(const QString& archivePath, int platform, const NeedEntryData& needData, bool withCrc,
                         QVector<TRomInfo>& out, QString& error);

}  // namespace kv
