// The download task pool against the HTTPS fixture: ten slots, each job
// waiting for its own tasks, counters by kind, refused and broken downloads,
// and the music unpack.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>

#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "support/https_fixture.h"
#include "support/processes.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/download_pool.h"
#include "workers/sync_test_support.h"

using namespace kv;
using namespace kv::test;

namespace {

// A small picture: covers and screenshots count only when they decode.
const QByteArray& picture() {
  static const QByteArray bytes = PictureBytes(4, 4, Qt::red);
  return bytes;
}

// A route that holds each request until the test lets it through, and
// counts how many are held at once.
class Gate {
 public:
  // Each matching request raises m_inFlight, records the peak, then sleeps until a permit exists
  // and consumes exactly one; the response is sent only after the lock is released.
  void route(httplib::Server& s) {
    s.Get(R"(/slow/(\d+)\.jpg)", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::unique_lock lock(m_mutex);
        ++m_inFlight;
        m_maxInFlight = std::max(m_maxInFlight, m_inFlight);
        m_cv.wait(lock, [this] { return m_permits > 0; });
        --m_permits;
        --m_inFlight;
      }
      res.set_content(picture().toStdString(), "image/jpeg");
    });
  }
  // Permits accumulate, so allow(3) before any request lets the next three through at once;
  // notify_all wakes every waiter, and those without a permit go back to sleep.
  void allow(int n) {
    {
      std::lock_guard lock(m_mutex);
      m_permits += n;
    }
    m_cv.notify_all();
  }
  int inFlight() const {
    std::lock_guard lock(m_mutex);
    return m_inFlight;
  }
  int maxInFlight() const {
    std::lock_guard lock(m_mutex);
    return m_maxInFlight;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_inFlight = 0;
  int m_maxInFlight = 0;
  int m_permits = 0;
};

class DownloadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFeedbackSink(&sink);
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    QDir().mkpath(app.path() + "LOG");
    QDir().mkpath(app.path() + "TEMP");
  }
  void TearDown() override {
    // Releasing every held request lets the server's handler threads return, since server is
    // destroyed before gate and must be able to shut down.
    gate.allow(1000);
    setFeedbackSink(nullptr);
  }
  QString target(const QString& name) const { return app.path() + "TEMP/" + name; }
  // Polls for up to 30 s until none of the job's tasks is running; false means the wait timed out.
  static bool finished(const std::shared_ptr<DownloadJob>& job) {
    return waitUntil([&] { return job->runningTasks() == 0; }, 30000);
  }

  TempAppDir app;
  ScopedTestCa ca;
  RecordingSink sink;
  Gate gate;
  // Declared after gate so the route's handler captures a gate that already exists when the first
  // request arrives.
  HttpsFixture server{QStringLiteral("127.0.0.1"), [this](httplib::Server& s) { gate.route(s); }};
};

