#include "ui/main_form.h"

#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <algorithm>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QSlider>
#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QSlider>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSessionManager>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/app_events.h"
#include "core/app_folders.h"
#include "core/archive.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/server_urls.h"
#include "core/lang.h"
#include "workers/check_new_ver.h"
#include "ui/music/music_player.h"
#include "core/ini_file.h"
#include "core/settings_file.h"
#include "core/file_utils.h"
#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/edit_form.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/lang_texts.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/game_list/file_menu.h"
#include "core/rom_header.h"
#include "core/filter_sql.h"
#include "ui/game_list/game_menu.h"
#include "ui/game_list/category_tree.h"
#include "ui/main_form_list_options.h"
#include "ui/presentation/platform_controls.h"
#include "ui/library_panel.h"
#include "ui/main_feedback.h"
#include "ui/music/music_player.h"
#include "ui/widgets/image_label.h"
#include "core/dialogs.h"
#include "ui/art/art_panel.h"
#include "media/chat/game_exchange.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/models/list_item_delegate.h"
#include "ui/window_dialogs.h"
#include "ui/pending_controls.h"
#include "ui/presentation/list_presentation.h"
#include "ui/settings/profiles.h"
#include "ui/settings/ext_color_editor.h"
#include "ui/settings/read_params.h"
#include "ui/settings/settings_handlers.h"
#include "ui/settings/skins.h"
#include "ui/settings/window_options.h"
#include "ui/secondary_windows.h"
#include "ui/skin_manager.h"
#include "ui/tabs/tab_about.h"
#include "ui/tabs/tab_codes.h"
#include "ui/tabs/tab_database.h"
#include "workers/sync.h"
#include "ui/tabs/tab_emulators.h"
#include "ui/dialogs/emulator_windows.h"
#include "ui/tabs/tab_main.h"
#include "ui/tabs/maintenance_commands.h"
#include "ui/tabs/tab_music.h"
#include "ui/tabs/tab_online.h"
#include "ui/tabs/tab_options.h"
#include "ui/tabs/tab_platforms.h"
#include "ui/tabs/tab_video.h"
#include "ui/widgets/category_panel.h"
#include "ui/video/video_playlist_model.h"
#include "ui/video/time_line_seek.h"
#include "ui/video/video_options.h"
#include "ui/video/you_tube.h"
#include "ui/video/you_tube_search.h"
#include "core/server_urls.h"
#include "ui/widgets/image_label.h"
#include "workers/scraper.h"
#include "workers/kill_platform.h"

namespace kv {

namespace {

const QString kSettings = QStringLiteral("settings");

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

// The shell: timers, page changes, the right-panel button, the session's
// end and the heartbeat's answer.
void TMainForm::connectShell() {
  connect(m_tmrETA, &QTimer::timeout, this, &TMainForm::tmrETATimer);
  connect(m_tmrHeartBeat, &QTimer::timeout, this, [this] { tmrHeartBeatTimer(); });
  connect(this, &TMainForm::startupTick, this, &TMainForm::firstTick);
  connect(m_tpMain, &QTabWidget::currentChanged, this, &TMainForm::tpMainChange);
  connect(FindNamedAs<QToolButton>(m_library, QStringLiteral("btnHide")), &QToolButton::clicked, this,
          &TMainForm::btnHideClick);
  // The session ends: a real exit, even while hiding to the tray is on.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
      try {
        ExitProgram();
      } catch (const std::exception& e) {
        AddErr(QString::fromUtf8(e.what()), QStringLiteral("error"));
      }
    });
  }
  // The status bar's online picture follows the heartbeat.
  const QPointer<TMainForm> self(this);
  SetOnlineChangedHandler([self](bool online) {
    if (self) self->setOnline(online);
  });
}

// The game list: its selection shows art, its double-click and Enter start
// the game, and a finished batch refills it; its arrow keys step the art's
// pictures, a rebuilt list enables the start and video buttons, a platform
// chosen in it moves the visible page's platform box, and step search turned
// on makes its names index.
void TMainForm::connectGameList() {
  connect(m_gameList, &GameListController::gameSelected, m_art,
          [this] { m_art->selectGame(m_gameList->artSelection()); });
  connect(m_gameList, &GameListController::listRebuilt, m_art, [this] {
    m_art->loader().CleanImages(true, true);
    m_art->selectGame(std::nullopt);
  });
  connect(m_gameList, &GameListController::startGame, m_art, [this] { m_art->btnPlayClick(); });
  // Left and right in the list step through the art's pictures.
  connect(m_gameList, &GameListController::imageStepRequested, m_art, [this](bool next) {
    auto* b = FindNamedAs<QAbstractButton>(this, next ? QStringLiteral("btnImgNext") : QStringLiteral("btnImgPrev"));
    if (b && b->isEnabled()) b->click();
  });
  connect(m_gameList, &GameListController::listActionsEnabled, this, [this](bool start, bool videoSearch) {
    if (auto* w = FindNamedAs<QWidget>(this, QStringLiteral("btnPlay"))) w->setEnabled(start);
    if (auto* w = FindNamedAs<QWidget>(this, QStringLiteral("btnYouTube"))) w->setEnabled(videoSearch);
  });
  // A platform chosen in the list: the platform selector of the visible page follows.
  connect(m_gameList, &GameListController::platformChosen, this, [this] {
    const QString pageName = currentPageName();
    if (pageName == QLatin1String("tsGameGenie")) {
      SyncPl(this, FindNamedAs<QComboBox>(this, QStringLiteral("cbbGGPlatform")));
    } else if (pageName == QLatin1String("tsEmuls")) {
      SyncPl2Emu(this);
    } else if (pageName == QLatin1String("tsYouTube")) {
      SyncPl(this, FindNamedAs<QComboBox>(this, QStringLiteral("cbbYouTubePlaylist")));
    } else if (pageName == QLatin1String("tsOptions")) {
      auto* tabs = FindNamedAs<QTabWidget>(this, QStringLiteral("tpOptions"));
      if (!tabs || (tabs->currentWidget() && tabs->currentWidget()->objectName() == QLatin1String("tsSystem")))
        SyncPl(this, FindNamedAs<QComboBox>(this, QStringLiteral("cbbRomsPath")));
    }
  });
  if (auto* b = FindNamedAs<QAbstractButton>(this, QStringLiteral("chkStepSearch")))
    connect(b, &QAbstractButton::toggled, m_gameList, &GameListController::stepSearchSwitched);
}

