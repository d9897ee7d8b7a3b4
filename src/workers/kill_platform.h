#pragma once
// TKillPlatform: removes one platform's data when the user switches the
// platform off on the platforms tab and confirms: its catalogue rows (games,
// games_7z, multiemuls) and its folders of emulators, art, ROM files,
// videos and music under the app folder, each step reported in the on-screen
// log; its end is broadcast (catalogChanged, platformRemoved). An id that
// names no platform removes nothing. Created by the platforms tab's
// handler with the platform id; runs once on a reserved
// thread of the global pool (so the close sequence's wait covers it), or on
// the caller's thread through Execute. Touches no widget.
#include <QRunnable>
#include <QString>

namespace kv {

class TKillPlatform final : public QRunnable {
 public:
  // pl: the platform id; s: the platform's name (kept for the log's reader).
  TKillPlatform(int pl, QString s);
  void run() override;
  // The removal on the calling thread; false when pl names no platform
  // (nothing was touched) or a statement failed.
  bool Execute();

  int pl = 0;
  QString s;
};

// Starts a removal on a reserved thread of the global pool.
void StartKillPlatform(int platform, const QString& name);

}  // namespace kv
