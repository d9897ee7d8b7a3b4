#pragma once
// Streams over libgme. ChipStream plays one track of a chip-music file for
// its length. NesStream presents an NSF or NSFE file as one looping stream
// of its tracks laid end to end (NSF: every song for the default length;
// NSFE: its playlist with the lengths of its "time" chunk), mapping a seek
// to a track and an offset in it. Used by one thread at a time.
#include <gme/gme.h>

#include <vector>

#include "media/music_libraries.h"
#include "media/music_stream.h"

namespace kv {

class GmeHandle {
 public:
  explicit GmeHandle(Music_Emu* emu = nullptr) : m_emu(emu) {}
  // A handle holds an emulator only once the library was opened.
  ~GmeHandle() { if (m_emu) Gme()->del(m_emu); }
  GmeHandle(const GmeHandle&) = delete;
  GmeHandle& operator=(const GmeHandle&) = delete;
  Music_Emu* get() const { return m_emu; }

 private:
  Music_Emu* m_emu;
};

class ChipStream final : public MusicStream {
 public:
  static std::unique_ptr<ChipStream> open(const QString& path, QString* error);
  int read(std::int16_t* out, int frames) override;
  double lengthSeconds() const override { return m_lengthMs / 1000.0; }
  double positionSeconds() const override;
  bool seek(double seconds) override;

 private:
  explicit ChipStream(Music_Emu* emu) : m_emu(emu) {}
  GmeHandle m_emu;
  int m_lengthMs = 0;
};

class NesStream final : public MusicStream {
 public:
  // The tracks in stream order: libgme's track index and its length.
  struct Segment {
    int track = 0;
    int seconds = 0;
  };
  static std::unique_ptr<NesStream> open(const QString& path, QString* error);
  int read(std::int16_t* out, int frames) override;
  double lengthSeconds() const override { return static_cast<double>(m_totalFrames) / kMusicRate; }
  double positionSeconds() const override;
  bool seek(double seconds) override;
  const std::vector<Segment>& segments() const { return m_segments; }

 private:
  explicit NesStream(Music_Emu* emu) : m_emu(emu) {}
  bool startSegment(std::size_t index, std::int64_t offsetFrames);
  GmeHandle m_emu;
  std::vector<Segment> m_segments;
  std::vector<std::int64_t> m_startFrame;  // first frame of each segment
  std::int64_t m_totalFrames = 0;
  std::size_t m_current = 0;
  std::int64_t m_pos = 0;  // frame of the stream
};

}  // namespace kv
