#include "media/chat/file_transfer_io.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/archive.h"
#include "core/lang.h"
#include "core/whole_file.h"

namespace kv {

namespace {
// Blocks queued before a writer waits for the disk.
constexpr size_t kMaxQueued = 8u << 20;
// Blocks read ahead of the sender.
constexpr size_t kReadAhead = 8;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }
}  // namespace

MoveResult MoveFileNoReplace(const QString& from, const QString& to, QString* error) {
  const QByteArray src = QFile::encodeName(from);
  const QByteArray dst = QFile::encodeName(to);
  auto fail = [error](MoveResult r) {
    if (error) *error = errnoText();
    return r;
  };
  if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
    return MoveResult::Moved;
  if (errno == EEXIST) return fail(MoveResult::Exists);
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // A file system without the no-replace rename: a hard link takes the
    // name only when it is free.
    if (::link(src.constData(), dst.constData()) == 0) {
      ::unlink(src.constData());
      return MoveResult::Moved;
    }
    if (errno == EEXIST) return fail(MoveResult::Exists);
    if (errno != EPERM && errno != EOPNOTSUPP) return fail(MoveResult::Failed);
    // Nor hard links: a plain rename once the name is free.
    if (QFileInfo::exists(to)) return fail(MoveResult::Exists);
    return ::rename(src.constData(), dst.constData()) == 0 ? MoveResult::Moved : fail(MoveResult::Failed);
  }
  if (errno != EXDEV) return fail(MoveResult::Failed);
  // Another file system: a copy beside the target under a hidden name,
  // which then takes the target's name as above.
  const QFileInfo target(to);
  if (target.exists() || target.isSymLink()) {
    errno = EEXIST;
    return fail(MoveResult::Exists);
  }
  const QString part = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".moving");
  QFile::remove(part);
  // Whole or not at all: a copy cut short by a full disk is not received.
  QString reason;
  if (!CopyFileWhole(from, part, &reason)) {
    if (error) *error = LangStr(812, QStringLiteral("copy failed")) + QStringLiteral(": ") + reason;
    return MoveResult::Failed;
  }
  QString why;
  const MoveResult r = MoveFileNoReplace(part, to, &why);
  if (r != MoveResult::Moved) {
    QFile::remove(part);
    if (error) *error = why;
    return r;
  }
  ::unlink(src.constData());
  return MoveResult::Moved;
}

FileSink::~FileSink() { discard(); }

bool FileSink::open(const QString& partPath, QString& error, int* errorCode, Failed failed) {
  discard();
  const QByteArray native = QFile::encodeName(partPath);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    if (errorCode) *errorCode = e;
    error = LangStr(1270, QStringLiteral("the file could not be created")) + QStringLiteral(": ") + WriteErrorText(e);
    return false;
  }
  m_path = partPath;
  m_finalPath.clear();
  m_done = nullptr;
  m_onFailed = std::move(failed);
  m_ended = false;
  m_errorCode = 0;
  m_finished = false;
  m_closing = false;
  m_failed = false;
  m_error.clear();
  m_pending = 0;
  m_queuedBytes = 0;
  m_thread = std::thread([this, fd] { run(fd); });
  return true;
}

void FileSink::write(std::string data) {
  if (!m_thread.joinable() || data.empty()) return;
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [this] { return m_pending < kMaxQueued || m_failed || m_closing; });
  if (m_failed || m_closing) return;
  m_queuedBytes += static_cast<qint64>(data.size());
  m_pending += data.size();
  m_queue.push_back(std::move(data));
  m_cv.notify_all();
}

