/*
 * Creates the folder tree under the app folder and finds external tools. The fixed folders are
 * made first, then each platform root joined with each platform code; since each call creates one
 * level only, a parent folder must come before its children in the list, as UTILS comes before
 * UTILS/x86.
 */
#include "core/app_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/globals.h"
#include "core/platforms.h"

namespace kv {

const QStringList& FixedAppFolders() {
  static const QStringList folders = {
      "DOWNLOADS", "FILES", "SND",    "CFG",       "DB",          "ROMs",       "TEMP",
      "UTILS",     "UTILS/x86", "UTILS/x64", "SKINS", "LOG",        "EMU",        "VIDEOS",
      "LANG",      "MUSIC", "EMU/MULTI", "IMAGES", "IMAGES/BASE", "IMAGES/CAT", "IMAGES/MULTI"};
  return folders;
}

const QStringList& PlatformFolderRoots() {
  static const QStringList roots = {"ROMs/", "EMU/", "VIDEOS/", "MUSIC/", "IMAGES/BASE/", "IMAGES/CAT/"};
  return roots;
}

void EnsureAppFolder(const QString& name) {
  const QString path = AppDir() + name;
  // A failed mkdir is not reported; a plain file of that name also makes it fail.
  if (!QFileInfo(path).isDir()) QDir().mkdir(path);
}

void CreateFolderTree() {
  for (const auto& f : FixedAppFolders()) EnsureAppFolder(f);
  for (const auto& code : PlatformFolderOrder())
    for (const auto& root : PlatformFolderRoots()) EnsureAppFolder(root + code);
}

QString FindTool(const QString& name) {
  const QString local = AppDir() + QStringLiteral("UTILS/") + QLatin1String(kArchWord) + QLatin1Char('/') + name;
  const QFileInfo fi(local);
  // The bundled copy counts only as an executable regular file; otherwise the PATH search decides,
  // which gives an empty string when nothing is found.
  if (fi.isFile() && fi.isExecutable()) return fi.absoluteFilePath();
  return QStandardPaths::findExecutable(name);
}

QString ArchiveToolPath() { return FindTool(QStringLiteral("7zz")); }

}  // namespace kv