// The category tree of the catalogue and collections views: filled from
// the rows the game list reads; its selection shows art, a member's
// double-click starts it; its two menus.
void TMainForm::connectCategoryTree() {
  CategoryTree* t = m_catTree;
  connect(m_gameList, &GameListController::catalogRowsRead, t, &CategoryTree::fillCatalogue);
  connect(m_gameList, &GameListController::collectionRowsRead, t, &CategoryTree::fillCollections);
  connect(m_gameList, &GameListController::listRebuilt, t, &CategoryTree::treeRebuilt);
  // No collection yet: the editor offers to add the first one.
  connect(m_gameList, &GameListController::noCollections, t, [this, t] {
    if (auto* add = qobject_cast<QAction*>(control(QStringLiteral("mnuAddMultiGame")))) t->mnuMultiGameClick(add);
  }, Qt::QueuedConnection);
  if (QTreeView* tree = t->view()) {
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, t, &CategoryTree::vtCatChange);
    connect(tree, &QTreeView::doubleClicked, t, &CategoryTree::vtCatDblClick);
    connect(tree->header(), &QHeaderView::sectionClicked, t, &CategoryTree::vtCatHeaderClick);
  }
  connect(t, &CategoryTree::nodeSelected, m_art, [this](const std::optional<SelectedGame>& g) {
    m_art->selectGame(g);
    // A collection's member looks up its codes.
    if (g && g->view == SelectedGame::View::Collections && !g->id.startsWith(QLatin1Char('P')))
      m_codes->gameSelected(g->name, g->platform);
  });
  connect(t, &CategoryTree::startGame, m_art, [this](const SelectedGame& g) { m_art->startGame(g, QString()); });
  // The tree menu's video item does what the video button does.
  connect(t, &CategoryTree::searchVideo, this, [this] {
    if (auto* b = FindNamedAs<QAbstractButton>(this, QStringLiteral("btnYouTube")); b && b->isEnabled()) b->click();
  });
  for (const char* n : {"mnuCatExpand", "mnuCatCollapse", "mnuCatCopyToBuf", "mnuCatGoogle", "mnuCatYouTube"})
    if (auto* a = qobject_cast<QAction*>(control(QLatin1String(n))))
      connect(a, &QAction::triggered, t, [t, a] { t->mnuCatClick(a); });
  for (const char* n : {"mnuAddMultiGame", "mnuDeleteMultiGame", "mnuAddGame", "mnuEditMultiGame",
                        "mnuRestoreMultigame", "mnuMoveUp", "mnuMoveDown"})
    if (auto* a = qobject_cast<QAction*>(control(QLatin1String(n))))
      connect(a, &QAction::triggered, t, [t, a] { t->mnuMultiGameClick(a); });
  if (auto* pm = qobject_cast<QMenu*>(control(QStringLiteral("pmMultigame"))))
    connect(pm, &QMenu::aboutToShow, t, &CategoryTree::pmMultigamePopup);
}

// The art page: the start button and the start requests of the menus reach
// the game the current view selects.
void TMainForm::connectArtPanel() {
  connect(m_art, &ArtPanel::startRequested, m_art,
          [this](const QString& emulator) {
            // In the collections view the start takes the tree's member.
            const bool members = m_gameList->view() == GameListController::View::Multigame;
            m_art->startGame(members ? m_catTree->selection() : m_gameList->startSelection(), emulator);
          });
  if (auto* mnuEmu = qobject_cast<QAction*>(control(QStringLiteral("mnuEmu"))))
    connect(mnuEmu, &QAction::triggered, m_art, [this] { m_art->btnPlayClick(); });
  // The screenshot choices of the view options.
  if (auto* options = qobject_cast<TabOptions*>(page(QStringLiteral("tsOptions"))))
    m_art->setThumbChoiceSource([options = QPointer<TabOptions>(options)] {
      return options ? ArtPanel::ThumbChoice{options->thumbsShown(), options->thumbCount()} : ArtPanel::ThumbChoice{};
    });
}

// The emulators page: "Open in emulator" items start the selected game; the
// configure button opens the network-play, cores and DOSBox windows, whose
// choices become the selected emulator's arguments.
void TMainForm::connectEmulatorsTab() {
  connect(m_emulators, &TabEmulators::startGameRequested, m_art,
          [this](const QString& emulator) { m_art->btnPlayClick(emulator); });
  connect(m_emulators, &TabEmulators::netplayWindowRequested, m_emulatorWindows, &EmulatorWindows::openNetplay);
  connect(m_emulators, &TabEmulators::coresWindowRequested, m_emulatorWindows, &EmulatorWindows::openCores);
  connect(m_emulators, &TabEmulators::dosBoxWindowRequested, m_emulatorWindows, &EmulatorWindows::openDosBox);
  connect(m_emulatorWindows, &EmulatorWindows::argumentsChosen, m_emulators, &TabEmulators::setEmulatorArguments);
}

