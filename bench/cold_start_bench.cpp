// Cold start of the program over a catalogue of 100,000 games and 250,000
// files, offline, on the offscreen platform: from starting the process to
// the first paint of the main window with the game list filled.
//
// The bench makes a temporary app folder (the generated GAMES.DB, the
// language files, settings with the online mode off), copies itself there
// and starts that copy once to let it create its folders, then
// KV_BENCH_RUNS (7) more times. The copy runs the program's own start-up
// (kv::Main) unchanged; its only addition is the first-tick hook, which
// runs after the first ShowFiles: it paints the window at once, writes the
// number of listed games and ends the process. The time is taken in this
// process, from the start of the child to that line, so it holds the
// process start and the loading of the libraries too. The floor, an empty
// Qt Widgets window (cold_start_floor), is timed the same way in turn with
// the program.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "catalog_fixture.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "core/globals.h"

namespace {

constexpr char kChildVar[] = "KV_BENCH_COLD_START_CHILD";
constexpr char kMarker[] = "kv-first-paint rows=";

QElapsedTimer g_sinceMain;

// In the child: watches for the first tick of the start-up timer (it stops
// the timer and fills the list), then paints what the next paint event
// would show and reports.
void watchFirstList() {
  if (!qEnvironmentVariableIsSet(kChildVar)) return;
  auto* poll = new QTimer(QCoreApplication::instance());
  poll->setInterval(1);
  QObject::connect(poll, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* form = qobject_cast<kv::TMainForm*>(w);
      if (!form || !form->isVisible() || form->tmrETA()->isActive() || !kv::ListReady) continue;
      const qint64 tick = g_sinceMain.elapsed();
      form->repaint();
      int rows = -1;
      if (auto* list = kv::FindNamedAs<QTableView>(form, QStringLiteral("lvGames"))) {
        list->viewport()->repaint();
        rows = list->model()->rowCount();
      }
      if (rows <= 0) continue;
      std::fprintf(stderr, "  in the program: list filled by %lld ms, painted at %lld ms\n",
                   static_cast<long long>(tick), static_cast<long long>(g_sinceMain.elapsed()));
      std::printf("%s%d\n", kMarker, rows);
      std::fflush(stdout);
      std::_Exit(0);
    }
  });
  poll->start();
}
Q_COREAPP_STARTUP_FUNCTION(watchFirstList)

int child(int argc, char** argv) {
  g_sinceMain.start();
  return kv::Main(argc, argv);
}

bool copyDir(const QString& from, const QString& to) {
  QDir src(from);
  if (!src.exists()) return false;
  QDir().mkpath(to);
  for (const QFileInfo& fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString target = to + QLatin1Char('/') + fi.fileName();
    if (fi.isDir()) {
      if (!copyDir(fi.absoluteFilePath(), target)) return false;
    } else if (!QFile::copy(fi.absoluteFilePath(), target)) {
      return false;
    }
  }
  return true;
}

// One start: milliseconds to the marker, or -1; rows gets the listed count.
double runOnce(const QString& exe, const QProcessEnvironment& env, int* rows) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer t;
  t.start();
  p.start(exe, {});
  QByteArray out;
  double ms = -1;
  while (t.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(50);
    out += p.readAllStandardOutput();
    const qsizetype at = out.indexOf(kMarker);
    if (at >= 0 && out.indexOf('\n', at) > at) {
      ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
      *rows = out.mid(at + qsizetype(sizeof(kMarker)) - 1).split('\n').first().toInt();
      break;
    }
  }
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kChildVar)) return child(argc, argv);

  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString base = qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : dir.path();
  const QString appDir = base + QStringLiteral("/app");
  std::printf("Generating the catalogue in %s ...\n", qPrintable(appDir));
  std::fflush(stdout);
  kv::bench::MakeBenchAppDir(appDir, QStringLiteral(KV_SOURCE_DIR));
  for (const char* sub : {"LANG", "SKINS", "SND"})
    copyDir(QStringLiteral(KV_APP_DIR "/") + QLatin1String(sub), appDir + QLatin1Char('/') + QLatin1String(sub));
  QDir().mkpath(appDir + QStringLiteral("/CFG"));
  {
    QFile ini(appDir + QStringLiteral("/CFG/Default.ini.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[settings]\nchkNoOnline=1\n");
  }
  const QString exe = appDir + QStringLiteral("/Kestrelvault.64");
  QFile::remove(exe);
  if (!QFile::copy(QCoreApplication::applicationFilePath(), exe)) {
    std::fprintf(stderr, "cannot copy the bench into %s\n", qPrintable(appDir));
    return 1;
  }
  QDir().mkpath(base + QStringLiteral("/run"));
  QFile::setPermissions(base + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QLatin1String(kChildVar), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KV_NO_MODAL"), QStringLiteral("1"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  // Its own runtime folder: the single-instance lock of a program running
  // elsewhere on this machine must not send the bench's copy away.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));

  int rows = -1;
  const double first = runOnce(exe, env, &rows);
  std::printf("first start (creates the folder tree): %.1f ms, %d rows\n", first, rows);
  // The floor, an empty Qt Widgets window, starts in turn with the program,
  // each round in the other order, so that both meet the same machine.
  const QString floorExe = QStringLiteral(KV_FLOOR_EXE);
  const int runs = qEnvironmentVariableIsSet("KV_BENCH_RUNS") ? qEnvironmentVariableIntValue("KV_BENCH_RUNS") : 7;
  std::vector<double> times, floors;
  for (int i = 0; i < runs; ++i) {
    double ms = -1, floorMs = -1;
    int floorRows = -1;
    for (int k = 0; k < 2; ++k) {
      if ((k + i) % 2 == 0)
        ms = runOnce(exe, env, &rows);
      else
        floorMs = runOnce(floorExe, env, &floorRows);
    }
    if (ms < 0 || floorMs < 0) {
      std::fprintf(stderr, "run %d: no first paint (%s)\n", i + 1, ms < 0 ? "program" : "empty window");
      return 1;
    }
    std::printf("run %d: %.1f ms, %d rows; empty window %.1f ms\n", i + 1, ms, rows, floorMs);
    times.push_back(ms);
    floors.push_back(floorMs);
  }
  if (times.empty()) return 1;
  std::sort(times.begin(), times.end());
  std::sort(floors.begin(), floors.end());
  std::printf("cold start to first paint: median %.1f ms, best %.1f ms, worst %.1f ms over %zu runs (goal 300 ms)\n",
              times[times.size() / 2], times.front(), times.back(), times.size());
  std::printf("floor, an empty Qt Widgets window: median %.1f ms, best %.1f ms, worst %.1f ms; program/floor %.2f\n",
              floors[floors.size() / 2], floors.front(), floors.back(), times[times.size() / 2] / floors[floors.size() / 2]);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
