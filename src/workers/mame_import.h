#pragma once
// MameImport: reads a MAME game list (the XML that "mame -listxml" writes,
// with "machine" elements, or an older list with "game" elements) into the
// table mame. The file is streamed: memory stays the same whatever the
// list's size. The old rows are deleted and the new ones inserted in one
// transaction, which is always ended: committed when the list was read to
// its end and held at least one game; rolled back when the list was empty,
// could not be read, or the stop flag was set (the previous list then stays
// as it was).
//
// Built on the main thread with its options, run once on a worker thread;
// count() may be read from any thread while it runs. Names and texts from
// the list reach SQL only as bound parameters.
#include <QString>
#include <atomic>

namespace kv {

struct MameImportOptions {
  QString fileName;  // the chosen list; empty when none was chosen
};

enum class MameImportOutcome : int {
  Imported,  // the list replaced the table
  NoFile,    // no file was chosen: nothing was done
  Empty,     // the list held no game: the table is unchanged
  Stopped,   // the stop flag was set: the table is unchanged
  Failed,    // the file or the database failed: the table is unchanged
};

struct MameImportResult {
  MameImportOutcome outcome = MameImportOutcome::NoFile;
  int count = 0;       // games read (and, when imported, stored)
  QString error;       // Failed: why, as the user reads it
  QString logError;    // Failed on a catalogue write: the same with the engine's words, for the log
  QString lastName;    // the short name of the game being read when it failed
};

class MameImport final {
 public:
  explicit MameImport(MameImportOptions options);
  // The import itself, on the calling thread.
  MameImportResult run();
  // Games read so far.
  int count() const { return m_count.load(); }

 private:
  MameImportOptions m_options;
  std::atomic<int> m_count{0};
};

// The status text of an outcome, as the window shows it.
QString MameImportStatusText(const MameImportResult& result);

}  // namespace kv