// The codes page follows the game selected on the main page, and renders
// its page again in the colours of a new skin. Its copy menu serves the
// chat's message page too.
void TMainForm::connectCodes() {
  connect(m_gameList, &GameListController::gameSelected, m_codes,
          [this](const TListRec&, int platform, const QString& caption) { m_codes->gameSelected(caption, platform); });
  connect(m_gameList, &GameListController::listRebuilt, m_codes, [this] { m_codes->gameUnselected(); });
  connect(m_skins, &SkinManager::skinApplied, m_codes, [this] { m_codes->tvGGListChange(m_codes->selectedNode()); });
  if (auto* online = qobject_cast<TabOnline*>(page(QStringLiteral("tsOnline"))))
    m_codes->shareCopyMenu(online->messageView());
}

// Options that act at once on other parts of the program.
void TMainForm::connectOptions() {
  for (const char* n : {"cbb7zCompression", "cbb7zBlockSize", "cbb7zDictSize"})
    if (auto* c = FindNamedAs<QComboBox>(this, QLatin1String(n)))
      connect(c, &QComboBox::currentIndexChanged, this, [this] { SetCompressionSettings(ReadCompressionSettings(this)); });
  m_settings->connectControls();
  m_extColors->connectControls();
  connect(m_settings, &SettingsHandlers::restartRequested, this, [this] { RestartProgram(); });
  connect(m_settings, &SettingsHandlers::languageChosen, this, [this](int index) {
    auto* menu = FindNamedAs<QMenu>(this, QStringLiteral("mnuMenuLang"));
    const QList<QAction*> items = menu ? menu->actions() : QList<QAction*>();
    if (index >= 0 && index < items.size()) btnSelLang(items.at(index));
  });
  connect(m_settings, &SettingsHandlers::columnsChanged, m_gameList, &GameListController::optionColumnsChanged);
  connect(m_settings, &SettingsHandlers::reselectRequested, m_gameList, &GameListController::reselectGame);
  connect(m_settings, &SettingsHandlers::searchHistoryChanged, m_gameList, &GameListController::ShowLogSearch);
  auto repaintLists = [this] {
    for (const char* n : {"lvGames", "lvFiles"})
      if (auto* v = FindNamedAs<QAbstractItemView>(m_library, QLatin1String(n))) v->viewport()->update();
  };
  connect(m_settings, &SettingsHandlers::listsRepaint, this, repaintLists);
  connect(m_extColors, &ExtColorEditor::listsRepaint, this, repaintLists);
}

// The platforms page: a confirmed switch-off removes the platform's data;
// its panels take the colours of a new skin.
void TMainForm::connectPlatformsTab() {
  connect(m_platforms, &TabPlatforms::platformRemovalConfirmed, this, &StartKillPlatform);
  connect(m_skins, &SkinManager::skinApplied, m_platforms, &TabPlatforms::ApplySkinColors);
}

// The database page: a finished clear job rebuilds the game list. Its
// scrape requests (scrapeRequested) go to the scraper.
void TMainForm::connectDatabaseTab() {
  connect(m_database, &TabDatabase::catalogCleared, m_gameList, &GameListController::ShowFiles);
}

// Broadcasts of the workers.
// The database tab's get-data button starts a scraper run with the
// options the tab read from its controls.
void TMainForm::connectScraper() {
  connect(m_database, &TabDatabase::scrapeRequested, this, [](const ScraperOptions& options) { StartScraper(options); });
}

// A double-click on a game of the archive view opens the game editor for
// that game; the art panel shows the art the editor changed.
void TMainForm::connectEditor() {
  connect(m_gameList, &GameListController::editGame, this,
          [this](const TListRec& rec, int platform, const QString& caption) {
            EditTarget target;
            target.id = rec.id.toLongLong();
            target.platform = platform;
            target.caption = caption;
            target.archived = rec.b;
            target.one = rec.one;
            auto* myRate = FindNamedAs<QCheckBox>(this, QStringLiteral("chkMyRate"));
            auto* editor = new TEditForm(this, target, myRate && myRate->isChecked());
            SetEditLang(editor);
            connect(editor, &TEditForm::artChanged, m_art, [this] { m_art->showArt(false); });
            editor->show();
          });
}

void TMainForm::connectAppEvents() {
  connect(&appEvents(), &AppEvents::catalogChanged, m_gameList, &GameListController::catalogChanged);
}

