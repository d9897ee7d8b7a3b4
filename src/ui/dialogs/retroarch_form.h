#pragma once
// TRetroArchForm: the libretro cores window of a RetroArch emulator. Lists
// the cores of the build server for one platform (available) and those in
// the emulator's CORES folder (installed), refreshes the server's list,
// installs, updates and deletes cores, and hands the core switch of the
// selected installed core to whoever opened it (coreArgumentChosen). The
// server's cores are those of the emulator executable's width (32 or
// 64 bits), read from its header, or of this program's width when that
// cannot be read.
// Created by the emulators tab's configure button, shown modally, deleted
// when closed. Main thread; downloads and unpacking run on a helper thread
// while the window waits with its events processed.
#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;

namespace kv {

class TRetroArchForm final : public QDialog {
  Q_OBJECT
 public:
  // platform: the platform id (the window's Tag); emulator: the installed
  // emulator's name; arguments: its current argument text.
  TRetroArchForm(int platform, const QString& emulator, const QString& arguments, QWidget* parent = nullptr);

  void AddLogRAC(const QString& text);
  void CtrlRetorArch(bool enabled);
  void RefreshRetroArchCores();
  void ShowIRetroArchCores();
  void ShowARetroArchCores();
  void FormShow();
  void btnRetroArchClick(QObject* sender);
  void lvCores2SelectItem();

  // The emulator's executable as the settings name it; empty when none is.
  QString emulatorProgram() const;
  QString coresDir() const;
  QString infoDir() const;
  // A command of the window is running.
  bool busy() const { return m_busy; }

 Q_SIGNALS:
  // The argument text that loads the selected installed core.
  void coreArgumentChosen(const QString& arguments);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs fn on a helper thread; returns when it is done, with the window's
  // events processed meanwhile.
  void runAside(const std::function<void()>& fn);
  std::function<bool(qint64, qint64)> progressHandler();

  int m_platform;
  QString m_emulator;
  QString m_arguments;
  QString m_build;  // "1" for 64-bit cores, "0" for 32-bit ones
  QLabel* m_status = nullptr;
  QProgressBar* m_bar = nullptr;
  bool m_busy = false;
  bool m_shown = false;
};

}  // namespace kv
