#pragma once
// MusicStream: one playable stream of the music player — interleaved 16-bit
// stereo samples at kMusicRate, a length and a position in seconds, and a
// seek. Created on any thread (the loader opens the next game's stream on
// its own thread); once handed to the audio output only the output's lock
// holder touches it.
#include <QString>
#include <cstdint>
#include <memory>

namespace kv {

constexpr int kMusicRate = 44100;

class MusicStream {
 public:
  virtual ~MusicStream() = default;
  // Fills frames stereo frames; returns how many were real (the rest silence).
  virtual int read(std::int16_t* out, int frames) = 0;
  virtual double lengthSeconds() const = 0;
  virtual double positionSeconds() const = 0;
  virtual bool seek(double seconds) = 0;
};

// Opens a music file by its extension: libgme for the chip formats (NSF and
// NSFE as one stream of their tracks end to end, looping), libsndfile for
// WAV, FLAC, Ogg and MP3. Null with the reason in error when it cannot.
std::unique_ptr<MusicStream> OpenMusicStream(const QString& path, QString* error = nullptr);
// The extensions OpenMusicStream plays (lower case, no dot).
bool IsMusicExtension(const QString& ext);

}  // namespace kv
