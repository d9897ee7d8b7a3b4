// Art pictures. JPGResize of a 4000x3000 photo to the art panel's width
// against ImageMagick's Lanczos resize of the same file
// ("convert in.jpg -filter Lanczos -resize 444x out.jpg"), the runs
// interleaved, with the medians and their ratio; and a selection change on
// the art tab (a 444-wide cover and six 1920x1080 screenshots): ShowArtProc
// plus ArtLoader::show, timed until the last of the seven pictures has been
// delivered (decoded and scaled on the thread pool). The pictures are made at
// start-up in a temporary folder. KV_BENCH_RUNS sets the number of resize
// runs (default 9).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

#include "core/globals.h"
#include "core/images.h"

namespace {

constexpr int kArtBoxHeight = 600;
constexpr int kThumbWidth = 148;

// A diagonal colour gradient with per-pixel noise, so the JPEG is about as
// costly to decode as a photograph of the same size.
QImage makePicture(int width, int height, quint32 seed) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator rng(seed);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const quint32 noise = rng.generate();
      const int n1 = static_cast<int>(noise & 0x1f) - 16;
      const int n2 = static_cast<int>((noise >> 8) & 0x1f) - 16;
      const int n3 = static_cast<int>((noise >> 16) & 0x1f) - 16;
      const int r = 255 * x / width + n1;
      const int g = 255 * y / height + n2;
      const int b = 255 * (x + y) / (width + height) + n3;
      line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
  }
  return image;
}

