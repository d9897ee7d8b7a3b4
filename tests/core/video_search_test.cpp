// The video site's pages read: the game name shortened, the query built
// from the template and the platform patterns, the results and playlist
// readers over recorded-shape pages (limit, cut-off and foreign pages),
// and the thumbnail size.
#include <QString>
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "core/http_client.h"
#include "core/platforms.h"
#include "core/video_search.h"
#include "support/video_site_fixtures.h"

using namespace kv;
using namespace kv::test;

// A name is cut at its first ( or [ after other text, and the blank before the bracket is dropped.
// The cases expect a name that starts with a bracket to be kept whole.
TEST(VideoSearch, GameNamesAreCutBeforeTheirFirstBracket) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Super Mario Bros. (W) [!]", "Super Mario Bros."},
      {"Contra [T+Rus]", "Contra"},
      {"Zelda (E) [b1]", "Zelda"},
      {"(Hack) Mario", "(Hack) Mario"},
      {"[BIOS] Famicom", "[BIOS] Famicom"},
      {"Tetris", "Tetris"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortGameName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(VideoSearch, QueriesReplaceBlanksAndAmpersands) {
  // Blanks become + and & becomes %26, so a name cannot add a field to the query string.
  EXPECT_EQ(QueryText(QStringLiteral("Tom & Jerry")), QStringLiteral("Tom+%26+Jerry"));
  // The template's outer blanks are dropped and %NAME% and %PL% are filled in, joined by +. The
  // extra part is appended without its leading blank, and its %253D is left as it is.
  EXPECT_EQ(TemplateQuery(QStringLiteral(" %NAME% %PL% "), QStringLiteral("Super Mario Bros."), 1,
                          QStringLiteral(" &sp=CAM%253D")),
            QStringLiteral("Super+Mario+Bros.+") + PlatformCode(1) + QStringLiteral("&sp=CAM%253D"));
  // An empty template yields the name followed by the platform word, so A%26B+GameCube for
  // platform 19.
  EXPECT_EQ(TemplateQuery(QString(), QStringLiteral("A&B"), 19, QString()), QStringLiteral("A%26B+GameCube"));
  // A template without %PL% adds no platform, even for a platform other than 0.
  EXPECT_EQ(TemplateQuery(QStringLiteral("%NAME% gameplay"), QStringLiteral("Doom"), 6, QString()),
            QStringLiteral("Doom+gameplay"));
}

TEST(VideoSearch, AnEmptyPartOfTheTemplateLeavesNoStrayPlus) {
  // Platform 0: a video found without a platform has no pattern.
  const struct {
    const char* tmpl;
    const char* title;
    int pl;
    const char* query;
  } cases[] = {
      {"%NAME% %PL%", "ok video 2", 0, "ok+video+2"},
      {"%PL% %NAME%", "Doom", 0, "Doom"},
      {"%NAME%  %PL%  gameplay", "Doom ", 0, "Doom+gameplay"},
      {"%NAME% %PL%", "..Dotted video", 0, "..Dotted+video"},
      {"%NAME% %PL%", "Doom", 1, "Doom+NES"},
  };
  // The blanks left by an empty %PL%, a trailing blank in the title or doubled blanks all
  // collapse. The query then has no + at either end and none doubled, and leading dots in a title
  // stay.
  for (const auto& c : cases)
    EXPECT_EQ(TemplateQuery(QLatin1String(c.tmpl), QLatin1String(c.title), c.pl, QStringLiteral("&sp=x")),
              QLatin1String(c.query) + QStringLiteral("&sp=x"))
        << c.tmpl << " / " << c.title;
}

// Some platforms use their code, some their name, and some a group of alternative names, at times
// with the name itself as one branch.
TEST(VideoSearch, PlatformPatternsFollowTheirTable) {
  EXPECT_EQ(PlatformPattern(2), PlatformCode(2));
  EXPECT_EQ(PlatformPattern(26), PlatformCode(26));
  EXPECT_EQ(PlatformPattern(5), QStringLiteral("(NDS|") + PlatformName(5) + QLatin1Char(')'));
  EXPECT_EQ(PlatformPattern(6), QStringLiteral("SEGA (Genesis|MegaDrive)"));
  EXPECT_EQ(PlatformPattern(8), QStringLiteral("(PS One|PS1|PSX|PlayStation)"));
  EXPECT_EQ(PlatformPattern(33), QStringLiteral("(TurboGrafx|PC Engine) CD"));
  EXPECT_EQ(PlatformPattern(34), QStringLiteral("(FDS|") + PlatformName(34) + QLatin1Char(')'));
  EXPECT_EQ(PlatformPattern(7), PlatformName(7));
}

TEST(VideoSearch, TheResultsPageGivesItsResultsUpToTheLimit) {
  const QString page = QString::fromUtf8(makeResultsPage(20, QStringLiteral("p"), QStringLiteral("https://img")));
  // The size check makes sure the test really runs over a page this large.
  EXPECT_GT(page.size(), 1400000);
  // A limit of 50, above the 20 results, gives all of them in page order.
  const QList<VideoHit> all = ParseResultsPage(page, 50);
  ASSERT_EQ(all.size(), 20);
  EXPECT_EQ(all[0].id, videoHitId(QStringLiteral("p"), 0));
  EXPECT_EQ(all[0].title, QStringLiteral("p video 0"));
  // Result thumbnails are built from the given base, then /vi/, the id and /hq.jpg.
  EXPECT_EQ(all[19].imageUrl, QStringLiteral("https://img/vi/") + videoHitId(QStringLiteral("p"), 19) + QStringLiteral("/hq.jpg"));
  for (int limit : {6, 12, 18}) EXPECT_EQ(ParseResultsPage(page, limit).size(), limit);
}

TEST(VideoSearch, APageWithoutTheExpectedPartsGivesNothing) {
  const QByteArray good = makeResultsPage(5, QStringLiteral("p"), QStringLiteral("https://img"), 20000);
  // cut ends the page just before the first result's title, so no result is complete.
  const QByteArray cut = good.left(good.indexOf("\"title\":{\"runs\""));  // the JSON block ends mid-result
  const struct {
    const char* what;
    QByteArray page;
  } cases[] = {
      {"empty", QByteArray()},
      {"no renderer", "<html><body>Sorry, something went wrong</body></html>"},
      {"no results", makeResultsPage(0, QStringLiteral("p"), QStringLiteral("https://img"), 5000)},
      {"cut off", cut},
      {"no id", QByteArray(good).replace("\"videoId\":", "\"other\":")},
  };
  // Each case must give an empty list: no page, no renderer, no results, a first result cut short,
  // and results whose videoId key was renamed.
  for (const auto& c : cases) EXPECT_TRUE(ParseResultsPage(QString::fromUtf8(c.page), 12).isEmpty()) << c.what;
  // Only the complete results of a page cut after its third one.
  const int third = good.indexOf("{\"videoRenderer\"", good.indexOf("{\"videoRenderer\"", good.indexOf("{\"videoRenderer\"") + 1) + 1);
  // Sixty characters into the third result the page ends, so only the first two are returned.
  EXPECT_EQ(ParseResultsPage(QString::fromUtf8(good.left(third + 60)), 12).size(), 2);
}

TEST(VideoSearch, ThePlaylistPageGivesItsEntries) {
  bool ok = false;
  const QList<VideoHit> hits = ParsePlaylistPage(QString::fromUtf8(makePlaylistPage(4, QStringLiteral("l"))),
                                                 QStringLiteral("https://img"), &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(hits.size(), 4);
  EXPECT_EQ(hits[3].title, QStringLiteral("l entry 3"));
  // Playlist thumbnails end in /mqdefault.jpg, unlike the /hq.jpg of the results page.
  EXPECT_EQ(hits[3].imageUrl, QStringLiteral("https://img/vi/") + videoHitId(QStringLiteral("l"), 3) + QStringLiteral("/mqdefault.jpg"));
  const QByteArray page = makePlaylistPage(4, QStringLiteral("l"));
  // The second bad page loses one closing brace before autoplay. Both bad pages must give nothing
  // and set ok to false.
  for (const QByteArray& bad : {QByteArray("<html></html>"), QByteArray(page).replace("]}},\"autoplay\"", "]},\"autoplay\"")}) {
    EXPECT_TRUE(ParsePlaylistPage(QString::fromUtf8(bad), QStringLiteral("https://img"), &ok).isEmpty());
    EXPECT_FALSE(ok);
  }
  // An entry without its members ends the list there.
  const QList<VideoHit> part =
      ParsePlaylistPage(QString::fromUtf8(QByteArray(page).replace("\"simpleText\":\"l entry 2\"", "\"runs\":[]")),
                        QStringLiteral("https://img"), &ok);
  // Entry 2's title is replaced by empty runs, so entries 0 and 1 remain.
  EXPECT_EQ(part.size(), 2);
}

TEST(VideoSearch, ThumbnailsAreScaledToFit) {
  // The cases expect a wide picture scaled to width 150 and a tall one to height 84, with the
  // other side rounded. For example, 480x360 gives 360*150/480 = 112.5, so 113, and 90x160 gives
  // 90*84/160 = 47.25, so 47.
  EXPECT_EQ(ThumbSize(QSize(90, 160)), QSize(47, 84));
  EXPECT_EQ(ThumbSize(QSize(320, 180)), QSize(150, 84));
  EXPECT_EQ(ThumbSize(QSize(480, 360)), QSize(150, 113));
  // A zero side gives the invalid QSize().
  EXPECT_EQ(ThumbSize(QSize(0, 10)), QSize());
}

// The thumbnail tasks each borrow the shared client while they fetch: tasks
// running at the same time never hold the same client.
TEST(VideoSearch, TasksRunningTogetherNeverShareAClient) {
  constexpr int kTasks = 12;
  // Each thread writes only its own slot, and the shared_ptr there keeps the client held after the
  // thread ends.
  std::vector<std::shared_ptr<HttpClient>> held(kTasks);
  std::latch allHold(kTasks);
  std::vector<std::thread> tasks;
  for (int i = 0; i < kTasks; ++i)
    tasks.emplace_back([&, i] {
      held[static_cast<size_t>(i)] = SharedHttpClient();
      // No thread finishes until all twelve have taken a client, so all twelve are held at the
      // same time.
      allHold.arrive_and_wait();
    });
  for (auto& t : tasks) t.join();
  std::set<HttpClient*> distinct;
  for (const auto& c : held) distinct.insert(c.get());
  // Twelve distinct pointers mean no two threads got the same client.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kTasks));
}
