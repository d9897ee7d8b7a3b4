#pragma once
// EmuFolderWatch: tells the emulators page that the emulator folders of the
// platform it shows changed on disk (a user who makes EMU/MULTI/<name> or
// EMU/<code>/<name> with the program open sees it listed without choosing
// the platform again). Watches EMU/, EMU/MULTI/ and EMU/<code>/, or the app
// folder until EMU/ exists; a burst of changes gives one signal. Main
// thread only.
#include <QObject>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;

namespace kv {

class EmuFolderWatch final : public QObject {
  Q_OBJECT
 public:
  explicit EmuFolderWatch(QObject* parent);
  // Watches the folders of that emulator section (EmuSectionCode), as far as
  // they exist now; call again after a change to follow new folders.
  void watch(const QString& sectionCode);

 Q_SIGNALS:
  void changed();

 private:
  QFileSystemWatcher* m_watcher;
  QTimer* m_settle;
};

}  // namespace kv
