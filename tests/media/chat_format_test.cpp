// The chat's texts: what a peer writes is shown as text with the program's
// own formatting only, entities are decoded before escaping, and the wire
// formats of room and private messages.
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include "core/database.h"
#include "media/chat/chat_format.h"
#include "media/chat/chat_history.h"
#include "support/test_app.h"

using namespace kv;

namespace {

// No element of the page may come from the peer: only the program's own
// tags are allowed, and no attribute but these.
void expectOnlyOwnMarkup(const QString& html) {
  // Captures what stands between each '<' and the next '>', so every tag in the page is checked,
  // closing tags included.
  static const QRegularExpression tag(QStringLiteral("<([^>]*)>"));
  // Anchored at both ends: a tag passes only if its whole text is one of these forms, so "font
  // color=\"RED\" onclick=\"x\"" fails while "font color=\"RED\"" and "img
  // src=\"kvsmile:s16.gif\"" pass.
  static const QRegularExpression own(QStringLiteral(
      "^(/?(b|i|u|font|a)|br|br /|img src=\"kvsmile:s\\d+\\.gif\"|font color=\"[A-Z]+\"|font size=\"-3\"|"
      "a href=\"(#[^\"]*|https?://[^\"]*)\"( title=\"[^\"]*\")?)$"));
  for (auto it = tag.globalMatch(html); it.hasNext();) {
    const QString t = it.next().captured(1);
    EXPECT_TRUE(own.match(t).hasMatch()) << "foreign tag <" << t.toStdString() << "> in " << html.toStdString();
  }
  // The text "javascript:" may stay in the page as plain words; the check fails only when it also
  // appears as the start of an href.
  EXPECT_FALSE(html.contains(QStringLiteral("javascript:"), Qt::CaseInsensitive) &&
               html.contains(QStringLiteral("href=\"javascript"), Qt::CaseInsensitive));
}

}  // namespace

TEST(ChatFormatTest, PeerMarkupIsInert) {
  // Raw tags, entity-escaped tags, double-escaped entities, script links and attributes slipped
  // into bracket codes; each must come out as text.
  const char* const cases[] = {
      "<script>alert(1)</script>",
      "<img src=x onerror=alert(1)>",
      "&lt;script&gt;alert(1)&lt;/script&gt;",  // decoded once, then escaped: still text
      "&amp;lt;b&amp;gt;",
      "<a href=\"javascript:alert(1)\">x</a>",
      "javascript:alert(1) http://ok.example/a",
      "<b onclick=\"x()\">bold</b> [b]fine[/b]",
      "\"><script>x</script>",
  };
  for (const char* c : cases) {
    const QString html = XMPPPrepareHTML(QString::fromUtf8(c));
    expectOnlyOwnMarkup(html);
    EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive)) << c;
  }
  // "&lt;b&gt;x" is decoded once to "<b>x" and then escaped again, so the result equals the input
  // and no bold tag appears.
  EXPECT_EQ(XMPPPrepareHTML(QStringLiteral("&lt;b&gt;x")), QStringLiteral("&lt;b&gt;x"));
  // Bracket codes are the program's own formatting and are the only way to get b, i and u tags.
  EXPECT_EQ(XMPPPrepareHTML(QStringLiteral("[b]x[/b] [i]y[/i] [u]z[/u]")),
            QStringLiteral("<b>x</b> <i>y</i> <u>z</u>"));
}

