#include "ui/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>

#include "core/archive.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/server_urls.h"
#include "core/settings_file.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/emulator_windows.h"
#include "ui/game_list/category_tree.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/game_list/game_menu.h"
#include "ui/image_lists.h"
#include "ui/library_panel.h"
#include "ui/main_feedback.h"
#include "ui/main_form_list_options.h"
#include "ui/models/list_item_delegate.h"
#include "ui/music/music_player.h"
#include "ui/pending_controls.h"
#include "ui/secondary_windows.h"
#include "ui/settings/ext_color_editor.h"
#include "ui/settings/settings_handlers.h"
#include "ui/settings/window_options.h"
#include "ui/skin_manager.h"
#include "ui/tabs/maintenance_commands.h"
#include "ui/tabs/tab_about.h"
#include "ui/tabs/tab_codes.h"
#include "ui/tabs/tab_database.h"
#include "ui/tabs/tab_emulators.h"
#include "ui/tabs/tab_main.h"
#include "ui/tabs/tab_music.h"
#include "ui/tabs/tab_online.h"
#include "ui/tabs/tab_options.h"
#include "ui/tabs/tab_platforms.h"
#include "ui/tabs/tab_video.h"
#include "ui/video/video_options.h"
#include "ui/video/you_tube.h"
#include "ui/video/you_tube_search.h"
#include "ui/widgets/category_panel.h"
#include "ui/window_dialogs.h"
#include "workers/check_new_ver.h"

namespace kv {

namespace {

bool trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent),
      m_restartProgram(QCoreApplication::applicationFilePath()) {
  createComponents();
  connectShell();
  connectGameList();
  connectArtPanel();
  connectEmulatorsTab();
  connectCodes();
  connectOptions();
  connectPlatformsTab();
  connectDatabaseTab();
  connectAppEvents();
  connectVideo();
  connectScraper();
  connectEditor();
  connectMusic();
  connectMaintenance();
  connectChat();
  connectSharing();
  connectFileMenu();
  connectGameMenu();
  connectCategoryTree();
  DisablePendingControls(this);
  resize(1600, 750);
}

void TMainForm::createComponents() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowIcon(AppIcon());
  // Hidden to the tray, the program keeps no taskbar entry of its own; a
  // desktop without a tray keeps the entry, or nothing could reach the window.
  if (HideOnTaskBar && trayAvailable()) setWindowFlag(Qt::Tool, true);
  m_hints = new HintManager(this);
  m_skins = new SkinManager(this);
  InstallAppStyle(m_hints);

  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(4, 4, 4, 0);
  outer->setSpacing(4);

  auto* split = new QSplitter(Qt::Horizontal, central);
  split->setChildrenCollapsible(false);
  m_library = new LibraryPanel(this);
  split->addWidget(m_library);
  m_tpMain = new QTabWidget(split);
  m_tpMain->setObjectName(QStringLiteral("tpMain"));
  m_tpMain->setDocumentMode(false);
  auto* tabMain = new TabMain(this);
  m_emulators = new TabEmulators(this, m_library->openInMenu(), m_library->runItem());
  m_tabVideo = new TabVideo(this);
  m_codes = new TabCodes(this);
  m_emulatorWindows = new EmulatorWindows(this);
  m_platforms = new TabPlatforms(this);
  m_database = new TabDatabase(this);
  auto* options = new TabOptions(this);
  const std::pair<TabPage*, const char*> pages[] = {
      {tabMain, "Обложки"},              {m_codes, "Коды"},                 {m_platforms, "Системы"},
      {m_database, "База"},              {m_emulators, "Эмуляторы"},        {new TabOnline(this), "Онлайн"},
      {m_tabVideo, "Видео"},             {new TabMusic(this), "Музыка"},    {options, "Настройки"},
      {new TabAbout(this), "О программе"},
  };
  for (const auto& [p, caption] : pages) m_tpMain->addTab(p, QString::fromUtf8(caption));
  split->addWidget(m_tpMain);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  outer->addWidget(split, 1);

  // The progress panel lies over the bottom of the window while a task
  // runs, so that showing it never makes the window taller.
  buildProgressPanel(central);
  central->installEventFilter(this);
  m_pnlProgress->installEventFilter(this);
  setCentralWidget(central);

