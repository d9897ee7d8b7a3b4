#include "ui/video/you_tube.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlatformSurfaceEvent>
#include <QProgressBar>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/server_urls.h"
#include "media/mpv_player.h"
#include "media/video_files.h"
#include "ui/control_kinds.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/image_lists.h"
#include "ui/presentation/platform_controls.h"
#include "ui/video/video_options.h"
#include "ui/video/video_playlist_model.h"
#include "ui/widgets/image_label.h"
#include "ui/window_services.h"
#include "workers/video_download.h"

namespace kv {

namespace {

// The full-screen window: borderless, black, on top; any key closes it.
class FullScreenWindow final : public QDialog {
 public:
  explicit FullScreenWindow(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("MPVFullScreen"));
    setStyleSheet(QStringLiteral("background: black;"));
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!e->text().isEmpty() || e->key() == Qt::Key_Escape) accept();
  }
};

}  // namespace

TYouTube::TYouTube(WindowServices* services, QWidget* playerArea, QWidget* page, QTimer* tick,
                   GameListController* list, const VideoOptions* options)
    : QObject(services->windowWidget()),
      m_services(services),
      m_playerArea(playerArea),
      m_page(page),
      m_tick(tick),
      m_gameList(list),
      m_options(options),
      m_mpv(std::make_unique<MpvPlayer>()),
      m_model(new VideoPlaylistModel(this)) {}

TYouTube::~TYouTube() {
  // The window is going: no questions now, every download ends.
  if (m_current) m_current->stop();
  if (m_barOwner) m_barOwner->stop();
  if (Tag(tickTimer()) == 0) tickTimer()->stop();
  m_mpv->destroy();
  delete m_disp;
  delete m_wait;
}

QWidget* TYouTube::ctrl(const char* name) const {
  if (auto* w = FindNamedAs<QWidget>(m_playerArea, QLatin1String(name))) return w;
  return FindNamedAs<QWidget>(m_page, QLatin1String(name));
}

QWidget* TYouTube::mainPanel() const {
  if (!m_host) m_host = ctrl("MainPanel");
  return m_host;
}

QString TYouTube::watchUrl(const QString& code) const { return ServiceUrl(WebService::VideoSite) + WatchPath(code); }

// ---- guards ---------------------------------------------------------------

bool TYouTube::isOnline(bool showAlert) {
  const QUrl url(ServiceUrl(WebService::VideoSite));
  const int port = SettingsIni ? SettingsIni->ReadInteger(kSettings, QStringLiteral("YouTubeCheckPort"), 80) : 80;
  const QString ip = HostToIP(url.host());
  const bool ok = !ip.isEmpty() && PortOpen(port, ip);
  if (!ok && showAlert) {
    const QString t = LangStr(604, QStringLiteral("No connection"));
    ShowMsg(t + QLatin1Char(' ') + LangStr(605, QStringLiteral("to server !!!")) + QStringLiteral("\r\n") +
                LangStr(606, QStringLiteral("Please try again later.")),
            t, MB_OK | MB_ICONWARNING);
  }
  return ok;
}

bool TYouTube::IsDownload() {
  if (!m_bar) return false;
  const QString t = LangStr(78, QStringLiteral("Downloading in progress"));
  // Text 79 is the progress panel's "Stop process": the question asks
  // about the download by the download button's own words.
  const int a = ShowMsg(t + QStringLiteral(" !\r\n") + LangStr(213, QStringLiteral("Stop downloading")) +
                            QStringLiteral(" ?"),
                        t, MB_YESNO | MB_ICONQUESTION);
  if (a != IDYES) return true;
  // The user stops the download that runs (and a whole-playlist run with
  // it); the job that asks goes on with its own flag clear.
  if (m_barOwner) m_barOwner->stop();
  if (m_current) m_current->stop();
  stopPlaylistRun();
  return false;
}

// ---- player ---------------------------------------------------------------

