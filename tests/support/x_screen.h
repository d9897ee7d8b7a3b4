#pragma once
// An X server of the test's own (Xvfb on a display it chooses itself) for
// emulators the program starts. While it lives, DISPLAY names it, programs
// started from the test use the xcb platform and SDL's dummy audio.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <optional>

namespace kv::test {

class XScreen {
 public:
  XScreen();
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  // ":N" once the server answers a client; empty when it could not start.
  QString display;

  bool running() const;
  // True when a client on display gets an answer from the server.
  static bool answers(const QString& display);
  // True when a window whose title holds title is on the screen.
  bool windowShows(const QString& title) const;

 private:
  QProcess m_xvfb;
  std::optional<QByteArray> m_oldDisplay, m_oldPlatform, m_oldAudio;
  bool m_set = false;
};

}  // namespace kv::test
