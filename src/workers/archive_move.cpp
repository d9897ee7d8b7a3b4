#include "workers/archive_move.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "core/temp_names.h"

namespace kv {

namespace {

// Journals of moves running in this process: a recovery must leave them.
QMutex g_liveMutex;
QSet<QString> g_live;

QString journalFolder() { return AppDir() + QStringLiteral("DB/"); }
const QString kJournalPrefix = QStringLiteral("archive-move-");
const QString kJournalSuffix = QStringLiteral(".journal");

bool existsNoFollow(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRealDir(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file or a folder with its content; a link goes as a link.
bool removePath(const QString& path) {
  if (!existsNoFollow(path)) return true;
  return isRealDir(path) ? QDir(path).removeRecursively() : QFile::remove(path);
}

bool renamePath(const QString& from, const QString& to, QString& error) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + from + QStringLiteral(" -> ") + to;
  return false;
}

bool readJournal(const QString& file, ArchiveMoveJournal& j) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20) return false;
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  if (o.isEmpty()) return false;
  j.file = file;
  j.id = o.value(QStringLiteral("id")).toString().toLongLong();
  j.platform = o.value(QStringLiteral("platform")).toInt();
  j.packed = o.value(QStringLiteral("packed")).toInt();
  j.source = o.value(QStringLiteral("source")).toString();
  j.temp = o.value(QStringLiteral("temp")).toString();
  j.target = o.value(QStringLiteral("target")).toString();
  j.aside = o.value(QStringLiteral("aside")).toString();
  j.stage = o.value(QStringLiteral("stage")).toString();
  if (j.id <= 0 || j.source.isEmpty() || j.target.isEmpty() || j.platform < 1 || j.platform > kPlatformCount)
    return false;
  // The journal names only the game's own paths in its platform's ROM
  // folder and the program's temporary names: a damaged one moves nothing
  // else.
  const QString roms = QDir::cleanPath(GetRomsPath(j.platform)) + QLatin1Char('/');
  const auto inRoms = [&](const QString& path) { return QDir::cleanPath(path).startsWith(roms); };
  const auto tempName = [&](const QString& path) {
    return path.isEmpty() || (inRoms(path) && IsProgramTempName(QFileInfo(QDir::cleanPath(path)).fileName()));
  };
  const bool tempInStage = !j.stage.isEmpty() && QDir::cleanPath(j.temp).startsWith(QDir::cleanPath(j.stage) + QLatin1Char('/'));
  return inRoms(j.source) && inRoms(j.target) && tempName(j.stage) && tempName(j.aside) && (tempName(j.temp) || tempInStage);
}

void forget(const QString& file) {
  QFile::remove(file);
  QMutexLocker lock(&g_liveMutex);
  g_live.remove(file);
}

}  // namespace

bool WriteArchiveMoveJournal(ArchiveMoveJournal& j, QString& error) {
  QDir().mkpath(journalFolder());
  j.file = journalFolder() + kJournalPrefix + QUuid::createUuid().toString(QUuid::Id128).left(16) + kJournalSuffix;
  QJsonObject o;
  o.insert(QStringLiteral("id"), QString::number(j.id));
  o.insert(QStringLiteral("platform"), j.platform);
  o.insert(QStringLiteral("packed"), j.packed);
  o.insert(QStringLiteral("source"), j.source);
  o.insert(QStringLiteral("temp"), j.temp);
  o.insert(QStringLiteral("target"), j.target);
  o.insert(QStringLiteral("aside"), j.aside);
  o.insert(QStringLiteral("stage"), j.stage);
  {
    QMutexLocker lock(&g_liveMutex);
    g_live.insert(j.file);
  }
  // Written straight under its name and not synced: it guards against a
  // killed process, whose writes the system keeps. A journal cut short by a
  // kill does not parse and is dropped at the next start; the move had not
  // begun then, and its temporary names go with the other leftovers.
  QFile f(j.file);
  const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(text) != text.size() || !f.flush()) {
    error = f.errorString() + QStringLiteral(": ") + j.file;
    forget(j.file);
    return false;
  }
  return true;
}

bool FinishArchiveMove(const ArchiveMoveJournal& j, QString& error) {
  if (!j.temp.isEmpty() && existsNoFollow(j.temp)) {
    if (isRealDir(j.temp) && existsNoFollow(j.target)) {
      // A folder cannot be renamed over another: the old one steps aside
      // first and goes once the new one is in.
      if (j.aside.isEmpty() || !renamePath(j.target, j.aside, error)) {
        if (error.isEmpty()) error = QStringLiteral("no place to move aside: ") + j.target;
        return false;
      }
    }
    if (!renamePath(j.temp, j.target, error)) return false;
  }
  if (!existsNoFollow(j.target)) {
    error = QStringLiteral("the new form is missing: ") + j.target;
    return false;
  }
  if (!j.aside.isEmpty()) removePath(j.aside);
  if (!j.stage.isEmpty()) removePath(j.stage);
  if (j.source != j.target) removePath(j.source);
  forget(j.file);
  return true;
}

void RollBackArchiveMove(const ArchiveMoveJournal& j) {
  if (!j.temp.isEmpty()) removePath(j.temp);
  if (!j.stage.isEmpty()) removePath(j.stage);
  if (!j.aside.isEmpty() && existsNoFollow(j.aside) && !existsNoFollow(j.target)) {
    QString error;
    renamePath(j.aside, j.target, error);
  }
  forget(j.file);
}

int RecoverArchiveMoves() {
  if (!MainDB) return 0;
  const QDir dir(journalFolder());
  const QStringList files =
      dir.entryList({kJournalPrefix + QStringLiteral("*") + kJournalSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
  int found = 0;
  for (const QString& name : files) {
    const QString file = dir.filePath(name);
    {
      QMutexLocker lock(&g_liveMutex);
      if (g_live.contains(file)) continue;
    }
    ++found;
    ArchiveMoveJournal j;
    if (!readJournal(file, j)) {
      AddLogInfo(QStringLiteral("MoveRom: unreadable journal removed: ") + file, false, true);
      QFile::remove(file);
      continue;
    }
    try {
      const QVariant state = MainDB->scalar(QStringLiteral("SELECT [7z] FROM games_7z WHERE id = ? AND platform = ?"),
                                            {j.id, j.platform});
      QString error;
      if (state.isValid() && !state.isNull() && state.toInt() == j.packed) {
        if (!FinishArchiveMove(j, error)) AddLogInfo(QStringLiteral("MoveRom: ") + error, false, true);
      } else {
        RollBackArchiveMove(j);
      }
    } catch (const std::exception& e) {
      AddLogInfo(QStringLiteral("MoveRom: ") + QString::fromUtf8(e.what()), false, true);
    }
  }
  return found;
}

void RepairArchiveLeftovers() {
  RecoverArchiveMoves();
  QSet<QString> folders;
  for (int p = 1; p <= kPlatformCount; ++p) folders.insert(QDir::cleanPath(GetRomsPath(p)));
  folders.insert(QDir::cleanPath(AppDir() + QStringLiteral("DOWNLOADS")));
  for (const QString& folder : std::as_const(folders)) RemoveProgramTempNames(folder);
}

}  // namespace kv
