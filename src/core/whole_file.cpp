#include "core/whole_file.h"

#include "core/archive.h"
#include "core/durable_files.h"
#include "core/temp_names.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

mode_t modeOf(QFileDevice::Permissions p) {
  mode_t m = 0;
  if (p & QFileDevice::ReadOwner) m |= S_IRUSR;
  if (p & QFileDevice::WriteOwner) m |= S_IWUSR;
  if (p & QFileDevice::ExeOwner) m |= S_IXUSR;
  if (p & QFileDevice::ReadGroup) m |= S_IRGRP;
  if (p & QFileDevice::WriteGroup) m |= S_IWGRP;
  if (p & QFileDevice::ExeGroup) m |= S_IXGRP;
  if (p & QFileDevice::ReadOther) m |= S_IROTH;
  if (p & QFileDevice::WriteOther) m |= S_IWOTH;
  if (p & QFileDevice::ExeOther) m |= S_IXOTH;
  return m;
}

int closeKeepingErrno(int fd) {
  // close(2) may report a write the kernel could not complete (NFS, quotas):
  // it counts as a failed write. EINTR is not retried (the descriptor is gone).
  return ::close(fd);
}

}  // namespace

WholeFileWriter::WholeFileWriter(QString path, QFileDevice::Permissions permissions)
    : m_path(std::move(path)), m_permissions(permissions) {
  // A link is written through: the new content replaces the file it points
  // to (its temporary file beside that one), and the link stays.
  const QFileInfo link(m_path);
  if (link.isSymLink()) {
    const QString target = link.canonicalFilePath();
    m_path = target.isEmpty() ? link.symLinkTarget() : target;
  }
}

WholeFileWriter::~WholeFileWriter() {
  if (!m_done) cancel();
}

bool WholeFileWriter::failWith(int error) {
  m_error = error != 0 ? error : EIO;
  return false;
}

void WholeFileWriter::fail(const QString& reason) {
  m_errorText = reason;
}

QString WholeFileWriter::errorText() const {
  if (!m_errorText.isEmpty()) return m_errorText;
  return m_error != 0 ? WriteErrorText(m_error) : QString();
}

bool WholeFileWriter::open() {
  if (m_fd >= 0 || m_done) return !failed();
  m_temp = FreeTempName(m_path, ".kvnew-");
  const QByteArray temp = QFile::encodeName(m_temp);
  do {
    m_fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (m_fd < 0 && errno == EINTR);
  if (m_fd < 0) {
    const int saved = errno;
    m_temp.clear();
    return failWith(saved);
  }
  // The new file takes the mode asked for, else the old file's.
  struct stat old {};
  mode_t mode = 0;
  bool setMode = false;
  if (m_permissions) {
    mode = modeOf(m_permissions);
    setMode = true;
  } else if (::stat(QFile::encodeName(m_path).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
    setMode = true;
  }
  if (setMode && ::fchmod(m_fd, mode) != 0) return failWith(errno);
  return true;
}

bool WholeFileWriter::write(const char* data, qint64 size) {
  if (failed() || m_done) return false;
  if (m_fd < 0 && !open()) return false;
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, static_cast<size_t>(qMin<qint64>(size, 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWith(errno);
    }
    // A write that took nothing without an error makes no progress: the disk
    // is as good as full.
    if (n == 0) return failWith(ENOSPC);
    data += n;
    size -= n;
    m_written += n;
  }
  return true;
}

bool WholeFileWriter::commit() {
  if (m_done) return !failed();
  if (!failed() && m_fd < 0) open();
  if (failed()) {
    cancel();
    return false;
  }
  int rc;
  do {
    rc = ::fsync(m_fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    failWith(errno);
    cancel();
    return false;
  }
  const int fd = m_fd;
  m_fd = -1;
  if (closeKeepingErrno(fd) != 0) {
    failWith(errno);
    cancel();
    return false;
  }
  if (!RenameDurably(m_temp, m_path)) {
    const int saved = errno;
    // The rename that did take place stands (its folder sync failed): the
    // new file is whole, only its durability is in doubt.
    if (!QFile::exists(m_temp)) {
      m_done = true;
      m_temp.clear();
      return failWith(saved);
    }
    failWith(saved);
    cancel();
    return false;
  }
  m_done = true;
  m_temp.clear();
  return true;
}

void WholeFileWriter::cancel() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temp.isEmpty()) {
    const int saved = errno;
    ::unlink(QFile::encodeName(m_temp).constData());
    errno = saved;
    m_temp.clear();
  }
  m_done = true;
}

bool WriteFileWhole(const QString& path, const QByteArray& data, QString* error,
                    QFileDevice::Permissions permissions) {
  WholeFileWriter w(path, permissions);
  if (w.open() && w.write(data) && w.commit()) return true;
  if (error) *error = w.errorText();
  return false;
}

bool CopyFileWhole(const QString& from, const QString& to, QString* error) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) {
    if (error) *error = in.errorString();
    return false;
  }
  // A new copy takes the source's mode, as a copy does (an executable kept
  // aside stays executable); a file replaced keeps its own.
  struct stat st {};
  const bool replacing = ::stat(QFile::encodeName(to).constData(), &st) == 0;
  WholeFileWriter w(to, replacing ? QFileDevice::Permissions() : in.permissions());
  if (!w.open()) {
    if (error) *error = w.errorText();
    return false;
  }
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = in.read(block.data(), block.size());
    if (n < 0) {
      w.fail(in.errorString());
      break;
    }
    if (n == 0) break;
    if (!w.write(block.constData(), n)) break;
  }
  if (!w.failed() && w.written() != in.size())
    w.fail(QStringLiteral("%1: %2 of %3 bytes").arg(from).arg(w.written()).arg(in.size()));
  if (w.commit()) return true;
  if (error) *error = w.errorText();
  // Callers that report errno (PlaceFileDurably's) see the write's own.
  if (w.error() != 0) errno = w.error();
  return false;
}

}  // namespace kv
