#include "ui/chat/chat_page.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QPainter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "media/chat/chat_format.h"

namespace kv {

namespace {

// Lines are appended in slices of at most this many milliseconds, so that a
// burst never holds the event loop for long.
constexpr int kSliceMs = 15;

}  // namespace

QPixmap SmileyPixmap(int n) {
  static QPixmap cache[kSmileCount + 1];
  if (n < 1 || n > kSmileCount) return {};
  if (cache[n].isNull()) {
    QPixmap p(20, 20);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor::fromHsv((n * 37) % 360, 120, 255));
    g.setPen(QColor(90, 70, 0));
    g.drawEllipse(1, 1, 18, 18);
    QFont f = g.font();
    f.setPixelSize(9);
    f.setBold(true);
    g.setFont(f);
    g.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, QString::number(n));
    cache[n] = p;
  }
  return cache[n];
}

ChatPage::ChatPage(QTextBrowser* browser, QObject* parent)
    : QObject(parent), m_browser(browser), m_timer(new QTimer(this)) {
  m_timer->setSingleShot(true);
  m_timer->setInterval(0);
  connect(m_timer, &QTimer::timeout, this, &ChatPage::flushSome);
  // A page nobody edits keeps no undo history of its growth.
  m_browser->document()->setUndoRedoEnabled(false);
  installSmileys();
}

void ChatPage::installSmileys() {
  QTextDocument* doc = m_browser->document();
  for (int n = 1; n <= kSmileCount; ++n)
    doc->addResource(QTextDocument::ImageResource, QUrl(SmileImageName(n)), SmileyPixmap(n).toImage());
}

void ChatPage::render(const QString& html, int fontSize) {
  QString h = html;
  h.remove(QStringLiteral("\r\n"));
  h = h.trimmed();
  if (h.isEmpty() || !m_browser) return;
  m_queue.clear();
  m_browser->setHtml(ChatPageHtml(h, fontSize));
  installSmileys();
  m_hasPage = true;
  scrollTo(Position::Bottom);
}

void ChatPage::append(const QString& lineHtml, bool newestFirst, int fontSize) {
  if (!m_queue.isEmpty() && (newestFirst != m_queueNewestFirst || fontSize != m_queueFontSize)) flush();
  m_queueNewestFirst = newestFirst;
  m_queueFontSize = fontSize;
  m_queue << lineHtml;
  if (!m_timer->isActive()) m_timer->start();
}

void ChatPage::flush() {
  while (!m_queue.isEmpty()) flushSome();
}

void ChatPage::flushSome() {
  QElapsedTimer clock;
  clock.start();
  // A few lines per insertion, as many insertions as fit in the slice; the
  // rest waits for the next turn of the event loop.
  constexpr int kLinesPerInsert = 20;
  while (!m_queue.isEmpty() && clock.elapsed() < kSliceMs) {
    const int taken = std::min<int>(kLinesPerInsert, static_cast<int>(m_queue.size()));
    QStringList slice = m_queue.mid(0, taken);
    m_queue.erase(m_queue.begin(), m_queue.begin() + taken);
    if (m_queueNewestFirst) std::reverse(slice.begin(), slice.end());
    const QString lines = slice.join(QStringLiteral("<br />"));
    if (!m_hasPage || m_browser->document()->isEmpty()) {
      m_browser->setHtml(ChatPageHtml(lines, m_queueFontSize));
      installSmileys();
      m_hasPage = true;
    } else {
      const QString fragment =
          QStringLiteral("<font size=\"%1\">").arg(std::clamp(m_queueFontSize, 1, 4)) + lines + QStringLiteral("</font>");
      QTextCursor c(m_browser->document());
      if (m_queueNewestFirst) {
        c.movePosition(QTextCursor::Start);
        c.insertHtml(fragment);
        c.insertBlock();
      } else {
        c.movePosition(QTextCursor::End);
        c.insertBlock();
        c.insertHtml(fragment);
      }
    }
  }
  scrollTo(m_queueNewestFirst ? Position::Top : Position::Bottom);
  if (!m_queue.isEmpty()) m_timer->start();
}

bool ChatPage::scrollTo(Position position) {
  if (!m_browser || !m_hasPage) return false;
  switch (position) {
    case Position::Bottom: m_browser->verticalScrollBar()->setValue(m_browser->verticalScrollBar()->maximum()); break;
    case Position::Top: m_browser->verticalScrollBar()->setValue(0); break;
    case Position::Right:
      m_browser->horizontalScrollBar()->setValue(m_browser->horizontalScrollBar()->maximum());
      break;
  }
  return true;
}

}  // namespace kv
