// Download driver for the HTTP pool benchmark: fetches a list of files
// through HttpClientPool the way the download tasks do (ten pool threads,
// ten semaphore slots, one client lent per file, HttpGetFile into the target
// folder) and prints one result line. bench/http_pool_bench.sh makes the
// files, serves them with nginx on loopback and compares this driver with
// curl and aria2c; run that script rather than this program.
//
//   http_pool_bench <base-url> <name-list> <out-dir>
//
// Output: "RESULT <seconds> <files ok> <files failed> <connections opened>
// <peak downloads at once> <bytes>". The time runs from building the pool to
// the last file written.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <cstdio>

#include "core/globals.h"
#include "core/http_client.h"

namespace {

QStringList readNames(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList names;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (!line.isEmpty()) names << line;
  }
  return names;
}

// Raises peak to value when value is larger.
void raisePeak(std::atomic<int>& peak, int value) {
  int seen = peak.load();
  while (value > seen && !peak.compare_exchange_weak(seen, value)) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: %s <base-url> <name-list> <out-dir>\n"
                 "Run bench/http_pool_bench.sh, which serves the files and compares with curl and aria2c.\n",
                 argv[0]);
    return 2;
  }
  const QString base = QString::fromLocal8Bit(argv[1]);
  const QStringList names = readNames(QString::fromLocal8Bit(argv[2]));
  const QString outDir = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();
  if (names.isEmpty() || !QDir().mkpath(outDir)) {
    std::fprintf(stderr, "no names to fetch, or the output folder cannot be made\n");
    return 2;
  }

  // The program's download machinery: ten semaphore slots, pool threads that
  // run one download each, and a rotating index into the client pool.
  QSemaphore taskSlots(10);
  kv::TaskPoolSemaphore = &taskSlots;
  QThreadPool threads;
  threads.setMaxThreadCount(kv::HttpPool::kSize);
  std::atomic<int> clientIndex{0};
  std::atomic<int> ok{0};
  std::atomic<int> failed{0};
  std::atomic<int> running{0};
  std::atomic<int> peak{0};

  QElapsedTimer timer;
  timer.start();
  kv::InitHttpPool();
  for (const QString& name : names) {
    kv::TaskPoolSemaphore->acquire();
    const QString url = base + QLatin1Char('/') + name;
    const QString file = outDir + QLatin1Char('/') + name;
    threads.start([&, url, file] {
      {
        kv::HttpPool::Lease client = kv::HttpClientPool.acquire(clientIndex.load());
        raisePeak(peak, ++running);
        const bool done = kv::HttpGetFile(url, file, client.get());
        --running;
        if (done) {
          ++clientIndex;
          ++ok;
        } else {
          ++failed;
        }
      }
      kv::TaskPoolSemaphore->release();
    });
  }
  threads.waitForDone();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const int connections = kv::HttpClientPool.connectionsOpened();
  kv::FreeHttpPool();
  kv::TaskPoolSemaphore = nullptr;

  qint64 bytes = 0;
  for (const QString& name : names) bytes += QFileInfo(outDir + QLatin1Char('/') + name).size();
  std::printf("RESULT %.4f %d %d %d %d %lld\n", seconds, ok.load(), failed.load(), connections, peak.load(),
              static_cast<long long>(bytes));
  return failed.load() == 0 ? 0 : 1;
}