  buildStatusBar();

  m_tmrETA = new QTimer(this);
  m_tmrETA->setObjectName(QStringLiteral("tmrETA"));
  m_tmrETA->setInterval(100);
  m_tmrHeartBeat = new QTimer(this);
  m_tmrHeartBeat->setObjectName(QStringLiteral("tmrHeartBeat"));
  m_tmrHeartBeat->setInterval(30000);
  m_tmrMPV = new QTimer(this);
  m_tmrMPV->setObjectName(QStringLiteral("tmrMPV"));
  m_tmrMPV->setInterval(1000);

  buildMenus();
  buildTray();
  m_gameList = new GameListController(this, m_library, WindowListOptions(this));
  m_gameMenu = new GameMenu(this, m_gameList, m_library, WindowListOptions(this));
  m_catTree = new CategoryTree(this, m_gameList, m_library, WindowListOptions(this));
  m_art = tabMain->artPanel();
  m_maintenance = new MaintenanceCommands(this, options->maintenanceGroup(), m_database);
  m_feedback = std::make_unique<MainFeedback>(this, m_pnlProgress, m_tmrETA, m_gameList);
  // The chat serves its page's controls; at each log-in it takes the
  // transfer block size that the options show.
  const QPointer<QComboBox> blockSize = FindNamedAs<QComboBox>(this, QStringLiteral("cbbXMPPBlockSize"));
  m_chat = new TXMPPUnit(this, page(QStringLiteral("tsOnline")),
                         [blockSize] { return blockSize ? blockSize->currentText().trimmed().toInt() : 0; });
  for (const char* n : {"lvGames", "lvFiles"})
    if (auto* list = FindNamedAs<QTableView>(m_library, QLatin1String(n))) InstallListPainting(list);
  m_videoOptions = new VideoOptions(FindNamedAs<QWidget>(this, QStringLiteral("grpOptionsYouTube")));
  m_video = new TYouTube(this, m_library, m_tabVideo, m_tmrMPV, m_gameList, m_videoOptions);
  m_videoSearch = new VideoSearch(this, m_video, m_tabVideo, m_videoOptions, m_gameList, m_catTree);
  // The core's small dialogs (folder browse, rename, file exists) open here.
  m_dialogs = std::make_unique<WindowDialogs>(this);
  setDialogProvider(m_dialogs.get());
  m_settings = new SettingsHandlers(this);
  m_extColors = new ExtColorEditor(this);
}

void TMainForm::applySettings() {
  SetCompressionSettings(ReadCompressionSettings(this));
  ApplyOnlineMode(this, OnlineMode);
}

void TMainForm::firstTick() {
  m_gameList->ShowFiles();
  m_firstTickDone = true;
  startUpdateCheck();
}

void TMainForm::firstHeartBeat(bool online) {
  m_firstBeatOnline = online;
  startUpdateCheck();
}

void TMainForm::releaseMedia() {
  FreeMusicObj();
  delete m_videoSearch;  // its site tasks end here
  m_videoSearch = nullptr;
  delete m_video;  // its player and downloads end here
  m_video = nullptr;
}

// The update check of this start: once, after the start-up timer's first
// tick, when online use and the option are on and the first heartbeat found
// the server (whichever of the tick and the heartbeat comes last starts it).
void TMainForm::startUpdateCheck() {
  if (m_updateCheckStarted || !m_firstTickDone || !m_firstBeatOnline || !OnlineMode) return;
  auto* chk = FindNamedAs<QCheckBox>(this, QStringLiteral("chkCheckUpdate"));
  if (!chk || !chk->isChecked()) return;
  m_updateCheckStarted = true;
  CheckNewVerOptions options;
  options.serverUrl = MakerServerUrl();
  options.languageText = LangStr(195, QStringLiteral("en-US"));
  options.appDir = AppDir();
  options.executable = m_restartProgram;
  CheckNewVerView view;
  view.startProgram = [](const QString& program, const QStringList& args) {
    if (SettingsIni) SettingsIni->UpdateFile();  // the new copy reads the settings file
    return QProcess::startDetached(program, args, AppDir());
  };
  // The players let go of their libraries before their files are replaced.
  const QPointer<TMainForm> self(this);
  view.releaseMedia = [self] {
    if (self)
      self->releaseMedia();
    else
      FreeMusicObj();
  };
  auto* check = new TCheckNewVer(options, view);
  check->start();
}

