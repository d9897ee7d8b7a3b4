#pragma once
// The folder tree under the app folder and the tools the program cannot do
// without. Used by the start-up on the main thread.
#include <QString>
#include <QStringList>

namespace kv {

// The 21 fixed folders, in the order they are created.
const QStringList& FixedAppFolders();
// The six folders every platform has, each followed by the platform code.
const QStringList& PlatformFolderRoots();
// Creates AppDir + name when missing (one level; a failure is ignored).
void EnsureAppFolder(const QString& name);
// Creates the whole tree: fixed folders, then six per platform.
void CreateFolderTree();

// A tool by its bare name: the copy in UTILS/<arch> when present, else the
// one on PATH; empty when neither exists.
QString FindTool(const QString& name);
// The archive tool (7zz); empty when missing.
QString ArchiveToolPath();

}  // namespace kv
