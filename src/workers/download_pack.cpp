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
        lines << QStringLiteral("TDownloadThread: damaged archive ") + file;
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
  if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
  const ResultTablePtr row =
      MainDB->query(QStringLiteral("SELECT link,path FROM download WHERE platform = ?"), {id});
  Bar2Pos(index);
  if (!row || row->isEmpty()) {
    // Each platform downloads its own pack or nothing.
    log(wrong);
    return PackOutcome::NoPack;
  }
  const QString link = row->text(0, 0).trimmed();
  const QString path = CheckedPackPath(row->text(0, 1));
  const QString title = LangStr(186, QStringLiteral("Downloading")) + QStringLiteral(": ") + PlatformName(id);
  InfoTitle(title, false);
  log(title);
  const bool https = link.toLower().contains(QLatin1String("https:"));
  QString name;
  if (https) name = link.mid(link.lastIndexOf(QLatin1Char('/')) + 1);
  if (path.isEmpty() || !IsAria2Link(link) || (https && !isPlainName(name))) {
    AddLog(QStringLiteral("TDownloadThread: refused pack of ") + code + QStringLiteral(": ") + link +
           QStringLiteral(" ") + row->text(0, 1));
    log(wrong);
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
  if (!QFileInfo(tool).isFile()) {
    AddLog(LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), tool));
  } else {
    run = RunAria2(Aria2PackInvocation(link), [id](const QString& line) { ParseAria2Progress(line, id); });
    if (!AbortFlag) log(LangStr(343, QStringLiteral("Files received")), true);
  }
  Bar1Pos(0);
  if (AbortFlag) {
    discard();
    log(LangStr(307, QStringLiteral("Canceled by user")));
    return PackOutcome::Aborted;
  }
  bool ok = PackDownloadCompleted(run);
  if (!ok && run.started)
    AddLog(QStringLiteral("TDownloadThread: aria2c ended with code ") + QString::number(run.exitCode) +
           QStringLiteral(" for ") + code);
  if (ok && https) {
    log(LangStr(98, QStringLiteral("Extracting")));
    extracted = true;
    ok = DecompressArchive(downloads + QLatin1Char('/') + name, downloads);
  }
  const QString source = downloads + QLatin1Char('/') + path;
  QStringList files;
  if (ok) {
    // The pack counts only when every archive of it is there and whole.
    files = packArchives(source);
    ok = !files.isEmpty() && allArchivesWhole(source, files);
  }
  if (AbortFlag || !ok) {
    // A pack that did not arrive whole is of no use later: it goes.
    discard();
    log(AbortFlag ? LangStr(307, QStringLiteral("Canceled by user")) : wrong);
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
    if (exists) QFile::remove(to);
    const bool done = m_options.keepDownloads ? QFile::copy(from, to) : QFile::rename(from, to) || (QFile::copy(from, to) && QFile::remove(from));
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