void TYouTube::openPanel() {
  SetFilterEnabled(m_services->windowWidget(), false, true);
  Q_EMIT playerOpened();
  m_services->showPage(QStringLiteral("tsYouTube"));
  if (auto* b = ctrl("btnYouTubeClose")) b->show();
  QWidget* host = mainPanel();
  auto* disp = new QWidget(host);
  disp->setObjectName(QStringLiteral("Disp"));
  disp->setAutoFillBackground(true);
  QPalette pal = disp->palette();
  pal.setColor(QPalette::Window, Qt::black);
  disp->setPalette(pal);
  // The player draws into the panel's own window.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    disp->setAttribute(Qt::WA_NativeWindow);
    disp->setAttribute(Qt::WA_DontCreateNativeAncestors);
  }
  disp->installEventFilter(this);
  host->installEventFilter(this);
  m_disp = disp;
  // An empty game list hides the list area behind its "empty" label: the
  // player shows it again while it is open (and a list rebuilt meanwhile
  // does not hide it).
  if (auto* empty = ctrl("lblEmpty")) m_listEmpty = !empty->isHidden();
  connect(m_gameList, &GameListController::listRebuilt, this, &TYouTube::listRebuilt,
          static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
  showPlayerArea();
  if (auto* w = ctrl("spnl2")) w->hide();
  if (auto* w = ctrl("spltr1")) w->hide();
  if (auto* w = ctrl("pnlMPVControls")) w->show();
}

void TYouTube::showPlayerArea() {
  QWidget* host = mainPanel();
  if (!m_disp || m_disp->parentWidget() != host) return;
  if (auto* empty = ctrl("lblEmpty")) empty->hide();
  host->show();
  m_disp->setGeometry(host->rect());
  m_disp->show();
  m_disp->raise();
  if (m_wait) m_wait->raise();
}

void TYouTube::listRebuilt(int count) {
  // Queued: the list has set its own area's visibility by now.
  m_listEmpty = count == 0;
  showPlayerArea();
}

void TYouTube::setupOptions() {
  MpvPlayer& p = *m_mpv;
  // The GPU output first; where the desktop offers no OpenGL (a virtual
  // machine, a plain X server) mpv falls back to drawing through X11.
  p.SetOption(QStringLiteral("vo"), QStringLiteral("gpu,x11"));
  // Through OpenGL only. Where no GPU answers, mpv goes on to its Vulkan
  // contexts, and the one that takes over the whole display, failing,
  // closes descriptor 0 when the player ends: a descriptor it never opened,
  // by then any of the program's files or connections (the X connection
  // broke on the next play). A player embedded in a window has no use for
  // the display context anyway; the user's options may still choose Vulkan.
  p.SetOption(QStringLiteral("gpu-api"), QStringLiteral("opengl"));
  MPVVolumeChange();
  p.SetOption(QStringLiteral("keep-open"), QStringLiteral("always"));
  p.SetOption(QStringLiteral("script-opts"), QStringLiteral("ytdl_hook-ytdl_path=") + YtDlpPath());
  if (ProxyOn) {
    const ProxySettings proxy = CurrentProxy();
    // In process: the whole address; the hook's yt-dlp gets it from the
    // environment, so no password stands on its command line.
    p.SetOption(QStringLiteral("http-proxy"), ProxyUrlStr);
    if (proxy.hasAuth()) {
      const QByteArray env = ProxyUrlForEnvironment().toUtf8();
      for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) qputenv(v, env);
    } else {
      p.SetOption(QStringLiteral("ytdl-raw-options"), QStringLiteral("proxy=[%1]").arg(ProxyUrlWithoutAuth()));
    }
  }
  for (const auto& [name, value] : ParseUserOptions(m_options->playerOptions(), TempDir())) p.SetOption(name, value);
  const QString format = m_options->downloadFormat();
  if (!format.isEmpty()) p.SetOption(QStringLiteral("ytdl-format"), format);
  // Clicks and keys stay with the program's panel.
  p.SetOption(QStringLiteral("input-default-bindings"), QStringLiteral("no"));
  p.SetOption(QStringLiteral("input-cursor"), QStringLiteral("no"));
  // The player's own on-screen parts are never shown here: their scripts
  // need not load (the stream hook still does).
  for (const char* s : {"osc", "load-stats-overlay", "load-console", "load-auto-profiles"})
    p.SetOption(QLatin1String(s), QStringLiteral("no"));
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    p.SetOptionInt64(QStringLiteral("wid"), static_cast<qint64>(m_disp->winId()));
}

