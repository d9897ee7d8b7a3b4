// Archive routines against the 7-Zip tool: listing 10,000 small archives in
// process against a loop of "7zz l"; extracting one large member of a solid
// archive against "7zz x" of that member (interleaved rounds, medians);
// ExtractAllToFolder of an archive with 5,000 members (plain, and filtered
// against the catalogue). KV_BENCH_BIG_MB sets the large member's size
// (default 700), KV_BENCH_RUNS the rounds of the large member (5).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/app_folders.h"
#include "core/archive.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/file_utils.h"
#include "core/globals.h"

namespace {

constexpr int kSmallArchives = 10000;
constexpr int kManyMembers = 5000;

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  f.write(data);
}

bool run7zz(const QStringList& args, const QString& dir = {}) {
  QProcess p;
  if (!dir.isEmpty()) p.setWorkingDirectory(dir);
  p.start(kv::ArchiveToolPath(), args);
  p.waitForFinished(-1);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Each part is made the first time a benchmark asks for it, so that a
// filtered run makes only what it measures.
struct Fixture {
  QTemporaryDir dir;
  QString work;
  QString smallDir;   // folder of kSmallArchives copies of one small archive
  QString bigPath;    // solid archive holding "big.bin"
  QString manyPath;   // archive with kManyMembers files
  qint64 bigBytes = 0;

  Fixture() {
    kv::setAppDir(dir.path());
    QDir(dir.path()).mkpath("TEMP");
    QDir(dir.path()).mkpath("DB");
    work = dir.path() + "/work";
  }

  const QString& small() {
    if (!smallDir.isEmpty()) return smallDir;
    // Small archives: three members each, as a cartridge game archive is.
    writeFile(work + "/small/Game (U).nes", QByteArray(40960, 'u'));
    writeFile(work + "/small/Game (E).nes", QByteArray(40960, 'e'));
    writeFile(work + "/small/Game (J).nes", QByteArray(40960, 'j'));
    const QString seed = dir.path() + "/seed.7z";
    run7zz({"a", "-t7z", "-y", "-spd", "-bso0", "-bsp0", "--", seed, "Game (U).nes", "Game (E).nes", "Game (J).nes"},
           work + "/small");
    const QString folder = dir.path() + "/small";
    QDir().mkpath(folder);
    for (int i = 0; i < kSmallArchives; ++i) QFile::copy(seed, folder + QStringLiteral("/g%1.7z").arg(i));
    kv::ClearDir(work + "/small", true);
    smallDir = folder;
    return smallDir;
  }

  const QString& big() {
    if (!bigPath.isEmpty()) return bigPath;
    // One large member, compressible about 6:1 like disc images are in part.
    const int mb = qEnvironmentVariableIsSet("KV_BENCH_BIG_MB") ? qEnvironmentVariableIntValue("KV_BENCH_BIG_MB") : 700;
    {
      QDir().mkpath(work + "/big");
      QFile f(work + "/big/big.bin");
      f.open(QIODevice::WriteOnly);
      QByteArray chunk(1 << 20, Qt::Uninitialized);
      for (int m = 0; m < mb; ++m) {
        for (int i = 0; i < chunk.size(); i += 4) {
          const quint32 r = QRandomGenerator::global()->generate();
          chunk[i] = static_cast<char>(r & 0x3);
          chunk[i + 1] = static_cast<char>((r >> 8) & 0x3);
          chunk[i + 2] = 'd';
          chunk[i + 3] = 'v';
        }
        f.write(chunk);
      }
      bigBytes = f.size();
    }
    writeFile(work + "/big/readme.txt", "small neighbour in the same solid block");
    const QString path = dir.path() + "/big.7z";
    run7zz({"a", "-t7z", "-mx=3", "-ms=on", "-y", "-spd", "-bso0", "-bsp0", "--", path, "readme.txt", "big.bin"},
           work + "/big");
    kv::ClearDir(work + "/big", true);
    bigPath = path;
    return bigPath;
  }

  const QString& many() {
    if (!manyPath.isEmpty()) return manyPath;
    QStringList names;
    for (int i = 0; i < kManyMembers; ++i) {
      const QString n = QStringLiteral("game %1.nes").arg(i, 4, 10, QChar('0'));
      writeFile(work + "/many/" + n, QByteArray(2048 + i % 512, char('a' + i % 26)));
      names << n;
    }
    const QString path = dir.path() + "/many.7z";
    run7zz(QStringList{"a", "-t7z", "-ms=on", "-y", "-spd", "-bso0", "-bsp0", "--", path} + names, work + "/many");

    // A catalogue with a row for every second member.
    for (const char* db : {"games", "secrets", "local"}) {
      QFile schema(QStringLiteral(KV_SOURCE_DIR "/data/schema/%1.sql").arg(QLatin1String(db)));
      schema.open(QIODevice::ReadOnly);
      const QString file = dir.path() + "/DB/" +
                           (QLatin1String(db) == QLatin1String("games")     ? QStringLiteral("GAMES.DB")
                            : QLatin1String(db) == QLatin1String("secrets") ? QStringLiteral("SECRETS.DB")
                                                                             : QStringLiteral("LOCAL.DB"));
      kv::Database d(file);
      d.exec(QString::fromUtf8(schema.readAll()));
    }
    kv::MainDB = kv::OpenMainDB(kv::AppDir());
    kv::MainDB->BeginTrans();
    for (int i = 0; i < kManyMembers; i += 2)
      kv::MainDB->exec("INSERT INTO games (id_z7, name, platform, info, [7z]) VALUES (1, ?, 1, '4|', 1)",
                       {names[i]});
    kv::MainDB->CommitTrans();
    kv::ClearDir(work + "/many", true);
    manyPath = path;
    return manyPath;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ListInProcess(benchmark::State& state) {
  const QString small = fixture().small();
  QVector<kv::ArchiveItem> items;
  for (auto _ : state) {
    for (int i = 0; i < kSmallArchives; ++i) {
      if (!kv::ListArchive(small + QStringLiteral("/g%1.7z").arg(i), items).ok()) state.SkipWithError("list failed");
      benchmark::DoNotOptimize(items.size());
    }
  }
  state.counters["archives_per_s"] =
      benchmark::Counter(static_cast<double>(kSmallArchives) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ListWithTool(benchmark::State& state) {
  const QString small = fixture().small();
  for (auto _ : state) {
    for (int i = 0; i < kSmallArchives; ++i)
      if (!run7zz({"l", "--", small + QStringLiteral("/g%1.7z").arg(i)})) state.SkipWithError("7zz l failed");
  }
  state.counters["archives_per_s"] =
      benchmark::Counter(static_cast<double>(kSmallArchives) * state.iterations(), benchmark::Counter::kIsRate);
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The large member three ways, interleaved round by round so that a change of
// machine load weighs on all of them: ExtractArchive as the program calls it
// (7zz for an extraction this large), ExtractArchive kept in process
// (libarchive), and "7zz x" of the member alone. KV_BENCH_RUNS rounds (6).
void BM_ExtractBigMember(benchmark::State& state) {
  auto& f = fixture();
  const QString archive = f.big();
  const int runs = qEnvironmentVariableIsSet("KV_BENCH_RUNS") ? qEnvironmentVariableIntValue("KV_BENCH_RUNS") : 6;
  const QString out = kv::TempDir() + "/big-out";
  std::vector<double> program, inProcess, tool;
  const auto timed = [&](std::vector<double>& into, const std::function<bool()>& fn) {
    QElapsedTimer t;
    t.start();
    const bool ok = fn();
    into.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (!ok || QFileInfo(out + "/big.bin").size() != f.bigBytes) state.SkipWithError("extract failed");
    kv::ClearDir(out, true);
  };
  kv::ExtractRequest req;
  req.select = [](const kv::ArchiveItem& i) { return i.name == QLatin1String("big.bin"); };
  // As a game start asks for it: a copy read once, not kept.
  req.durable = false;
  kv::ExtractRequest reqInProcess = req;
  reqInProcess.toolFromBytes = -1;
  for (auto _ : state) {
    // The order turns each round, so that none of the three always follows
    // the slow one (whose 700 MB may still be going out to the disk).
    const std::function<void()> ways[3] = {
        [&] { timed(program, [&] { return kv::ExtractArchive(archive, out, req).ok(); }); },
        [&] {
          timed(tool, [&] {
            return run7zz({"x", "-y", "-spd", "-bso0", "-bsp0", "-o" + out, "--", archive, "big.bin"});
          });
        },
        [&] { timed(inProcess, [&] { return kv::ExtractArchive(archive, out, reqInProcess).ok(); }); }};
    for (int r = 0; r < runs; ++r)
      for (int k = 0; k < 3; ++k) ways[(r + k) % 3]();
  }
  const double p = medianOf(program), l = medianOf(inProcess), t = medianOf(tool);
  state.counters["program_ms"] = p;
  state.counters["libarchive_ms"] = l;
  state.counters["7zz_x_ms"] = t;
  state.counters["ratio_program"] = t > 0 ? p / t : 0;
  state.counters["ratio_libarchive"] = t > 0 ? l / t : 0;
  std::fprintf(stderr, "big member %lld bytes, %d rounds, medians: program %.0f ms, libarchive %.0f ms, 7zz x %.0f ms\n",
               static_cast<long long>(f.bigBytes), runs, p, l, t);
  std::fprintf(stderr, "  program:   ");
  for (double v : program) std::fprintf(stderr, " %.0f", v);
  std::fprintf(stderr, "\n  libarchive:");
  for (double v : inProcess) std::fprintf(stderr, " %.0f", v);
  std::fprintf(stderr, "\n  7zz x:     ");
  for (double v : tool) std::fprintf(stderr, " %.0f", v);
  std::fprintf(stderr, "\n");
}

void BM_ExtractAllToFolder(benchmark::State& state) {
  const QString many = fixture().many();
  const int platform = static_cast<int>(state.range(0));
  const QString out = kv::TempDir() + "/many";
  for (auto _ : state) {
    if (!kv::ExtractAllToFolder(many, out, "1", platform, {})) state.SkipWithError("extract failed");
    state.PauseTiming();
    kv::ClearDir(out, true);
    state.ResumeTiming();
  }
  state.counters["members_per_s"] =
      benchmark::Counter(static_cast<double>(kManyMembers) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ListInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ListWithTool)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExtractBigMember)->Unit(benchmark::kMillisecond)->Iterations(1);
// 0: no catalogue filter; 1: NES, filtered (half the members removed).
BENCHMARK(BM_ExtractAllToFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