TEST_F(DownloadPoolTest, TheEleventhDownloadWaitsForAFreeSlot) {
  auto job = std::make_shared<DownloadJob>();
  std::atomic<int> returned{0};
  std::atomic<qint64> callerThread{0};
  // The calls run on their own thread because the eleventh GetFileThread is expected to block the
  // caller.
  std::thread caller([&] {
    callerThread = currentThreadId();
    for (int i = 0; i < 11; ++i) {
      GetFileThread(server.url(QStringLiteral("/slow/%1.jpg").arg(i)), target(QStringLiteral("%1.jpg").arg(i)),
                    QStringLiteral("Game"), kDownloadScreenshot, 1, job);
      ++returned;
    }
  });
  // All ten first requests are held at the server and each of those calls has returned, so the ten
  // slots are full.
  ASSERT_TRUE(waitUntil([&] { return gate.inFlight() == 10 && returned == 10; }, 30000));
  // Ten downloads hold every slot: the eleventh call waits for one, asleep,
  // and does not return.
  EXPECT_TRUE(waitForThreadToBlock(callerThread, [&] { return returned == 11; }));
  EXPECT_EQ(returned.load(), 10);
  EXPECT_EQ(gate.inFlight(), 10);

  // One permit finishes one download, frees its slot and lets the blocked eleventh call return.
  gate.allow(1);
  ASSERT_TRUE(waitUntil([&] { return returned == 11; }, 30000));
  gate.allow(100);
  caller.join();
  ASSERT_TRUE(finished(job));
  // The peak of ten shows the pool never ran more than ten transfers at once.
  EXPECT_EQ(gate.maxInFlight(), 10);
  EXPECT_EQ(job->counter(kDownloadScreenshot), 11);
  EXPECT_EQ(job->startedTasks(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(readBytes(target(QStringLiteral("%1.jpg").arg(i))), picture());
}

TEST_F(DownloadPoolTest, AJobWaitsForItsOwnTasksOnly) {
  auto slowJob = std::make_shared<DownloadJob>();
  auto fastJob = std::make_shared<DownloadJob>();
  server.addFile("img/fast.jpg", picture());
  GetFileThread(server.url("/slow/1.jpg"), target("slow.jpg"), "A", kDownloadCover, 1, slowJob);
  ASSERT_TRUE(waitUntil([&] { return gate.inFlight() == 1; }));
  GetFileThread(server.url("/img/fast.jpg"), target("fast.jpg"), "B", kDownloadCover, 1, fastJob);

  // The fast job's wait ends while the other job's download still hangs.
  fastJob->waitForAll();
  EXPECT_EQ(fastJob->counter(kDownloadCover), 1);
  EXPECT_EQ(slowJob->runningTasks(), 1);
  EXPECT_EQ(slowJob->counter(kDownloadCover), 0);
  // With a timeout, waitForAll returns false while a task of this job still runs.
  EXPECT_FALSE(slowJob->waitForAll(50));

  gate.allow(1);
  slowJob->waitForAll();
  EXPECT_EQ(slowJob->counter(kDownloadCover), 1);
  // A job whose tasks have all ended does not wait at all.
  EXPECT_TRUE(slowJob->waitForAll(0));
  EXPECT_TRUE(std::make_shared<DownloadJob>()->waitForAll(0));
}

TEST_F(DownloadPoolTest, CountersByKindAndTheClientIndexMoveOnSuccessOnly) {
  server.addFile("img/a.jpg", picture());
  auto job = std::make_shared<DownloadJob>();
  const int index = HttpClientIndex.load();
  struct Case {
    const char* path;
    const char* file;
    int kind;
  };
  // Four successful transfers of different kinds, then a 404 and a 500 reply.
  const Case cases[] = {
      {"/img/a.jpg", "cover.jpg", kDownloadCover},
      {"/img/a.jpg", "back.jpg", kDownloadBackCover},
      {"/img/a.jpg", "shot.jpg", kDownloadScreenshot},
      {"/img/a.jpg", "tune.nsf", kDownloadMusic},
      {"/fault/404", "missing.jpg", kDownloadCover},
      {"/fault/500", "broken.jpg", kDownloadCover},
  };
  for (const Case& c : cases) GetFileThread(server.url(c.path), target(c.file), "Game", c.kind, 1, job);
  ASSERT_TRUE(finished(job));

  EXPECT_EQ(job->counter(kDownloadCover), 1);
  EXPECT_EQ(job->counter(kDownloadBackCover), 1);
  EXPECT_EQ(job->counter(kDownloadScreenshot), 1);
  EXPECT_EQ(job->counter(kDownloadMusic), 1);
  // Refused replies raise neither the error counter nor the info counter.
  EXPECT_EQ(job->counter(kCountErrors), 0);
  EXPECT_EQ(job->counter(kCountInfo), 0);
  // The client index advances once per successful transfer, 4 here, and not for the refusals.
  EXPECT_EQ(HttpClientIndex.load() - index, 4);
  // A refused reply leaves no file at all, not even a partial one.
  EXPECT_FALSE(QFile::exists(target("missing.jpg")));
  EXPECT_FALSE(QFile::exists(target("broken.jpg")));
  // Only the four arrived files stand in TEMP, with no partial files from the refusals.
  EXPECT_EQ(WithoutTrustBundle(QDir(app.path() + "TEMP").entryList(QDir::Files | QDir::Hidden)).size(), 4);

  // zeroCounters clears all kCounterCount counters, the error and info counters included.
  job->zeroCounters();
  for (int i = 0; i < DownloadJob::kCounterCount; ++i) EXPECT_EQ(job->counter(i), 0);
}

TEST_F(DownloadPoolTest, ABrokenTransferCountsOneErrorAndLeavesNoFile) {
  auto job = std::make_shared<DownloadJob>();
  const QString url = server.url("/fault/drop");
  GetFileThread(url, target("dropped.jpg"), "Game", kDownloadCover, 1, job);
  // A target folder that does not exist is a file error.
  GetFileThread(server.url("/fault/404"), app.path() + "NOFOLDER/x.jpg", "Game", kDownloadCover, 1, job);
  ASSERT_TRUE(finished(job));

  EXPECT_EQ(job->counter(kCountErrors), 2);
  EXPECT_EQ(job->counter(kDownloadCover), 0);
  EXPECT_FALSE(QFile::exists(target("dropped.jpg")));
  EXPECT_EQ(WithoutTrustBundle(QDir(app.path() + "TEMP").entryList(QDir::Files | QDir::Hidden)).size(), 0);
  ASSERT_FALSE(sink.logLines.isEmpty());
  // The log line names the step and quotes the URL, followed by two spaces, and the same text also
  // reaches LOG/sync.log.
  EXPECT_TRUE(sink.logLines.join('\n').contains("ERROR [TGetImage.Execute]: \"" + url + "\"  "));
  EXPECT_TRUE(readBytes(app.path() + "LOG/sync.log").contains("ERROR [TGetImage.Execute]"));
}

TEST_F(DownloadPoolTest, MusicArchivesAreUnpackedForOtherPlatformsThanNes) {
  const QString archive = app.path() + "src/music.7z";
  make7z(archive, {{"Track Folder/01 Title.spc", "title"}, {"Track Folder/02 Stage.spc", "stage"}});
  server.addFile("music/SS/nights.7z", readBytes(archive));
  server.addFile("music/NES/nights.7z", readBytes(archive));

  auto job = std::make_shared<DownloadJob>();
  // Platform 7 unpacks into MUSIC/SS/<game>/, while platform 1 keeps the archive as downloaded.
  GetFileThread(server.url("/music/SS/nights.7z"), target("Nights (E).7z"), "Nights (E)", kDownloadMusic, 7, job);
  GetFileThread(server.url("/music/NES/nights.7z"), target("Nes Game.7z"), "Nes Game", kDownloadMusic, 1, job);
  ASSERT_TRUE(finished(job));
  EXPECT_EQ(job->counter(kDownloadMusic), 2);

  const QString game = app.path() + "MUSIC/SS/Nights (E)/";
  // The unpacked files and the removal of the archive are polled for rather than checked once
  // after finished().
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(game + "02 Stage.spc") && !QFile::exists(target("Nights (E).7z")); },
                        30000));
  EXPECT_EQ(readBytes(game + "01 Title.spc"), "title");
  // The archive's single top folder is dropped, so its tracks sit directly in the game's folder.
  EXPECT_FALSE(QFile::exists(app.path() + "MUSIC/SS/Track Folder"));
  // NES music is kept as it came.
  EXPECT_TRUE(QFile::exists(target("Nes Game.7z")));
  EXPECT_FALSE(QFile::exists(app.path() + "MUSIC/NES"));

  // The same game's music again, its folder already there: it counts as
  // arrived and the folder is left as it is.
  writeFile(game + "01 Title.spc", "the user's own");
  auto again = std::make_shared<DownloadJob>();
  GetFileThread(server.url("/music/SS/nights.7z"), target("Nights (E).7z"), "Nights (E)", kDownloadMusic, 7, again);
  ASSERT_TRUE(finished(again));
  EXPECT_EQ(again->counter(kDownloadMusic), 1);
  // arrived() reports the target path as received even though nothing was unpacked.
  EXPECT_TRUE(again->arrived(target("Nights (E).7z")));
  EXPECT_EQ(readBytes(game + "01 Title.spc"), "the user's own");
}

