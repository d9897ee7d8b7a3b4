#pragma once
// The libretro build server's files for tests, published in an HttpsFixture:
// the description files' zip, the core index of this system's nightly
// folder and one zip per core. Zips are packed with the real 7-Zip tool.
// Debian's libretro packages give a real core and real description files.
#include <QByteArray>
#include <QString>
#include <QVector>

#include "support/test_files.h"

namespace kv::test {

class HttpsFixture;

// Packs files into a zip with 7zz.
void makeZip(const QString& archive, const Files& files);

// Debian's Nestopia core and its description file; empty when the packages
// libretro-nestopia and libretro-core-info are missing.
QString debianNestopiaCore();
QString debianNestopiaInfo();

struct PublishedCore {
  QString date;     // yyyy-mm-dd
  QString file;     // e.g. "nestopia_libretro.so"
  QByteArray data;  // the core's bytes
};

// Publishes info.zip with the description files, the index listing the
// cores, and each core zipped, in the nightly folder of build ("1" 64-bit,
// "0" 32-bit; this program's own by default); extraIndexLines are added to
// the index as they are.
void publishLibretro(const HttpsFixture& server, const Files& infoFiles, const QVector<PublishedCore>& cores,
                     const QStringList& extraIndexLines = {}, const QString& build = {});

}  // namespace kv::test
