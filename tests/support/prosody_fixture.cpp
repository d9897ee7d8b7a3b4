#include "support/prosody_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/https_fixture.h"
#include "support/processes.h"
#include "support/test_app.h"

namespace kv::test {

namespace {

bool portAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

ProsodyFixture::ProsodyFixture(const QStringList& rosterUsers, bool tls) {
  const QString dir = m_dir.path();
  QDir().mkpath(dir + QStringLiteral("/data"));
  QString groups = QStringLiteral("[+Everyone]\n");
  for (const QString& u : rosterUsers) groups += u + QStringLiteral("@localhost\n");
  QFile g(dir + QStringLiteral("/groups.txt"));
  g.open(QIODevice::WriteOnly);
  g.write(groups.toUtf8());
  g.close();
  QString ssl;
  if (tls) {
    const TestPki& pki = testPki();
    ssl = QStringLiteral("ssl = { certificate = \"%1\"; key = \"%2\"; }").arg(pki.certFile, pki.keyFile);
  }
  for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
    m_port = FreeLoopbackPort();
    do m_proxyPort = FreeLoopbackPort();
    while (m_proxyPort == m_port);
    QString cfg = QString::fromUtf8(readSourceFile(QStringLiteral("tests/support/prosody/prosody.cfg.lua.in")));
    cfg.replace(QStringLiteral("@DIR@"), dir)
        .replace(QStringLiteral("@PORT@"), QString::number(m_port))
        .replace(QStringLiteral("@PROXY_PORT@"), QString::number(m_proxyPort))
        .replace(QStringLiteral("@SSL@"), ssl)
        .replace(QStringLiteral("@NO_TLS@"), tls ? QString() : QStringLiteral(", \"tls\""))
        .replace(QStringLiteral("@REQUIRE_TLS@"), QStringLiteral("false"));
    QFile f(dir + QStringLiteral("/prosody.cfg.lua"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(cfg.toUtf8());
    f.close();
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
    m_proc.setStandardOutputFile(dir + QStringLiteral("/prosody.out"));
    m_proc.start(QStringLiteral("prosody"), {QStringLiteral("-F"), QStringLiteral("--config"),
                                             dir + QStringLiteral("/prosody.cfg.lua")});
    if (!m_proc.waitForStarted(scaledTimeout(5000))) continue;
    QElapsedTimer clock;
    clock.start();
    const int limit = scaledTimeout(15000);
    while (clock.elapsed() < limit && m_proc.state() == QProcess::Running && !portAnswers(m_port))
      QThread::msleep(50);
    while (clock.elapsed() < limit && m_proc.state() == QProcess::Running && !portAnswers(m_proxyPort))
      QThread::msleep(50);
    m_running = m_proc.state() == QProcess::Running && portAnswers(m_port) && portAnswers(m_proxyPort);
    if (!m_running && m_proc.state() == QProcess::Running) {
      signalProcess(m_proc.processId(), SIGKILL);
      m_proc.waitForFinished(5000);
    }
  }
}

ProsodyFixture::~ProsodyFixture() {
  if (m_proc.state() == QProcess::NotRunning) return;
  signalProcess(m_proc.processId(), SIGTERM);
  if (!m_proc.waitForFinished(5000)) {
    signalProcess(m_proc.processId(), SIGKILL);
    m_proc.waitForFinished(5000);
  }
}

bool ProsodyFixture::addUser(const QString& user, const QString& password) const {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("prosodyctl"), {QStringLiteral("--config"), m_dir.path() + QStringLiteral("/prosody.cfg.lua"),
                                         QStringLiteral("register"), user, domain(), password});
  return p.waitForFinished(scaledTimeout(20000)) && p.exitCode() == 0;
}

bool ProsodyFixture::hasUser(const QString& user) const {
  // prosody's internal storage keeps one file per account.
  QString enc = user;
  return QFile::exists(m_dir.path() + QStringLiteral("/data/localhost/accounts/") + enc + QStringLiteral(".dat"));
}

QString ProsodyFixture::log() const {
  QString text;
  for (const char* name : {"/prosody.log", "/prosody.err", "/prosody.out"}) {
    QFile f(m_dir.path() + QLatin1String(name));
    if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
  }
  return text;
}

}  // namespace kv::test
