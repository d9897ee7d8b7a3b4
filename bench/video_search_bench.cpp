// Reading the video site's results page: a recorded-shape page of about
// 1.5 MB with 20 results in its embedded JSON, read as the search reads it
// (all results, and the default limit of 12). Goal: <= 20 ms a page.
#include <QString>
#include <benchmark/benchmark.h>

#include "core/video_search.h"
#include "support/video_site_fixtures.h"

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

}  // namespace

BENCHMARK_MAIN();
