#include "core/durable_files.h"

#include "core/temp_names.h"
#include "core/whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

bool syncPath(const QByteArray& path, int flags) {
  int fd;
  do {
    fd = ::open(path.constData(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return rc == 0;
}

QString folderOf(const QString& path) {
  return QFileInfo(path).absolutePath();
}

int syncTreeEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  (void)st;
  if (type == FTW_F) return syncPath(QByteArray(path), O_RDONLY | O_NOFOLLOW) ? 0 : -1;
  if (type == FTW_DP || type == FTW_D) return syncPath(QByteArray(path), O_RDONLY | O_DIRECTORY) ? 0 : -1;
  return 0;  // links and the like: nothing of the tree's own data
}

}  // namespace

bool SyncFile(const QString& path) {
  return syncPath(QFile::encodeName(path), O_RDONLY);
}

bool SyncFolder(const QString& folder) {
  return syncPath(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder),
                  O_RDONLY | O_DIRECTORY);
}

bool SyncParentFolder(const QString& path) {
  return SyncFolder(folderOf(path));
}

bool SyncTree(const QString& root) {
  const QByteArray r = QFile::encodeName(root);
  struct stat st {};
  if (::lstat(r.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? syncPath(r, O_RDONLY | O_NOFOLLOW) : true;
  // Depth first, so that each folder is synced after what it holds.
  return ::nftw(r.constData(), syncTreeEntry, 16, FTW_PHYS | FTW_DEPTH) == 0;
}

bool RenameDurably(const QString& from, const QString& to) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
    return false;
  const QString toFolder = folderOf(to);
  const QString fromFolder = folderOf(from);
  bool ok = SyncFolder(toFolder);
  if (fromFolder != toFolder) ok = SyncFolder(fromFolder) && ok;
  return ok;
}

bool PlaceFileDurably(const QString& from, const QString& to, bool move) {
  if (move) {
    if (!SyncFile(from)) return false;
    if (RenameDurably(from, to)) return true;
    // Only another file system makes a copy needed; any other refusal, or
    // a folder sync that failed after the rename, is the answer.
    if (errno != EXDEV) return false;
  }
  // Every byte written and synced under a temporary name, then renamed over
  // to: a full disk leaves to as it was and nothing beside it (errno says why).
  if (!CopyFileWhole(from, to)) return false;
  if (move) {
    // The copy stands synced in its place: the source may go now.
    if (!QFile::remove(from)) return false;
    return SyncParentFolder(from);
  }
  return true;
}

}  // namespace kv
