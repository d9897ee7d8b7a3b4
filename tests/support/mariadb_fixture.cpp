/*
 * Runs a private MariaDB server for a test. The constructor sets up a data folder with
 * mariadb-install-db and starts mariadbd on a free loopback port through StartOnFreePorts. It then
 * waits until mariadb-admin ping answers on the socket in the temporary folder, and creates the
 * cloud database, its table and the test account. isRunning and error tell how far it got; sql and
 * rows then reach the same socket as root.
 */
#include "support/mariadb_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include "support/ports.h"
#include "support/test_app.h"

namespace kv::test {

namespace {

// Each server keeps its temporary tables in its own folder: servers that
// bootstrap at the same time in one shared /tmp trip over each other's files.
QProcessEnvironment serverEnvironment(const QString& tmp) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TMPDIR"), tmp);
  return env;
}

bool runTool(const QString& program, const QStringList& args, QString* output, int timeoutMs = 60000,
             const QByteArray& input = {}, const QString& tmp = {}) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // Only tools that are given tmp get the private TMPDIR; otherwise the process inherits the
  // test's environment.
  if (!tmp.isEmpty()) p.setProcessEnvironment(serverEnvironment(tmp));
  p.start(program, args);
  if (!p.waitForStarted(scaledTimeout(20000))) return false;
  if (!input.isEmpty()) p.write(input);
  // Closing stdin even when there is no input gives the tool end of file, so the mariadb client
  // stops reading statements instead of waiting for the timeout.
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(scaledTimeout(20000));
    return false;
  }
  if (output) *output = QString::fromUtf8(p.readAll());
  // Output is filled in even when the tool failed, and the constructor's error messages are built
  // from it.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void stopServer(QProcess& server) {
  if (server.state() == QProcess::NotRunning) return;
  // Terminate first so mariadbd can shut down in order; kill only if it has not exited after 20
  // seconds.
  server.terminate();
  if (!server.waitForFinished(20000)) {
    server.kill();
    server.waitForFinished(scaledTimeout(20000));
  }
}

}  // namespace

MariaDbServer::MariaDbServer() {
  const QString data = m_dir.path() + QStringLiteral("/data");
  const QString tmp = m_dir.path() + QStringLiteral("/tmp");
  // tmp must exist before any tool gets it as TMPDIR or --tmpdir.
  QDir().mkpath(tmp);
  QString out;
  if (!runTool(QStringLiteral("mariadb-install-db"),
               {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db"),
                QStringLiteral("--user=root")},
               &out, 120000, {}, tmp)) {
    m_error = QStringLiteral("mariadb-install-db: ") + out;
    return;
  }
  m_server.setProcessChannelMode(QProcess::MergedChannels);
  m_server.setProcessEnvironment(serverEnvironment(tmp));
  // mariadbd ends when its port is taken; the data folder serves the next try.
  const QList<int> ports = StartOnFreePorts(1, [&](const QList<int>& p) {
    m_server.start(QStringLiteral("/usr/sbin/mariadbd"),
                   {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"), QStringLiteral("--datadir=") + data,
                    QStringLiteral("--tmpdir=") + tmp,
                    QStringLiteral("--socket=") + m_dir.path() + QStringLiteral("/s"),
                    QStringLiteral("--port=") + QString::number(p[0]), QStringLiteral("--bind-address=127.0.0.1"),
                    QStringLiteral("--pid-file=") + m_dir.path() + QStringLiteral("/pid"),
                    QStringLiteral("--skip-log-bin"), QStringLiteral("--innodb-buffer-pool-size=16M"),
                    QStringLiteral("--log-error=") + m_dir.path() + QStringLiteral("/err.log")});
    if (WaitUntilListening(m_server, p, scaledTimeout(60000))) return true;
    stopServer(m_server);
    return false;
  });
  // No port worked: the tail of the server's error log, at most 2000 bytes, goes into the error.
  if (ports.isEmpty()) {
    QFile log(m_dir.path() + QStringLiteral("/err.log"));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("mariadbd is not listening: ") + QString::fromUtf8(log.readAll().right(2000));
    return;
  }
  m_port = ports[0];
  QElapsedTimer clock;
  clock.start();
  // Listening on the port does not prove the server takes queries yet, so the client pings over
  // the socket until it answers, the server exits or the time runs out.
  while (clock.elapsed() < scaledTimeout(60000)) {
    if (runTool(QStringLiteral("mariadb-admin"),
                {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_dir.path() + QStringLiteral("/s"),
                 QStringLiteral("-uroot"), QStringLiteral("ping")},
                nullptr, scaledTimeout(20000))) {
      m_running = true;
      break;
    }
    if (m_server.state() == QProcess::NotRunning) break;
    QThread::msleep(100);
  }
  if (!m_running) {
    m_error = QStringLiteral("mariadbd did not answer");
    return;
  }
  const QString setup = QStringLiteral(
                            "CREATE DATABASE cloud CHARACTER SET utf8mb4;"
                            "CREATE TABLE cloud.gamesdb (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(255), "
                            "year VARCHAR(32), publisher VARCHAR(255), genre VARCHAR(255), cname VARCHAR(255), "
                            "cover VARCHAR(32), coverb VARCHAR(32), screen VARCHAR(8) DEFAULT '0', players VARCHAR(16), "
                            "rate DECIMAL(4,2) DEFAULT 0, platform INT, KEY (platform)) CHARACTER SET utf8mb4;"
                            "CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2';"
                            "GRANT ALL ON cloud.* TO '%1'@'127.0.0.1';")
                            .arg(QLatin1String(kUser), QLatin1String(kPassword));
  // The server keeps running after a failed setup, but isRunning() then reports false.
  if (!sql(setup, &out)) {
    m_error = QStringLiteral("setup: ") + out;
    m_running = false;
  }
}

MariaDbServer::~MariaDbServer() { stopServer(m_server); }

CloudParams MariaDbServer::params() const {
  CloudParams p;
  p.host = QStringLiteral("127.0.0.1");
  p.port = m_port;
  p.database = QStringLiteral("cloud");
  p.user = QLatin1String(kUser);
  p.password = QLatin1String(kPassword);
  p.charset = QStringLiteral("utf8");
  // The server is at hand and answers: a loaded machine may still keep it
  // waiting a while.
  p.timeoutSec = scaledTimeout(20000) / 1000;
  return p;
}

bool MariaDbServer::sql(const QString& statements, QString* output) const {
  // -N drops column names, -B gives tab-separated rows and -r leaves values unescaped; the
  // statements go in on stdin.
  return runTool(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_dir.path() + QStringLiteral("/s"),
                  QStringLiteral("-uroot"), QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-N"),
                  QStringLiteral("-B"), QStringLiteral("-r")},
                 output, 60000, statements.toUtf8());
}

QStringList MariaDbServer::rows(const QString& query) const {
  QString out;
  // A failure comes back as one row starting with "ERROR: ", so a test comparing rows shows the
  // client's message.
  if (!sql(query, &out)) return {QStringLiteral("ERROR: ") + out};
  // Trailing empty lines are removed, so a query with no rows gives an empty list.
  QStringList lines = out.split(QLatin1Char('\n'));
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace kv::test
