#include "media/chat/file_transfer_io.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {
// Blocks queued before a writer waits for the disk.
constexpr size_t kMaxQueued = 8u << 20;
// Blocks read ahead of the sender.
constexpr size_t kReadAhead = 8;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }
}  // namespace

FileSink::~FileSink() { discard(); }

bool FileSink::open(const QString& partPath, QString& error) {
  discard();
  const QByteArray native = QFile::encodeName(partPath);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errnoText();
    return false;
  }
  m_path = partPath;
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
  m_cv.wait(lock, [this] { return m_pending < kMaxQueued || m_failed; });
  if (m_failed) return;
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
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_error = errnoText();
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
    std::lock_guard lock(m_mutex);
    if (!m_failed) m_error = errnoText();
    m_failed = true;
  }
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

bool FileSink::finish(const QString& finalPath, QString& error) {
  if (!m_thread.joinable()) {
    error = QStringLiteral("not open");
    return false;
  }
  stop();
  if (m_failed) {
    error = m_error;
    QFile::remove(m_path);
    m_path.clear();
    return false;
  }
  // The final name appears only now, complete; an existing file of that
  // name is never overwritten.
  const QByteArray from = QFile::encodeName(m_path);
  const QByteArray to = QFile::encodeName(finalPath);
  bool linked = ::link(from.constData(), to.constData()) == 0;
  // A file system without hard links: a plain rename once the name is free.
  if (!linked && (errno == EPERM || errno == EOPNOTSUPP) && !QFile::exists(finalPath))
    linked = ::rename(from.constData(), to.constData()) == 0;
  if (!linked) {
    error = errnoText();
    QFile::remove(m_path);
    m_path.clear();
    return false;
  }
  ::unlink(from.constData());
  m_path.clear();
  return true;
}

void FileSink::discard() {
  if (m_thread.joinable()) {
    {
      std::lock_guard lock(m_mutex);
      m_queue.clear();
      m_pending = 0;
    }
    stop();
  }
  if (!m_path.isEmpty()) QFile::remove(m_path);
  m_path.clear();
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
