#include "core/schema_upgrade.h"

#include "core/database.h"

namespace kv {

const std::vector<SchemaStep>& SchemaSteps() {
  // A schema change adds a step here with the next version, and sets that
  // version in the schema file, so that new and upgraded files agree.
  static const std::vector<SchemaStep> steps = {
      {QStringLiteral("main"), 1, {}},
      {QStringLiteral("secrets"), 1, {}},
      {QStringLiteral("local"), 1, {}},
  };
  return steps;
}

void UpgradeSchema(Database& db, const std::vector<SchemaStep>& steps) {
  std::lock_guard lock(db.mutex());
  for (const SchemaStep& step : steps) {
    const QString pragma = QStringLiteral("PRAGMA ") + step.schema + QStringLiteral(".user_version");
    if (db.scalar(pragma, {}, 0).toInt() >= step.version) continue;
    // user_version is part of the file's transaction: the statements and the
    // new version are committed together or not at all.
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
      for (const QString& sql : step.statements) db.exec(sql);
      db.exec(pragma + QLatin1Char('=') + QString::number(step.version));
      db.exec(QStringLiteral("COMMIT"));
    } catch (const DatabaseError& e) {
      try {
        db.Rollback();
      } catch (...) {
      }
      throw DatabaseError(QStringLiteral("upgrade of %1 to version %2: %3")
                              .arg(step.schema)
                              .arg(step.version)
                              .arg(e.message()));
    }
  }
}

}  // namespace kv
