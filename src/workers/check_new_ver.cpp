#include "workers/check_new_ver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

#include "core/app_folders.h"
#include "core/archive.h"
#include "core/aria2.h"
#include "core/catalog_db.h"
#include "core/emulator_catalog.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/process_utils.h"
#include "core/run_on_main.h"
#include "workers/local_db_swap.h"
#include "workers/update_info.h"
#include "workers/update_switch.h"
#include "core/whole_file.h"

namespace kv {

namespace {

const QString P = QStringLiteral("UPDATE ERROR: ");
constexpr int kArchiveTestMs = 300000;
// What a message box shows of a reason or a failed statement, and how many
// failed statements it lists.
constexpr int kShownReasonChars = 600;
constexpr qsizetype kShownSqlFailures = 10;

void logErr(const QString& text) { AddErr(text, QStringLiteral("error")); }
// On screen and in the "error" log.
void logInfoErr(const QString& text) { AddLogInfo(text, false, false, true); }

// A second name for file (a copy where the file system has no hard links).
bool keepCopy(const QString& file, const QString& copy) {
  return ::link(QFile::encodeName(file).constData(), QFile::encodeName(copy).constData()) == 0 ||
         CopyFileWhole(file, copy);
}

QString trimmedName(const char* sql) {
  if (!MainDB) return {};
  const auto t = MainDB->query(QString::fromLatin1(sql));
  return t->rowCount() ? t->text(0, 0).trimmed() : QStringLiteral("\x01none");
}

}  // namespace

TCheckNewVer::TCheckNewVer(CheckNewVerOptions options, CheckNewVerView view)
    : m_options(std::move(options)), m_view(std::move(view)) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TCheckNewVer::run() {
  try {
    m_result = Execute();
  } catch (const std::exception& e) {
    logErr(P + QString::fromUtf8(e.what()));
  }
}

bool TCheckNewVer::serverReachable() {
  return !SendHttpRequest(m_options.serverUrl + QStringLiteral("/update/update.php"), QStringLiteral("GET"), nullptr,
                          false)
              .isEmpty();
}

CheckNewVerResult TCheckNewVer::Execute() {
  if (!serverReachable()) {
    logErr(P + QStringLiteral(" No internet connection or no response server"));
    return m_result = CheckNewVerResult::NoServer;
  }
  AbortFlag = false;
  const QString reply = HttpGet(m_options.serverUrl + UpdatePagePath(m_options.languageText));
  if (reply.isEmpty()) return m_result = CheckNewVerResult::BadReply;
  const UpdateInfo info = ParseUpdateInfo(reply);
  if (!info.valid) {
    logErr(P + info.error);
    return m_result = CheckNewVerResult::BadReply;
  }
  // The emulator list.
  const QString emuls = trimmedName("SELECT name FROM emuls WHERE platform = -1");
  if (emuls != info.emulsVersion.trimmed()) UpdateEmuls(true);
  // The reference catalogue.
  const QString catalogue = trimmedName("SELECT name FROM gamesdb WHERE platform = 0");
  if (catalogue != info.dbVersion.trimmed()) updateLocalDb(info);
  // The program.
  if (info.version == AppVersion) return m_result = CheckNewVerResult::Current;
  const QString text = QStringLiteral("Kestrel Vault v.") + info.version + QStringLiteral("\r\n") + info.changes +
                       QStringLiteral("\r\n") + LangStr(320, QStringLiteral("Update")) + QStringLiteral(" ?");
  const QString title = LangStr(321, QStringLiteral("Updating")) + QStringLiteral(" v.") + info.version;
  if (ShowMsg(text, title, MB_YESNO | MB_ICONQUESTION) != IDYES) return m_result = CheckNewVerResult::Declined;
  m_result = UpdateProgram(info.version);
  // A failed update leaves its panel open with the reason in the log; the
  // task has ended, so its button closes the panel.
  if (m_result != CheckNewVerResult::Restarted) ShowControls(true);
  return m_result;
}

QString TCheckNewVer::downloadUpdateFile(const QString& title, const QString& name) {
  InfoTitle(title, false);
  ShowControls(false);
  const QString folder = m_options.appDir + QStringLiteral("TEMP");
  QDir().mkpath(folder);
  QString why;
  if (!GetHttpFileAria2(m_options.serverUrl + QStringLiteral("/update/") + name, folder, name, true, &why)) {
    QFile::remove(folder + QLatin1Char('/') + name);  // a broken download is never used
    return why.isEmpty() ? LangStr(1167, QStringLiteral("the downloaded file is incomplete")) : why;
  }
  return {};
}

void TCheckNewVer::updateLocalDb(const UpdateInfo& info) {
  downloadUpdateFile(LangStr(319, QStringLiteral("Database update")) + QStringLiteral(" v.") + info.dbVersion,
                     QStringLiteral("local.7z"));
  const QString archive = m_options.appDir + QStringLiteral("TEMP/local.7z");
  if (QFileInfo::exists(archive) && MainDB) {
    QString why;
    if (SwapLocalDb(*MainDB, m_options.appDir, archive, &why) != LocalDbSwap::Replaced)
      logErr(QStringLiteral("UpdateInfo: ") + LangStr(318, QStringLiteral("Failed to move file")) +
             QStringLiteral(" (") + why + QLatin1Char(')'));
    QFile::remove(archive);
  }
  ScrapDBVer(info.dbVersion);
  ShowControls(true);
}

bool TCheckNewVer::testArchive(const QString& archive, QString* why) {
  QVector<ArchiveItem> items;
  const ArchiveResult r = ListArchive(archive, items);
  if (!r.ok()) {
    *why = r.error;
    return false;
  }
  for (const auto& it : items)
    if (!IsSafeMember(it.name, it.kind, why)) return false;
  const QString tool = ArchiveToolPath();
  if (tool.isEmpty()) {
    *why = LangStr(1095, QStringLiteral("7zz missing"));
    return false;
  }
  QProcess p;
  StartToolInOwnGroup(p);
  p.start(tool, {QStringLiteral("t"), QStringLiteral("-y"), QStringLiteral("-bso0"), QStringLiteral("--"),
                 QFileInfo(archive).absoluteFilePath()});
  if (!p.waitForFinished(kArchiveTestMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    *why = LangStr(1096, QStringLiteral("archive test failed")) + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return false;
  }
  return true;
}

void ShowUnfinishedUpdate(const QString& why) {
  const QString text = LangStr(924, QStringLiteral("The program update could be neither finished nor undone: some of "
                                                   "the program's files are new and some are old.")) +
                       QStringLiteral("\r\n\r\n") +
                       LangStr(925, QStringLiteral("Close the program, make sure that every file and folder in the "
                                                   "program's folder can be changed (not in use, not read-only, not "
                                                   "locked), then start the program again: the update is then "
                                                   "finished or undone.")) +
                       QStringLiteral("\r\n\r\n") + why.left(kShownReasonChars);
  ShowMsg(text, LangStr(923, QStringLiteral("Update not finished")), MB_OK | MB_ICONERROR);
}

void ShowRolledBackUpdate(const QString& why) {
  QString text = LangStr(1018, QStringLiteral("The program update that was being installed when the program last ended "
                                              "could not be finished: it was undone, and this is the previous version "
                                              "of the program."));
  if (!why.trimmed().isEmpty()) text += QStringLiteral("\r\n\r\n") + why.left(kShownReasonChars);
  text += QStringLiteral("\r\n\r\n") + LangStr(928, QStringLiteral("The details are in LOG/error.log."));
  ShowMsg(text, LangStr(1017, QStringLiteral("Update undone")), MB_OK | MB_ICONWARNING);
}

void ShowUpdateSqlFailures(const QStringList& failures) {
  if (failures.isEmpty()) return;
  QString text = LangStr(927, QStringLiteral("Statements of the update's database script failed (the others were "
                                             "applied):"));
  for (qsizetype i = 0; i < failures.size() && i < kShownSqlFailures; ++i)
    text += QStringLiteral("\r\n") + failures.at(i).left(kShownReasonChars);
  if (failures.size() > kShownSqlFailures) text += QStringLiteral("\r\n…");
  text += QStringLiteral("\r\n\r\n") + LangStr(928, QStringLiteral("The details are in LOG/error.log."));
  ShowMsg(text, LangStr(926, QStringLiteral("Database update failed")), MB_OK | MB_ICONERROR);
}

CheckNewVerResult TCheckNewVer::UpdateProgram(const QString& version) {
  const CheckNewVerResult r = updateProgram(version);
  // The status line and the progress panel's title said "Updating
  // Kestrelvault v.…" through the download; they now say how it ended.
  QString ending;
  switch (r) {
    case CheckNewVerResult::Restarted:
      return r;
    case CheckNewVerResult::UpdateUnfinished:
      ending = LangStr(921, QStringLiteral("failed; the update could be neither finished nor undone"));
      break;
    case CheckNewVerResult::UpdateAborted:
      if (m_switched) {
        ending = LangStr(922, QStringLiteral("installed, but the new version could not be started; start the program "
                                             "again"));
        break;
      }
      [[fallthrough]];
    default:
      ending = LangStr(920, QStringLiteral("failed; the program was left as it was"));
  }
  InfoTitle(LangStr(321, QStringLiteral("Updating")) + QStringLiteral(" Kestrelvault v.") + version +
                QStringLiteral(": ") + ending,
            true);
  return r;
}

CheckNewVerResult TCheckNewVer::updateProgram(const QString& version) {
  m_switched = false;
  // A switch that an earlier run could neither finish nor roll back still
  // needs its work folder and its copies: nothing new is begun over it.
  if (QFileInfo::exists(m_options.appDir + kUpdateJournal)) {
    const QString why = LangStr(1097, QStringLiteral("the switch of an earlier update is still pending"));
    logInfoErr(P + LangStr(1094, QStringLiteral("left unfinished")) + QStringLiteral(": ") + why);
    ShowUnfinishedUpdate(why);
    return CheckNewVerResult::UpdateUnfinished;
  }
  const QString name = UpdateArchiveName(version);
  if (name.isEmpty()) {
    logInfoErr(P + LangStr(1098, QStringLiteral("bad version")) + QLatin1Char(' ') + version);
    return CheckNewVerResult::UpdateFailed;
  }
  const QString notReceived =
      downloadUpdateFile(LangStr(321, QStringLiteral("Updating")) + QStringLiteral(" Kestrelvault v.") + version, name);
  const QString temp = m_options.appDir + QStringLiteral("TEMP/");
  const QString archive = temp + name;
  if (!notReceived.isEmpty() || !QFileInfo::exists(archive)) {
    // The reason in the user's words (a full disk named as such).
    logInfoErr(P + LangStr(1168, QStringLiteral("the update was not downloaded: %S%"))
                       .replace(QLatin1String("%S%"),
                                notReceived.isEmpty() ? LangStr(1167, QStringLiteral("the downloaded file is incomplete"))
                                                      : notReceived));
    return CheckNewVerResult::UpdateFailed;
  }
  // Tested and unpacked in full before anything of the running program moves.
  QString why;
  const QString stage = m_options.appDir + kUpdateStageDir;
  QDir(stage).removeRecursively();
  if (!testArchive(archive, &why)) {
    logInfoErr(P + QStringLiteral("No Decompress: ") + why);
    QFile::remove(archive);
    return CheckNewVerResult::UpdateFailed;
  }
  AbortFlag = false;
  ExtractRequest all;
  all.toolFromBytes = -1;
  const ArchiveResult unpacked = ExtractArchive(archive, stage, all);
  if (!unpacked.ok()) {
    logInfoErr(P + QStringLiteral("No Decompress: ") + unpacked.error);
    QDir(stage).removeRecursively();
    return CheckNewVerResult::UpdateFailed;
  }
  const QString exe = m_options.executable;
  const QString exeName = QFileInfo(exe).fileName();
  const QString newExe = m_options.appDir + exeName;
  // Where the old executable is kept while the switch runs (outside TEMP,
  // which a start empties), and where it lies once the switch is complete.
  const QString aside = m_options.appDir + kUpdateAsideDir + QLatin1Char('/') + exeName;
  const QString keepRel = QStringLiteral("TEMP/Kestrelvault_") + QLatin1String(kArchWord) + QStringLiteral(".old");
  const auto dropStage = [&] { QDir(stage).removeRecursively(); };
  const auto dropAll = [&] { QDir(m_options.appDir + kUpdateDir).removeRecursively(); };
  // The new executable is made runnable before it takes the old one's place.
  const QString stagedExe = stage + QLatin1Char('/') + exeName;
  if (!QFileInfo(stagedExe).isFile()) {
    logInfoErr(P + QStringLiteral("No Decompress: ") + LangStr(1084, QStringLiteral("the update holds no")) + QLatin1Char(' ') + exeName);
    dropStage();
    return CheckNewVerResult::UpdateFailed;
  }
  QFile::setPermissions(stagedExe, QFile::permissions(stagedExe) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
  // The old executable is kept aside under a second name; the program file
  // itself stays until the new one is renamed over it, last of all.
  QDir(m_options.appDir + kUpdateAsideDir).removeRecursively();
  if (!QDir().mkpath(QFileInfo(aside).absolutePath()) || !keepCopy(exe, aside)) {
    logInfoErr(P + QStringLiteral("NoMove"));
    dropAll();
    return CheckNewVerResult::UpdateFailed;
  }
  const QVector<UpdateMove> moves = PlanUpdateMoves(m_options.appDir, exeName, keepRel, &why);
  if (moves.isEmpty() || !WriteUpdateJournal(m_options.appDir, moves, &why)) {
    logInfoErr(P + QStringLiteral("No Decompress: ") + why);
    dropAll();
    return CheckNewVerResult::UpdateFailed;
  }
  if (MainDB) {
    for (const char* schema : {"local", "secrets"}) {
      try {
        MainDB->detach(QString::fromLatin1(schema));
      } catch (const DatabaseError& e) {
        logErr(P + QString::fromUtf8(e.what()));
      }
    }
  }
  if (m_view.releaseMedia) runOnMain(m_view.releaseMedia);
  const UpdateSwitchResult switched = RunUpdateJournal(m_options.appDir, &why);
  QFile::remove(archive);
  if (switched == UpdateSwitchResult::Broken) {
    // The journal and the old copies stay for the next start, which tries again.
    logInfoErr(P + LangStr(1094, QStringLiteral("left unfinished")) + QStringLiteral(": ") + why);
    ShowUnfinishedUpdate(why);
    return CheckNewVerResult::UpdateUnfinished;
  }
  if (switched != UpdateSwitchResult::Completed) {
    // Put back whole: the old program runs on the old files.
    logInfoErr(P + QStringLiteral("No Decompress: ") + why);
    return CheckNewVerResult::UpdateAborted;
  }
  m_switched = true;
  if (MainDB) {
    const QString sql = temp + QStringLiteral("update.sql");
    // Every failure of the update carries the update's prefix, on screen
    // and in the "error" log.
    if (QFileInfo::exists(sql)) ReplayUpdateSql(*MainDB, sql, [&](const QString& line) { logInfoErr(P + line); });
  }
  // Started as a restart, so the lock this copy still holds does not turn it away.
  const QStringList args{QStringLiteral("r")};
  bool started = false;
  if (m_view.startProgram)
    started = runOnMainResult<bool>([&] { return m_view.startProgram(newExe, args); });
  else
    started = QProcess::startDetached(newExe, args, m_options.appDir);
  if (!started) {
    logInfoErr(P + LangStr(1099, QStringLiteral("start failed")) + QStringLiteral(": ") + newExe);
    return CheckNewVerResult::UpdateAborted;
  }
  if (m_view.exitProgram)
    runOnMain(m_view.exitProgram);
  else
    ExitManager();
  return CheckNewVerResult::Restarted;
}

}  // namespace kv
