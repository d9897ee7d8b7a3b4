#pragma once
// MaintenanceCommands: the six buttons of grpAdv on the system page of the
// options (the MAME list import, MAME2CAT, MAME2DB, MAME2FLY, Update GamesDB,
// CheckMusic), all served by btnDebugClick. The group is created hidden and
// disabled; a maintainer shows it with the settings key [maintenance]
// Show=1 (offerWhenAsked). Each command runs on a reserved thread of the
// global pool while the other buttons are disabled; the import's button
// turns into its stop button meanwhile and its count follows the import.
// Update GamesDB works on the platforms ticked on the database page. Created
// by the main window, which owns it; main thread only.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QWidget;

namespace kv {

class IniFile;
class MameImport;
class TabDatabase;
class WindowServices;

class MaintenanceCommands final : public QObject {
  Q_OBJECT
 public:
  // group: grpAdv, which holds the six buttons and the import's count;
  // database: the page whose ticked platforms Update GamesDB works on.
  MaintenanceCommands(WindowServices* services, QWidget* group, const TabDatabase* database);
  ~MaintenanceCommands() override;

  // The settings section and key that show the group.
  static const char* const kSection;
  static const char* const kShowKey;
  // Shows and enables grpAdv when settings ask for it.
  void offerWhenAsked(const IniFile* settings);
  // The six buttons, for the window to connect to btnDebugClick.
  QList<QAbstractButton*> buttons() const;
  // The one handler of the six buttons.
  void btnDebugClick(QObject* sender);
  // A command runs.
  bool running() const { return m_running != nullptr; }

 Q_SIGNALS:
  // A command ended (its result is on screen and in the log).
  void commandFinished(const QString& button);

 private:
  void startImport(QAbstractButton* button);
  // Runs job on a worker; the buttons are given back when it has ended.
  void startJob(QAbstractButton* button, std::function<void()> job, std::function<void()> done = {});
  void setRunning(QAbstractButton* button);
  void jobEnded();

  WindowServices* m_services;
  QPointer<const TabDatabase> m_database;
  QPointer<QWidget> m_group;
  QList<QPointer<QAbstractButton>> m_buttons;
  QPointer<QLabel> m_count;
  QAbstractButton* m_running = nullptr;
  std::shared_ptr<MameImport> m_import;
  QTimer m_countTimer;
};

}  // namespace kv
