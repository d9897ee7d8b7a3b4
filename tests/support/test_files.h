#pragma once
// Files and archives made by tests: write and read a file by absolute path,
// random content, pictures, and a 7z archive packed with the real 7-Zip tool.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace kv::test {

using Files = std::vector<std::pair<QString, QByteArray>>;

// Writes data to path, creating its folders; a failure fails the test.
void writeFile(const QString& path, const QByteArray& data);
// The content of path, empty when it cannot be read.
QByteArray readFile(const QString& path);
QByteArray randomBytes(int n);
// A picture of one colour, encoded in format ("JPG", "PNG" …).
QByteArray PictureBytes(int width, int height, const QColor& fill, const char* format = "JPG");
// An iNES image: its 16-byte header (prg 16 KB and chr 8 KB banks, the two
// flag bytes), the banks filled with fill, then tail.
QByteArray InesImage(int prg, int chr, quint8 flags6, quint8 flags7, const QByteArray& tail = {}, char fill = 'x');
// Packs files (relative names, sub-folders allowed) with 7zz from a work
// folder by their top-level names; solid unless extra says otherwise.
void make7z(const QString& archive, const Files& files, const QStringList& extra = {QStringLiteral("-ms=on")});
// Member renames: stored name -> the name the archive ends up with.
using MemberRenames = QList<QPair<QString, QString>>;
// The bytes of a 7z archive of files (7-Zip's default settings). Each rename
// is applied afterwards with "7zz rn", which stores any name it is given, so
// an archive can carry names no folder could hold ("../x", "/tmp/x"). A
// failure fails the test and gives an empty array.
QByteArray packed7z(const Files& files, const MemberRenames& renames = {});

}  // namespace kv::test
