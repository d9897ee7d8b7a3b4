// Helpers shared by the archive code (archive_*.cpp): result values, moves
// on disk that never replace or follow what is there, the 7zz extraction and
// the "not found" message. Not for use outside these files.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

#include "core/archive.h"

namespace kv::archive_internal {

inline ArchiveResult failed(const QString& error) { return {ArchiveStatus::Failed, error, {}}; }
inline ArchiveResult cancelled() { return {ArchiveStatus::Cancelled, {}, {}}; }
// A failure the user reads in their language (said), with the library's
// own words (detail) after it in the error.
inline ArchiveResult failedSaying(const QString& said, const QString& detail = {}) {
  return {ArchiveStatus::Failed, detail.isEmpty() ? said : said + QStringLiteral(" (") + detail + QLatin1Char(')'), said};
}

bool existsNoFollow(const QString& path);
bool isRealDir(const QString& path);
bool isRealFile(const QString& path);
// Renames without ever replacing what is at the target.
bool moveNoReplace(const QString& from, const QString& to, QString* error = nullptr);
// True when both paths name one entry.
bool sameEntry(const QString& a, const QString& b);
// Renames an entry to another letter case of its name.
bool renameLetterCase(const QString& from, const QString& to);
// True when every staged entry can take its place in dest.
bool canMergeInto(const QString& staged, const QString& dest, QString& error);
// Moves the staged tree into dest; every folder that gained or lost an
// entry is synced.
bool mergeInto(const QString& staged, const QString& dest, QString& error);
QString canonicalFolder(const QString& folder);

// Extraction by 7zz into a work folder (archive_tool.cpp).
ArchiveResult extractWithTool(const QString& archivePath, const QString& work, const QVector<ArchiveItem>& items,
                              const std::vector<char>& chosen, const QStringList& outNames, bool everything);

QString notFoundText(const QString& what);

// Reads back every chosen file where it stands in the work folder (staged[i]
// for items[i]) and compares its CRC-32 with the one the 7z headers keep for
// it; other formats pass (archive_crc_check.cpp).
ArchiveResult checkStagedCrcs(const QString& archivePath, const QVector<ArchiveItem>& items,
                              const std::vector<char>& chosen, const QStringList& staged);

}  // namespace kv::archive_internal
