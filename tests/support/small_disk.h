#pragma once
// A small disk for tests of what a full disk does: a test of this binary runs
// as a child in a mount namespace of its own, where a tmpfs of a few hundred
// kilobytes is mounted over a folder (with the folder's content copied in
// first). The mount goes with the child; the folder keeps its content as it
// was before. Test thread only.
#include <QString>

namespace kv::test {

struct SmallDiskRun {
  bool mounted = false;  // false: this machine cannot mount (the test skips)
  int exitCode = -1;
  QString output;        // the child's standard output and error
  // The child ran its test to the end and passed it.
  bool passed() const;
};

// Runs the test filter of this binary with env set to value (what tells the
// child test that it is the child), folder on a tmpfs of sizeKb kilobytes.
SmallDiskRun RunOnSmallDisk(const QString& filter, const char* env, const QString& value, const QString& folder,
                            int sizeKb);

}  // namespace kv::test
