#pragma once
// The switch of a program update: the files of an unpacked update move from
// the work folder in TEMP into the app folder so that a kill at any moment
// leaves the old install or, after the next start, the new one, never a mix.
// Before the first move a journal (written under a temporary name, then
// renamed) lists every move; each replaced file keeps its old copy under a
// second name (a hard link, so the file itself never goes missing); each new
// file lands by one rename over the old; the executable comes last. The
// journal goes once every move is done; a start that finds it finishes the
// moves, or, when one cannot be made, puts every old file back.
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
  QString aside;   // where the old file is kept (when there was one)
  bool existed = false;  // an old file was there before the switch
};

enum class UpdateSwitchResult : int {
  NoJournal,   // nothing was pending
  Completed,   // every new file is in place
  RolledBack,  // every old file is back
  Broken,      // neither: a move and its undo both failed (reported in why)
};

// The work folder, the folder of kept copies and the journal, under TEMP.
inline const QString kUpdateStageDir = QStringLiteral("TEMP/update_stage");
inline const QString kUpdateAsideDir = QStringLiteral("TEMP/update_aside");
inline const QString kUpdateJournal = QStringLiteral("TEMP/update_switch.journal");

// The moves for everything unpacked into kUpdateStageDir. The libraries the
// update brings in TEMP/x86 and TEMP/x64 go into UTILS/<arch>/ and their
// old copies to their own names in TEMP ("7z_x64.old"); the executable
// exeName comes last and its old copy goes to exeAside. Empty with why set
// when a file would land on one of the switch's own names.
QVector<UpdateMove> PlanUpdateMoves(const QString& appDir, const QString& exeName, const QString& exeAside,
                                    QString* why);

// Writes the journal (temporary name, then rename). False with why on failure.
bool WriteUpdateJournal(const QString& appDir, const QVector<UpdateMove>& moves, QString* why);

// Carries out the journal in appDir: every move forward, or, when one fails,
// every move back; then the journal, the work folder and the kept copies'
// folder are removed. NoJournal when there is none.
UpdateSwitchResult RunUpdateJournal(const QString& appDir, QString* why = nullptr);

// The start's step: finishes a switch that an earlier run left (logged to
// standard error). Runs before anything else reads the app folder.
UpdateSwitchResult FinishPendingUpdate(const QString& appDir);

// Called with a running count after each change on disk the switch makes;
// lets a test end the process at a chosen moment. Unset in the program.
void SetUpdateSwitchStepHook(std::function<void(int)> hook);

}  // namespace kv
