/*
 * Decodes a file through libsndfile as 32-bit floats and feeds them to an SDL audio stream, which
 * resamples them to kMusicRate stereo 16-bit. read pulls the converted bytes out and pads with
 * silence once the file is drained. The position is counted in output frames from the last seek. A
 * seek rebuilds the converter, so no audio from before it is heard.
 */
#include "media/sndfile_stream.h"

#include <SDL.h>

#include "core/lang.h"
#include "media/music_libraries.h"
#include "media/sdl_library.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace kv {

std::unique_ptr<SndfileStream> SndfileStream::open(const QString& path, QString* error) {
  const SndfileApi* sf = Sndfile(error);
  if (!sf) return nullptr;
  SF_INFO info{};
  SNDFILE* f = sf->open(QFile::encodeName(path).constData(), SFM_READ, &info);
  if (!f) {
    if (error) *error = QString::fromUtf8(sf->strerror(nullptr));
    return nullptr;
  }
  std::unique_ptr<SndfileStream> s(new SndfileStream);
  // m_file is set before the format check, so on failure the destructor of s closes the file.
  s->m_file = f;
  s->m_rate = info.samplerate;
  s->m_channels = info.channels;
  s->m_frames = info.frames;
  if (s->m_rate <= 0 || s->m_channels <= 0 || !s->resetConverter()) {
    if (error) *error = LangStr(1113, QStringLiteral("unsupported audio format"));
    return nullptr;
  }
  return s;
}

SndfileStream::~SndfileStream() {
  if (m_convert) Sdl()->FreeAudioStream(m_convert);
  if (m_file) Sndfile()->close(m_file);
}

bool SndfileStream::resetConverter() {
  const SdlApi* sdl = Sdl();
  if (!sdl) return false;
  if (m_convert) sdl->FreeAudioStream(m_convert);
  m_convert = nullptr;
  // Mono and stereo files are converted as they are; wider files are read
  // down to their first two channels.
  const int in = std::min(m_channels, 2);
  m_convert = sdl->NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(in), m_rate, AUDIO_S16SYS, 2, kMusicRate);
  return m_convert != nullptr;
}

int SndfileStream::read(std::int16_t* out, int frames) {
  const int bytesWanted = frames * 2 * static_cast<int>(sizeof(std::int16_t));
  const int in = std::min(m_channels, 2);
  // Feeds 2048-frame chunks until the converter holds a whole request (1024 frames want 4096
  // bytes) or the file runs dry. At the end, the flush lets the converter release what it still
  // buffers.
  while (!m_ended && Sdl()->AudioStreamAvailable(m_convert) < bytesWanted) {
    const int chunk = 2048;
    m_buf.resize(static_cast<std::size_t>(chunk) * m_channels);
    const sf_count_t got = Sndfile()->readf_float(m_file, m_buf.data(), chunk);
    if (got <= 0) {
      m_ended = true;
      Sdl()->AudioStreamFlush(m_convert);
      break;
    }
    // Keeps the first two channels in place. The write index i*2 never passes the read index
    // i*m_channels, so each frame is read before it is overwritten.
    if (m_channels > 2)
      for (sf_count_t i = 0; i < got; ++i) {
        m_buf[static_cast<std::size_t>(i) * 2] = m_buf[static_cast<std::size_t>(i) * m_channels];
        m_buf[static_cast<std::size_t>(i) * 2 + 1] = m_buf[static_cast<std::size_t>(i) * m_channels + 1];
      }
    m_fed += got;
    Sdl()->AudioStreamPut(m_convert, m_buf.data(), static_cast<int>(got * in * static_cast<int>(sizeof(float))));
  }
  // A negative return counts as nothing. The unfilled rest is zeroed, and only real frames advance
  // the position.
  const int got = std::max(0, Sdl()->AudioStreamGet(m_convert, out, bytesWanted));
  const int n = got / (2 * static_cast<int>(sizeof(std::int16_t)));
  if (got < bytesWanted) std::memset(reinterpret_cast<char*>(out) + got, 0, static_cast<std::size_t>(bytesWanted - got));
  m_played += n;
  return n;
}

double SndfileStream::lengthSeconds() const { return static_cast<double>(m_frames) / m_rate; }

double SndfileStream::positionSeconds() const {
  // Played out: the converter's own delay does not keep the end away.
  if (m_ended && Sdl()->AudioStreamAvailable(m_convert) == 0) return lengthSeconds();
  // For example, seeking to 30 s and then giving out 44100 frames reads as 31 s.
  return std::min(lengthSeconds(), m_seekBase + static_cast<double>(m_played) / kMusicRate);
}

bool SndfileStream::seek(double seconds) {
  const sf_count_t frame = std::clamp<sf_count_t>(static_cast<sf_count_t>(seconds * m_rate), 0, m_frames);
  if (Sndfile()->seek(m_file, frame, SEEK_SET) < 0) return false;
  m_fed = frame;
  m_played = 0;
  m_seekBase = static_cast<double>(frame) / m_rate;
  m_ended = false;
  return resetConverter();
}

}  // namespace kv
