/*
 * Resolves a path whose letter case may differ from the names on disk. FindPathNoCase keeps the
 * deepest existing folder as written and matches each remaining component with FindEntryNoCase,
 * which lists the folder and takes the first name equal without regard to case. ResolvePathNoCase
 * and FindFileWithExt are built on FindPathNoCase. FolderEntries lists one folder once into a hash
 * of case-folded names for repeated lookups.
 */
#include "core/path_no_case.h"

#include <QDir>
#include <QFileInfo>

#include "core/file_utils.h"

namespace kv {

QString FindPathNoCase(const QString& path) {
  if (path.isEmpty()) return {};
  if (QFileInfo::exists(path)) return path;
  // Remembered now because cleanPath drops the trailing slash.
  const bool trailing = path.endsWith(QLatin1Char('/'));
  const QString clean = QDir::cleanPath(path);
  const bool absolute = clean.startsWith(QLatin1Char('/'));
  const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // The first k parts; prefix(0) is "/" for an absolute path and empty for a relative one.
  const auto prefix = [&](qsizetype k) {
    const QString p = parts.mid(0, k).join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + p : p;
  };
  // An empty prefix stands for the working folder.
  const auto isDir = [](const QString& p) { return QFileInfo(p.isEmpty() ? QStringLiteral(".") : p).isDir(); };
  // Start below the deepest part of the path that exists as written.
  qsizetype known = parts.size() - 1;
  while (known > 0 && !isDir(prefix(known))) --known;
  if (known == 0 && !isDir(prefix(0))) return {};
  QString current = prefix(known);
  for (qsizetype i = known; i < parts.size(); ++i) {
    const QString found = FindEntryNoCase(current.isEmpty() ? QStringLiteral(".") : current, parts.at(i));
    if (found.isEmpty()) return {};
    // Searching "." gives "./name", and mid(2) strips the "./".
    current = current.isEmpty() ? found.mid(2) : found;  // a relative path keeps no "./"
  }
  return trailing ? withSlash(current) : current;
}

QString ResolvePathNoCase(const QString& path) {
  const QString found = FindPathNoCase(path);
  return found.isEmpty() ? path : found;
}

QString FindFileWithExt(const QString& stem, const QStringList& exts, QString* ext) {
  if (ext) ext->clear();
  if (stem.isEmpty()) return {};
  for (const QString& e : exts) {
    const QString found = FindPathNoCase(stem + QLatin1Char('.') + e);
    // A folder of that name is no file of that kind.
    if (found.isEmpty() || !QFileInfo(found).isFile()) continue;
    if (ext) *ext = e;
    return found;
  }
  return {};
}

QString FindEntryNoCase(const QString& folder, const QString& name) {
  if (folder.isEmpty() || name.isEmpty()) return {};
  const QString base = withSlash(folder);
  // The exact name is checked first, so a folder is listed only when it is needed.
  if (QFileInfo::exists(base + name)) return base + name;
  if (!QFileInfo(base).isDir()) return {};
  const QStringList entries =
      QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return base + e;
  return {};
}

FolderEntries::FolderEntries(const QString& folder) : m_folder(folder.isEmpty() ? QString() : withSlash(folder)) {
  if (m_folder.isEmpty()) return;
  const QStringList entries =
      QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  m_byFolded.reserve(entries.size());
  // In name order the first of two names that differ only in case wins, as
  // it does for FindEntryNoCase.
  for (auto it = entries.crbegin(); it != entries.crend(); ++it) m_byFolded.insert(it->toCaseFolded(), *it);
}

QString FolderEntries::find(const QString& name) const {
  if (m_folder.isEmpty() || name.isEmpty()) return {};
  // The exact check also finds entries made after the listing.
  if (QFileInfo::exists(m_folder + name)) return m_folder + name;
  const auto it = m_byFolded.constFind(name.toCaseFolded());
  return it == m_byFolded.constEnd() ? QString() : m_folder + it.value();
}

}  // namespace kv
