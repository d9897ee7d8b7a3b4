/*
 * Builds an image-search URL from a query, fetches the result page once through the shared HTTP
 * client and pulls the picture links out of it with a regex. Each link is downloaded, turned into
 * TEMP/n.jpg, loaded and emitted through found with a thumbnail; finished carries the final count.
 * n advances only for a picture that loaded, so the hits are numbered 0 to n-1 with no gaps.
 */
#include "workers/image_search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "core/http_client.h"
#include "core/images.h"
#include "core/platforms.h"
#include "core/text_utils.h"
#include "core/whole_file.h"

namespace kv {

QString ImageSearchPlatformText(int platform) {
  // Ids 1 to 4 use the short platform code.
  if (platform >= 1 && platform <= 4) return PlatformCode(platform);
  if (platform == 6) return QStringLiteral("SEGA (Genesis|MegaDrive)");
  if (platform == 10) return QStringLiteral("SEGA CD");
  return PlatformName(platform);
}

QString ImageSearchQuery(const QString& pattern, const QString& platformText, const QString& name) {
  QString q = pattern;
  q.replace(QLatin1String("%PL%"), platformText);
  q.replace(QLatin1String("%NAME%"), name.trimmed());
  // With pattern "%NAME% %PL%", name "Tom & Jerry - Go" and text "NES", the result is
  // "Tom+++Jerry+Go+NES": blanks are not folded.
  q.replace(QLatin1Char('&'), QLatin1Char(' '));
  q.replace(QLatin1String(" - "), QLatin1String(" "));
  q.replace(QLatin1Char(' '), QLatin1Char('+'));
  return q;
}

QStringList ImageSearchLinks(const QString& page) {
  // Lazily matches the text after "],[\"http" up to the next "\","; the "http" consumed by the
  // pattern is put back in front.
  static const QRegularExpression re(QStringLiteral("\\],\\[\"http(.*?)\","));
  QStringList out;
  for (auto it = re.globalMatch(page); it.hasNext();) out << QStringLiteral("http") + it.next().captured(1);
  return out;
}

ImageSearchJob::ImageSearchJob(ImageSearchOptions options) : m_options(std::move(options)) {
  qRegisterMetaType<kv::ImageSearchHit>();
  setAutoDelete(true);
}

void ImageSearchJob::run() {
  int n = 0;
  const QString tmp = m_options.tempDir;
  QDir().mkpath(tmp);
  // The query keeps its "+" separators; everything else is encoded.
  const QString url = m_options.searchBase + QStringLiteral("/search?q=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(m_options.query, "+")) +
                      QStringLiteral("&source=lnms&tbm=isch");
  QString page;
  {
    auto client = SharedHttpClient();
    const HttpReply reply = client->get(url);
    // On a failed reply the page stays empty, no links are found and finished(0) is emitted.
    if (reply.ok()) page = CompactHtml(QString::fromUtf8(reply.body));
  }
  // Pictures from an earlier search are removed first, so none of them is shown as a new hit.
  for (int i = 0; i < m_options.count; ++i) QFile::remove(tmp + QString::number(i) + QStringLiteral(".jpg"));
  const QStringList links = ImageSearchLinks(page);
  for (const QString& link : links) {
    if (n >= m_options.count || m_stop) break;
    QString ext = QLatin1Char('.') + QFileInfo(QUrl(link).path()).suffix();
    // ".png" is kept; a missing suffix (".") or a long one (".jpeg") falls back to ".jpg".
    if (ext.size() <= 1 || ext.size() > 4) ext = QStringLiteral(".jpg");
    const QString download = tmp + QString::number(n) + ext;
    QFile::remove(download);
    // A failed download skips the link without using up the number n.
    if (!HttpGetFile(link, download)) continue;
    const QString jpg = tmp + QString::number(n) + QStringLiteral(".jpg");
    const QString converted = ConvertImgToJPG(download);
    // When conversion did not produce n.jpg itself, its output is copied there only if it is a
    // JPEG; the download is then removed unless it already is n.jpg.
    if (converted != jpg) {
      QFile::remove(jpg);
      if (KindOfImage(converted) == QLatin1String(".jpg")) CopyFileWhole(converted, jpg);
      if (download != jpg) QFile::remove(download);
    }
    QImage img(jpg);
    if (img.isNull()) {
      QFile::remove(jpg);
      continue;
    }
    ImageSearchHit hit;
    hit.index = n;
    hit.file = jpg;
    hit.size = img.size();
    // The thumbnail is 100 pixels wide: a 400x300 picture gives 100*300/400 = 75. The qMax calls
    // keep width and height from being zero.
    hit.thumb = LanczosResize(img, 100, qMax(1, 100 * img.height() / qMax(1, img.width())));
    ++n;
    Q_EMIT found(hit);
  }
  Q_EMIT finished(n);
}

}  // namespace kv
