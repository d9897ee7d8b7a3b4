// The chat page view on its own: lines added at the end or the start of a
// shown page, the page rendered whole, and a burst shown in turns of the
// event loop.
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

#include "media/chat/chat_format.h"
#include "ui/chat/chat_page.h"

using namespace kv;

namespace {

QString line(const QString& nick, const QString& text) {
  RoomMessage m;
  m.colour = QStringLiteral("NAVY");
  m.text = text;
  return RoomLineHtml(nick, m);
}

struct View {
  std::unique_ptr<QTextBrowser> browser = std::make_unique<QTextBrowser>();
  std::unique_ptr<ChatPage> page = std::make_unique<ChatPage>(browser.get());
  View() {
    browser->resize(400, 200);
    browser->show();
  }
  // The page's lines, without the blanks the HTML reader leaves at their ends.
  QStringList lines() const {
    QStringList all = browser->toPlainText().split(QLatin1Char('\n'));
    for (QString& l : all) l = l.trimmed();
    return all;
  }
  QTextDocument* doc() const { return browser->document(); }
  // The formats of the page's text, fragment by fragment.
  QList<QTextCharFormat> formats() const {
    QList<QTextCharFormat> all;
    for (QTextBlock b = doc()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) all << it.fragment().charFormat();
    return all;
  }
  void settle() {
    for (int turns = 0; turns < 10000 && page->pending() > 0; ++turns) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
};

}  // namespace

TEST(ChatPage, LinesAppendedAtTheEndKeepTheirLinksPicturesAndFormattingOneBlockEach) {
  View v;
  v.page->append(line(QStringLiteral("ann"), QStringLiteral("first :-) [b]bold[/b]")), false, 2);
  v.page->append(line(QStringLiteral("bob"), QStringLiteral("see https://example.org/a?b=1 now")), false, 2);
  v.page->append(line(QStringLiteral("ann"), QStringLiteral("two\nlines")), false, 2);
  v.settle();
  EXPECT_EQ(v.lines(), (QStringList{QStringLiteral("ann: first \uFFFC bold"),
                                    QStringLiteral("bob: see https://example.org/a?b=1 now"), QStringLiteral("ann: two"),
                                    QStringLiteral("lines")}));
  EXPECT_EQ(v.doc()->blockCount(), 4);
  // Pictures are inline pictures: no text object per picture, which the
  // view would walk on every later edit.
  EXPECT_TRUE(v.doc()->rootFrame()->childFrames().isEmpty());
  bool smiley = false, bold = false, web = false, name = false;
  for (const QTextCharFormat& f : v.formats()) {
    EXPECT_EQ(f.objectIndex(), -1);
    if (f.isImageFormat()) {
      smiley = smiley || f.toImageFormat().name() == SmileImageName(16);
      EXPECT_FALSE(v.doc()->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name())).isNull());
    }
    bold = bold || f.fontWeight() >= QFont::Bold;
    web = web || (f.isAnchor() && f.anchorHref() == QStringLiteral("https://example.org/a?b=1"));
    name = name || (f.isAnchor() && f.anchorHref() == QStringLiteral("#ann"));
  }
  EXPECT_TRUE(smiley);
  EXPECT_TRUE(bold);
  EXPECT_TRUE(web);
  EXPECT_TRUE(name);
}

TEST(ChatPage, APeersMarkupStaysText) {
  View v;
  v.page->append(line(QStringLiteral("peer"), QStringLiteral("<script>alert(1)</script> <a href=\"javascript:x()\">y</a>")),
                 false, 2);
  v.settle();
  EXPECT_EQ(v.lines(), QStringList{QStringLiteral("peer: <script>alert(1)</script> <a href=\"javascript:x()\">y</a>")});
  const QString html = v.browser->toHtml();
  EXPECT_FALSE(html.contains(QStringLiteral("<script")));
  EXPECT_FALSE(html.contains(QStringLiteral("href=\"javascript")));
}

