#pragma once
// TCheckNewVer: the update check of a program start. It reads the update
// information from the maker's server and brings up to date the emulator
// catalogue (emuls), the reference catalogue DB/LOCAL.DB and, after the user
// agrees, the program itself: the update archive is downloaded, tested and
// unpacked (through the member-path check) into a work folder before
// anything of the running program is moved; then the old executable is kept
// aside, the attachments are let go, the media objects are freed on the main
// thread, and the new files (the tools folders' libraries among them, the
// executable last) take their places through a journal that the next start
// finishes should the program be killed meanwhile (UpdateSwitch), or tries
// again when it could neither finish nor roll back; then
// TEMP/update.sql is replayed, the new executable is started as a restart
// ("r") and the program closes.
// Created on the main thread with a plain options struct; runs on its own
// thread (or on the caller's, through Execute); reaches the screen only
// through the feedback routines and the main-thread callbacks of
// CheckNewVerView.
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

namespace kv {

struct UpdateInfo;

// What the check reads, copied on the main thread before it starts.
struct CheckNewVerOptions {
  QString serverUrl;     // the maker's server, without a trailing "/"
  QString languageText;  // text 195 (e.g. "en-US")
  QString appDir;        // with a trailing "/"
  QString executable;    // the running executable's full path
};

// What the check asks of the program; each runs on the main thread. Unset ones are skipped.
struct CheckNewVerView {
  std::function<void()> releaseMedia;  // free the music and video objects
  // Starts the new executable; QProcess::startDetached when unset.
  std::function<bool(const QString& program, const QStringList& args)> startProgram;
  std::function<void()> exitProgram;   // ExitManager when unset
};

// How far a check got (for the log and the tests).
enum class CheckNewVerResult : int {
  NoServer,        // the update page did not answer
  BadReply,        // empty, too few fields or garbage: logged, nothing done
  Current,         // nothing (more) to do
  Declined,        // a newer program was offered and refused
  UpdateFailed,    // the program update stopped; the running program is untouched
  UpdateAborted,   // stopped during or after the switch (the old files are back when it rolled back)
  Restarted,       // the new executable was started and the program closes
  UpdateUnfinished,  // the switch could neither finish nor roll back; the next start tries again
};

// An update switch that could neither finish nor roll back, told to the user
// with what to do (a message box; the caller logs it). Any thread.
void ShowUnfinishedUpdate(const QString& why);
// An update switch that the start undid (the old files are all back), told
// once with its reason (the caller logs it). Any thread.
void ShowRolledBackUpdate(const QString& why);
// The failed lines of an update's database script, in one message box once
// the window is up (each was logged as it failed). Any thread.
void ShowUpdateSqlFailures(const QStringList& failures);

class TCheckNewVer final : public QThread {
  Q_OBJECT
 public:
  explicit TCheckNewVer(CheckNewVerOptions options, CheckNewVerView view = {});

  // The whole check on the calling thread.
  CheckNewVerResult Execute();
  CheckNewVerResult result() const { return m_result; }

  // The program update for a version (steps after the user said Yes).
  CheckNewVerResult UpdateProgram(const QString& version);

 protected:
  void run() override;

 private:
  bool serverReachable();
  // Empty when the file arrived whole in TEMP; otherwise why not, in the user's language.
  QString downloadUpdateFile(const QString& title, const QString& name);
  void updateLocalDb(const UpdateInfo& info);
  bool testArchive(const QString& archive, QString* why);
  CheckNewVerResult updateProgram(const QString& version);

  CheckNewVerOptions m_options;
  CheckNewVerView m_view;
  CheckNewVerResult m_result = CheckNewVerResult::Current;
  bool m_switched = false;  // the new files are in place
};

}  // namespace kv
