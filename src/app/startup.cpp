#include "app/startup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QMessageBox>
#include <QSemaphore>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "app/session_end.h"
#include "app/single_instance.h"
#include "core/app_folders.h"
#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/heartbeat.h"
#include "core/http_client.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/taskbar_progress.h"
#include "ui/lang_texts.h"
#include "ui/main_feedback.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/main_form.h"
#include "ui/settings/read_params.h"

namespace kv {

StartupHooks& startupHooks() {
  static StartupHooks hooks;
  return hooks;
}

namespace {

constexpr int kWorkerWaitMs = 5000;

// Libraries that read names from the C locale (libarchive) need UTF-8
// character handling; numbers are always written with a full stop.
void fixLocale() {
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (!ctype || QByteArray(ctype) == "C" || QByteArray(ctype) == "POSIX") std::setlocale(LC_CTYPE, "C.UTF-8");
  std::setlocale(LC_NUMERIC, "C");
}

void showMissingTool() {
  const QString tool = QStringLiteral("7zz");
  const QString text = LangStr(394, QStringLiteral("Running program is not possible, because 7zz is missing")) +
                       QLatin1Char(' ') + tool;
  const QString title = LangStr(393, QStringLiteral("Missing file")) + QLatin1Char(' ') + tool;
  if (qEnvironmentVariableIsSet("KV_NO_MODAL")) {
    qWarning("%s: %s", qPrintable(title), qPrintable(text));
    return;
  }
  QMessageBox::critical(nullptr, title, text);
}

void showVersions(TMainForm* form) {
  const auto t = MainDB->query(QStringLiteral(
      "SELECT [emuls].[name], [gamesdb].[name] FROM [emuls], [gamesdb] "
      "WHERE [emuls].[platform] = -1 AND [gamesdb].[platform] = 0"));
  if (t->rowCount() == 0) return;
  if (auto* g = form->findChild<QGroupBox*>(QStringLiteral("grpEmuls")))
    g->setTitle(LangStr(248, QStringLiteral("Emulators")) + QStringLiteral(" v.") + t->text(0, 0));
  if (auto* g = form->findChild<QGroupBox*>(QStringLiteral("grpDataBase")))
    g->setTitle(LangStr(266, QStringLiteral("Database")) + QStringLiteral(" v.") + t->text(0, 1));
}

void applyWindowSize(TMainForm* form) {
  const QString s = QStringLiteral("settings");
  if (SettingsIni->ReadBool(s, QStringLiteral("chkMaxOnStart"), false)) {
    form->setWindowState(form->windowState() | Qt::WindowMaximized);
    return;
  }
  form->resize(SettingsIni->ReadInteger(s, QStringLiteral("Width"), 1600),
               SettingsIni->ReadInteger(s, QStringLiteral("Height"), 750));
}

// The close sequence: the stop flag, a bounded wait for running workers,
// then the global objects in their fixed order.
void closeSequence(TMainForm* form) {
  AbortFlag = true;
  AbortHttpTransfers();
  // Workers report through the main thread: keep serving them while they end.
  QElapsedTimer waited;
  waited.start();
  while (QThreadPool::globalInstance()->activeThreadCount() > 0 && waited.elapsed() < kWorkerWaitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThreadPool::globalInstance()->waitForDone(20);
  }
  WaitHeartBeat();
  SetOnlineChangedHandler({});
  // The window saved its sizes when it accepted the close.
  ListReady = false;
  if (startupHooks().closeSequence) startupHooks().closeSequence(form);
  form->trayIcon()->hide();
  FreeResultTables();
  delete MainDB;
  MainDB = nullptr;
  delete TaskBarProgress;
  TaskBarProgress = nullptr;
  CloseLanguageFile();
  delete SettingsIni;  // written to disk when changed
  SettingsIni = nullptr;
  delete TaskPoolSemaphore;
  TaskPoolSemaphore = nullptr;
  FreeHttpPool();
}

}  // namespace

int Main(int argc, char** argv) {
  QApplication app(argc, argv);
  fixLocale();
  QApplication::setApplicationName(QStringLiteral("Kestrel Vault"));
  QApplication::setQuitOnLastWindowClosed(false);

  // Single instance; "r" lets a restart run beside the copy that is ending.
  const QStringList args = QApplication::arguments();
  const bool restart = args.size() > 1 && args.at(1).trimmed() == QLatin1String("r");
  SingleInstance instance(SingleInstance::defaultName());
  if (!instance.acquire(restart)) {
    instance.notifyRunning();
    return 0;
  }

  // From here on a session end closes the program the orderly way.
  SessionEndWatcher sessionEnd;
  setAppDir(QApplication::applicationDirPath());
  if (ArchiveToolPath().isEmpty()) {
    showMissingTool();
    return 1;
  }

  SettingsIni = new IniFile(ProfileSettingsPath(GetProfileName()));
  SettingsIni->setAutoSave(true);
  HideOnTaskBar = SettingsIni->ReadBool(QStringLiteral("settings"), QStringLiteral("chkHideOnTaskBar"), false);
  TaskPoolSemaphore = new QSemaphore(10);

  CreateFolderTree();

  TMainForm form;
  setFeedbackSink(form.feedback());
  instance.listen();
  QObject::connect(&sessionEnd, &SessionEndWatcher::sessionEnding, &form, [&form] {
    ExitFlag = true;
    form.close();
  });
  QObject::connect(&instance, &SingleInstance::showRequested, &form, [&form] {
    form.showNormal();
    form.raise();
    form.activateWindow();
  });

  try {
    ExitFlag = false;
    form.tpMain()->setCurrentIndex(0);
    form.setVersionCaptions();
    TaskBarProgress = new TWin7TaskProgressBar(static_cast<std::uint32_t>(form.winId()),
                                               std::make_unique<NullTaskbarBackend>());

    MainDB = OpenMainDB(AppDir());
    ReplayUpdateSql(*MainDB, AppDir() + QStringLiteral("TEMP/update.sql"));

    auto& hooks = startupHooks();
    if (hooks.createMusic) hooks.createMusic(&form);
    if (hooks.setLangStrings)
      hooks.setLangStrings(&form);
    else
      SetLangStrings(&form, GetLangList(&form));
    showVersions(&form);
    ClearTemp();
    applyWindowSize(&form);
    if (!hooks.readParams) hooks.readParams = SettingsReadStep();
    hooks.readParams(&form);

    OnlineMode = !SettingsIni->ReadBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false);
    if (auto* online = form.findChild<QWidget*>(QStringLiteral("tsOnline"))) {
      const int idx = form.tpMain()->indexOf(online);
      form.tpMain()->setTabVisible(idx, OnlineMode);
    }
    if (OnlineMode) form.tmrHeartBeat()->start();
    if (OnlineMode) {
      InitHttpPool();
      OneBeat(false);
    } else if (auto* order = form.findChild<QComboBox*>(QStringLiteral("cbbBaseOrder"))) {
      order->setCurrentIndex(0);
      order->setEnabled(false);
    }
    if (hooks.startOnline) hooks.startOnline(&form);

    QObject::connect(&form, &TMainForm::startupTick, &form, [&form] {
      if (startupHooks().firstTick) startupHooks().firstTick(&form);
    });
    form.tmrETA()->setProperty("tag", 1);
    form.tmrETA()->start();
    form.gameList()->warmFirstList();

    if (QSystemTrayIcon::isSystemTrayAvailable()) form.trayIcon()->show();
    form.show();
    QObject::connect(&form, &TMainForm::closed, &app, &QApplication::quit);
    app.exec();
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("Main: ") + QString::fromUtf8(e.what()));
  }
  closeSequence(&form);
  setFeedbackSink(nullptr);
  // The process ends at once: a worker that outlived the bounded wait must
  // not run on into freed objects.
  instance.release();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace kv
