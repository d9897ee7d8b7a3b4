// A process that runs one step of a program update in a prepared app folder
// and ends itself with SIGKILL right after the change on disk numbered
// kill-at (0: never), the way a crash or a power cut would stop it. It
// prints the number of changes it made and the outcome when it is not killed.
//   update_kill_harness update <app folder> <server url> <version> <kill-at> [<lock-after>]
//       the program update of TCheckNewVer, from the download to the restart;
//       with lock-after (a file of the update, relative to the app folder),
//       the folder that receives it is made immutable once it has moved in,
//       so that the moves after it into that folder fail and so does the
//       undo of its own move
//   update_kill_harness start <app folder> <kill-at>
//       the program's first start-up step: a pending update finished
//   update_kill_harness sql <app folder> <kill-at>
//       the replay of TEMP/update.sql at start-up; its changes are 1 (the
//       lines committed) and 2 (the file removed); prints the failed lines
#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

#include "core/catalog_db.h"
#include "core/child_process_compat.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/update_sql.h"
#include "immutable_folder.h"
#include "workers/check_new_ver.h"
#include "workers/update_switch.h"

using namespace kv;
using kv::test::SetFolderImmutable;

int main(int argc, char** argv) {
  kv::PrepareChildProcesses();
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QString mode = args.value(1);
  const bool update = mode == QLatin1String("update") && (args.size() == 6 || args.size() == 7);
  if (!(update || ((mode == QLatin1String("start") || mode == QLatin1String("sql")) && args.size() == 4))) {
    std::fprintf(stderr,
                 "usage: update <app> <url> <version> <kill-at> [<lock-after>] | start <app> <kill-at> | "
                 "sql <app> <kill-at>\n");
    return 2;
  }
  const QString appDir = args.at(2).endsWith(QLatin1Char('/')) ? args.at(2) : args.at(2) + QLatin1Char('/');
  const int killAt = args.at(update ? 5 : 3).toInt();
  const QString lockAfter = update ? args.value(6) : QString();
  int steps = 0;
  bool locked = false;
  SetUpdateSwitchStepHook([&](int step) {
    steps = step;
    if (step == killAt) std::raise(SIGKILL);
    // The file has moved in once its staged copy is gone.
    if (!lockAfter.isEmpty() && !locked && !QFileInfo::exists(appDir + kUpdateStageDir + QLatin1Char('/') + lockAfter) &&
        QFileInfo::exists(appDir + lockAfter)) {
      locked = SetFolderImmutable(QFileInfo(appDir + lockAfter).absolutePath(), true);
      std::printf("locked %d\n", locked ? 1 : 0);
    }
  });
  setAppDir(appDir);
  if (mode == QLatin1String("sql")) {
    SetUpdateSqlStepHook([killAt](int step) {
      if (step == killAt) std::raise(SIGKILL);
    });
    MainDB = OpenMainDB(appDir);
    const int failed = ReplayUpdateSql(*MainDB, appDir + QStringLiteral("TEMP/update.sql"));
    delete MainDB;
    MainDB = nullptr;
    std::printf("failed %d\n", failed);
    return 0;
  }
  if (mode == QLatin1String("start")) {
    const UpdateSwitchResult r = FinishPendingUpdate(appDir);
    std::printf("steps %d result %d\n", steps, static_cast<int>(r));
    return 0;
  }
  MainDB = OpenMainDB(appDir);
  AllowHttpTransfers();
  CheckNewVerOptions o;
  o.serverUrl = args.at(3);
  o.languageText = QStringLiteral("en-US");
  o.appDir = appDir;
  o.executable = appDir + QStringLiteral("Kestrelvault.") + QLatin1String(kArchWord).mid(1);
  CheckNewVerView view;
  view.startProgram = [](const QString&, const QStringList&) { return true; };
  view.exitProgram = [] {};
  CheckNewVerResult r;
  {
    TCheckNewVer check(o, view);
    r = check.UpdateProgram(args.at(4));
  }
  delete MainDB;
  MainDB = nullptr;
  std::printf("steps %d result %d\n", steps, static_cast<int>(r));
  return 0;
}
