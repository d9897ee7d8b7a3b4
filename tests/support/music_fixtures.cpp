/*
 * Builds NSF and NSFe files around one shared 6502 routine, and reads back the audio they produce.
 * MakeNsf puts the NSF header before code(), and MakeNsfe wraps the same code in chunks, so both
 * formats play the same tones. SongHz gives each song's pitch, ToneHz measures pitch in samples
 * that TailOfRaw reads from the raw output, and SongOfHz maps it back to a song.
 */
#include "support/music_fixtures.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

namespace kv::test {

namespace {

constexpr int kCpuHz = 1789773;
// Periods 500 down to 260 (223 Hz to 428 Hz), 25 distinct tones.
int periodOf(int song) { return 500 - 10 * (song % 25); }

void put16(QByteArray& b, int v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>((v >> 8) & 0xFF));
}
void put32(QByteArray& b, qint32 v) {
  put16(b, v & 0xFFFF);
  put16(b, (v >> 16) & 0xFFFF);
}

// Code at $8000: init (song in A) at $8000, play (RTS) after it, then the
// period table.
QByteArray code() {
  QByteArray c;
  const unsigned char init[] = {
      0xAA,                    // TAX
      0xA9, 0x01, 0x8D, 0x15, 0x40,  // LDA #1 / STA $4015
      0xA9, 0xBF, 0x8D, 0x00, 0x40,  // LDA #$BF / STA $4000 (duty 50 %, constant volume 15)
      0xA9, 0x08, 0x8D, 0x01, 0x40,  // LDA #$08 / STA $4001 (no sweep)
      0xBD, 0x00, 0x00,              // LDA table,X (address patched below)
      0x8D, 0x02, 0x40,              // STA $4002
      0xA9, 0x01, 0x8D, 0x03, 0x40,  // LDA #1 / STA $4003 (period high bit 0 + 256)
      0x60,                          // RTS
      0x60,                          // play: RTS
  };
  c.append(reinterpret_cast<const char*>(init), sizeof(init));
  // The table follows the code, at $8000 plus the code's 29 bytes. Its address goes into the
  // operand bytes of LDA table,X at offsets 17 and 18, low byte first.
  const int table = 0x8000 + c.size();
  c[17] = static_cast<char>(table & 0xFF);
  c[18] = static_cast<char>(table >> 8);
  // Each entry holds period − 256 (song 0: 500 → 244), and the $4003 write supplies the +256. The
  // 256 entries cover every value of X, and songs from 25 on repeat the tone of song % 25.
  for (int s = 0; s < 256; ++s) c.append(static_cast<char>(periodOf(s) - 256));
  return c;
}
constexpr int kInit = 0x8000;
constexpr int kPlay = 0x8000 + 28;

}  // namespace

double SongHz(int song) { return static_cast<double>(kCpuHz) / (16.0 * (periodOf(song) + 1)); }

QByteArray MakeNsf(int songs) {
  QByteArray h("NESM\x1A", 5);
  h.append(char(1));
  h.append(static_cast<char>(songs));
  h.append(char(1));
  put16(h, 0x8000);
  put16(h, kInit);
  put16(h, kPlay);
  h.append(QByteArray(96, '\0'));
  put16(h, 16666);
  h.append(QByteArray(8, '\0'));
  put16(h, 20000);
  h.append(char(0));
  h.append(char(0));
  h.append(QByteArray(4, '\0'));
  return h + code();
}

QByteArray MakeNsfe(const NsfeSpec& spec) {
  QByteArray f("NSFE");
  // Every NSFe chunk is a little-endian 32-bit length, then the 4-character id, then the data;
  // NEND with no data ends the file.
  auto chunk = [&f](const char* id, const QByteArray& data) {
    put32(f, static_cast<qint32>(data.size()));
    f.append(id, 4);
    f.append(data);
  };
  QByteArray info;
  put16(info, 0x8000);
  put16(info, kInit);
  put16(info, kPlay);
  info.append(char(0));
  info.append(char(0));
  info.append(static_cast<char>(spec.songs));
  info.append(char(0));
  chunk("INFO", info);
  if (!spec.auth.isEmpty()) chunk("auth", spec.auth);
  if (!spec.timesMs.isEmpty()) {
    QByteArray t;
    for (int ms : spec.timesMs) put32(t, ms);
    chunk("time", t);
  }
  if (!spec.playlist.isEmpty()) {
    QByteArray p;
    for (int s : spec.playlist) p.append(static_cast<char>(s));
    chunk("plst", p);
  }
  if (!spec.labels.isEmpty()) chunk("tlbl", spec.labels);
  chunk("DATA", code());
  chunk("NEND", {});
  return f;
}

double ToneHz(const std::int16_t* stereo, std::size_t frames, int rate) {
  // Rising crossings of the middle level with some hysteresis: a square
  // wave's ringing and a settling DC level make no extra crossings.
  if (frames < 3) return 0;
  int lo = stereo[0], hi = stereo[0];
  for (std::size_t i = 0; i < frames; ++i) {
    lo = std::min<int>(lo, stereo[2 * i]);
    hi = std::max<int>(hi, stereo[2 * i]);
  }
  if (hi - lo < 200) return 0;
  const int mid = (lo + hi) / 2;
  const int band = (hi - lo) / 4;
  // A rise counts only after the signal has gone below mid − band, so a signal that starts above
  // the middle does not count as a rise.
  bool high = stereo[0] > mid;
  int rises = 0;
  std::size_t first = 0, last = 0;
  for (std::size_t i = 1; i < frames; ++i) {
    const int v = stereo[2 * i];
    if (!high && v > mid + band) {
      high = true;
      if (rises == 0) first = i;
      last = i;
      ++rises;
    } else if (high && v < mid - band) {
      high = false;
    }
  }
  if (rises < 3) return 0;
  // Rises minus one whole periods lie between the first and last rise. E.g. 10 rises at frames 50
  // … 950 at 44100 Hz give 9 × 44100 / 900 = 441 Hz.
  return (rises - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

int PeakOf(const std::int16_t* stereo, std::size_t frames) {
  int peak = 0;
  for (std::size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(stereo[i])));
  return peak;
}

std::vector<std::int16_t> TailOfRaw(const QString& file, double seconds, int rate) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Each stereo frame is four bytes: 0.5 s at 44100 Hz asks for 22050 frames, 88200 bytes. The
  // file size is rounded down to whole frames, and a shorter file is read whole.
  const qint64 want = static_cast<qint64>(seconds * rate) * 4;
  const qint64 size = f.size() / 4 * 4;
  f.seek(std::max<qint64>(0, size - want));
  const QByteArray b = f.read(std::min(want, size));
  std::vector<std::int16_t> out(static_cast<std::size_t>(b.size()) / 2);
  std::memcpy(out.data(), b.constData(), out.size() * 2);
  return out;
}

int SongOfHz(double hz, int songs) {
  // Returns the lowest-numbered song whose ±1.5 % window holds hz.
  for (int s = 0; s < songs; ++s)
    if (std::abs(hz - SongHz(s)) < SongHz(s) * 0.015) return s;
  return -1;
}

}  // namespace kv::test