// The video page and the player controls under the list area; the player
// timer steps the video while its Tag is 0.
void TMainForm::connectVideo() {
  TYouTube* v = m_video;
  m_tabVideo->setPlaylistModel(v->playlistModel(), new PlayButtonDelegate(m_tabVideo));
  auto button = [this](const char* n) { return FindNamedAs<QAbstractButton>(this, QLatin1String(n)); };
  connect(m_tmrMPV, &QTimer::timeout, v, &TYouTube::playerTimerStep);
  connect(button("btnYouTubeClose"), &QAbstractButton::clicked, v, &TYouTube::ClosePlayer);
  connect(FindNamedAs<ImageLabel>(this, QStringLiteral("imgMPVPause")), &ImageLabel::clicked, v, &TYouTube::MPVPlayPause);
  auto* timeLine = FindNamedAs<QSlider>(this, QStringLiteral("tbMPVTimeLine"));
  connect(timeLine, &QSlider::sliderPressed, v, [v] { v->isSeekingByUser = true; });
  connect(timeLine, &QSlider::sliderReleased, v, &TYouTube::seekToSlider);
  new TimeLineSeek(timeLine);  // a click anywhere on the slider takes the handle there
  connect(FindNamedAs<QSlider>(this, QStringLiteral("tbMPVVolume")), &QSlider::valueChanged, v, &TYouTube::MPVVolumeChange);
  connect(FindNamedAs<QComboBox>(this, QStringLiteral("cbbMPVAspectRatio")), &QComboBox::activated, v,
          &TYouTube::MPVAspectRatio);
  connect(button("btnYouTubeDownload"), &QAbstractButton::clicked, v, &TYouTube::Download);
  connect(button("btnYouTubeScr"), &QAbstractButton::clicked, v, [this, v] {
    // The screenshot belongs to the selected game; without one, to the video.
    const auto game = m_gameList->artSelection();
    const bool cat = m_gameList->view() == GameListController::View::Cat;
    v->MPVSnapShot(game ? game->platform : v->YTI.Pl, game ? game->name : CleanFileName(v->YTI.Title),
                   cat ? QStringLiteral("CAT") : QStringLiteral("BASE"));
  });
  connect(v, &TYouTube::screenshotAdded, m_art, [this] { m_art->selectGame(m_gameList->artSelection()); });
  // The art page's search button rests while the player is open.
  if (auto* search = button("btnYouTube")) {
    connect(v, &TYouTube::playerOpened, search, [search] { search->setEnabled(false); });
    connect(v, &TYouTube::playerClosed, search, [search] { search->setEnabled(true); });
  }
  connect(button("btnYouTubeAddToPlaylist"), &QAbstractButton::clicked, v,
          [v] { v->PlayListAdd(v->YTI.Code.isEmpty() ? v->YTI.Source : v->YTI.Code, v->YTI.Title); });
  connect(button("btnYouTubeOpen"), &QAbstractButton::clicked, v, &TYouTube::openInBrowser);
  connect(button("btnYouTubeDownloadAll"), &QAbstractButton::clicked, v, &TYouTube::DownloadPlayList);
  connect(button("btnYouTubeDLUpdate"), &QAbstractButton::clicked, v, &TYouTube::UpdateTools);
  // The Windows player-library download has no place here.
  if (auto* b = button("btnUpdateVLC")) b->hide();
  auto* list = FindNamedAs<QAbstractItemView>(this, QStringLiteral("lvYouTubePlaylist"));
  connect(list, &QAbstractItemView::clicked, v, [v](const QModelIndex& i) {
    if (i.column() == 1) v->PlayListPlay(i.row());
  });
  connect(list, &QAbstractItemView::doubleClicked, v, [v](const QModelIndex& i) { v->PlayListPlay(i.row()); });
  // Queued: the rename rebuilds the model, which must not happen while the
  // editor is still handing over its text.
  connect(v->playlistModel(), &VideoPlaylistModel::titleEdited, v,
          [v](int row, const QString& s) { v->PlaylistEdited(row, s); }, Qt::QueuedConnection);
  auto* pmYouTube = FindNamedAs<QMenu>(this, QStringLiteral("pmYouTube"));
  connect(pmYouTube, &QMenu::aboutToShow, v, [this] {
    if (auto* a = qobject_cast<QAction*>(control(QStringLiteral("mnuYouTubeLink"))))
      a->setEnabled(QApplication::clipboard()->text().contains(QStringLiteral("watch?v=")));
  });
  for (const char* n : {"mnuYouTubePLDelete", "mnuYouTubePLEdit", "mnuYouTubeLink", "mnuYouTubeSimilar"})
    if (auto* a = qobject_cast<QAction*>(control(QLatin1String(n))))
      connect(a, &QAction::triggered, v, [v, n] { v->PlayListMenu(QLatin1String(n)); });
  connect(FindNamedAs<QComboBox>(this, QStringLiteral("cbbYouTubePlaylist")), &QComboBox::currentIndexChanged, v,
          [v] { v->ShowPlayList(QString()); });
  connect(m_tabVideo, &TabVideo::firstShown, v, [v] { v->ShowPlayList(QString()); });
  connectVideoSearch();
}

