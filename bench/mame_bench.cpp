// The MAME maintenance path over a real list (the XML that "mame -listxml"
// prints, given as the first argument; bench/mame_bench.sh makes it):
//  - the import of the list into table mame (MameImport, streamed), its
//    time and the process's peak resident memory right after it (the import
//    runs first, so the peak is the import's);
//  - MAME2CAT over the imported rows;
//  - the MAME platform's synchronisation (TSync, split sets) over a folder of
//    KV_BENCH_SETS (40,000) set files named after the list's first sets.
// KV_BENCH_ONLY=import stops after the import.
// Prints one "key value" line per figure for the script to collect.
// KV_BENCH_DIR puts the app folder there instead of a temporary folder.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

#include "quiet_sink.h"
#include "catalog_fixture.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "workers/mame_catalog.h"
#include "workers/mame_import.h"
#include "workers/sync.h"

namespace {

using kv::bench::QuietSink;

double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// CPU time (user and system) of the process so far, in ms: on a shared
// machine it varies less than the wall time.
double cpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& v) { return static_cast<double>(v.tv_sec) * 1e3 + static_cast<double>(v.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

void figure(const char* key, double value) {
  std::printf("%s %.1f\n", key, value);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: mame_bench LIST.xml\n");
    return 2;
  }
  const QString list = QString::fromLocal8Bit(argv[1]);
  QuietSink sink;
  kv::setFeedbackSink(&sink);
  kv::HeartBeat.Online = false;  // downloads off
  const int sets = qEnvironmentVariableIsSet("KV_BENCH_SETS") ? qEnvironmentVariableIntValue("KV_BENCH_SETS") : 40000;

  QTemporaryDir tmp;
  const QString base = qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : tmp.path();
  QDir().mkpath(base + QStringLiteral("/CFG"));
  QDir().mkpath(base + QStringLiteral("/TEMP"));
  const QString app = kv::bench::MakeSchemaAppDir(base, QStringLiteral(KV_SOURCE_DIR));
  kv::setAppDir(app);
  kv::MainDB = kv::OpenMainDB(app);
  auto ini = std::make_unique<kv::IniFile>(app + QStringLiteral("CFG/Default.ini"));
  kv::SettingsIni = ini.get();
  figure("start_rss_kib", static_cast<double>(kv::bench::PeakRssKiB()));

  // The import, first: the peak memory so far is its own.
  QElapsedTimer t;
  const double cpu0 = cpuMs();
  t.start();
  kv::MameImport import(kv::MameImportOptions{list});
  const kv::MameImportResult r = import.run();
  figure("import_ms", msSince(t));
  figure("import_cpu_ms", cpuMs() - cpu0);
  figure("import_peak_rss_kib", static_cast<double>(kv::bench::PeakRssKiB()));
  figure("import_rows", r.count);
  if (r.outcome != kv::MameImportOutcome::Imported) {
    std::fprintf(stderr, "import: %s\n", qPrintable(kv::MameImportStatusText(r)));
    return 1;
  }

  if (qEnvironmentVariable("KV_BENCH_ONLY") == QLatin1String("import")) return 0;
  double cpu = cpuMs();
  t.start();
  const kv::MaintenanceResult cat = kv::Mame2Cat();
  figure("mame2cat_ms", msSince(t));
  figure("mame2cat_cpu_ms", cpuMs() - cpu);
  figure("mame2cat_rows", cat.rows);

  // Set files named after the list's first sets (empty files: only names and
  // sizes are read).
  const QString roms = app + QStringLiteral("ROMs/MAME/");
  QDir().mkpath(roms);
  const auto names = kv::MainDB->query(QStringLiteral("SELECT name FROM mame ORDER BY rowid LIMIT ?"), {sets});
  for (int i = 0; i < names->rowCount(); ++i) {
    QFile f(roms + names->text(i, 0) + QStringLiteral(".zip"));
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(f.fileName()));
  }
  figure("set_files", names->rowCount());
  kv::SyncOptions o = kv::ReadSyncOptions({}, false);
  o.checkedPlatforms = {23};
  o.bMameSet = true;
  cpu = cpuMs();
  t.start();
  auto run = kv::StartSync(o);
  {
    // The main thread idles in its event loop as the program's does: the
    // worker's calls to it wake it at once, and a timer looks for the end.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (run->done()) loop.quit();
    });
    poll.start(2);
    loop.exec();
  }
  QCoreApplication::processEvents();
  figure("syncmame_ms", msSince(t));
  figure("syncmame_cpu_ms", cpuMs() - cpu);
  figure("syncmame_added", run->platforms().isEmpty() ? 0 : run->platforms().first().counts.added);
  if (kv::MainDB->inTransaction()) qFatal("transaction left open");
  kv::SettingsIni = nullptr;
  delete kv::MainDB;
  kv::MainDB = nullptr;
  return 0;
}
