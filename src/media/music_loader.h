#pragma once
// The loading of one game's music, done off the main thread: for NES and
// the Famicom Disk System the game's "nsfe" or "nsf" file (its header read
// and its stream opened), for every other platform the entries of the
// game's track folder. It gets a plain options struct and returns a plain
// result; the stream it opens is handed to the player on the main thread,
// which drops the result of a load it no longer waits for.
#include <QString>
#include <QStringList>
#include <memory>

#include "media/music_stream.h"
#include "media/nsfe_header.h"

namespace kv {

struct MusicLoadOptions {
  quint64 generation = 0;
  QString appDir;     // ends with "/"
  int platform = 0;
  QString game;       // name of the music file or folder
};

struct MusicLoadResult {
  enum class Kind { None, Nsfe, Nsf, Folder };
  quint64 generation = 0;
  Kind kind = Kind::None;
  QString ext;          // "nsfe", "nsf", or empty
  QString file;         // the NES/FDS file, or the last candidate
  QString dir;          // the track folder (other platforms), ending in "/"
  NsfeHeader header;    // NSFE only
  QStringList entries;  // track folder entries
  int totalSeconds = 0; // NSF: rounded length of its stream
  QString error;         // why the file could not be read (then it has no tracks)
  QString errorFrom;     // the step that failed: "GetMusData" or "ShowSong"
  std::shared_ptr<MusicStream> stream;  // NES/FDS, when it opened
};

// NES (1) and Famicom Disk System (34): one music file per game.
bool IsOneFileMusicPlatform(int platform);
// Finds the game's NES/FDS music file among the extensions ("nsfe|nsf") in
// that order; ext is empty when none exists, file the last candidate then.
void CheckExt(const QString& appDir, int platform, const QString& game, const QString& exts, QString* file,
              QString* ext);
MusicLoadResult LoadGameMusic(const MusicLoadOptions& opts);

}  // namespace kv
