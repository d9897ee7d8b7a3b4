// Path checks and moves on disk for the archive code: entries looked at
// without following links, renames that never replace, the merge of an
// extraction's work folder, and the check of what a tool wrote.
#include "core/archive.h"
#include "core/lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/archive_internal.h"
#include "core/durable_files.h"
#include "core/temp_names.h"

namespace kv {
namespace {

bool lstatPath(const QString& path, struct stat& st) {
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

namespace archive_internal {

bool existsNoFollow(const QString& path) {
  struct stat st;
  return lstatPath(path, st);
}
bool isRealDir(const QString& path) {
  struct stat st;
  return lstatPath(path, st) && S_ISDIR(st.st_mode);
}
bool isRealFile(const QString& path) {
  struct stat st;
  return lstatPath(path, st) && S_ISREG(st.st_mode);
}

// Renames without ever replacing what is at the target.
bool moveNoReplace(const QString& from, const QString& to, QString* error) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without the flag: test, then rename.
    if (existsNoFollow(to)) {
      err = EEXIST;
    } else if (::rename(f.constData(), t.constData()) == 0) {
      return true;
    } else {
      err = errno;
    }
  }
  if (error) *error = QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + to;
  return false;
}

// True when both paths name one entry (a file system that ignores letter
// case finds "a.nes" as "A.NES").
bool sameEntry(const QString& a, const QString& b) {
  struct stat x, y;
  return lstatPath(a, x) && lstatPath(b, y) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Renames an entry to another letter case of its name. Where the new name
// is free the rename is direct (one step: a kill leaves one name or the
// other); where the file system finds the entry under the new name too, it
// goes through one of the program's temporary names.
bool renameLetterCase(const QString& from, const QString& to) {
  if (!existsNoFollow(to)) return moveNoReplace(from, to);
  if (!sameEntry(from, to)) return false;
  const QString temp = FreeTempName(from, ".kvnew-");
  if (!moveNoReplace(from, temp)) return false;
  if (moveNoReplace(temp, to)) {
    SyncParentFolder(to);
    return true;
  }
  moveNoReplace(temp, from);
  return false;
}

namespace {

// Calls step(from, to) for every entry of the staged folder with the path
// it takes in dest, until a step returns false (then false).
template <typename Step>
bool forEachStaged(const QString& staged, const QString& dest, Step step) {
  const QDir dir(staged);
  const auto names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    if (!step(staged + QLatin1Char('/') + name, dest + QLatin1Char('/') + name)) return false;
  }
  return true;
}

// Whether a staged entry (a folder when fromDir) can take the place of the
// existing entry to (st: its lstat): a folder only where a folder is, a file
// only where no folder is. False with the reason in error.
bool fitsOver(bool fromDir, const struct stat& st, const QString& to, QString& error) {
  if (fromDir && !S_ISDIR(st.st_mode)) {
    error = LangStr(1330, QStringLiteral("not a folder")) + QStringLiteral(": ") + to;
    return false;
  }
  if (!fromDir && S_ISDIR(st.st_mode)) {
    error = LangStr(999, QStringLiteral("a folder of that name exists")) + QStringLiteral(": ") + to;
    return false;
  }
  return true;
}

// rename(2) of from to to; false with the system's reason in error.
bool renameOver(const QString& from, const QString& to, QString& error) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + to;
    return false;
  }
  return true;
}

}  // namespace

// True when every staged entry can take its place in dest: a folder where a
// folder (or nothing) is, a file where no folder is.
bool canMergeInto(const QString& staged, const QString& dest, QString& error) {
  return forEachStaged(staged, dest, [&](const QString& from, const QString& to) {
    struct stat st;
    if (!lstatPath(to, st)) return true;
    const bool fromDir = isRealDir(from);
    if (!fitsOver(fromDir, st, to, error)) return false;
    return !fromDir || canMergeInto(from, to, error);
  });
}

// Moves the staged tree into dest: new entries are renamed into place,
// existing folders are merged, files replace files. Never goes through a
// link that is already in dest.
bool mergeInto(const QString& staged, const QString& dest, QString& error) {
  bool renamed = false;
  const bool ok = forEachStaged(staged, dest, [&](const QString& from, const QString& to) {
    const bool fromDir = isRealDir(from);
    struct stat st;
    if (!lstatPath(to, st)) {
      if (!renameOver(from, to, error)) return false;
      renamed = true;
      return true;
    }
    if (!fitsOver(fromDir, st, to, error)) return false;
    if (fromDir) return mergeInto(from, to, error);
    // rename() replaces a file or a link itself; it never writes through a
    // link. The extracted file is on the disk before it replaces the one
    // there, and the folder naming it after.
    if (!SyncFile(from)) {
      error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + from;
      return false;
    }
    if (!renameOver(from, to, error)) return false;
    renamed = true;
    return true;
  });
  // The renames made so far reach the disk also when a later one failed:
  // what stands in dest is whole either way.
  if (renamed && !SyncFolder(dest) && ok) {
    error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + dest;
    return false;
  }
  return ok;
}

