// The video search: reading the site's results page (a recorded-shape page
// of about 1.5 MB with 20 results in its embedded JSON, as the search reads
// it: the default limit of 12, and all 20), and, in a real main window
// (offscreen), 20 thumbnails shown from a loopback site: the playlist bar's
// button loads a playlist page of 20 entries and the pictures (320 x 180
// JPEGs) come over HTTPS from the fixture server. Counters: the time from
// the click to the last picture shown, and the longest time the window's
// event loop did not run while the pictures arrived; beside it the most
// processor time the main thread itself spent in one such stretch (on a
// loaded machine the rest of a block is the wait for a processor), and the
// first search's figures apart (a fresh process: what a user sees first).
// Goals: parse <= 20 ms; 20 thumbnails <= 300 ms; no block > 16 ms.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QFile>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/video_search.h"
#include "support/https_fixture.h"
#include "support/video_site_fixtures.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/tabs/tab_page.h"
#include "ui/video/you_tube_search.h"

namespace {

const QString& page() {
  static const QString p =
      QString::fromUtf8(kv::test::makeResultsPage(20, QStringLiteral("a"), QStringLiteral("https://127.0.0.1:1"), 1500000));
  return p;
}

void BM_ParseResultsPage(benchmark::State& state) {
  const QString& p = page();
  const int limit = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const QList<kv::VideoHit> hits = kv::ParseResultsPage(p, limit);
    if (hits.size() != limit) state.SkipWithError("wrong number of results");
    benchmark::DoNotOptimize(hits);
  }
  state.counters["page_bytes"] = static_cast<double>(p.toUtf8().size());
}
BENCHMARK(BM_ParseResultsPage)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond);

// The page as it comes from the socket: decoding included.
void BM_DecodeAndParse(benchmark::State& state) {
  const QByteArray bytes = page().toUtf8();
  for (auto _ : state) benchmark::DoNotOptimize(kv::ParseResultsPage(QString::fromUtf8(bytes), 12));
}
BENCHMARK(BM_DecodeAndParse)->Unit(benchmark::kMillisecond);

// The main window on a temporary program folder, its video site on loopback.
struct Window {
  QTemporaryDir dir;
  kv::test::ScopedTestCa ca;
  QByteArray picture = kv::test::makeThumbJpeg(320, 180, Qt::red);
  kv::test::HttpsFixture site{QStringLiteral("127.0.0.1"), [this](httplib::Server& s) {
    s.Get("/watch", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kv::test::makePlaylistPage(20, QStringLiteral("b")).toStdString(), "text/html");
    });
    s.Get(R"(/vi/([A-Za-z0-9]+)/mqdefault.jpg)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(picture.toStdString(), "image/jpeg");
    });
  }};
  std::unique_ptr<kv::TMainForm> form;

  Window() {
    const QString root = dir.path() + QLatin1Char('/');
    kv::setAppDir(dir.path());
    for (const char* d : {"DB", "LOG", "TEMP", "CFG", "LANG"}) QDir(root).mkpath(QLatin1String(d));
    for (const char* f : {"GAMES", "SECRETS", "LOCAL"}) {
      kv::Database db(root + QStringLiteral("DB/") + QLatin1String(f) + QStringLiteral(".DB"));
      QFile schema(QStringLiteral(KV_SOURCE_DIR "/data/schema/") + QString::fromLatin1(f).toLower() + QStringLiteral(".sql"));
      schema.open(QIODevice::ReadOnly);
      db.exec(QString::fromUtf8(schema.readAll()));
    }
    kv::MainDB = kv::OpenMainDB(root);
    kv::SettingsIni = new kv::IniFile(root + QStringLiteral("CFG/Bench.ini"));
    const QString s = QStringLiteral("settings");
    kv::SettingsIni->WriteString(s, QStringLiteral("VideoSiteUrl"), site.baseUrl());
    kv::SettingsIni->WriteString(s, QStringLiteral("VideoImagesUrl"), site.baseUrl());
    kv::SettingsIni->WriteInteger(s, QStringLiteral("YouTubeCheckPort"), site.port());
    form = std::make_unique<kv::TMainForm>();
    form->resize(1600, 900);
    form->show();
    form->tpMain()->setCurrentWidget(form->page(QStringLiteral("tsYouTube")));
    QApplication::processEvents();
  }
  ~Window() {
    form.reset();
    delete kv::SettingsIni;
    kv::SettingsIni = nullptr;
    delete kv::MainDB;
    kv::MainDB = nullptr;
  }
};

Window* g_window = nullptr;

// The calling thread's processor time.
qint64 threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The event loop's pulse: a zero timer runs once per loop pass, so the
// longest time between two runs is the longest the window was blocked;
// the main thread's processor time between two runs is its own work.
class Pulse final {
 public:
  Pulse() {
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    m_wall.start();
    m_cpu = threadCpuNs();
    m_timer.start();
  }
  double longestMs() const { return m_longest / 1e6; }
  double mostCpuMs() const { return m_mostCpu / 1e6; }

