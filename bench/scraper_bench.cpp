// The scraper over a large catalogue, downloads off:
//  - the local step (reference catalogue): KV_BENCH_LOCAL (100,000) NES
//    games_7z rows with empty data against a gamesdb of KV_BENCH_GAMESDB
//    (150,000) rows, two thirds of them naming a local game;
//  - the floor in the same run: one "UPDATE ... FROM" join of the same rows
//    (the five data columns from gamesdb by lower-case name) in the sqlite3
//    shell, on a copy of the same database, the reference rows of the
//    platform first copied into a temporary table indexed by that name (a
//    join on lower(name) without an index compares every pair);
//  - the cloud step: KV_BENCH_REMOTE (5,000) rows of a MariaDB gamesdb on
//    loopback (a server this program starts in a temporary folder and stops
//    by its PID) against the same local rows.
// Prints the times and the ratios (goals: local step <= 2 x floor, cloud
// step <= 1 s), wall-clock and CPU (this process's for a step, its threads
// included; the sqlite3 shell's for the floor): on a loaded machine the CPU
// ratio is the steadier one.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <ctime>
#include <unistd.h>

#include "quiet_sink.h"
#include "catalog_fixture.h"
#include "core/catalog_db.h"
#include "core/cloud_catalog.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "workers/scraper.h"

namespace {

using kv::bench::QuietSink;

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time of the waited-for child processes so far.
double childrenCpuMs() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

int envInt(const char* name, int def) {
  return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : def;
}

QString localName(int i) {
  static const char* words[] = {"Super", "Mega", "Dragon", "Ninja", "Star", "Final", "Battle", "Legend",
                                "Quest", "Turbo", "Power", "Space", "Castle", "Magic", "Racing", "Soccer"};
  return QStringLiteral("%1 %2 %3").arg(QLatin1String(words[i % 16]), QLatin1String(words[(i / 16) % 16])).arg(i);
}

bool run(const QString& program, const QStringList& args, QString* out = nullptr, const QByteArray& input = {}) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted()) return false;
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(-1);
  if (out) *out = QString::fromUtf8(p.readAll());
  return p.exitCode() == 0;
}

// A TCP port that was free a moment ago on 127.0.0.1.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ::close(fd);
  return port;
}

