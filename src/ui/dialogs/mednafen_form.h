#pragma once
// TMednafen: the network-play window of the Mednafen emulator. Keeps the
// server list of [MednafenServers], shows how long a connection to each
// server takes (measured by a TCheckServers thread on a copy of the list),
// and on Accept hands the network-play arguments of the chosen server to
// whoever opened it (argumentsAccepted). Modeless; created by the emulators
// tab's configure button, deleted when closed, after its checker has ended.
// Main thread only.
#include <QDialog>
#include <QPointer>

namespace kv {

class TCheckServers;

class TMednafen final : public QDialog {
  Q_OBJECT
 public:
  explicit TMednafen(QWidget* parent = nullptr);
  ~TMednafen() override;

  // Refills the server list from the settings and restarts the checker.
  void ShowMednafenServers();

  void lvMNServersSelectItem();
  void mnuMNClick();
  void btnMNClick(QObject* sender);

  // The checker: true once it was asked to stop.
  bool stopThread() const { return m_stopThread; }
  TCheckServers* checker() const;

 Q_SIGNALS:
  // Accept with a server chosen: the emulator's new argument text.
  void argumentsAccepted(const QString& arguments);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void startChecker();
  void stopChecker();
  void onPinged(const QString& host, int port, const QString& text);

  QPointer<TCheckServers> m_checker;
  bool m_stopThread = false;
};

}  // namespace kv
