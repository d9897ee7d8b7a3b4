#pragma once
// Tiny NES music files made by the tests: a 6502 routine whose init sets
// pulse channel 1 to a steady tone whose pitch depends on the song number,
// so that the frequency heard tells which song plays. And a frequency and
// peak reader for the 16-bit stereo output SDL's disk driver writes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

namespace kv::test {

// The tone of song s (0-based), in Hz.
double SongHz(int song);
// An NSF file with songs songs.
QByteArray MakeNsf(int songs);
struct NsfeSpec {
  int songs = 3;
  QList<int> playlist;       // "plst" bytes; empty: no chunk
  QList<int> timesMs;        // "time" values by track number; empty: no chunk
  QByteArray labels;         // raw "tlbl" bytes; empty: no chunk
  QByteArray auth;           // raw "auth" bytes; empty: no chunk
};
QByteArray MakeNsfe(const NsfeSpec& spec);

// The dominant frequency (zero crossings of the left channel) and the peak
// of interleaved 16-bit stereo samples.
double ToneHz(const std::int16_t* stereo, std::size_t frames, int rate = 44100);
int PeakOf(const std::int16_t* stereo, std::size_t frames);
// The last `seconds` of a raw 16-bit stereo file as written so far.
std::vector<std::int16_t> TailOfRaw(const QString& file, double seconds, int rate = 44100);
// The song number whose tone is nearest to hz, or -1 when none is within 1.5 %.
int SongOfHz(double hz, int songs = 25);

}  // namespace kv::test
