#include "core/tree_remover.h"

#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/globals.h"

namespace kv {
namespace {

constexpr int kMaxThreads = 8;
// A tree with fewer top sub-folders than this is handled on the calling
// thread alone: starting threads would cost more than they save.
constexpr size_t kParallelFrom = 64;
// Top sub-folders a thread takes at a time.
constexpr size_t kChunk = 8;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
constexpr int kOpenDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr size_t kDirBuffer = 32 * 1024;

struct Node {
  std::string name;
  std::vector<std::string> files;  // everything that is not a real folder
  std::vector<Node> dirs;
};

using Clock = std::chrono::steady_clock;

}  // namespace

struct TreeRemover::State {
  QString folder;
  std::string rootPath;
  enum class Kind { Unlisted, Missing, Link, Folder } kind = Kind::Unlisted;
  int rootFd = -1;
  Node root;
  std::atomic<int> listed{0};
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  mutable std::mutex errorLock;
  QString error;

  // The progress callback, polled by the calling thread only.
  struct Progress {
    const std::function<void(int)>* callback = nullptr;
    Clock::time_point next{};
    int sincePoll = 0;
  };

  bool stop() const { return failed.load(std::memory_order_relaxed) || AbortFlag.load(std::memory_order_relaxed); }

  void fail(int err, const std::string& relative) {
    std::lock_guard<std::mutex> guard(errorLock);
    if (failed.exchange(true)) return;
    error = QString::fromStdString(std::generic_category().message(err)) + QStringLiteral(": ") + folder +
            QFile::decodeName(QByteArray::fromStdString(relative));
  }

  void poll(Progress* p, bool now = false) {
    if (!p || !p->callback || !*p->callback) return;
    if (!now && ++p->sincePoll < 64) return;
    p->sincePoll = 0;
    const Clock::time_point t = Clock::now();
    if (!now && t < p->next) return;
    p->next = t + kProgressEvery;
    (*p->callback)(done.load(std::memory_order_relaxed));
  }

  // Reads the entries of the open folder fd into node (names only for
  // sub-folders). Entries whose kind the folder does not give are looked up
  // without following links.
  bool readLevel(int fd, Node& node, const std::string& rel) {
    thread_local std::vector<char> buffer(kDirBuffer);
    int files = 0;
    for (;;) {
      if (stop()) break;
      const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
      if (n < 0) {
        fail(errno, rel);
        return false;
      }
      if (n == 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
          type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) {
          node.dirs.push_back(Node{name, {}, {}});
        } else {
          node.files.emplace_back(name);
          ++files;
        }
      }
    }
    listed.fetch_add(files, std::memory_order_relaxed);
    return true;
  }

  // Opens the sub-folder name of parentFd with rel extended by its name and
  // hands the descriptor to body, which closes it. A folder that went
  // meanwhile is simply not there to delete; another failure is recorded.
  // rel is as before afterwards.
  template <typename Body>
  void inSubfolder(int parentFd, const std::string& name, std::string& rel, Body body) {
    const size_t keep = rel.size();
    rel += '/';
    rel += name;
    const int fd = ::openat(parentFd, name.c_str(), kOpenDir);
    if (fd < 0) {
      if (errno != ENOENT) fail(errno, rel);
    } else {
      body(fd);
    }
    rel.resize(keep);
  }

  // Lists node (a sub-folder of parentFd) and everything under it.
  void listDir(int parentFd, Node& node, std::string& rel) {
    if (stop()) return;
    inSubfolder(parentFd, node.name, rel, [&](int fd) {
      if (readLevel(fd, node, rel))
        for (Node& child : node.dirs) listDir(fd, child, rel);
      ::close(fd);
    });
  }

  void removeFiles(int fd, const std::vector<std::string>& files, std::string& rel, Progress* progress) {
    for (const std::string& f : files) {
      if (stop()) return;
      if (::unlinkat(fd, f.c_str(), 0) == 0) {
        done.fetch_add(1, std::memory_order_relaxed);
      } else if (errno != ENOENT) {
        fail(errno, rel + '/' + f);
        return;
      }
      poll(progress);
    }
  }