TEST(ChatFormatTest, OnlyHttpAndHttpsLinksAndTheFirstOnly) {
  const QString link = QStringLiteral("https://example.org/") + QString(40, QLatin1Char('a'));  // 60 characters
  const QString html = XMPPPrepareHTML(QStringLiteral("see ") + link + QStringLiteral(" and http://two.example/ :-)"));
  // The visible text of a link is cut to its first 35 characters; the href keeps the whole
  // address.
  EXPECT_TRUE(html.contains(QStringLiteral(">") + link.left(35) + QStringLiteral("</a>"))) << html.toStdString();
  EXPECT_EQ(html.count(QStringLiteral("<a ")), 1);
  // ":-)" is smile 16, so it becomes the image s16.gif.
  EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"kvsmile:s16.gif\">")));
  // A link needs the scheme http or https followed by "//" and a host; "http:/nohost" has one
  // slash and stays text.
  for (const char* bad : {"httpx://a.b/", "javascript:alert(1)", "http:/nohost", "file:///etc/passwd"})
    EXPECT_FALSE(XMPPPrepareHTML(QString::fromUtf8(bad)).contains(QStringLiteral("<a "))) << bad;

  EXPECT_EQ(ClassifyChatLink(QStringLiteral("https://a.example/x")).kind, ChatLink::Kind::Web);
  EXPECT_EQ(ClassifyChatLink(QStringLiteral("http://a.example")).kind, ChatLink::Kind::Web);
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "ftp://a.example/", "about:blank", "data:text/html,x"})
    EXPECT_EQ(ClassifyChatLink(QString::fromUtf8(bad)).kind, ChatLink::Kind::None) << bad;
  // A name link is "#" plus the percent-encoded nick; ClassifyChatLink decodes it back, spaces and
  // Cyrillic included.
  const ChatLink name = ClassifyChatLink(QStringLiteral("#") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Бо б"))));
  EXPECT_EQ(name.kind, ChatLink::Kind::Name);
  EXPECT_EQ(name.value, QStringLiteral("Бо б"));
}

TEST(ChatFormatTest, RoomMessageRoundTripAndForeignForms) {
  // The text's own "<i>" markup is dropped: only "hi :-)" reaches the body.
  const QString body = RoomMessageBody(QStringLiteral("anna"), QStringLiteral("RED"), QStringLiteral("bob"),
                                       QStringLiteral("<i>hi</i> :-)"));
  EXPECT_EQ(body, QStringLiteral("<a href=\"#anna\"><font color=\"RED\"><b>anna</b></font></a>"
                                 "<font size=\"-3\">></font><b>bob</b>: hi :-)"));
  const RoomMessage m = ParseRoomMessage(body);
  EXPECT_EQ(m.colour, QStringLiteral("RED"));
  EXPECT_EQ(m.toUser, QStringLiteral("bob"));
  EXPECT_EQ(m.text, QStringLiteral("hi :-)"));
  // With no recipient, the body holds no recipient part and the parsed toUser is empty.
  EXPECT_EQ(ParseRoomMessage(RoomMessageBody(QStringLiteral("a"), QStringLiteral("BLUE"), {}, QStringLiteral("x"))).toUser,
            QString());

  // A colour word with quotes and the peer's own markup stay inert.
  const QString evil = QStringLiteral(
      "<a href=\"#x\"><font color=\"RED\" onmouseover=\"x()\"><b>x</b></font></a>: <script>y</script>");
  // The font tag carries an extra attribute, so its colour is not taken and falls back to BLACK.
  const RoomMessage e = ParseRoomMessage(evil);
  EXPECT_EQ(e.colour, QStringLiteral("BLACK"));
  // The line is built from the nick given here and the parsed colour and text; the body's own link
  // and name are not used.
  const QString line = RoomLineHtml(QStringLiteral("mallory"), e);
  expectOnlyOwnMarkup(line);
  EXPECT_TRUE(line.startsWith(QStringLiteral("<a href=\"#mallory\"><font color=\"BLACK\"><b>mallory</b>")));
  // The name shown is the sender's nick in the room, not what the body claims.
  EXPECT_FALSE(line.contains(QStringLiteral("#x\"")));
}

