#include "media/music_loader.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "core/path_no_case.h"
#include "core/platforms.h"

namespace kv {

bool IsOneFileMusicPlatform(int platform) { return platform == 1 || platform == 34; }

void CheckExt(const QString& appDir, int platform, const QString& game, const QString& exts, QString* file,
              QString* ext) {
  const QString stem = appDir + QStringLiteral("MUSIC/") + PlatformCode(platform) + QLatin1Char('/') + game;
  const QStringList list = exts.split(QLatin1Char('|'));
  // The user's "LINUS.NSF" is the game's "nsf" file as much as "LINUS.nsf".
  *file = FindFileWithExt(stem, list, ext);
  if (file->isEmpty()) *file = stem + QLatin1Char('.') + list.last();
}

MusicLoadResult LoadGameMusic(const MusicLoadOptions& opts) {
  MusicLoadResult r;
  r.generation = opts.generation;
  if (IsOneFileMusicPlatform(opts.platform)) {
    CheckExt(opts.appDir, opts.platform, opts.game, QStringLiteral("nsfe|nsf"), &r.file, &r.ext);
    if (r.ext.isEmpty()) return r;
    if (r.ext == QLatin1String("nsfe")) {
      r.kind = MusicLoadResult::Kind::Nsfe;
      r.header = GetMusData(r.file);
      if (!r.header.ok) {
        r.error = r.header.error;
        r.errorFrom = QStringLiteral("GetMusData");
        return r;
      }
      // Without a playlist the file has nothing to play: the game simply has
      // no tracks, which is no error.
      if (r.header.list.empty()) return r;
    } else {
      r.kind = MusicLoadResult::Kind::Nsf;
    }
    QString error;
    r.stream = OpenMusicStream(r.file, &error);
    if (r.stream) {
      r.totalSeconds = static_cast<int>(std::lround(r.stream->lengthSeconds()));
    } else {
      r.error = error;
      r.errorFrom = QStringLiteral("ShowSong");
      // Tracks that cannot be played are not listed.
      r.header.list.clear();
    }
    return r;
  }
  r.dir = ResolvePathNoCase(opts.appDir + QStringLiteral("MUSIC/") + PlatformCode(opts.platform) + QLatin1Char('/') +
                            opts.game + QLatin1Char('/'));
  QDir dir(r.dir);
  if (!dir.exists()) return r;
  r.kind = MusicLoadResult::Kind::Folder;
  // In the order the file system gives them, folders included.
  r.entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
  return r;
}

}  // namespace kv
