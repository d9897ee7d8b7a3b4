/*
 * Plays one MusicStream through an SDL audio device, which SDL's audio thread drains through
 * callback and fill. The control side (open, attach, free, seek and the queries) swaps or uses the
 * stream under m_lock, while fill reads the playing flag, the volume and the record flag without
 * waiting for the control side. fill only tries the lock and plays silence when it cannot get it,
 * so the audio thread never blocks on control calls. The device opens lazily and only once: after
 * a failed attempt, deviceReady keeps answering false.
 */
#include "media/music_engine.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/feedback.h"
#include "media/sdl_library.h"

namespace kv {

MusicEngine::MusicEngine() = default;

bool MusicEngine::deviceReady() {
  // Only the first call tries; later calls report the result.
  if (m_device || m_deviceTried) return m_device != 0;
  m_deviceTried = true;
  QString error;
  m_sdl = Sdl(&error);
  if (!m_sdl) {
    AddErr(QStringLiteral("Can't initialize device: ") + error, QStringLiteral("bass"));
    return false;
  }
  if (m_sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    AddErr(QStringLiteral("Can't initialize device: ") + QString::fromUtf8(m_sdl->GetError()), QStringLiteral("bass"));
    return false;
  }
  SDL_AudioSpec want{};
  // 16-bit stereo gives 4 bytes per frame, hence bytes / 4 in callback. With allowed changes of 0
  // SDL converts to this format, so fill can rely on it.
  want.freq = kMusicRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &MusicEngine::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  m_device = m_sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (m_device == 0) {
    AddErr(QStringLiteral("Can't initialize device: ") + QString::fromUtf8(m_sdl->GetError()), QStringLiteral("bass"));
    m_sdl->QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // The device runs from now on; without a playing stream it plays silence.
  m_sdl->PauseAudioDevice(m_device, 0);
  return true;
}

MusicEngine::~MusicEngine() {
  if (m_device) {
    m_sdl->CloseAudioDevice(m_device);  // waits for the callback to return
    m_sdl->QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void MusicEngine::callback(void* self, std::uint8_t* out, int bytes) {
  static_cast<MusicEngine*>(self)->fill(reinterpret_cast<std::int16_t*>(out), bytes / 4);
}

void MusicEngine::fill(std::int16_t* out, int frames) {
  // try_to_lock: the callback never waits while the control side swaps or seeks.
  std::unique_lock lock(m_lock, std::try_to_lock);
  if (!lock.owns_lock() || !m_stream || !m_playing.load()) {
    std::memset(out, 0, static_cast<std::size_t>(frames) * 4);
    return;
  }
  m_stream->read(out, frames);
  // Only read needs the stream, so the lock is released before the volume pass.
  lock.unlock();
  const int vol = m_volume.load();
  const bool recording = m_recordVolumes.load();
  bool audible = false;
  int peak = 0;
  for (int i = 0; i < frames * 2; ++i) {
    // Volume runs from 0 to 10000: sample 20000 at volume 5000 becomes 10000. Full volume skips
    // the multiply.
    if (vol < 10000) out[i] = static_cast<std::int16_t>(static_cast<int>(out[i]) * vol / 10000);
    audible = audible || out[i] != 0;
    if (recording) peak = std::max(peak, std::abs(static_cast<int>(out[i])));
  }
  // Counts the frames of buffers that held any non-zero sample after the volume was applied.
  if (audible) m_audible += static_cast<std::uint64_t>(frames);
  if (recording) record(vol, peak, frames);
}

void MusicEngine::record(int volume, int level, int frames) {
  // The audio thread never waits for a reader: a buffer that finds the
  // record in use is left out of it.
  std::unique_lock lock(m_recordLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Buffers at the same volume add to one step, keeping the latest peak; a new volume opens a
  // step, and a full record drops its oldest step.
  if (m_record.empty() || m_record.back().volume != volume) {
    if (m_record.size() == kVolumeRecordSize) m_record.erase(m_record.begin());
    m_record.push_back({volume, 0, 0});
  }
  AppliedVolume& step = m_record.back();
  step.level = level;
  step.frames += static_cast<std::uint64_t>(frames);
}

std::vector<AppliedVolume> MusicEngine::appliedVolumes() const {
  // A reader waits here, while the audio thread skips its buffer instead.
  std::lock_guard lock(m_recordLock);
  return m_record;
}

bool MusicEngine::open(const QString& path, QString* error) {
  // Freeing first means a failed open leaves no stream behind.
  free();
  if (!deviceReady()) return false;
  std::shared_ptr<MusicStream> stream = OpenMusicStream(path, error);
  if (!stream) return false;
  attach(std::move(stream));
  return true;
}

void MusicEngine::attach(std::shared_ptr<MusicStream> stream) {
  deviceReady();
  // The old stream is released after the lock is gone, on this thread, not under the lock the
  // callback tries. Without a device the new stream is dropped, and playback waits for play().
  std::shared_ptr<MusicStream> old;
  {
    std::lock_guard lock(m_lock);
    old = std::move(m_stream);
    m_stream = m_device ? std::move(stream) : nullptr;
    m_hasStream = m_stream != nullptr;
  }
  m_playing = false;
}

void MusicEngine::free() {
  std::shared_ptr<MusicStream> old;
  {
    std::lock_guard lock(m_lock);
    old = std::move(m_stream);
    m_hasStream = false;
  }
  m_playing = false;
}

double MusicEngine::lengthSeconds() const {
  std::lock_guard lock(m_lock);
  return m_stream ? m_stream->lengthSeconds() : 0;
}

double MusicEngine::positionSeconds() const {
  std::lock_guard lock(m_lock);
  return m_stream ? m_stream->positionSeconds() : 0;
}

bool MusicEngine::seek(double seconds) {
  std::lock_guard lock(m_lock);
  return m_stream && m_stream->seek(seconds);
}

void MusicEngine::play() {
  // Play does nothing without a stream.
  if (m_hasStream) m_playing = true;
}

void MusicEngine::pause() { m_playing = false; }

void MusicEngine::setVolume(int volume) { m_volume = std::clamp(volume, 0, 10000); }

}  // namespace kv
