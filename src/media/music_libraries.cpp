/*
 * Builds, once per process, the tables of libgme and libsndfile entry points that the music
 * streams call. Each accessor holds a function-local static LibraryTable, so the first call builds
 * it and later calls return the same table.
 */
#include "media/music_libraries.h"

#include "core/shared_library.h"
#include "core/lang.h"

namespace kv {

const GmeApi* Gme(QString* error) {
  // The static is initialised only once, even when threads race on the first call. Its failure
  // message is composed at that moment, so it stays in the language of that first call. The
  // versioned soname is the one runtime packages install.
  static LibraryTable<GmeApi> table("libgme.so.0", LangStr(1107, QStringLiteral("Load %S% failed")).replace(QLatin1String("%S%"), QLatin1String("libgme")),
                                    [](SharedLibrary& lib, GmeApi& a) {
                                      // Each symbol is resolved by its C name into the field
                                      // declared with its type. A new gme call needs both a field
                                      // in GmeApi and a line here.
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
                                    });
  return table.get(error);
}

const SndfileApi* Sndfile(QString* error) {
  static LibraryTable<SndfileApi> table("libsndfile.so.1", LangStr(1107, QStringLiteral("Load %S% failed")).replace(QLatin1String("%S%"), QLatin1String("libsndfile")),
                                        [](SharedLibrary& lib, SndfileApi& a) {
                                          lib.resolve(a.open, "sf_open");
                                          lib.resolve(a.close, "sf_close");
                                          lib.resolve(a.strerror, "sf_strerror");
                                          lib.resolve(a.readf_float, "sf_readf_float");
                                          lib.resolve(a.seek, "sf_seek");
                                        });
  return table.get(error);
}

}  // namespace kv