// The video search: the art tab's button, the lists' menu items and the
// search bar's video button search the site; the playlist bar's button loads
// the default playlist; the thumbnail box scrolls by the wheel; the video
// object's searches and the end of a thumbnail's video reach it. The video
// options' two default buttons fill their edits.
void TMainForm::connectVideoSearch() {
  TYouTube* v = m_video;
  VideoSearch* search = m_videoSearch;
  for (const char* n : {"btnYouTube", "btnYouTubeDefalutPlayList"})
    if (auto* b = FindNamedAs<QAbstractButton>(this, QLatin1String(n)))
      connect(b, &QAbstractButton::clicked, search, [search, b] { search->searchClicked(b); });
  for (const char* n : {"mnuYouTube", "mnuYouTubeArch"})
    if (auto* a = qobject_cast<QAction*>(control(QLatin1String(n))))
      connect(a, &QAction::triggered, search, [search, a] { search->searchClicked(a); });
  connect(m_gameList, &GameListController::searchYouTube, search, [v, search](const QString& text) {
    v->YTI.NoPlay = true;
    search->ShowPlayListSearch(text);
  });
  connect(v, &TYouTube::searchRequested, search, &VideoSearch::ShowPlayListSearch);
  connect(v, &TYouTube::thumbnailVideoEnded, search, &VideoSearch::playNextThumb);
  if (auto* box = FindNamedAs<QAbstractScrollArea>(this, QStringLiteral("scrlbxYouTubePlayList")))
    box->viewport()->installEventFilter(search);
  // A visit of the page shows the default playlist unless a search fills
  // the box: looked at once the event that showed the page is over (the
  // search buttons show the page before they search).
  connect(m_tabVideo, &TabVideo::shown, search, [this, search] {
    QTimer::singleShot(0, search, [this, search] {
      if (m_tpMain->currentWidget() == m_tabVideo) search->PageShown();
    });
  });
  for (const char* n : {"btnYTDLPDef", "btnMPVDef"})
    if (auto* b = FindNamedAs<QAbstractButton>(this, QLatin1String(n)))
      connect(b, &QAbstractButton::clicked, m_videoOptions, [this, b] { m_videoOptions->setDefault(b); });
}

// The music tab: its buttons, bars, lists and menu reach the music player
// (made by the start-up, after these connections); the player timer steps it
// while its Tag is not 0; showing the page lists the playlist and the
// selected game's music, and so does selecting a game in the archive view.
void TMainForm::connectMusic() {
  for (const char* n : {"tbMusicVol", "tbMusicTimeLine"})
    if (auto* bar = FindNamedAs<QSlider>(this, QLatin1String(n)))
      connect(bar, &QAbstractSlider::actionTriggered, this, [bar] {
        if (MusicObj) MusicObj->trackBarMoved(bar);
      });
  for (const char* n : {"imgMusicPause", "imgMusicStop", "imgMusicPrev", "imgMusicNext", "imgMusicAddPlaylist"})
    if (auto* img = FindNamedAs<ImageLabel>(this, QLatin1String(n)))
      connect(img, &ImageLabel::clicked, this, [img] {
        if (MusicObj) MusicObj->PlayPause(img);
      });
  if (auto* del = qobject_cast<QAction*>(control(QStringLiteral("mnuMusicPlayListDel"))))
    connect(del, &QAction::triggered, this, [del] {
      if (MusicObj) MusicObj->PlayListMenu(del);
    });
  connect(m_tmrMPV, &QTimer::timeout, this, [] {
    if (MusicObj) MusicObj->playerTimerStep();
  });
  if (auto* tracks = FindNamedAs<QTreeWidget>(this, QStringLiteral("lvMusicTrackList")))
    connect(tracks, &QTreeWidget::itemDoubleClicked, this, [tracks](QTreeWidgetItem* item) {
      if (MusicObj && item) MusicObj->trackListDblClick(tracks->indexOfTopLevelItem(item));
    });
  if (auto* playlist = FindNamedAs<QTreeWidget>(this, QStringLiteral("lvMusicPlayList"))) {
    connect(playlist, &QTreeWidget::itemDoubleClicked, this, [playlist](QTreeWidgetItem* item) {
      if (MusicObj && item) MusicObj->playListDblClick(playlist->indexOfTopLevelItem(item));
    });
    connect(playlist, &QTreeWidget::itemSelectionChanged, this, [] {
      if (MusicObj) MusicObj->playListSelected();
    });
  }
  connect(m_tpMain, &QTabWidget::currentChanged, this, [this](int index) {
    if (!MusicObj || m_tpMain->widget(index)->objectName() != QLatin1String("tsMusic")) return;
    MusicObj->ShowPlayList(QString(), QString());
    MusicObj->ShowSong();
  });
  connect(m_gameList, &GameListController::gameSelected, this, [this] {
    if (MusicObj && m_gameList->view() == GameListController::View::Archive) MusicObj->ShowSong();
  });
}

// The maintenance commands of grpAdv: one handler for the six buttons; the
// group shows only where the settings ask for it.
void TMainForm::connectMaintenance() {
  for (QAbstractButton* b : m_maintenance->buttons())
    connect(b, &QAbstractButton::clicked, m_maintenance, [this, b] { m_maintenance->btnDebugClick(b); });
  m_maintenance->offerWhenAsked(SettingsIni);
}

// The chat page, the roster and its menu, and the private window.
void TMainForm::connectChat() {
  m_chat->attach();
  // A private message's balloon opens the private window while this window is away.
  connect(m_tray, &QSystemTrayIcon::messageClicked, m_chat, [this] {
    if (Tag(m_tray) == 0 && !isVisible()) m_chat->XMPPShowPrivate(true);
  });
}

// Game sharing: the game list menu's offer, the roster menu's file send
// and the synchroniser run after the last game received.
void TMainForm::connectSharing() {
  const QPointer<QAction> sendGame = FindNamedAs<QAction>(this, QStringLiteral("mnuSendGame"));
  if (auto* menu = findChild<QMenu*>(QStringLiteral("pmArchives")))
    connect(menu, &QMenu::aboutToShow, m_chat, [this, sendGame] { m_chat->updateSendGameItem(sendGame); });
  if (sendGame)
    connect(sendGame, &QAction::triggered, m_chat, [this] { m_chat->offerGames(m_gameList->selectedArchiveGames()); });
  if (auto* item = FindNamedAs<QAction>(this, QStringLiteral("mnuXMPPSendFile")))
    connect(item, &QAction::triggered, m_chat, [this, item] { m_chat->mnuXMPPClick(item); });
  connect(m_chat, &TXMPPUnit::transferSyncRequested, m_database,
          [this](const QVector<int>& platforms) { StartSyncForTransfer(platforms, m_database->syncOptions()); });
}

