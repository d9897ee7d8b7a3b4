// The decoders: an NSF and an NSFE play as one stream of their tracks end to
// end, a seek lands on the right track (heard by its pitch), file streams
// stop at their end.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "media/gme_stream.h"
#include "media/music_stream.h"
#include "support/music_fixtures.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

// The song heard after the stream's current position (0.2 s, skipping the
// first 50 ms, in which the tone starts).
int songHeard(MusicStream& s) {
  std::vector<std::int16_t> buf(static_cast<std::size_t>(kMusicRate / 5) * 2);
  s.read(buf.data(), kMusicRate / 5);
  const std::size_t skip = kMusicRate / 20;
  return SongOfHz(ToneHz(buf.data() + skip * 2, kMusicRate / 5 - skip));
}

}  // namespace

TEST(MusicStream, NsfTracksFollowEachOtherEvery180Seconds) {
  TempAppDir app;
  app.writeFile(QStringLiteral("g.nsf"), MakeNsf(6));
  auto s = OpenMusicStream(app.path() + QStringLiteral("g.nsf"));
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->lengthSeconds(), 6 * 180.0);
  EXPECT_EQ(songHeard(*s), 0);
  for (int track : {3, 5, 1}) {
    ASSERT_TRUE(s->seek(track * 180.0 + 2));
    EXPECT_EQ(songHeard(*s), track) << track;
    EXPECT_NEAR(s->positionSeconds(), track * 180.0 + 2.2, 0.01);
  }
}

// The NSFE stream is its playlist in order with the lengths of "time"; an
// unlabelled track and one of unknown length keep their places.
TEST(MusicStream, NsfePlaysItsPlaylistWithItsLengths) {
  TempAppDir app;
  NsfeSpec spec;
  spec.songs = 4;
  spec.playlist = {3, 1, 2, 0};
  spec.timesMs = {4000, 10000, -1, 7000};
  spec.labels = QByteArray("Zero\0\0Two\0Three\0", 16);
  app.writeFile(QStringLiteral("g.nsfe"), MakeNsfe(spec));
  auto s = OpenMusicStream(app.path() + QStringLiteral("g.nsfe"));
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->lengthSeconds(), 7 + 10 + 180 + 4);
  const struct { double at; int song; } cases[] = {{0.5, 3}, {7.5, 1}, {17.5, 2}, {196.5, 2}, {197.5, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(s->seek(c.at));
    EXPECT_EQ(songHeard(*s), c.song) << c.at;
  }
  // Played past the end of the last track, the stream starts over.
  ASSERT_TRUE(s->seek(200.9));
  songHeard(*s);
  EXPECT_EQ(songHeard(*s), 3);
  EXPECT_LT(s->positionSeconds(), 1.0);
}

TEST(MusicStream, WavStreamStopsAtItsEnd) {
  TempAppDir app;
  const QString path = app.path() + QStringLiteral("t.wav");
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  ASSERT_TRUE(f);
  std::vector<short> tone(22050);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<short>(8000 * std::sin(i * 2 * M_PI * 441 / 22050.0));
  sf_write_short(f, tone.data(), static_cast<sf_count_t>(tone.size()));
  sf_close(f);
  auto s = OpenMusicStream(path);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->lengthSeconds(), 1.0);
  std::vector<std::int16_t> buf(kMusicRate * 2);
  EXPECT_GT(s->read(buf.data(), kMusicRate / 2), 0);
  EXPECT_NEAR(ToneHz(buf.data(), kMusicRate / 2), 441, 5);
  s->read(buf.data(), kMusicRate);
  EXPECT_EQ(s->read(buf.data(), 1000), 0);
  EXPECT_NEAR(s->positionSeconds(), 1.0, 0.01);
  ASSERT_TRUE(s->seek(0.25));
  EXPECT_GT(s->read(buf.data(), 1000), 0);
  EXPECT_FALSE(OpenMusicStream(app.path() + QStringLiteral("missing.ogg")));
}
