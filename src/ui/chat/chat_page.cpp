#include "ui/chat/chat_page.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "media/chat/chat_format.h"
#include "ui/chat/smiley_painter.h"

namespace kv {

namespace {

// Lines are appended in slices of at most this many milliseconds, so that a
// burst never holds the event loop for long; a few lines go in per edit.
constexpr int kSliceMs = 15;
constexpr int kLinesPerInsert = 20;

// A piece of one line: text, or pictures (one per character), with its format.
struct TextRun {
  QString text;
  QTextCharFormat format;
};
using TextLine = QList<TextRun>;

// The lines of a page read from HTML: each block and each line break starts
// a line; empty lines at the start and the end are dropped. The HTML reader
// ties every picture to a text object of its own, and the view walks all of
// a document's objects on every edit, so the formats keep no object: the
// view gets plain text runs and inline pictures only.
QList<TextLine> pageLines(const QTextDocument& page) {
  QList<TextLine> lines;
  for (QTextBlock block = page.begin(); block.isValid(); block = block.next()) {
    lines.append(TextLine());
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QTextCharFormat format = fragment.charFormat();
      format.setObjectIndex(-1);
      const QStringList parts = fragment.text().split(QChar::LineSeparator);
      for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) lines.append(TextLine());
        if (!parts.at(i).isEmpty()) lines.last().append({parts.at(i), format});
      }
    }
  }
  while (!lines.isEmpty() && lines.first().isEmpty()) lines.removeFirst();
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void insertLine(QTextCursor& at, const TextLine& line) {
  for (const TextRun& run : line) {
    if (run.format.isImageFormat())
      for (qsizetype i = 0; i < run.text.size(); ++i) at.insertImage(run.format.toImageFormat());
    else
      at.insertText(run.text, run.format);
  }
}

}  // namespace

QPixmap SmileyPixmap(int n) {
  static QPixmap cache[kSmileCount + 1];
  if (n < 1 || n > kSmileCount) return {};
  if (cache[n].isNull()) cache[n] = QPixmap::fromImage(PaintSmiley(n));
  return cache[n];
}

ChatPage::ChatPage(QTextBrowser* browser, QObject* parent)
    : QObject(parent), m_browser(browser), m_timer(new QTimer(this)), m_reader(new QTextDocument(this)) {
  m_timer->setSingleShot(true);
  m_timer->setInterval(0);
  connect(m_timer, &QTimer::timeout, this, &ChatPage::flushSome);
  // A page nobody edits keeps no undo history of its growth.
  m_browser->document()->setUndoRedoEnabled(false);
  // The smiley pictures go in with the first lines (insertLines).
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
  m_hasPage = false;
  insertLines(h, false, fontSize);
  scrollTo(Position::Bottom);
}

void ChatPage::insertLines(const QString& html, bool atStart, int fontSize) {
  // The reader is given a few lines at a time: it slows down with the
  // number of pictures it holds, a whole page of smileys at once would take
  // a time that grows with the square of its length. Lines end at "<br />",
  // which never stands in text or in a value (both are escaped).
  const QStringList parts = html.split(QStringLiteral("<br />"));
  QList<TextLine> lines;
  for (qsizetype i = 0; i < parts.size(); i += kLinesPerInsert) {
    m_reader->setHtml(ChatPageHtml(parts.mid(i, kLinesPerInsert).join(QStringLiteral("<br />")), fontSize));
    lines << pageLines(*m_reader);
  }
  QTextDocument* doc = m_browser->document();
  const bool fresh = !m_hasPage || doc->isEmpty();
  if (lines.isEmpty() && !fresh) return;
  // A cleared view has lost its pictures: they come back before the first
  // line needs them.
  if (fresh) installSmileys();
  QTextCursor c(doc);
  c.beginEditBlock();
  if (fresh) {
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    c.setBlockFormat(QTextBlockFormat());
  }
  if (atStart && !fresh) {
    c.movePosition(QTextCursor::Start);
    for (const TextLine& line : lines) {
      insertLine(c, line);
      c.insertBlock();
    }
  } else {
    c.movePosition(QTextCursor::End);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0 || !fresh) c.insertBlock();
      insertLine(c, lines.at(i));
    }
  }
  c.endEditBlock();
  m_hasPage = true;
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

void ChatPage::clear() {
  m_queue.clear();
  m_timer->stop();
  m_hasPage = false;
  if (m_browser) m_browser->clear();
}

void ChatPage::flushSome() {
  QElapsedTimer clock;
  clock.start();
  // A few lines per edit, as many edits as fit in the slice; the rest waits
  // for the next turn of the event loop.
  while (!m_queue.isEmpty() && clock.elapsed() < kSliceMs) {
    const int taken = std::min<int>(kLinesPerInsert, static_cast<int>(m_queue.size()));
    QStringList slice = m_queue.mid(0, taken);
    m_queue.erase(m_queue.begin(), m_queue.begin() + taken);
    if (m_queueNewestFirst) std::reverse(slice.begin(), slice.end());
    insertLines(slice.join(QStringLiteral("<br />")), m_queueNewestFirst, m_queueFontSize);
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
