#include "workers/download_pool.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QVector>
#include <stdexcept>

#include "core/archive.h"
#include "core/whole_download.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/lang.h"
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
  std::lock_guard lock(m_mutex);
  m_arrived.clear();
}

void DownloadJob::markArrived(const QString& file) {
  std::lock_guard lock(m_mutex);
  m_arrived.insert(file);
}

bool DownloadJob::arrived(const QString& file) const {
  std::lock_guard lock(m_mutex);
  return m_arrived.contains(file);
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

FetchResult FetchToFile(const QString& url, const QString& file, HttpClient* client, QString* error,
                        DownloadCheck check) {
  const WholeDownload d = DownloadFileWhole(url, file, client, check);
  if (d.ok()) return FetchResult::Ok;
  if (d.outcome == DownloadOutcome::Refused) return FetchResult::Refused;
  if (error) {
    *error = d.reason;
    if (!d.detail.isEmpty()) *error += QStringLiteral(" (") + d.detail + QLatin1Char(')');
    *error += QStringLiteral(": ") + file;
  }
  return FetchResult::Failed;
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
      // A cover or a screenshot counts only when it decodes.
      const DownloadCheck check = m_kind >= kDownloadCover && m_kind <= kDownloadScreenshot ? DownloadCheck::Picture
                                                                                          : DownloadCheck::None;
      const FetchResult r = FetchToFile(m_url, m_file, lease.get(), &error, check);
      if (r == FetchResult::Failed) throw std::runtime_error(error.toStdString());
      if (r == FetchResult::Ok) {
        HttpClientIndex.fetch_add(1);
        if (m_kind == kDownloadMusic && m_platform != 1 && m_platform != 34 && QFileInfo::exists(m_file)) {
          // The music has arrived only once it is unpacked into the music
          // folder: the unpack is part of this task, so the job that waits
          // for its tasks knows what arrived.
          TMusExtract unpack(AppDir() + QStringLiteral("MUSIC/") + PlatformCode(m_platform) + QLatin1Char('/'), m_file,
                             m_name);
          // A game whose music folder is already there has its music.
          if (!unpack.Execute() && !unpack.alreadyThere) {
            QFile::remove(m_file);
            throw std::runtime_error(LangStr(1163, QStringLiteral("the music archive could not be unpacked"))
                                         .append(unpack.sWhy.isEmpty() ? QString() : QStringLiteral(": ") + unpack.sWhy)
                                         .toStdString());
          }
        }
        if (m_kind >= kDownloadCover && m_kind <= kDownloadMusic) {
          m_job->markArrived(m_file);
          m_job->raise(m_kind);
        }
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
    if (QFileInfo::exists(target)) {
      alreadyThere = true;
      return false;
    }

    ExtractRequest request;
    request.outputName = [&](const QString& clean) {
      if (!top.isEmpty() && clean == top) return game;
      if (!top.isEmpty() && clean.startsWith(top + QLatin1Char('/'))) return game + clean.mid(top.size());
      return game + QLatin1Char('/') + clean;
    };
    const ArchiveResult r = ExtractArchive(sFile, sDir, request);
    if (!r.ok()) {
      sWhy = r.said.isEmpty() ? r.error : r.said;
      // What came out before the failure is not the game's music: a later
      // run finds no folder and fetches it again.
      QDir(target).removeRecursively();
      return false;
    }
    if (!QFileInfo(target).isDir()) return false;
    return QFile::remove(sFile);
  } catch (const std::exception& e) {
    sWhy = QString::fromUtf8(e.what());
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
