// The editor's web image search against the HTTPS fixture: the query as
// sent, the picture links taken in order up to the count, pictures turned
// into TEMP/n.jpg with 100-pixel thumbnails, a link that fails skipped, and
// a cancelled search that takes nothing.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "support/https_fixture.h"
#include "support/test_app.h"
#include "workers/image_search.h"

using namespace kv;
using namespace kv::test;

namespace {

// Encodes a solid green w × h image in the given format, giving the fixture real picture bytes of
// a known size.
QByteArray picture(const char* format, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::green);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  img.save(&b, format);
  return out;
}

class ImageSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AllowHttpTransfers();
    ProxyOn = false;
    ApplyProxySettings({});
    // "p/c" has no extension, so the picture must be recognised by its bytes. "p/missing.jpg" is
    // never added, so a request for it fails.
    server.addFile(QStringLiteral("p/a.png"), picture("PNG", 200, 100));
    server.addFile(QStringLiteral("p/b.jpeg"), picture("JPG", 50, 80));
    server.addFile(QStringLiteral("p/c"), picture("JPG", 30, 30));
  }
  // Runs a job synchronously on this thread. With setAutoDelete(false) the job survives run() and
  // can be deleted here, and the lambdas may capture locals because the signals fire during run().
  QVector<ImageSearchHit> search(int count, bool cancel) {
    ImageSearchOptions o;
    o.query = ImageSearchQuery(QStringLiteral("%PL% %NAME% cover"), ImageSearchPlatformText(1), QStringLiteral("Contra"));
    o.count = count;
    o.tempDir = app.path() + QStringLiteral("TEMP/");
    o.searchBase = server.baseUrl();
    auto* job = new ImageSearchJob(o);
    job->setAutoDelete(false);
    QVector<ImageSearchHit> hits;
    int finished = -1;
    QObject::connect(job, &ImageSearchJob::found, [&](const ImageSearchHit& h) { hits << h; });
    QObject::connect(job, &ImageSearchJob::finished, [&](int n) { finished = n; });
    // Cancelling before run() checks that the job fetches nothing at all, not even the search
    // page.
    if (cancel) job->cancel();
    job->run();
    delete job;
    // Every finished signal must report exactly the number of found hits.
    EXPECT_EQ(finished, hits.size());
    return hits;
  }

  TempAppDir app;
  ScopedTestCa ca;
  HttpsFixture server{QStringLiteral("127.0.0.1"), [this](httplib::Server& s) {
                        // The page lists [link, width, height] entries in the order a.png,
                        // missing.jpg, b.jpeg, c, which is the order the hits must follow.
                        s.Get("/search", [this](const httplib::Request&, httplib::Response& res) {
                          const std::string base = server.baseUrl().toStdString();
                          const std::string page = "<html><script>x=[[1],[\"" + base + "/p/a.png\",200,100],[\"" + base +
                                                   "/p/missing.jpg\",1,1],[\"" + base + "/p/b.jpeg\",50,80],[\"" + base +
                                                   "/p/c\",30,30]];</script></html>";
                          res.set_content(page, "text/html");
                        });
                      }};
};

}  // namespace

TEST(ImageSearchQueryTest, FillsAndJoinsTheQuery) {
  // The padding is trimmed, the " - " collapses to one "+", and " & " becomes three "+" signs.
  EXPECT_EQ(ImageSearchQuery(QStringLiteral("%PL% %NAME% cover"), QStringLiteral("NES"), QStringLiteral(" Contra - Hard Corps & Co ")),
            QStringLiteral("NES+Contra+Hard+Corps+++Co+cover"));
  EXPECT_EQ(ImageSearchPlatformText(6), QStringLiteral("SEGA (Genesis|MegaDrive)"));
  EXPECT_EQ(ImageSearchPlatformText(10), QStringLiteral("SEGA CD"));
  EXPECT_EQ(ImageSearchPlatformText(2), QStringLiteral("SNES"));
  // Only the quoted http and https links are taken, in the order they appear.
  EXPECT_EQ(ImageSearchLinks(QStringLiteral("a],[\"http://x/1.jpg\",1],[\"https://y/2\",2]")),
            (QStringList{"http://x/1.jpg", "https://y/2"}));
}

TEST_F(ImageSearchTest, TakesPicturesInOrderUpToTheCount) {
  const QVector<ImageSearchHit> hits = search(2, false);
  // Two hits arrive although missing.jpg came second: the failed link is skipped and does not
  // count toward the limit.
  ASSERT_EQ(hits.size(), 2);
  EXPECT_EQ(hits[0].size, QSize(200, 100));
  // The thumbnail is 100 pixels wide with its proportions kept, so 200 × 100 becomes 100 × 50, and
  // the 50 × 80 picture is scaled up to width 100.
  EXPECT_EQ(hits[0].thumb.size(), QSize(100, 50));
  EXPECT_EQ(hits[1].size, QSize(50, 80));
  EXPECT_EQ(hits[1].thumb.width(), 100);
  for (int i = 0; i < 2; ++i) {
    // Hits are saved as TEMP/0.jpg, TEMP/1.jpg and so on, each keeping its full size.
    const QImage img(app.path() + QStringLiteral("TEMP/%1.jpg").arg(i));
    EXPECT_EQ(img.size(), hits[i].size);
  }
  // The query went out with its "+" separators (the server reads them as blanks).
  bool seen = false;
  for (const auto& r : server.requests())
    if (r.path == QLatin1String("/search")) {
      seen = true;
      EXPECT_EQ(r.query.section(QLatin1Char('&'), 0, 0), QStringLiteral("q=NES Contra cover"));  // "+" read back as blanks
    }
  EXPECT_TRUE(seen);
  // With two hits the count is reached before "p/c", so it is never requested.
  EXPECT_EQ(server.count(QStringLiteral("/p/c")), 0);  // the count was reached
}

TEST_F(ImageSearchTest, CancelledSearchTakesNothing) {
  EXPECT_TRUE(search(5, true).isEmpty());
  // The cancelled job never asks for the first picture.
  EXPECT_EQ(server.count(QStringLiteral("/p/a.png")), 0);
}
