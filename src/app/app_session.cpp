#include "app/app_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QGroupBox>
#include <QScreen>
#include <QSemaphore>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>

#include "core/app_folders.h"
#include "core/catalog_db.h"
#include "core/extract_placement.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/filter_sql.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/server_urls.h"
#include "core/settings_file.h"
#include "core/taskbar_progress.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/lang_texts.h"
#include "ui/main_feedback.h"
#include "ui/main_form.h"
#include "ui/models/game_list_model.h"
#include "ui/music/music_player.h"
#include "ui/settings/read_params.h"
#include "ui/tabs/tab_page.h"
#include "ui/video/you_tube_search.h"
#include "workers/archive_move.h"
#include "workers/check_new_ver.h"
#include "workers/update_switch.h"

namespace kv {

namespace {

constexpr int kWorkerWaitMs = 5000;

void showVersions(TMainForm& form) {
  const auto t = MainDB->query(QStringLiteral(
      "SELECT [emuls].[name], [gamesdb].[name] FROM [emuls], [gamesdb] "
      "WHERE [emuls].[platform] = -1 AND [gamesdb].[platform] = 0"));
  if (t->rowCount() == 0) return;
  if (auto* g = form.findChild<QGroupBox*>(QStringLiteral("grpEmuls")))
    g->setTitle(LangStr(248, QStringLiteral("Emulators")) + QStringLiteral(" v.") + t->text(0, 0));
  if (auto* g = form.findChild<QGroupBox*>(QStringLiteral("grpDataBase")))
    g->setTitle(LangStr(266, QStringLiteral("Database")) + QStringLiteral(" v.") + t->text(0, 1));
}

// The list the start-up timer's first tick shows, read on other threads
// while the window is built: All Systems in the archive view, where the
// program starts unless a start platform is set. Had it guessed wrong, the
// rows are dropped and the list reads its own.
std::unique_ptr<Database> readAheadFirstList() {
  const QString allSystems = QStringLiteral("All Systems");
  if (SettingsIni->ReadString(kSettings, QStringLiteral("cbbStartPlatform"), allSystems) != allSystems) return nullptr;
  // The first list takes the name order unless one was chosen already.
  const QString orderBy = GamesOrderBy.isEmpty() ? GameListModel::DefaultOrderBy(true) : GamesOrderBy;
  const QString table = GameListModel::ScanTable(true, 0, orderBy);
  if (table.isEmpty()) return nullptr;
  // In a name order the list's sort is made there too.
  bool desc = false;
  const int nameColumn = GameListModel::NameOrderColumn(orderBy, true, &desc);
  // So are the filter bar's value lists the first list takes from its rows.
  return ReadAheadMainDB(AppDir(), table, GameListModel::ListSQL(true, 0, QString(), orderBy, true), nameColumn, desc,
                         [](const ResultTablePtr& rows) {
                           PrepareInfoFromRows(rows, GameListModel::rYear, GameListModel::rPublisher,
                                               GameListModel::rGenre);
                         });
}

// What the start found of a program update, told once the window is up: a
// switch that could neither finish nor roll back, or one that was undone
// (both logged when Main found them), and the failed lines of the update's
// database script.
void showUpdateOutcome(TMainForm& form, const QStringList& sqlFailures) {
  const PendingUpdateOutcome pending = TakePendingUpdateOutcome();
  const UpdateSwitchResult result = pending.result;
  const bool told = result == UpdateSwitchResult::Broken || result == UpdateSwitchResult::RolledBack;
  if (!told && sqlFailures.isEmpty()) return;
  QTimer::singleShot(0, &form, [result, why = pending.why, sqlFailures] {
    if (result == UpdateSwitchResult::Broken) ShowUnfinishedUpdate(why);
    if (result == UpdateSwitchResult::RolledBack) ShowRolledBackUpdate(why);
    ShowUpdateSqlFailures(sqlFailures);
  });
}

void applyWindowSize(TMainForm& form) {
  if (SettingsIni->ReadBool(kSettings, QStringLiteral("chkMaxOnStart"), false)) {
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    return;
  }
  QSize size(SettingsIni->ReadInteger(kSettings, QStringLiteral("Width"), 1600),
             SettingsIni->ReadInteger(kSettings, QStringLiteral("Height"), 750));
  // A size saved on a larger screen (or by a window that something widened)
  // would open the window past this screen's edges, its tabs out of reach.
  const bool saved = SettingsIni->ValueExists(kSettings, QStringLiteral("Width")) ||
                     SettingsIni->ValueExists(kSettings, QStringLiteral("Height"));
  if (const QScreen* screen = form.screen(); saved && screen)
    size = size.boundedTo(screen->availableGeometry().size());
  form.resize(size);
}

}  // namespace

AppSession::AppSession() {
  CarryOverDefaultProfile();
  OpenSettingsFile(ProfileSettingsPath(GetProfileName()));
  HideOnTaskBar = SettingsIni->ReadBool(kSettings, QStringLiteral("chkHideOnTaskBar"), false);
  TaskPoolSemaphore = new QSemaphore(10);
  CreateFolderTree();
  m_readAhead = readAheadFirstList();
  m_form = std::make_unique<TMainForm>();
  setFeedbackSink(m_form->feedback());
}

AppSession::~AppSession() { close(); }

void AppSession::start() {
  TMainForm& form = *m_form;
  ExitFlag = false;
  // An earlier session's close stopped every transfer of the process.
  AllowHttpTransfers();
  form.tpMain()->setCurrentIndex(0);
  form.setVersionCaptions();
  TaskBarProgress =
      new TWin7TaskProgressBar(static_cast<std::uint32_t>(form.winId()), std::make_unique<NullTaskbarBackend>());

  MainDB = OpenMainDB(AppDir());
  MainDB->adoptReadAhead(std::move(m_readAhead));
  // An update's database script: its failures are logged as they happen
  // and shown once the window is up.
  QStringList updateSqlFailures;
  ReplayUpdateSql(*MainDB, AppDir() + QStringLiteral("TEMP/update.sql"), [&](const QString& line) {
    AddErr(line, QStringLiteral("error"));
    updateSqlFailures << line;
  });
  RepairArchiveLeftovers();
  RemoveNotedExtractWorkFolders();
  MusicObj = new TMusic(&form, form.page(QStringLiteral("tsMusic")), form.tmrMPV());
  MusicObj->setGameSource(MusicGameSource(form.gameList()));

  SetLangStrings(&form, GetLangList(&form));
  showVersions(form);
  ClearTemp();
  applyWindowSize(form);
  ReadSettingsIntoWindow(&form, form.skinManager());

  OnlineMode = !SettingsIni->ReadBool(kSettings, QStringLiteral("chkNoOnline"), false);
  form.applySettings();
  if (OnlineMode) {
    form.tmrHeartBeat()->start();
    InitHttpPool();
    // The first heartbeat runs off the main thread, so that a server that
    // does not answer never holds up the window; without an answer the
    // program works offline, which the status bar shows and the log notes once.
    auto* beat = new QFutureWatcher<bool>(&form);
    QObject::connect(beat, &QFutureWatcher<bool>::finished, &form, [beat, &form] {
      // The chat logs in at start-up when asked and the server answered.
      form.chat()->startUp(beat->result());
      // The update check waits for this answer.
      form.firstHeartBeat(beat->result());
      if (!beat->result())
        AddErr(QStringLiteral("HeartBeat: ") + MakerServerUrl() + QStringLiteral(" - ") +
                   LangStr(604, QStringLiteral("No connection")),
               QStringLiteral("error"));
      beat->deleteLater();
    });
    beat->setFuture(QtConcurrent::run([] { return OneBeat(false); }));
  }

  // The first tick of the start-up mark fills the game list.
  form.tmrETA()->setProperty("tag", 1);
  form.tmrETA()->start();
  form.gameList()->warmFirstList();

  if (QSystemTrayIcon::isSystemTrayAvailable()) form.trayIcon()->show();
  form.show();
  // The start-up timer's first tick is brought forward to here: shown, the
  // window has its layout and sizes, and its first paint (the next turn of
  // the event loop) shows the list filled instead of an empty one first.
  form.tickStartupNow();
  showUpdateOutcome(form, updateSqlFailures);
}

void AppSession::close() {
  if (m_closed) return;
  m_closed = true;
  AbortFlag = true;
  AbortHttpTransfers();
  // Workers report through the main thread: keep serving them while they end.
  QElapsedTimer waited;
  waited.start();
  while (QThreadPool::globalInstance()->activeThreadCount() > 0 && waited.elapsed() < kWorkerWaitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThreadPool::globalInstance()->waitForDone(20);
  }
  // The video site's tasks have a pool of their own; they end before the
  // globals they use go.
  if (VideoSearch* search = m_form->videoSearch()) search->stopSiteTasks();
  WaitHeartBeat();
  SetOnlineChangedHandler({});
  // The window saved its sizes when it accepted the close.
  ListReady = false;
  m_form->trayIcon()->hide();
  FreeResultTables();
  delete MainDB;
  MainDB = nullptr;
  FreeMusicObj();
  delete TaskBarProgress;
  TaskBarProgress = nullptr;
  // Written to disk when changed, while the language file is still open: a
  // failed write is logged in the user's language.
  CloseSettingsFile();
  CloseLanguageFile();
  delete TaskPoolSemaphore;
  TaskPoolSemaphore = nullptr;
  FreeHttpPool();
  if (feedbackSink() == m_form->feedback()) setFeedbackSink(nullptr);
  m_form.reset();
}

}  // namespace kv
