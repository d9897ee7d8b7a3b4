#pragma once
// A MariaDB server for tests, on loopback: a fresh data folder made by
// mariadb-install-db in a temporary folder, mariadbd started on its own
// socket and a free port, the database "cloud" with its table gamesdb and a
// test account, stopped by its PID when the object ends.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/cloud_catalog.h"

namespace kv::test {

class MariaDbServer {
 public:
  static constexpr const char* kUser = "kvtest";
  static constexpr const char* kPassword = "t3st-Pa55word";

  MariaDbServer();
  ~MariaDbServer();
  MariaDbServer(const MariaDbServer&) = delete;
  MariaDbServer& operator=(const MariaDbServer&) = delete;

  bool isRunning() const { return m_running; }
  QString error() const { return m_error; }
  int port() const { return m_port; }
  // The test account on 127.0.0.1:port, database "cloud".
  CloudParams params() const;
  // Runs SQL as root through the mariadb client; false on an error.
  bool sql(const QString& statements, QString* output = nullptr) const;
  // Rows of a query as tab-separated lines (raw, no escaping).
  QStringList rows(const QString& query) const;

 private:
  QTemporaryDir m_dir;
  QProcess m_server;
  int m_port = 0;
  bool m_running = false;
  QString m_error;
};

}  // namespace kv::test
