#pragma once
// Helpers of the catalogue-job tests: files and archives made at test time
// (7z archives by the real 7-Zip tool, hostile ones by libarchive's writer),
// NES header bytes, and a settings file that points the maker's server at
// the HTTPS fixture.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "core/app_folders.h"
#include "support/test_files.h"

namespace kv::test {

inline void writeBytes(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(data);
}

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

using ArchiveFiles = std::vector<std::pair<QString, QByteArray>>;

// Removes members from an archive with 7zz.
inline void remove7zMember(const QString& archive, const QString& member) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(env);
  p.start(ArchiveToolPath(), {QStringLiteral("d"), QStringLiteral("-y"), QStringLiteral("-bso0"),
                              QStringLiteral("-bsp0"), QStringLiteral("--"), archive, member});
  ASSERT_TRUE(p.waitForFinished(120000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A 7z archive written by libarchive, for member names 7-Zip never writes.
inline void writeRaw7z(const QString& file, const std::vector<std::pair<QByteArray, QByteArray>>& members) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(file).constData()), ARCHIVE_OK);
  for (const auto& [path, data] : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.constData());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, data.size());
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    archive_write_data(a, data.constData(), static_cast<size_t>(data.size()));
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// An iNES image: 16 header bytes (PRG in 16 KiB units, CHR in 8 KiB units,
// flags 6 and 7) and a small body that makes each image's CRC differ.
inline QByteArray inesImage(int prg, int chr, int flags6, int flags7, const QByteArray& body = "body") {
  QByteArray d("NES\x1A", 4);
  d.append(static_cast<char>(prg));
  d.append(static_cast<char>(chr));
  d.append(static_cast<char>(flags6));
  d.append(static_cast<char>(flags7));
  d.append(QByteArray(8, '\0'));
  d.append(body);
  return d;
}

}  // namespace kv::test
