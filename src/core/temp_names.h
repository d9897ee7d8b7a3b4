#pragma once
// The program's own temporary names. Whatever the program writes before it
// is complete (a new archive, an extraction's work folder, a folder moved
// aside while its replacement goes in) lies beside its final place under a
// name that ends in a marker ".kvnew-", ".kvold-", ".kv-extract-" or
// ".kv-update-" followed by 6 to 12 letters and digits (and, for an archive
// 7zz is changing under such a name, 7zz's ".tmp" after it). Such names are never
// games: the synchroniser skips them and the start removes the ones a
// stopped run left. Free functions, any thread.
#include <QSet>
#include <QString>
#include <cstddef>

namespace kv {

// True when the entry name (no folder part) is one of the program's
// temporary names.
bool IsProgramTempName(const char* name, std::size_t length);
bool IsProgramTempName(const QString& name);
// path + tag + 12 random letters and digits, a name nothing holds yet; tag is
// ".kvnew-" or ".kvold-".
QString FreeTempName(const QString& path, const char* tag);
// Removes the program's temporary names directly inside folder (files, and
// folders with their content), nothing else, and none whose cleaned path is
// in keep (what a pending journal still names); returns how many went.
int RemoveProgramTempNames(const QString& folder, const QSet<QString>& keep = {});

}  // namespace kv
