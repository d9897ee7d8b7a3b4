// The catalogue synchroniser over large ROM folders, downloads off:
//  - a NES folder of KV_BENCH_FILES (100,000) loose files, hard links of a
//    few small iNES images: the first run and an unchanged re-run, against
//    the floor of "find DIR -type f" plus one transaction of prepared
//    INSERTs of the same games_7z and games rows into a database made from
//    the same schema (same indexes, same synchronous=full);
//  - a NES folder of KV_BENCH_ARCHIVES (10,000) 7z archives of three members
//    (copies of one archive): first run and re-run;
//  - the catalogue fill: a folder of KV_BENCH_FILL_FILES (20,000) loose
//    files synchronised against an empty gamesdb and against one of
//    KV_BENCH_GAMESDB (150,000) rows, two thirds of them NES titles, every
//    file naming one of them (online, so that the fill looks titles up,
//    with every download option off).
// Prints one table; the page cache is warm for every step (the fixture has
// just been written), so the floor and the runs read the same cached tree.
// KV_BENCH_DIR puts the fixtures there instead of a temporary folder.
// KV_BENCH_REPEAT (1) times the floor, the first run (on a fresh copy of
// the database) and the re-run that many times each, alternately, and
// prints the medians (KV_BENCH_RERUNS: that many re-runs a round); every
// row gives the CPU time as well (the process's, with its reader threads;
// the floor's find as a child's).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <vector>
#include <sqlite3.h>
#include <unistd.h>

#include "quiet_sink.h"
#include "catalog_fixture.h"
#include "core/app_folders.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "workers/sync.h"

namespace {

// Takes the feedback calls and keeps nothing but the number of log lines.
using kv::bench::QuietSink;

double cpuMsNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double childCpuMsNow() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// A wall time and the CPU time spent in it.
struct Timed {
  double ms = 0;
  double cpu = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The medians of wall and CPU times.
Timed medianOf(const std::vector<Timed>& runs) {
  std::vector<double> ms, cpu;
  for (const Timed& t : runs) {
    ms.push_back(t.ms);
    cpu.push_back(t.cpu);
  }
  return {median(ms), median(cpu)};
}

int envInt(const char* name, int def) {
  return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : def;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
  return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  f.write(data);
}

// An iNES image: 16-byte header, prg x 16 KiB, chr x 8 KiB, filled with a tag.
QByteArray inesImage(int prg, int chr, int flags6, char tag) {
  QByteArray d("NES\x1A", 4);
  d += static_cast<char>(prg);
  d += static_cast<char>(chr);
  d += static_cast<char>(flags6);
  d += QByteArray(9, '\0');
  d += QByteArray(prg * 16384 + chr * 8192, tag);
  return d;
}

QString gameName(int i) { return QStringLiteral("Game %1 (U)").arg(i, 6, 10, QLatin1Char('0')); }

// A ROM folder of n loose files, hard links of a new seed every 50,000 names.
void makeLooseFolder(const QString& folder, const QString& seedDir, int n) {
  QDir().mkpath(folder);
  QDir().mkpath(seedDir);
  QByteArray seedPath;
  for (int i = 0; i < n; ++i) {
    if (i % 50000 == 0) {
      const QString seed = seedDir + QStringLiteral("/seed%1.nes").arg(i / 50000);
      writeFile(seed, inesImage(2, 1, (i / 50000) << 4, static_cast<char>('a' + i / 50000)));
      seedPath = QFile::encodeName(seed);
    }
    const QByteArray target = QFile::encodeName(folder + gameName(i) + QStringLiteral(".nes"));
    if (::link(seedPath.constData(), target.constData()) != 0) qFatal("link failed at %d", i);
  }
}

// A fresh app folder with the three databases from the schema.
QString makeAppDir(const QString& dir) {
  QDir().mkpath(dir + QStringLiteral("/CFG"));
  QDir().mkpath(dir + QStringLiteral("/TEMP"));
  return kv::bench::MakeSchemaAppDir(dir, QStringLiteral(KV_SOURCE_DIR));
}

void sqliteExec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) qFatal("sqlite: %s", err ? err : "?");
}

