#pragma once
// ChatPage: one chat page (the room page of the main window, the history
// page of the private window) shown in a QTextBrowser. It renders a whole
// page, or appends one line at the end or the start without rendering the
// page again; lines that arrive in a burst are gathered and appended a few
// at a time between other events, so the window stays responsive. The page
// is a flat list of blocks, one per line, with the smileys as inline
// pictures, so that an added line costs the same on a long page. The
// smiley pictures are resources of the page itself: nothing is loaded from
// outside. Owned by the chat unit or the private window; main thread only.
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QTextBrowser;
class QTextDocument;
class QTimer;

namespace kv {

// The picture of smiley n (1..29), drawn once.
QPixmap SmileyPixmap(int n);

class ChatPage final : public QObject {
  Q_OBJECT
 public:
  enum class Position : int { Bottom, Top, Right };

  explicit ChatPage(QTextBrowser* browser, QObject* parent = nullptr);

  QTextBrowser* browser() const { return m_browser; }
  // Renders the whole page from html at font size 1..4; an empty html
  // (after line breaks are removed and it is trimmed) leaves the page as it is.
  void render(const QString& html, int fontSize);
  // Adds one line: at the end (newest last, scrolled to the bottom) or at
  // the start (newest first).
  void append(const QString& lineHtml, bool newestFirst, int fontSize);
  // Lines still waiting to be shown.
  int pending() const { return static_cast<int>(m_queue.size()); }
  // Shows every waiting line now.
  void flush();
  // Empties the page and drops the lines still waiting.
  void clear();
  // Scrolls to the bottom, the top or the right edge; false without a page.
  bool scrollTo(Position position);

 private:
  void flushSome();
  // Reads html (lines parted by line breaks) at font size 1..4 and adds its
  // lines at the start or the end of the page, or starts the page with them
  // when there is none: one edit, one block per line.
  void insertLines(const QString& html, bool atStart, int fontSize);
  void installSmileys();

  QTextBrowser* m_browser;
  QTimer* m_timer;
  // Reads the HTML of new lines; kept for the next lines.
  QTextDocument* m_reader;
  QStringList m_queue;
  bool m_queueNewestFirst = false;
  int m_queueFontSize = 2;
  bool m_hasPage = false;
};

}  // namespace kv