// The game list's menu in the archive view: its captions when it opens, its
// items, the editor and art it asks for; the file menu's rating item.
void TMainForm::connectGameMenu() {
  if (auto* menu = findChild<QMenu*>(QStringLiteral("pmArchives")))
    connect(menu, &QMenu::aboutToShow, m_gameMenu, &GameMenu::pmArchivesPopup);
  for (const char* n : GameMenu::kItems)
    if (auto* item = FindNamedAs<QAction>(this, QLatin1String(n)))
      connect(item, &QAction::triggered, m_gameMenu, [this, item] { m_gameMenu->mnuArchivesClick(item); });
  connect(m_gameMenu, &GameMenu::editRequested, m_gameList, &GameListController::gamesDblClick);
  connect(m_gameMenu, &GameMenu::artChanged, m_art, [this] { m_art->showArt(false); });
  if (auto* item = FindNamedAs<QAction>(this, QStringLiteral("mnuRate2")))
    connect(item, &QAction::triggered, m_gameMenu, [this] {
      if (const auto file = m_gameList->startSelection()) ShowRateForm(file->name, false);
    });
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

void TMainForm::buildProgressPanel(QWidget* host) {
  m_pnlProgress = MakePanel(host, "pnlProgress");
  m_pnlProgress->setFrameShape(QFrame::StyledPanel);
  m_pnlProgress->setFixedHeight(MainFeedback::kPanelShort);
  auto* lay = new QVBoxLayout(m_pnlProgress);
  auto* lblInfo = MakeLabel(m_pnlProgress, "lblInfo", QString());
  lblInfo->setWordWrap(true);
  lay->addWidget(lblInfo);
  lay->addWidget(MakeProgressBar(m_pnlProgress, "prbBar1"));
  lay->addWidget(MakeProgressBar(m_pnlProgress, "prbBar2"));
  auto* row = new QHBoxLayout;
  row->addWidget(MakeLabel(m_pnlProgress, "lblETA", QStringLiteral("00:00:00")));
  row->addStretch(1);
  auto* chkCropLog = MakeCheck(m_pnlProgress, "chkCropLog", QStringLiteral("Не обрезать список"));
  chkCropLog->setVisible(false);
  row->addWidget(chkCropLog);
  auto* btnClearLog = MakeToolButton(m_pnlProgress, "btnClearLog", QString());
  btnClearLog->setToolButtonStyle(Qt::ToolButtonIconOnly);
  btnClearLog->setIcon(StandardIcon(QStyle::SP_DialogResetButton));
  btnClearLog->setVisible(false);
  row->addWidget(btnClearLog);
  auto* btnStop = MakeButton(m_pnlProgress, "btnStop", QStringLiteral("STOP"));
  btnStop->setMinimumWidth(110);
  row->addWidget(btnStop);
  auto* btnStopClose = MakeToolButton(m_pnlProgress, "btnStopClose", QStringLiteral("X"));
  row->addWidget(btnStopClose);
  lay->addLayout(row);
  auto* mmoLog = MakeMemo(m_pnlProgress, "mmoLog");
  mmoLog->setReadOnly(true);
  mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lay->addWidget(mmoLog, 1);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{btnStop, btnStopClose, btnClearLog})
    connect(b, &QAbstractButton::clicked, this, [this, b] { btnStopClick(b); });
  m_pnlProgress->hide();
}

void TMainForm::buildStatusBar() {
  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("stsbrBar"));
  bar->setSizeGripEnabled(true);
  setStatusBar(bar);
  m_statusText = new QLabel(bar);
  m_statusText->setObjectName(QStringLiteral("stsbrText"));
  bar->addWidget(m_statusText, 1);
  m_onlineIcon = new QLabel(bar);
  m_onlineIcon->setObjectName(QStringLiteral("stsbrOnline"));
  m_onlineIcon->setFixedWidth(23);
  m_onlineIcon->setAlignment(Qt::AlignCenter);
  bar->addPermanentWidget(m_onlineIcon);
  m_versionText = new QLabel(bar);
  m_versionText->setObjectName(QStringLiteral("stsbrVersion"));
  m_versionText->setMinimumWidth(60);
  bar->addPermanentWidget(m_versionText);
  setOnline(false);
}

void TMainForm::buildMenus() {
  m_titleBar = new QMenuBar(this);
  m_titleBar->setObjectName(QStringLiteral("titleBar"));
  setMenuBar(m_titleBar);
  auto* menu = m_titleBar->addMenu(QStringLiteral("Меню"));
  auto* profiles = MakeSubmenu(menu, "mnuMenuProfile", QStringLiteral("Профиль"));
  auto* skins = MakeSubmenu(menu, "mnuMenuSkin", QStringLiteral("Скины"));
  auto* langs = MakeSubmenu(menu, "mnuMenuLang", QStringLiteral("Язык"));
  menu->addSeparator();
  auto* exitItem = MakeItem(menu, "mnuMenuExit", QStringLiteral("Выход"), 0);
  connect(exitItem, &QAction::triggered, this, &TMainForm::ExitProgram);
  connect(profiles, &QMenu::triggered, this, &TMainForm::OnProfileChange);
  connect(skins, &QMenu::triggered, this, &TMainForm::OnSkinChange);
  connect(langs, &QMenu::triggered, this, &TMainForm::btnSelLang);

  // The skin selector of the view options lists the same skins as the menu.
  if (auto* sknSelect = FindNamedAs<QComboBox>(this, QStringLiteral("sknSelect"))) {
    sknSelect->addItem(LangStr(7, QStringLiteral("No skin")));
    sknSelect->addItems(m_skins->skinList());
    sknSelect->setCurrentIndex(-1);
    connect(sknSelect, &QComboBox::activated, this, [this, sknSelect](int index) {
      if (index < 0) return;
      const QString name = index == 0 ? QString() : sknSelect->itemText(index);
      if (name.isEmpty())
        m_skins->switchOff();
      else
        m_skins->setSkin(name);
      skinChosen(name);
    });
  }
}

