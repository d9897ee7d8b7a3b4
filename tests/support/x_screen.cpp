#include "support/x_screen.h"

#include <QStringList>

#include "support/processes.h"
#include "support/test_app.h"

namespace kv::test {

namespace {

void restore(const char* name, const std::optional<QByteArray>& old) {
  if (old) qputenv(name, *old); else qunsetenv(name);
}

std::optional<QByteArray> current(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qgetenv(name);
}

}  // namespace

XScreen::XScreen() {
  // Only the display number is read from it; what it writes to its error
  // output goes nowhere rather than into a pipe that could fill.
  m_xvfb.setStandardErrorFile(QProcess::nullDevice());
  // An X server resets whenever its last client leaves and refuses
  // connections while it does: a program that opens the display, closes it
  // and opens it again (or one started just after a check like answers())
  // could find it deaf. -noreset keeps it answering.
  m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
  if (!m_xvfb.waitForStarted() || !waitUntil([&] { return m_xvfb.canReadLine(); }, 20000)) return;
  const QString number = QLatin1Char(':') + QString::fromUtf8(m_xvfb.readLine()).trimmed();
  // Ready when a client is answered.
  if (!waitUntil([&] { return answers(number); }, 20000)) return;
  display = number;
  m_oldDisplay = current("DISPLAY");
  m_oldPlatform = current("QT_QPA_PLATFORM");
  m_oldAudio = current("SDL_AUDIODRIVER");
  m_set = true;
  qputenv("DISPLAY", display.toUtf8());
  qputenv("SDL_AUDIODRIVER", "dummy");
  // This process's window system is chosen already; what it starts inherits
  // the variable.
  qputenv("QT_QPA_PLATFORM", "xcb");
}

XScreen::~XScreen() {
  m_xvfb.kill();
  m_xvfb.waitForFinished();
  if (!m_set) return;
  restore("DISPLAY", m_oldDisplay);
  restore("QT_QPA_PLATFORM", m_oldPlatform);
  restore("SDL_AUDIODRIVER", m_oldAudio);
}

bool XScreen::running() const { return m_xvfb.state() == QProcess::Running; }

bool XScreen::answers(const QString& display) {
  QProcess p;
  p.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-root")});
  return p.waitForFinished(scaledTimeout(20000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool XScreen::windowShows(const QString& title) const {
  return runForOutput(QStringLiteral("xwininfo"),
                      {QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-tree")})
      .contains(title, Qt::CaseInsensitive);
}

}  // namespace kv::test
