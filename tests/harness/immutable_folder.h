#pragma once
// Marks a folder immutable or lets it go again: while it is marked, nothing
// can be renamed into it or out of it, whoever asks (root included). Shared
// by the update kill harness, which marks a folder in the middle of a switch,
// and the tests, which let it go. Needs a file system with the attribute
// (ext4 and the like) and the right to set it.
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kv::test {

// True when the folder's attribute is now as asked.
inline bool SetFolderImmutable(const QString& path, bool on) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Lets the folder go when it ends, so that a failing test leaves nothing
// that its temporary folder cannot remove.
class ImmutableGuard {
 public:
  explicit ImmutableGuard(QString path) : m_path(std::move(path)) {}
  ~ImmutableGuard() { SetFolderImmutable(m_path, false); }
  ImmutableGuard(const ImmutableGuard&) = delete;
  ImmutableGuard& operator=(const ImmutableGuard&) = delete;

 private:
  QString m_path;
};

}  // namespace kv::test
