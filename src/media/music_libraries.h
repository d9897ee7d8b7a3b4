#pragma once
// MusicLibraries: the libgme and libsndfile entry points the music streams
// use, resolved by name from the libraries, which are opened (dlopen) by the
// first track opened rather than at start-up: libsndfile brings its codecs
// (FLAC, Vorbis, Opus, MPEG) with it, and a session that plays no music needs
// none of them. Once opened they stay mapped for the life of the process.
// Any thread; the first call opens a library under a lock, later calls only
// read the table.
#include <gme/gme.h>
#include <sndfile.h>

#include <QString>

namespace kv {

struct GmeApi {
  decltype(&gme_open_file) open_file = nullptr;
  decltype(&gme_delete) del = nullptr;
  decltype(&gme_set_autoload_playback_limit) set_autoload_playback_limit = nullptr;
  decltype(&gme_ignore_silence) ignore_silence = nullptr;
  decltype(&gme_track_count) track_count = nullptr;
  decltype(&gme_track_info) track_info = nullptr;
  decltype(&gme_free_info) free_info = nullptr;
  decltype(&gme_start_track) start_track = nullptr;
  decltype(&gme_play) play = nullptr;
  decltype(&gme_tell) tell = nullptr;
  decltype(&gme_tell_samples) tell_samples = nullptr;
  decltype(&gme_seek) seek = nullptr;
  decltype(&gme_seek_samples) seek_samples = nullptr;
};

struct SndfileApi {
  decltype(&sf_open) open = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  decltype(&sf_readf_float) readf_float = nullptr;
  decltype(&sf_seek) seek = nullptr;
};

// The entry points, opening the library on the first call; nullptr (with
// the reason in error) when the library or one of its entry points is
// missing. A failed open is not retried.
const GmeApi* Gme(QString* error = nullptr);
const SndfileApi* Sndfile(QString* error = nullptr);

}  // namespace kv
