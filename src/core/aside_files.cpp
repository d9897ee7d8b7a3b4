#include "core/aside_files.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/durable_files.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/temp_names.h"
#include "core/whole_file.h"

namespace kv {

bool AsideFiles::moveAside(const QString& path) {
  const QString aside = FreeTempName(path, ".kvold-");
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) return false;
  m_entries.append({path, aside});
  return true;
}

bool AsideFiles::keepCopy(const QString& path) {
  const QString aside = FreeTempName(path, ".kvold-");
  // The archive tool replaces the file by renaming a new one over it, so a
  // second link keeps the old content untouched.
  if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0 &&
      !CopyFileWhole(path, aside))
    return false;
  m_entries.append({path, aside});
  return true;
}

void AsideFiles::drop() {
  for (const Entry& e : std::as_const(m_entries)) {
    const QFileInfo fi(e.aside);
    // An entry put aside inside a folder that went aside after it goes with that folder.
    if (!fi.exists() && !fi.isSymLink()) continue;
    const bool gone = fi.isDir() && !fi.isSymLink() ? ClearDir(e.aside, true) : QFile::remove(e.aside);
    if (!gone) AddErr(QStringLiteral("AsideFiles: ") + e.aside, QStringLiteral("error"));
  }
  m_entries.clear();
}

bool AsideFiles::restore() {
  bool ok = true;
  for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
    const Entry& e = m_entries.at(i);
    if (::rename(QFile::encodeName(e.aside).constData(), QFile::encodeName(e.path).constData()) != 0) {
      ok = false;
      AddErr(QStringLiteral("AsideFiles: ") + e.aside + QStringLiteral(" -> ") + e.path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno)),
             QStringLiteral("error"));
    } else {
      SyncParentFolder(e.path);
    }
  }
  m_entries.clear();
  return ok;
}

}  // namespace kv
