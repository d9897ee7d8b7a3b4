/*
 * Checks WBLoadHTML and the colours it gives the page: entities in the fragment are decoded, the
 * style block stays out of the visible text, and the table becomes a QTextTable frame. The colours
 * come from the provider set with SetHtmlColorsProvider or, with none set, from the defaults WHITE
 * and BLACK.
 */
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

#include "ui/html_view.h"

using namespace kv;

TEST(HtmlView, WBLoadHTMLShowsTheDecodedFragmentAsAStyledPage) {
  QTextBrowser browser;
  WBLoadHTML(&browser, QStringLiteral("<h2>Codes</h2><table><tr><td>Tom &amp; Jerry &laquo;1&raquo;</td></tr></table>"));
  const QString text = browser.toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("Codes")));
  EXPECT_TRUE(text.contains(QString::fromUtf8("Tom & Jerry «1»")));
  EXPECT_FALSE(text.contains(QStringLiteral("text/css")));  // the style block is not shown as text
  bool hasTable = false;
  // A table is a child frame of the root frame; any frame that casts to QTextTable is enough.
  for (QTextFrame* f : browser.document()->rootFrame()->childFrames()) hasTable = hasTable || qobject_cast<QTextTable*>(f);
  EXPECT_TRUE(hasTable);
}

TEST(HtmlView, TheSkinSuppliesThePageColours) {
  EXPECT_EQ(CurrentHtmlColors().background, QStringLiteral("WHITE"));
  SetHtmlColorsProvider([] {
    HtmlPageColors c;
    c.background = QStringLiteral("#202020");
    c.text = QStringLiteral("#E0E0E0");
    return c;
  });
  EXPECT_EQ(CurrentHtmlColors().background, QStringLiteral("#202020"));
  QTextBrowser browser;
  WBLoadHTML(&browser, QStringLiteral("<p>x</p>"));
  EXPECT_TRUE(browser.toHtml().contains(QStringLiteral("#e0e0e0"), Qt::CaseInsensitive));
  // An empty provider restores the defaults, which other tests read.
  SetHtmlColorsProvider({});
  EXPECT_EQ(CurrentHtmlColors().text, QStringLiteral("BLACK"));
}
