// The NSFE header as the player lists it: labels, lengths, authors and the
// chunk chain.
#include <gtest/gtest.h>

#include "media/nsfe_header.h"
#include "support/music_fixtures.h"

using namespace kv;
using namespace kv::test;

namespace {

QByteArray bytes(const char* s, int n) { return QByteArray(s, n); }

}  // namespace

TEST(NsfeHeader, PlaylistOrderWithLabelsAndLengths) {
  NsfeSpec spec;
  spec.songs = 3;
  spec.playlist = {2, 0, 1};
  spec.timesMs = {30500, 21000, 95999};
  spec.labels = bytes("Title\0Stage 1\0Boss\0", 19);
  const NsfeHeader h = ParseNsfeHeader(MakeNsfe(spec));
  ASSERT_TRUE(h.ok);
  ASSERT_EQ(h.list.size(), 3u);
  const struct { int id, time; const char* name; } want[] = {{2, 95, "Boss"}, {0, 30, "Title"}, {1, 21, "Stage 1"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(h.list[i].id, want[i].id) << i;
    EXPECT_EQ(h.list[i].time, want[i].time) << i;
    EXPECT_EQ(h.list[i].name, QLatin1String(want[i].name)) << i;
  }
}

// A leading empty label stays label 0: the labels after it keep their tracks.
TEST(NsfeHeader, LeadingEmptyLabelShiftsNoOther) {
  NsfeSpec spec;
  spec.playlist = {0, 1, 2};
  spec.timesMs = {1000, 2000, 3000};
  spec.labels = bytes("\0  Intro  \0Ending\0", 19);
  const NsfeHeader h = ParseNsfeHeader(MakeNsfe(spec));
  ASSERT_EQ(h.list.size(), 3u);
  EXPECT_EQ(h.list[0].name, QString());
  EXPECT_EQ(h.list[1].name, QStringLiteral("Intro"));
  EXPECT_EQ(h.list[2].name, QStringLiteral("Ending"));
}

// -1 (unknown) and a missing entry take the player's default length.
TEST(NsfeHeader, UnknownLengthsTakeTheDefault) {
  NsfeSpec spec;
  spec.playlist = {0, 1, 2};
  spec.timesMs = {-1, 45000};  // no entry for track 2
  const NsfeHeader h = ParseNsfeHeader(MakeNsfe(spec));
  ASSERT_EQ(h.list.size(), 3u);
  EXPECT_EQ(h.list[0].time, kDefaultTrackSeconds);
  EXPECT_EQ(h.list[1].time, 45);
  EXPECT_EQ(h.list[2].time, kDefaultTrackSeconds);
}

// Authors: zeros and commas both split; the later items come last first.
TEST(NsfeHeader, AuthorsSplitAtCommasAndZeros) {
  NsfeSpec spec;
  spec.playlist = {0};
  spec.auth = bytes("Star Game\0Ann, Bob\0(c) Maker\0", 29);
  const NsfeHeader h = ParseNsfeHeader(MakeNsfe(spec));
  EXPECT_EQ(h.title, QStringLiteral("Star Game"));
  EXPECT_EQ(h.authors, QStringLiteral("\r\n(c) Maker\r\n Bob\r\nAnn\r\n"));
}

// Chunks are found on the chunk chain, never inside another chunk's bytes.
TEST(NsfeHeader, WordsInsideLabelsAreNoChunks) {
  NsfeSpec spec;
  spec.playlist = {0, 1};
  spec.auth = QByteArray("xxxxtime\x10\x27\0\0plst\0", 17);
  spec.timesMs = {5000, 6000};
  spec.labels = bytes("A\0B\0", 4);
  const NsfeHeader h = ParseNsfeHeader(MakeNsfe(spec));
  ASSERT_EQ(h.list.size(), 2u);
  EXPECT_EQ(h.list[0].time, 5);
  EXPECT_EQ(h.list[1].time, 6);
}

TEST(NsfeHeader, NoPlaylistNoTracks) {
  NsfeSpec spec;
  spec.timesMs = {5000};
  spec.labels = bytes("A\0", 2);
  const NsfeHeader h = ParseNsfeHeader(MakeNsfe(spec));
  EXPECT_TRUE(h.ok);
  EXPECT_TRUE(h.list.empty());
  EXPECT_FALSE(ParseNsfeHeader(MakeNsf(3)).ok);
}