TEST(ChatFormatTest, ColourWordsAndPrivateBodies) {
  // Letter-only words are upper-cased; quotes, the empty word and hex values all give BLACK.
  const std::pair<const char*, const char*> words[] = {
      {"RED", "RED"}, {"maroon", "MAROON"}, {"RED\" onclick=\"x", "BLACK"}, {"", "BLACK"}, {"#FF0000", "BLACK"}};
  for (const auto& [in, out] : words) EXPECT_EQ(ColourWord(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

  // With colour on, the body is the upper-cased colour, "#", then the text; with it off, the text
  // alone.
  EXPECT_EQ(PrivateMessageBody(QStringLiteral("navy"), QStringLiteral("a#b"), true), QStringLiteral("NAVY#a#b"));
  EXPECT_EQ(PrivateMessageBody(QStringLiteral("navy"), QStringLiteral("a#b"), false), QStringLiteral("a#b"));
  // Only the first "#" splits colour from text, so "NAVY#a#b" keeps "a#b" whole.
  const PrivateMessage p = ParsePrivateMessage(QStringLiteral("NAVY#a#b"), true);
  EXPECT_EQ(p.colour, QStringLiteral("NAVY"));
  EXPECT_EQ(p.text, QStringLiteral("a#b"));  // nothing after a second "#" is lost
  EXPECT_EQ(ParsePrivateMessage(QStringLiteral("NAVY#a"), false).text, QStringLiteral("NAVY#a"));
  // The text is escaped ("<" becomes "&lt;") and the line ends with "<br />" and CRLF.
  EXPECT_EQ(PrivateLineHtml(QStringLiteral("bob"), QStringLiteral("GREEN"), QStringLiteral("x<y")),
            QStringLiteral("<font color=\"GREEN\"><b>bob</b></font>: x&lt;y<br />\r\n"));
}

TEST(ChatFormatTest, SmileCodesInOrder) {
  // Codes are numbered from 1 to kSmileCount; numbers outside that range give an empty string.
  ASSERT_EQ(SmileCodes().size(), kSmileCount);
  EXPECT_EQ(XMPPSmileIntToStr(1), QStringLiteral("*BYE*"));
  EXPECT_EQ(XMPPSmileIntToStr(16), QStringLiteral(":-)"));
  EXPECT_EQ(XMPPSmileIntToStr(29), QStringLiteral("*eat licklips*"));
  EXPECT_EQ(XMPPSmileIntToStr(0), QString());
  EXPECT_EQ(XMPPSmileIntToStr(30), QString());
  // Each code, run through XMPPPrepareHTML, must yield its own image name.
  for (int n = 1; n <= kSmileCount; ++n)
    EXPECT_TRUE(XMPPPrepareHTML(XMPPSmileIntToStr(n)).contains(SmileImageName(n))) << n;
  // Case-sensitive.
  EXPECT_FALSE(XMPPPrepareHTML(QStringLiteral("*bye*")).contains(QStringLiteral("<img")));
}

TEST(ChatHistoryTest, StoresBoundUtf8TextPerProfileAndCleansByPartner) {
  kv::test::TempAppDir app;
  app.createDatabases();
  Database db(app.path() + QStringLiteral("DB/GAMES.DB"));
  // Quotes and an SQL fragment must come back unchanged, which holds only if the text is bound
  // rather than pasted into the query.
  const QString tricky = QStringLiteral("it's \"Ёж\" '); DROP TABLE xmpp; --");
  XMPPSetPrivateInfo(db, QStringLiteral("me"), QStringLiteral("o'neil"), QStringLiteral("me"), tricky, QStringLiteral("RED"));
  XMPPSetPrivateInfo(db, QStringLiteral("me"), QStringLiteral("me"), QStringLiteral("o'neil"), QStringLiteral("ответ"), {});
  // A row of another profile with the same partner; it must not show in "me"'s history.
  XMPPSetPrivateInfo(db, QStringLiteral("other"), QStringLiteral("o'neil"), QStringLiteral("other"), QStringLiteral("x"), {});
  // With false, rows come back oldest first; with true, the newest row comes first.
  const auto rows = PrivateHistory(db, QStringLiteral("me"), QStringLiteral("o'neil"), false);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].msg, tricky);
  EXPECT_EQ(rows[1].msg, QStringLiteral("ответ"));
  EXPECT_EQ(PrivateHistory(db, QStringLiteral("me"), QStringLiteral("o'neil"), true)[0].msg, QStringLiteral("ответ"));
  const QString page = XMPPGetPrivateInfo(db, QStringLiteral("me"), QStringLiteral("o'neil"), false);
  // The apostrophe may be escaped as "&#39;" or left as is; either form is accepted.
  EXPECT_TRUE(page.contains(QStringLiteral("<font color=\"BLACK\"><b>o&#39;neil</b>")) ||
              page.contains(QStringLiteral("<font color=\"BLACK\"><b>o'neil</b>")))
      << page.toStdString();
  EXPECT_EQ(PrivatePartners(db, QStringLiteral("me")), QStringList{QStringLiteral("o'neil")});
  // Cleaning goes by partner alone, so the "other" profile's row is removed too and the table ends
  // empty.
  CleanPrivateHistory(db, QStringLiteral("o'neil"));
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM xmpp")).toInt(), 0);
}
