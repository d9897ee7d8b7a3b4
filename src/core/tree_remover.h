#pragma once
// TreeRemover: deletes a folder tree for the folder routines (ClearDir,
// doFullRemoveDir, DeleteDirWithLog). It lists the tree once, every level and
// without following links, so the number of files is known before anything
// goes, then deletes what it listed relative to open folder descriptors
// (openat/unlinkat: no path is rebuilt per file). The sub-folders of the top
// folder are independent of each other, so a large tree is listed and deleted
// by a bounded set of threads that each take whole sub-folders. Owned and
// used by one thread (a worker or the main thread); the progress callback
// runs only on that thread. Polls AbortFlag between entries.
#include <QString>
#include <functional>
#include <memory>

namespace kv {

class TreeRemover final {
 public:
  explicit TreeRemover(const QString& folder);
  ~TreeRemover();
  TreeRemover(const TreeRemover&) = delete;
  TreeRemover& operator=(const TreeRemover&) = delete;

  // Lists the tree. False (with error()) when the folder or one of its
  // sub-folders cannot be read; a missing folder lists as empty.
  bool list();
  // Entries listed that are not real folders (files, links, devices).
  int fileCount() const;
  // Deletes what list() found, files before the folders that held them, and
  // the folder itself when removeFolder. A folder given as a symbolic link is
  // not emptied: only the link goes, and only with removeFolder. Returns the
  // number of files deleted; stops at the first failure (error()) or on
  // AbortFlag. onProgress(done) runs on the calling thread a few times a
  // second while deleting, and once at the end.
  int remove(bool removeFolder, const std::function<void(int done)>& onProgress = {});
  // The first failure, "<reason>: <path>"; empty when none.
  QString error() const;

  // Threads (the calling one included) that take part in a large tree.
  static int threadCount();

 private:
  struct State;
  std::unique_ptr<State> m;
};

}  // namespace kv
