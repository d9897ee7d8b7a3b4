/*
 * Builds test inputs on disk and in memory: files written and read by absolute path, random bytes,
 * single-colour pictures, iNES images, and 7z archives made by running the 7-Zip tool. packed7z
 * packs through make7z into a temporary folder, then renames members with further tool runs before
 * returning the archive's bytes.
 */
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "core/app_folders.h"

namespace kv::test {

QByteArray PictureBytes(int width, int height, const QColor& fill, const char* format) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(fill);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  // EXPECT_TRUE lets the test go on, so a format with no encoder yields an empty array.
  EXPECT_TRUE(img.save(&buf, format)) << format;
  return out;
}

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  // ASSERT_TRUE only returns from this function; the calling test keeps running, though marked
  // failed.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(data);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray InesImage(int prg, int chr, quint8 flags6, quint8 flags7, const QByteArray& tail, char fill) {
  // The header is the 4-byte magic, the prg and chr bank counts, the two flag bytes and 8 zero
  // bytes. Example: prg 2 and chr 1 give 16 + 32768 + 8192 = 40976 bytes before tail.
  QByteArray rom("NES\x1A", 4);
  rom += char(prg);
  rom += char(chr);
  rom += char(flags6);
  rom += char(flags7);
  rom += QByteArray(8, '\0');
  rom += QByteArray(prg * 16384 + chr * 8192, fill);
  rom += tail;
  return rom;
}

QByteArray randomBytes(int n) {
  QByteArray b(n, Qt::Uninitialized);
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>(QRandomGenerator::global()->generate() & 0xFF);
  return b;
}

void make7z(const QString& archive, const Files& files, const QStringList& extra) {
  QTemporaryDir work;
  QStringList tops;
  for (const auto& [name, data] : files) {
    writeFile(work.path() + "/" + name, data);
    // Only first path segments are passed to the tool: "a/b.bin" and "a/c.bin" add "a" once, and
    // the folder is packed as a whole.
    const QString top = name.section('/', 0, 0);
    if (!tops.contains(top)) tops << top;
  }
  QDir().mkpath(QFileInfo(archive).path());
  QProcess p;
  p.setWorkingDirectory(work.path());
  // Member names are UTF-8 whatever the test's locale.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(env);
  QStringList args = {"a", "-t7z"};
  // "--" ends the switches, so names starting with "-" are taken as paths.
  args << extra << "-y" << "-spd" << "-bso0" << "-bsp0" << "--" << archive << tops;
  p.start(ArchiveToolPath(), args);
  ASSERT_TRUE(p.waitForFinished(300000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QByteArray packed7z(const Files& files, const MemberRenames& renames) {
  QTemporaryDir work;
  const QString out = work.path() + QStringLiteral("/out.7z");
  make7z(out, files, {});
  // A failed make7z leaves no file here, since its ASSERT only leaves make7z.
  if (!QFileInfo::exists(out)) return {};
  for (const auto& [from, to] : renames) {
    QProcess p;
    p.start(ArchiveToolPath(), {"rn", "-y", "-bso0", "--", out, from, to});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
      ADD_FAILURE() << "7zz rn " << from.toStdString() << ": " << p.readAllStandardError().toStdString();
      return {};
    }
  }
  return readFile(out);
}

}  // namespace kv::test
