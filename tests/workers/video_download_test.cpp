// The download job against a stand-in yt-dlp that prints real progress
// lines, writes its -o target, reports "ERROR:" or sleeps until stopped.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/http_client.h"
#include "workers/video_download.h"
#include "support/test_app.h"
#include "support/video_fixtures.h"

using namespace kv;
using namespace kv::test;

namespace {

class VideoDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_video = m_dir.path() + QStringLiteral("/src.mkv");
    ASSERT_TRUE(makeTestVideo(m_video, 1.0));
    m_tool = m_dir.path() + QStringLiteral("/yt-dlp");
    m_log = m_dir.path() + QStringLiteral("/calls.log");
    writeStandInYtDlp(m_tool, m_video, m_log);
  }
  VideoDownloadOptions options(const QString& url) const {
    VideoDownloadOptions o;
    o.ytDlp = m_tool;
    o.ffmpegLocation = QStringLiteral("/usr/bin/ffmpeg");
    o.url = url;
    o.target = m_dir.path() + QStringLiteral("/VIDEOS/NES/it's a \"title\".mkv");
    o.title = QStringLiteral("t");
    return o;
  }
  static bool runToEnd(VideoDownloadJob& job, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    job.start();
    while (!job.isFinished() && t.elapsed() < scaledTimeout(ms)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return job.isFinished();
  }
  QString log() const {
    QFile f(m_log);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }
  QTemporaryDir m_dir;
  QString m_video, m_tool, m_log;
};

}  // namespace

TEST(VideoDownloadParts, ProgressLinesGiveThePercentage) {
  const struct {
    const char* line;
    int pct;
  } cases[] = {
      {"[download]  42.3% of 10.00MiB at 1.00MiB/s ETA 00:05", 42},
      {"[download] 100% of 10.00MiB in 00:10", -1},  // one blank: not a progress line
      {"[download]  100.0% of 10.00MiB", 100},
      {"[Merger] Merging formats", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(VideoDownloadProgress(QLatin1String(c.line)), c.pct) << c.line;
}

TEST_F(VideoDownloadTest, ProgressThenTheFileAndArgumentsAsAList) {
  VideoDownloadJob job(options(QStringLiteral("http://127.0.0.1:1/watch?v=ok1")));
  QSignalSpy spy(&job, &VideoDownloadJob::progress);
  ASSERT_TRUE(runToEnd(job));
  const VideoDownloadResult& r = job.result();
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(r.stopped);
  EXPECT_TRUE(r.fileExists);
  EXPECT_EQ(QFileInfo(job.options().target).size(), QFileInfo(m_video).size());
  QList<int> seen;
  for (const auto& a : spy) seen << a.at(0).toInt();
  EXPECT_EQ(seen, (QList<int>{5, 37, 80, 100}));
  // The target with its quotes arrived as one argument, after "-o".
  EXPECT_TRUE(log().contains(QStringLiteral("|-o|") + job.options().target + QStringLiteral("|-f|")));
  EXPECT_TRUE(log().contains(QStringLiteral("|--|http://127.0.0.1:1/watch?v=ok1|")));
}

TEST_F(VideoDownloadTest, AnErrorIsSeenInTheOutput) {
  VideoDownloadJob job(options(QStringLiteral("http://127.0.0.1:1/watch?v=error")));
  ASSERT_TRUE(runToEnd(job));
  EXPECT_TRUE(job.result().error);
  EXPECT_TRUE(job.result().output.contains(QStringLiteral("ERROR: [youtube] unavailable video")));
  EXPECT_FALSE(job.result().fileExists);
}

TEST_F(VideoDownloadTest, StopEndsThisJobAndItsToolOnly) {
  VideoDownloadJob sleeper(options(QStringLiteral("http://127.0.0.1:1/watch?v=sleep")));
  VideoDownloadOptions o = options(QStringLiteral("http://127.0.0.1:1/watch?v=ok2"));
  o.target = m_dir.path() + QStringLiteral("/VIDEOS/NES/other.mkv");
  VideoDownloadJob other(o);
  QSignalSpy started(&sleeper, &VideoDownloadJob::progress);
  sleeper.start();
  ASSERT_TRUE(started.wait(scaledTimeout(20000)));
  sleeper.stop();
  ASSERT_TRUE(runToEnd(other));
  EXPECT_TRUE(other.result().fileExists);
  EXPECT_FALSE(other.result().stopped);
  ASSERT_TRUE(sleeper.wait(scaledTimeout(20000)));
  EXPECT_TRUE(sleeper.result().stopped);
}

TEST_F(VideoDownloadTest, AnExistingFileIsNotFetchedAgain) {
  VideoDownloadOptions o = options(QStringLiteral("http://127.0.0.1:1/watch?v=ok3"));
  QDir().mkpath(QFileInfo(o.target).path());
  QFile::copy(m_video, o.target);
  VideoDownloadJob job(o);
  ASSERT_TRUE(runToEnd(job));
  EXPECT_TRUE(job.result().skipped);
  EXPECT_TRUE(log().isEmpty());
}

// The proxy's password goes to the tool through its environment: never on
// its command line.
TEST_F(VideoDownloadTest, ProxyPasswordNeverOnTheCommandLine) {
  VideoDownloadOptions o = options(QStringLiteral("http://127.0.0.1:1/watch?v=ok4"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://user:s3cr%40t@127.0.0.1:3128"));
  o.environment = env;
  VideoDownloadJob job(o);
  ASSERT_TRUE(runToEnd(job));
  const QString calls = log();
  const QString argsPart = calls.section(QStringLiteral(" proxy="), 0, 0);
  EXPECT_FALSE(argsPart.contains(QStringLiteral("s3cr")));
  EXPECT_TRUE(calls.contains(QStringLiteral(" proxy=http://user:s3cr%40t@127.0.0.1:3128")));
  // Without credentials the address may stand among the arguments, before the format.
  o.proxyArgument = QStringLiteral("--proxy=http://127.0.0.1:3128");
  const QStringList args = VideoDownloadArguments(o);
  EXPECT_EQ(args.indexOf(o.proxyArgument), 2);
  EXPECT_LT(args.indexOf(o.proxyArgument), args.indexOf(QStringLiteral("--merge-output-format")));
}
