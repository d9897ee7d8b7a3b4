/*
 * Runs the chat tab of the main window: it wires the page's named controls, logs in or registers
 * with the chat server through an XmppClient, joins the room, keeps the roster and shows the
 * room's text on a ChatPage. A click goes through XMPPClick to logIn or logOut; the client's
 * loggedIn, loginFailed and disconnected signals then set the state, and XMPPControls switches the
 * page between its logged-out and logged-in layouts. After a lost connection, when auto log-in is
 * ticked and the session password is remembered, a single-shot timer retries with a doubling
 * delay. The retries stop when the user disconnects or the account is refused. CreateXMPP makes
 * the client and the private window on the first log-in. Controls are looked up by name on every
 * use, and a missing one is skipped.
 */
#include "ui/chat/xmpp_unit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/server_urls.h"
#include "core/text_utils.h"
#include "media/chat/chat_format.h"
#include "media/chat/chat_history.h"
#include "media/sound_player.h"
#include "ui/chat/chat_page.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/xmpp_private_form.h"
#include "ui/image_lists.h"
#include "ui/lang_texts.h"
#include "ui/secondary_windows.h"
#include "ui/widgets/image_label.h"
#include "ui/window_services.h"

namespace kv {

namespace {

// Before a chat line on the status line: which part of the program speaks.
QString chatTag() { return LangStr(1490, QStringLiteral("Chat")) + QStringLiteral(": "); }

// The roster row that stands for the whole room carries this mark.
constexpr int kAllRowRole = Qt::UserRole + 1;
// A generated account whose name is taken is tried again with the next
// seconds' names this many times.
constexpr int kGeneratedRetries = 20;

// Makes "user" plus the local time as yyMMddhhmmss, so two names made in the same second are
// equal. loginFailed reads this stamp back from the name's fifth character on to build the next
// name.
QString generatedLogin(const QDateTime& t) { return QStringLiteral("user") + t.toString(QStringLiteral("yyMMddhhmmss")); }

}  // namespace

// The unit is a child of the window widget and is deleted with it; the reconnect timer is a child
// of the unit.
TXMPPUnit::TXMPPUnit(WindowServices* window, QWidget* page, std::function<int()> blockSize)
    : QObject(window->windowWidget()),
      m_window(window),
      m_page(page),
      m_blockSize(std::move(blockSize)),
      m_reconnect(new QTimer(this)) {
  // Single shot: scheduleReconnect arms it again for each retry with its own delay, so no tick
  // comes while an attempt is running.
  m_reconnect->setSingleShot(true);
  connect(m_reconnect, &QTimer::timeout, this, &TXMPPUnit::reconnect);
}

// The private window goes with the unit, and the pointer is reset after the delete.
TXMPPUnit::~TXMPPUnit() {
  delete m_private;
  m_private = nullptr;
}

// Finds a control by object name under the chat page on each call; a name that is not there gives
// null, which every caller checks.
QObject* TXMPPUnit::control(const char* name) const { return FindNamed(m_page, QLatin1String(name)); }

// Wires the page once: it creates the room page on the message browser and connects the buttons,
// smiley labels, radio buttons and roster that exist. It ends in the logged-out layout.
void TXMPPUnit::attach() {
  m_roomPage = new ChatPage(named<QTextBrowser>("wbXMPPMessages"), this);
  for (const char* n : {"btnXMPPRegLog2", "btnXMPPSend", "btnXMPPRegLog", "btnXMPPPrivate", "btnXMPPDirection",
                        "btnXMPPBold", "btnXMPPItalic", "btnXMPPUnderline", "btnXMPPSmiles"})
    if (auto* b = named<QAbstractButton>(n)) connect(b, &QAbstractButton::clicked, this, [this, b] { XMPPClick(b); });
  // The smileys are drawn when their panel first opens (eventFilter).
  if (auto* panel = named<QWidget>("spnlXMPPSmiles")) panel->installEventFilter(this);
  // Label imgGifN gets the code of smiley N as its tool tip, and its clicks go to imgGifClick.
  for (int n = 1; n <= kSmileCount; ++n) {
    const QByteArray name = "imgGif" + QByteArray::number(n);
    if (auto* img = named<ImageLabel>(name.constData())) {
      img->setToolTip(XMPPSmileIntToStr(n));
      connect(img, &ImageLabel::clicked, this, [this, img] { imgGifClick(img); });
    }
  }
  for (const char* n : {"rbXMPPLogin", "rbXMPPReg"})
    if (auto* rb = named<QAbstractButton>(n)) connect(rb, &QAbstractButton::clicked, this, &TXMPPUnit::rbXMPPClick);
  for (const char* n : {"edtXMPPUser", "edtXMPPPass", "mmoXMPPSend"})
    if (auto* w = named<QWidget>(n)) w->installEventFilter(this);
  // Links clicked in the room text reach linkClicked as fully encoded URL strings.
  if (auto* wb = named<QTextBrowser>("wbXMPPMessages"))
    connect(wb, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { linkClicked(url.toString(QUrl::FullyEncoded), true); });
  if (auto* lv = named<QTreeWidget>("lvXMPPRoster")) {
    connect(lv, &QWidget::customContextMenuRequested, this, &TXMPPUnit::pmXMPPPopup);
    connect(lv, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { openPrivate(row); });
  }
  if (auto* item = named<QAction>("mnuXMPPPrivate"))
    connect(item, &QAction::triggered, this, [this, item] { mnuXMPPClick(item); });
  if (auto* item = named<QAction>("mnuXMPPName"))
    connect(item, &QAction::triggered, this, [] {});  // the menu's title: shows the user's name only
  // A new font size redraws the whole room page from the text held in xmppmess.
  if (auto* size = named<QSpinBox>("edtXMPPFontSize"))
    connect(size, &QSpinBox::valueChanged, this, [this] {
      if (m_roomPage) m_roomPage->render(xmppmess, fontSize());
    });
  XMPPControls(true);
}

void TXMPPUnit::startUp(bool serverOnline) {
  // The first heartbeat answers off the main thread, and a slow server can
  // answer after the user has logged in by hand: the logged-out state would
  // then empty the roster and the room of a live session, and the automatic
  // log-in's click would end it.
  if (m_client) return;
  // Auto log-in needs both the ticked box and a server reported online; otherwise only the
  // logged-out layout is set up.
  auto* autoLogin = named<QCheckBox>("chkXMPPLoginStart");
  if (autoLogin && autoLogin->isChecked() && serverOnline)
    XMPPClick(named<QObject>("btnXMPPRegLog2"));
  else
    XMPPControls(true);
}

// Uses the XMPPHost setting, trimmed, or the host part of the Maker service URL when the settings
// file or the key is missing.
QString TXMPPUnit::chatHost() const {
  const QString def = QUrl(DefaultServiceUrl(WebService::Maker)).host();
  return SettingsIni ? SettingsIni->ReadString(kSettings, QStringLiteral("XMPPHost"), def).trimmed() : def;
}

// 5222 is used without a settings file or without the key.
int TXMPPUnit::chatPort() const {
  return SettingsIni ? SettingsIni->ReadInteger(kSettings, QStringLiteral("XMPPPort"), 5222) : 5222;
}

QString TXMPPUnit::roomAddress() const {
  const QString domain = m_client ? m_client->serverDomain() : chatHost();
  return QStringLiteral("kv@conference.") + domain;
}

// Maps the colour box's item data to a colour word: clRed loses its cl prefix and ColourWord gets
// Red. No box or no selection gives BLACK.
QString TXMPPUnit::colourWord() const {
  auto* c = named<QComboBox>("cbbXMPPColor");
  if (!c || c->currentIndex() < 0) return QStringLiteral("BLACK");
  QString name = c->currentData().toString();
  if (name.startsWith(QLatin1String("cl"))) name = name.mid(2);
  return ColourWord(name);
}

// The direction button's tag holds the order: 0 is oldest first and any other value newest first.
// With no button, oldest first.
bool TXMPPUnit::newestFirst() const {
  auto* b = named<QObject>("btnXMPPDirection");
  return b && Tag(b) != 0;
}

// Falls back to 2, the same size the chat page starts with.
int TXMPPUnit::fontSize() const {
  auto* s = named<QSpinBox>("edtXMPPFontSize");
  return s ? s->value() : 2;
}

// Creates the client only once; later calls return at once, so logIn and reconnect can call it
// every time.
void TXMPPUnit::CreateXMPP() {
  if (m_client) return;
  try {
    m_client = new XmppClient(this);
    connect(m_client, &XmppClient::loggedIn, this, &TXMPPUnit::loggedIn);
    connect(m_client, &XmppClient::loginFailed, this, &TXMPPUnit::loginFailed);
    connect(m_client, &XmppClient::disconnected, this, &TXMPPUnit::disconnected);
    connect(m_client, &XmppClient::presence, this, &TXMPPUnit::presence);
    connect(m_client, &XmppClient::messageIn, this, &TXMPPUnit::messageIn);
    connect(m_client, &XmppClient::errorReceived, this, &TXMPPUnit::errorReceived);
    createExchange();
    // The private window is made together with the client. It is sized from XMPPWidth and
    // XMPPHeight (580 by 340 by default) and gets the room's order, so both windows list lines the
    // same way.
    m_private = new TXMPPPrivateForm(this);
    const int h = SettingsIni ? SettingsIni->ReadInteger(kSettings, QStringLiteral("XMPPHeight"), 340) : 340;
    const int w = SettingsIni ? SettingsIni->ReadInteger(kSettings, QStringLiteral("XMPPWidth"), 580) : 580;
    m_private->resize(w, h);
    RegisterSecondaryWindow(SecondaryWindow::XMPPPrivate, m_private);
    SetXMPPPrivateLang(m_private);
    SetTag(m_private->directionButton(), newestFirst() ? 1 : 0);
    SetImageIndex(m_private->directionButton(), 27 + (newestFirst() ? 1 : 0));
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("CreateXMPP"), e, LangStr(1487, QStringLiteral("The chat could not be started")));
  }
}

