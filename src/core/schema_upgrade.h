#pragma once
// Versioned upgrade of the database files: each file (main, secrets, local)
// carries its schema version in SQLite's user_version, and the steps that
// bring an older file to the program's version run once, in order, each in
// one transaction that keeps every row. Run by OpenMainDB on the main thread
// before anything else uses the connection.
#include <QString>
#include <QStringList>
#include <vector>

namespace kv {

class Database;

// The version the shipped schema files (data/schema/*.sql) set.
inline constexpr int kSchemaVersion = 1;

struct SchemaStep {
  QString schema;          // "main", "secrets" or "local"
  int version;             // the version the file has after this step
  QStringList statements;  // run in order; must keep existing rows
};

// The program's steps. A database file made before versions were kept
// (version 0) has the schema of version 1.
const std::vector<SchemaStep>& SchemaSteps();

// Runs every step whose version is above its file's version, in the order
// given. A failing step is rolled back whole (the file keeps its rows and
// its version) and throws DatabaseError naming the step.
void UpgradeSchema(Database& db, const std::vector<SchemaStep>& steps);

}  // namespace kv
