#include "core/extract_placement.h"
#include "core/lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app_folders.h"
#include "core/durable_files.h"
#include "core/temp_names.h"

namespace kv {

namespace {

enum class PlacedKind : int { None, Folder, Other };

// The name MakeExtractWorkFolder gives: the marker and 12 letters and
// digits (an extraction's own stage folders carry 6).
const QLatin1String kExtractWorkMarker(".kv-extract-");
constexpr int kExtractWorkNameChars = 12 + 12;

// A note is one path: anything larger is not one of ours.
constexpr qint64 kMaxNoteBytes = 4096;
const QLatin1String kNoteSuffix(".note");

// The note in DB/ that names the work folder (empty without an app folder).
QString noteOf(const QString& work) {
  if (AppDir().isEmpty()) return {};
  return AppDir() + QStringLiteral("DB/") + QFileInfo(work).fileName() + kNoteSuffix;
}

bool isWorkFolderName(const QString& name) {
  return name.size() == kExtractWorkNameChars && name.startsWith(kExtractWorkMarker) && IsProgramTempName(name);
}

// Written and synced before the work folder is made: a folder without a
// note is never left behind by a kill.
bool writeNote(const QString& note, const QString& work) {
  if (note.isEmpty()) return true;
  QDir().mkpath(QFileInfo(note).path());
  QFile f(note);
  const QByteArray text = work.toUtf8();
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size() || !f.flush()) return false;
  f.close();
  return SyncFile(note) && SyncParentFolder(note);
}

void removeNote(const QString& work) {
  const QString note = noteOf(work);
  if (!note.isEmpty() && QFile::remove(note)) SyncParentFolder(note);
}

// What stands at path, the link itself for a link.
PlacedKind placedKind(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return PlacedKind::None;
  return S_ISDIR(st.st_mode) ? PlacedKind::Folder : PlacedKind::Other;
}

QStringList placedEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString systemReason(const QString& path) {
  return QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
}

// Keeps the first reason: it is the one the user can act on.
void noteError(QString& error, const QString& why) {
  if (error.isEmpty()) error = why;
}

// A folder with its content (a link is removed as the link), or a file.
bool removePlacedEntry(const QString& path, QString& error) {
  if (placedKind(path) == PlacedKind::Folder) {
    if (QDir(path).removeRecursively()) return true;
    noteError(error, LangStr(1057, QStringLiteral("cannot remove")) + QLatin1Char(' ') + path);
    return false;
  }
  if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
  noteError(error, systemReason(path));
  return false;
}

// Whether every entry of from can take its place under to without
// replacing a folder by a file or anything by a folder.
bool placementFits(const QString& from, const QString& to, QString& error) {
  for (const QString& name : placedEntries(from)) {
    const QString source = from + QLatin1Char('/') + name;
    const QString target = to + QLatin1Char('/') + name;
    const PlacedKind there = placedKind(target);
    if (there == PlacedKind::None) continue;
    const bool folder = placedKind(source) == PlacedKind::Folder;
    if (folder != (there == PlacedKind::Folder)) {
      error = (folder ? LangStr(1330, QStringLiteral("not a folder")) : LangStr(999, QStringLiteral("a folder of that name exists"))) +
              QStringLiteral(": ") + target;
      return false;
    }
    if (folder && !placementFits(source, target, error)) return false;
  }
  return true;
}

// Moves the entries of from into to (see PlaceExtracted); skip names an
// entry of to that is never removed (the work folder itself). The old
// entries that the new ones do not replace go only after the renames are
// synced: a stop in between leaves the old and the new, never neither.
bool placeLevel(const QString& from, const QString& to, bool replaceAll, const QString& skip, QString& error) {
  bool ok = true;
  const QStringList names = placedEntries(from);
  QStringList leaving;  // old entries of names no new entry takes
  if (replaceAll) {
    const QSet<QString> incoming(names.cbegin(), names.cend());
    for (const QString& old : placedEntries(to)) {
      if (old == skip) continue;
      if (!incoming.contains(old)) {
        leaving << old;
        continue;
      }
      // An old entry of a new one's name and kind is replaced (a file) or
      // merged (a folder) below; one of the other kind is in the way.
      const QString target = to + QLatin1Char('/') + old;
      if ((placedKind(from + QLatin1Char('/') + old) == PlacedKind::Folder) != (placedKind(target) == PlacedKind::Folder))
        ok = removePlacedEntry(target, error) && ok;
    }
  }
  for (const QString& name : names) {
    const QString source = from + QLatin1Char('/') + name;
    const QString target = to + QLatin1Char('/') + name;
    const bool folder = placedKind(source) == PlacedKind::Folder;
    const PlacedKind there = placedKind(target);
    if (folder && there == PlacedKind::Folder) {
      ok = placeLevel(source, target, replaceAll, QString(), error) && ok;
      continue;
    }
    if (there == PlacedKind::Folder || (folder && there != PlacedKind::None)) {
      noteError(error, LangStr(1058, QStringLiteral("cannot replace")) + QLatin1Char(' ') + target);
      ok = false;
      continue;
    }
    // rename(2) replaces a file or a link in one step and never writes
    // through a link.
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
      noteError(error, systemReason(target));
      ok = false;
    }
  }
  if (!SyncFolder(to)) {
    noteError(error, systemReason(to));
    return false;
  }
  if (leaving.isEmpty()) return ok;
  for (const QString& old : std::as_const(leaving)) ok = removePlacedEntry(to + QLatin1Char('/') + old, error) && ok;
  if (!SyncFolder(to)) {
    noteError(error, systemReason(to));
    ok = false;
  }
  return ok;
}

}  // namespace