// Picks the action by the sender's object name; one try block reports an exception from any
// action.
void TXMPPUnit::XMPPClick(QObject* sender) {
  if (!sender) return;
  const QString name = sender->objectName();
  try {
    auto* input = named<QPlainTextEdit>("mmoXMPPSend");
    if (name == QLatin1String("btnXMPPPrivate")) {
      XMPPShowPrivate(true);
      // After the private window opens, its first partner is selected when there are partners and
      // none is current.
      if (m_private && m_private->partners()->topLevelItemCount() > 0 && !m_private->partners()->currentItem())
        m_private->partners()->setCurrentItem(m_private->partners()->topLevelItem(0));
    } else if (name == QLatin1String("btnXMPPDirection")) {
      toggleDirection();
    } else if (name == QLatin1String("btnXMPPBold") || name == QLatin1String("btnXMPPItalic") ||
               name == QLatin1String("btnXMPPUnderline")) {
      // Bold, italic and underline wrap the room input's selection in bracket codes: with "hi"
      // selected, Bold gives [b]hi[/b].
      const QString t = name == QLatin1String("btnXMPPBold") ? QStringLiteral("b")
                        : name == QLatin1String("btnXMPPItalic") ? QStringLiteral("i")
                                                                 : QStringLiteral("u");
      if (input) input->setFocus();
      XMPPInsertCode(QLatin1Char('[') + t + QLatin1Char(']'), QStringLiteral("[/") + t + QLatin1Char(']'), true);
    } else if (name == QLatin1String("btnXMPPSmiles")) {
      if (auto* p = named<QWidget>("spnlXMPPSmiles")) p->setVisible(p->isHidden());
    } else if (name == QLatin1String("btnXMPPRegLog")) {
      // The account panel opens when the button's image index is 41 and closes otherwise;
      // XMPPOnlineRegLogShow flips the index.
      XMPPOnlineRegLogShow(ImageIndex(sender) == 41);
    } else if (name == QLatin1String("btnXMPPSend")) {
      sendRoomText();
    } else if (name == QLatin1String("btnXMPPRegLog2")) {
      // The caption tells the state: "Disconnect" while logged in and while
      // a lost connection is being logged in again; either way it ends it.
      auto* btn = qobject_cast<QAbstractButton*>(sender);
      // Also logs out when a retry is pending or the client is connected, whatever the caption
      // says.
      if ((btn && btn->text() == LangStr(241, QStringLiteral("Disconnect"))) || reconnectPending() ||
          (m_client && m_client->isConnected()))
        logOut();
      else
        logIn();
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnXMPPClick"), e, LangStr(1488, QStringLiteral("The chat server could not be reached")));
  }
}

void TXMPPUnit::sendRoomText() {
  auto* input = named<QPlainTextEdit>("mmoXMPPSend");
  if (!input) return;
  // A blank input is refused with a message box before anything is sent.
  if (input->toPlainText().trimmed().isEmpty()) {
    ShowMsg(LangStr(65, QStringLiteral("Enter the text")), LangStr(66, QStringLiteral("Sending message")),
            MB_ICONINFORMATION);
    return;
  }
  // Only a true return clears the input and plays the sound.
  if (!XMPPSendMSG(input->toPlainText(), QString(), 0)) {
    // The text stays in the input until it can go out.
    sMsg(chatTag() + LangStr(787, QStringLiteral("no connection to the server, the message was not sent")));
    return;
  }
  XMPPPlaySound(ProgramSound::Msg);
  input->clear();
  input->setFocus();
}

void TXMPPUnit::toggleDirection() {
  auto* b = named<QObject>("btnXMPPDirection");
  if (!b) return;
  // Flips the order between 0 and 1 on the room button and on the private window's button; each
  // button's image index is 27 plus the tag.
  const int tag = 1 - Tag(b);
  SetTag(b, tag);
  SetImageIndex(b, 27 + tag);
  if (m_private) {
    SetTag(m_private->directionButton(), tag);
    SetImageIndex(m_private->directionButton(), 27 + tag);
  }
  // The held text is always dropped; the browser is emptied only while connected, when the room
  // sends its history again.
  xmppmess.clear();
  if (m_client && m_client->isConnected()) {
    // The room replays its history on the new join, in the new order.
    if (auto* wb = named<QTextBrowser>("wbXMPPMessages")) wb->clear();
    // Leaving and joining again makes the server replay the room's history, which then arrives in
    // the new order.
    m_client->leaveRoom(roomAddress(), xmppuser);
    m_client->joinRoom(roomAddress(), xmppuser);
  }
  if (SettingsIni) SettingsIni->WriteInteger(kSettings, QStringLiteral("XMPPDirection"), tag);
  // The private window redraws its history only when a partner is selected.
  if (m_private && !m_private->selectedPartner().isEmpty()) m_private->showHistory();
}

// Starts a log-in or registration from the two fields; the outcome arrives later through loggedIn
// or loginFailed.
void TXMPPUnit::logIn() {
  auto* user = named<QLineEdit>("edtXMPPUser");
  auto* pass = named<QLineEdit>("edtXMPPPass");
  if (!user || !pass) return;
  QString login = user->text().trimmed();
  QString password = pass->text().trimmed();
  bool generated = false;
  // With no session user and an empty password field, an account is made up: a time-stamped name
  // and a 16-character random password. Register, auto log-in and save password are ticked for it.
  if (xmppuser.isEmpty() && password.isEmpty()) {
    for (const char* n : {"rbXMPPReg", "chkXMPPLoginStart", "chkXMPPSavePass"})
      if (auto* b = named<QAbstractButton>(n)) b->setChecked(true);
    login = generatedLogin(QDateTime::currentDateTime());
    password = RandomPassword(16);
    user->setText(login);
    pass->setText(password);
    generated = true;
  }
  if (login.isEmpty() || password.isEmpty()) {
    ShowMsg(LangStr(71, QStringLiteral("Login and Password fields must be filled")),
            LangStr(72, QStringLiteral("Required fields")), MB_ICONINFORMATION);
    return;
  }
  // The message box shows the characters that are not allowed as its text; a name with any of them
  // is not sent.
  if (HasBadChars(login)) {
    ShowMsg(QStringLiteral("* | \\ / : \" < > ?"), LangStr(70, QStringLiteral("Invalid characters")), MB_ICONWARNING);
    return;
  }
  CreateXMPP();
  if (!m_client) return;
  // A log-in by hand ends any waiting retry first.
  stopReconnecting();
  // generatedTries is 0 for a made-up name, which lets loginFailed try new names, and -1
  // otherwise, which blocks those tries.
  setProperty("generatedTries", generated ? 0 : -1);
  auto* reg = named<QAbstractButton>("rbXMPPReg");
  const ChatLoginOptions o = sessionOptions(login, password, reg && reg->isChecked());
  // The pending pair is held until the answer: loggedIn moves it into the session, and a failure
  // clears the password.
  m_pendingLogin = login;
  m_pendingPassword = password;
  // The button stays disabled until loggedIn or loginFailed enables it again, so a second click
  // cannot start a second attempt.
  if (auto* b = named<QWidget>("btnXMPPRegLog2")) b->setEnabled(false);
  m_client->start(o);
}

void TXMPPUnit::loginFailed(ChatLoginFailure failure, const QString& message) {
  if (auto* b = named<QWidget>("btnXMPPRegLog2")) b->setEnabled(true);
  // An automatic retry is handled first; a server failure just schedules the next try.
  if (m_relogin) {
    m_relogin = false;
    // The server is not back yet: the next try comes later. A refused
    // account ends the tries and is told as at any log-in.
    if (failure == ChatLoginFailure::Other) {
      const QString said = chatTag() + LangStr(788, QStringLiteral("no connection to the server"));
      AddErr(FailureLogLine(QStringLiteral("XMPPReconnect"), said, message), QStringLiteral("error"));
      scheduleReconnect(said);
      return;
    }
    // A refused account ends the retries, forgets the session password and sets the logged-out
    // layout. The same message as for a log-in by hand then follows.
    stopReconnecting();
    m_sessionPassword.clear();
    XMPPControls(true);
  }
  const int tries = property("generatedTries").toInt();
  // Applies only to a made-up name (tries >= 0) that is taken, at most kGeneratedRetries times.
  // Reconnect sets tries to -1, so it never comes here.
  if (failure == ChatLoginFailure::NameTaken && tries >= 0 && tries < kGeneratedRetries) {
    // A generated name that is taken: the next second's name is tried, so
    // a clash never leaves the user stuck with a name nobody can have.
    const QDateTime stamp =
        QDateTime::fromString(m_pendingLogin.mid(4), QStringLiteral("yyMMddhhmmss")).addYears(100).addSecs(1);
    const QString next = generatedLogin(stamp.isValid() ? stamp : QDateTime::currentDateTime().addSecs(tries + 1));
    if (auto* user = named<QLineEdit>("edtXMPPUser")) user->setText(next);
    const ChatLoginOptions o = sessionOptions(next, m_pendingPassword, true);
    m_pendingLogin = next;
    // m_pendingPassword is kept, so the new name is registered with the same password.
    setProperty("generatedTries", tries + 1);
    if (auto* b = named<QWidget>("btnXMPPRegLog2")) b->setEnabled(false);
    m_client->start(o);
    return;
  }
  if (failure == ChatLoginFailure::NameTaken) {
    ShowMsg(LangStr(73, QStringLiteral("This login is exists, please enter a different")),
            LangStr(74, QStringLiteral("Login is busy")), MB_ICONINFORMATION);
  } else if (failure == ChatLoginFailure::BadPassword) {
    ShowMsg(LangStr(75, QStringLiteral("Invalid login or password")), LangStr(76, QStringLiteral("Login")),
            MB_ICONINFORMATION);
  } else {
    const QString said = LangStr(1492, QStringLiteral("Could not log in to the chat server"));
    sMsg(said);
    AddErr(FailureLogLine(QStringLiteral("btnXMPPClick"), said, message), QStringLiteral("error"));
  }
  // The pending password is dropped and the half-made connection is closed; the button was enabled
  // at the top.
  m_pendingPassword.clear();
  if (m_client) m_client->disconnectFromServer();
}

void TXMPPUnit::loggedIn() {
  if (auto* b = named<QWidget>("btnXMPPRegLog2")) b->setEnabled(true);
  // Moves the pending pair into the session pair, which reconnect reuses after a loss, and resets
  // the retry state.
  const QString login = m_pendingLogin;
  const QString password = m_pendingPassword;
  m_pendingPassword.clear();
  m_relogin = false;
  m_reconnectTries = 0;
  m_sessionLogin = login;
  m_sessionPassword = password;
  sMsg(LangStr(67, QStringLiteral("Online: to us comes")) + QStringLiteral(" \"") + login + QLatin1Char('"'));
  if (auto* g = named<QGroupBox>("grpOnline"))
    g->setTitle(LangStr(68, QStringLiteral("Online")) + QStringLiteral(" (") + login + QLatin1Char(')'));
  // The room's "All" row is added if it is missing, then made current.
  XMPPAddDelUser(LangStr(69, QStringLiteral("All")), QString(), true);
  if (auto* lv = named<QTreeWidget>("lvXMPPRoster"))
    if (QTreeWidgetItem* all = allRow()) lv->setCurrentItem(all);
  xmppuser = login;
  if (SettingsIni) {
    SettingsIni->WriteString(kSettings, QStringLiteral("XMPPLogin"), login);
    // A generated account ticks these two: the next start logs in with it.
    for (const char* n : {"chkXMPPLoginStart", "chkXMPPSavePass"})
      if (auto* box = named<QCheckBox>(n)) SettingsIni->WriteBool(kSettings, QLatin1String(n), box->isChecked());
    auto* save = named<QCheckBox>("chkXMPPSavePass");
    // Stored as the Base64 of the password's UTF-8 bytes, and only while the save box is ticked.
    if (save && save->isChecked())
      SettingsIni->WriteString(kSettings, QStringLiteral("XMPPPass"), QString::fromLatin1(password.toUtf8().toBase64()));
  }
  if (auto* rb = named<QRadioButton>("rbXMPPLogin")) rb->setChecked(true);
  // The room replays its history on the join: the page starts again with
  // it, so one log-in shows it once.
  xmppmess.clear();
  if (m_roomPage) m_roomPage->clear();
  m_client->joinRoom(roomAddress(), xmppuser);
  XMPPControls(false);
  // The account panel is closed after log-in when it is open, that is when the button shows image
  // index 28.
  if (auto* b = named<QObject>("btnXMPPRegLog"); b && ImageIndex(b) == 28) XMPPOnlineRegLogShow(false);
  // The partners of the stored private history.
  try {
    // Each partner in the stored private history gets a row in the private window; a database
    // error is reported and the session stays up.
    if (MainDB && m_private)
      for (const QString& p : PrivatePartners(*MainDB, xmppuser)) m_private->partnerRow(p, true);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnXMPPClick"), e, LangStr(1488, QStringLiteral("The chat server could not be reached")));
  }
}

void TXMPPUnit::disconnected(int status, const QString& description) {
  // Status 0 is the end asked for by logOut; any other status is a loss.
  if (status == 0) {
    m_sessionPassword.clear();
    loggedOut(true);
    return;
  }
  // Lost without the user's word: the page shows it is logged out and why.
  const QString why = chatTag() + LangStr(790, QStringLiteral("the connection to the server was lost"));
  AddLogInfo(why);
  AddErr(FailureLogLine(QString(), why, description), QStringLiteral("error"));
  loggedOut(false);
  auto* autoLogin = named<QCheckBox>("chkXMPPLoginStart");
  // A retry is scheduled only with auto log-in ticked and a complete session pair. Otherwise the
  // password is forgotten and the loss is only reported.
  if (autoLogin && autoLogin->isChecked() && !m_sessionLogin.isEmpty() && !m_sessionPassword.isEmpty()) {
    scheduleReconnect(why);
  } else {
    m_sessionPassword.clear();
    sMsg(why);
  }
}

// clean is true only for the user's own log-out. Either way XMPPControls(true) empties the room
// text and the roster.
void TXMPPUnit::loggedOut(bool clean) {
  if (auto* b = named<QWidget>("btnXMPPRegLog2")) b->setEnabled(true);
  // After a loss the private window stays as it is, its conversation on
  // screen; only the user's own log-out puts it away.
  if (clean && m_private) {
    m_private->hide();
    m_private->partners()->clear();
  }
  xmppuser.clear();
  // Nobody is online here any more: the group drops the user's name.
  if (auto* g = named<QGroupBox>("grpOnline")) g->setTitle(LangStr(68, QStringLiteral("Online")));
  XMPPControls(true);
}

void TXMPPUnit::logOut() {
  const bool wasPending = reconnectPending();
  stopReconnecting();
  // While connected, the rest waits for the client's disconnected(0); otherwise the cleanup
  // happens here at once.
  if (m_client && m_client->isConnected()) {
    m_client->disconnectFromServer();  // disconnected(0) follows
    return;
  }
  // A log-in again still running is dropped; nothing else will answer.
  if (m_client) m_client->disconnectFromServer();
  m_sessionPassword.clear();
  loggedOut(true);
  // Told only when a retry was waiting, as nothing else reports that the tries were stopped.
  if (wasPending) sMsg(chatTag() + LangStr(791, QStringLiteral("disconnected")));
}

// A retry is pending while its attempt runs (m_relogin) or while the timer waits to start one.
bool TXMPPUnit::reconnectPending() const { return m_relogin || m_reconnect->isActive(); }

void TXMPPUnit::stopReconnecting() {
  // The count is reset too, so the next loss starts again from the base delay.
  m_reconnect->stop();
  m_relogin = false;
  m_reconnectTries = 0;
}

void TXMPPUnit::scheduleReconnect(const QString& why) {
  // The delay doubles with each try, from XMPPReconnectDelay up to a minute.
  const int base = std::max(50, SettingsIni ? SettingsIni->ReadInteger(kSettings, QStringLiteral("XMPPReconnectDelay"), 2000)
                                            : 2000);
  // The delay is the base shifted left by the number of tries (at most 10 shifts), capped at the
  // larger of the base and 60000 ms; the base is at least 50. With the default 2000: 2000, 4000,
  // 8000, 16000, 32000, then 60000 from the sixth try on. A base over a minute is used unchanged
  // each time.
  const qint64 delay = std::min<qint64>(qint64(base) << std::min(m_reconnectTries, 10), std::max(base, 60000));
  ++m_reconnectTries;
  m_reconnect->start(static_cast<int>(delay));
  // Seconds are shown with up to three significant digits: 2000 ms shows as 2.
  sMsg(why + QStringLiteral("; ") +
       LangStr(792, QStringLiteral("logging in again in %N% s")).replace(QLatin1String("%N%"), QString::number(delay / 1000.0, 'g', 3)));
  // Meanwhile the button stops the tries.
  if (auto* btn = named<QAbstractButton>("btnXMPPRegLog2")) {
    // With this caption, XMPPClick takes the next click as a log-out, which stops the retries.
    btn->setText(LangStr(241, QStringLiteral("Disconnect")));
    btn->setEnabled(true);
  }
}

void TXMPPUnit::reconnect() {
  // Runs from the timer and does nothing if the session pair was cleared in the meantime.
  if (m_sessionLogin.isEmpty() || m_sessionPassword.isEmpty()) return;
  CreateXMPP();
  if (!m_client) return;
  // Marks this attempt as a retry, so loginFailed takes a server failure as a reason to try again
  // rather than to tell the user.
  m_relogin = true;
  setProperty("generatedTries", -1);
  m_pendingLogin = m_sessionLogin;
  m_pendingPassword = m_sessionPassword;
  sMsg(chatTag() + LangStr(793, QStringLiteral("logging in again as")) + QStringLiteral(" \"") + m_sessionLogin +
       QLatin1Char('"'));
  // A retry never registers; it logs in with the remembered pair.
  m_client->start(sessionOptions(m_sessionLogin, m_sessionPassword, false));
}

ChatLoginOptions TXMPPUnit::sessionOptions(const QString& user, const QString& password, bool registerFirst) const {
  // Starts from loginOptions and lets the settings override the keep-alive and answer timeout; a
  // missing key keeps loginOptions' value.
  ChatLoginOptions o = loginOptions(user, password, registerFirst);
  // How soon a silent server counts as lost (milliseconds).
  if (SettingsIni) {
    o.keepAliveMs = SettingsIni->ReadInteger(kSettings, QStringLiteral("XMPPKeepAlive"), o.keepAliveMs);
    o.answerTimeoutMs = SettingsIni->ReadInteger(kSettings, QStringLiteral("XMPPAnswerTimeout"), o.answerTimeoutMs);
  }
  return o;
}

void TXMPPUnit::errorReceived(int code, const QString& description) {
  // Code 503 is dropped without a trace. Other errors go to the log with the server's text, while
  // the status line shows only the code.
  if (code == 503) return;
  // The server's own words go to the log only.
  const QString text =
      LangStr(794, QStringLiteral("Protocol error")) + QStringLiteral(" (") + QString::number(code) + QLatin1Char(')');
  AddErr(FailureLogLine(QStringLiteral("XMPPError"), text, description), QStringLiteral("error"));
  sMsg(text);
}

// true sets the logged-out layout, with the account fields enabled and the chat controls disabled;
// false does the reverse and captions the main button Disconnect.
void TXMPPUnit::XMPPControls(bool b) {
  for (const char* n : {"lblXMPPLogin", "lblXMPPPass", "edtXMPPUser", "edtXMPPPass", "chkXMPPSavePass",
                        "chkXMPPLoginStart", "rbXMPPLogin", "rbXMPPReg"})
    if (auto* w = named<QWidget>(n)) w->setEnabled(b);
  for (const char* n : {"btnXMPPSend", "btnXMPPPrivate", "btnXMPPSmiles", "btnXMPPBold", "btnXMPPItalic",
                        "btnXMPPUnderline", "btnXMPPDirection", "edtXMPPFontSize", "cbbXMPPColor", "mmoXMPPSend",
                        "lvXMPPRoster"})
    if (auto* w = named<QWidget>(n)) w->setEnabled(!b);
  auto* btn = named<QAbstractButton>("btnXMPPRegLog2");
  // The logged-out layout also empties the held room text, the roster and the per-user resource
  // lists.
  if (b) {
    rbXMPPClick();
    xmppmess.clear();
    XMPPShowMessage(named<QTextBrowser>("wbXMPPMessages"), xmppmess);
    if (auto* lv = named<QTreeWidget>("lvXMPPRoster")) lv->clear();
    m_resources.clear();
  } else if (btn) {
    btn->setText(LangStr(241, QStringLiteral("Disconnect")));
  }
}

// Flips the button's image index between 41 and 28 with the matching tool tip, whatever b is; b
// only decides whether the account group is shown.
void TXMPPUnit::XMPPOnlineRegLogShow(bool b) {
  auto* btn = named<QAbstractButton>("btnXMPPRegLog");
  if (btn) {
    if (ImageIndex(btn) == 41) {
      SetImageIndex(btn, 28);
      btn->setToolTip(LangStr(242, QStringLiteral("Hide account settings")));
    } else {
      SetImageIndex(btn, 41);
      btn->setToolTip(LangStr(243, QStringLiteral("Account settings")));
    }
  }
  if (auto* g = named<QWidget>("grpXMPPReg")) g->setVisible(b);
}

// Finds the room row by its role mark, not by its caption, so a change of language does not lose
// it.
QTreeWidgetItem* TXMPPUnit::allRow() const {
  auto* lv = named<QTreeWidget>("lvXMPPRoster");
  if (!lv) return nullptr;
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    if (lv->topLevelItem(i)->data(0, kAllRowRole).toBool()) return lv->topLevelItem(i);
  return nullptr;
}

// s is the user, r the client resource, b true to add and false to remove. m_resources keeps every
// resource online for each user, and the roster keeps one row per user.
void TXMPPUnit::XMPPAddDelUser(const QString& s, const QString& r, bool b) {
  try {
    auto* lv = named<QTreeWidget>("lvXMPPRoster");
    if (!lv) return;
    // Only the first "All" without a resource becomes the room row; once that row exists, the same
    // text counts as a user.
    const bool isAll = r.isEmpty() && s == LangStr(69, QStringLiteral("All")) && !allRow();
    if (b) {
      if (isAll) {
        auto* row = new QTreeWidgetItem(QStringList{s});
        row->setData(0, kAllRowRole, true);
        lv->insertTopLevelItem(0, row);
      } else {
        QStringList& online = m_resources[s];
        // A repeated presence from the same resource is not counted twice.
        if (!online.contains(r)) online << r;
        if (!XMPPGetLVItem(lv, s) || XMPPGetLVItem(lv, s) == allRow()) {
          auto* row = new QTreeWidgetItem(lv, QStringList{s});
          row->setData(0, kResourceRole, r);
        }
      }
    } else if (QTreeWidgetItem* row = XMPPGetLVItem(lv, s); row && row != allRow()) {
      // A user logged in more than once stays while any of the logins is
      // online; the row then addresses one still there, this program's own
      // client first.
      QStringList& online = m_resources[s];
      if (r.isEmpty())
        online.clear();
      else
        online.removeAll(r);
      // While other resources remain, the row moves only if it pointed at the one that left,
      // preferring KV. Example: row on A with {A, KV, B} online; A leaves, and the row moves to
      // KV.
      if (!online.isEmpty()) {
        if (row->data(0, kResourceRole).toString() == r)
          row->setData(0, kResourceRole, online.contains(QLatin1String("KV")) ? QStringLiteral("KV") : online.constFirst());
      } else {
        m_resources.remove(s);
        // The selection moves to "All" first, so it does not point at the row being deleted.
        if (lv->currentItem() == row) lv->setCurrentItem(allRow());
        delete row;
      }
    }
    // The "All" row stays first, whatever its caption in the language.
    if (QTreeWidgetItem* all = allRow(); all && lv->indexOfTopLevelItem(all) != 0) {
      // The selection is remembered because taking the row out of the list can drop it.
      const bool current = lv->currentItem() == all;
      lv->takeTopLevelItem(lv->indexOfTopLevelItem(all));
      lv->insertTopLevelItem(0, all);
      if (current) lv->setCurrentItem(all);
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("XMPPAddDelUser"), e, LangStr(1489, QStringLiteral("The chat's list of users could not be updated")));
  }
}

// Matches the caption and skips the "All" row, so a user whose name equals that caption still
// finds their own row.
QTreeWidgetItem* TXMPPUnit::XMPPGetLVItem(QTreeWidget* lv, const QString& u) {
  if (!lv) return nullptr;
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    if (lv->topLevelItem(i)->text(0) == u && !lv->topLevelItem(i)->data(0, kAllRowRole).toBool())
      return lv->topLevelItem(i);
  return nullptr;
}

// Draws html on the chat page that owns browser, either the room or the private window; any other
// browser is ignored.
void TXMPPUnit::XMPPShowMessage(QTextBrowser* browser, const QString& html) {
  try {
    if (!browser) return;
    if (m_roomPage && browser == m_roomPage->browser())
      m_roomPage->render(html, fontSize());
    else if (m_private && browser == m_private->browser())
      m_private->page()->render(html, fontSize());
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("XMPPShowMessage"), e, LangStr(1485, QStringLiteral("A message could not be shown")));
  }
}

