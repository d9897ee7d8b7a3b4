#pragma once
// Names and sizes that come from outside the program (a peer's file or game
// offer, an archive's member names) are checked here, in one place, before
// anything is shown, asked, catalogued or written under them. A name is
// refused when it holds a character that is invisible or changes how text
// around it reads (Unicode categories Cc, Cf, Zl, Zp; U+200C and U+200D stay,
// ordinary words of some scripts need them), when it is blank once every kind
// of space is taken away, or when it is too long in bytes for every file the
// program makes from it (its temporary names add a marker). A size counts
// only as plain decimal digits within the program's limit. Free functions,
// any thread.
#include <QString>
#include <QStringView>
#include <optional>

namespace kv {

// The longest name (in UTF-8 bytes) a file the program makes may take:
// room is left under the 255 bytes a file name may have for the program's
// temporary names built from it (".name.part", "name.kvnew-XXXXXXXXXXXX").
constexpr int kMaxOutsideNameBytes = 200;
// The longest path inside an archive, in UTF-8 bytes, and the longest of
// its parts (the file system's bound for one name).
constexpr int kMaxOutsidePathBytes = 1024;
constexpr int kMaxPathPartBytes = 255;

// True for a character that no name from outside may hold.
bool IsDisguisingChar(char32_t c);
// Why name (one file or folder name, no "/") cannot be used, in the user's
// language; empty when it can.
QString OutsideNameFault(const QString& name);
// The same for a relative path inside an archive: each part is a name as
// above (neither "." nor "..") of at most kMaxPathPartBytes, and the whole
// is bounded.
QString OutsidePathFault(const QString& path);
// A size from outside: digits only (no sign, space, exponent or prefix), at
// most max. Nothing otherwise.
std::optional<qint64> ParseOutsideSize(QStringView text, qint64 max);
// The reason given for a size ParseOutsideSize refused, in the user's
// language: not a number, or more than max.
QString OutsideSizeFault(QStringView text, qint64 max);

}  // namespace kv
