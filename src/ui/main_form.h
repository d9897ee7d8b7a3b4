#pragma once
// TMainForm: the main window and the program's one composition root. It
// creates the library panel on the left (grpGames), the page control tpMain
// with one page class per page, the progress panel, the status bar, the
// title-bar menu, the tray icon, the timers and the controllers behind them
// (createComponents, main_form.cpp), then wires each part in one connect
// function of its own (main_form_connect.cpp), so that who talks to whom
// reads in one file. Its parts get WindowServices and their collaborators
// when it creates them and never include this header. Its own handlers (page
// changes, hiding to the tray, the two core timers, the right-panel button,
// the stop buttons of the progress panel, the profile, skin and language
// menus) are in main_form_chrome.cpp; the real close and restart in
// main_form.cpp. Controls whose work the program does not do yet stay
// disabled (pending_controls.h). Lives on the main thread from start-up to
// the end.
#include <QMainWindow>
#include <memory>

#include "ui/window_services.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace kv {

class StatusLabel;

class ArtPanel;
class ExtColorEditor;
class GameListController;
class GameMenu;
class CategoryTree;
class SettingsHandlers;
class TabDatabase;
class TabPlatforms;
class HintManager;
class TabCodes;
class TabEmulators;
class FileMenu;
class EmulatorWindows;
class WindowDialogs;
class LibraryPanel;
class MaintenanceCommands;
class MainFeedback;
class SkinManager;
class TabPage;
class TabVideo;
class TYouTube;
class VideoOptions;
class VideoSearch;
class TXMPPUnit;

class TMainForm final : public QMainWindow, public WindowServices {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  QTabWidget* tpMain() const { return m_tpMain; }
  QTimer* tmrETA() const { return m_tmrETA; }
  QTimer* tmrHeartBeat() const { return m_tmrHeartBeat; }
  QTimer* tmrMPV() const { return m_tmrMPV; }
  QFrame* pnlProgress() const { return m_pnlProgress; }
  MainFeedback* feedback() const override { return m_feedback.get(); }
  QSystemTrayIcon* trayIcon() const override { return m_tray; }
  LibraryPanel* libraryPanel() const { return m_library; }
  // The handlers and models of the game and file lists.
  GameListController* gameList() const { return m_gameList; }
  CategoryTree* categoryTree() const { return m_catTree; }
  SkinManager* skinManager() const { return m_skins; }
  HintManager* hintManager() const { return m_hints; }
  ArtPanel* artPanel() const { return m_art; }
  // The video object (YouTubeObj): player, playlist and downloads.
  TYouTube* video() const { return m_video; }
  // The video site's search and its thumbnails on the video page.
  VideoSearch* videoSearch() const { return m_videoSearch; }
  MaintenanceCommands* maintenance() const { return m_maintenance; }
  // The chat (XMPPObj).
  TXMPPUnit* chat() const { return m_chat; }
  QMenuBar* titleBar() const { return m_titleBar; }
  // The page of tpMain with that object name ("tsMain" …), or null.
  TabPage* page(const QString& name) const;
  // The named control of this window (menus included, secondary windows not).
  QObject* control(const QString& name) const;

  // WindowServices.
  QWidget* windowWidget() override { return this; }
  QString currentPageName() const override;
  void showPage(const QString& name) override;
  bool skinActive() const override;
  void pauseHints(int ms) override;
  void addStatusWidget(QWidget* widget) override;

  // The version texts of the caption, the status bar and the tray icon.
  void setVersionCaptions();
  // Status bar panel 0.
  void setStatusText(const QString& text) override;
  QString statusText() const override;
  // The last heartbeat's answer, drawn in status bar panel 1 when it changes.
  void setOnline(bool online);
  bool isOnline() const { return m_online; }

  // Shows and raises the window (and the secondary windows that were open),
  // or hides it; where the desktop has no tray the window is minimised
  // instead, so that it stays reachable.
  void ShowMainWindow(bool show) override;
  // A real exit: the exit flag is set and the window closed.
  void ExitProgram() override;
  // Writes the settings file, starts the program again with "r" and closes
  // this window for real. Returns false (and closes nothing) when the new
  // process could not be started.
  bool RestartProgram();
  // The program a restart starts (the running executable unless changed).
  void setRestartProgram(const QString& program) { m_restartProgram = program; }

