#include "workers/download_pack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/app_folders.h"
#include "core/archive.h"
#include "core/archive_verify.h"
#include "core/aria2.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/durable_files.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/member_path.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "core/run_on_main.h"
#include "workers/download_pool.h"
#include "workers/reserved_thread.h"

namespace kv {

namespace {

// Threads that test the archives of a pack at once.
constexpr int kTestThreads = 4;

QString downloadsDir() { return AppDir() + QStringLiteral("DOWNLOADS"); }

// A single plain name: no separator, no "." or "..", nothing CleanMemberPath
// would change.
bool isPlainName(const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return false;
  return CleanMemberPath(name) == name;
}

// The game archives of a pack folder, in name order.
QStringList packArchives(const QString& folder) {
  QStringList out;
  const QDir dir(folder);
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
    if (fi.fileName().endsWith(QLatin1String(".7z"), Qt::CaseInsensitive) && !fi.isSymLink()) out << fi.fileName();
  return out;
}

// Null when the archive is whole; otherwise what was wrong with it (empty
// for a missing or empty file).
QString archiveDamage(const QString& file) {
  const QFileInfo fi(file);
  if (!fi.isFile() || fi.size() <= 0) return QStringLiteral("");
  const ArchiveResult r = VerifyArchive(file);
  if (r.ok()) return QString();
  return r.error.isNull() ? QStringLiteral("") : r.error;
}

// Tests the archives on a few threads, each taking the next archive; stops
// at the first damaged one or on AbortFlag. True when every one was whole.
bool allArchivesWhole(const QString& folder, const QStringList& files) {
  std::atomic<qsizetype> next{0};
  std::atomic<bool> damaged{false};
  // The log lines are written by the calling thread once the others have
  // ended: a log line may wait for the main thread, which may be this one.
  std::mutex linesLock;
  QStringList lines;
  auto worker = [&] {
    for (;;) {
      const qsizetype i = next.fetch_add(1);
      if (i >= files.size() || damaged || AbortFlag) return;
      const QString file = folder + QLatin1Char('/') + files.at(i);
      const QString error = archiveDamage(file);
      if (!error.isNull()) {
        const std::lock_guard<std::mutex> hold(linesLock);
        if (!error.isEmpty()) lines << QStringLiteral("TDownloadThread: ") + error;
        lines << QStringLiteral("TDownloadThread: ") + LangStr(1103, QStringLiteral("damaged archive")) + QLatin1Char(' ') + file;
        damaged = true;
      }
    }
  };
  const int count = static_cast<int>(std::min<qsizetype>(kTestThreads, files.size()));
  std::vector<std::thread> threads;
  for (int t = 1; t < count; ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  for (const QString& line : lines) AddLog(line);
  return !damaged && !AbortFlag;
}

}  // namespace

QString CheckedPackPath(const QString& path) {
  QString p = path.trimmed();
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (p.endsWith(QLatin1Char('/'))) p.chop(1);
  if (p.isEmpty()) return {};
  const QStringList parts = p.split(QLatin1Char('/'));
  for (const QString& part : parts)
    if (!isPlainName(part)) return {};
  return parts.join(QLatin1Char('/'));
}

bool PackDownloadCompleted(const Aria2Result& run) { return run.started && !run.aborted && run.exitCode == 0; }

bool PackArchiveIsWhole(const QString& file) {
  const QString error = archiveDamage(file);
  if (!error.isEmpty()) AddLog(QStringLiteral("TDownloadThread: ") + error);
  return error.isNull();
}

TDownloadThread::TDownloadThread(DownloadPackOptions options, DownloadPackView view)
    : m_options(std::move(options)), m_view(std::move(view)) {}

void TDownloadThread::run() { Execute(); }

void TDownloadThread::syncAct(bool enabled) {
  if (!m_view.setButtonEnabled) return;
  auto f = m_view.setButtonEnabled;
  runOnMain([f, enabled] { f(enabled); });
}

DownloadPackResult TDownloadThread::Execute() {
  DownloadPackResult result;
  QVector<int> ids;
  for (int id : std::as_const(m_options.platforms))
    if (id >= 1 && id <= kPlatformCount) ids << id;
  if (ids.isEmpty()) {
    ShowMsg(LangStr(34, QStringLiteral("Select systems")) + QLatin1Char('!'), LangStr(130, QStringLiteral("Systems")),
            MB_ICONWARNING);
    return result;
  }
  try {
    syncAct(false);
    ShowControls(false);
    Bar2Max(static_cast<int>(ids.size()));
    {
      // No catalogue job runs while the packs land in the ROM folders.
      CatalogJobLock lock;
      int i = 0;
      for (int id : std::as_const(ids)) {
        if (AbortFlag) break;
        result.platforms.append({id, onePlatform(id, i)});
        ++i;
      }
    }
    syncAct(true);
    result.aborted = AbortFlag;
    if (result.aborted) {
      // The headline still shows the stopped download's amounts.
      InfoTitle(LangStr(307, QStringLiteral("Canceled by user")), true);
      ShowControls(true);
      return result;
    }
    bool installed = false;
    for (const auto& p : std::as_const(result.platforms)) installed = installed || p.second == PackOutcome::Installed;
    if (!installed) {
      // Nothing reached a ROM folder: the catalogue has nothing new to take
      // in, and the job ends with its failure, not with a sync's summary.
      InfoTitle(LangStr(973, QStringLiteral("No system pack was installed: see the log")), true);
      ShowControls(true);
      return result;
    }
    if (m_view.autoSelect) {
      auto f = m_view.autoSelect;
      runOnMain([f] { f(); });
    }
    if (m_options.startSync) {
      SyncOptions sync = m_options.sync;
      sync.sysarr.clear();
      sync.fromDownload = true;
      StartSync(std::move(sync));
      result.syncStarted = true;
    } else {
      ShowControls(true);
    }
  } catch (const std::exception& e) {
    syncAct(true);
    AddLog(QStringLiteral("TDownloadThread.Execute[1]:") + QString::fromUtf8(e.what()));
    ShowControls(true);
  }
  return result;
}

PackOutcome TDownloadThread::onePlatform(int id, int index) {
  const QString code = PlatformCode(id);
  auto log = [&](const QString& text, bool upd = false) {
    AddLogInfo(QStringLiteral("[") + code + QStringLiteral("] ") + text, upd);
  };
  const QString wrong = LangStr(348, QStringLiteral("Something went wrong"));
  // A failure's one line says why, on screen and in the error log.
  auto fail = [&](const QString& why) {
    AddLogInfo(QStringLiteral("[") + code + QStringLiteral("] ") + wrong + QStringLiteral(": ") + why, false, false, true);
  };
  if (!MainDB) throw DatabaseError(LangStr(1104, QStringLiteral("database not open")));
  const ResultTablePtr row =
      MainDB->query(QStringLiteral("SELECT link,path FROM download WHERE platform = ?"), {id});
  Bar2Pos(index);
  if (!row || row->isEmpty()) {
    // Each platform downloads its own pack or nothing.
    fail(LangStr(974, QStringLiteral("no pack is listed for this system")));
    return PackOutcome::NoPack;
  }
  const QString link = row->text(0, 0).trimmed();
  const QString path = CheckedPackPath(row->text(0, 1));
  const QString title = LangStr(186, QStringLiteral("Downloading")) + QStringLiteral(": ") + PlatformName(id);
  // The status line names the download that runs, not how an earlier job ended.
  InfoTitle(title, true);
  log(title);
  const bool https = link.toLower().contains(QLatin1String("https:"));
  QString name;
  if (https) name = link.mid(link.lastIndexOf(QLatin1Char('/')) + 1);
  if (path.isEmpty() || !IsAria2Link(link) || (https && !isPlainName(name))) {
    // Shown cut short: both come from the server.
    fail(path.isEmpty() ? LangStr(968, QStringLiteral("the pack's folder \"%S%\" is not a plain folder name"))
                              .replace(QLatin1String("%S%"), row->text(0, 1).left(200))
                        : LangStr(969, QStringLiteral("the pack's link \"%S%\" is not allowed"))
                              .replace(QLatin1String("%S%"), link.left(200)));
    return PackOutcome::Refused;
  }
  const QString top = path.section(QLatin1Char('/'), 0, 0);
  const QString downloads = downloadsDir();
  QDir().mkpath(downloads);

  // What this run leaves in DOWNLOADS when the pack does not arrive whole:
  // the archive with aria2c's control file, or the torrent's folder with its
  // control file, and whatever was unpacked from the archive.
  bool extracted = false;
  auto discard = [&] {
    const QString base = downloads + QLatin1Char('/') + (https ? name : top);
    QFile::remove(base + QStringLiteral(".aria2"));
    if (https) QFile::remove(base);
    if (!https || extracted) {
      // Also after a stop, which ClearDir would obey; links are not followed.
      const QString folder = downloads + QLatin1Char('/') + top;
      if (QFileInfo(folder).isSymLink())
        QFile::remove(folder);
      else
        QDir(folder).removeRecursively();
    }
  };

  Bar1Max(100);
  // A control file without its download makes aria2c start over with a
  // notice; a leftover of either goes before the download.
  if (https) discard();
  const QString tool = Aria2ToolPath();
  Aria2Result run;
  QString why;  // what went wrong, for the failure's line
  if (!QFileInfo(tool).isFile()) {
    why = (LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), tool));
  } else {
    run = RunAria2(Aria2PackInvocation(link), [id](const QString& line) { ParseAria2Progress(line, id); });
    // Only a download that completed has received its files.
    if (!AbortFlag && PackDownloadCompleted(run)) log(LangStr(343, QStringLiteral("Files received")), true);
  }
  Bar1Pos(0);
  if (AbortFlag) {
    discard();
    log(LangStr(307, QStringLiteral("Canceled by user")));
    return PackOutcome::Aborted;
  }
  bool ok = PackDownloadCompleted(run);
  // The reason in the user's words: a full disk is named as such.
  if (!ok && run.started) why = Aria2FailureText(run);
  if (ok && https) {
    log(LangStr(98, QStringLiteral("Extracting")));
    extracted = true;
    Bar2Max(100);
    const ArchiveResult r = ExtractArchive(downloads + QLatin1Char('/') + name, downloads);
    Bar2Pos(0);
    ok = r.ok() && !AbortFlag;
    // The extraction's own words (a member refused, and which) are kept.
    if (!ok) why = LangStr(970, QStringLiteral("the archive could not be unpacked: %S%")).replace(QLatin1String("%S%"), r.error.left(300));
  }
  const QString source = downloads + QLatin1Char('/') + path;
  QStringList files;
  if (ok) {
    // The pack counts only when every archive of it is there and whole.
    files = packArchives(source);
    if (files.isEmpty()) {
      ok = false;
      why = LangStr(971, QStringLiteral("no game archives in \"%S%\"")).replace(QLatin1String("%S%"), path);
    } else if (!allArchivesWhole(source, files)) {
      ok = false;
      why = LangStr(972, QStringLiteral("a game archive of the pack is damaged"));
    }
  }
  if (AbortFlag || !ok) {
    // A pack that did not arrive whole is of no use later: it goes.
    discard();
    if (AbortFlag)
      log(LangStr(307, QStringLiteral("Canceled by user")));
    else
      fail(why);
    return AbortFlag ? PackOutcome::Aborted : PackOutcome::Failed;
  }

