/*
 * Throttles moves of the second progress bar, fills a report line's placeholders with a download
 * job's counters, and builds a platform's art and music places on the maker's server and in the
 * program's folder.
 */
#include "workers/catalog_job.h"

#include "core/feedback.h"
#include "core/globals.h"
#include "core/server_urls.h"

namespace kv {
namespace {

// Bar updates reach the screen a few times per second.
constexpr qint64 kBarIntervalMs = 100;

}  // namespace

void BarThrottle::move(int n, bool force) {
  // A clock that was never started or was reset lets the move through. Otherwise, a move that
  // comes within 100 ms of the last shown one is dropped: moves at 0, 40 and 120 ms show the first
  // and third. The clock restarts only when a move is shown.
  if (!force && m_clock.isValid() && m_clock.elapsed() < kBarIntervalMs) return;
  m_clock.start();
  Bar2Pos(n);
}

// Each placeholder is replaced everywhere it appears in the text.
QString WithScrapCounters(QString text, const QString& platformCode, const DownloadJob& job) {
  text.replace(QLatin1String("%PL%"), platformCode);
  text.replace(QLatin1String("%I%"), QString::number(job.counter(kCountInfo)));
  text.replace(QLatin1String("%BC%"), QString::number(job.counter(kDownloadBackCover)));
  text.replace(QLatin1String("%C%"), QString::number(job.counter(kDownloadCover)));
  text.replace(QLatin1String("%S%"), QString::number(job.counter(kDownloadScreenshot)));
  text.replace(QLatin1String("%M%"), QString::number(job.counter(kDownloadMusic)));
  text.replace(QLatin1String("%E%"), QString::number(job.counter(kCountErrors)));
  return text;
}

PlatformPlaces PlatformPlacesOf(const QString& code) {
  const QString maker = MakerServerUrl();
  PlatformPlaces p;
  // Each place ends with "/" so that a file name can be appended: code "X" gives maker +
  // "/img/base/X/".
  p.urlImg = maker + QStringLiteral("/img/base/") + code + QLatin1Char('/');
  p.urlMus = maker + QStringLiteral("/music/") + code + QLatin1Char('/');
  p.fldMus = AppDir() + QStringLiteral("MUSIC/") + code + QLatin1Char('/');
  return p;
}

}  // namespace kv
