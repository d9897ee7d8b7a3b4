// The main window's own frame and handlers: the progress panel, the status
// bar, the title-bar menus and the tray icon it builds; page changes, the
// ETA and heartbeat timers, the right-panel and stop buttons, and the
// profile, skin and language menus.
#include "ui/main_form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>

#include "core/catalog_write_error.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/settings_file.h"
#include "media/chat/game_exchange.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/library_panel.h"
#include "ui/main_feedback.h"
#include "ui/presentation/list_presentation.h"
#include "ui/settings/profiles.h"
#include "ui/settings/read_params.h"
#include "ui/settings/skins.h"
#include "ui/skin_manager.h"
#include "ui/tabs/tab_emulators.h"
#include "ui/widgets/status_label.h"

namespace kv {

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

void TMainForm::buildProgressPanel(QWidget* host) {
  m_pnlProgress = MakePanel(host, "pnlProgress");
  m_pnlProgress->setFrameShape(QFrame::StyledPanel);
  // The panel lies over the pages: it paints its own ground, so the list
  // beneath never shows between its bars and labels (the default look
  // leaves a frame's ground unpainted).
  m_pnlProgress->setAutoFillBackground(true);
  m_pnlProgress->setFixedHeight(MainFeedback::kPanelShort);
  auto* lay = new QVBoxLayout(m_pnlProgress);
  auto* lblInfo = MakeLabel(m_pnlProgress, "lblInfo", QString());
  lblInfo->setWordWrap(true);
  // Never squeezed below its text, so that no line of the headline is cut.
  lblInfo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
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
  // While the log is hidden (the short panel) the room left stays below the
  // controls rather than spreading the headline.
  lay->addStretch(0);
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{btnStop, btnStopClose, btnClearLog})
    connect(b, &QAbstractButton::clicked, this, [this, b] { btnStopClick(b); });
  m_pnlProgress->hide();
}

void TMainForm::buildStatusBar() {
  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("stsbrBar"));
  bar->setSizeGripEnabled(true);
  setStatusBar(bar);
  m_statusText = new StatusLabel(bar);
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

void TMainForm::setStatusText(const QString& text) { m_statusText->setStatus(text); }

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
    ReportError(QStringLiteral("tpMainChange"), e, LangStr(1472, QStringLiteral("The tab could not be opened")));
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
    ReportError(QStringLiteral("OnProfileChange"), e, LangStr(1499, QStringLiteral("The profile could not be switched")));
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

void TMainForm::placeProgressPanel() {
  QWidget* central = centralWidget();
  if (!central || !m_pnlProgress) return;
  const int h = std::min(m_pnlProgress->height(), central->height());
  const QRect r(0, central->height() - h, central->width(), h);
  if (m_pnlProgress->geometry() != r) m_pnlProgress->setGeometry(r);
  m_pnlProgress->raise();
}

}  // namespace kv
