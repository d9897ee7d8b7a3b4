#pragma once
// TXMPPUnit (XMPPObj): the chat of the main window. It logs the user in to
// the chat server (registering the account first when asked, or a generated
// one when none is set), joins the program's room and shows its messages on
// the chat page, keeps the list of users online, sends and receives private
// messages with their history in the table xmpp, and serves every chat
// control of the main window and of the private-messages window. The
// connection is an XmppClient pumped by the Qt event loop. A connection
// lost without the user's disconnect shows the logged-out state and says
// why; with automatic log-in ticked the same account logs in again after a
// delay that grows with each failed try, until it succeeds or the user
// clicks "Disconnect". It serves the controls of the chat page (tsOnline)
// it is given and asks the window only for its services (the tray icon,
// showing and exit, the parent of its file dialog); the transfer block size
// of the options comes from the function it is given. Created by the main
// window, which wires its controls; main thread only.
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "media/chat/xmpp_client.h"

class QAction;
class QTextBrowser;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kv {

// The chat user list's role that holds an entry's resource.
inline constexpr int kResourceRole = Qt::UserRole;

class ChatPage;
class GameExchange;
struct SelectedGame;
class TXMPPPrivateForm;
class WindowServices;

class TXMPPUnit final : public QObject {
  Q_OBJECT
 public:
  // window: the main window's services; page: the chat page whose controls
  // the chat serves; blockSize: the file-transfer block size in bytes that
  // the options hold (0 or less: the connection's own).
  TXMPPUnit(WindowServices* window, QWidget* page, std::function<int()> blockSize);
  ~TXMPPUnit() override;

  // Room messages received since the last log-in or order change (HTML).
  QString xmppmess;
  // The user logged in; empty when logged out.
  QString xmppuser;
  // The game exchange and file transfers (XMPPFiles, XMPPFilesCount and
  // XMPPSendUser live there); none before the first log-in.
  GameExchange* exchange() const { return m_exchange; }

  // Wires the chat controls of the main window.
  void attach();
  // The start-up: logs in when automatic log-in is ticked and the server
  // answered the heartbeat; otherwise the logged-out state. A log-in the
  // user started before that answer came is left as it is.
  void startUp(bool serverOnline);

  // Creates the connection and the private window, once.
  void CreateXMPP();
  // Every chat button of the main window, by its name.
  void XMPPClick(QObject* sender);
  // Sends a room message (user blank, msgtype 0), a private message (user
  // set, msgtype 0) or a control message (msgtype not 0); false when it
  // could not go out (no connection).
  bool XMPPSendMSG(const QString& txt, const QString& user, int msgtype);
  // Logged-out controls (b) or logged-in controls.
  void XMPPControls(bool b);
  void XMPPOnlineRegLogShow(bool b);
  void XMPPAddDelUser(const QString& s, const QString& r, bool b);
  // The first row of lv captioned u, or null.
  static QTreeWidgetItem* XMPPGetLVItem(QTreeWidget* lv, const QString& u);
  // The "All" row of the roster (found by its role), or null.
  QTreeWidgetItem* allRow() const;
  // Renders a chat page from html (unchanged for an empty html).
  void XMPPShowMessage(QTextBrowser* browser, const QString& html);
  // Wraps the selection of the main window's input (main) or the private
  // window's input in s1 and s2.
  void XMPPInsertCode(const QString& s1, const QString& s2, bool main);
  void XMPPShowBalloon(const QString& title, const QString& text, int t);
  void XMPPShowPrivate(bool b);
  // Sends a file chosen in a file dialog (owned by the private window
  // when f) to the roster row t; nothing for no row or the "All" row.
  void XMPPSendFile(QTreeWidgetItem* t, bool f);
  // The game list menu's offer of the selected games (archive view) to the
  // user selected in the roster.
  void offerGames(const QVector<SelectedGame>& games);
  // Shows item, the game list menu's offer, when a user is selected in the
  // roster, captioned with the user's name; hides it otherwise.
  void updateSendGameItem(QAction* item);
  // Opens the private conversation with the roster row (list double-click,
  // the roster menu).
  void openPrivate(QTreeWidgetItem* row);

  // The chat's settings and choices.
  QString colourWord() const;
  bool newestFirst() const;
  int fontSize() const;
  QString roomAddress() const;
  QString chatHost() const;
  int chatPort() const;
  XmppClient* client() const { return m_client; }
  // Whether a lost connection is being logged in again (waiting or trying).
  bool reconnectPending() const;
  TXMPPPrivateForm* privateForm() const { return m_private; }
  ChatPage* roomPage() const { return m_roomPage; }

  // What the private window shares with the chat page: the colour and the
  // font size chosen there go to the page's own boxes, its order button
  // acts as the page's, a partner is looked up in the page's roster, and
  // the sender's name is the page's login name.
  void setColourIndex(int index);
  void setFontSize(int size);
  void clickDirection();
  // The roster row of that user (never the "All" row), or null.
  QTreeWidgetItem* rosterRow(const QString& user) const;
  // The login as the account box shows it (the session's user without the box).
  QString loginName() const;

  // The handlers of the main window's chat controls.
  void imgGifClick(QObject* sender);
  void rbXMPPClick();
  void pmXMPPPopup(const QPoint& pos);
  void mnuXMPPClick(QObject* sender);
  void linkClicked(const QString& url, bool main);

 Q_SIGNALS:
  // The last game of an exchange arrived: one synchroniser run over the
  // platforms received.
  void transferSyncRequested(const QVector<int>& platforms);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void logIn();
  // "Disconnect": ends the session, or the log-in again after a loss.
  void logOut();
  // The logged-out state after the session ended (cleanly or not).
  void loggedOut(bool clean);
  // The next automatic log-in after a lost connection, said in the status bar.
  void scheduleReconnect(const QString& why);
  void reconnect();
  void stopReconnecting();
  ChatLoginOptions sessionOptions(const QString& user, const QString& password, bool registerFirst) const;
  // The connection's options from the settings and controls.
  ChatLoginOptions loginOptions(const QString& user, const QString& password, bool registerFirst) const;
  void createExchange();
  void loggedIn();
  void loginFailed(ChatLoginFailure failure, const QString& message);
  void disconnected(int status, const QString& description);
  void presence(const QString& user, const QString& domain, const QString& resource, bool available);
  void messageIn(const QString& user, const QString& domain, const QString& resource, ChatMessageType type,
                 const QString& text);
  void roomMessage(const QString& nick, const QString& text);
  void privateMessage(const QString& from, const QString& resource, const QString& text);
  void errorReceived(int code, const QString& description);
  void toggleDirection();
  void sendRoomText();
  QObject* control(const char* name) const;
  template <typename T>
  T* named(const char* name) const {
    return qobject_cast<T*>(control(name));
  }

  WindowServices* m_window;
  // The chat page (tsOnline): every control the chat serves lies under it.
  QWidget* m_page;
  std::function<int()> m_blockSize;
  XmppClient* m_client = nullptr;
  TXMPPPrivateForm* m_private = nullptr;
  ChatPage* m_roomPage = nullptr;
  GameExchange* m_exchange = nullptr;
  QString m_pendingLogin;
  QString m_pendingPassword;
  // The account of the session, kept for logging in again after a loss.
  QString m_sessionLogin;
  QString m_sessionPassword;
  QTimer* m_reconnect = nullptr;
  int m_reconnectTries = 0;
  bool m_relogin = false;  // the log-in running is an automatic one after a loss
  // The logins (resources) online of each user in the roster.
  QHash<QString, QStringList> m_resources;
};

}  // namespace kv
