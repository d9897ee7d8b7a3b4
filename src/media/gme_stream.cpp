/*
 * Opens libgme emulators and drives them as the two stream kinds of the header. openEmu loads a
 * file at the music rate and turns off libgme's own track end and silence handling, so each stream
 * ends by a length it keeps itself: ChipStream takes it from the track info, NesStream from a
 * table of segments, each with a precomputed first frame. Frames are stereo, so every libgme
 * sample count is twice the frame count. When a libgme play call fails, the buffer gets zeros
 * instead of its output.
 */
#include "media/gme_stream.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "core/lang.h"

#include "media/nsfe_header.h"

namespace kv {

namespace {

// Returns null, with the reason in error when given, if the library or the file cannot be opened;
// otherwise the caller owns the emulator.
Music_Emu* openEmu(const QString& path, QString* error) {
  const GmeApi* gme = Gme(error);
  if (!gme) return nullptr;
  Music_Emu* emu = nullptr;
  if (const gme_err_t err = gme->open_file(QFile::encodeName(path).constData(), &emu, kMusicRate)) {
    if (error) *error = QString::fromUtf8(err);
    return nullptr;
  }
  // The player decides where a track ends: libgme neither fades nor ends a
  // track by itself, and a quiet passage does not end it.
  gme->set_autoload_playback_limit(emu, 0);
  gme->ignore_silence(emu, 1);
  return emu;
}

int trackLengthMs(Music_Emu* emu, int track) {
  gme_info_t* info = nullptr;
  int ms = -1;
  // libgme returns a null error on success. The length is chosen in this order: an explicit
  // length, else the intro plus two passes of the loop (intro 10000 ms and loop 30000 ms give
  // 70000 ms), else the default.
  if (!Gme()->track_info(emu, &info, track) && info) {
    if (info->length > 0)
      ms = info->length;
    else if (info->loop_length > 0)
      ms = std::max(0, info->intro_length) + 2 * info->loop_length;
    Gme()->free_info(info);
  }
  return ms > 0 ? ms : kDefaultTrackSeconds * 1000;
}

}  // namespace

std::unique_ptr<ChipStream> ChipStream::open(const QString& path, QString* error) {
  Music_Emu* emu = openEmu(path, error);
  if (!emu) return nullptr;
  std::unique_ptr<ChipStream> s(new ChipStream(emu));
  s->m_lengthMs = trackLengthMs(emu, 0);
  // The length is read before the track starts. On failure s goes out of scope and its handle
  // deletes the emulator.
  if (const gme_err_t err = Gme()->start_track(emu, 0)) {
    if (error) *error = QString::fromUtf8(err);
    return nullptr;
  }
  return s;
}

int ChipStream::read(std::int16_t* out, int frames) {
  // A file stream stops at its end: the player's tick sees the end and goes on.
  const std::int64_t left = static_cast<std::int64_t>(m_lengthMs) * kMusicRate / 1000 -
                            static_cast<std::int64_t>(Gme()->tell_samples(m_emu.get())) / 2;
  // left is the frames still to play: the length in frames minus the samples played, halved
  // because there are two per frame. With 100 frames left and 256 asked, 100 are played and 156
  // are zero-filled.
  const int n = static_cast<int>(std::clamp<std::int64_t>(left, 0, frames));
  if (n > 0 && Gme()->play(m_emu.get(), n * 2, out)) std::memset(out, 0, sizeof(std::int16_t) * 2 * n);
  if (n < frames) std::memset(out + 2 * n, 0, sizeof(std::int16_t) * 2 * (frames - n));
  // Fewer frames than asked tells the caller the track has ended.
  return n;
}

double ChipStream::positionSeconds() const { return Gme()->tell(m_emu.get()) / 1000.0; }

bool ChipStream::seek(double seconds) {
  // The target is clamped to the track and converted to milliseconds; libgme returns null on
  // success, so true means the seek worked.
  return !Gme()->seek(m_emu.get(), static_cast<int>(std::clamp(seconds, 0.0, m_lengthMs / 1000.0) * 1000));
}

std::unique_ptr<NesStream> NesStream::open(const QString& path, QString* error) {
  Music_Emu* emu = openEmu(path, error);
  if (!emu) return nullptr;
  std::unique_ptr<NesStream> s(new NesStream(emu));
  const int count = Gme()->track_count(emu);
  // The file suffix alone chooses between the playlist layout and the plain song list.
  if (QFileInfo(path).suffix().compare(QLatin1String("nsfe"), Qt::CaseInsensitive) == 0) {
    // libgme plays an NSFE file's tracks in the order of its playlist: its
    // track k is entry k of the list, whose length the header gives.
    const NsfeHeader h = GetMusData(path);
    // Uses only the playlist entries libgme has a track for: the smaller of the two counts.
    const std::size_t n = std::min<std::size_t>(h.list.size(), static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < n; ++k) s->m_segments.push_back({static_cast<int>(k), h.list[k].time});
  } else {
    for (int t = 0; t < count; ++t) s->m_segments.push_back({t, kDefaultTrackSeconds});
  }
  if (s->m_segments.empty()) {
    if (error) *error = LangStr(1105, QStringLiteral("no tracks"));
    return nullptr;
  }
  // Start frames add up the lengths: tracks of 120 s and 90 s start at 0 and 120*kMusicRate, with
  // a total of 210*kMusicRate.
  for (const Segment& seg : s->m_segments) {
    s->m_startFrame.push_back(s->m_totalFrames);
    s->m_totalFrames += static_cast<std::int64_t>(seg.seconds) * kMusicRate;
  }
  if (!s->startSegment(0, 0)) {
    if (error) *error = LangStr(1106, QStringLiteral("cannot start the first track"));
    return nullptr;
  }
  return s;
}

bool NesStream::startSegment(std::size_t index, std::int64_t offsetFrames) {
  m_current = index;
  m_pos = m_startFrame[index] + offsetFrames;
  if (Gme()->start_track(m_emu.get(), m_segments[index].track)) return false;
  // libgme seeks in samples, two per frame: an offset of 100 frames is 200 samples.
  if (offsetFrames > 0 && Gme()->seek_samples(m_emu.get(), static_cast<int>(offsetFrames * 2))) return false;
  return true;
}

int NesStream::read(std::int16_t* out, int frames) {
  int done = 0;
  while (done < frames) {
    // With a total of zero every segment ends where it starts, and the switch below would repeat
    // forever; this stops the loop.
    if (m_totalFrames <= 0) break;
    const std::int64_t segEnd = m_startFrame[m_current] + static_cast<std::int64_t>(m_segments[m_current].seconds) * kMusicRate;
    if (m_pos >= segEnd) {
      // The next track, or the first again after the last: the stream loops.
      const std::size_t next = m_current + 1 < m_segments.size() ? m_current + 1 : 0;
      if (!startSegment(next, 0)) break;
      continue;
    }
    // n never crosses the segment's end, so the next pass switches tracks exactly there.
    const int n = static_cast<int>(std::min<std::int64_t>(frames - done, segEnd - m_pos));
    if (Gme()->play(m_emu.get(), n * 2, out + 2 * done)) std::memset(out + 2 * done, 0, sizeof(std::int16_t) * 2 * n);
    done += n;
    m_pos += n;
  }
  // A failed track start leaves the rest of the buffer silent.
  if (done < frames) std::memset(out + 2 * done, 0, sizeof(std::int16_t) * 2 * (frames - done));
  return done;
}

double NesStream::positionSeconds() const { return static_cast<double>(m_pos) / kMusicRate; }

bool NesStream::seek(double seconds) {
  if (m_totalFrames <= 0) return false;
  std::int64_t frame = static_cast<std::int64_t>(seconds * kMusicRate);
  // Clamping keeps the frame inside the stream. Since the first start is 0, upper_bound never
  // returns begin, so index is at least 0. Starts 0 and 120R with frame 130R give index 1 and
  // offset 10R. Zero-length segments share a start, and upper_bound picks the last of them.
  frame = std::clamp<std::int64_t>(frame, 0, m_totalFrames - 1);
  // The track holding that frame: the last whose start is not after it.
  const auto it = std::upper_bound(m_startFrame.begin(), m_startFrame.end(), frame);
  const std::size_t index = static_cast<std::size_t>(std::distance(m_startFrame.begin(), it)) - 1;
  return startSegment(index, frame - m_startFrame[index]);
}

}  // namespace kv
