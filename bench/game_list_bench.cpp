// The game list over a catalogue of 100,000 games and 250,000 files, in a
// real main window on the offscreen platform: ShowFiles (query, result table,
// model reset and the first paint of the list) for All Systems in the
// archive and file views, one platform, two searches, the date order
// descending and the NES mapper filter; and ten keys of step search, each
// from key press to painted list (mean, median and slowest key;
// KV_BENCH_KEYS=1 prints every key).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <vector>
#include <cstdio>

#include "catalog_fixture.h"
#include "core/catalog_db.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/main_form.h"

namespace {

using kv::GameListController;

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<kv::TMainForm> form;
  GameListController* list = nullptr;
  QTableView* lvGames = nullptr;

  Fixture() {
    const QString base = qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : dir.path();
    const QString app = kv::bench::MakeBenchAppDir(base, QStringLiteral(KV_SOURCE_DIR));
    kv::setAppDir(app);
    kv::MainDB = kv::OpenMainDB(app);
    kv::SettingsIni = new kv::IniFile(app + QStringLiteral("CFG/Bench.ini"));
    form = std::make_unique<kv::TMainForm>();
    list = form->gameList();
    lvGames = kv::FindNamedAs<QTableView>(form.get(), QStringLiteral("lvGames"));
    auto* pl = combo("cbbPlatform");
    pl->addItem(QStringLiteral("All Systems"), 0);
    for (int id = 1; id <= kv::kPlatformCount; ++id) pl->addItem(kv::PlatformName(id), id);
    pl->setCurrentIndex(0);
    for (const char* n : {"chkShowYear", "chkShowSize", "chkShowPublisher", "chkGenre"})
      kv::FindNamedAs<QAbstractButton>(form.get(), QLatin1String(n))->setChecked(true);
    form->show();
    QApplication::processEvents();
  }
  QComboBox* combo(const char* n) const { return kv::FindNamedAs<QComboBox>(form.get(), QLatin1String(n)); }
  void view(const char* rb) {
    auto* b = kv::FindNamedAs<QAbstractButton>(form.get(), QLatin1String(rb));
    b->setChecked(true);
    list->rbArchiveClick(b);
  }
  void platform(int id) {
    combo("cbbPlatform")->setCurrentIndex(combo("cbbPlatform")->findData(id));
    list->cbbPlatformSelect();
  }
  void paint() const { lvGames->viewport()->repaint(); }
};

Fixture* g_fixture = nullptr;

Fixture& fixture() {
  if (!g_fixture) g_fixture = new Fixture;
  return *g_fixture;
}

void finish(benchmark::State& state) {
  state.counters["rows"] = fixture().lvGames->model()->rowCount();
  state.counters["peak_rss_MiB"] = static_cast<double>(kv::bench::PeakRssKiB()) / 1024.0;
  state.counters["anon_MiB"] = static_cast<double>(kv::bench::StatusKiB("RssAnon:")) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(kv::bench::StatusKiB("RssFile:")) / 1024.0;
}

template <typename Setup>
void runShowFiles(benchmark::State& state, Setup setup) {
  Fixture& f = fixture();
  f.view("rbArchive");
  f.platform(0);
  setup(f);
  for (auto _ : state) {
    f.list->ShowFiles();
    f.paint();
  }
  finish(state);
}

void BM_ShowFiles_AllSystems_Archive(benchmark::State& s) { runShowFiles(s, [](Fixture&) {}); }
void BM_ShowFiles_AllSystems_Files(benchmark::State& s) {
  runShowFiles(s, [](Fixture& f) { f.view("rbFiles"); });
}
void BM_ShowFiles_OnePlatform(benchmark::State& s) {
  runShowFiles(s, [](Fixture& f) { f.platform(2); });
}
void BM_ShowFiles_Search_mario(benchmark::State& s) {
  runShowFiles(s, [](Fixture& f) { f.combo("cbbSearch")->setEditText(QStringLiteral("mario")); });
}
void BM_ShowFiles_Search_alternatives(benchmark::State& s) {
  runShowFiles(s, [](Fixture& f) { f.combo("cbbSearch")->setEditText(QStringLiteral("a;b -c")); });
}
void BM_ShowFiles_DateDesc(benchmark::State& s) {
  runShowFiles(s, [](Fixture& f) {
    const int col = f.list->gamesModel()->columnOf(kv::GameColumn::Date);
    f.list->gamesColumnClick(col);
    f.list->gamesColumnClick(col);
  });
}
void BM_ShowFiles_NesMapper(benchmark::State& s) {
  runShowFiles(s, [](Fixture& f) {
    f.platform(1);
    auto* m = f.combo("cbbNESMapper");
    m->setCurrentIndex(std::min(3, m->count() - 1));
  });
}

// Ten keys typed into the search box with step search on; one iteration is
// the whole word, the counter gives the time per key.
void BM_StepSearch_TenKeys(benchmark::State& state) {
  Fixture& f = fixture();
  f.view("rbArchive");
  f.platform(0);
  kv::FindNamedAs<QAbstractButton>(f.form.get(), QStringLiteral("chkStepSearch"))->setChecked(true);
  QLineEdit* edit = f.combo("cbbSearch")->lineEdit();
  const QString word = QStringLiteral("super mari");
  std::vector<double> keyMs;
  for (auto _ : state) {
    for (QChar c : word) {
      QElapsedTimer t;
      t.start();
      QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
      QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &release);
      f.paint();
      keyMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      if (qEnvironmentVariableIsSet("KV_BENCH_KEYS"))
        std::fprintf(stderr, "key '%c': %.1f ms, %d rows\n", c.toLatin1(), keyMs.back(), f.lvGames->model()->rowCount());
    }
    state.PauseTiming();
    edit->clear();
    f.list->cbbSearchKeyUp();
    state.ResumeTiming();
  }
  state.counters["per_key_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * word.size(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The slowest key is the first of a word, which tests every row.
  std::sort(keyMs.begin(), keyMs.end());
  if (!keyMs.empty()) {
    state.counters["median_key_ms"] = keyMs[keyMs.size() / 2];
    state.counters["max_key_ms"] = keyMs.back();
  }
  kv::FindNamedAs<QAbstractButton>(f.form.get(), QStringLiteral("chkStepSearch"))->setChecked(false);
  finish(state);
}

}  // namespace

BENCHMARK(BM_ShowFiles_AllSystems_Archive)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShowFiles_AllSystems_Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShowFiles_OnePlatform)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShowFiles_Search_mario)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShowFiles_Search_alternatives)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShowFiles_DateDesc)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShowFiles_NesMapper)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StepSearch_TenKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The window goes before the application object does; then the database
  // and settings close and the fixture's temporary folder (about 44 MB) is
  // removed with it.
  if (g_fixture) {
    g_fixture->form.reset();
    delete kv::MainDB;
    kv::MainDB = nullptr;
    delete kv::SettingsIni;
    kv::SettingsIni = nullptr;
    delete g_fixture;
    g_fixture = nullptr;
  }
  return 0;
}
