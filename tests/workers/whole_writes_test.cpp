// Every writer of the program's own files on a full disk: the settings file
// (saved by the settings module and by any INI file), the carry-over of an
// earlier version's default profile, the program update's journal, the
// DOSBox configuration, a cover copied as it is and a cover stored as JPEG.
// With no room at all and with a little room left, each write fails, says
// that the disk is full, keeps the old file byte for byte and leaves no
// temporary file.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>

#include <cstring>
#include <functional>
#include <unistd.h>

#include "core/archive.h"
#include "core/dosbox_conf.h"
#include "core/globals.h"
#include "core/images.h"
#include "core/ini_file.h"
#include "core/settings_file.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "support/test_files.h"
#include "workers/update_switch.h"

using namespace kv;
using namespace kv::test;

namespace {

const char* kSmallDiskEnv = "KV_WHOLE_WRITES_SMALL_DISK";

// Every file under folder with its size, the filler and the logs left out
// (a write that fails is logged where there is room): a temporary file left
// behind, or a file cut or emptied, shows here.
QStringList filesOf(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (it.fileName() == QLatin1String("filler") || it.filePath().startsWith(folder + QStringLiteral("/LOG/"))) continue;
    out << it.filePath().mid(folder.size()) + QLatin1Char(' ') + QString::number(it.fileInfo().size());
  }
  out.sort();
  return out;
}

// Fills the disk of folder with one file, then frees `room` bytes of it.
void fillDisk(const QString& folder, qint64 room) {
  QFile f(folder + QStringLiteral("/filler"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray block(64 * 1024, 'f');
  for (;;) {
    const qint64 n = f.write(block);
    if (n < block.size()) break;
  }
  f.close();
  // What stands in the filler's buffer at ENOSPC is gone; what is on disk stays.
  const qint64 size = QFileInfo(f.fileName()).size();
  ASSERT_GT(size, room);
  if (room > 0) ASSERT_EQ(::truncate(QFile::encodeName(f.fileName()).constData(), size - room), 0);
}

QImage noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  const QByteArray bytes = randomBytes(width * height * 4);
  for (int y = 0; y < height; ++y)
    memcpy(image.scanLine(y), bytes.constData() + y * width * 4, static_cast<size_t>(width) * 4);
  return image;
}

// A settings text of many lines, far larger than the room left.
QByteArray settingsText(const char* tag) {
  QByteArray out("\xEF\xBB\xBF[settings]\n");
  for (int i = 0; i < 400; ++i) out += "Key" + QByteArray::number(i) + "=" + tag + " value of line " + QByteArray::number(i) + "\n";
  return out;
}

struct Outcome {
  bool written = false;
  QString reason;
};

struct Writer {
  const char* name;
  std::function<Outcome(const QString& disk)> write;
};

const Writer kWriters[] = {
    {"the settings file saved",
     [](const QString& disk) {
       OpenSettingsFile(disk + QStringLiteral("/CFG/Default.ini"));
       SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("RomsPath"), QString(20000, QLatin1Char('r')));
       Outcome o;
       o.written = SaveSettingsNow();
       o.reason = SettingsIni->lastError();
       // Closed while the disk is full: the last try fails the same way.
       CloseSettingsFile();
       return o;
     }},
    {"an INI file updated",
     [](const QString& disk) {
       IniFile ini(disk + QStringLiteral("/CFG/profiles.ini"));
       for (int i = 0; i < 400; ++i)
         ini.WriteString(QStringLiteral("profiles"), QStringLiteral("k") + QString::number(i), QString(40, QLatin1Char('p')));
       Outcome o;
       o.written = ini.UpdateFile();
       o.reason = ini.lastError();
       return o;
     }},
    {"the default profile carried over",
     [](const QString&) {
       Outcome o;
       o.written = CarryOverDefaultProfile(&o.reason);
       return o;
     }},
    {"the update's journal",
     [](const QString& disk) {
       QVector<UpdateMove> moves;
       for (int i = 0; i < 200; ++i)
         moves << UpdateMove{QStringLiteral("UPDATE/stage/UTILS/x64/library-%1.so").arg(i),
                             QStringLiteral("UTILS/x64/library-%1.so").arg(i),
                             QStringLiteral("UPDATE/aside/UTILS/x64/library-%1.so").arg(i), QString(), true};
       Outcome o;
       o.written = WriteUpdateJournal(disk + QLatin1Char('/'), moves, &o.reason);
       return o;
     }},
    {"the DOSBox configuration",
     [](const QString& disk) {
       const QString path = disk + QStringLiteral("/EMULS/DOSBox/dosbox.conf");
       DosBoxConf conf(readFile(path));
       conf.setValue(QStringLiteral("cpu"), QStringLiteral("cycles"), QStringLiteral("max"));
       conf.setAutoexec(QString(12000, QLatin1Char('a')));
       Outcome o;
       o.written = conf.save(path, &o.reason);
       return o;
     }},
    {"a cover copied as it is",
     [](const QString& disk) {
       Outcome o;
       o.written = ReplaceWithJpeg(disk + QStringLiteral(".pictures/narrow.jpg"),
                                   disk + QStringLiteral("/IMAGES/BASE/NES/Contra/POS.jpg"), kArtPanelWidth, &o.reason);
       return o;
     }},
    {"a cover stored as JPEG",
     [](const QString& disk) {
       Outcome o;
       o.written = SaveJpeg(noise(300, 200), disk + QStringLiteral("/IMAGES/BASE/NES/Contra/POS.jpg"), &o.reason);
       return o;
     }},
};