  // After the settings were read: the options that act on other parts
  // (compression of new archives) and offline mode's disabled controls.
  void applySettings();
  // The first tick of the start-up timer: the game list is filled.
  void firstTick();
  // Runs the start-up timer's tick now, while the timer still carries the
  // start-up mark (nothing otherwise): the start need not wait out the
  // timer's interval once the window has been painted.
  void tickStartupNow();
  // The answer of the start-up heartbeat (whether the maker's server answered).
  void firstHeartBeat(bool online);
  // Frees the music player, the video search and the video object (the
  // update replaces their libraries); the controls that reach them find
  // none afterwards.
  void releaseMedia();

  // Handlers of the menus (public so that the menu builders attach them).
  void OnProfileChange(QAction* item);
  void OnSkinChange(QAction* item);
  void btnSelLang(QAction* item);
  void btnHideClick();
  void btnStopClick(QObject* button);

  // The heartbeat timer's work: one heartbeat on the heartbeat thread unless
  // the last one still runs. Returns whether one was started.
  bool tmrHeartBeatTimer();

 Q_SIGNALS:
  // The first tick of tmrETA after start-up: the game list is to be filled.
  void startupTick();
  // The window accepted a real close: the program ends.
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createComponents();
  void startUpdateCheck();
  void connectShell();
  void connectGameList();
  void connectArtPanel();
  void connectEmulatorsTab();
  void connectCodes();
  void connectOptions();
  void connectPlatformsTab();
  void connectDatabaseTab();
  void connectAppEvents();
  void connectVideo();
  void connectVideoSearch();
  void connectScraper();
  void connectEditor();
  void connectMusic();
  void connectMaintenance();
  void connectChat();
  void connectSharing();
  void connectFileMenu();
  void connectGameMenu();
  void connectCategoryTree();
  void skinChosen(const QString& name);
  void buildProgressPanel(QWidget* host);
  void placeProgressPanel();
  void buildStatusBar();
  void buildMenus();
  void buildTray();
  void tpMainChange(int index);
  void tmrETATimer();
  void saveWindowSize();

  QTabWidget* m_tpMain = nullptr;
  LibraryPanel* m_library = nullptr;
  GameListController* m_gameList = nullptr;
  FileMenu* m_fileMenu = nullptr;
  GameMenu* m_gameMenu = nullptr;
  CategoryTree* m_catTree = nullptr;
  ArtPanel* m_art = nullptr;
  TabEmulators* m_emulators = nullptr;
  TabVideo* m_tabVideo = nullptr;
  TYouTube* m_video = nullptr;
  VideoOptions* m_videoOptions = nullptr;
  VideoSearch* m_videoSearch = nullptr;
  // The update check runs once per start, after the start-up timer's first
  // tick and the first heartbeat, when that found the server.
  bool m_updateCheckStarted = false;
  bool m_firstTickDone = false;
  bool m_firstBeatOnline = false;
  TabCodes* m_codes = nullptr;
  MaintenanceCommands* m_maintenance = nullptr;
  EmulatorWindows* m_emulatorWindows = nullptr;
  TXMPPUnit* m_chat = nullptr;
  TabPlatforms* m_platforms = nullptr;
  TabDatabase* m_database = nullptr;
  SettingsHandlers* m_settings = nullptr;
  ExtColorEditor* m_extColors = nullptr;
  std::unique_ptr<WindowDialogs> m_dialogs;
  QString m_restartProgram;
  QTimer* m_tmrETA = nullptr;
  QTimer* m_tmrHeartBeat = nullptr;
  QTimer* m_tmrMPV = nullptr;
  QFrame* m_pnlProgress = nullptr;
  StatusLabel* m_statusText = nullptr;
  QLabel* m_onlineIcon = nullptr;
  QLabel* m_versionText = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
  QMenuBar* m_titleBar = nullptr;
  SkinManager* m_skins = nullptr;
  HintManager* m_hints = nullptr;
  std::unique_ptr<MainFeedback> m_feedback;
  QList<QWidget*> m_hiddenWindows;
  bool m_online = false;
  bool m_onlineDrawn = false;
  bool m_shownOnce = false;
};

}  // namespace kv
