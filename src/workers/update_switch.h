#pragma once
// The switch of a program update: the files of an unpacked update move from
// the work folder (UPDATE/stage) into the app folder so that a kill at any moment
// leaves the old install or, after the next start, the new one, never a mix.
// Before the first move a journal (written under a temporary name, synced,
// then renamed) lists every move; each replaced file keeps its old copy
// under a second name (a hard link, so the file itself never goes missing);
// each new file lands by one rename over the old; the executable comes
// last. The journal goes once every move is done and synced; a start that
// finds it finishes the moves, or, when one cannot be made, puts every old
// file back; one that can do neither keeps it for the next start.
// Free functions; they touch only the files named by the journal. Used by
// TCheckNewVer on its thread and by the program's start before anything else.
#include <QString>
#include <QVector>
#include <functional>

namespace kv {

// One file of the switch; paths relative to the app folder.
struct UpdateMove {
  QString from;    // the unpacked new file (in the work folder)
  QString to;      // where it goes
  QString aside;   // where the old file is kept while the switch runs (when there was one)
  QString keep;    // where that copy goes once the switch is complete (empty: it goes)
  bool existed = false;  // an old file was there before the switch
};

enum class UpdateSwitchResult : int {
  NoJournal,   // nothing was pending
  Completed,   // every new file is in place
  RolledBack,  // every old file is back
  Broken,      // neither: a move and its undo both failed (reported in why); the
               // journal and the old copies stay for the next start
};

// The switch's own folder: the work folder, the old files' copies, the
// journal and its roll-back mark. It lies outside TEMP, which the start and
// some jobs empty, so that a switch that could neither finish nor roll back
// still has its record and its copies at the next start.
inline const QString kUpdateDir = QStringLiteral("UPDATE");
inline const QString kUpdateStageDir = QStringLiteral("UPDATE/stage");
inline const QString kUpdateAsideDir = QStringLiteral("UPDATE/aside");
inline const QString kUpdateJournal = QStringLiteral("UPDATE/switch.journal");

// The moves for everything unpacked into kUpdateStageDir. The libraries the
// update brings in TEMP/x86 and TEMP/x64 go into UTILS/<arch>/, and once the
// switch is complete their old copies go to their own names in TEMP
// ("7z_x64.old"); the executable exeName comes last, its old copy kept in
// kUpdateAsideDir (made by the caller before the journal) and then put at
// exeKeep. Empty with why set when a file would land on one of the switch's
// own names.
QVector<UpdateMove> PlanUpdateMoves(const QString& appDir, const QString& exeName, const QString& exeKeep,
                                    QString* why);

// Writes the journal (temporary name, synced, then renamed, and the folder
// synced). False with why on failure.
bool WriteUpdateJournal(const QString& appDir, const QVector<UpdateMove>& moves, QString* why);

// Carries out the journal in appDir: every move forward, or, when one fails,
// every move back; the new and the restored names reach the disk before the
// journal is removed; then the kept copies named to stay go to their names in
// TEMP and the switch's folder is removed. NoJournal when there is none.
// Broken leaves the journal and the copies for another try.
UpdateSwitchResult RunUpdateJournal(const QString& appDir, QString* why = nullptr);

// The start's step: finishes a switch that an earlier run left, or tries
// again one that could neither finish nor roll back (logged to the error
// log and standard error). Runs before anything else reads the app folder.
UpdateSwitchResult FinishPendingUpdate(const QString& appDir);

// What the last FinishPendingUpdate of this process found, for the window
// to show once it is up; taking it leaves NoJournal.
struct PendingUpdateOutcome {
  UpdateSwitchResult result = UpdateSwitchResult::NoJournal;
  QString why;
};
PendingUpdateOutcome TakePendingUpdateOutcome();

// Called with a running count after each change on disk the switch makes;
// lets a test end the process at a chosen moment. Unset in the program.
void SetUpdateSwitchStepHook(std::function<void(int)> hook);

}  // namespace kv