void TYouTube::leaveWindow() {
  // Qt replaces the panel's native window when the panel moves between
  // windows (into the full-screen window and back). The player's own window
  // lies inside it and cannot be handed to another: the player ends while
  // its window still exists (ended after it, it would act on a window that
  // is gone, which ends the program) and starts again in the new window at
  // the same place.
  if (!m_mpv->hasHandle()) return;
  m_resumeAt = std::max(0.0, m_mpv->GetPropertyDouble(QStringLiteral("time-pos")));
  m_resumePaused = m_mpv->GetPropertyBool(QStringLiteral("pause"));
  m_mpv->destroy();
}

void TYouTube::followNewWindow() {
  if (m_resumeAt < 0 || !m_disp || !m_disp->internalWinId() || m_mpv->hasHandle()) return;
  const double at = m_resumeAt;
  m_resumeAt = -1;
  if (!m_mpv->create()) return;
  setupOptions();
  if (!m_mpv->initialize()) {
    AddErr(QStringLiteral("TYouTube: the player did not start again"), QStringLiteral("error"));
    return;
  }
  if (m_resumePaused) m_mpv->SetProperty(QStringLiteral("pause"), QStringLiteral("yes"));
  const int rc = m_mpv->SetCommand({QStringLiteral("loadfile"), YTI.Source, QStringLiteral("replace"),
                                    QStringLiteral("start=") + QString::number(at, 'f', 3)});
  if (rc < 0) AddErr(QStringLiteral("TYouTube.Play: ") + m_mpv->errorText(rc), QStringLiteral("error"));
  SetTag(tickTimer(), 0);
  tickTimer()->start();
}

