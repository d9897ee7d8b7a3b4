#pragma once
// TCheckServers: times a TCP connection to each network-play server of a
// copy of the list it was given, over and over with a pause between rounds,
// until asked to stop. It never sees the window: each result leaves as the
// signal pinged (queued to the window's thread), keyed by host and port.
// Created and stopped by the network-play window, which waits for it to end
// before it goes; runs on its own thread.
#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>

namespace kv {

struct CheckServersOptions {
  struct Server {
    QString host;
    int port = 0;
  };
  QVector<Server> servers;
  int timeoutMs = 3000;  // a server that has not answered by then shows "N\A"
  int pauseMs = 3000;    // between rounds
};

// The ping column's text for a connection time (-1: no answer).
QString PingText(int ms);

class TCheckServers final : public QThread {
  Q_OBJECT
 public:
  explicit TCheckServers(CheckServersOptions options, QObject* parent = nullptr);
  ~TCheckServers() override;
  // Asks the thread to end; it does so within about a tenth of a second.
  void stop() { m_stop = true; }
  bool stopRequested() const { return m_stop; }

 Q_SIGNALS:
  void pinged(const QString& host, int port, const QString& text);
  void roundFinished();

 protected:
  void run() override;

 private:
  const CheckServersOptions m_options;
  std::atomic<bool> m_stop{false};
};

}  // namespace kv