void savePicture(const QImage& image, const QString& file) {
  QDir().mkpath(QFileInfo(file).path());
  if (!image.save(file, "JPG", kv::kJpegQuality)) qFatal("cannot write %s", qPrintable(file));
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

struct Fixture {
  QTemporaryDir dir;
  QString photo;   // 4000x3000 JPEG
  QString cover;   // IMAGES/BASE/NES/Game/POS.jpg, 444 wide as JPGResize stores it
  QString convertTool;

  Fixture() {
    kv::setAppDir(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("TEMP"));
    photo = dir.path() + QStringLiteral("/photo.jpg");
    savePicture(makePicture(4000, 3000, 1), photo);
    const QString game = dir.path() + QStringLiteral("/IMAGES/BASE/NES/Game/");
    cover = game + QStringLiteral("POS.jpg");
    savePicture(makePicture(kv::kArtPanelWidth, 620, 2), cover);
    for (int k = 0; k < kv::kThumbSlots; ++k)
      savePicture(makePicture(1920, 1080, 10 + static_cast<quint32>(k)), game + QString::number(k) + QStringLiteral(".jpg"));
    // ImageMagick itself, not whatever "convert" on PATH is first (a wrapper
    // script would add its own start-up to every run).
    const QString found = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (!found.isEmpty()) convertTool = QFileInfo(found).canonicalFilePath();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

bool runConvert(const QString& tool, const QString& in, const QString& out) {
  QProcess p;
  p.start(tool, {in, QStringLiteral("-filter"), QStringLiteral("Lanczos"), QStringLiteral("-resize"),
                 QString::number(kv::kArtPanelWidth) + QLatin1Char('x'), out});
  p.waitForFinished(-1);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One iteration runs both resizers KV_BENCH_RUNS times, alternating, so a
// loaded machine weighs on both alike. The manual time is JPGResize's median.
void BM_JPGResize_vs_ImageMagick(benchmark::State& state) {
  auto& f = fixture();
  if (f.convertTool.isEmpty()) {
    state.SkipWithError("ImageMagick's convert not found");
    return;
  }
  const int runs = qEnvironmentVariableIsSet("KV_BENCH_RUNS") ? std::max(1, qEnvironmentVariableIntValue("KV_BENCH_RUNS")) : 9;
  const QString ours = f.dir.path() + QStringLiteral("/ours.jpg");
  const QString theirs = f.dir.path() + QStringLiteral("/magick.jpg");
  std::vector<double> ourMs, magickMs;
  for (auto _ : state) {
    ourMs.clear();
    magickMs.clear();
    for (int i = 0; i < runs; ++i) {
      QElapsedTimer t;
      t.start();
      if (!kv::JPGResize(f.photo, ours)) state.SkipWithError("JPGResize failed");
      ourMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      t.restart();
      if (!runConvert(f.convertTool, f.photo, theirs)) state.SkipWithError("convert failed");
      magickMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    state.SetIterationTime(median(ourMs) / 1e3);
  }
  const QImage a(ours), b(theirs);
  if (a.width() != kv::kArtPanelWidth || b.width() != kv::kArtPanelWidth) state.SkipWithError("wrong output width");
  const double ourMedian = median(ourMs), magickMedian = median(magickMs);
  state.counters["runs"] = runs;
  state.counters["jpgresize_median_ms"] = ourMedian;
  state.counters["jpgresize_best_ms"] = *std::min_element(ourMs.begin(), ourMs.end());
  state.counters["magick_median_ms"] = magickMedian;
  state.counters["magick_best_ms"] = *std::min_element(magickMs.begin(), magickMs.end());
  state.counters["ratio"] = magickMedian > 0 ? ourMedian / magickMedian : 0.0;
  state.counters["out_height"] = a.height();
}

// Selecting a game whose art folder holds the cover and six screenshots:
// what the panel shows is decided (ShowArtProc lists the folder) and the
// loader is asked for the large picture and six thumbnails; the time runs
// until the seventh picture arrives through imageReady.
void BM_ArtSelectionChange(benchmark::State& state) {
  auto& f = fixture();
  kv::ArtLoader loader;
  loader.setArtBox(QSize(kv::kArtPanelWidth, kArtBoxHeight), kv::ArtScale::Fit);
  loader.setThumbBox(QSize(kThumbWidth, kv::kScrRowHeight), kv::ArtScale::Stretch);
  kv::ArtPanelOptions opt;
  opt.artTag = -1;
  opt.thumbCount = kv::kThumbSlots;
  opt.showThumbs = true;

  QEventLoop loop;
  quint64 current = 0;
  int delivered = 0;
  int failed = 0;
  qint64 artNs = 0;
  QElapsedTimer timer;
  QObject::connect(&loader, &kv::ArtLoader::imageReady, &loop, [&](const kv::ArtImage& image) {
    if (image.requestId != current) return;
    if (image.image.isNull()) ++failed;
    if (image.slot == kv::kArtSlot) artNs = timer.nsecsElapsed();
    if (++delivered == 1 + kv::kThumbSlots) loop.quit();
  });

  // A load that never arrives ends the wait instead of hanging the run.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);

  std::vector<double> allMs, artMs;
  for (auto _ : state) {
    delivered = 0;
    timer.start();
    const kv::ArtDisplay display = kv::ShowArtProc(f.cover, QStringLiteral("Game"), QStringLiteral("NES"), opt);
    current = loader.show(display);
    guard.start(30000);
    loop.exec();
    guard.stop();
    if (delivered != 1 + kv::kThumbSlots) {
      state.SkipWithError("not every picture was delivered");
      break;
    }
    const qint64 ns = timer.nsecsElapsed();
    state.SetIterationTime(static_cast<double>(ns) / 1e9);
    allMs.push_back(static_cast<double>(ns) / 1e6);
    artMs.push_back(static_cast<double>(artNs) / 1e6);
  }
  if (failed) state.SkipWithError("a picture failed to load");
  state.counters["all7_median_ms"] = median(allMs);
  state.counters["all7_best_ms"] = allMs.empty() ? 0.0 : *std::min_element(allMs.begin(), allMs.end());
  state.counters["art_median_ms"] = median(artMs);
  state.counters["pool_threads"] = QThreadPool::globalInstance()->maxThreadCount();
}

}  // namespace

BENCHMARK(BM_JPGResize_vs_ImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ArtSelectionChange)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
