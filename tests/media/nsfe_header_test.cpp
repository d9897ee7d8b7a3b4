// The NSFE header as the player lists it: labels, lengths, authors and the
// chunk chain.
#include <gtest/gtest.h>

#include <vector>

#include "media/nsfe_header.h"
#include "support/music_fixtures.h"

using namespace kv;
using namespace kv::test;

namespace {

QByteArray bytes(const char* s, int n) { return QByteArray(s, n); }

NsfeSpec spec(QList<int> playlist, QList<int> timesMs, QByteArray labels, QByteArray auth = {}) {
  NsfeSpec s;
  s.playlist = std::move(playlist);
  s.timesMs = std::move(timesMs);
  s.labels = std::move(labels);
  s.auth = std::move(auth);
  return s;
}

}  // namespace

// Each file's playlist as listed: track number, whole seconds and label, in
// the playlist's order; with "auth", the title and the authors.
TEST(NsfeHeader, PlaylistsAsListed) {
  const int kDef = kDefaultTrackSeconds;
  struct Track {
    int id, time;
    const char* name;
  };
  const struct {
    const char* what;
    QByteArray file;
    bool ok;
    std::vector<Track> tracks;
    const char* title = nullptr;  // nullptr: not checked
    const char* authors = nullptr;
  } cases[] = {
      {"the playlist's order with labels and lengths",
       MakeNsfe(spec({2, 0, 1}, {30500, 21000, 95999}, bytes("Title\0Stage 1\0Boss\0", 19))), true,
       {{2, 95, "Boss"}, {0, 30, "Title"}, {1, 21, "Stage 1"}}},
      // A leading empty label stays label 0: the labels after it keep their tracks.
      {"a leading empty label shifts no other",
       MakeNsfe(spec({0, 1, 2}, {1000, 2000, 3000}, bytes("\0  Intro  \0Ending\0", 19))), true,
       {{0, 1, ""}, {1, 2, "Intro"}, {2, 3, "Ending"}}},
      // -1 (unknown) and a missing entry take the player's default length.
      {"unknown lengths take the default", MakeNsfe(spec({0, 1, 2}, {-1, 45000}, {})), true,
       {{0, kDef, ""}, {1, 45, ""}, {2, kDef, ""}}},
      // Zeros and commas both split the authors; the later items come last first.
      {"authors split at commas and zeros", MakeNsfe(spec({0}, {}, {}, bytes("Star Game\0Ann, Bob\0(c) Maker\0", 29))),
       true, {{0, kDef, ""}}, "Star Game", "\r\n(c) Maker\r\n Bob\r\nAnn\r\n"},
      // Chunks are found on the chunk chain, never inside another chunk's bytes.
      {"words inside labels are no chunks",
       MakeNsfe(spec({0, 1}, {5000, 6000}, bytes("A\0B\0", 4), QByteArray("xxxxtime\x10\x27\0\0plst\0", 17))), true,
       {{0, 5, "A"}, {1, 6, "B"}}},
      {"no playlist, no tracks", MakeNsfe(spec({}, {5000}, bytes("A\0", 2))), true, {}},
      {"a plain NSF file is no NSFE header", MakeNsf(3), false, {}},
      // The chain must reach the music data whole.
      {"cut short inside a chunk", MakeNsfe(spec({0, 1}, {5000, 6000}, bytes("A\0B\0", 4))).left(40), false, {}},
      {"garbage after the signature", QByteArray("NSFE\xff\xff\xff\x7fINFOxxxxxxxx", 20), false, {}},
      {"no DATA before NEND", QByteArray("NSFE\0\0\0\0NEND\0\0\0\0", 16), false, {}},
      // A length near 2^31 after DATA, passed over on the way to a chunk the
      // file lacks ("auth"): no position wraps where sizes are 32 bits wide.
      {"a huge chunk after DATA",
       MakeNsfe(spec({0, 1}, {5000, 6000}, bytes("A\0B\0", 4))).chopped(8) + bytes("\xf0\xff\xff\x7fxxxx", 8), true,
       {{0, 5, "A"}, {1, 6, "B"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NsfeHeader h = ParseNsfeHeader(c.file);
    EXPECT_EQ(h.ok, c.ok);
    ASSERT_EQ(h.list.size(), c.tracks.size());
    for (std::size_t i = 0; i < c.tracks.size(); ++i) {
      EXPECT_EQ(h.list[i].id, c.tracks[i].id) << i;
      EXPECT_EQ(h.list[i].time, c.tracks[i].time) << i;
      EXPECT_EQ(h.list[i].name, QString::fromUtf8(c.tracks[i].name)) << i;
    }
    if (c.title) EXPECT_EQ(h.title, QString::fromUtf8(c.title));
    if (c.authors) EXPECT_EQ(h.authors, QString::fromUtf8(c.authors));
  }
}