TEST(ChatPage, NewestFirstPutsEachLineOnTopOfTheShownPage) {
  View v;
  v.page->render(line(QStringLiteral("a"), QStringLiteral("old 2")) + QStringLiteral("<br />\r\n") +
                     line(QStringLiteral("a"), QStringLiteral("old 1")),
                 2);
  // Two lines in one turn and one in the next.
  v.page->append(line(QStringLiteral("b"), QStringLiteral("new 1")), true, 2);
  v.page->append(line(QStringLiteral("b"), QStringLiteral("new 2")), true, 2);
  v.settle();
  v.page->append(line(QStringLiteral("b"), QStringLiteral("new 3")), true, 2);
  v.settle();
  EXPECT_EQ(v.lines(), (QStringList{QStringLiteral("b: new 3"), QStringLiteral("b: new 2"), QStringLiteral("b: new 1"),
                                    QStringLiteral("a: old 2"), QStringLiteral("a: old 1")}));
  EXPECT_EQ(v.browser->verticalScrollBar()->value(), 0);
}

TEST(ChatPage, ABurstEndsOnThePageInOrderScrolledToTheBottom) {
  View v;
  for (int i = 0; i < 300; ++i) v.page->append(line(QStringLiteral("p"), QStringLiteral("m%1 :-)").arg(i)), false, 2);
  EXPECT_EQ(v.page->pending(), 300);  // nothing is shown before the event loop turns
  v.settle();
  ASSERT_EQ(v.page->pending(), 0);
  const QStringList shown = v.lines();
  ASSERT_EQ(shown.size(), 300);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(shown.at(i), QStringLiteral("p: m%1 \uFFFC").arg(i));
  EXPECT_GT(v.browser->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(v.browser->verticalScrollBar()->value(), v.browser->verticalScrollBar()->maximum());
  EXPECT_TRUE(v.doc()->rootFrame()->childFrames().isEmpty());
}

TEST(ChatPage, RenderReplacesThePageAndAClearedViewStartsAgain) {
  View v;
  v.page->append(line(QStringLiteral("x"), QStringLiteral("gone")), false, 2);
  v.settle();
  // The whole page again at another size, as the font size control does.
  const QString whole = line(QStringLiteral("a"), QStringLiteral("one :-)")) + QStringLiteral("<br />\r\n") +
                        line(QStringLiteral("b"), QStringLiteral("two"));
  v.page->render(whole, 4);
  EXPECT_EQ(v.lines(), (QStringList{QStringLiteral("a: one \uFFFC"), QStringLiteral("b: two")}));
  qreal big = 0;
  for (const QTextCharFormat& f : v.formats()) big = std::max(big, f.font().pointSizeF());
  v.page->render(whole, 1);
  qreal small = 0;
  for (const QTextCharFormat& f : v.formats()) small = std::max(small, f.font().pointSizeF());
  EXPECT_GT(big, small);
  // Nothing to show leaves the page as it is.
  v.page->render(QStringLiteral(" \r\n "), 2);
  EXPECT_EQ(v.lines().size(), 2);

  // The view cleared by its owner (log-out) loses its pictures; the next
  // line brings them back.
  v.browser->clear();
  v.page->append(line(QStringLiteral("c"), QStringLiteral("again :-(")), false, 2);
  v.settle();
  EXPECT_EQ(v.lines(), QStringList{QStringLiteral("c: again \uFFFC")});
  EXPECT_FALSE(v.doc()->resource(QTextDocument::ImageResource, QUrl(SmileImageName(17))).isNull());
}

// Every smiley code has a face of its own: a 20x20 picture, drawn (not
// empty), and no two codes share one picture. Numbers outside the list give
// nothing.
TEST(ChatPage, EverySmileyCodeHasAPictureOfItsOwn) {
  QList<QImage> seen;
  for (int n = 1; n <= kSmileCount; ++n) {
    SCOPED_TRACE(XMPPSmileIntToStr(n).toStdString());
    const QImage img = SmileyPixmap(n).toImage();
    ASSERT_EQ(img.size(), QSize(20, 20));
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) > 128;
    EXPECT_GT(opaque, 150);  // the face itself covers about 230 of the 400 pixels
    for (int i = 0; i < seen.size(); ++i)
      EXPECT_NE(seen[i], img) << "same picture as " << XMPPSmileIntToStr(i + 1).toStdString();
    seen << img;
  }
  EXPECT_TRUE(SmileyPixmap(0).isNull());
  EXPECT_TRUE(SmileyPixmap(kSmileCount + 1).isNull());
}
