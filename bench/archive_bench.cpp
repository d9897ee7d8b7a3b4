// Archive routines against the 7-Zip tool: listing 10,000 small archives in
// process against a loop of "7zz l"; extracting one large member of a solid
// archive against "7zz x" of that member; ExtractAllToFolder of an archive
// with 5,000 members (plain, and filtered against the catalogue).
// KV_BENCH_BIG_MB sets the large member's size (default 700).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

struct Fixture {
  QTemporaryDir dir;
  QString small;      // folder of kSmallArchives copies of one small archive
  QString big;        // solid archive holding "big.bin"
  QString many;       // archive with kManyMembers files
  qint64 bigBytes = 0;

  Fixture() {
    kv::setAppDir(dir.path());
    QDir(dir.path()).mkpath("TEMP");
    QDir(dir.path()).mkpath("DB");
    const QString work = dir.path() + "/work";

    // Small archives: three members each, as a cartridge game archive is.
    writeFile(work + "/small/Game (U).nes", QByteArray(40960, 'u'));
    writeFile(work + "/small/Game (E).nes", QByteArray(40960, 'e'));
    writeFile(work + "/small/Game (J).nes", QByteArray(40960, 'j'));
    const QString seed = dir.path() + "/seed.7z";
    run7zz({"a", "-t7z", "-y", "-spd", "-bso0", "-bsp0", "--", seed, "Game (U).nes", "Game (E).nes", "Game (J).nes"},
           work + "/small");
    small = dir.path() + "/small";
    QDir().mkpath(small);
    for (int i = 0; i < kSmallArchives; ++i) QFile::copy(seed, small + QStringLiteral("/g%1.7z").arg(i));

    // One large member, compressible about 4:1 like disc images are in part.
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
    big = dir.path() + "/big.7z";
    run7zz({"a", "-t7z", "-mx=3", "-ms=on", "-y", "-spd", "-bso0", "-bsp0", "--", big, "readme.txt", "big.bin"},
           work + "/big");
    QFile::remove(work + "/big/big.bin");

    // Many members.
    QStringList names;
    for (int i = 0; i < kManyMembers; ++i) {
      const QString n = QStringLiteral("game %1.nes").arg(i, 4, 10, QChar('0'));
      writeFile(work + "/many/" + n, QByteArray(2048 + i % 512, char('a' + i % 26)));
      names << n;
    }
    many = dir.path() + "/many.7z";
    run7zz(QStringList{"a", "-t7z", "-ms=on", "-y", "-spd", "-bso0", "-bsp0", "--", many} + names, work + "/many");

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
    kv::ClearDir(work, true);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ListInProcess(benchmark::State& state) {
  auto& f = fixture();
  QVector<kv::ArchiveItem> items;
  for (auto _ : state) {
    for (int i = 0; i < kSmallArchives; ++i) {
      if (!kv::ListArchive(f.small + QStringLiteral("/g%1.7z").arg(i), items).ok()) state.SkipWithError("list failed");
      benchmark::DoNotOptimize(items.size());
    }
  }
  state.counters["archives_per_s"] =
      benchmark::Counter(static_cast<double>(kSmallArchives) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ListWithTool(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < kSmallArchives; ++i)
      if (!run7zz({"l", "--", f.small + QStringLiteral("/g%1.7z").arg(i)})) state.SkipWithError("7zz l failed");
  }
  state.counters["archives_per_s"] =
      benchmark::Counter(static_cast<double>(kSmallArchives) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ExtractBigMemberInProcess(benchmark::State& state) {
  auto& f = fixture();
  const QString out = kv::TempDir() + "/big-in-process";
  kv::ExtractRequest req;
  req.select = [](const kv::ArchiveItem& i) { return i.name == QLatin1String("big.bin"); };
  for (auto _ : state) {
    if (!kv::ExtractArchive(f.big, out, req).ok()) state.SkipWithError("extract failed");
    state.PauseTiming();
    kv::ClearDir(out, true);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(f.bigBytes * state.iterations());
}

void BM_ExtractBigMemberWithTool(benchmark::State& state) {
  auto& f = fixture();
  const QString out = kv::TempDir() + "/big-tool";
  for (auto _ : state) {
    if (!run7zz({"x", "-y", "-spd", "-bso0", "-bsp0", "-o" + out, "--", f.big, "big.bin"}))
      state.SkipWithError("7zz x failed");
    state.PauseTiming();
    kv::ClearDir(out, true);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(f.bigBytes * state.iterations());
}

void BM_ExtractAllToFolder(benchmark::State& state) {
  auto& f = fixture();
  const int platform = static_cast<int>(state.range(0));
  const QString out = kv::TempDir() + "/many";
  for (auto _ : state) {
    if (!kv::ExtractAllToFolder(f.many, out, "1", platform, {})) state.SkipWithError("extract failed");
    state.PauseTiming();
    kv::ClearDir(out, true);
    state.ResumeTiming();
  }
  state.counters["members_per_s"] =
      benchmark::Counter(static_cast<double>(kManyMembers) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ListInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListWithTool)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExtractBigMemberInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExtractBigMemberWithTool)->Unit(benchmark::kMillisecond)->Iterations(3);
// 0: no catalogue filter; 1: NES, filtered (half the members removed).
BENCHMARK(BM_ExtractAllToFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
