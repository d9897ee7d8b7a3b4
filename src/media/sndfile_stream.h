#pragma once
// SndfileStream: a WAV, FLAC, Ogg or MP3 track read by libsndfile and
// converted to the player's rate and stereo by SDL. It stops at its end
// (silence after it), so that the player's tick sees the track end. Used by
// one thread at a time.
#include <vector>

#include "media/music_stream.h"

typedef struct sf_private_tag SNDFILE;
struct _SDL_AudioStream;

namespace kv {

class SndfileStream final : public MusicStream {
 public:
  static std::unique_ptr<SndfileStream> open(const QString& path, QString* error);
  ~SndfileStream() override;
  int read(std::int16_t* out, int frames) override;
  double lengthSeconds() const override;
  double positionSeconds() const override;
  bool seek(double seconds) override;

 private:
  SndfileStream() = default;
  bool resetConverter();

  SNDFILE* m_file = nullptr;
  _SDL_AudioStream* m_convert = nullptr;
  int m_rate = 0;
  int m_channels = 0;
  long long m_frames = 0;   // frames of the file
  long long m_fed = 0;      // file frames handed to the converter
  long long m_played = 0;   // output frames given out since the last seek
  double m_seekBase = 0;    // seconds at the last seek
  bool m_ended = false;
  std::vector<float> m_buf;
};

}  // namespace kv
