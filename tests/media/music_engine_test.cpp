// The music output as heard: SDL's disk driver writes the device's samples
// to a file. The volume is a gain on what is heard, a pause is silence, and
// a device that cannot be opened is noted once and changes nothing else.
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include "media/music_engine.h"
#include "support/mapped_libraries.h"
#include "support/music_fixtures.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

class MusicEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_out = m_app.path() + QStringLiteral("heard.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", m_out.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");
    m_app.writeFile(QStringLiteral("g.nsf"), MakeNsf(4));
  }
  // What the device gives out now: the last 0.1 s once 0.3 s more has been
  // written (a buffer mixed before the last call may still be in it).
  std::vector<std::int16_t> hear() {
    const qint64 from = QFileInfo(m_out).size();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(m_out).size() >= from + 44100 * 4 * 3 / 10; }))
        << "the output stands still";
    return TailOfRaw(m_out, 0.1);
  }
  int peak() {
    const auto s = hear();
    return PeakOf(s.data(), s.size() / 2);
  }
  TempAppDir m_app;
  QString m_out;
};

}  // namespace

TEST_F(MusicEngineTest, VolumeAndPauseActOnWhatIsHeard) {
  MusicEngine e;
  e.recordVolumes();
  ASSERT_TRUE(e.deviceReady());
  ASSERT_TRUE(e.open(m_app.path() + QStringLiteral("g.nsf")));
  EXPECT_EQ(peak(), 0) << "opened, not yet playing";
  e.play();
  const int full = peak();
  ASSERT_GT(full, 1000);
  ASSERT_TRUE(e.seek(2 * 180.0));
  const auto s = hear();
  EXPECT_EQ(SongOfHz(ToneHz(s.data(), s.size() / 2)), 2);
  const struct { int volume; double share; } cases[] = {{5000, 0.5}, {1250, 0.125}, {0, 0.0}, {10000, 1.0}};
  for (const auto& c : cases) {
    e.setVolume(c.volume);
    EXPECT_NEAR(peak(), full * c.share, full * 0.03 + 1) << c.volume;
  }
  e.pause();
  EXPECT_EQ(peak(), 0);
  e.play();
  EXPECT_GT(peak(), 1000);
  e.free();
  EXPECT_FALSE(e.hasStream());
  EXPECT_EQ(peak(), 0);

  // The record of the volumes applied: one step a change, in order, each
  // as loud as it was heard; silence while paused is no step.
  const std::vector<AppliedVolume> steps = e.appliedVolumes();
  ASSERT_EQ(steps.size(), 5u);
  const int volumes[] = {10000, 5000, 1250, 0, 10000};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].volume, volumes[i]) << i;
    EXPECT_NEAR(steps[i].level, full * volumes[i] / 10000, full * 0.03 + 1) << i;
    EXPECT_GT(steps[i].frames, 0u) << i;
  }
}

TEST_F(MusicEngineTest, MissingDeviceIsNotedOnceAndNothingElseHappens) {
  qputenv("SDL_AUDIODRIVER", "no-such-driver");
  {
    MusicEngine e;
    EXPECT_FALSE(e.deviceReady());
    EXPECT_FALSE(e.open(m_app.path() + QStringLiteral("g.nsf")));
    e.play();
    e.setVolume(3000);
    EXPECT_FALSE(e.hasStream());
    EXPECT_FALSE(e.seek(10));
  }
  const QStringList lines = QString::fromUtf8(m_app.readFile(QStringLiteral("LOG/bass.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().contains(QStringLiteral("Can't initialize device")));
}

// SDL is opened by the engine's first stream, not by its creation (the
// window makes the engine at start-up).
TEST_F(MusicEngineTest, SdlIsOpenedByTheFirstStreamNotByTheEngine) {
  if (!OnlyTestInProcess()) GTEST_SKIP() << "an earlier test of this process may have opened SDL";
  MusicEngine e;
  e.setVolume(10000);
  e.play();
  EXPECT_FALSE(e.hasStream());
  EXPECT_FALSE(LibraryMapped("libSDL2"));
  ASSERT_TRUE(e.open(m_app.path() + QStringLiteral("g.nsf")));
  EXPECT_TRUE(LibraryMapped("libSDL2"));
  EXPECT_TRUE(e.deviceReady());
  e.play();
  EXPECT_GT(peak(), 1000);
}
