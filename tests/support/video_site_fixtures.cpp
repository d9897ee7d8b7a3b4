/*
 * Produces pages in the video site's shape for tests and benchmarks. makeResultsPage puts its
 * results in a JSON value assigned to ytInitialData inside a script block, between padding
 * renderers. makePlaylistPage nests the entries in a playlist object. Both build ids with
 * videoHitId, so a test can predict each result's id from the prefix and index.
 */
#include "support/video_site_fixtures.h"

#include <QBuffer>
#include <QImage>

namespace kv::test {

// The index is zero-padded to four digits: prefix "ab" and i 7 give "abid0007". Indexes of 10000
// and more come out wider.
QString videoHitId(const QString& prefix, int i) { return prefix + QStringLiteral("id%1").arg(i, 4, 10, QLatin1Char('0')); }

QByteArray makeResultsPage(int count, const QString& prefix, const QString& imageBase, int padTo,
                           const QString& firstTitle) {
  QByteArray head = "<!DOCTYPE html><html><head><title>results</title></head><body><script>var ytInitialData = "
                    "{\"contents\":{\"sectionListRenderer\":{\"contents\":[{\"itemSectionRenderer\":{\"contents\":[";
  QByteArray items;
  // Example: padTo 1500000 and count 20 give (1498000 / 20) − 900 = 74000 filler bytes in each ad
  // slot. A small padTo clamps to 0, and with count 0 the value is never used.
  const int filler = count > 0 ? qMax(0, (padTo - 2000) / count - 900) : padTo;
  for (int i = 0; i < count; ++i) {
    const QString id = videoHitId(prefix, i);
    // Only result 0 takes firstTitle, and only when it is not empty.
    const QString title = i == 0 && !firstTitle.isEmpty() ? firstTitle : prefix + QStringLiteral(" video %1").arg(i);
    items += "{\"videoRenderer\":{\"videoId\":\"" + id.toUtf8() + "\",\"thumbnail\":{\"thumbnails\":[{\"url\":\"" +
             imageBase.toUtf8() + "/vi/" + id.toUtf8() +
             "/hq.jpg?sqp=-oaymwEjCNACELwBSFryq4qpAxUIARUAAAAAGAElAADIQj0AgKJDeAE=\",\"width\":360,\"height\":202}]},"
             "\"title\":{\"runs\":[{\"text\":\"" + title.toUtf8() + "\"}],\"accessibility\":{\"accessibilityData\":"
             "{\"label\":\"" + title.toUtf8() + " 1 minute\"}}},\"lengthText\":{\"accessibility\":{\"accessibilityData\":"
             "{\"label\":\"1 minute\"}},\"simpleText\":\"1:00\"},\"navigationEndpoint\":{\"watchEndpoint\":"
             "{\"videoId\":\"" + id.toUtf8() + "\"}}}},";
    // Other renderers between the results, as the site's pages have.
    items += "{\"adSlotRenderer\":{\"enablePacfLoggingWeb\":false,\"trackingParams\":\"" + QByteArray(filler, 'Q') +
             "\"}},";
  }
  // A page with no results carries a "No results" message renderer in their place.
  if (count == 0) items += "{\"messageRenderer\":{\"text\":{\"runs\":[{\"text\":\"No results\"}]}}},";
  // Each item ends in a comma, and the closing continuation renderer follows it, so the array
  // stays well formed.
  QByteArray tail = "{\"continuationItemRenderer\":{}}]}}]}}};</script></body></html>";
  return head + items + tail;
}

QByteArray makePlaylistPage(int count, const QString& prefix) {
  QByteArray entries;
  for (int i = 0; i < count; ++i) {
    // Entries are joined with commas, with none after the last.
    if (i) entries += ",";
    entries += "{\"playlistPanelVideoRenderer\":{\"title\":{\"simpleText\":\"" + prefix.toUtf8() + " entry " +
               QByteArray::number(i) + "\"},\"videoId\":\"" + videoHitId(prefix, i).toUtf8() + "\"}}";
  }
  return "<html><script>var ytInitialData = {\"contents\":{\"twoColumnWatchNextResults\":{\"playlist\":"
         "{\"playlist\":{\"title\":\"Fixture list\",\"contents\":[" + entries +
         "]}},\"autoplay\":{\"autoplay\":{}}}}};</script></html>";
}

QByteArray makeThumbJpeg(int width, int height, const QColor& colour) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  // The JPEG is saved at quality 95. A failed save is not checked and leaves the array empty.
  img.save(&buf, "JPG", 95);
  return out;
}

}  // namespace kv::test
