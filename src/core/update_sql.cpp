#include "core/update_sql.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <mutex>

#include "core/database.h"
#include "core/durable_files.h"
#include "core/feedback.h"

namespace kv {

namespace {

// A line that only opens or ends a transaction: BEGIN [DEFERRED|IMMEDIATE|
// EXCLUSIVE] [TRANSACTION], COMMIT, END or ROLLBACK [TRANSACTION], with an
// optional ";".
const QRegularExpression kTransactionLine(
    QStringLiteral(R"(^\s*(BEGIN(\s+(DEFERRED|IMMEDIATE|EXCLUSIVE))?|COMMIT|END|ROLLBACK)(\s+TRANSACTION)?\s*;?\s*$)"),
    QRegularExpression::CaseInsensitiveOption);

const QString kDoneTable = QStringLiteral("update_sql_done");

std::mutex g_hookMutex;
std::function<void(int)> g_hook;

void stepDone(int step) {
  std::function<void(int)> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) hook(step);
}

QString decode(const QByteArray& data) {
  if (data.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(data.mid(3));
  if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
    QStringDecoder dec(data.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return dec(data.mid(2));
  }
  return QString::fromUtf8(data);  // the system code page here is UTF-8
}

// The statements of the script: empty lines and its own BEGIN and COMMIT
// lines left out. The whole replay is one transaction with a savepoint per
// line, and such a line would end it early and lose the savepoint.
QStringList statementsOf(const QString& text) {
  QStringList out;
  for (QString line : text.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty() || kTransactionLine.match(line).hasMatch()) continue;
    out << line;
  }
  return out;
}

bool doneTableExists(Database& db) {
  return db.scalar(QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name = ?"),
                   {kDoneTable}, 0)
             .toInt() > 0;
}

// How many lines of the script with this digest an earlier replay committed.
int linesDone(Database& db, const QString& digest) {
  if (!doneTableExists(db)) return 0;
  return db.scalar(QStringLiteral("SELECT lines FROM main.update_sql_done WHERE digest = ?"), {digest}, 0).toInt();
}

// Once no script is left to replay, its count has no use: the table goes,
// and the catalogue's schema is the shipped one again.
void forgetDone(Database& db) {
  try {
    if (doneTableExists(db)) db.exec(QStringLiteral("DROP TABLE main.update_sql_done"));
  } catch (const DatabaseError& e) {
    AddErr(QStringLiteral("update.sql: ") + e.message(), QStringLiteral("error"));
  }
}

// Runs line number n (from 1) of the script in a savepoint of its own, so a
// failing line is undone alone; reports the failure. The count of lines run
// is written first in the same transaction, so the line and its count are
// committed together. Starts the replay's transaction when none is open
// (own), also again should a line have ended it.
bool replayLine(Database& db, const QString& line, int n, const QString& digest, bool own,
                const std::function<void(const QString&)>& report) {
  try {
    if (own) db.BeginTrans();
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS main.update_sql_done(digest TEXT PRIMARY KEY, lines INTEGER NOT NULL)"));
    db.exec(QStringLiteral("INSERT OR REPLACE INTO main.update_sql_done(digest, lines) VALUES(?, ?)"), {digest, n});
    db.exec(QStringLiteral("SAVEPOINT kv_line"));
  } catch (const DatabaseError& e) {
    report(QStringLiteral("SQL Error: ") + e.message());
    return false;
  }
  try {
    db.exec(line);
    // A line such as "ROLLBACK" may have ended the transaction and with it
    // the savepoint.
    if (db.inTransaction()) db.exec(QStringLiteral("RELEASE kv_line"));
    return true;
  } catch (const DatabaseError& e) {
    report(QStringLiteral("SQL Error: ") + e.message());
    try {
      if (db.inTransaction()) {
        db.exec(QStringLiteral("ROLLBACK TO kv_line"));
        db.exec(QStringLiteral("RELEASE kv_line"));
      }
    } catch (...) {
    }
    return false;
  }
}

}  // namespace

void SetUpdateSqlStepHook(std::function<void(int)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}

int ReplayUpdateSql(Database& db, const QString& fileName, const std::function<void(const QString&)>& reportTo) {
  QFile f(fileName);
  if (!f.exists()) {
    forgetDone(db);
    return -1;
  }
  const std::function<void(const QString&)> report =
      reportTo ? reportTo : [](const QString& line) { AddErr(line, QStringLiteral("error")); };
  int failed = 0;
  if (f.open(QIODevice::ReadOnly)) {
    const QByteArray data = f.readAll();
    f.close();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    const QStringList lines = statementsOf(decode(data));
    std::lock_guard lock(db.mutex());
    const bool own = !db.inTransaction();
    int first = 0;
    try {
      first = linesDone(db, digest);
    } catch (const DatabaseError& e) {
      report(QStringLiteral("SQL Error: ") + e.message());
    }
    for (int i = first; i < lines.size(); ++i)
      if (!replayLine(db, lines.at(i), i + 1, digest, own, report)) ++failed;
    if (own && db.inTransaction()) {
      try {
        db.CommitTrans();
      } catch (const DatabaseError& e) {
        report(QStringLiteral("SQL Error: ") + e.message());
        failed = std::max(failed, 1);
        try {
          db.Rollback();
        } catch (...) {
        }
      }
    }
    stepDone(1);
  }
  // The removal reaches the disk before the count goes: a file that came
  // back after a power cut with no count would run again.
  QFile::remove(fileName);
  SyncParentFolder(fileName);
  stepDone(2);
  std::lock_guard lock(db.mutex());
  forgetDone(db);
  return failed;
}

}  // namespace kv
