#pragma once
// The disk side of a file transfer, kept off the thread that drives the
// connection: FileSink writes received blocks to a partial file on a thread
// of its own and renames it to its final name only when the whole file is
// there; FileSource reads a file ahead in blocks on a thread of its own.
// Both hold at most a few blocks in memory, so a large file streams through
// without growing the program. Created by XmppFileTransfer on the main
// thread; write() and take() may be called from any one thread; a sink is
// finished on its own thread, which reports when the file has its name, so
// the main thread never waits for the disk.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kv {

enum class MoveResult { Moved, Exists, Failed };
// Moves a file to a name that must be free, across file systems too: an
// existing file of that name is never replaced (Exists), and on a failure
// the file stays where it was.
MoveResult MoveFileNoReplace(const QString& from, const QString& to, QString* error = nullptr);

class FileSink final {
 public:
  FileSink() = default;
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates the partial file (truncating one left over); false with error
  // (in the user's language) and *errorCode set to errno. failed is called
  // once, on the writer's thread, as soon as a write fails (a full disk, a
  // failing device): the caller ends the transfer then, not at its end.
  using Failed = std::function<void(int errorCode, const QString& error)>;
  bool open(const QString& partPath, QString& error, int* errorCode = nullptr, Failed failed = nullptr);
  // Queues a block; waits while too much is queued (the disk is behind).
  void write(std::string data);
  qint64 written() const { return m_queuedBytes.load(); }
  // The writer's thread writes what is queued, closes the partial file and
  // renames it to finalPath (which must not exist), then calls done with
  // the outcome from that thread; on a failure the partial file is gone.
  // When the writer has already stopped on a failure, done is called at
  // once on the caller's thread with that failure. The sink is then closed
  // at once (close() only joins a thread that has ended).
  using Done = std::function<void(bool ok, const QString& error)>;
  void finishAsync(const QString& finalPath, Done done);
  // Stops and removes the partial file unless it was finished.
  void discard();
  void close();
  bool isOpen() const { return m_thread.joinable(); }
  // errno of the write that failed (0 while none has).
  int errorCode();

 private:
  void run(int fd);
  void stop();
  bool rename(QString& error);

  QString m_path;
  QString m_finalPath;
  Done m_done;
  Failed m_onFailed;
  bool m_ended = false;     // the writer's thread has passed its last step
  bool m_finished = false;  // the file has its final name
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::string> m_queue;
  size_t m_pending = 0;  // bytes in m_queue
  bool m_closing = false;
  bool m_failed = false;
  QString m_error;
  int m_errorCode = 0;
  std::atomic<qint64> m_queuedBytes{0};
};

class FileSource final {
 public:
  FileSource() = default;
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Starts reading path in blocks of blockSize; ready is called (on the
  // reader's thread) whenever a block becomes available.
  bool open(const QString& path, int blockSize, std::function<void()> ready, QString& error);
  // Takes the next block when one is read; false when none is ready yet.
  bool take(std::string& block);
  // Every block has been taken.
  bool atEnd();
  bool failed();
  void close();

 private:
  void run(int fd);

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::string> m_queue;
  std::function<void()> m_ready;
  int m_blockSize = 65536;
  bool m_eof = false;
  bool m_failed = false;
  bool m_stop = false;
};

}  // namespace kv