 private:
  void beat() {
    m_longest = std::max(m_longest, m_wall.nsecsElapsed());
    m_wall.restart();
    const qint64 now = threadCpuNs();
    m_mostCpu = std::max(m_mostCpu, now - m_cpu);
    m_cpu = now;
  }
  QTimer m_timer;
  QElapsedTimer m_wall;
  qint64 m_cpu = 0;
  qint64 m_longest = 0;
  qint64 m_mostCpu = 0;
};

// Click on the default-playlist button to the 20th picture shown.
void BM_TwentyThumbnailsShown(benchmark::State& state) {
  Window& w = *g_window;
  kv::VideoSearch* v = w.form->videoSearch();
  auto* button = kv::FindNamedAs<QAbstractButton>(w.form.get(), QStringLiteral("btnYouTubeDefalutPlayList"));
  std::vector<double> gaps, cpus, clicks;
  // KV_BENCH_ITERATIONS=1 prints each iteration's figures.
  const bool verbose = qEnvironmentVariableIntValue("KV_BENCH_ITERATIONS") > 0;
  for (auto _ : state) {
    const quint64 before = v->searchGeneration();
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(button, Qt::LeftButton);
    const qint64 clicked = t.nsecsElapsed();
    // The page comes in the background: done when a new result set has all
    // its pictures.
    auto done = [&] { return !v->pageLoading() && v->searchGeneration() != before && v->thumbsShown() >= 20; };
    std::optional<Pulse> pulse(std::in_place);
    while (!done() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents);
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    if (!done()) state.SkipWithError("not every picture arrived");
    gaps.push_back(pulse->longestMs());
    cpus.push_back(pulse->mostCpuMs());
    pulse.reset();
    clicks.push_back(clicked / 1e6);
    if (gaps.size() == 1) {
      state.counters["first_shown_ms"] = t.nsecsElapsed() / 1e6;
      state.counters["first_block_ms"] = gaps.back();
      state.counters["first_block_cpu_ms"] = cpus.back();
    }
    if (verbose)
      std::fprintf(stderr, "iteration %zu: shown %.1f ms, click %.2f ms, longest block %.2f ms, most own work in one block %.2f ms\n",
                   gaps.size(), t.nsecsElapsed() / 1e6, clicks.back(), gaps.back(), cpus.back());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  // Per iteration: the longest block from the click's return until the last
  // picture (the page read, the panels made, the pictures set), and the
  // click's own time.
  state.counters["block_median_ms"] = median(gaps);
  state.counters["block_max_ms"] = gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end());
  state.counters["block_cpu_max_ms"] = cpus.empty() ? 0.0 : *std::max_element(cpus.begin(), cpus.end());
  state.counters["click_median_ms"] = median(clicks);
}
BENCHMARK(BM_TwentyThumbnailsShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Floors, measured in the same run on the same (loaded) machine:
// the event loop's longest gap with no work at all, over about as long as
// the pictures take to arrive...
void BM_IdleEventLoopFloor(benchmark::State& state) {
  std::vector<double> gaps;
  double cpu = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    Pulse pulse;
    while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents);
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    gaps.push_back(pulse.longestMs());
    cpu = std::max(cpu, pulse.mostCpuMs());
  }
  std::sort(gaps.begin(), gaps.end());
  state.counters["block_median_ms"] = gaps[gaps.size() / 2];
  state.counters["block_max_ms"] = gaps.back();
  state.counters["block_cpu_max_ms"] = cpu;
}
BENCHMARK(BM_IdleEventLoopFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ...and the 20 pictures fetched, decoded and scaled on a pool of the same
// size as the thumbnail tasks', with no window.
void BM_TwentyPicturesFetchedFloor(benchmark::State& state) {
  Window& w = *g_window;
  QThreadPool pool;
  pool.setMaxThreadCount(w.form->videoSearch()->siteTasks()->maxThreadCount());
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
      const QString url = w.site.baseUrl() + QStringLiteral("/vi/") + kv::test::videoHitId(QStringLiteral("f"), i) +
                          QStringLiteral("/mqdefault.jpg");
      pool.start([url, &done] {
        const kv::HttpReply reply = kv::SharedHttpClient()->get(url);
        QImage img;
        img.loadFromData(reply.body);
        benchmark::DoNotOptimize(img.scaled(kv::ThumbSize(img.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        ++done;
      });
    }
    while (done < 20) QThread::usleep(200);
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_TwentyPicturesFetchedFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("KV_NO_MODAL", "1");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Window window;
  g_window = &window;
  benchmark::RunSpecifiedBenchmarks();
  g_window = nullptr;
  benchmark::Shutdown();
  return 0;
}
