#pragma once
// AppEvents: the broadcasts that several parts of the program react to and
// that workers raise: the catalogue changed under the game list, a
// platform's data removed. The main window connects to them when it
// assembles its parts; a signal raised on a worker reaches the window on the
// main thread (queued). The one instance lives for the whole process.
#include <QObject>

namespace kv {

class AppEvents final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  // A batch changed the catalogue's games: the game list is rebuilt (and
  // the NES mapper list first when nesSynced).
  void catalogChanged(bool nesSynced);
  // The removal of a platform's data (switched off by the user) has ended.
  void platformRemoved(int platform);
};

AppEvents& appEvents();

}  // namespace kv