// A MariaDB server in dir on a free port; stopped by its PID.
struct Maria {
  QProcess server;
  int port = 0;
  QString sock;
  bool start(const QString& dir) {
    const QString data = dir + QStringLiteral("/data");
    sock = dir + QStringLiteral("/s");
    QString out;
    if (!run(QStringLiteral("mariadb-install-db"),
             {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
              QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db"),
              QStringLiteral("--user=root")},
             &out)) {
      std::fprintf(stderr, "%s\n", qPrintable(out));
      return false;
    }
    port = freePort();
    server.start(QStringLiteral("/usr/sbin/mariadbd"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"), QStringLiteral("--datadir=") + data,
                  QStringLiteral("--socket=") + sock, QStringLiteral("--port=") + QString::number(port),
                  QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--skip-log-bin"),
                  QStringLiteral("--log-error=") + dir + QStringLiteral("/err.log")});
    if (!server.waitForStarted()) return false;
    for (int i = 0; i < 600; ++i) {
      if (run(QStringLiteral("mariadb-admin"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + sock,
                                                 QStringLiteral("-uroot"), QStringLiteral("ping")}))
        return true;
      if (server.state() == QProcess::NotRunning) return false;
      QThread::msleep(100);
    }
    return false;
  }
  bool sql(const QByteArray& text) {
    return run(QStringLiteral("mariadb"),
               {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + sock, QStringLiteral("-uroot")}, nullptr,
               text);
  }
  ~Maria() {
    if (server.state() != QProcess::NotRunning) {
      server.terminate();
      server.waitForFinished(30000);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QuietSink sink;
  kv::setFeedbackSink(&sink);
  const int nLocal = envInt("KV_BENCH_LOCAL", 100000);
  const int nRef = envInt("KV_BENCH_GAMESDB", 150000);
  const int nRemote = envInt("KV_BENCH_REMOTE", 5000);
  QTemporaryDir tmp;
  const QString dir = qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : tmp.path();
  const QString appDir = kv::bench::MakeSchemaAppDir(dir + QStringLiteral("/app"), QStringLiteral(KV_SOURCE_DIR),
                                                     [&](kv::Database& db) {
    db.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < nLocal; ++i) {
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,[7z]) VALUES(?,?,1,1)"), {i + 1, localName(i)});
      if (i < 100) db.exec(QStringLiteral("INSERT INTO games(id_z7,name,platform,[7z]) VALUES(?,?,1,1)"), {i + 1, localName(i)});
    }
    db.exec(QStringLiteral("COMMIT"));
  });
  {
    kv::Database local(appDir + QStringLiteral("DB/LOCAL.DB"));
    local.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < nRef; ++i) {
      // Two thirds name a local game; the rest are other titles.
      const bool match = i % 3 != 2 && i / 3 * 2 + i % 3 < nLocal;
      const QString name = match ? localName(i / 3 * 2 + i % 3) : QStringLiteral("Other Title %1").arg(i);
      local.exec(QStringLiteral("INSERT INTO gamesdb(name,platform,year,publisher,genre,players,rate,folder,pos,scr,posb,mus) "
                                "VALUES(?,1,'1990','Maker','Action','1-2',3.5,'f','0','0','0','0')"),
                 {name});
    }
    local.exec(QStringLiteral("COMMIT"));
  }
  const QString games = appDir + QStringLiteral("DB/GAMES.DB");
  QFile::copy(games, dir + QStringLiteral("/GAMES.orig"));
  QFile::copy(games, dir + QStringLiteral("/GAMES.floor"));

  // The floor: one UPDATE ... FROM in the sqlite3 shell.
  const QByteArray floorSql =
      "PRAGMA synchronous=FULL;\n"
      "ATTACH '" + (appDir + QStringLiteral("DB/LOCAL.DB")).toUtf8() + "' AS local;\n"
      "CREATE TEMP TABLE g AS SELECT lower(name) AS k, year, publisher, genre, players, rate FROM local.gamesdb "
      "WHERE platform = 1;\n"
      "CREATE INDEX temp.g_k ON g(k);\n"
      "UPDATE games_7z SET year = g.year, publisher = g.publisher, genre = g.genre, players = g.players, irate = g.rate "
      "FROM g WHERE games_7z.platform = 1 AND lower(games_7z.name) = g.k;\n";
  QElapsedTimer clock;
  const double childCpu0 = childrenCpuMs();
  clock.start();
  QString out;
  if (!run(QStringLiteral("sqlite3"), {dir + QStringLiteral("/GAMES.floor")}, &out, floorSql))
    std::fprintf(stderr, "floor failed: %s\n", qPrintable(out));
  const double floorMs = clock.nsecsElapsed() / 1e6;
  const double floorCpuMs = childrenCpuMs() - childCpu0;

  kv::setAppDir(appDir);
  kv::MainDB = kv::OpenMainDB(appDir);
  double stepCpuMs = 0;
  auto timeStep = [&](bool cloud, const kv::CloudParams& params, QString* line) {
    kv::ScraperOptions o;
    o.pauseBetweenSources = false;
    o.cloud = params;
    kv::TScraper s(o);
    s.setAutoDelete(false);
    s.beginPlatform(1);
    QElapsedTimer c;
    const double cpu0 = processCpuMs();
    c.start();
    kv::BeginTrans();
    *line = cloud ? s.GetCloud() : s.GetScraper();
    kv::CommitTrans();
    stepCpuMs = processCpuMs() - cpu0;
    return c.nsecsElapsed() / 1e6;
  };
  QString line;
  const double localMs = timeStep(false, {}, &line);
  const int filled = kv::MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE year IS NOT NULL")).toInt();
  const double localCpuMs = stepCpuMs;
  std::printf("local step: %.0f ms, CPU %.0f ms (%d rows filled) %s\n", localMs, localCpuMs, filled, qPrintable(line));
  std::printf("floor (sqlite3 UPDATE ... FROM): %.0f ms, CPU %.0f ms\n", floorMs, floorCpuMs);
  std::printf("ratio local/floor: %.2f, CPU %.2f (goal <= 2)\n", localMs / floorMs, localCpuMs / floorCpuMs);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);

  if (nRemote <= 0) {  // KV_BENCH_REMOTE=0: the local step alone
    delete kv::MainDB;
    kv::MainDB = nullptr;
    return 0;
  }
  // The cloud step on the unfilled rows again.
  delete kv::MainDB;
  kv::MainDB = nullptr;
  QFile::remove(games);
  QFile::copy(dir + QStringLiteral("/GAMES.orig"), games);
  kv::MainDB = kv::OpenMainDB(appDir);
  Maria maria;
  if (!maria.start(dir)) {
    std::fprintf(stderr, "mariadb did not start\n");
    return 1;
  }
  QByteArray setup =
      "CREATE DATABASE cloud CHARACTER SET utf8mb4;"
      "CREATE TABLE cloud.gamesdb (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(255), year VARCHAR(32), "
      "publisher VARCHAR(255), genre VARCHAR(255), cname VARCHAR(255), cover VARCHAR(32), coverb VARCHAR(32), "
      "screen VARCHAR(8) DEFAULT '0', players VARCHAR(16), rate DECIMAL(4,2) DEFAULT 0, platform INT, KEY(platform));"
      "CREATE USER 'bench'@'127.0.0.1' IDENTIFIED BY 'bench-pass'; GRANT ALL ON cloud.* TO 'bench'@'127.0.0.1';"
      "INSERT INTO cloud.gamesdb(name,platform,year,publisher,genre,players,rate) VALUES ";
  for (int i = 0; i < nRemote; ++i) {
    if (i) setup += ',';
    setup += "('" + localName(i * (nLocal / nRemote)).toUtf8() + "',1,'1991','Cloud','Puzzle','1',2.5)";
  }
  setup += ";";
  if (!maria.sql(setup)) {
    std::fprintf(stderr, "mariadb setup failed\n");
    return 1;
  }
  kv::CloudParams p;
  p.host = QStringLiteral("127.0.0.1");
  p.port = maria.port;
  p.database = QStringLiteral("cloud");
  p.user = QStringLiteral("bench");
  p.password = QStringLiteral("bench-pass");
  p.charset = QStringLiteral("utf8");
  const double cloudMs = timeStep(true, p, &line);
  const int cloudFilled = kv::MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE year IS NOT NULL")).toInt();
  std::printf("cloud step: %.0f ms (%d remote x %d local, %d rows filled) %s\n", cloudMs, nRemote, nLocal, cloudFilled,
              qPrintable(line));
  std::printf("cloud step / 1 s: %.2f (goal <= 1)\n", cloudMs / 1000.0);
  delete kv::MainDB;
  kv::MainDB = nullptr;
  return 0;
}