TEST_F(DownloadPoolTest, MusicUnpackRefusesMembersOutsideTheGameFolder) {
  const QString dir = app.path() + "MUSIC/SS/";
  const QString hostile = target("hostile.7z");
  // The second member's path climbs out of the destination folder.
  writeRaw7z(hostile, {{"Top/ok.spc", "ok"}, {"../../escaped.txt", "evil"}});
  TMusExtract unpack(dir, hostile, "Game");
  // The whole unpack fails: not even the valid member is written and no game folder is created.
  EXPECT_FALSE(unpack.Execute());
  EXPECT_FALSE(QFile::exists(app.path() + "escaped.txt"));
  EXPECT_FALSE(QFile::exists(app.path() + "MUSIC/escaped.txt"));
  EXPECT_FALSE(QFile::exists(dir + "Game"));
  EXPECT_TRUE(QFile::exists(hostile));  // a failed unpack leaves the archive

  // Loose files at the top go into the game's folder; a game name that is a
  // path is refused.
  const QString loose = target("loose.7z");
  make7z(loose, {{"a.spc", "a"}, {"b.spc", "b"}});
  EXPECT_FALSE(TMusExtract(dir, loose, "../Game").Execute());
  EXPECT_TRUE(TMusExtract(dir, loose, "Loose Game").Execute());
  EXPECT_EQ(readBytes(dir + "Loose Game/a.spc"), "a");
  EXPECT_EQ(readBytes(dir + "Loose Game/b.spc"), "b");
  // A successful unpack removes its archive; the failed one above left it in place.
  EXPECT_FALSE(QFile::exists(loose));
}

TEST(CatalogJobLockTest, ASecondJobWaitsForTheFirst) {
  std::atomic<bool> secondIn{false};
  // While first lives, busy() reports the lock as held.
  auto first = std::make_unique<CatalogJobLock>();
  EXPECT_TRUE(CatalogJobLock::busy());
  std::atomic<qint64> secondThread{0};
  std::thread second([&] {
    secondThread = currentThreadId();
    CatalogJobLock lock;
    secondIn = true;
  });
  ASSERT_TRUE(waitUntil([&] { return secondThread != 0; }));
  // The second lock's constructor sleeps and does not get past it until first is released.
  EXPECT_TRUE(waitForThreadToBlock(secondThread, [&] { return secondIn.load(); }));
  EXPECT_FALSE(secondIn.load());
  first.reset();
  second.join();
  EXPECT_TRUE(secondIn.load());
  // Once both locks are destroyed, busy() reports false.
  EXPECT_FALSE(CatalogJobLock::busy());
}

}  // namespace
