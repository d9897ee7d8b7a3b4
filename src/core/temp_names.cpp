#include "core/temp_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cstring>
#include <sys/stat.h>

namespace kv {

namespace {

bool isWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsProgramTempName(const char* name, std::size_t length) {
  // 7zz's own work file for an archive under one of these names.
  if (length > 4 && std::memcmp(name + length - 4, ".tmp", 4) == 0) length -= 4;
  // The random part at the end first: most names fail there at once.
  std::size_t tail = 0;
  while (tail < length && tail <= 12 && isWordChar(name[length - 1 - tail])) ++tail;
  if (tail < 6 || tail > 12) return false;
  const std::size_t stem = length - tail;  // ends with the marker's "-"
  for (const char* marker : {".kvnew-", ".kvold-", ".kv-extract-", ".kv-update-"}) {
    const std::size_t n = std::strlen(marker);
    if (stem >= n && std::memcmp(name + stem - n, marker, n) == 0) return true;
  }
  return false;
}

bool IsProgramTempName(const QString& name) {
  const QByteArray bytes = QFile::encodeName(name);
  return IsProgramTempName(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FreeTempName(const QString& path, const char* tag) {
  for (;;) {
    const QString candidate = path + QLatin1String(tag) + QUuid::createUuid().toString(QUuid::Id128).left(12);
    struct stat st {};
    if (lstat(QFile::encodeName(candidate).constData(), &st) != 0) return candidate;
  }
}

int RemoveProgramTempNames(const QString& folder, const QSet<QString>& keep) {
  int removed = 0;
  const QDir dir(folder);
  if (!dir.exists()) return 0;
  const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& e : entries) {
    if (!IsProgramTempName(e.fileName()) || keep.contains(QDir::cleanPath(e.filePath()))) continue;
    // A link is removed as a link, never followed.
    const bool ok = e.isDir() && !e.isSymLink() ? QDir(e.filePath()).removeRecursively() : QFile::remove(e.filePath());
    if (ok) ++removed;
  }
  return removed;
}

}  // namespace kv
