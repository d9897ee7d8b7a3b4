#pragma once
// The game editor's web image search: fetches the image-search result page
// for a query, takes the picture links in order, downloads each into TEMP as
// n + extension, turns it into TEMP/n.jpg and hands back a 100-pixel-wide
// thumbnail of each picture that arrived.
//
// ImageSearchJob is created on the main thread by the editor and runs once
// on the global pool; its signals reach the editor queued. cancel() (any
// thread) stops it before the next picture. It deletes itself when done.
#include <QImage>
#include <QObject>
#include <QRunnable>
#include <QSize>
#include <QString>
#include <atomic>

namespace kv {

struct ImageSearchOptions {
  QString query;    // the search text with %PL% and %NAME% filled in
  int count = 5;    // pictures wanted
  QString tempDir;  // TEMP, with a trailing "/"
  QString searchBase;  // the image search's base address
};

// The query text as sent: "&" and " - " become blanks, blanks become "+".
QString ImageSearchQuery(const QString& pattern, const QString& platformText, const QString& name);
// The platform's text in a query: its display name; the code for ids 1 to 4;
// "SEGA (Genesis|MegaDrive)" for 6 and "SEGA CD" for 10.
QString ImageSearchPlatformText(int platform);
// The picture links of a (compacted) result page, in order.
QStringList ImageSearchLinks(const QString& page);

struct ImageSearchHit {
  int index = 0;     // n: the picture is TEMP/n.jpg
  QString file;
  QImage thumb;
  QSize size;        // the picture's own size
};

class ImageSearchJob final : public QObject, public QRunnable {
  Q_OBJECT
 public:
  explicit ImageSearchJob(ImageSearchOptions options);
  void run() override;
  void cancel() { m_stop = true; }

 Q_SIGNALS:
  void found(const kv::ImageSearchHit& hit);
  void finished(int count);

 private:
  ImageSearchOptions m_options;
  std::atomic<bool> m_stop{false};
};

}  // namespace kv

Q_DECLARE_METATYPE(kv::ImageSearchHit)