void TMainForm::buildTray() {
  m_tray = new QSystemTrayIcon(this);
  m_tray->setObjectName(QStringLiteral("kvicon"));
  m_tray->setIcon(windowIcon());
  SetTag(m_tray, 1);
  auto* pmTray = MakePopup(this, "pmTray");
  auto* open = MakeItem(pmTray, "mnuTrayOpen", QStringLiteral("Открыть"), 2);
  pmTray->addSeparator();
  auto* exitItem = MakeItem(pmTray, "mnuTrayExit", QStringLiteral("Выход"), 0);
  m_tray->setContextMenu(pmTray);
  connect(open, &QAction::triggered, this, [this] { ShowMainWindow(true); });
  connect(exitItem, &QAction::triggered, this, &TMainForm::ExitProgram);
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (!HideOnTaskBar) return;
    if (reason == QSystemTrayIcon::Trigger) ShowMainWindow(true);
    if (reason == QSystemTrayIcon::DoubleClick) ShowMainWindow(false);
  });
  connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
    // Tag 0 marks a private chat message, which the chat raises; 1: as a
    // click on the icon.
    if (Tag(m_tray) != 0 && HideOnTaskBar) ShowMainWindow(true);
  });
}

void TMainForm::setVersionCaptions() {
  const QString ver = QStringLiteral("v.") + AppVersion + QStringLiteral(" (") + QLatin1String(kArchWord) + QLatin1Char(')');
  setWindowTitle(QStringLiteral("Kestrel Vault ") + ver);
  m_versionText->setText(ver);
  m_tray->setToolTip(windowTitle());
}

void TMainForm::setStatusText(const QString& text) { m_statusText->setText(text); }

QString TMainForm::statusText() const { return m_statusText->text(); }

void TMainForm::setOnline(bool online) {
  if (m_onlineDrawn && online == m_online) return;
  m_online = online;
  m_onlineDrawn = true;
  m_onlineIcon->setPixmap(OnlinePixmap(online));
  m_onlineIcon->setProperty("imageIndex", online ? 72 : 71);
}

void TMainForm::tpMainChange(int index) {
  try {
    m_hints->setPause(3000);
    auto* p = qobject_cast<TabPage*>(m_tpMain->widget(index));
    if (!p) return;
    if (p->objectName() == QLatin1String("tsPlatforms")) m_hints->setPause(15000);
    p->pageShown();
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("tpMainChange: ") + QString::fromUtf8(e.what()));
  }
}

void TMainForm::tmrETATimer() {
  ++ElapsedTicks;
  m_pnlProgress->findChild<QLabel*>(QStringLiteral("lblETA"))->setText(SecondsToTime(ElapsedTicks / 10));
  if (ArchivePercent > 0) m_pnlProgress->findChild<QProgressBar*>(QStringLiteral("prbBar2"))->setValue(ArchivePercent);
  if (Tag(m_tmrETA) == 1) {
    SetTag(m_tmrETA, 0);
    m_tmrETA->stop();
    Q_EMIT startupTick();
  }
}

void TMainForm::tickStartupNow() {
  if (m_tmrETA->isActive() && Tag(m_tmrETA) == 1) tmrETATimer();
}

bool TMainForm::tmrHeartBeatTimer() {
  // StartHeartBeat never runs two beats at once.
  return StartHeartBeat();
}

void TMainForm::btnHideClick() {
  auto* btnHide = control(QStringLiteral("btnHide"));
  auto* button = qobject_cast<QWidget*>(btnHide);
  if (!m_tpMain->isHidden()) {
    m_tpMain->hide();
    SetImageIndex(btnHide, 36);
    button->setToolTip(LangStr(166, QStringLiteral("Show right panel")));
  } else {
    m_tpMain->show();
    SetImageIndex(btnHide, 35);
    button->setToolTip(LangStr(167, QStringLiteral("Hide right panel")));
  }
  for (const char* n : {"lvGames", "lvFiles"})
    if (auto* v = FindNamedAs<QAbstractItemView>(m_library, QLatin1String(n))) v->viewport()->update();
}

