#pragma once
// The header of an NSFE music file: its playlist ("plst") with each track's
// label ("tlbl") and length ("time"), and the game title and author lines
// ("auth"). Read by the music player to list a game's tracks and by the NES
// stream to lay its tracks end to end. Pure functions, any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kv {

// Length given to a track whose length is unknown (no entry in "time", or
// -1 there), and to every song of an NSF file.
constexpr int kDefaultTrackSeconds = 180;

// One track of the playlist: its track number in the file, its length in
// whole seconds and its label.
struct TMusItem {
  int id = 0;
  int time = 0;
  QString name;
};

struct NsfeHeader {
  bool ok = false;             // the chunks before "DATA" were read
  QString error;               // why not
  std::vector<TMusItem> list;  // the playlist, in its order
  QString title;               // first item of "auth" (the game title)
  QString authors;             // the later items of "auth", last first, each followed by CR LF
};

// The data bytes of one chunk of the chunk chain of an NSFE header (the
// bytes after "NSFE"), or an empty array when it has none.
QByteArray GetSectData(const QByteArray& header, const char id[4]);
// Parses the header of an NSFE file held in memory.
NsfeHeader ParseNsfeHeader(const QByteArray& file);
// Reads and parses the NSFE file at path.
NsfeHeader GetMusData(const QString& path);

}  // namespace kv