void TXMPPUnit::XMPPInsertCode(const QString& s1, const QString& s2, bool main) {
  // main picks the room input, otherwise the private window's input. With nothing selected, both
  // codes are inserted and the cursor ends after s2.
  QPlainTextEdit* input = main ? named<QPlainTextEdit>("mmoXMPPSend") : (m_private ? m_private->input() : nullptr);
  if (!input) return;
  QTextCursor c = input->textCursor();
  const QString selected = c.selectedText();
  c.insertText(s1 + selected + s2);
  input->setTextCursor(c);
}

void TXMPPUnit::XMPPShowBalloon(const QString& title, const QString& text, int t) {
  QSystemTrayIcon* tray = m_window->trayIcon();
  if (!tray) return;
  // t is stored as the tray icon's tag before the message shows, for up to 30 seconds as a hint to
  // the platform.
  SetTag(tray, t);
  tray->showMessage(title, text, QSystemTrayIcon::Information, 30000);
}

void TXMPPUnit::XMPPShowPrivate(bool b) {
  if (!m_private) return;
  if (auto* size = named<QSpinBox>("edtXMPPFontSize")) {
    // The size is copied with that box's signals blocked, so the copy emits no valueChanged.
    QSignalBlocker block(m_private->fontSizeEdit());
    m_private->fontSizeEdit()->setValue(size->value());
  }
  // With b false, a window already shown is only raised and focused.
  if (b) m_private->show();
  m_private->raise();
  m_private->activateWindow();
  m_private->input()->setFocus();
}

