/*
 * Clears the chosen platforms' information. It deletes their media folders and then, in one
 * transaction, deletes or resets their catalogue rows. Execute runs under CatalogJobLock, moves
 * the bar once per platform and honours AbortFlag. run posts the result to the main thread through
 * the done callback. fieldList gives the SET clause used when the rows are kept.
 */
#include "workers/clear_info.h"

#include <exception>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/run_on_main.h"
#include "workers/download_pool.h"
#include "workers/reserved_thread.h"

namespace kv {

QString ClearInfoOptions::fieldList() const {
  QString q;
  if (date) q += QStringLiteral(",year = NULL");
  if (publisher) q += QStringLiteral(",publisher = NULL");
  if (genre) q += QStringLiteral(",genre = NULL");
  if (rate) q += QStringLiteral(",rate = 0, irate = NULL");
  if (players) q += QStringLiteral(",players = NULL");
  if (music) q += QStringLiteral(",mus = 0");
  if (posScr) q += QStringLiteral(",pos = 0");
  // mid(1) drops the leading comma: date and genre give "year = NULL,genre = NULL". With no field
  // chosen the result is empty, and Execute then skips the update.
  return q.mid(1);
}

TClearInfo::TClearInfo(ClearInfoOptions options, Done done) : m_options(std::move(options)), m_done(std::move(done)) {}

void TClearInfo::run() {
  const ClearInfoResult result = Execute();
  if (m_done) {
    Done done = m_done;
    // The callback and the result are copied into the lambda, so it can run on the main thread
    // after this job is gone.
    postToMain([done, result] { done(result); });
  }
}

ClearInfoResult TClearInfo::Execute() {
  ClearInfoResult result;
  // The job waits for a running synchroniser or scraper to end.
  CatalogJobLock lock;
  try {
    Bar2Pos(0);
    Bar2Max(static_cast<int>(m_options.platforms.size()));
    QStringList ids, codes;
    int counter = 0;
    const struct {
      bool on;
      int text;
      const char* fallback;
      const char* root;
    } folders[] = {
        {m_options.music, 632, "Deleting music", "MUSIC/"},
        {m_options.posScr, 633, "Deleting covers and screenshots", "IMAGES/BASE/"},
        {m_options.video, 615, "Deleting videos", "VIDEOS/"},
        {m_options.roms, 614, "Deleting ROMs", "ROMs/"},
    };
    for (int id : std::as_const(m_options.platforms)) {
      if (AbortFlag) break;
      // Folder names are built from the id: only real platforms count.
      if (id < 1 || id > kPlatformCount) continue;
      ++counter;
      // Prepending leaves ids and codes in the reverse of the given order.
      ids.prepend(QString::number(id));
      const QString code = PlatformCode(id);
      const QString name = PlatformName(id);
      codes.prepend(code);
      for (const auto& f : folders) {
        if (!f.on || AbortFlag) continue;
        const QString text = LangStr(f.text, QLatin1String(f.fallback));
        InfoTitle(name + QStringLiteral("\r\n") + text, true);
        DeleteDirWithLog(AppDir() + QLatin1String(f.root) + code, true,
                         code + QStringLiteral("> ") + text + QStringLiteral("... "));
      }
      Bar2Pos(counter);
    }
    // After an abort, the database step below still runs for the platforms already handled.
    result.aborted = AbortFlag;
    result.codes = codes.join(QLatin1Char(','));
    // Appending 0 keeps the IN list valid when no platform passed the check, giving "(0)" alone.
    // Rows of platform 0 are always included.
    ids << QStringLiteral("0");
    // The list holds numbers the job made itself; values are never text.
    const QString in = QStringLiteral(" WHERE platform IN (") + ids.join(QLatin1Char(',')) + QStringLiteral(")");
    // The folders are already deleted when this throws.
    if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
    BeginTrans();
    try {
      // With db set, both tables lose the platforms' rows. Otherwise only the chosen fields are
      // reset, and rate is also zeroed in games.
      if (m_options.db) {
        const QString msg = LangStr(611, QStringLiteral("Deleting database")) + QLatin1Char(' ') + result.codes;
        InfoTitle(msg, false);
        AddLogInfo(msg);
        MainDB->exec(QStringLiteral("DELETE FROM games_7z") + in);
        MainDB->exec(QStringLiteral("DELETE FROM games") + in);
      } else {
        if (m_options.rate) MainDB->exec(QStringLiteral("UPDATE games SET rate = 0") + in);
        const QString q = m_options.fieldList();
        if (!q.isEmpty()) MainDB->exec(QStringLiteral("UPDATE games_7z SET ") + q + in);
      }
      // Counters exist only for tables made with AUTOINCREMENT; without them
      // an emptied table starts again at 1 by itself.
      const bool counters =
          MainDB->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"))
              ->rowCount() > 0;
      // The counters are reset only when games_7z has no row left for any platform.
      if (counters && MainDB->query(QStringLiteral("SELECT id FROM games_7z LIMIT 1"))->rowCount() == 0) {
        MainDB->exec(QStringLiteral("UPDATE sqlite_sequence SET seq = 0 WHERE name = 'games_7z'"));
        MainDB->exec(QStringLiteral("UPDATE sqlite_sequence SET seq = 0 WHERE name = 'games'"));
      }
      CommitTrans();
      result.ok = true;
    } catch (...) {
      // A failed step never leaves the shared transaction open.
      try {
        // A failing rollback is ignored so that the original error is the one rethrown.
        RollbackTrans();
      } catch (const std::exception&) {
      }
      throw;
    }
  } catch (const std::exception& e) {
    result.ok = false;
    result.error = QString::fromUtf8(e.what());
    // The user reads the program's sentence; the engine's words go to the log.
    if (IsCatalogWriteFailure(e)) {
      result.error = ClearInfoFailedText() + QStringLiteral(": ") + CatalogWriteText(e);
      ReportCatalogWriteFailure(e, ClearInfoFailedText());
    } else {
      AddLogFailure(ClearInfoFailedText(), QStringLiteral("btnInfoClearClick: ") + result.error);
      result.error = ClearInfoFailedText();
    }
  }
  return result;
}

QString ClearInfoFailedText() {
  return LangStr(1442, QStringLiteral("The information of the selected systems was not cleared"));
}

// done runs on the main thread with the result once the job ends.
void StartClearInfo(ClearInfoOptions options, TClearInfo::Done done) {
  StartOnReservedThread(new TClearInfo(std::move(options), std::move(done)));
}

}  // namespace kv