QString canonicalFolder(const QString& folder) {
  const QString c = QFileInfo(folder).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : c;
}

}  // namespace archive_internal

using namespace archive_internal;

namespace {

// One folder of a tool's output, read through descriptors so that no link
// is ever followed. Modes are set as the in-process writer sets them.
bool checkTreeAt(int fd, const QString& rel, const QHash<QString, qint64>& files, const QSet<QString>& dirs,
                 QHash<QString, QString>& seen, QString& why, int depth) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + rel;
    return false;
  }
  const auto done = [d](bool ok) {
    ::closedir(d);
    return ok;
  };
  if (depth > 512) {
    why = LangStr(1059, QStringLiteral("folders nested too deep")) + QStringLiteral(": ") + rel;
    return done(false);
  }
  while (dirent* ent = ::readdir(d)) {
    const QByteArray raw(ent->d_name);
    if (raw == "." || raw == "..") continue;
    const QString name = QFile::decodeName(raw);
    const QString path = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
    if (QFile::encodeName(name) != raw || CleanMemberPath(path) != path) {
      why = LangStr(1060, QStringLiteral("bad name")) + QStringLiteral(": ") + path;
      return done(false);
    }
    struct stat st;
    if (::fstatat(::dirfd(d), raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
      return done(false);
    }
    // 7zz writes names as the archive stores them (decomposed on archives
    // made on some systems) while the listing gives them composed: both
    // sides are compared composed.
    const QString key = path.normalized(QString::NormalizationForm_C);
    if (S_ISDIR(st.st_mode)) {
      if (!dirs.contains(key)) {
        why = LangStr(1061, QStringLiteral("folder not in the listing")) + QStringLiteral(": ") + path;
        return done(false);
      }
      ::fchmodat(::dirfd(d), raw.constData(), 0755, 0);
      const int sub = ::openat(::dirfd(d), raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
        return done(false);
      }
      if (!checkTreeAt(sub, path, files, dirs, seen, why, depth + 1)) return done(false);
    } else if (S_ISREG(st.st_mode)) {
      const auto it = files.constFind(key);
      if (it == files.constEnd() || seen.contains(key)) {
        why = LangStr(1062, QStringLiteral("file not in the listing")) + QStringLiteral(": ") + path;
        return done(false);
      }
      if (st.st_size != it.value()) {
        why = LangStr(1063, QStringLiteral("size differs from the listing")) + QStringLiteral(": ") + path;
        return done(false);
      }
      ::fchmodat(::dirfd(d), raw.constData(), (st.st_mode & 0111) ? 0755 : 0644, 0);
      seen.insert(key, path);
    } else {
      why = (S_ISLNK(st.st_mode) ? LangStr(1064, QStringLiteral("symbolic link")) : LangStr(1065, QStringLiteral("special file"))) + QStringLiteral(": ") + path;
      return done(false);
    }
  }
  return done(true);
}

}  // namespace

bool CheckExtractedTree(const QString& folder, const QHash<QString, qint64>& files, const QSet<QString>& dirs,
                        QString* why, QHash<QString, QString>* onDisk) {
  QString reason;
  QHash<QString, QString> seen;
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = fd >= 0;
  if (!ok) reason = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + folder;
  if (ok) ok = checkTreeAt(fd, {}, files, dirs, seen, reason, 0);
  if (ok && seen.size() != files.size()) {
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
      if (!seen.contains(it.key())) {
        reason = QStringLiteral("missing: ") + it.key();
        break;
      }
    }
    ok = false;
  }
  if (why) *why = ok ? QString() : reason;
  if (onDisk) *onDisk = ok ? seen : QHash<QString, QString>();
  return ok;
}

QString PathNoCase(const QString& folder, const QString& name) {
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  const QString exact = base + name;
  if (existsNoFollow(exact) || name.contains(QLatin1Char('/'))) return exact;
  const auto entries = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return base + e;
  return exact;
}

}  // namespace kv
