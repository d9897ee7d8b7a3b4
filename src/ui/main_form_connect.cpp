// The main window's wiring: one connect function per part (the game list,
// its menus and tree, the art panel, every page, the video and the music,
// the scraper and the editor, the maintenance group, the chat and game
// sharing), so that who talks to whom reads in this one file.
#include "ui/main_form.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QSystemTrayIcon>
#include <QTreeWidget>

#include "core/app_events.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/rom_header.h"
#include "ui/art/art_panel.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/edit_form.h"
#include "ui/dialogs/emulator_windows.h"
#include "ui/game_list/category_tree.h"
#include "ui/game_list/file_menu.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/game_list/game_menu.h"
#include "ui/lang_texts.h"
#include "ui/library_panel.h"
#include "ui/main_form_list_options.h"
#include "ui/music/music_player.h"
#include "ui/presentation/list_presentation.h"
#include "ui/presentation/platform_controls.h"
#include "ui/settings/ext_color_editor.h"
#include "ui/settings/settings_handlers.h"
#include "ui/settings/window_options.h"
#include "ui/skin_manager.h"
#include "ui/tabs/maintenance_commands.h"
#include "ui/tabs/tab_codes.h"
#include "ui/tabs/tab_database.h"
#include "ui/tabs/tab_emulators.h"
#include "ui/tabs/tab_online.h"
#include "ui/tabs/tab_options.h"
#include "ui/tabs/tab_platforms.h"
#include "ui/tabs/tab_video.h"
#include "ui/video/time_line_seek.h"
#include "ui/video/video_options.h"
#include "ui/video/video_playlist_model.h"
#include "ui/video/you_tube.h"
#include "ui/video/you_tube_search.h"
#include "ui/widgets/image_label.h"
#include "workers/kill_platform.h"

namespace kv {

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

// The database page: a finished clear job rebuilds the game list; a
// platform whose data was removed shows as not installed. Its scrape
// requests (scrapeRequested) go to the scraper.
void TMainForm::connectDatabaseTab() {
  connect(m_database, &TabDatabase::catalogCleared, m_gameList, &GameListController::ShowFiles);
  connect(&appEvents(), &AppEvents::platformRemoved, m_database, &TabDatabase::platformRemoved);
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
