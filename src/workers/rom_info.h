#pragma once
// Readers of the information that the synchroniser records from the files
// themselves: the header text of NES files (games.info), the game data of a
// Commodore 64 "version.nfo" and the year and publisher written in a ZX
// Spectrum file name.
//
// Plain code on bytes and texts, safe from any thread. The readers build the
// UPDATE for the game with its values bound; the caller runs it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "workers/title_match.h"

namespace kv {

// A ROM file that could not be read; the synchroniser counts and logs it as
// a failed entry.
class RomReadError : public std::runtime_error {
 public:
  explicit RomReadError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

// games.info of an NES file from its bytes:
//   iNES (and NES 2.0)      mapper|PRG KiB|CHR KiB
//   UNIF                    255|PRG KiB|CHR KiB|board name
//   Famicom Disk System     247|0|0
//   anything else           256|0|0|
// An empty file gives an empty text.
QString RomHeaderInfo(const QByteArray& data);
// The same for a file on disk, reading only its first bytes unless it is a
// UNIF image; size, when given, receives the file's size from the same open.
// Throws RomReadError when it cannot be read.
QString RomHeaderInfoOfFile(const QString& path, qint64* size = nullptr);

// Whole content of a file; throws RomReadError when it cannot be read.
QByteArray ReadRomFile(const QString& path);

// Game data of a C64 "version.nfo".
struct C64Info {
  QString year;
  QString publisher;  // "publisher / programmer" when both are named
  QString genre;
  QString players;
};
C64Info ParseC64Info(const QStringList& lines);
// Lines of a "version.nfo": UTF-8 (with or without BOM), else Latin-1.
QStringList C64InfoLines(const QByteArray& data);
// The UPDATE of games_7z that gives the game gameId the data of the nfo;
// the values replace what the game had (an empty year, publisher or genre
// becomes NULL).
BoundSql ReadC64Info(const QByteArray& nfo, qint64 gameId);

// Year and publisher of a ZX Spectrum game from the name of a new archive
// entry ("Miner (1983-05)(Softworks)[a].tzx"), for the fields the game has
// empty. archiveEntries are the names of all entries of the archive: the
// name is used only when they all name the same game. Empty when there is
// nothing to write.
BoundSql NameYearPublisher(const QString& entryName, const QStringList& archiveEntries,
                           const QString& gameYear, const QString& gamePublisher, qint64 gameId);

}  // namespace kv
