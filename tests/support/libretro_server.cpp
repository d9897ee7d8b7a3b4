/*
 * Publishes fake build-server downloads in an HttpsFixture's served tree. makeZip writes the given
 * files into a scratch folder and packs them with the archive tool. publishLibretro calls it for
 * info.zip and for one zip per core, then writes the index that lists those zips. The Debian
 * helpers only report where packaged files exist.
 */
#include "support/libretro_server.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/app_folders.h"
#include "core/libretro_cores.h"
#include "support/https_fixture.h"
#include "support/test_app.h"

namespace kv::test {

void makeZip(const QString& archive, const Files& files) {
  QTemporaryDir work;
  QStringList names;
  for (const auto& [name, data] : files) {
    writeFile(work.path() + QLatin1Char('/') + name, data);
    names << name;
  }
  QDir().mkpath(QFileInfo(archive).path());
  // The tool's "a" command adds to an existing archive, so an old zip is removed first to keep its
  // earlier entries out.
  QFile::remove(archive);
  QProcess p;
  // The tool runs in the scratch folder with relative names, so the zip's entries have no folder
  // part.
  p.setWorkingDirectory(work.path());
  p.start(ArchiveToolPath(), QStringList{"a", "-tzip", "-y", "-bso0", "-bsp0", "--", archive} + names);
  ASSERT_TRUE(p.waitForFinished(scaledTimeout(60000)));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QString debianNestopiaCore() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so", "/usr/lib/libretro/nestopia_libretro.so"})
    if (QFileInfo(QLatin1String(p)).isFile()) return QLatin1String(p);
  return {};
}

QString debianNestopiaInfo() {
  const QString p = QStringLiteral("/usr/share/libretro/info/nestopia_libretro.info");
  return QFileInfo(p).isFile() ? p : QString();
}

void publishLibretro(const HttpsFixture& server, const Files& infoFiles, const QVector<PublishedCore>& cores,
                     const QStringList& extraIndexLines, const QString& build) {
  const QString root = server.root();
  // mid(1) drops the path's first character, so the folder can follow root(), which already ends
  // in "/".
  const QString folder = (build.isEmpty() ? RetroArchCoresPath() : RetroArchCoresPath(build)).mid(1);
  makeZip(root + QStringLiteral("assets/frontend/info.zip"), infoFiles);
  QString index;
  for (const PublishedCore& c : cores) {
    const QString zip = c.file + QStringLiteral(".zip");
    makeZip(root + folder + zip, {{c.file, c.data}});
    // One line per core: its date, a constant second field and the zip's name, e.g. "x.so" is
    // listed as "x.so.zip".
    index += c.date + QStringLiteral(" 0badc0de ") + zip + QLatin1Char('\n');
  }
  for (const QString& l : extraIndexLines) index += l + QLatin1Char('\n');
  server.addFile(folder + QStringLiteral(".index-extended"), index.toUtf8());
}

}  // namespace kv::test
