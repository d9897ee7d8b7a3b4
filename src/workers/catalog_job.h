#pragma once
// CatalogJob: what the two catalogue jobs (the synchroniser TSync and the
// scraper TScraper) share. Each is a QRunnable that the pool deletes when
// done; its run holds CatalogJobLock, waits for the job's downloads before
// the lock goes and then marks its outcome done. The second bar moves a few
// times per second. The helpers below give a report line's download counters
// and a platform's places on the maker's server and in MUSIC.
//
// Threads: a job runs once on a reserved global-pool thread (see
// workers/reserved_thread.h); everything here is used on that thread.
#include <QElapsedTimer>
#include <QRunnable>
#include <QString>
#include <memory>
#include <utility>

#include "workers/download_pool.h"

namespace kv {

// Bar2Pos(n) at most every 100 ms; force: at once.
class BarThrottle final {
 public:
  void move(int n, bool force = false);
  // The next move shows at once.
  void reset() { m_clock.invalidate(); }

 private:
  QElapsedTimer m_clock;
};

template <class Options, class Run>
class CatalogJob : public QRunnable {
 public:
  void run() final {
    {
      CatalogJobLock lock;
      Execute();
      // The job's downloads end before the next catalogue job may begin.
      m_job->waitForAll();
    }
    m_run->m_done = true;
  }

 protected:
  CatalogJob(Options options, std::shared_ptr<Run> run)
      : m_options(std::move(options)),
        m_run(run ? std::move(run) : std::make_shared<Run>()),
        m_job(std::make_shared<DownloadJob>()) {
    setAutoDelete(true);
  }
  virtual void Execute() = 0;
  void progress(int n, bool force = false) { m_bar.move(n, force); }
  // The next progress() shows at once (a new bar range).
  void resetProgress() { m_bar.reset(); }

  Options m_options;
  std::shared_ptr<Run> m_run;
  std::shared_ptr<DownloadJob> m_job;

 private:
  BarThrottle m_bar;
};

// text with %PL% replaced by platformCode and the download counters of job
// filled in: %I% information, %BC% back covers, %C% covers, %S%
// screenshots, %M% music, %E% errors.
QString WithScrapCounters(QString text, const QString& platformCode, const DownloadJob& job);

// Where a platform's art and music come from and where its music goes.
struct PlatformPlaces {
  QString urlImg;  // maker's server + "/img/base/" + code + "/"
  QString urlMus;  // maker's server + "/music/" + code + "/"
  QString fldMus;  // AppDir + "MUSIC/" + code + "/"
};
PlatformPlaces PlatformPlacesOf(const QString& code);

}  // namespace kv