QString MakeExtractWorkFolder(const QString& dest, QString& error) {
  const QString folder = QDir::cleanPath(dest);
  if (placedKind(folder) == PlacedKind::None || !QFileInfo(folder).isDir()) {
    error = LangStr(1330, QStringLiteral("not a folder")) + QStringLiteral(": ") + folder;
    return {};
  }
  const QString work = FreeTempName(folder + QLatin1Char('/'), kExtractWorkMarker.data());
  if (!writeNote(noteOf(work), work)) {
    error = systemReason(noteOf(work));
    QFile::remove(noteOf(work));
    return {};
  }
  if (::mkdir(QFile::encodeName(work).constData(), 0777) != 0) {
    error = systemReason(work);
    removeNote(work);
    return {};
  }
  return work;
}

bool PlaceExtracted(const QString& work, const QString& dest, bool replaceAll, QString& error) {
  const QString folder = QDir::cleanPath(dest);
  bool ok = true;
  if (!SyncTree(work)) {
    error = systemReason(work);
    ok = false;
  } else if (!replaceAll && !placementFits(work, folder, error)) {
    ok = false;
  } else {
    ok = placeLevel(work, folder, replaceAll, QDir(work).dirName(), error);
  }
  DiscardExtractWorkFolder(work);
  return ok;
}

void DiscardExtractWorkFolder(const QString& work) {
  if (work.isEmpty()) return;
  if (placedKind(work) == PlacedKind::Folder) {
    QDir(work).removeRecursively();
    SyncParentFolder(work);
  }
  removeNote(work);
}

int RemoveNotedExtractWorkFolders() {
  if (AppDir().isEmpty()) return 0;
  const QDir db(AppDir() + QStringLiteral("DB"));
  int found = 0;
  for (const QString& name : db.entryList({kExtractWorkMarker + QStringLiteral("*") + kNoteSuffix}, QDir::Files | QDir::Hidden)) {
    ++found;
    const QString note = db.filePath(name);
    QFile f(note);
    QString work;
    if (f.open(QIODevice::ReadOnly) && f.size() <= kMaxNoteBytes) work = QDir::cleanPath(QString::fromUtf8(f.readAll()));
    f.close();
    // The note names its own work folder, by the name the note carries.
    const QString folderName = QFileInfo(work).fileName();
    if (QFileInfo(work).isAbsolute() && isWorkFolderName(folderName) && folderName + kNoteSuffix == name &&
        placedKind(work) == PlacedKind::Folder) {
      QDir(work).removeRecursively();
      SyncParentFolder(work);
    }
    if (QFile::remove(note)) SyncParentFolder(note);
  }
  return found;
}

int RemoveExtractWorkLeftovers(const QString& dest) {
  int removed = 0;
  const QString folder = QDir::cleanPath(dest);
  for (const QString& name : placedEntries(folder)) {
    if (!isWorkFolderName(name)) continue;
    const QString path = folder + QLatin1Char('/') + name;
    if (placedKind(path) != PlacedKind::Folder) continue;
    if (QDir(path).removeRecursively()) ++removed;
    removeNote(path);
  }
  if (removed > 0) SyncFolder(folder);
  return removed;
}

}  // namespace kv
