// The game-music player's speed: from selecting a game to the first audible
// sample (an NSF, and a folder of ten Ogg tracks), seeking to track 20 of an
// NSFE (its start, and 170 s into it), and the CPU time one second of
// playback costs. Audio goes to SDL's dummy driver, which consumes it at
// the real rate. Fixtures are made in a temporary folder.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "media/music_engine.h"
#include "media/music_loader.h"
#include "media/music_stream.h"
#include "support/music_fixtures.h"

using namespace kv;

namespace {

struct Fixture {
  QTemporaryDir dir;
  QString app;
  Fixture() {
    app = dir.path() + QStringLiteral("/");
    QDir().mkpath(app + QStringLiteral("MUSIC/NES"));
    QDir().mkpath(app + QStringLiteral("MUSIC/PSX/Ogg Game"));
    write(QStringLiteral("MUSIC/NES/Nsf Game.nsf"), test::MakeNsf(20));
    test::NsfeSpec spec;
    spec.songs = 25;
    for (int s = 0; s < 25; ++s) {
      spec.playlist << s;
      spec.timesMs << 180000;
    }
    write(QStringLiteral("MUSIC/NES/Nsfe Game.nsfe"), test::MakeNsfe(spec));
    for (int t = 1; t <= 10; ++t) writeOgg(app + QStringLiteral("MUSIC/PSX/Ogg Game/%1.ogg").arg(t, 2, 10, QLatin1Char('0')));
  }
  void write(const QString& rel, const QByteArray& data) const {
    QFile f(app + rel);
    f.open(QIODevice::WriteOnly);
    f.write(data);
  }
  static void writeOgg(const QString& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    std::vector<float> buf(44100 * 2 * 10);
    for (std::size_t i = 0; i < buf.size() / 2; ++i)
      buf[2 * i] = buf[2 * i + 1] = 0.3f * static_cast<float>(std::sin(i * 2 * M_PI * 440 / 44100.0));
    sf_writef_float(f, buf.data(), 44100 * 10);
    sf_close(f);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

MusicEngine& engine() {
  static MusicEngine e;
  return e;
}

// The selection's work: the loader thread lists the game and opens the
// stream, the main thread attaches it and plays; the clock stops when the
// device has been given the first audible sample.
void firstSample(benchmark::State& state, int platform, const QString& game) {
  MusicEngine& e = engine();
  if (!e.deviceReady()) {
    state.SkipWithError("no audio device");
    return;
  }
  for (auto _ : state) {
    e.free();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint64_t before = e.audibleFrames();
    const auto t0 = std::chrono::steady_clock::now();
    MusicLoadOptions opts{1, fixture().app, platform, game};
    MusicLoadResult r = std::async(std::launch::async, [&] { return LoadGameMusic(opts); }).get();
    if (r.stream) {
      e.attach(std::move(r.stream));
    } else if (!r.entries.isEmpty()) {
      e.open(r.dir + r.entries.first());
    }
    e.play();
    while (e.audibleFrames() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  e.free();
}

void BM_FirstSampleNsf(benchmark::State& state) { firstSample(state, 1, QStringLiteral("Nsf Game")); }
void BM_FirstSampleOggFolder(benchmark::State& state) { firstSample(state, 8 /* PSX */, QStringLiteral("Ogg Game")); }

void BM_SeekNsfeTrack20(benchmark::State& state) {
  auto s = OpenMusicStream(fixture().app + QStringLiteral("MUSIC/NES/Nsfe Game.nsfe"));
  const double offset = static_cast<double>(state.range(0));
  for (auto _ : state) {
    s->seek(0);  // away from track 20 first
    const auto t0 = std::chrono::steady_clock::now();
    s->seek(19 * 180.0 + offset);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// The loader's share of the selection: listing and opening the stream.
void BM_LoadNsf(benchmark::State& state) {
  for (auto _ : state) {
    MusicLoadOptions opts{1, fixture().app, 1, QStringLiteral("Nsf Game")};
    benchmark::DoNotOptimize(LoadGameMusic(opts));
  }
}

// CPU time of one second of decoding and mixing, as a share of one core.
void cpuPerSecond(benchmark::State& state, const QString& file) {
  auto s = OpenMusicStream(file);
  std::vector<std::int16_t> buf(1024 * 2);
  for (auto _ : state) {
    for (int i = 0; i < kMusicRate / 1024; ++i) {
      s->read(buf.data(), 1024);
      for (auto& v : buf) v = static_cast<std::int16_t>(v * 7000 / 10000);  // the volume gain
    }
    benchmark::DoNotOptimize(buf.data());
  }
  // 100 x (CPU seconds per second of music).
  state.counters["core_%"] =
      benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_CpuPerSecondNsf(benchmark::State& state) {
  cpuPerSecond(state, fixture().app + QStringLiteral("MUSIC/NES/Nsf Game.nsf"));
}
void BM_CpuPerSecondOgg(benchmark::State& state) {
  cpuPerSecond(state, fixture().app + QStringLiteral("MUSIC/PSX/Ogg Game/01.ogg"));
}

}  // namespace

BENCHMARK(BM_FirstSampleNsf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FirstSampleOggFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SeekNsfeTrack20)->Arg(0)->Arg(170)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LoadNsf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuPerSecondNsf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuPerSecondOgg)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  benchmark::Initialize(&argc, argv);
  fixture();  // the files are made before any clock runs
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
