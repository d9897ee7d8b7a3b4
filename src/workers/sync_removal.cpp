// The synchroniser's removal pass: after a complete listing of a ROM
// folder, the rows of games and files that are no longer on disk go.
#include <QSet>
#include <algorithm>
#include <span>

#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "workers/archive_listing.h"
#include "workers/sync.h"
#include "workers/sync_internal.h"

namespace kv {
using namespace sync_detail;
namespace {

// Names in the order of SQLite's BINARY collation (code points), for the
// removal pass to meet the games in the order the platform's index gives.
bool codePointLess(const QString& a, const QString& b) {
  const auto key = [](char16_t u) -> unsigned {
    if (u < 0xD800) return u;
    return u >= 0xE000 ? u - 0x800u : u + 0x2000u;
  };
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
    if (x != y) return key(x) < key(y);
  }
  return a.size() < b.size();
}

}  // namespace

void TSync::removalPass(SyncCounts& counts, const QVector<DirEntry>& onDiskEntries) {
  // The platform's rows as loaded before the scan plus those it added: the
  // games in the order of the platform's name index, each game's files in
  // the order they were recorded.
  const auto gameLess = [](const GameRow& x, const GameRow& y) {
    if (x.name != y.name) return codePointLess(x.name, y.name);
    return x.id < y.id;
  };
  // The rows loaded come in index order; the scan's new ones join them.
  std::sort(m_gameRows.begin() + m_loadedGameRows, m_gameRows.end(), gameLess);
  std::inplace_merge(m_gameRows.begin(), m_gameRows.begin() + m_loadedGameRows, m_gameRows.end(), gameLess);
  const auto fileLess = [](const FileRow& a, const FileRow& b) {
    return a.id != b.id ? a.id < b.id : a.archived < b.archived;
  };
  if (!std::is_sorted(m_fileRows.cbegin(), m_fileRows.cend(), fileLess))
    std::stable_sort(m_fileRows.begin(), m_fileRows.end(), fileLess);
  // Each game's file rows, found by its id and [7z].
  struct Range {
    qint64 id;
    int archived;
    qsizetype begin, count;
  };
  SyncIndex<Range> ranges;
  ranges.reserve(static_cast<size_t>(m_gameRows.size()));
  for (qsizetype i = 0; i < m_fileRows.size();) {
    const FileRow& f = m_fileRows.at(i);
    qsizetype j = i + 1;
    while (j < m_fileRows.size() && m_fileRows.at(j).id == f.id && m_fileRows.at(j).archived == f.archived) ++j;
    ranges.insert(mixHash(static_cast<size_t>(f.id), static_cast<quint64>(f.archived)),
                  Range{f.id, f.archived, i, j - i});
    i = j;
  }
  // The folder's entries by lower-case name: a user's "Game.7Z" or
  // "КОНТРА" is the game the catalogue knows in other letters.
  struct OnDisk {
    QStringView key;
    const DirEntry* entry;
  };
  std::vector<QString> lowered;  // the keys of names that are not kept as they are
  SyncIndex<OnDisk> onDisk;
  bool onDiskMade = false;  // made at its first use: a run that changed nothing may need none
  const auto makeOnDisk = [&] {
    onDiskMade = true;
    onDisk.reserve(static_cast<size_t>(onDiskEntries.size()));
    for (const DirEntry& e : onDiskEntries) {
      if (e.caseTwin) continue;
      QString holder;
      QStringView key = keyOf(e.name, holder);
      const size_t hash = foldedNameHash(key);
      if (onDisk.find(hash, [&](const OnDisk& x) { return foldedNameEqual(x.key, key); })) continue;
      if (!holder.isNull()) {
        lowered.push_back(std::move(holder));
        key = lowered.back();
      }
      onDisk.insert(hash, OnDisk{key, &e});
    }
  };
  const auto findOnDisk = [&](const QString& name) -> const DirEntry* {
    if (!onDiskMade) makeOnDisk();
    QString holder;
    const QStringView key = keyOf(name, holder);
    const OnDisk* d = onDisk.find(foldedNameHash(key), [&](const OnDisk& x) { return foldedNameEqual(x.key, key); });
    return d ? d->entry : nullptr;
  };
  // The names of the folder's files without their extensions, made only
  // when a single-file game without a file row turns up.
  QSet<NameKey> fileBases;
  bool fileBasesMade = false;
  const auto singleGameOnDisk = [&](const QString& game) {
    if (!fileBasesMade) {
      for (const DirEntry& e : onDiskEntries)
        if (!e.dir && !e.caseTwin && !isSevenZipVolume(e.name)) fileBases.insert(lowerName(ChangeExt(e.name, QString())));
      fileBasesMade = true;
    }
    return fileBases.contains(lowerName(game));
  };
  // A loose file of the game on disk; a volume of a split archive is no
  // game's file (an older run may have made games of volumes).
  const auto fileOnDisk = [&](const QString& name) { return !isSevenZipVolume(name) && findOnDisk(name); };
  const QString deletedPrefix = QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[1] + QStringLiteral(": ");
  const auto deleteFileRow = [&](const QString& f) {
    db().exec(QStringLiteral("DELETE FROM games WHERE name = ? AND platform = ? AND id_z7 = ? AND [7z] = ?"),
              {QVariant(f), QVariant(iPlId), QVariant(iId), QVariant(archived)});
    ++counts.deleted;
    AddLogInfo(deletedPrefix + f);
  };

  const auto keepMarks = [&] {
    db().exec(QStringLiteral(
                  "UPDATE games SET fav = old.fav, rate = old.rate, runs = old.runs "
                  "FROM (SELECT name, fav, rate, runs FROM games WHERE id_z7 = ? AND platform = ? AND [7z] = ? "
                  "AND (fav <> 0 OR rate <> 0 OR runs <> 0)) AS old "
                  "WHERE games.platform = ? AND games.[7z] = ? AND games.name = old.name AND games.id_z7 IN "
                  "(SELECT id FROM games_7z WHERE platform = ? AND name = ? AND [7z] = ?)"),
              {QVariant(iId), QVariant(iPlId), QVariant(archived), QVariant(iPlId), QVariant(1 - archived),
               QVariant(iPlId), QVariant(sName), QVariant(1 - archived)});
    db().exec(QStringLiteral("UPDATE games_7z SET rate = (SELECT rate FROM games_7z WHERE id = ?) "
                             "WHERE platform = ? AND name = ? AND [7z] = ? AND rate = 0"),
              {QVariant(iId), QVariant(iPlId), QVariant(sName), QVariant(1 - archived)});
  };

  const int rowCount = static_cast<int>(m_gameRows.size());
  Bar2Max(rowCount);
  resetProgress();
  for (int r = 0; r < rowCount; ++r) {
    if (AbortFlag) break;
    try {
      const GameRow& row = m_gameRows.at(r);
      sName = row.name;
      iId = row.id;
      archived = row.archived;
      const signed char single = row.one;
      // The clock is read every few hundred rows.
      if ((r & 255) == 0) progress(r);
      // The game's file rows.
      const Range* range = ranges.find(mixHash(static_cast<size_t>(iId), static_cast<quint64>(archived)),
                                       [&](const Range& x) { return x.id == iId && x.archived == archived; });
      const std::span<const FileRow> names =
          range ? std::span<const FileRow>(m_fileRows.constData() + range->begin, static_cast<size_t>(range->count))
                : std::span<const FileRow>();
      // A single-file game whose every file the scan met is there, and so
      // are all its files.
      if (single == 1 && !names.empty() && std::all_of(names.begin(), names.end(), [](const FileRow& f) { return f.seen; }))
        continue;

      bool present = false;
      QString onDiskName;
      if (single != 1) {
        const DirEntry* it = findOnDisk(archived == 0 ? sName : sName + QStringLiteral(".7z"));
        present = it && (archived == 0 ? it->dir : !it->dir);
        if (present) onDiskName = it->name;
      } else if (names.empty()) {
        // A game whose file was never recorded (its read failed) stays
        // while a file of its name is there.
        present = singleGameOnDisk(sName);
      } else {
        // Each of the game's files ("x.nes" and "x.fds") is looked for: the
        // game goes with the last of them.
        present = std::any_of(names.begin(), names.end(), [&](const FileRow& f) { return fileOnDisk(f.name); });
      }

      if (!present) {
        for (const FileRow& f : names) AddLogInfo(deletedPrefix + f.name);
        if (!AbortFlag) {
          // The game may have changed form outside the program (packed or
          // unpacked): the scan has added it again under the other form,
          // which takes over the marks the user gave it.
          keepMarks();
          db().exec(QStringLiteral("DELETE FROM games_7z WHERE id = ? AND platform = ? AND [7z] = ?"),
                    {QVariant(iId), QVariant(iPlId), QVariant(archived)});
          db().exec(QStringLiteral("DELETE FROM games WHERE id_z7 = ? AND platform = ? AND [7z] = ?"),
                    {QVariant(iId), QVariant(iPlId), QVariant(archived)});
          counts.deleted += static_cast<int>(names.size());
        }
        continue;
      }
      if (single == 1) {
        for (const FileRow& fr : names)
          if (!fileOnDisk(fr.name)) deleteFileRow(fr.name);
        continue;
      }
      if (single != 0) continue;
      // A folder or archive the scan could not read says nothing of which
      // of its files are gone.
      if (m_unreadable.contains(onDiskName)) continue;

      // What the scan listed of this folder or archive, or a fresh listing.
      QSet<NameKey> have;
      const auto listedByScan = m_members.constFind(onDiskName);
      if (listedByScan != m_members.constEnd()) {
        have = *listedByScan;
      } else if (archived == 0) {
        for (const DirEntry& f : listFolder(sRomsPath + onDiskName)) have.insert(lowerName(f.name));
      } else {
        // An archive that cannot be listed to the end says nothing about
        // which of its files are gone: its rows stay.
        const bool listed = PrepareArch(sRomsPath + onDiskName, {});
        // A refused member's row (an older run kept such names) goes.
        DropUnsafeMembers(arrRomInfo);
        for (const TRomInfo& x : std::as_const(arrRomInfo)) have.insert(lowerName(x.sName));
        arrRomInfo.clear();
        if (!listed || AbortFlag) continue;
      }
      for (const FileRow& fr : names)
        if (!have.contains(lowerName(fr.name))) deleteFileRow(fr.name);
    } catch (const std::exception& e) {
      stepFailed(QStringLiteral("TSync.SyncRoms][2"), e, counts);
    }
  }
  progress(rowCount, true);
}

}  // namespace kv
