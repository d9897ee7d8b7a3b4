// RefreshList over a catalogue of 100,000 games and 250,000 files: All
// Systems, one platform, and a LIKE search, with the peak memory; and the
// game list's own query as ShowFiles runs it (GameListModel::ListSQL, the
// name order done in memory) for All Systems in the archive and file views.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "catalog_fixture.h"
#include "core/catalog_db.h"
#include "core/globals.h"
#include "ui/models/game_list_model.h"

namespace {

const QString kArchiveSelect = QStringLiteral(
    "SELECT [games_7z].[name],[games_7z].[platform],[games_7z].[7z],[games_7z].[id],[games_7z].[year],"
    "[games_7z].[publisher],[games_7z].[genre],[games_7z].[size],[games_7z].[pos],null,[games_7z].[rate],"
    "[games_7z].[one],[games_7z].[players],[games_7z].[irate],0,[games_7z].[mus] FROM [games] INNER JOIN "
    "[games_7z] ON [games].[id_z7] = [games_7z].[id] AND [games].[platform] = [games_7z].[platform]");

struct Fixture {
  QTemporaryDir dir;
  Fixture() {
    // KV_BENCH_DIR keeps the generated app folder for a look with sqlite3.
    const QString base = qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : dir.path();
    const QString app = kv::bench::MakeBenchAppDir(base, QStringLiteral(KV_SOURCE_DIR));
    kv::setAppDir(app);
    kv::MainDB = kv::OpenMainDB(app);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void runRefresh(benchmark::State& state, const QString& where) {
  fixture();
  kv::GamesSQL = kArchiveSelect + where + QStringLiteral(" GROUP BY [games_7z].[id] ORDER BY ");
  kv::GamesOrderBy = QStringLiteral("[games_7z].[name]");
  int rows = 0;
  for (auto _ : state) {
    rows = kv::RefreshList(false);
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = rows;
  state.counters["peak_rss_MiB"] = static_cast<double>(kv::bench::PeakRssKiB()) / 1024.0;
}

void BM_RefreshList_AllSystems(benchmark::State& s) { runRefresh(s, QString()); }
void BM_RefreshList_OnePlatform(benchmark::State& s) {
  runRefresh(s, QStringLiteral(" WHERE [games_7z].[platform] = 1"));
}
void BM_RefreshList_LikeSearch(benchmark::State& s) {
  runRefresh(s, QStringLiteral(" WHERE LOWER([games_7z].[name]) LIKE '%контра%'"));
}

// The list query of ShowFiles with no filter: rows read in table order and
// sorted by name in memory.
void runListQuery(benchmark::State& state, bool archive) {
  fixture();
  const QString sql = kv::GameListModel::ListSQL(archive, 0, QString());
  int rows = 0;
  for (auto _ : state) {
    rows = kv::SortedByText(kv::MainDB->query(sql), kv::GameListModel::rName, false)->rowCount();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = rows;
  state.counters["peak_rss_MiB"] = static_cast<double>(kv::bench::PeakRssKiB()) / 1024.0;
}

void BM_ListQuery_AllSystems_Archive(benchmark::State& s) { runListQuery(s, true); }
void BM_ListQuery_AllSystems_Files(benchmark::State& s) { runListQuery(s, false); }

}  // namespace

BENCHMARK(BM_ListQuery_AllSystems_Archive)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListQuery_AllSystems_Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RefreshList_AllSystems)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RefreshList_OnePlatform)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RefreshList_LikeSearch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