TMainForm::~TMainForm() {
  // The controls are freed after this body, children first: the parts that
  // watch them let go now.
  delete m_videoSearch;  // its site tasks end before the panels go
  m_videoSearch = nullptr;
  delete m_video;  // its player and downloads end before the panels go
  m_video = nullptr;
  m_gameList->releaseWidgets();
  if (dialogProvider() == m_dialogs.get()) setDialogProvider(nullptr);
  SetOnlineChangedHandler(nullptr);
  if (feedbackSink() == m_feedback.get()) setFeedbackSink(nullptr);
}

TabPage* TMainForm::page(const QString& name) const {
  for (int i = 0; i < m_tpMain->count(); ++i)
    if (m_tpMain->widget(i)->objectName() == name) return qobject_cast<TabPage*>(m_tpMain->widget(i));
  return nullptr;
}

QObject* TMainForm::control(const QString& name) const { return FindNamed(this, name); }

QString TMainForm::currentPageName() const {
  const QWidget* w = m_tpMain->currentWidget();
  return w ? w->objectName() : QString();
}

void TMainForm::showPage(const QString& name) {
  if (QWidget* w = page(name)) m_tpMain->setCurrentWidget(w);
}

bool TMainForm::skinActive() const { return m_skins && m_skins->isActive(); }

void TMainForm::pauseHints(int ms) {
  if (m_hints) m_hints->setPause(ms);
}

void TMainForm::addStatusWidget(QWidget* widget) { statusBar()->addPermanentWidget(widget); }

void TMainForm::ShowMainWindow(bool show) {
  if (show) {
    if (isMinimized())
      showNormal();
    else
      this->show();
    raise();
    activateWindow();
    for (QWidget* w : std::as_const(m_hiddenWindows))
      if (w) w->show();
    m_hiddenWindows.clear();
    for (QWidget* w : SecondaryWindows())
      if (w->isVisible()) w->raise();
    return;
  }
  if (!trayAvailable()) {
    // Nobody could bring a hidden window back: minimise it instead.
    showMinimized();
    return;
  }
  m_hiddenWindows.clear();
  for (QWidget* w : SecondaryWindows())
    if (w->isVisible()) {
      m_hiddenWindows << w;
      w->hide();
    }
  hide();
}

void TMainForm::ExitProgram() {
  ExitFlag = true;
  close();
}

bool TMainForm::RestartProgram() {
  // The new process reads the settings file: it reaches the disk first.
  SaveSettingsNow();
  const QString program = m_restartProgram;
  if (!QProcess::startDetached(program, {QStringLiteral("r")}, AppDir())) {
    AddLog(QStringLiteral("RestartProgram: ") + program);
    return false;
  }
  ExitProgram();
  return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if ((watched == centralWidget() && t == QEvent::Resize) ||
      (watched == m_pnlProgress && (t == QEvent::Resize || t == QEvent::Show)))
    placeProgressPanel();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  try {
    if (HideOnTaskBar && !ExitFlag) {
      // The program goes on in the notification area.
      ShowMainWindow(false);
      event->ignore();
      return;
    }
    // A video download runs: the user stops it, or keeps it and the program.
    if (m_video && m_video->IsDownload()) {
      ExitFlag = false;
      event->ignore();
      return;
    }
    saveWindowSize();
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("FormCloseQuery: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
  event->accept();
  Q_EMIT closed();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && HideOnTaskBar && trayAvailable())
    QTimer::singleShot(0, this, [this] { ShowMainWindow(false); });
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (m_shownOnce) return;
  m_shownOnce = true;
  try {
    for (const char* n : {"cpnlAtari", "cpnlSega", "cpnlSony", "cpnlOthers"})
      if (auto* p = FindNamedAs<CategoryPanel>(this, QLatin1String(n))) p->setCollapsed(true);
    m_platforms->ApplySkinColors();
  } catch (const std::exception& e) {
    AddErr(QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

}  // namespace kv
