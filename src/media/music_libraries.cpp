#include "media/music_libraries.h"

#include <mutex>

#include "core/shared_library.h"

namespace kv {
namespace {

template <typename Api>
struct Loaded {
  Api api;
  bool ok = false;
  QString error;
};

Loaded<GmeApi> loadGme() {
  Loaded<GmeApi> l;
  SharedLibrary lib("libgme.so.0", QStringLiteral("Load libgme failed"));
  GmeApi& a = l.api;
  lib.resolve(a.open_file, "gme_open_file");
  lib.resolve(a.del, "gme_delete");
  lib.resolve(a.set_autoload_playback_limit, "gme_set_autoload_playback_limit");
  lib.resolve(a.ignore_silence, "gme_ignore_silence");
  lib.resolve(a.track_count, "gme_track_count");
  lib.resolve(a.track_info, "gme_track_info");
  lib.resolve(a.free_info, "gme_free_info");
  lib.resolve(a.start_track, "gme_start_track");
  lib.resolve(a.play, "gme_play");
  lib.resolve(a.tell, "gme_tell");
  lib.resolve(a.tell_samples, "gme_tell_samples");
  lib.resolve(a.seek, "gme_seek");
  lib.resolve(a.seek_samples, "gme_seek_samples");
  l.error = lib.error();
  l.ok = l.error.isEmpty();
  return l;
}

Loaded<SndfileApi> loadSndfile() {
  Loaded<SndfileApi> l;
  SharedLibrary lib("libsndfile.so.1", QStringLiteral("Load libsndfile failed"));
  SndfileApi& a = l.api;
  lib.resolve(a.open, "sf_open");
  lib.resolve(a.close, "sf_close");
  lib.resolve(a.strerror, "sf_strerror");
  lib.resolve(a.readf_float, "sf_readf_float");
  lib.resolve(a.seek, "sf_seek");
  l.error = lib.error();
  l.ok = l.error.isEmpty();
  return l;
}

template <typename Api>
const Api* Opened(const Loaded<Api>& loaded, QString* error) {
  if (loaded.ok) return &loaded.api;
  if (error) *error = loaded.error;
  return nullptr;
}

}  // namespace

const GmeApi* Gme(QString* error) {
  static std::once_flag once;
  static Loaded<GmeApi> loaded;
  std::call_once(once, [] { loaded = loadGme(); });
  return Opened(loaded, error);
}

const SndfileApi* Sndfile(QString* error) {
  static std::once_flag once;
  static Loaded<SndfileApi> loaded;
  std::call_once(once, [] { loaded = loadSndfile(); });
  return Opened(loaded, error);
}

}  // namespace kv
