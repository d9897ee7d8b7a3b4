// A process that runs one step of a program update in a prepared app folder
// and ends itself with SIGKILL right after the change on disk numbered
// kill-at (0: never), the way a crash or a power cut would stop it. It
// prints the number of changes it made and the outcome when it is not killed.
//   update_kill_harness update <app folder> <server url> <version> <kill-at>
//       the program update of TCheckNewVer, from the download to the restart
//   update_kill_harness start <app folder> <kill-at>
//       the program's first start-up step: a pending update finished
#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "workers/check_new_ver.h"
#include "workers/update_switch.h"

using namespace kv;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QString mode = args.value(1);
  if (!((mode == QLatin1String("update") && args.size() == 6) || (mode == QLatin1String("start") && args.size() == 4))) {
    std::fprintf(stderr, "usage: update <app> <url> <version> <kill-at> | start <app> <kill-at>\n");
    return 2;
  }
  const QString appDir = args.at(2).endsWith(QLatin1Char('/')) ? args.at(2) : args.at(2) + QLatin1Char('/');
  const int killAt = args.last().toInt();
  int steps = 0;
  SetUpdateSwitchStepHook([killAt, &steps](int step) {
    steps = step;
    if (step == killAt) std::raise(SIGKILL);
  });
  setAppDir(appDir);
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
