// The codes tab over a large code catalogue, in a real main window on the
// offscreen platform: SearchSecret finding the game selected on the main
// page among 10,000 secret titles (the last title, so every node is
// visited), ShowGG filling the first two levels for a platform with 5,000
// titles, and the codes of one game's format (500 codes) loaded on
// expansion. Goals: search <= 10 ms, the first level <= 50 ms, the page of
// 500 codes <= 30 ms.
#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <memory>

#include "catalog_fixture.h"
#include "core/catalog_db.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/tabs/codes_tree.h"
#include "ui/tabs/tab_codes.h"

namespace {

constexpr int kSecrets = 10000;
constexpr int kTitles = 5000;
constexpr int kCodes = 500;

QString title(int i) { return QStringLiteral("Game %1 - The Adventure (U)").arg(i, 5, 10, QLatin1Char('0')); }

void fillSecrets(kv::Database& db) {
  db.BeginTrans();
  for (int i = 0; i < kSecrets; ++i)
    db.exec(QStringLiteral("INSERT INTO [secrets].[secrets](name,platform,text) VALUES(?,1,'<b>secret</b>')"), {title(i)});
  for (int i = 0; i < kTitles; ++i) {
    for (const char* region : {"USA", "Japan"}) {
      db.exec(QStringLiteral("INSERT INTO [secrets].[gg_list](name,region,platform) VALUES(?,?,2)"),
              {title(i), QLatin1String(region)});
      db.exec(QStringLiteral("INSERT INTO [secrets].[gg_code](id_gg,name,format,code,platform) VALUES(?,'Lives','GENIE','AAAA',2)"),
              {db.lastInsertRowId()});
    }
  }
  db.exec(QStringLiteral("INSERT INTO [secrets].[gg_list](name,region,platform) VALUES('Big Game','USA',3)"));
  const qint64 game = db.lastInsertRowId();
  for (int i = 0; i < kCodes; ++i)
    db.exec(QStringLiteral("INSERT INTO [secrets].[gg_code](id_gg,name,format,code,info,platform) VALUES(?,?,'GENIE','AAAA','note',3)"),
            {game, QStringLiteral("Code %1").arg(i)});
  db.CommitTrans();
}

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<kv::TMainForm> form;
  kv::TabCodes* tab = nullptr;

  Fixture() {
    const QString app = kv::bench::MakeSchemaAppDir(dir.path(), QStringLiteral(KV_SOURCE_DIR));
    kv::setAppDir(app);
    kv::MainDB = kv::OpenMainDB(app);
    fillSecrets(*kv::MainDB);
    kv::SettingsIni = new kv::IniFile(app + QStringLiteral("CFG/Bench.ini"));
    form = std::make_unique<kv::TMainForm>();
    tab = qobject_cast<kv::TabCodes*>(form->page(QStringLiteral("tsGameGenie")));
    form->show();
    form->tpMain()->setCurrentWidget(tab);
    QApplication::processEvents();
  }
};

// Made by the first benchmark that needs it and freed in main while the
// application object still exists (a window outliving it crashes at exit).
std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  return *g_fixture;
}

void BM_SearchSecret10000Titles(benchmark::State& state) {
  Fixture& f = fixture();
  auto* type = kv::FindNamedAs<QComboBox>(f.tab, QStringLiteral("cbbGGType"));
  type->setCurrentIndex(1);
  auto* platform = kv::FindNamedAs<QComboBox>(f.tab, QStringLiteral("cbbGGPlatform"));
  platform->setCurrentIndex(platform->findText(kv::PlatformName(1)));
  f.tab->ShowSecrets(1, QString());
  int found = 0;
  for (auto _ : state) {
    // Another game first, so that every search selects and renders anew.
    f.tab->gameSelected(title(0), 1);
    f.tab->gameSelected(title(kSecrets - 1), 1);
    found += f.tab->selectedNode() && f.tab->selectedNode()->text(0) == title(kSecrets - 1);
  }
  state.counters["found"] = found == static_cast<int>(state.iterations()) ? 1 : 0;
  state.counters["nodes"] = f.tab->tree()->widget()->topLevelItemCount();
}

// The first search after the tree was filled, when no node's key is made yet.
void BM_SearchSecretFirstAfterFill(benchmark::State& state) {
  Fixture& f = fixture();
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.tab->ShowSecrets(1, QString());
    f.tab->gameSelected(title(0), 1);
    state.ResumeTiming();
    f.tab->gameSelected(title(kSecrets - 1), 1);
    found += f.tab->selectedNode() && f.tab->selectedNode()->text(0) == title(kSecrets - 1);
  }
  state.counters["found"] = found == static_cast<int>(state.iterations()) ? 1 : 0;
}

// The fill the first search follows: 10,000 secret titles (their title keys
// are made meanwhile on the thread pool).
void BM_ShowSecrets10000Titles(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.tab->ShowSecrets(1, QString());
  state.counters["titles"] = f.tab->tree()->widget()->topLevelItemCount();
}

void BM_ShowGG5000Titles(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.tab->ShowGG(2, QString());
  state.counters["titles"] = f.tab->tree()->widget()->topLevelItemCount();
}

void BM_CodesOfAGameWith500Codes(benchmark::State& state) {
  Fixture& f = fixture();
  int loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTreeWidgetItem* game = f.tab->ShowGG(3, QString());
    QTreeWidgetItem* region = game->child(0);
    f.tab->tree()->loadChildren(region);
    QTreeWidgetItem* format = region->child(0);
    state.ResumeTiming();
    format->setExpanded(true);  // loads the 500 codes
    f.tab->tree()->widget()->setCurrentItem(format->child(kCodes - 1));  // and renders the last
    loaded = format->childCount();
  }
  state.counters["codes"] = loaded;
}

}  // namespace

BENCHMARK(BM_SearchSecret10000Titles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSecretFirstAfterFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowSecrets10000Titles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowGG5000Titles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodesOfAGameWith500Codes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_fixture.reset();
  return 0;
}
