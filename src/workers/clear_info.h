#pragma once
// TClearInfo: the database tab's clear job. For the chosen platforms it
// deletes the folders of music, covers and screenshots, videos and ROM
// files that were chosen, then, in one transaction that it always ends,
// deletes the platforms' catalogue rows or empties the chosen fields, and
// restarts the row counters when games_7z is left empty. Gets a plain
// ClearInfoOptions (copied from the tab on the main thread), touches no
// widget, reports through the feedback routines and hands its outcome to a
// callback that runs on the main thread. Runs on a reserved thread of the
// global pool, after any running catalogue job (CatalogJobLock).
#include <QRunnable>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace kv {

struct ClearInfoOptions {
  QVector<int> platforms;  // the ticked boxes of grpScarSys, in the group's order
  bool db = false;         // chkCleanDB: the rows of games_7z and games
  bool date = false, publisher = false, genre = false, rate = false, players = false;
  bool music = false;   // chkCleanMusic: mus = 0 and MUSIC/<code>
  bool posScr = false;  // chkCleanPosScr: pos = 0 and IMAGES/BASE/<code>
  bool video = false;   // chkCleanVideo: VIDEOS/<code>
  bool roms = false;    // chkCleanRoms: ROMs/<code>

  // The games_7z fields to empty, as "year = NULL,publisher = NULL,...".
  QString fieldList() const;
  // Something to do at all.
  bool anything() const { return !fieldList().isEmpty() || db || roms || video; }
};

struct ClearInfoResult {
  bool ok = false;     // the database step committed
  bool aborted = false;
  QString codes;       // the codes handled, "NES,SNES" (last ticked first)
  QString error;       // why it failed
};

// What the user reads when clearing failed: the program's own sentence.
QString ClearInfoFailedText();

class TClearInfo final : public QRunnable {
 public:
  using Done = std::function<void(const ClearInfoResult&)>;
  TClearInfo(ClearInfoOptions options, Done done);
  void run() override;
  // The job on the calling thread (the done callback is not called).
  ClearInfoResult Execute();

 private:
  ClearInfoOptions m_options;
  Done m_done;
};

// Starts the job on a reserved thread of the global pool; done runs on the
// main thread when it has ended, successful or not.
void StartClearInfo(ClearInfoOptions options, TClearInfo::Done done);

}  // namespace kv