  // Deletes node (a sub-folder of parentFd) with everything under it.
  void removeDir(int parentFd, const Node& node, std::string& rel, Progress* progress) {
    if (stop()) return;
    inSubfolder(parentFd, node.name, rel, [&](int fd) {
      removeFiles(fd, node.files, rel, progress);
      for (const Node& child : node.dirs) removeDir(fd, child, rel, progress);
      ::close(fd);
      if (!stop() && ::unlinkat(parentFd, node.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail(errno, rel);
    });
  }

  // Runs job(i) for every top sub-folder, on threadCount() threads when
  // there are many; the calling thread takes part and alone gets progress.
  template <typename Job>
  void forEachTopFolder(Progress* progress, Job job) {
    const size_t count = root.dirs.size();
    std::atomic<size_t> next{0};
    auto worker = [&](Progress* p) {
      std::string rel;
      for (;;) {
        const size_t from = next.fetch_add(kChunk, std::memory_order_relaxed);
        if (from >= count || stop()) return;
        for (size_t i = from; i < std::min(count, from + kChunk); ++i) job(root.dirs[i], rel, p);
      }
    };
    std::vector<std::thread> threads;
    if (count >= kParallelFrom) {
      const int extra = std::min<int>(threadCount(), static_cast<int>(count / kChunk)) - 1;
      for (int t = 0; t < extra; ++t) threads.emplace_back(worker, nullptr);
    }
    worker(progress);
    for (std::thread& t : threads) t.join();
  }
};

TreeRemover::TreeRemover(const QString& folder) : m(std::make_unique<State>()) {
  m->folder = folder;
  m->rootPath = QFile::encodeName(folder).toStdString();
}

TreeRemover::~TreeRemover() {
  if (m->rootFd >= 0) ::close(m->rootFd);
}

int TreeRemover::threadCount() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(hw), 1, kMaxThreads);
}

bool TreeRemover::list() {
  if (m->kind != State::Kind::Unlisted) return !m->failed;
  struct stat st;
  if (::lstat(m->rootPath.c_str(), &st) != 0) {
    m->kind = State::Kind::Missing;
    if (errno == ENOENT) return true;
    m->fail(errno, {});
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    m->kind = State::Kind::Link;
    return true;
  }
  m->kind = State::Kind::Folder;
  m->rootFd = ::open(m->rootPath.c_str(), kOpenDir);
  if (m->rootFd < 0) {
    m->fail(errno, {});
    return false;
  }
  if (!m->readLevel(m->rootFd, m->root, {})) return false;
  m->forEachTopFolder(nullptr, [this](Node& node, std::string& rel, State::Progress*) {
    m->listDir(m->rootFd, node, rel);
  });
  return !m->failed;
}

int TreeRemover::fileCount() const { return m->listed.load(); }

int TreeRemover::remove(bool removeFolder, const std::function<void(int)>& onProgress) {
  if (!list()) return 0;
  State::Progress progress;
  progress.callback = &onProgress;
  progress.next = Clock::now() + kProgressEvery;
  switch (m->kind) {
    case State::Kind::Unlisted:
    case State::Kind::Missing:
      return 0;
    case State::Kind::Link:
      if (removeFolder && ::unlink(m->rootPath.c_str()) != 0 && errno != ENOENT) m->fail(errno, {});
      return 0;
    case State::Kind::Folder:
      break;
  }
  std::string rel;
  m->removeFiles(m->rootFd, m->root.files, rel, &progress);
  m->forEachTopFolder(&progress, [this](const Node& node, std::string& r, State::Progress* p) {
    m->removeDir(m->rootFd, node, r, p);
  });
  if (removeFolder && !m->stop()) {
    ::close(m->rootFd);
    m->rootFd = -1;
    if (::rmdir(m->rootPath.c_str()) != 0 && errno != ENOENT) m->fail(errno, {});
  }
  const int done = m->done.load();
  if (onProgress) onProgress(done);
  return done;
}

QString TreeRemover::error() const {
  std::lock_guard<std::mutex> guard(m->errorLock);
  return m->error;
}

}  // namespace kv
