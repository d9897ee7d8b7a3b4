// The archive menu's "Move to compressed" and back over a batch of loose
// games: KV_BENCH_GAMES games (default 100) of KV_BENCH_MB MiB of random
// bytes each (default 1) in one NES ROM folder, moved into 7z archives by
// the archive worker (TArchiveAct::Execute, command 15), then moved back to
// loose files; KV_BENCH_RUNS rounds (default 5), printing the median, best
// and worst time of each direction and the time per game.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "quiet_sink.h"
#include "catalog_fixture.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "workers/archive_act.h"

namespace {

using kv::bench::QuietSink;

// Falls back to def when the variable is unset, not a number or not positive, so KV_BENCH_RUNS=0
// still gives 5 rounds and stats never gets an empty vector.
int envInt(const char* name, int def) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok && v > 0 ? v : def;
}

struct Stats {
  double median, best, worst;
};

// Sorts a copy; for an even count the median is the upper middle value, so four runs of 10, 12, 15
// and 20 ms give 15.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// Read anew before each move, so each run starts from the rows as the previous run left them; the
// id goes in as text and [7z] and one become flags.
QVector<kv::ArchiveActRow> currentRows() {
  QVector<kv::ArchiveActRow> rows;
  const auto t = kv::MainDB->query(QStringLiteral("SELECT id,name,[7z],one FROM games_7z ORDER BY id"));
  for (int i = 0; i < t->rowCount(); ++i)
    rows.push_back({t->text(i, 1), 1, t->text(i, 0), t->integer(i, 2) != 0, t->integer(i, 3) != 0});
  return rows;
}

// main calls this twice a round, timing the first as packing and the second as unpacking, so it
// relies on command 15 moving each game the other way from where it lies.
double moveAll() {
  kv::ArchiveActOptions o;
  o.command = 15;
  o.rows = currentRows();
  kv::ArchiveActView view;
  view.refreshList = [] {};
  QElapsedTimer t;
  t.start();
  kv::TArchiveAct act(o, view);
  const int done = act.Execute();
  const double ms = t.nsecsElapsed() / 1e6;
  // A partial move aborts the whole run rather than timing less work.
  if (done != o.rows.size()) qFatal("moved %d of %d games", done, int(o.rows.size()));
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  QuietSink sink;
  kv::setFeedbackSink(&sink);
  const int games = envInt("KV_BENCH_GAMES", 100);
  const int mb = envInt("KV_BENCH_MB", 1);
  const int runs = envInt("KV_BENCH_RUNS", 5);

  QTemporaryDir tmp;
  const QString app = kv::bench::MakeSchemaAppDir(tmp.path() + QStringLiteral("/app"), QStringLiteral(KV_SOURCE_DIR));
  QDir().mkpath(app + QStringLiteral("TEMP"));
  kv::setAppDir(app);
  kv::MainDB = kv::OpenMainDB(app);
  const QString roms = app + QStringLiteral("ROMs/NES/");
  QDir().mkpath(roms);
  // One buffer is reused for every game; at the default 1 MiB, fillRange writes 262144 random
  // 32-bit words into it.
  QByteArray data(mb * 1024 * 1024, Qt::Uninitialized);
  for (int g = 0; g < games; ++g) {
    // Seeded by game number, so the games differ from one another but hold the same bytes on every
    // start.
    QRandomGenerator gen(static_cast<quint32>(g + 1));
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QString name = QStringLiteral("Game %1").arg(g);
    QFile f(roms + name + QStringLiteral(".nes"));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) qFatal("cannot write the fixture");
    kv::MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform,[7z],one,size) VALUES(?,1,0,1,?)"),
                     {name, data.size()});
    // Links the file row to the games_7z row just inserted; only the file row carries the .nes
    // extension of the file on disk.
    kv::MainDB->exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,[7z]) VALUES(?,?,1,0)"),
                     {kv::MainDB->lastInsertRowId(), name + QStringLiteral(".nes")});
  }

  std::vector<double> pack, unpack;
  for (int r = 0; r < runs; ++r) {
    pack.push_back(moveAll());
    unpack.push_back(moveAll());
  }
  // Each round ends with a move back, so the first game must be loose again.
  if (!QFileInfo::exists(roms + QStringLiteral("Game 0.nes"))) qFatal("the games did not come back");
  const Stats p = stats(pack), u = stats(unpack);
  std::printf("== %d games of %d MiB, %d rounds\n", games, mb, runs);
  std::printf("%-28s median %8.1f ms  best %8.1f  worst %8.1f  (%.2f ms per game)\n", "move to compressed", p.median,
              p.best, p.worst, p.median / games);
  std::printf("%-28s median %8.1f ms  best %8.1f  worst %8.1f  (%.2f ms per game)\n", "move to uncompressed",
              u.median, u.best, u.worst, u.median / games);
  // Closed before tmp goes out of scope and removes the folder that holds the database files.
  delete kv::MainDB;
  kv::MainDB = nullptr;
  kv::setFeedbackSink(nullptr);
  // Any error the sink counted during the moves makes the exit status 1.
  return sink.errors == 0 ? 0 : 1;
}