void TYouTube::PreparePlay() {
  try {
    QString error;
    if (!m_mpv->LoadLib(&error)) {
      AddErr(error, QStringLiteral("mpv"));
      AddErr(QStringLiteral("PreparePlay: libmpv is not available"), QStringLiteral("error"));
      // No player can start: the panel with its controls would only pretend
      // to play (and keep the filter bar locked), so it stays closed and the
      // status line says why.
      if (m_disp) closePanel();
      sMsg(LangStr(1031, QStringLiteral("Videos cannot be played: the player library libmpv.so.2 could not be loaded "
                                        "(Debian package libmpv2, for the 32-bit program libmpv2:i386)")));
      return;
    }
    if (!m_disp) openPanel();
    m_mpv->destroy();
    m_resumeAt = -1;
    const bool made = m_mpv->create();
    if (made) setupOptions();
    if (!made || !m_mpv->initialize()) {
      // The library is there but refused to start a player (the user's
      // options, the display): the same closed panel, its own reason.
      AddErr(QStringLiteral("PreparePlay: ") + QLatin1String(made ? "mpv_initialize failed" : "mpv_create failed"),
             QStringLiteral("error"));
      closePanel();
      sMsg(LangStr(1013, QStringLiteral("Videos cannot be played: the player did not start (check the player "
                                        "options on the video settings page)")));
      return;
    }
    YTI.isWork = false;
    const QString local = VideoLocalPath(YTI.Pl, YTI.Title);
    YTI.Offline = QFileInfo::exists(local);
    if (!YTI.Offline) ShowWait();
    if (YTI.Offline) {
      YTI.Source = local;
      setDownloadButton(52, 212, QStringLiteral("Delete local video file"));
    } else {
      setDownloadButton(32, 210, QStringLiteral("Download video"));
    }
    CtrlsStat(true);
    Play();
  } catch (const std::exception& e) {
    CtrlsStat(true);
    AddErr(QStringLiteral("PreparePlay: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void TYouTube::Play() {
  sMsg(LangStr(206, QStringLiteral("Play")) + QStringLiteral(": ") + YTI.Title);
  m_model->setPlayingTitle(YTI.Title);
  PlaybackTime = 0;
  Duration = 0;
  // Nothing of the video before shows while this one loads; the pause
  // picture tells the player's own state.
  showIdleControls();
  if (m_mpv->GetPropertyBool(QStringLiteral("pause"))) SetImageIndex(ctrl("imgMPVPause"), 20);
  // The source goes whole, as one argument: quotes and apostrophes in a
  // title need no escaping.
  const int rc = m_mpv->SetCommand({QStringLiteral("loadfile"), YTI.Source});
  if (rc < 0) AddErr(QStringLiteral("TYouTube.Play: ") + m_mpv->errorText(rc), QStringLiteral("error"));
  SetTag(tickTimer(), 0);
  tickTimer()->start();
}

void TYouTube::playerTimerStep() {
  if (Tag(m_tick) == 0) MPVTick();
}

void TYouTube::MPVTick() {
  try {
    if (!m_mpv->hasHandle()) {
      tickTimer()->stop();
      return;
    }
    const QString loadError = m_mpv->takeLoadError();
    if (!loadError.isEmpty() && Duration == 0) {
      // The video could not be opened: no duration will come.
      delete m_wait;
      CtrlsStat(true);
      showIdleControls();
      sMsg(LangStr(206, QStringLiteral("Play")) + QStringLiteral(": ") + YTI.Title + QStringLiteral(" - ") + loadError);
      AddErr(QStringLiteral("TYouTube.Play: ") + YTI.Source + QStringLiteral(": ") + loadError, QStringLiteral("mpv"));
      tickTimer()->stop();
      return;
    }
    auto* timeLine = qobject_cast<QSlider*>(ctrl("tbMPVTimeLine"));
    if (Duration != 0) {
      if (m_mpv->GetPropertyBool(QStringLiteral("eof-reached")) && !YTI.endReach) {
        YTI.endReach = true;
        MPVEndReach();
        if (m_mpv->GetPropertyBool(QStringLiteral("pause"))) {
          m_mpv->SetProperty(QStringLiteral("pause"), QStringLiteral("no"));
          SetImageIndex(ctrl("imgMPVPause"), 21);
        }
      }
      DinamicInfo = ShortSize(m_mpv->GetPropertyDouble(QStringLiteral("cache-speed")));
      PlaybackTime = m_mpv->GetPropertyDouble(QStringLiteral("playback-time"));
      if (Duration > 0 && PlaybackTime > 0) ShowTime();
      if (isSeekingByUser) return;
      if (timeLine) timeLine->setValue(qRound(PlaybackTime));
    } else {
      Duration = m_mpv->GetPropertyDouble(QStringLiteral("duration"));
      if (Duration > 0) {
        YTI.endReach = false;
        DurationTime = SecToTime(Duration);
        if (timeLine) timeLine->setMaximum(qRound(Duration));
        delete m_wait;
        StaticInfo = QStringLiteral("[%1p%2 %3] %4: %5")
                         .arg(m_mpv->GetPropertyDouble(QStringLiteral("height")), 0, 'f', 0)
                         .arg(m_mpv->GetPropertyDouble(QStringLiteral("container-fps")), 0, 'f', 0)
                         .arg(m_mpv->GetPropertyStr(QStringLiteral("video-format")),
                              LangStr(206, QStringLiteral("Play")), YTI.Title);
        ShowTime();
      }
    }
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.MPVTick: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
    tickTimer()->stop();
  }
}

QString TYouTube::SecToTime(double sec) {
  const qint64 s = static_cast<qint64>(sec) % 86400;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void TYouTube::ShowTime() {
  sMsg(QStringLiteral("%1 / %2 [%3] %4").arg(SecToTime(PlaybackTime), DurationTime, DinamicInfo, StaticInfo));
}

void TYouTube::MPVEndReach() {
  try {
    if (YTI.isPlaylist) {
      // The next entry of the playlist; the last wraps to the first.
      if (!m_list) return;
      const int n = m_model->rowCount();
      const int at = m_model->findTitle(YTI.Title);
      if (at < 0 || n == 0) return;
      const int next = at + 1 < n ? at + 1 : 0;
      m_list->setCurrentIndex(m_model->index(next, 0));
      PlayListPlay(next);
      return;
    }
    // The search's thumbnails go on with the next one.
    Q_EMIT thumbnailVideoEnded();
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.MPVEndReach: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void TYouTube::ClosePlayer() {
  try {
    if (IsDownload()) return;
    closePanel();
  } catch (const std::exception& e) {
    AddErr(QStringLiteral("TYouTube.ClosePlayer: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void TYouTube::closePanel() {
  if (Tag(tickTimer()) == 0) tickTimer()->stop();
  if (m_fullScreen) static_cast<QDialog*>(m_fullScreen.data())->reject();
  delete m_disp;
  delete m_wait;
  m_mpv->destroy();
  m_resumeAt = -1;
  if (m_listEmpty) {
    mainPanel()->hide();
    if (auto* empty = ctrl("lblEmpty")) empty->show();
  }
  m_model->setPlayingTitle(QString());
  showIdleControls();
  sMsg(QString());
  SetFilterEnabled(m_services->windowWidget(), true, true);
  if (auto* w = ctrl("pnlMPVControls")) w->hide();
  Q_EMIT playerClosed();
  if (auto* b = ctrl("btnYouTubeClose")) b->hide();
  const GameListController::View view = m_gameList->view();
  if (view == GameListController::View::Archive) {
    for (const char* n : {"spnl2", "spltr1", "lvGames"})
      if (auto* w = ctrl(n)) w->show();
  } else if (view != GameListController::View::Cat) {
    if (auto* w = ctrl("lvGames")) w->update();
  }
}

void TYouTube::showIdleControls() {
  if (auto* timeLine = qobject_cast<QSlider*>(ctrl("tbMPVTimeLine"))) {
    timeLine->setRange(0, 0);
    timeLine->setValue(0);
  }
  SetImageIndex(ctrl("imgMPVPause"), 21);
}

void TYouTube::CtrlsStat(bool b) {
  if (auto* w = ctrl("btnYouTubeDownload")) w->setEnabled(true);
  for (const char* n : {"btnYouTubeScr", "tbMPVTimeLine", "imgMPVPause", "tbMPVVolume", "cbbMPVAspectRatio"})
    if (auto* w = ctrl(n)) w->setEnabled(b);
  for (const char* n : {"btnYouTubeAddToPlaylist", "btnYouTubeOpen"})
    if (auto* w = ctrl(n)) w->setEnabled(b && !YTI.Offline);
}

void TYouTube::ShowWait() {
  if (m_wait) return;
  QWidget* host = mainPanel();
  auto* panel = new QFrame(host);
  panel->setObjectName(QStringLiteral("WaitPanel"));
  panel->setStyleSheet(QStringLiteral("QFrame#WaitPanel { background: black; }"));
  auto* lay = new QVBoxLayout(panel);
  auto* busy = new QProgressBar(panel);
  busy->setRange(0, 0);  // runs by itself: the waiting animation
  busy->setTextVisible(false);
  busy->setFixedWidth(256);
  lay->addWidget(busy, 0, Qt::AlignCenter);
  panel->setGeometry(host->rect());
  panel->show();
  panel->raise();
  m_wait = panel;
}

void TYouTube::MPVDblClick() {
  try {
    if (!m_disp) return;
    if (m_fullScreen) {
      static_cast<QDialog*>(m_fullScreen.data())->accept();
      return;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = m_services->windowWidget()->screen();
    auto* fs = new FullScreenWindow(m_services->windowWidget());
    m_fullScreen = fs;
    fs->setGeometry(screen->geometry());
    auto* lay = new QVBoxLayout(fs);
    lay->setContentsMargins(0, 0, 0, 0);
    m_disp->setParent(fs);
    lay->addWidget(m_disp);
    m_disp->show();
    m_mpv->SetProperty(QStringLiteral("pause"), QStringLiteral("no"));
    SetImageIndex(ctrl("imgMPVPause"), 21);  // the click before the double-click paused it
    fs->exec();
    if (m_disp) {
      m_disp->setParent(mainPanel());
      showPlayerArea();
    }
    fs->deleteLater();
    m_mpv->SetProperty(QStringLiteral("pause"), QStringLiteral("no"));
    SetImageIndex(ctrl("imgMPVPause"), 21);
  } catch (...) {
  }
}

void TYouTube::MPVPlayPause() {
  const bool paused = m_mpv->GetPropertyBool(QStringLiteral("pause"));
  m_mpv->SetProperty(QStringLiteral("pause"), paused ? QStringLiteral("no") : QStringLiteral("yes"));
  SetImageIndex(ctrl("imgMPVPause"), paused ? 21 : 20);
}

void TYouTube::MPVVolumeChange() {
  auto* vol = qobject_cast<QSlider*>(ctrl("tbMPVVolume"));
  if (!vol) return;
  if (SettingsIni) SettingsIni->WriteInteger(kSettings, QStringLiteral("YouTubeVolume"), vol->value());
  m_mpv->SetProperty(QStringLiteral("volume"), QString::number(vol->value() * 10));
}

void TYouTube::MPVAspectRatio() {
  auto* c = qobject_cast<QComboBox*>(ctrl("cbbMPVAspectRatio"));
  if (!c) return;
  if (SettingsIni) SettingsIni->WriteInteger(kSettings, QStringLiteral("YouTubeAspectRatio"), c->currentIndex());
  m_mpv->SetProperty(QStringLiteral("video-aspect-override"), c->currentText());
}

void TYouTube::MPVSnapShot(int pl, const QString& n, const QString& t) {
  if (!m_mpv->hasHandle()) return;
  const QString folder =
      AppDir() + QStringLiteral("IMAGES/") + t + QLatin1Char('/') + PlatformCode(pl) + QLatin1Char('/') + n + QLatin1Char('/');
  QDir().mkpath(folder);
  const int k = FirstFreeShotNumber(folder);
  const QString file = folder + QString::number(k) + QStringLiteral(".jpg");
  m_mpv->SetCommand({QStringLiteral("screenshot-to-file"), file, QStringLiteral("video")});
  if (QFileInfo::exists(file)) {
    sMsg(LangStr(77, QStringLiteral("Added screenshot")) + QStringLiteral(": ") + QString::number(k));
    Q_EMIT screenshotAdded();
  }
}

void TYouTube::seekToSlider() {
  auto* timeLine = qobject_cast<QSlider*>(ctrl("tbMPVTimeLine"));
  if (timeLine)
    m_mpv->SetCommand({QStringLiteral("seek"), QString::number(timeLine->value()), QStringLiteral("absolute")});
  isSeekingByUser = false;
}

void TYouTube::openInBrowser() {
  QDesktopServices::openUrl(QUrl(watchUrl(YTI.Code) + QStringLiteral("&t=") + QString::number(PlaybackTime) +
                                 QLatin1Char('s')));
}

bool TYouTube::eventFilter(QObject* watched, QEvent* event) {
  // Only the cached panel: while the window is being torn down its tree
  // must not be searched.
  if (m_host && watched == m_host && event->type() == QEvent::Resize) {
    for (QWidget* w : {m_disp.data(), m_wait.data()})
      if (w && w->parentWidget() == watched) w->setGeometry(static_cast<QWidget*>(watched)->rect());
  }
  if (watched == m_disp) {
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
      leaveWindow();
    if (event->type() == QEvent::WinIdChange) QTimer::singleShot(0, this, &TYouTube::followNewWindow);
    if (event->type() == QEvent::MouseButtonDblClick) {
      QTimer::singleShot(0, this, &TYouTube::MPVDblClick);
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      MPVPlayPause();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kv
