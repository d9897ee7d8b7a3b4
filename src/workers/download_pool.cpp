#include "workers/download_pool.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QVector>
#include <stdexcept>

#include "core/archive.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/member_path.h"
#include "core/platforms.h"

namespace kv {

std::atomic<int> HttpClientIndex{0};

QSemaphore& TaskPoolSlots() {
  static QSemaphore taskSlots(kTaskPoolSlots);
  return taskSlots;
}

namespace {

// Downloads wait on the network, not on the processor: the global pool gets
// room for all ten beside the threads that other tasks keep busy, so the
// slots, not the pool size, decide how many downloads run.
void ensurePoolRoom() {
  auto* pool = QThreadPool::globalInstance();
  const int wanted = kTaskPoolSlots + QThread::idealThreadCount();
  if (pool->maxThreadCount() < wanted) pool->setMaxThreadCount(wanted);
}

std::mutex g_jobMutex;
std::condition_variable g_jobFree;
bool g_jobBusy = false;

}  // namespace

// ---- DownloadJob ----------------------------------------------------------------

void DownloadJob::zeroCounters() {
  for (auto& c : ScrapCounters) c.store(0);
}

void DownloadJob::waitForAll() {
  std::unique_lock lock(m_mutex);
  m_allDone.wait(lock, [this] { return m_running == 0; });
}

bool DownloadJob::waitForAll(int timeoutMs) {
  std::unique_lock lock(m_mutex);
  return m_allDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_running == 0; });
}

int DownloadJob::runningTasks() const {
  std::lock_guard lock(m_mutex);
  return m_running;
}

int DownloadJob::startedTasks() const {
  std::lock_guard lock(m_mutex);
  return m_started;
}

void DownloadJob::taskStarted() {
  std::lock_guard lock(m_mutex);
  ++m_running;
  ++m_started;
}

void DownloadJob::taskEnded() {
  std::lock_guard lock(m_mutex);
  if (--m_running == 0) m_allDone.notify_all();
}

// ---- One download ---------------------------------------------------------------

FetchResult FetchToFile(const QString& url, const QString& file, HttpClient* client, QString* error) {
  std::shared_ptr<HttpClient> shared;
  if (!client) {
    shared = SharedHttpClient();
    client = shared.get();
  }
  QSaveFile out(file);
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = out.errorString() + QStringLiteral(": ") + file;
    return FetchResult::Failed;
  }
  const HttpReply reply = client->get(url, &out);
  if (reply.ok()) {
    if (out.commit()) return FetchResult::Ok;
    if (error) *error = out.errorString() + QStringLiteral(": ") + file;
    return FetchResult::Failed;
  }
  out.cancelWriting();
  if (!reply.error.isEmpty()) {
    if (error) *error = reply.error;
    return FetchResult::Failed;
  }
  return FetchResult::Refused;
}

// The task of one download. Holds its job and its slot from GetFileThread
// until it ends; runs on a pool thread.
class GetFileTask final : public QRunnable {
 public:
  GetFileTask(QString url, QString file, QString name, int kind, int platform, std::shared_ptr<DownloadJob> job)
      : m_url(std::move(url)),
        m_file(std::move(file)),
        m_name(std::move(name)),
        m_kind(kind),
        m_platform(platform),
        m_job(std::move(job)) {}

  void run() override {
    try {
      HttpPool::Lease lease = HttpClientPool.acquire(HttpClientIndex.load() % HttpPool::kSize);
      QString error;
      const FetchResult r = FetchToFile(m_url, m_file, lease.get(), &error);
      if (r == FetchResult::Failed) throw std::runtime_error(error.toStdString());
      if (r == FetchResult::Ok) {
        HttpClientIndex.fetch_add(1);
        if (m_kind == kDownloadMusic && m_platform != 1 && m_platform != 34 && QFileInfo::exists(m_file)) {
          auto* unpack = new TMusExtract(AppDir() + QStringLiteral("MUSIC/") + PlatformCode(m_platform) +
                                             QLatin1Char('/'),
                                         m_file, m_name);
          QThreadPool::globalInstance()->start(unpack);
        }
        if (m_kind >= kDownloadCover && m_kind <= kDownloadMusic) m_job->raise(m_kind);
      }
    } catch (const std::exception& e) {
      m_job->raise(kCountErrors);
      AddLogInfo(QStringLiteral("ERROR [TGetImage.Execute]: \"") + m_url + QStringLiteral("\"  ") +
                     QString::fromUtf8(e.what()),
                 false, false, true, QStringLiteral("sync"));
    }
    TaskPoolSlots().release();
    m_job->taskEnded();
  }

 private:
  QString m_url, m_file, m_name;
  int m_kind;
  int m_platform;
  std::shared_ptr<DownloadJob> m_job;
};

void GetFileThread(const QString& url, const QString& file, const QString& name, int kind, int platform,
                   const std::shared_ptr<DownloadJob>& job) {
  ensurePoolRoom();
  TaskPoolSlots().acquire();
  job->taskStarted();
  QThreadPool::globalInstance()->start(new GetFileTask(url, file, name, kind, platform, job));
}

// ---- Music unpack ---------------------------------------------------------------

TMusExtract::TMusExtract(QString dir, QString file, QString name)
    : sDir(std::move(dir)), sFile(std::move(file)), sName(std::move(name)) {}

void TMusExtract::run() { Execute(); }

bool TMusExtract::Execute() {
  try {
    const QString game = CleanMemberPath(sName);
    // The game's name must stay one folder inside the music folder.
    if (game.isEmpty() || game.contains(QLatin1Char('/'))) return false;
    QVector<ArchiveItem> items;
    if (!ListArchive(sFile, items).ok() || items.isEmpty()) return false;
    // The archive's top folder, which becomes the game's folder. An archive
    // whose first member is a file at the top has no such folder: all of it
    // goes into the game's folder.
    const QString first = CleanMemberPath(items.first().name);
    if (first.isEmpty()) return false;
    const QString top = items.first().isDir() || first.contains(QLatin1Char('/')) ? FirstMemberComponent(first)
                                                                                  : QString();
    const QString target = sDir + game;
    if (QFileInfo::exists(target)) return false;

    ExtractRequest request;
    request.outputName = [&](const QString& clean) {
      if (!top.isEmpty() && clean == top) return game;
      if (!top.isEmpty() && clean.startsWith(top + QLatin1Char('/'))) return game + clean.mid(top.size());
      return game + QLatin1Char('/') + clean;
    };
    if (!ExtractArchive(sFile, sDir, request).ok()) return false;
    if (!QFileInfo(target).isDir()) return false;
    return QFile::remove(sFile);
  } catch (const std::exception&) {
    return false;
  }
}

// ---- One catalogue job at a time -------------------------------------------------

CatalogJobLock::CatalogJobLock() {
  std::unique_lock lock(g_jobMutex);
  g_jobFree.wait(lock, [] { return !g_jobBusy; });
  g_jobBusy = true;
}

CatalogJobLock::~CatalogJobLock() {
  {
    std::lock_guard lock(g_jobMutex);
    g_jobBusy = false;
  }
  g_jobFree.notify_one();
}

bool CatalogJobLock::busy() {
  std::lock_guard lock(g_jobMutex);
  return g_jobBusy;
}

}  // namespace kv
