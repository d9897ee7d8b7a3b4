/*
 * Picks the decoder for a music file from its lower-cased extension, and says which extensions the
 * player can open.
 */
#include "media/music_stream.h"

#include <QFileInfo>

#include "core/lang.h"

#include "media/gme_stream.h"
#include "media/sndfile_stream.h"

namespace kv {

namespace {

const char* const kChipExt[] = {"spc", "gbs", "vgm", "vgz", "hes", "kss", "ay", "sap"};
const char* const kFileExt[] = {"wav", "flac", "ogg", "oga", "mp3"};

template <std::size_t N>
bool listed(const QString& ext, const char* const (&list)[N]) {
  for (const char* e : list)
    if (ext == QLatin1String(e)) return true;
  return false;
}

}  // namespace

bool IsMusicExtension(const QString& ext) {
  const QString e = ext.toLower();
  return e == QLatin1String("nsf") || e == QLatin1String("nsfe") || listed(e, kChipExt) || listed(e, kFileExt);
}

std::unique_ptr<MusicStream> OpenMusicStream(const QString& path, QString* error) {
  const QString ext = QFileInfo(path).suffix().toLower();
  // Checked before dispatch, so a missing path reports "file not found" rather than whatever the
  // decoder library would say.
  if (!QFileInfo(path).isFile()) {
    if (error) *error = LangStr(1108, QStringLiteral("file not found"));
    return nullptr;
  }
  if (ext == QLatin1String("nsf") || ext == QLatin1String("nsfe")) return NesStream::open(path, error);
  if (listed(ext, kChipExt)) return ChipStream::open(path, error);
  if (listed(ext, kFileExt)) return SndfileStream::open(path, error);
  // An unknown suffix is named in the message. A file with no suffix ends the message after the
  // colon.
  if (error) *error = LangStr(1109, QStringLiteral("unknown music format")) + QStringLiteral(": ") + ext;
  return nullptr;
}

}  // namespace kv