TEST(WholeWritesTest, SmallDiskChild) {
  const QString disk = qEnvironmentVariable(kSmallDiskEnv);
  if (disk.isEmpty()) GTEST_SKIP() << "started by the small-disk test only";
  setAppDir(disk);
  // No room at all, and a little room (two pages) for writes far larger.
  for (const qint64 room : {qint64(0), qint64(8192)}) {
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(w.name) + (room ? ", a little room left" : ", no room left"));
      const QStringList before = filesOf(disk);
      QMap<QString, QByteArray> old;
      QDirIterator it(disk, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      while (it.hasNext())
        if (const QString f = it.next(); !f.startsWith(disk + QStringLiteral("/LOG/"))) old.insert(f, QByteArray());
      for (auto i = old.begin(); i != old.end(); ++i) i.value() = readFile(i.key());
      fillDisk(disk, room);
      const Outcome o = w.write(disk);
      QFile::remove(disk + QStringLiteral("/filler"));
      EXPECT_FALSE(o.written);
      EXPECT_TRUE(o.reason.contains(NoSpaceText())) << o.reason.toStdString();
      EXPECT_EQ(filesOf(disk), before);
      for (auto i = old.begin(); i != old.end(); ++i) EXPECT_EQ(readFile(i.key()), i.value()) << i.key().toStdString();
    }
  }
}

TEST(WholeWritesTest, EveryWriterOnAFullDiskKeepsTheOldFileAndSaysTheDiskIsFull) {
  TempAppDir app;
  const QString disk = app.path() + QStringLiteral("disk");
  app.writeFile("disk/CFG/Default.ini", settingsText("current"));
  app.writeFile("disk/CFG/Default.ini.ini", settingsText("earlier"));
  app.writeFile("disk/CFG/profiles.ini", "[profiles]\nname=Default\n");
  app.writeFile("disk/UPDATE/switch.journal", "{\"format\":1,\"moves\":[]}");
  QDir().mkpath(disk + QStringLiteral("/UPDATE/stage"));
  QDir().mkpath(disk + QStringLiteral("/TEMP"));
  QDir().mkpath(disk + QStringLiteral("/LOG"));
  DosBoxConf conf;
  conf.setValue(QStringLiteral("cpu"), QStringLiteral("cycles"), QStringLiteral("auto"));
  app.writeFile("disk/EMULS/DOSBox/dosbox.conf", conf.toBytes());
  QDir().mkpath(disk + QStringLiteral("/IMAGES/BASE/NES/Contra"));
  ASSERT_TRUE(noise(120, 90).save(disk + QStringLiteral("/IMAGES/BASE/NES/Contra/POS.jpg"), "JPG"));
  // The picture the user picks lies on another disk; narrower than the art
  // panel, it is copied as it is.
  QDir().mkpath(disk + QStringLiteral(".pictures"));
  ASSERT_TRUE(noise(200, 150).save(disk + QStringLiteral(".pictures/narrow.jpg"), "JPG", 95));
  ASSERT_GT(QFileInfo(disk + QStringLiteral(".pictures/narrow.jpg")).size(), 3 * 8192);
  const SmallDiskRun run =
      RunOnSmallDisk(QStringLiteral("WholeWritesTest.SmallDiskChild"), kSmallDiskEnv, disk, disk, 512);
  if (!run.mounted) GTEST_SKIP() << "this machine cannot mount a small disk for the test";
  EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

}  // namespace
