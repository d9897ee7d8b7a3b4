#include "workers/kill_platform.h"

#include <QDirIterator>
#include <QStringList>
#include <exception>

#include "core/app_events.h"
#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "workers/download_pool.h"
#include "workers/reserved_thread.h"

namespace kv {

TKillPlatform::TKillPlatform(int platform, QString name) : pl(platform), s(std::move(name)) {}

void TKillPlatform::run() { Execute(); }

bool TKillPlatform::Execute() {
  // The id becomes folder names and SQL: only a real platform goes on.
  if (pl < 1 || pl > kPlatformCount) {
    AddLog(QStringLiteral("TKillPlatform: unknown platform ") + QString::number(pl));
    return false;
  }
  const QString code = PlatformCode(pl);
  if (code.isEmpty()) return false;
  const QString prefix = code + QStringLiteral("> ");
  bool ok = true;
  // A catalogue job of the same platform must not write rows back meanwhile.
  CatalogJobLock lock;
  // A STOP of an earlier job must not stop this one before it starts.
  AbortFlag = false;
  ShowControls(false);
  InfoTitle(LangStr(150, QStringLiteral("Deleting")) + QLatin1Char(' ') + PlatformName(pl), false);
  try {
    AddLogInfo(prefix + LangStr(611, QStringLiteral("Remove database")));
    if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
    MainDB->exec(QStringLiteral("DELETE FROM games_7z WHERE platform = ?"), {pl});
    MainDB->exec(QStringLiteral("DELETE FROM games WHERE platform = ?"), {pl});
    QStringList left;  // folders that are still there after their step
    auto folder = [&](const QString& path, int text, const char* fallback) {
      const QString dir = AppDir() + path + code;
      DeleteDirWithLog(dir, true, prefix + LangStr(text, QLatin1String(fallback)) + QStringLiteral("... "));
      // An empty folder left behind is harmless (the start makes them
      // again); a file that could not go is not.
      QDirIterator files(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
      if (files.hasNext()) left << dir;
    };
    folder(QStringLiteral("EMU/"), 612, "Remove emulators");
    MainDB->exec(QStringLiteral("DELETE FROM multiemuls WHERE platform = ?"), {pl});
    folder(QStringLiteral("IMAGES/BASE/"), 613, "Remove screenshots and posters");
    folder(QStringLiteral("ROMs/"), 614, "Remove roms");
    folder(QStringLiteral("VIDEOS/"), 615, "Remove videos");
    folder(QStringLiteral("MUSIC/"), 632, "Remove music");
    if (left.isEmpty()) {
      AddLogInfo(prefix + LangStr(281, QStringLiteral("Removed")));
    } else {
      AddLogInfo(prefix + LangStr(966, QStringLiteral("Not removed: %S%")).replace(QLatin1String("%S%"), left.join(QStringLiteral(", "))),
                 false, false, true);
      ok = false;
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("TKillPlatform"), e, LangStr(1532, QStringLiteral("The platform could not be removed")));
    ok = false;
  }
  // The game list still holds the removed rows: it is built again. That
  // refill tells its count on the status line, so it comes first (the
  // window takes these in order): the job's outcome is the last word there.
  Q_EMIT appEvents().catalogChanged(false);
  Q_EMIT appEvents().platformRemoved(pl);
  // The headline ("Deleting ...") and the status line say how the job ended,
  // also when the panel stays open with its log.
  InfoTitle(AbortFlag ? LangStr(307, QStringLiteral("Canceled by user"))
                      : (ok ? LangStr(964, QStringLiteral("%S% removed"))
                            : LangStr(965, QStringLiteral("%S% was not completely removed: see the log")))
                            .replace(QLatin1String("%S%"), PlatformName(pl)),
            true);
  ShowControls(true);
  return ok;
}

void StartKillPlatform(int platform, const QString& name) {
  StartOnReservedThread(new TKillPlatform(platform, name));
}

}  // namespace kv
