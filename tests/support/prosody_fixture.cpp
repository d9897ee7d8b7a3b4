/*
 * Runs a prosody server for one test out of a temporary directory. The constructor writes a groups
 * file and fills the config template with ports from StartOnFreePorts. launch() starts the process
 * and waits until it listens on both ports or its log reports a port it could not open. stop() and
 * start() restart it on the same ports and data directory, and pause() and resume() freeze and
 * thaw it by signal. addUser() runs prosodyctl against the same config file.
 */
#include "support/prosody_fixture.h"

#include <QDir>
#include <QFile>
#include <csignal>

#include "support/https_fixture.h"
#include "support/ports.h"
#include "support/processes.h"
#include "support/test_app.h"

namespace kv::test {

// If every try fails, the ports stay 0 and m_running stays false, so start() later refuses to run.
ProsodyFixture::ProsodyFixture(const QStringList& rosterUsers, bool tls) {
  const QString dir = m_dir.path();
  QDir().mkpath(dir + QStringLiteral("/data"));
  // One group line, then one account per line, e.g. "alice@localhost" for the user "alice".
  QString groups = QStringLiteral("[+Everyone]\n");
  for (const QString& u : rosterUsers) groups += u + QStringLiteral("@localhost\n");
  QFile g(dir + QStringLiteral("/groups.txt"));
  g.open(QIODevice::WriteOnly);
  g.write(groups.toUtf8());
  g.close();
  QString ssl;
  if (tls) {
    const TestPki& pki = testPki();
    // This text replaces @SSL@. Without tls it stays empty.
    ssl = QStringLiteral("ssl = { certificate = \"%1\"; key = \"%2\"; }").arg(pki.certFile, pki.keyFile);
  }
  m_proc.setProcessChannelMode(QProcess::MergedChannels);
  // log() reads this file too, so prosody's own console output counts as a failure message.
  m_proc.setStandardOutputFile(dir + QStringLiteral("/prosody.out"));
  // prosody keeps running when a port is taken and says so in its log.
  const QList<int> ports = StartOnFreePorts(2, [&](const QList<int>& p) {
    // The template is read again on each try, so every try writes a config with only its own
    // ports, e.g. p = {40001, 40002} gives @PORT@ 40001 and @PROXY_PORT@ 40002.
    QString cfg = QString::fromUtf8(readSourceFile(QStringLiteral("tests/support/prosody/prosody.cfg.lua.in")));
    cfg.replace(QStringLiteral("@DIR@"), dir)
        .replace(QStringLiteral("@PORT@"), QString::number(p[0]))
        .replace(QStringLiteral("@PROXY_PORT@"), QString::number(p[1]))
        .replace(QStringLiteral("@SSL@"), ssl)
        .replace(QStringLiteral("@NO_TLS@"), tls ? QString() : QStringLiteral(", \"tls\""))
        .replace(QStringLiteral("@REQUIRE_TLS@"), QStringLiteral("false"));
    QFile f(dir + QStringLiteral("/prosody.cfg.lua"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(cfg.toUtf8()) != cfg.toUtf8().size())
      return false;
    f.close();
    if (launch(p)) return true;
    // A failed try must leave nothing running, and launch() may give up while prosody still runs,
    // so it is killed and reaped here.
    if (m_proc.state() != QProcess::NotRunning) {
      signalProcess(m_proc.processId(), SIGKILL);
      m_proc.waitForFinished(scaledTimeout(20000));
    }
    // The next try's log starts empty, so an old complaint stops nothing.
    for (const char* name : {"/prosody.log", "/prosody.err"}) QFile::remove(dir + QLatin1String(name));
    return false;
  });
  if (ports.size() == 2) {
    m_port = ports[0];
    m_proxyPort = ports[1];
    m_running = true;
  }
}

bool ProsodyFixture::launch(const QList<int>& ports) {
  m_proc.start(QStringLiteral("prosody"),
               {QStringLiteral("-F"), QStringLiteral("--config"), m_dir.path() + QStringLiteral("/prosody.cfg.lua")});
  // The failed() check ends the wait early, because prosody keeps running after a bind failure
  // instead of exiting.
  return WaitUntilListening(m_proc, ports, scaledTimeout(20000),
                            [&] { return log().contains(QStringLiteral("Failed to open server port")); });
}

ProsodyFixture::~ProsodyFixture() { stop(); }

void ProsodyFixture::stop() {
  m_running = false;
  if (m_proc.state() == QProcess::NotRunning) return;
  // A frozen server would never see the end signal.
  signalProcess(m_proc.processId(), SIGCONT);
  signalProcess(m_proc.processId(), SIGTERM);
  if (!m_proc.waitForFinished(scaledTimeout(20000))) {
    signalProcess(m_proc.processId(), SIGKILL);
    m_proc.waitForFinished(scaledTimeout(20000));
  }
}

bool ProsodyFixture::start() {
  // A port of 0 means the constructor never got a working start, so there are no ports to reuse.
  if (m_port == 0) return false;
  stop();
  // Only this run's complaints count.
  for (const char* name : {"/prosody.log", "/prosody.err"}) QFile::remove(m_dir.path() + QLatin1String(name));
  // The same ports are used again. If another process took one meanwhile, this returns false.
  m_running = launch({m_port, m_proxyPort});
  return m_running;
}

void ProsodyFixture::pause() {
  if (m_proc.state() != QProcess::NotRunning) signalProcess(m_proc.processId(), SIGSTOP);
}

void ProsodyFixture::resume() {
  if (m_proc.state() != QProcess::NotRunning) signalProcess(m_proc.processId(), SIGCONT);
}

bool ProsodyFixture::addUser(const QString& user, const QString& password) const {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("prosodyctl"), {QStringLiteral("--config"), m_dir.path() + QStringLiteral("/prosody.cfg.lua"),
                                         QStringLiteral("register"), user, domain(), password});
  // False on a timeout or a nonzero exit. The merged output is not read.
  return p.waitForFinished(scaledTimeout(20000)) && p.exitCode() == 0;
}

bool ProsodyFixture::hasUser(const QString& user) const {
  // prosody's internal storage keeps one file per account.
  QString enc = user;
  return QFile::exists(m_dir.path() + QStringLiteral("/data/localhost/accounts/") + enc + QStringLiteral(".dat"));
}

QString ProsodyFixture::log() const {
  QString text;
  // The two log files come first, then the captured console output.
  for (const char* name : {"/prosody.log", "/prosody.err", "/prosody.out"}) {
    QFile f(m_dir.path() + QLatin1String(name));
    if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
  }
  return text;
}

}  // namespace kv::test
