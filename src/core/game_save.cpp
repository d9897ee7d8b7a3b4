/*
 * Saves the editor's fields to one games_7z row. When the name changes by more than case, the
 * game's archive or folder is renamed first, then its art folder, and only then does the UPDATE
 * run. A failed update renames both back. `RenameNoReplace` uses Linux renameat2 with
 * RENAME_NOREPLACE, so a rename fails rather than overwrite a name that already exists.
 */
#include "core/game_save.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/file_utils.h"
#include "core/lang.h"

namespace kv {

bool RenameNoReplace(const QString& from, const QString& to) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  return ::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0;
}

GameSaveOutcome SaveGameRecord(const GameSaveRequest& r) {
  GameSaveOutcome out;
  // A change of case only, such as "contra" to "Contra", is not a rename. No file moves and the
  // name column is left out of the UPDATE.
  const bool rename = r.oldName.compare(r.newName, Qt::CaseInsensitive) != 0;
  QString source, target, artFrom, artTo;
  bool fileMoved = false, artMoved = false;
  if (rename) {
    // The name checks run only for a rename, so an unchanged name still saves the other fields.
    if (r.newName.isEmpty()) return {GameSaveResult::EmptyName, {}, {}, false};
    if (HasBadChars(r.newName)) return {GameSaveResult::BadChars, {}, {}, false};
    if (!r.one) {
      // With romsPath "/roms/NES/", oldName "Contra" and archived set, the source is
      // "/roms/NES/Contra.7z"; otherwise it is the folder "/roms/NES/Contra".
      const QString ext = r.archived ? QStringLiteral(".7z") : QString();
      source = r.romsPath + r.oldName + ext;
      target = r.romsPath + r.newName + ext;
      if (!QFileInfo::exists(source)) return {GameSaveResult::SourceMissing, source, {}, false};
      // isSymLink catches a dangling link, for which exists() is false because it follows the
      // link.
      if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return {GameSaveResult::TargetExists, r.newName, {}, false};
      if (!RenameNoReplace(source, target)) {
        // Another file took the name meanwhile, or the rename was refused.
        if (QFileInfo::exists(target)) return {GameSaveResult::TargetExists, r.newName, {}, false};
        return {GameSaveResult::RenameFailed, source, {}, false};
      }
      fileMoved = true;
    }
    artFrom = r.artBase + r.oldName;
    artTo = r.artBase + r.newName;
    // The art folder is best effort: a missing folder or a failed rename leaves artMoved false and
    // the save goes on. Only a folder that moved is moved back.
    artMoved = QFileInfo(artFrom).isDir() && RenameNoReplace(artFrom, artTo);
  }
  try {
    if (!MainDB) throw DatabaseError(QStringLiteral("no database"));
    QString sql = QStringLiteral("UPDATE games_7z SET ");
    SqlParams params;
    if (rename) {
      sql += QStringLiteral("name = ?, ");
      params << r.newName;
    }
    sql += QStringLiteral("year = ?, publisher = ?, genre = ?, players = ? WHERE platform = ? AND id = ?");
    params << r.date << r.publisher << r.genre << r.players << r.platform << r.id;
    MainDB->exec(sql, params);
  } catch (const std::exception& e) {
    // The row keeps the old name: so do the files.
    if (artMoved) RenameNoReplace(artTo, artFrom);
    GameSaveOutcome failed{GameSaveResult::UpdateFailed, source, CatalogWriteText(e), false};
    failed.logError = CatalogWriteLogText(e);
    // If the file cannot return, path becomes the target and both texts say where the file now is.
    if (fileMoved && !RenameNoReplace(target, source)) {
      const QString stays =
          LangStr(1145, QStringLiteral("the file stays at \"%S%\"")).replace(QStringLiteral("%S%"), target);
      failed.path = target;
      failed.error += QStringLiteral(" (") + stays + QLatin1Char(')');
      failed.logError += QStringLiteral(" (") + stays + QLatin1Char(')');
    }
    return failed;
  }
  // renamed is set only after the row was written.
  out.renamed = rename;
  return out;
}

}  // namespace kv
