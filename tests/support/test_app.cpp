/*
 * Provides the shared test support: source-tree file reading, schema-built databases and a
 * temporary app folder, plus waits whose limits stretch for slow builds. TempAppDir points the
 * program's app folder at a fresh temporary directory, and on request builds its three databases
 * from the schema files and opens the global MainDB on them; its destructor frees that database.
 * waitUntil and waitPoolIdle keep the event loop turning while they poll, and both take their
 * limits from scaledTimeout.
 */
#include "support/test_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"

namespace kv::test {

QByteArray readSourceFile(const QString& relPath) {
  // The path is joined to the compile-time KV_SOURCE_DIR; an unreadable file records a non-fatal
  // failure, so the test carries on with what readAll gives.
  QFile f(QStringLiteral(KV_SOURCE_DIR "/") + relPath);
  if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << relPath.toStdString();
  return f.readAll();
}

std::unique_ptr<Database> catalogueInMemory() {
  auto db = std::make_unique<Database>(QStringLiteral(":memory:"));
  db->exec(QString::fromUtf8(readSourceFile(QStringLiteral("data/schema/games.sql"))));
  return db;
}

QStringList WithoutTrustBundle(QStringList names) {
  // The pattern needs at least one word character, so "kv-ca-main.pem" is dropped while
  // "kv-ca-.pem" or "kv-ca-x.pem.bak" is kept.
  static const QRegularExpression bundle(QStringLiteral("^kv-ca-\\w+\\.pem$"));
  names.removeIf([](const QString& n) { return bundle.match(n).hasMatch(); });
  return names;
}

TempAppDir::TempAppDir() {
  EXPECT_TRUE(m_dir.isValid());
  // The app folder is set before the sub-folders are made, so code that reads it finds DB, LOG,
  // TEMP, CFG and LANG present.
  setAppDir(m_dir.path());
  for (const char* d : {"DB", "LOG", "TEMP", "CFG", "LANG"}) QDir(m_dir.path()).mkpath(QLatin1String(d));
}

TempAppDir::~TempAppDir() {
  // MainDB is a global that openMainDB replaces; freeing and clearing it here keeps the next test
  // from reaching a database inside a removed folder.
  delete MainDB;
  MainDB = nullptr;
}

QString TempAppDir::path() const { return m_dir.path() + QLatin1Char('/'); }

void TempAppDir::createDatabases() const {
  const struct {
    const char* schema;
    const char* file;
  } dbs[] = {{"games", "GAMES.DB"}, {"secrets", "SECRETS.DB"}, {"local", "LOCAL.DB"}};
  for (const auto& d : dbs) {
    const QString file = path() + QStringLiteral("DB/") + QLatin1String(d.file);
    // An existing file is left alone, so a test can write its own database before the others are
    // created.
    if (QFileInfo::exists(file)) continue;
    Database db(file);
    db.exec(QString::fromUtf8(readSourceFile(QStringLiteral("data/schema/%1.sql").arg(QLatin1String(d.schema)))));
  }
}

void TempAppDir::openMainDB() const {
  createDatabases();
  // The previous MainDB is freed before the reopen, so calling this twice does not leave the first
  // connection open.
  delete MainDB;
  MainDB = OpenMainDB(path());
}

void TempAppDir::writeFile(const QString& rel, const QByteArray& data) const {
  const QString file = path() + rel;
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QByteArray TempAppDir::readFile(const QString& rel) const {
  QFile f(path() + rel);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace kv::test

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

namespace kv::test {
bool runsEmulated() {
  // The variable is read once per process; only the value 1 counts as emulated.
  static const bool emulated = qEnvironmentVariableIntValue("KV_I386_EMULATED") == 1;
  return emulated;
}

int scaledTimeout(int ms) {
#if defined(__SANITIZE_ADDRESS__)
  // Example: 1000 ms in a sanitizer build run under the emulator gives 1000 × 3 × 5 = 15000 ms.
  constexpr int kBuildFactor = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr int kBuildFactor = 3;
#else
  constexpr int kBuildFactor = 1;
#endif
#else
  constexpr int kBuildFactor = 1;
#endif
  // The emulator runs the program's own code several times slower; the
  // tools it starts run natively.
  return ms * kBuildFactor * (runsEmulated() ? 5 : 1);
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const int limit = scaledTimeout(timeoutMs);
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    // The predicate is asked once more at the deadline, so a condition that comes true during the
    // last sleep still counts as met.
    if (t.elapsed() > limit) return pred();
    // Up to 20 ms of events are served on each turn before a 2 ms pause, so worker calls queued
    // for the main thread get through.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

bool waitPoolIdle(int timeoutMs) { return waitPoolIdle(*QThreadPool::globalInstance(), timeoutMs); }

bool waitPoolIdle(QThreadPool& pool, int timeoutMs) {
  const auto idle = [&pool] { return pool.activeThreadCount() == 0; };
  QElapsedTimer t;
  t.start();
  // The events posted before a job ended (a future's answer goes to its
  // watcher before the job lets go of its thread) are delivered at once;
  // what their handlers start in turn is waited for too.
  while (true) {
    if (!waitUntil(idle, timeoutMs)) return false;
    // Posted events are delivered only once the pool is idle, because a finished job may have
    // posted its result before freeing its thread.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // A handler that started new pool work makes this check fail, and the loop waits again under
    // the same overall limit.
    if (idle()) return true;
    if (t.elapsed() > scaledTimeout(timeoutMs)) return false;
  }
}
}  // namespace kv::test
