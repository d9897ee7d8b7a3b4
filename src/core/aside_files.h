#pragma once
// AsideFiles: files and folders a change is about to remove, first moved
// aside under the program's ".kvold-" names beside them, so that they can
// come back when the change's catalogue rows cannot be saved. Once the
// rows are saved, drop() removes what was put aside; restore() puts it all
// back in its place (in reverse order). A name left over by a kill is one
// of the program's temporary names, which the start clears. Main thread.
#include <QString>
#include <QVector>

namespace kv {

class AsideFiles final {
 public:
  AsideFiles() = default;
  AsideFiles(const AsideFiles&) = delete;
  AsideFiles& operator=(const AsideFiles&) = delete;
  // Whatever is neither dropped nor restored goes back.
  ~AsideFiles() { restore(); }

  // Moves path (a file or a folder) aside, to a temporary name beside it;
  // false (nothing moved) when the rename is refused.
  bool moveAside(const QString& path);
  // Keeps the file's present content aside (a second name for the same
  // file where the file system allows it, else a whole copy) while the file
  // itself is replaced by a changed one; restore() puts the kept one back
  // over the changed one. False when nothing could be kept.
  bool keepCopy(const QString& path);
  // Removes what was put aside: the change is saved.
  void drop();
  // Puts everything back; false when something could not be put back (it
  // stays under its temporary name, which the log names).
  bool restore();

 private:
  struct Entry {
    QString path;
    QString aside;
  };
  QVector<Entry> m_entries;
};

}  // namespace kv
