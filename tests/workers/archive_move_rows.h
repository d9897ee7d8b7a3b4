#pragma once
// The catalogue rows and the batch of the move tests: a game with its file
// rows, the games as the archive menu hands them over, one move batch over
// them, and the names under a folder.
#include <QDir>
#include <QDirIterator>
#include <QStringList>
#include <QVector>

#include "core/catalog_db.h"
#include "core/database.h"
#include "workers/archive_act.h"

namespace kv::test {

inline QString romsOf(const QString& app) { return app + QStringLiteral("ROMs/NES/"); }

// Set in the killed child's environment; names the child's part to run.
inline const char* const kChildEnv = "KV_ARCHIVE_MOVE_CHILD";

// A game row of NES and its file rows; fav, rate and runs on the file rows.
inline ArchiveActRow addMoveGame(const QString& name, bool archived, bool one, const QStringList& files,
                                 qint64 size = 1) {
  MainDB->exec(QStringLiteral("INSERT INTO games_7z(name,platform,[7z],one,size) VALUES(?,1,?,?,?)"),
               {name, archived ? 1 : 0, one ? 1 : 0, size});
  const qint64 id = MainDB->lastInsertRowId();
  for (const QString& f : files)
    MainDB->exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,[7z],fav,rate,runs) VALUES(?,?,1,?,1,4,7)"),
                 {id, f, archived ? 1 : 0});
  return {name, 1, QString::number(id), archived, one};
}

// Every game row as the archive menu hands it to the worker.
inline QVector<ArchiveActRow> moveRowsNow() {
  QVector<ArchiveActRow> rows;
  const auto t = MainDB->query(QStringLiteral("SELECT id,name,[7z],one FROM games_7z ORDER BY id"));
  for (int i = 0; i < t->rowCount(); ++i)
    rows.push_back({t->text(i, 1), 1, t->text(i, 0), t->integer(i, 2) != 0, t->integer(i, 3) != 0});
  return rows;
}

// One move batch over rows; the number of games moved.
inline int moveAll(const QVector<ArchiveActRow>& rows) {
  ArchiveActOptions o;
  o.command = static_cast<int>(ArchiveCommand::Move);
  o.rows = rows;
  ArchiveActView view;
  view.refreshList = [] {};
  TArchiveAct act(o, view);
  return act.Execute();
}

// Every name under folder, "/"-separated and relative, sorted.
inline QStringList tree(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
  out.sort();
  return out;
}

}  // namespace kv::test
