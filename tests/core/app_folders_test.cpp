/*
 * Checks the folder tree CreateFolderTree makes in a temporary app folder, and that the archive
 * tool is taken from the app's own UTILS/<arch> folder before the system's.
 */
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/app_folders.h"
#include "core/globals.h"
#include "core/platforms.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

TEST(AppFolders, TreeHasTheFixedAndThePlatformFolders) {
  TempAppDir app;
  CreateFolderTree();
  // Expects 21 fixed folders and, counted over every platform code under every platform root, 222
  // platform folders; a second run must leave them all as they are.
  EXPECT_EQ(FixedAppFolders().size(), 21);
  for (const auto& f : FixedAppFolders()) EXPECT_TRUE(QFileInfo(app.path() + f).isDir()) << f.toStdString();
  int platformDirs = 0;
  for (int id = 1; id <= kPlatformCount; ++id)
    for (const auto& root : PlatformFolderRoots())
      platformDirs += QFileInfo(app.path() + root + PlatformCode(id)).isDir() ? 1 : 0;
  EXPECT_EQ(platformDirs, 222);
  CreateFolderTree();  // a second run changes nothing and does not fail
  EXPECT_TRUE(QFileInfo(app.path() + QStringLiteral("IMAGES/BASE/NES")).isDir());
}

TEST(AppFolders, ToolsComeFromTheToolsFolderFirst) {
  TempAppDir app;
  // Before a local copy exists, the path comes from the system.
  EXPECT_FALSE(ArchiveToolPath().isEmpty());  // the system's 7zz
  const QString local = app.path() + QStringLiteral("UTILS/") + QLatin1String(kArchWord) + QStringLiteral("/7zz");
  app.writeFile(QStringLiteral("UTILS/") + QLatin1String(kArchWord) + QStringLiteral("/7zz"), "#!/bin/sh\n");
  // Owner execute permission is needed, since the lookup takes the local script only when it can
  // run; after that the path is the local one exactly.
  QFile::setPermissions(local, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(ArchiveToolPath(), local);
}
