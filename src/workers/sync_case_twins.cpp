// The synchroniser and names that differ only in letter case. The catalogue
// compares names without regard to case (a user's "Game.7Z" is the game it
// knows as "Game.7z"), so two entries of one folder spelled "Дюна.nes" and
// "ДЮНА.nes" are one name to it: one is recorded, the other is left out with
// a note in the log on every run. The note is no error: nothing failed, and
// a run over an unchanged folder reports no errors. A file renamed on disk
// to other letters keeps its row, which takes the new spelling, so the
// program finds the file under it. Members of one archive are held to the
// same rule (an archive made on Linux may hold "a.nes" and "A.nes"), and
// their note names the archive.
#include <QHash>
#include <QMap>
#include <algorithm>

#include "core/feedback.h"
#include "core/lang.h"
#include "workers/sync.h"
#include "workers/sync_internal.h"

namespace kv {
using namespace sync_detail;

void TSync::markCaseTwins(QVector<DirEntry>& entries, const std::function<bool(const QString&)>& recorded) {
  QStringList names;
  names.reserve(entries.size());
  for (const DirEntry& e : std::as_const(entries)) names << e.name;
  for (const qsizetype i : caseTwinsOf(names, recorded, QString())) entries[i].caseTwin = true;
}

QVector<qsizetype> TSync::caseTwinsOf(const QStringList& names, const std::function<bool(const QString&)>& recorded,
                                      const QString& where) {
  // The first entry of each name, and the entries whose name came before.
  QHash<NameKey, qsizetype> first;
  first.reserve(names.size());
  QMap<qsizetype, QVector<qsizetype>> groups;  // first entry -> the others of its name, in listing order
  for (qsizetype i = 0; i < names.size(); ++i) {
    NameKey key = lowerName(names.at(i));
    const auto it = first.constFind(key);
    if (it == first.constEnd())
      first.insert(std::move(key), i);
    else
      groups[it.value()].append(i);
  }
  QVector<qsizetype> out;
  for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
    QVector<qsizetype> group{g.key()};
    group += g.value();
    qsizetype keep = group.first();
    for (qsizetype i : std::as_const(group))
      if (recorded(names.at(i))) {
        keep = i;
        break;
      }
    for (qsizetype i : std::as_const(group)) {
      if (i == keep) continue;
      out.append(i);
      AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ") + LangStr(390, QStringLiteral("Note")) +
                     QStringLiteral(": ") + where + names.at(i) + QStringLiteral(": ") +
                     LangStr(741, QStringLiteral("left out: \"%S%\" has the same name in other letters, and the "
                                                 "catalogue does not tell names apart by letter case"))
                         .replace(QLatin1String("%S%"), names.at(keep)),
                 false, false, true, QStringLiteral("sync"));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

qint32 TSync::loadedFileRow(qint64 id, int archived, const QString& name) const {
  QString holder;
  const QStringView lower = keyOf(name, holder);
  const FileEntry* f = m_knownFiles.find(fileHash(id, archived, lower), [&](const FileEntry& x) {
    return x.id == id && x.archived == archived && foldedNameEqual(x.lower.s, lower);
  });
  return f ? f->row : -1;
}

void TSync::respellFile(qint64 id, int archived, const QString& diskName) {
  const qint32 row = loadedFileRow(id, archived, diskName);
  if (row < 0) return;
  FileRow& f = m_fileRows[row];
  if (f.name == diskName) return;
  // An UPDATE, not a new row: the file keeps its favourite mark, rating
  // and run count.
  db().exec(QStringLiteral("UPDATE games SET name = ? WHERE id_z7 = ? AND [7z] = ? AND platform = ? AND name = ?"),
            {QVariant(diskName), QVariant(id), QVariant(archived), QVariant(iPlId), QVariant(f.name)});
  AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[2] + QStringLiteral(": \"") + f.name +
             QStringLiteral("\" в \"") + diskName + QLatin1Char('"'));
  f.name = diskName;
}

}  // namespace kv