void TMainForm::btnStopClick(QObject* button) {
  if (!button) return;
  const QString name = button->objectName();
  if (name == QLatin1String("btnClearLog")) {
    m_pnlProgress->findChild<QPlainTextEdit*>(QStringLiteral("mmoLog"))->clear();
    return;
  }
  AbortFlag = true;
  // A chat transfer may wait on its peer or have stalled, and the flag may
  // be lowered again below before it would look: it is stopped here.
  if (GameExchange* exchange = m_chat ? m_chat->exchange() : nullptr; exchange && exchange->transferring())
    exchange->stop();
  const QString stopText = m_pnlProgress->findChild<QPushButton*>(QStringLiteral("btnStop"))->text();
  const bool closeShown = stopText == QLocale().toUpper(LangStr(25, QStringLiteral("CLOSE")));
  const bool offerWaits = name == QLatin1String("btnStop") && stopText == LangStr(184, QStringLiteral("STOP")) &&
                          XMPPTransferWait;
  if (!closeShown && name != QLatin1String("btnStopClose") && !offerWaits) return;  // the task ends itself
  if (offerWaits) {
    // Waiting for a chat user's answer is no work of its own: it ends here.
    m_tmrETA->stop();
  }
  XMPPTransferWait = false;
  // A task that still runs keeps the stop flag until it has ended.
  if (!m_tmrETA->isActive()) AbortFlag = false;
  m_feedback->closeProgressPanel();
}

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

void TMainForm::OnProfileChange(QAction* item) {
  if (!item) return;
  try {
    // The item names its file: the profile opened is exactly the one listed.
    const QString name = item->text().remove(QLatin1Char('&'));
    const QString file = item->data().toString();
    ListReady = false;
    OpenSettingsFile(file.isEmpty() ? ProfileSettingsPath(name) : file);
    ReadParams(this, m_skins, *SettingsIni);
    SetProfileName(name);
    SetGameColumns(this);
    ListReady = true;
    GetProfiles(this, name);
    applySettings();
  m_gameList->ShowFiles();
    if (m_tpMain->currentWidget() == m_emulators) m_emulators->pageShown();
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("OnProfileChange: ") + QString::fromUtf8(e.what()));
  }
}

void TMainForm::OnSkinChange(QAction* item) {
  if (!item) return;
  QString name = item->text().remove(QLatin1Char('&'));
  if (name != LangStr(7, QStringLiteral("No skin"))) {
    m_skins->setSkin(name);
  } else {
    m_skins->switchOff();
    name.clear();
  }
  skinChosen(name);
}

void TMainForm::skinChosen(const QString& name) { SkinChanged(this, m_skins, name); }

void TMainForm::btnSelLang(QAction* item) {
  if (!item) return;
  const QString file = item->data().toString();
  const QString current =
      SettingsIni ? SettingsIni->ReadString(kSettings, QStringLiteral("CurLang"), QStringLiteral("russian.ini"))
                  : QStringLiteral("russian.ini");
  // Language files are found without regard to case, so their names compare the same way.
  if (file.compare(current, Qt::CaseInsensitive) == 0) return;
  const QString text = LangStr(569, QStringLiteral("To change language you need to restart program!%N%Restart program?"))
                           .replace(QStringLiteral("%N%"), QStringLiteral("\r\n"));
  if (ShowMsg(text, LangStr(570, QStringLiteral("Change language")), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    // The menu keeps showing the language in use.
    if (auto* menu = FindNamedAs<QMenu>(this, QStringLiteral("mnuMenuLang")))
      for (QAction* a : menu->actions())
        if (a->data().toString().compare(current, Qt::CaseInsensitive) == 0) a->setChecked(true);
    item->setChecked(false);
    return;
  }
  if (SettingsIni) SettingsIni->WriteString(kSettings, QStringLiteral("CurLang"), file);
  RestartProgram();
}

void TMainForm::saveWindowSize() {
  if (!SettingsIni) return;
  SettingsIni->WriteInteger(kSettings, QStringLiteral("Width"), width());
  SettingsIni->WriteInteger(kSettings, QStringLiteral("Height"), height());
  auto* spnl2 = FindNamedAs<QWidget>(m_library, QStringLiteral("spnl2"));
  SettingsIni->WriteInteger(kSettings, QStringLiteral("FilesHeight"), spnl2 && !spnl2->isHidden() ? spnl2->height() : 0);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if ((watched == centralWidget() && t == QEvent::Resize) ||
      (watched == m_pnlProgress && (t == QEvent::Resize || t == QEvent::Show)))
    placeProgressPanel();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::placeProgressPanel() {
  QWidget* central = centralWidget();
  if (!central || !m_pnlProgress) return;
  const int h = std::min(m_pnlProgress->height(), central->height());
  const QRect r(0, central->height() - h, central->width(), h);
  if (m_pnlProgress->geometry() != r) m_pnlProgress->setGeometry(r);
  m_pnlProgress->raise();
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

// The file menu (pmGames) of the file list and of the file and favourites
// views; the list rows and the mapper filter name NES boards with the
// header unit's table.
void TMainForm::connectFileMenu() {
  SetNesMapperNameFn(&NesMapperName);
  m_fileMenu = new FileMenu(this, m_gameList, m_library, WindowListOptions(this));
  auto* pmGames = qobject_cast<QMenu*>(control(QStringLiteral("pmGames")));
  if (!pmGames) return;
  connect(pmGames, &QMenu::aboutToShow, m_fileMenu, [this] { m_fileMenu->pmGamesPopup(); });
  connect(m_fileMenu, &FileMenu::emulatorsWanted, m_emulators,
          [this](int platform) { m_emulators->ShowEmuls(platform, false); });
  for (const char* n : {"mnuTitle", "mnuCDVDStruct", "mnuHex", "mnuRomInfo", "mnuExtractFile", "mnuDelete",
                        "mnuFileRename", "mnuFav", "mnuBuf", "mnuPRGCHR", "mnuCopy"})
    if (auto* a = qobject_cast<QAction*>(control(QLatin1String(n))))
      connect(a, &QAction::triggered, m_fileMenu, [this, a] { m_fileMenu->mnuGamesClick(a); });
}

}  // namespace kv
