// The video page in a real main window (offscreen): a local copy from the
// click on its playlist row to the player's first decoded frame (libmpv,
// vo=null,ao=null, a 5-second video made by ffmpeg), and the playlist of
// 2,000 rows of table youtube filled (query, model reset, first paint) and
// scrolled page by page to the end with a paint each page.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <memory>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "media/mpv_player.h"
#include "media/video_files.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/tabs/tab_page.h"
#include "ui/video/video_playlist_model.h"
#include "ui/video/you_tube.h"

namespace {

// Builds a throwaway program folder with its databases, a generated video and a shown main window.
// main creates exactly one before any benchmark runs, and the benchmarks reach it through
// g_fixture.
struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<kv::TMainForm> form;
  QTreeView* list = nullptr;

  Fixture() {
    // root ends in a slash, so folder and file names below append to it directly.
    const QString root = dir.path() + QLatin1Char('/');
    kv::setAppDir(dir.path());
    for (const char* d : {"DB", "LOG", "TEMP", "CFG", "LANG"}) QDir(root).mkpath(QLatin1String(d));
    {
      // The braces end this Database before OpenMainDB below opens the same folder.
      kv::Database db(root + QStringLiteral("DB/GAMES.DB"));
      QFile schema(QStringLiteral(KV_SOURCE_DIR "/data/schema/games.sql"));
      schema.open(QIODevice::ReadOnly);
      db.exec(QString::fromUtf8(schema.readAll()));
      // A single transaction around all 2,000 inserts lets them commit together rather than one by
      // one.
      db.BeginTrans();
      for (int i = 0; i < 2000; ++i)
        db.exec(QStringLiteral("INSERT INTO youtube(link,descr,platform) VALUES(?,?,?)"),
                {QStringLiteral("id%1").arg(i), QStringLiteral("Video number %1 of the playlist").arg(i, 4, 10, QLatin1Char('0')),
                 1 + i % 30});
      db.CommitTrans();
    }
    for (const char* d : {"LOG", "TEMP"}) QDir(root).mkpath(QLatin1String(d));
    for (const char* f : {"SECRETS", "LOCAL"}) {
      kv::Database db(root + QStringLiteral("DB/") + QLatin1String(f) + QStringLiteral(".DB"));
      QFile schema(QStringLiteral(KV_SOURCE_DIR "/data/schema/") + QString::fromLatin1(f).toLower() + QStringLiteral(".sql"));
      schema.open(QIODevice::ReadOnly);
      db.exec(QString::fromUtf8(schema.readAll()));
    }
    kv::MainDB = kv::OpenMainDB(root);
    kv::SettingsIni = new kv::IniFile(root + QStringLiteral("CFG/Bench.ini"));
    // The first row's local copy (titles sort: row 0 is "... 0000 ...").
    const QString copy = kv::VideoLocalPath(1, QStringLiteral("Video number 0000 of the playlist"));
    QDir().mkpath(QFileInfo(copy).path());
    // This blocks until ffmpeg exits and writes a 5-second 640x360 clip at 30 fps (150 frames) to
    // the path of the first row's local copy.
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc=size=640x360:rate=30:duration=5"), QStringLiteral("-c:v"),
                       QStringLiteral("mpeg4"), copy});
    form = std::make_unique<kv::TMainForm>();
    form->resize(1600, 900);
    form->show();
    // With vo=null,ao=null, mpv decodes without a screen or a sound device.
    kv::FindNamedAs<QLineEdit>(form.get(), QStringLiteral("edtYouTubeMPVOptions"))->setText(QStringLiteral("vo=null,ao=null"));
    list = kv::FindNamedAs<QTreeView>(form.get(), QStringLiteral("lvYouTubePlaylist"));
    // processEvents lets the switched tab lay out and paint before any timing starts.
    form->tpMain()->setCurrentWidget(form->page(QStringLiteral("tsYouTube")));
    QApplication::processEvents();
  }
  // The window goes first, while the settings and database it was built on still exist; each
  // global is then nulled after deletion.
  ~Fixture() {
    form.reset();
    delete kv::SettingsIni;
    kv::SettingsIni = nullptr;
    delete kv::MainDB;
    kv::MainDB = nullptr;
  }
};

Fixture* g_fixture = nullptr;

// Each pass re-runs the query and model reset, and repaint paints the viewport at once, so the
// first paint is inside the timing.
void BM_PlaylistFill2000(benchmark::State& state) {
  Fixture& f = *g_fixture;
  for (auto _ : state) {
    f.form->video()->ShowPlayList(QString());
    f.list->viewport()->repaint();
  }
  state.counters["rows"] = f.list->model()->rowCount();
}
BENCHMARK(BM_PlaylistFill2000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The list is filled once, outside timing. Each pass starts at the top and steps one page at a
// time; setValue clamps at maximum, so the loop ends on the last page. The counter reports the
// last pass's page count.
void BM_PlaylistScroll2000(benchmark::State& state) {
  Fixture& f = *g_fixture;
  f.form->video()->ShowPlayList(QString());
  QScrollBar* bar = f.list->verticalScrollBar();
  int pages = 0;
  for (auto _ : state) {
    bar->setValue(0);
    pages = 0;
    while (bar->value() < bar->maximum()) {
      bar->setValue(bar->value() + bar->pageStep());
      f.list->viewport()->repaint();
      ++pages;
    }
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PlaylistScroll2000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Click on the row's play button to the first decoded frame.
void BM_LocalFileToFirstFrame(benchmark::State& state) {
  Fixture& f = *g_fixture;
  f.form->video()->ShowPlayList(QString());
  kv::TYouTube* v = f.form->video();
  for (auto _ : state) {
    // scrollTo keeps the cell's rectangle in the viewport, so the click's centre point lands on
    // it.
    const QModelIndex i = f.list->model()->index(0, 1);
    f.list->scrollTo(i);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.list->visualRect(i).center());
    // Polls mpv's frame estimate for up to 10 s; processEvents lets the player and window handle
    // their events meanwhile.
    while (t.elapsed() < 10000 &&
           v->player()->GetPropertyStr(QStringLiteral("estimated-frame-number")).toInt() < 1) {
      QApplication::processEvents();
    }
    // Only click-to-first-frame is reported. Closing the player and draining its events happen
    // with timing paused.
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    state.PauseTiming();
    v->ClosePlayer();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LocalFileToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication exists, because the platform plugin is chosen when it is constructed;
  // a caller's own setting is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("KV_NO_MODAL", "1");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The fixture is created after QApplication because it builds widgets. It lives on main's stack,
  // so it is destroyed after the benchmarks finish.
  Fixture f;
  g_fixture = &f;
  benchmark::RunSpecifiedBenchmarks();
  g_fixture = nullptr;
  return 0;
}