void FileSink::run(int fd) {
  for (;;) {
    std::string block;
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [this] { return !m_queue.empty() || m_closing; });
      if (m_queue.empty()) break;
      block = std::move(m_queue.front());
      m_queue.pop_front();
    }
    size_t done = 0;
    while (done < block.size()) {
      const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A count of 0 for a non-empty write is a device that takes no more.
        const int e = n == 0 ? ENOSPC : errno;
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_errorCode = e;
        m_error = LangStr(1271, QStringLiteral("the file could not be written")) + QStringLiteral(": ") + WriteErrorText(e);
        m_queue.clear();
        m_pending = 0;
        m_cv.notify_all();
        break;
      }
      done += static_cast<size_t>(n);
    }
    std::lock_guard lock(m_mutex);
    m_pending -= std::min(m_pending, block.size());
    m_cv.notify_all();
    if (m_failed) break;
  }
  if (::close(fd) != 0) {
    const int e = errno;
    std::lock_guard lock(m_mutex);
    if (!m_failed) {
      m_errorCode = e;
      m_error = LangStr(1271, QStringLiteral("the file could not be written")) + QStringLiteral(": ") + WriteErrorText(e);
    }
    m_failed = true;
  }
  // Finishing: the file takes its name here, on this thread.
  Done done;
  Failed failed;
  QString error;
  bool ok = false;
  int code = 0;
  {
    std::lock_guard lock(m_mutex);
    m_ended = true;
    if (!m_done) {
      // Stopped by a failure before any finish was asked: the owner hears
      // of it now (a finish asked later is answered at once).
      if (m_failed) failed = std::move(m_onFailed);
      m_onFailed = nullptr;
      error = m_error;
      code = m_errorCode;
    }
  }
  if (failed) {
    failed(code, error);
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    if (!m_done) return;
    m_onFailed = nullptr;
    done = std::move(m_done);
    m_done = nullptr;
    error = m_error;
    ok = !m_failed;
  }
  if (ok) ok = rename(error);
  if (!ok) QFile::remove(m_path);
  m_finished = ok;
  done(ok, error);
}

bool FileSink::rename(QString& error) {
  // The final name appears only now, complete; an existing file of that
  // name is never overwritten.
  switch (MoveFileNoReplace(m_path, m_finalPath, &error)) {
    case MoveResult::Moved: return true;
    case MoveResult::Exists: error = LangStr(813, QStringLiteral("file exists")) + QStringLiteral(": ") + m_finalPath; return false;
    case MoveResult::Failed: return false;
  }
  return false;
}

void FileSink::stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
    m_cv.notify_all();
  }
  m_thread.join();
}

void FileSink::finishAsync(const QString& finalPath, Done done) {
  if (!m_thread.joinable()) {
    done(false, LangStr(814, QStringLiteral("not open")));
    return;
  }
  QString error;
  {
    std::lock_guard lock(m_mutex);
    if (!m_ended) {
      m_finalPath = finalPath;
      m_done = std::move(done);
      m_closing = true;
      m_cv.notify_all();
      return;
    }
    // The writer has stopped on a failure already: nothing will take the
    // file's name, and nobody else would answer.
    m_onFailed = nullptr;
    error = m_error;
  }
  done(false, error);
}

int FileSink::errorCode() {
  std::lock_guard lock(m_mutex);
  return m_errorCode;
}

void FileSink::close() {
  stop();
  if (!m_finished && !m_path.isEmpty()) QFile::remove(m_path);
  m_path.clear();
}

void FileSink::discard() {
  if (m_thread.joinable()) {
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_pending = 0;
    // A finish not yet begun is called off: the file is removed below.
    m_done = nullptr;
    m_onFailed = nullptr;
  }
  close();
}

FileSource::~FileSource() { close(); }

bool FileSource::open(const QString& path, int blockSize, std::function<void()> ready, QString& error) {
  close();
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errnoText();
    return false;
  }
  m_blockSize = std::max(1, blockSize);
  m_ready = std::move(ready);
  m_eof = m_failed = m_stop = false;
  m_queue.clear();
  m_thread = std::thread([this, fd] { run(fd); });
  return true;
}

void FileSource::run(int fd) {
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [this] { return m_queue.size() < kReadAhead || m_stop; });
      if (m_stop) break;
    }
    std::string block(static_cast<size_t>(m_blockSize), '\0');
    size_t got = 0;
    bool failed = false;
    while (got < block.size()) {
      const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    block.resize(got);
    {
      std::lock_guard lock(m_mutex);
      if (failed) m_failed = true;
      if (!block.empty()) m_queue.push_back(std::move(block));
      if (failed || got < static_cast<size_t>(m_blockSize)) m_eof = true;
    }
    if (m_ready) m_ready();
    if (failed || got < static_cast<size_t>(m_blockSize)) break;
  }
  ::close(fd);
}

bool FileSource::take(std::string& block) {
  std::lock_guard lock(m_mutex);
  if (m_queue.empty()) return false;
  block = std::move(m_queue.front());
  m_queue.pop_front();
  m_cv.notify_all();
  return true;
}

bool FileSource::atEnd() {
  std::lock_guard lock(m_mutex);
  return m_eof && m_queue.empty();
}

bool FileSource::failed() {
  std::lock_guard lock(m_mutex);
  return m_failed;
}

void FileSource::close() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    m_cv.notify_all();
  }
  m_thread.join();
  m_queue.clear();
}

}  // namespace kv
