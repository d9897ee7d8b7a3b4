/*
 * Rebuilds platform 23's rows in the reference tables from the imported list in table mame, each
 * job inside RunInBatch. Mame2Cat and MameToFly first load the list into hash maps, then loop row
 * by row or file by file while AbortFlag is clear, taking the connection's mutex only around each
 * write through a JobStatement built on first use and dropped by DropStatementUnderLock.
 * Mame2Gamesdb does its work in one INSERT ... SELECT under the mutex.
 */
#include "workers/mame_catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <memory>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "workers/job_statement.h"
#include "workers/single_component.h"
#include "workers/title_match.h"
#include "core/whole_file.h"

namespace kv {

namespace {

// TRIM(LOWER(x)) as the catalogue compares titles.
QString titleKey(const QString& s) { return UserLower(s).trimmed(); }

}  // namespace

MaintenanceResult Mame2Cat() {
  ShowControls(false);
  const MaintenanceResult result = RunInBatch([](MaintenanceResult& r) {
    Database& d = OpenedMainDB();
    d.exec(QStringLiteral("DELETE FROM catalog WHERE platform = 23"));
    // A parent's title by its short name: the first listed row of that name.
    QHash<QString, QString> titleOf;
    {
      // Ordered by rowid within a name, so when a short name is listed twice its first inserted
      // row's description is the parent title.
      const auto all = d.query(QStringLiteral("SELECT name,description FROM mame ORDER BY name, rowid"));
      titleOf.reserve(all->rowCount());
      for (int i = 0; i < all->rowCount(); ++i) {
        const QString name = all->text(i, 0);
        if (!titleOf.contains(name)) titleOf.insert(name, all->text(i, 1));
      }
    }
    // GROUP BY name gives one catalogue row per short name even when the list repeats a name.
    const auto t = d.query(QStringLiteral(
        "SELECT name,cloneof,description,year,manufacturer,genre FROM mame GROUP BY name ORDER BY name"));
    Bar1Max(t->rowCount());
    ProgressLine progress;
    std::unique_ptr<JobStatement> insert;
    const DropStatementUnderLock drop(d, insert);
    for (int i = 0; i < t->rowCount() && !AbortFlag; ++i) {
      progress.bar(i);
      const QString cloneof = t->text(i, 1);
      const QString description = t->text(i, 2);
      QString cname = description;
      // Example: a row with cloneof abc takes the description of abc's first row as cname; when
      // abc is not listed the clone keeps its own description.
      if (!cloneof.trimmed().isEmpty()) {
        const auto parent = titleOf.constFind(cloneof);
        if (parent != titleOf.constEnd()) cname = *parent;
      }
      {
        // The mutex is held for one row's bind and run only, so other users of the connection can
        // run between rows.
        std::lock_guard lock(d.mutex());
        if (!insert)
          insert = std::make_unique<JobStatement>(
              d, "INSERT INTO catalog(name,year,publisher,genre,platform,cname)VALUES(?,?,?,?,23,?)");
        insert->bindOptional(1, description);
        insert->bindOptional(2, t->text(i, 3));
        insert->bindOptional(3, t->text(i, 4));
        insert->bindOptional(4, t->text(i, 5));
        insert->bindOptional(5, cname);
        insert->run();
      }
      ++r.rows;
      progress.show(description);
    }
    // Forced, so the bar ends on the final count even when the last throttled update was skipped.
    progress.bar(r.rows, true);
  });
  ShowControls(true);
  return result;
}

MaintenanceResult Mame2Gamesdb() {
  MaintenanceResult result = RunInBatch([](MaintenanceResult& r) {
    Database& d = OpenedMainDB();
    std::lock_guard lock(d.mutex());
    d.exec(QStringLiteral("DELETE FROM gamesdb WHERE platform = 23"));
    d.exec(QStringLiteral("INSERT INTO gamesdb(name,year,publisher,genre,platform) "
                          "SELECT description,year,manufacturer,genre,23 FROM mame WHERE cloneof = ''"));
    // changes() counts the rows of the last statement, the INSERT, not the DELETE before it.
    r.rows = d.changes();
  });
  if (!result.failed) sMsg(QStringLiteral("OK"));
  return result;
}

MaintenanceResult MameToFly(const MameFlyerOptions& options) {
  ShowControls(false);
  const MaintenanceResult result = RunInBatch([&options](MaintenanceResult& r) {
    Database& d = OpenedMainDB();
    // Clearing pos first means only titles matched in this run end up with a picture.
    d.exec(QStringLiteral("UPDATE gamesdb SET pos = NULL WHERE platform = 23"));
    // The list by trimmed lower-case short name: its first row in cloneof
    // order (the parent's own row before any other).
    struct Entry {
      QString description, cloneof;
      bool cloneofNull = false;
    };
    QHash<QString, Entry> list;
    {
      // Ordered by cloneof, so a row with an empty or NULL cloneof comes before clones sharing its
      // key; the first row per key is kept.
      const auto t = d.query(QStringLiteral("SELECT name,description,cloneof FROM mame ORDER BY cloneof, rowid"));
      list.reserve(t->rowCount());
      for (int i = 0; i < t->rowCount(); ++i) {
        const QString key = titleKey(t->text(i, 0));
        if (!list.contains(key)) list.insert(key, {t->text(i, 1), t->text(i, 2), t->isNull(i, 2)});
      }
    }
    // The platform's reference rows by trimmed lower-case title.
    QHash<QString, QVector<qint64>> rowsOf;
    // Starts with every title and loses one on its first copied picture, so each title takes only
    // the first matching file in name order.
    QSet<QString> withoutPicture;  // titles that still have a row without one
    {
      const auto t = d.query(QStringLiteral("SELECT id,name FROM gamesdb WHERE platform = 23"));
      for (int i = 0; i < t->rowCount(); ++i) {
        const QString key = titleKey(t->text(i, 1));
        rowsOf[key].append(t->integer(i, 0));
        withoutPicture.insert(key);
      }
    }
    // The pictures by lower-case file name.
    QHash<QString, QString> pictures;
    QStringList files;
    for (const QFileInfo& fi : QDir(options.flyersDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
      pictures.insert(fi.fileName().toLower(), fi.fileName());
      files << fi.fileName();
    }
    const QString target = options.flyersDir + QStringLiteral("jpg/");
    QDir().mkpath(target);
    ProgressLine progress;
    std::unique_ptr<JobStatement> update;
    const DropStatementUnderLock drop(d, update);
    for (const QString& fileName : std::as_const(files)) {
      if (AbortFlag) break;
      // Example: ABCX.JPG gives key abcx; if that row's cloneof is abc and abc is listed, the
      // title becomes abc's description, and the key becomes abc when IsSingleComponent(abc) is
      // true and abc.jpg exists in any case.
      QString key = QFileInfo(fileName).completeBaseName().trimmed().toLower();
      const auto hit = list.constFind(key);
      if (hit == list.constEnd()) continue;
      QString title = hit->description;
      const QString parent = hit->cloneof.trimmed();
      if (!parent.isEmpty()) {
        const auto p = list.constFind(titleKey(parent));
        if (p != list.constEnd()) {
          title = p->description;
          const QString parentKey = parent.toLower();
          if (IsSingleComponent(parentKey) && pictures.contains(parentKey + QStringLiteral(".jpg"))) key = parentKey;
        }
      }
      const QString titleLower = titleKey(title);
      if (!withoutPicture.contains(titleLower)) continue;
      // The picture that is copied: <key>.jpg in any letter case.
      const auto source = pictures.constFind(key + QStringLiteral(".jpg"));
      if (source == pictures.constEnd()) continue;
      const QString copy = target + key + QStringLiteral(".jpg");
      // The copy replaces an older picture only once it is whole.
      if (!CopyFileWhole(options.flyersDir + *source, copy)) {
        AddLogInfo(QStringLiteral("MAME2FLY: ") + copy, false, false, true);
        continue;
      }
      {
        std::lock_guard lock(d.mutex());
        if (!update) update = std::make_unique<JobStatement>(d, "UPDATE gamesdb SET pos = ? WHERE id = ?");
        // Every reference row sharing the trimmed lower-case title gets the same key in pos.
        for (qint64 id : rowsOf.value(titleLower)) {
          update->bindOptional(1, key);
          update->bindInt(2, id);
          update->run();
        }
      }
      withoutPicture.remove(titleLower);
      ++r.rows;
      sMsg(title);
    }
  });
  AddLogInfo(LangStr(770, QStringLiteral("Done, %N% - duplicates")).replace(QLatin1String("%N%"), QStringLiteral("0")));
  ShowControls(true);
  return result;
}

}  // namespace kv
