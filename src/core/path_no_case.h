#pragma once
// Finding the user's files whatever the letter case of their names: a
// user's "LINUS.NSF", "pos.JPG" or "Dosbox.Conf" stands for the name the
// program builds ("LINUS.nsf", "POS.jpg", "dosbox.conf"). The one lookup
// that every part of the program uses for names the user or a server gave.
// No state between calls; any thread.
#include <QHash>
#include <QString>
#include <QStringList>

namespace kv {

// path when it exists; otherwise the same path with every component that is
// missing matched without regard to case ("pos.JPG" for "POS.jpg"); empty
// when no such file or folder exists.
QString FindPathNoCase(const QString& path);
// FindPathNoCase(path), or path itself when nothing on disk matches: for a
// file that is read when present and written under path when missing.
QString ResolvePathNoCase(const QString& path);
// The first stem + "." + ext, for each ext of exts in order, that exists in
// any letter case, as it stands on disk; empty when none does. ext gets the
// extension as exts gives it.
QString FindFileWithExt(const QString& stem, const QStringList& exts, QString* ext = nullptr);
// folder + name when it exists; otherwise folder + the entry of folder whose
// name is name in other letter case; empty when there is none. Only the last
// part is matched: for jobs that look at many names of a folder as written.
QString FindEntryNoCase(const QString& folder, const QString& name);

// The entries of one folder, listed once and looked up without regard to
// case: for a job that asks about every game of a large folder. A
// short-lived value of the thread that made it; an entry made after the
// listing is found under its exact name only.
class FolderEntries final {
 public:
  FolderEntries() = default;
  explicit FolderEntries(const QString& folder);
  const QString& folder() const { return m_folder; }
  // folder + the entry's name as it stands on disk, or empty.
  QString find(const QString& name) const;

 private:
  QString m_folder;                   // ends with "/"
  QHash<QString, QString> m_byFolded;  // case-folded name -> name on disk
};

}  // namespace kv
