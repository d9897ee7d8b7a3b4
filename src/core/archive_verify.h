#pragma once
// VerifyArchive: the test of an archive before it is trusted (the system
// packs test every game archive they bring). Reads every member to its end,
// in process, so that the archive library checks each member's checksum and
// the structure it walks; for a 7z archive it first checks the start header
// that the library does not (signature, major version, the checksum over the
// location of the end header, which must lie inside the file).
// Stateless; safe to call from several threads at once.
#include <QString>

#include "core/archive.h"

namespace kv {

ArchiveResult VerifyArchive(const QString& archive);

}  // namespace kv
