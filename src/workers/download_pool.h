#pragma once
// The download task pool of the catalogue jobs. The synchroniser and the
// scraper fetch covers, back covers, screenshots and music by the hundred:
// each file is one GetFileThread task on the global thread pool, at most ten
// run at once (a caller waits for a free slot), and each borrows a client of
// HttpClientPool. A finished music archive of a platform other than NES and
// Famicom Disk System is unpacked by a TMusExtract task.
//
// Every task belongs to a DownloadJob, which the job that starts the tasks
// owns: the job's counters are raised by its own tasks only, and the job
// waits for its own tasks only (another job's downloads never keep it
// waiting). Only one catalogue job runs at a time (CatalogJobLock).
//
// A file counts as received only when it arrived whole (DownloadFileWhole;
// a cover or screenshot that decodes; a music archive once unpacked).
//
// Threads: GetFileThread is called from the job's worker thread; the tasks
// run on pool threads; DownloadJob is safe from any thread.
#include <QRunnable>
#include <QSet>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/whole_download.h"

class QSemaphore;

namespace kv {

class HttpClient;

// Download kinds, which are also the indexes of ScrapCounters; index 0
// counts game records filled, index 5 failed downloads.
enum DownloadKind : int {
  kCountInfo = 0,
  kDownloadCover = 1,
  kDownloadBackCover = 2,
  kDownloadScreenshot = 3,
  kDownloadMusic = 4,
  kCountErrors = 5,
};

// The rotating index into HttpClientPool: a task asks for the client at
// index mod 10; the index advances after each successful download.
extern std::atomic<int> HttpClientIndex;

// The ten task slots shared by every catalogue job. Lives until the process
// ends, so a task that outlives the close sequence's wait still gives its
// slot back into a live object.
QSemaphore& TaskPoolSlots();
inline constexpr int kTaskPoolSlots = 10;

// DownloadJob: the counters and the started tasks of one catalogue job.
// Owned (shared) by the job and by each of its running tasks; any thread.
class DownloadJob final {
 public:
  static constexpr int kCounterCount = 6;

  // Counts by DownloadKind for the current platform: the tasks raise 1..5,
  // the job raises 0 itself.
  std::array<std::atomic<int>, kCounterCount> ScrapCounters{};

  // Zeroes the counters and forgets the arrivals (a job does it per
  // platform, after waiting).
  void zeroCounters();
  // The files that arrived whole (each counted once): a job marks a game's
  // row only for what stands here once it has waited for its tasks. A music
  // archive of another platform than NES and Famicom Disk System arrives
  // when it has been unpacked.
  void markArrived(const QString& file);
  bool arrived(const QString& file) const;
  int counter(int index) const { return ScrapCounters.at(static_cast<size_t>(index)).load(); }
  void raise(int index) { ScrapCounters.at(static_cast<size_t>(index)).fetch_add(1); }

  // Blocks until every task this job started has ended; returns at once
  // when none is running.
  void waitForAll();
  // The same with a limit; false when tasks were still running.
  bool waitForAll(int timeoutMs);
  // Tasks started and not yet ended.
  int runningTasks() const;
  // Tasks started since the job began.
  int startedTasks() const;

 private:
  friend class GetFileTask;
  friend void GetFileThread(const QString&, const QString&, const QString&, int, int,
                            const std::shared_ptr<DownloadJob>&);
  void taskStarted();
  void taskEnded();

  mutable std::mutex m_mutex;
  std::condition_variable m_allDone;
  int m_running = 0;
  int m_started = 0;
  QSet<QString> m_arrived;
};

// Takes one of the ten slots (waiting while all are taken), starts a task
// that GETs url into file and returns at once. kind is a DownloadKind 1..4;
// name is the game's name (the folder a music archive unpacks into);
// platform the platform id. The task raises job's counters.
void GetFileThread(const QString& url, const QString& file, const QString& name, int kind, int platform,
                   const std::shared_ptr<DownloadJob>& job);

// How one download ended.
enum class FetchResult : int {
  Ok,       // 2xx: the file now holds the body
  Refused,  // a reply that was not 2xx: nothing written, nothing counted
  Failed,   // no complete reply or the file could not be written
};
// GETs url into file through client (DownloadFileWhole): the body replaces
// file only when whole (and, with DownloadCheck::Picture, when it decodes),
// so a partial, refused or cut download never sits under the final name.
// error receives the reason of a failure, in the user's language.
FetchResult FetchToFile(const QString& url, const QString& file, HttpClient* client, QString* error = nullptr,
                        DownloadCheck check = DownloadCheck::None);

// TMusExtract: unpacks a downloaded music archive into the platform's music
// folder as the game's folder, then deletes the archive. Run by the download
// task itself, so the job's wait covers it. Every member goes through the
// member-path check; a failing unpack leaves no game folder and keeps the
// reason in sWhy.
class TMusExtract final : public QRunnable {
 public:
  TMusExtract(QString dir, QString file, QString name);
  void run() override;
  // The unpack itself, on the calling thread; true when the game's folder
  // was made and the archive deleted.
  bool Execute();

  QString sDir;   // AppDir + "MUSIC/" + code + "/"
  QString sFile;  // the downloaded archive
  QString sName;  // the game's folder name
  QString sWhy;   // why the unpack failed, in the user's language where the program has words for it
  bool alreadyThere = false;  // the game's music folder was there before: nothing unpacked, nothing lost
};

// Only one catalogue job (synchroniser or scraper) runs at a time: a job
// holds this for its whole run; a second job waits here until the first
// has ended, before it clears the stop flag or touches anything.
class CatalogJobLock final {
 public:
  CatalogJobLock();
  ~CatalogJobLock();
  CatalogJobLock(const CatalogJobLock&) = delete;
  CatalogJobLock& operator=(const CatalogJobLock&) = delete;
  // True while some job holds the lock.
  static bool busy();
};

}  // namespace kv
