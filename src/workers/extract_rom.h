#pragma once
// Getting the playable file of one game before it starts: TExtractRom works
// out the game's source (a single file, a file of a folder game, or a member
// or disc folder of its archive) and extracts what is needed into a target
// folder; ExtractRom starts it and waits on the main thread.
#include <QRunnable>
#include <QString>
#include <memory>
#include <mutex>

#include "core/archive.h"

namespace kv {

// Everything TExtractRom needs, copied on the main thread before it starts.
struct ExtractRomOptions {
  GameFile game;  // the chosen list row or tree node
  QString dir;    // target folder, normally TempDir()
  bool b = false; // show the progress panel for a large extraction
};

// The done flag and result of one extraction request. Shared by the
// request's waiter and its thread; each request has its own, so a finished
// older thread never answers a newer request.
class ExtractRomRequest final {
 public:
  explicit ExtractRomRequest(quint64 serial) : m_serial(serial) {}
  quint64 serial() const { return m_serial; }
  bool done() const;
  QString result() const;
  // Sets the result, then the done flag; the program-wide pair too while
  // this is the newest request.
  void finish(const QString& result);

 private:
  const quint64 m_serial;
  mutable std::mutex m_mutex;
  bool m_done = false;
  QString m_result;
};

// The extraction thread of one game start. Created and started on the main
// thread by ExtractRom; runs on a reserved thread of the global pool (so the
// close sequence's wait covers it) and deletes itself when done. Reports
// through the feedback routines; touches no widget.
class TExtractRom final : public QRunnable {
 public:
  TExtractRom(ExtractRomOptions options, std::shared_ptr<ExtractRomRequest> request);
  void run() override;

  // Set by the thread: the platform's ROM folder.
  QString romspath;

 private:
  QString work();
  ExtractRomOptions m_options;
  std::shared_ptr<ExtractRomRequest> m_request;
  QString m_what;  // " [NES] name" once known, for the line that ends the run
};

// A new request that becomes the current one: ExtractRomDone is cleared and
// ExtractRomResult emptied.
std::shared_ptr<ExtractRomRequest> NewExtractRomRequest();

// Result of the current (newest) request; ExtractRomDone (core/globals.h)
// is its done flag.
QString ExtractRomResult();

// Returns the path of the playable file of the game: the extracted file or
// disc folder for an archived game, the stored file otherwise; empty when
// stopped or failed. Starts TExtractRom and processes events (every 100 ms
// at most) until it is done or AbortFlag is set. Main thread.
QString ExtractRom(const GameFile& game, const QString& dir, bool showProgress);

}  // namespace kv