void TXMPPUnit::setColourIndex(int index) {
  if (auto* c = named<QComboBox>("cbbXMPPColor")) c->setCurrentIndex(index);
}

void TXMPPUnit::setFontSize(int size) {
  if (auto* s = named<QSpinBox>("edtXMPPFontSize")) s->setValue(size);
}

void TXMPPUnit::clickDirection() {
  // As a click on the page's button: nothing while that is disabled.
  if (auto* b = named<QAbstractButton>("btnXMPPDirection")) b->click();
}

QTreeWidgetItem* TXMPPUnit::rosterRow(const QString& user) const {
  return XMPPGetLVItem(named<QTreeWidget>("lvXMPPRoster"), user);
}

QString TXMPPUnit::loginName() const {
  auto* me = named<QLineEdit>("edtXMPPUser");
  // The field's trimmed text wins even while logged in; xmppuser is used only when that field is
  // missing.
  return me ? me->text().trimmed() : xmppuser;
}

void TXMPPUnit::openPrivate(QTreeWidgetItem* row) {
  // The "All" row opens nothing; any other row finds or makes its partner row in the private
  // window and selects it.
  if (!row || row->data(0, kAllRowRole).toBool() || !m_private) return;
  QTreeWidgetItem* p = m_private->partnerRow(row->text(0), true);
  XMPPShowPrivate(true);
  m_private->partners()->setCurrentItem(p);
}

}  // namespace kv
