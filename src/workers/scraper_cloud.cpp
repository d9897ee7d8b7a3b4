// The scraper's cloud step: the rows of the shared online catalogue for the
// platform, matched with the platform's recorded games. Both sides are keyed
// once by their normalised title, so each remote row costs a few hash probes
// instead of a walk over every local row.
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <algorithm>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/parallel_chunks.h"
#include "core/path_no_case.h"
#include "core/prepared_statement.h"
#include "core/server_urls.h"
#include "workers/download_pool.h"
#include "workers/pending_updates.h"
#include "workers/scraper.h"
#include "workers/title_match.h"

namespace kv {
namespace {

// One games_7z row of the platform, held in memory for the whole step; its match text and key are
// worked out once, so matching a remote row costs only hash lookups.
struct LocalRow {
  qint64 id = 0;
  QString name, year, publisher, genre, players;
  double irate = 0;
  QString text, key;  // the match text of the name and its match key
};

// Percent-encodes one piece of a URL path, so a slash or space in a folder or file name stays
// inside that piece; for example "A/B" becomes "A%2FB".
QString segment(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

}  // namespace

QString TScraper::GetCloud() {
  // After one failed open in this run, every later platform gets an empty line at once and makes
  // no new connection.
  if (m_cloudDown) return {};
  const CatalogFillOptions& o = m_options.fill;
  try {
    CloudConnection db;
    try {
      // The count goes up before the open, so failed attempts are counted too.
      m_run->m_cloudConnections.fetch_add(1);
      db.open(m_options.cloud);
    } catch (const std::exception& e) {
      // One line for the run: the later platforms do not try again.
      m_cloudDown = true;
      AddScrapError(QStringLiteral("[GetCloud]: [2]") + QString::fromUtf8(e.what()));
      return {};
    }
    sQuery.clear();
    // When neither screenshots nor covers are wanted, only rows still missing a year or publisher
    // are read. The filter is plain text with no placeholder, so iPlId stays the only bound value.
    if (!o.bScr && !o.bPos) sQuery = QStringLiteral(" AND (year IS NULL OR publisher IS NULL)");
    const QVector<CloudRow> remote = db.platformRows(iPlId);
    // Every remote row is already in memory, so the connection is closed before the local work
    // starts.
    db.close();
    const ResultTablePtr t = MainDB->query(
        QStringLiteral("SELECT id,name,platform,size,[7z],one,year,publisher,genre,players,irate FROM games_7z "
                       "WHERE platform = ?") +
            sQuery,
        {iPlId});
    // The local rows, keyed by their lower-case title and by its match key.
    QVector<LocalRow> local(t->rowCount());
    QHash<QString, QVector<int>> byText, byKey;
    auto matchText = [&](const QString& title) { return TitleMatchText(title, o.bBrIgnore); };
    // The rows' texts and keys (most of the step's work) are worked out by
    // a few threads; the hashes are then filled in row order.
    const ResultTable& table = *t;
    LocalRow* rows = local.data();
    const int platform = iPlId;
    constexpr int kChunk = 512;
    const int n = t->rowCount();
    // Rows go in chunks of 512: fewer than 2048 rows use one thread, more use eight. Each row is
    // written only by the chunk that owns it, so no lock is needed. For example, 1500 rows make
    // three chunks on one thread.
    ForEachChunk(n, kChunk, n < 4 * kChunk ? 1u : 8u, [&](qsizetype begin, qsizetype end) {
      for (qsizetype i = begin; i < end; ++i) {
        LocalRow& r = rows[i];
        r.id = table.integer(i, 0);
        r.name = table.text(i, 1);
        r.year = table.text(i, 6);
        r.publisher = table.text(i, 7);
        r.genre = table.text(i, 8);
        r.players = table.text(i, 9);
        // A NULL rating counts as 0, which AddSetFieldFloat treats as the stored value.
        r.irate = table.isNull(i, 10) ? 0.0 : table.real(i, 10);
        r.text = matchText(r.name);
        r.key = NormalizeTitleForMatch(r.text, platform);
      }
      return true;
    });
    byText.reserve(n);
    byKey.reserve(n);
    for (int i = 0; i < n; ++i) {
      byText[rows[i].text].append(i);
      // Filling the hashes in row order keeps every index list ascending. Rows with an empty key
      // are found only by their exact text.
      if (!rows[i].key.isEmpty()) byKey[rows[i].key].append(i);
    }
    Bar2Max(static_cast<int>(remote.size()));
    // Collects the per-row UPDATEs inside the platform's transaction.
    PendingUpdates updates(*MainDB);
    const QString cloudBase = MakerServerUrl() + QStringLiteral("/img/cloud/") + sPl + QLatin1Char('/');
    for (const CloudRow& rr : remote) {
      if (AbortFlag) break;
      progress(num);
      try {
        // The image folder comes from the catalogue's cname when it has one, otherwise from the
        // title.
        const QString folder = CleanFileName(rr.cname.isEmpty() ? rr.name : rr.cname);
        const QString x = matchText(rr.name);
        QVector<int> candidates = byText.value(x);
        const QString key = NormalizeTitleForMatch(x, iPlId);
        if (!key.isEmpty()) candidates += byKey.value(key);
        // A local row found by both its text and its key would appear twice. Sorting and removing
        // duplicates fills it once.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (int li : candidates) {
          if (AbortFlag) break;
          LocalRow& lr = local[li];
          // TitlesMatch(rr.name, lr.name) from the texts and keys above.
          if (x != lr.text && (key.isEmpty() || key != lr.key)) continue;
          sScrapLog = QStringLiteral("Cloud: ") + sPl + QStringLiteral("> [") + lr.name + QStringLiteral("] ");
          sGameUrl = cloudBase + segment(folder) + QLatin1Char('/');
          // Set only when something worth logging happened for this pair, so unchanged games leave
          // no log line.
          bScrap = false;
          const QString sFolder = AppDir() + QStringLiteral("IMAGES/BASE/") + sPl + QLatin1Char('/') +
                                  CleanFileName(lr.name) + QLatin1Char('/');
          SetFieldList pending;
          QString genre = rr.genre;
          // With bGenre set, only the first iGenreNum items of the remote genre are kept.
          if (o.bGenre) genre = FirstListItems(genre, o.iGenreNum);
          int filled = 0;
          // The stored values follow the fill, so a second remote row of
          // the same game fills only what is still empty.
          lr.year = AddSetField(pending, lr.year, rr.year, QStringLiteral("year"), filled);
          lr.publisher = AddSetField(pending, lr.publisher, rr.publisher, QStringLiteral("publisher"), filled);
          lr.genre = AddSetField(pending, lr.genre, genre, QStringLiteral("genre"), filled);
          lr.players = AddSetField(pending, lr.players, rr.players, QStringLiteral("players"), filled);
          lr.irate = AddSetFieldFloat(pending, lr.irate, rr.rate.toDouble(), QStringLiteral("irate"), filled);
          // The cover is queued only when the folder has no POS.jpg under any letter case. Its
          // remote name is the region code of the catalogue's cover field plus ".jpg".
          if (o.bPos && !AbortFlag && !rr.cover.isEmpty() && FindEntryNoCase(sFolder, QStringLiteral("POS.jpg")).isEmpty()) {
            const QString reg = RegionCode(rr.cover);
            QDir().mkpath(sFolder);
            GetFileThread(sGameUrl + segment(reg + QStringLiteral(".jpg")), sFolder + QStringLiteral("POS.jpg"),
                          lr.name, kDownloadCover, iPlId, m_job);
            // The pos flag waits in m_awaited. writeArrivedMarks sets it only for files that
            // arrived whole.
            awaitMark("games_7z", "pos", lr.id, sFolder + QStringLiteral("POS.jpg"));
            sScrapLog += arrLangStr[1] + QStringLiteral(" [") + reg + QStringLiteral("] ");
            bScrap = true;
          }
          if (!pending.isEmpty()) {
            updates.write(pending, lr.id);
            sScrapLog += QStringLiteral(" [%1: %2 (%3)] ").arg(arrLangStr[0], rr.year, rr.publisher + QStringLiteral(", ") + rr.genre);
            bScrap = true;
            // The info counter rises only when at least one empty field was actually filled.
            if (filled > 0) m_job->raise(kCountInfo);
          }
          if (o.bPosBack && !AbortFlag && !rr.coverb.isEmpty() &&
              FindEntryNoCase(sFolder, QStringLiteral("POS_BACK.jpg")).isEmpty()) {
            const QString reg = RegionCode(rr.coverb);
            QDir().mkpath(sFolder);
            GetFileThread(sGameUrl + segment(reg + QStringLiteral("_BACK.jpg")), sFolder + QStringLiteral("POS_BACK.jpg"),
                          lr.name, kDownloadBackCover, iPlId, m_job);
            sScrapLog += arrLangStr[2] + QStringLiteral(" [") + reg + QStringLiteral("] ");
          }
          if (o.bScr && !AbortFlag && !rr.screen.isEmpty()) {
            QDir().mkpath(sFolder);
            const int queued =
                QueueScreenshots(sGameUrl, sFolder, rr.screen.trimmed().toInt(), o, lr.name, iPlId, m_job);
            if (queued > 0) sScrapLog += arrLangStr[3] + QStringLiteral(" [") + QString::number(queued) + QLatin1Char(']');
          }
          if (bScrap) m_log.add(sScrapLog);
        }
      } catch (const std::exception& e) {
        // A failure that stops the platform is rethrown, so the whole batch is undone. Any other
        // failure costs only this remote row and is logged.
        if (StopsPlatform(e)) throw;
        AddScrapError(QStringLiteral("[GetCloud]: [1]") + QString::fromUtf8(e.what()));
      }
      // Counted even after an error, so the progress bar still reaches the number of remote rows.
      ++num;
    }
    // Sends the remaining batched game lines before the report line.
    m_log.flush();
    // ScrapReportLine waits for this source's downloads, so its counts include what arrived.
    return QStringLiteral("Cloud > ") + ScrapReportLine();
  } catch (const std::exception& e) {
    // Errors from the local query or hashing end up here. They give an empty line unless they stop
    // the platform.
    if (StopsPlatform(e)) throw;
    AddScrapError(QStringLiteral("[GetCloud]: [2]") + QString::fromUtf8(e.what()));
    return {};
  }
}

}  // namespace kv