// gamesdb rows: the first nesRows NES titles "Game NNNNNN (U)" (what the
// fill folder's files are named), the rest spread over other platforms.
void fillGamesDb(const QString& localDb, int rows, int nesRows) {
  sqlite3* db = nullptr;
  sqlite3_open(QFile::encodeName(localDb).constData(), &db);
  sqliteExec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,posb,scr,mus)"
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &st, nullptr);
  const char* genres[] = {"Action", "Platform, Action", "RPG", "Puzzle", "Shooter, Action, Arcade"};
  for (int i = 0; i < rows; ++i) {
    const bool nes = i < nesRows;
    const QByteArray name = (nes ? gameName(i) : QStringLiteral("Other %1").arg(i)).toUtf8();
    const QByteArray pub = QStringLiteral("Publisher %1").arg(i % 300).toUtf8();
    const QByteArray year = QByteArray::number(1983 + i % 15);
    const QByteArray folder = QByteArray::number(i);
    sqlite3_bind_text(st, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, nes ? 1 : 2 + i % 30);
    sqlite3_bind_text(st, 3, year.constData(), static_cast<int>(year.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, pub.constData(), static_cast<int>(pub.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, genres[i % 5], -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 6, i % 2 ? "1" : "2", -1, SQLITE_STATIC);
    sqlite3_bind_double(st, 7, (i % 50) / 10.0);
    sqlite3_bind_text(st, 8, folder.constData(), static_cast<int>(folder.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 9, 1);
    sqlite3_bind_int(st, 10, 1);
    sqlite3_bind_int(st, 11, 2);
    sqlite3_bind_int(st, 12, 1);
    if (sqlite3_step(st) != SQLITE_DONE) qFatal("gamesdb insert failed");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqliteExec(db, "COMMIT");
  sqlite3_close(db);
}

// The floor's database half: the rows a first run writes (one games_7z and
// filesPerGame games rows per game), prepared INSERTs in one transaction,
// into a database made from the same schema with the program's pragmas.
Timed insertFloor(const QString& dir, int games, int filesPerGame) {
  const QString file = dir + QStringLiteral("/floor.db");
  QFile::remove(file);
  {
    kv::Database schema(file);
    schema.exec(QString::fromUtf8(readAll(QStringLiteral(KV_SOURCE_DIR "/data/schema/games.sql"))));
  }
  sqlite3* db = nullptr;
  sqlite3_open(QFile::encodeName(file).constData(), &db);
  sqliteExec(db, "pragma synchronous=full");
  QElapsedTimer t;
  t.start();
  const double cpu0 = cpuMsNow();
  sqliteExec(db, "BEGIN");
  sqlite3_stmt* g = nullptr;
  sqlite3_stmt* f = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO games_7z(id,name,platform,size,[7z],one,year,publisher,genre,players,irate,pos,mus)"
                     "VALUES(?,?,1,24592,?,?,'','','','',0,0,0)",
                     -1, &g, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO games(id_z7,name,platform,size,info,[7z])VALUES(?,?,1,24592,'0|32|8',?)", -1, &f,
                     nullptr);
  for (int i = 0; i < games; ++i) {
    const QByteArray name = gameName(i).toUtf8();
    sqlite3_bind_int(g, 1, i + 1);
    sqlite3_bind_text(g, 2, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(g, 3, filesPerGame > 1 ? 1 : 0);
    sqlite3_bind_int(g, 4, filesPerGame > 1 ? 0 : 1);
    sqlite3_step(g);
    sqlite3_reset(g);
    for (int k = 0; k < filesPerGame; ++k) {
      const QByteArray fname = (filesPerGame > 1 ? QStringLiteral("Member %1.nes").arg(k) : gameName(i) + ".nes").toUtf8();
      sqlite3_bind_int(f, 1, i + 1);
      sqlite3_bind_text(f, 2, fname.constData(), static_cast<int>(fname.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(f, 3, filesPerGame > 1 ? 1 : 0);
      sqlite3_step(f);
      sqlite3_reset(f);
    }
  }
  sqlite3_finalize(g);
  sqlite3_finalize(f);
  sqliteExec(db, "COMMIT");
  const Timed r{static_cast<double>(t.nsecsElapsed()) / 1e6, cpuMsNow() - cpu0};
  sqlite3_close(db);
  return r;
}

Timed findFloor(const QString& folder) {
  QElapsedTimer t;
  t.start();
  const double cpu0 = childCpuMsNow();
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(QStringLiteral("find"), {folder, QStringLiteral("-type"), QStringLiteral("f")});
  p.waitForFinished(-1);
  return {static_cast<double>(t.nsecsElapsed()) / 1e6, childCpuMsNow() - cpu0};
}

struct RunResult {
  double ms = 0;
  double cpu = 0;
  kv::SyncCounts counts;
  int lookups = 0;
};

// One run over NES with events pumped on this (main) thread.
RunResult syncNes(const kv::CatalogFillOptions& fill) {
  kv::SyncOptions o = kv::ReadSyncOptions({}, false);
  o.fill = fill;
  o.checkedPlatforms = {1};
  QElapsedTimer t;
  t.start();
  const double cpu0 = cpuMsNow();
  auto run = kv::StartSync(o);
  while (!run->done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  QCoreApplication::processEvents();
  RunResult r;
  r.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  r.cpu = cpuMsNow() - cpu0;
  if (!run->platforms().isEmpty()) r.counts = run->platforms().first().counts;
  r.lookups = run->lookups();
  if (kv::MainDB->inTransaction()) qFatal("transaction left open");
  return r;
}

// One app folder (AppDir, MainDB, settings) for the life of a step.
struct App {
  QString path;
  std::unique_ptr<kv::IniFile> ini;
  explicit App(const QString& dir) : path(makeAppDir(dir)) {
    QFile::copy(gamesDb(), gamesDb() + QStringLiteral(".fresh"));
  }
  QString gamesDb() const { return path + QStringLiteral("DB/GAMES.DB"); }
  // Back to the catalogue as it was made, for another first run.
  void reset() {
    delete kv::MainDB;
    kv::MainDB = nullptr;
    QFile::remove(gamesDb());
    QFile::remove(gamesDb() + QStringLiteral("-journal"));
    if (!QFile::copy(gamesDb() + QStringLiteral(".fresh"), gamesDb())) qFatal("cannot restore the catalogue");
    open();
  }
  void open() {
    kv::setAppDir(path);
    delete kv::MainDB;
    kv::MainDB = kv::OpenMainDB(path);
    ini = std::make_unique<kv::IniFile>(path + QStringLiteral("CFG/Default.ini"));
    kv::SettingsIni = ini.get();
  }
  ~App() {
    kv::SettingsIni = nullptr;
    delete kv::MainDB;
    kv::MainDB = nullptr;
  }
};

void row(const char* what, double ms, const QString& note = {}) {
  std::printf("%-44s %10.0f ms  %s\n", what, ms, qPrintable(note));
  std::fflush(stdout);
}

void row(const char* what, const Timed& t, const QString& note = {}) {
  std::printf("%-44s %10.0f ms  cpu %7.0f ms  %s\n", what, t.ms, t.cpu, qPrintable(note));
  std::fflush(stdout);
}

// Floor, first run (the catalogue made afresh before each but the first)
// and unchanged re-run, repeat times in turn, for the medians.
struct Rounds {
  std::vector<Timed> find, insert, first, again;
  RunResult firstRun, againRun;  // the last of each, for its counts
};

Rounds runRounds(App& app, const QString& roms, const QString& base, int games, int filesPerGame, int repeat,
                 const std::function<void()>& beforeFirst = {}) {
  const int reruns = std::max(1, envInt("KV_BENCH_RERUNS", 1));
  Rounds r;
  for (int i = 0; i < repeat; ++i) {
    r.find.push_back(findFloor(roms));
    r.insert.push_back(insertFloor(base, games, filesPerGame));
    if (i > 0) app.reset();
    if (beforeFirst) beforeFirst();
    r.firstRun = syncNes({});
    r.first.push_back({r.firstRun.ms, r.firstRun.cpu});
    for (int k = 0; k < reruns; ++k) {
      r.againRun = syncNes({});
      r.again.push_back({r.againRun.ms, r.againRun.cpu});
    }
  }
  return r;
}

QString countsText(const RunResult& r) {
  return QStringLiteral("added %1 deleted %2 errors %3 lookups %4")
      .arg(r.counts.added)
      .arg(r.counts.deleted)
      .arg(r.counts.errors)
      .arg(r.lookups);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  QuietSink sink;
  kv::setFeedbackSink(&sink);
  kv::HeartBeat.Online = false;  // downloads off

  QTemporaryDir tmp;
  const QString base = qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : tmp.path();
  const int files = envInt("KV_BENCH_FILES", 100000);
  const int archives = envInt("KV_BENCH_ARCHIVES", 10000);
  const int fillFiles = envInt("KV_BENCH_FILL_FILES", 20000);
  const int gamesdbRows = envInt("KV_BENCH_GAMESDB", 150000);
  const QString only = qEnvironmentVariable("KV_BENCH_ONLY");  // loose, archives or fill
  const int repeat = std::max(1, envInt("KV_BENCH_REPEAT", 1));

  if (only.isEmpty() || only == QLatin1String("loose")) {
    App app(base + QStringLiteral("/loose"));
    const QString roms = app.path + QStringLiteral("ROMs/NES/");
    makeLooseFolder(roms, base + QStringLiteral("/seeds"), files);
    app.open();
    std::printf("== %d loose NES files (hard links)\n", files);
    const Rounds r = runRounds(app, roms, base, files, 1, repeat);
    const Timed f = medianOf(r.find), ins = medianOf(r.insert), first = medianOf(r.first), again = medianOf(r.again);
    row("floor: find -type f", f);
    row("floor: sqlite prepared INSERT, 1 transaction", ins, QStringLiteral("%1 + %1 rows").arg(files));
    const double floorMs = f.ms + ins.ms;
    row("floor: total", Timed{floorMs, f.cpu + ins.cpu});
    row("sync: first run", first,
        QStringLiteral("%1x floor (goal <= 1.25); ").arg(first.ms / floorMs, 0, 'f', 2) + countsText(r.firstRun));
    row("sync: unchanged re-run", again,
        QStringLiteral("%1x floor (goal <= 0.5); ").arg(again.ms / floorMs, 0, 'f', 2) + countsText(r.againRun));
  }

  if ((only.isEmpty() || only == QLatin1String("archives")) && archives > 0) {
    App app(base + QStringLiteral("/arch"));
    const QString roms = app.path + QStringLiteral("ROMs/NES/");
    QDir().mkpath(roms);
    const QString work = base + QStringLiteral("/archwork");
    writeFile(work + QStringLiteral("/Member 0.nes"), inesImage(2, 1, 0x10, 'x'));
    writeFile(work + QStringLiteral("/Member 1.nes"), inesImage(2, 1, 0x20, 'y'));
    writeFile(work + QStringLiteral("/Member 2.nes"), inesImage(8, 0, 0x40, 'z'));
    const QString seed = base + QStringLiteral("/seed.7z");
    QProcess p;
    p.setWorkingDirectory(work);
    p.start(kv::ArchiveToolPath(), {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-y"),
                                    QStringLiteral("-bso0"), QStringLiteral("-bsp0"), QStringLiteral("--"), seed,
                                    QStringLiteral("Member 0.nes"), QStringLiteral("Member 1.nes"),
                                    QStringLiteral("Member 2.nes")});
    p.waitForFinished(-1);
    if (p.exitCode() != 0) qFatal("7zz failed");
    for (int i = 0; i < archives; ++i)
      if (!QFile::copy(seed, roms + gameName(i) + QStringLiteral(".7z"))) qFatal("copy failed");
    app.open();
    std::printf("== %d 7z archives of 3 NES members (copies of one)\n", archives);
    // One "7zz l" per archive, timed on a sample and scaled.
    const int sample = std::min(archives, envInt("KV_BENCH_REF_SAMPLE", 500));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < sample; ++i) {
      QProcess l;
      l.setStandardOutputFile(QProcess::nullDevice());
      l.start(kv::ArchiveToolPath(), {QStringLiteral("l"), QStringLiteral("--"), roms + gameName(i) + ".7z"});
      l.waitForFinished(-1);
    }
    const double referenceMs = sample > 0 ? static_cast<double>(t.nsecsElapsed()) / 1e6 * archives / sample : 0;
    // KV_BENCH_ROMINFO=1: rominfo holds a NES row (of no member's CRC), so
    // the run works out every new member's CRC, which means unpacking it.
    const auto rominfo = [] {
      if (envInt("KV_BENCH_ROMINFO", 0) != 0)
        kv::MainDB->exec(QStringLiteral("INSERT INTO rominfo(platform,crc,info) VALUES(1,'0','0|0|0')"));
    };
    const Rounds r = runRounds(app, roms, base, archives, 3, repeat, rominfo);
    const Timed f = medianOf(r.find), ins = medianOf(r.insert), first = medianOf(r.first), again = medianOf(r.again);
    row("floor: find -type f", f);
    row("floor: sqlite prepared INSERT, 1 transaction", ins, QStringLiteral("%1 + %2 rows").arg(archives).arg(archives * 3));
    row("reference: 7zz l per archive (scaled)", referenceMs, QStringLiteral("sample of %1").arg(sample));
    row("sync: first run", first,
        QStringLiteral("%1x find+insert; %2x faster than 7zz l (goal >= 150); ")
                .arg(first.ms / (f.ms + ins.ms), 0, 'f', 2)
                .arg(referenceMs / first.ms, 0, 'f', 0) +
            countsText(r.firstRun));
    row("sync: unchanged re-run", again,
        QStringLiteral("%1x find+insert; ").arg(again.ms / (f.ms + ins.ms), 0, 'f', 2) + countsText(r.againRun));
  }

  if ((only.isEmpty() || only == QLatin1String("fill")) && fillFiles > 0) {
    std::printf("== fill: %d loose NES files, gamesdb empty vs %d rows (%d NES)\n", fillFiles, gamesdbRows,
                gamesdbRows * 2 / 3);
    // The fill looks the catalogue up only while online; every download
    // option stays off, so nothing is fetched.
    kv::CatalogFillOptions fill;
    kv::HeartBeat.Online = true;
    for (int withDb = 0; withDb < 2; ++withDb) {
      App app(base + (withDb ? QStringLiteral("/fill") : QStringLiteral("/nofill")));
      makeLooseFolder(app.path + QStringLiteral("ROMs/NES/"), base + QStringLiteral("/fillseeds%1").arg(withDb), fillFiles);
      if (withDb) fillGamesDb(app.path + QStringLiteral("DB/LOCAL.DB"), gamesdbRows, gamesdbRows * 2 / 3);
      app.open();
      const RunResult first = syncNes(fill);
      const RunResult again = syncNes(fill);
      const QString filled =
          QStringLiteral("; rows with a year %1")
              .arg(kv::MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE year <> ''")).toLongLong());
      row(withDb ? "sync, gamesdb full: first run" : "sync, gamesdb empty: first run", first.ms,
          countsText(first) + filled);
      row(withDb ? "sync, gamesdb full: re-run" : "sync, gamesdb empty: re-run", again.ms, countsText(again));
    }
    kv::HeartBeat.Online = false;
  }

  kv::setFeedbackSink(nullptr);
  return 0;
}
