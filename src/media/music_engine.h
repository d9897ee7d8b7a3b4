#pragma once
// MusicEngine: the music player's audio output. It keeps one SDL audio
// device open (44.1 kHz stereo) and one current stream (a channel), which
// the device's callback reads under a lock it only tries: when the main
// thread holds it (opening, seeking, freeing) the callback plays silence
// for that buffer instead of waiting. The volume is a gain applied in the
// callback. The device is opened by the first stream, not by the engine's
// creation; a device that cannot be opened is noted once in the "bass" log
// and every call then does nothing. On request it keeps a short record of
// the volumes it applied (the steps of a fade, with what was heard at each).
// Owned by the music player; its methods run on the main thread, the
// callback on SDL's audio thread.
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/music_stream.h"

namespace kv {

struct SdlApi;

// One volume the output applied, as the volume record keeps it: how loud
// the output was when it ended (the loudest sample of the last buffer given
// out at it, past the click of a start or a seek) and how many frames it
// lasted.
struct AppliedVolume {
  int volume = 0;
  int level = 0;
  std::uint64_t frames = 0;
};

class MusicEngine final {
 public:
  // How many steps the volume record keeps (the latest).
  static constexpr std::size_t kVolumeRecordSize = 64;

  MusicEngine();
  ~MusicEngine();
  MusicEngine(const MusicEngine&) = delete;
  MusicEngine& operator=(const MusicEngine&) = delete;

  // Opens the device unless it is open or its opening failed once (SDL is
  // loaded then, not before: an engine that never plays loads nothing);
  // whether it is open.
  bool deviceReady();
  // Opens a file as the current stream (the old one is freed first);
  // false when it cannot be opened (then there is no stream). error gets
  // why a file could not be read; it stays empty when the device is missing
  // (that is noted in the "bass" log once).
  bool open(const QString& path, QString* error = nullptr);
  // Makes an already opened stream the current one (the loader thread's).
  void attach(std::shared_ptr<MusicStream> stream);
  bool hasStream() const { return m_hasStream; }
  void free();
  double lengthSeconds() const;
  double positionSeconds() const;
  bool seek(double seconds);
  void play();
  void pause();
  // Stops output; the stream stays, at its position.
  void stop() { pause(); }
  bool isPlaying() const { return m_playing.load(); }
  // Volume of all music, 0..10000.
  void setVolume(int volume);
  int volume() const { return m_volume.load(); }
  // Frames given to the device that were not silent, since the start.
  std::uint64_t audibleFrames() const { return m_audible.load(); }
  // From now on the output keeps a record of each volume it applies to a
  // playing stream, in order (a fade is a run of steps); set before the
  // first stream plays to have them all.
  void recordVolumes() { m_recordVolumes = true; }
  // The record so far, oldest first.
  std::vector<AppliedVolume> appliedVolumes() const;

 private:
  static void callback(void* self, std::uint8_t* out, int bytes);
  void fill(std::int16_t* out, int frames);
  void record(int volume, int level, int frames);

  const SdlApi* m_sdl = nullptr;  // SDL's entry points, opened by the engine
  std::uint32_t m_device = 0;
  bool m_deviceTried = false;  // its opening was tried: a failure is noted once
  mutable std::mutex m_lock;
  std::shared_ptr<MusicStream> m_stream;  // guarded by m_lock
  bool m_hasStream = false;               // main thread's view
  std::atomic<bool> m_playing{false};
  std::atomic<int> m_volume{10000};
  std::atomic<std::uint64_t> m_audible{0};
  std::atomic<bool> m_recordVolumes{false};
  mutable std::mutex m_recordLock;
  std::vector<AppliedVolume> m_record;  // guarded by m_recordLock
};

}  // namespace kv
