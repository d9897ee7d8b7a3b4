/*
 * Swaps the reference catalogue for the one in a downloaded archive in two stages:
 * CheckLocalDbFile vets a candidate file through its own connection, then SwapLocalDb detaches,
 * renames and re-attaches under the shared connection's mutex. Every error path returns
 * NotReplaced with a reason, and the work folder is removed on every return.
 */
#include "workers/local_db_swap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

#include "core/archive.h"
#include "core/database.h"
#include "core/lang.h"

namespace kv {

namespace {

const QString kSchema = QStringLiteral("local");
const QString kMember = QStringLiteral("LOCAL.DB");

// Sets the reason only when the caller asked for one, so each check can fail and return in one
// statement.
bool fail(QString* why, const QString& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

const QStringList& LocalDbTables() {
  static const QStringList tables = {QStringLiteral("gamesdb"), QStringLiteral("catalog"), QStringLiteral("rominfo"),
                                     QStringLiteral("download"), QStringLiteral("sysinfo")};
  return tables;
}

bool CheckLocalDbFile(const QString& file, QString* why) {
  if (!QFileInfo(file).isFile()) return fail(why, QStringLiteral("no file ") + file);
  try {
    Database check(file);
    const auto qc = check.query(QStringLiteral("PRAGMA quick_check"));
    // A sound file makes quick_check return a single row reading ok; otherwise the first row holds
    // the first problem, and with no rows the reason is empty after the colon.
    if (qc->rowCount() != 1 || qc->text(0, 0) != QLatin1String("ok"))
      return fail(why, QStringLiteral("quick_check: ") + (qc->rowCount() ? qc->text(0, 0) : QString()));
    for (const QString& t : LocalDbTables()) {
      const auto r = check.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {t});
      if (r->rowCount() == 0) return fail(why, QStringLiteral("table missing: ") + t);
    }
  } catch (const std::exception& e) {
    return fail(why, QString::fromUtf8(e.what()));
  }
  return true;
}

LocalDbSwap SwapLocalDb(Database& db, const QString& appDir, const QString& archive, QString* why) {
  const QString work = appDir + QStringLiteral("TEMP/local_new");
  QDir(work).removeRecursively();
  // Every return goes through here, so the extracted file never outlives the call, whether or not
  // it was used.
  auto done = [&](LocalDbSwap result, const QString& text = {}) {
    QDir(work).removeRecursively();
    if (why) *why = text;
    return result;
  };
  QVector<ArchiveItem> items;
  ArchiveResult r = ListArchive(archive, items);
  if (!r.ok()) return done(LocalDbSwap::NotReplaced, QStringLiteral("archive test: ") + r.error);
  bool found = false;
  for (const auto& it : items)
    if (!it.isDir() && CleanMemberPath(it.name) == kMember) found = true;
  if (!found) return done(LocalDbSwap::NotReplaced, QStringLiteral("no LOCAL.DB in the archive"));
  ExtractRequest req;
  req.select = [](const ArchiveItem& it) { return !it.isDir() && CleanMemberPath(it.name) == kMember; };
  req.toolFromBytes = -1;
  r = ExtractArchive(archive, work, req);
  const QString fresh = work + QLatin1Char('/') + kMember;
  if (!r.ok()) return done(LocalDbSwap::NotReplaced, QStringLiteral("extract: ") + r.error);
  QString reason;
  if (!CheckLocalDbFile(fresh, &reason)) return done(LocalDbSwap::NotReplaced, QStringLiteral("new LOCAL.DB: ") + reason);

  const QString target = appDir + QStringLiteral("DB/LOCAL.DB");
  // Held from the detach to the re-attach, so no other user of the shared connection runs between
  // them and finds local missing.
  std::lock_guard lock(db.mutex());
  try {
    db.detach(kSchema);
  } catch (const DatabaseError& e) {
    return done(LocalDbSwap::NotReplaced, QStringLiteral("DETACH local: ") + QString::fromUtf8(e.what()));
  }
  // rename() replaces the old file in one step: there is always a whole file
  // under the name.
  const bool moved = std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) == 0;
  // The attach runs whether or not the rename worked: after a failed rename target is still the
  // old file, which is thus attached again.
  try {
    db.attach(target, kSchema);
  } catch (const DatabaseError& e) {
    return done(LocalDbSwap::NotReplaced, QStringLiteral("ATTACH local: ") + QString::fromUtf8(e.what()));
  }
  if (!moved) return done(LocalDbSwap::NotReplaced, LangStr(318, QStringLiteral("Failed to move file")));
  return done(LocalDbSwap::Replaced);
}

}  // namespace kv