  // The folder the synchroniser scans and the game start reads.
  QString roms = GetRomsPath(id);
  while (roms.endsWith(QLatin1Char('/'))) roms.chop(1);
  QDir().mkpath(roms);
  if (m_options.mode == PackMode::Clean) {
    log(LangStr(344, QStringLiteral("Delete old files")));
    ClearDir(roms, false);
    ClearDir(AppDir() + QStringLiteral("IMAGES/BASE/") + code, false);
  }
  log(m_options.keepDownloads ? LangStr(345, QStringLiteral("Copy files")) : LangStr(346, QStringLiteral("Moving files")));
  Bar1Max(static_cast<int>(files.size()) - 1);
  for (int i = 0; i < files.size(); ++i) {
    Bar1Pos(i);
    const QString from = source + QLatin1Char('/') + files.at(i);
    const QString to = roms + QLatin1Char('/') + files.at(i);
    const bool exists = QFileInfo::exists(to);
    if (m_options.mode == PackMode::NoReplace && exists) continue;
    // The user's file under this name stays until the pack's one stands in
    // its place with its data and folder synced; a moved archive leaves
    // DOWNLOADS only after that.
    const bool done = PlaceFileDurably(from, to, !m_options.keepDownloads);
    if (!done) AddLog(QStringLiteral("TDownloadThread: ") + from + QStringLiteral(" -> ") + to);
  }
  Bar1Pos(0);
  MainDB->exec(QStringLiteral("DELETE FROM games_7z WHERE platform = ?"), {id});
  MainDB->exec(QStringLiteral("DELETE FROM games WHERE platform = ?"), {id});
  if (!m_options.keepDownloads) {
    // Only the pack's own top folder and archive inside DOWNLOADS go.
    ClearDir(downloads + QLatin1Char('/') + top, true);
    QFile::remove(downloads + QLatin1Char('/') + top + QStringLiteral(".7z"));
    // The pack's archive, whatever its name.
    if (https) QFile::remove(downloads + QLatin1Char('/') + name);
  }
  log(LangStr(347, QStringLiteral("Complete")));
  return PackOutcome::Installed;
}

void StartDownloadThread(DownloadPackOptions options, DownloadPackView view) {
  StartOnReservedThread(new TDownloadThread(std::move(options), std::move(view)));
}

}  // namespace kv
