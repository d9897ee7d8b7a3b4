// TXMPPUnit: what arrives from the server (presence, room and private
// messages), what the user sends, and the small handlers of the chat page's
// controls (smileys, keys, links, the roster menu).
#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "media/chat/chat_format.h"
#include "media/chat/chat_history.h"
#include "media/sound_player.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/xmpp_private_form.h"
#include "ui/widgets/image_label.h"
#include "ui/window_services.h"

namespace kv {

namespace {
}

// Sends nothing and returns false without a live connection; the bare address built from user and
// the server domain is used only for control and private messages, while room messages go to
// roomAddress().
bool TXMPPUnit::XMPPSendMSG(const QString& txt, const QString& user, int msgtype) {
  try {
    if (!m_client || !m_client->isConnected()) return false;
    const QString bare = user + QLatin1Char('@') + m_client->serverDomain();
    if (msgtype != 0) {
      m_client->sendMessage(bare, ChatMessageType::Headline, txt);
      return true;
    }
    if (!user.trimmed().isEmpty()) {
      QTreeWidgetItem* row = XMPPGetLVItem(named<QTreeWidget>("lvXMPPRoster"), user);
      // A partner whose roster resource is "KV" gets the program's own private format; any other
      // client gets the plain form from PrivateMessageBody.
      const bool ownClient = row && row->data(0, kResourceRole).toString() == QLatin1String("KV");
      m_client->sendMessage(bare, ChatMessageType::Chat, PrivateMessageBody(colourWord(), txt, ownClient));
      return true;
    }
    // A room message before the room has taken the join would be lost.
    if (!m_client->inRoom()) return false;
    QString toUser;
    auto* lv = named<QTreeWidget>("lvXMPPRoster");
    // A roster selection other than the "All" row addresses the room message to that user inside
    // the room text; with "All" or nothing selected toUser stays empty.
    if (lv && lv->currentItem() && lv->currentItem() != allRow()) toUser = lv->currentItem()->text(0);
    m_client->sendMessage(roomAddress(), ChatMessageType::GroupChat,
                          RoomMessageBody(xmppuser, colourWord(), toUser, txt));
    return true;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("XMPPSendMSG"), e, LangStr(1484, QStringLiteral("The message could not be sent")));
  }
  return false;
}

void TXMPPUnit::presence(const QString& user, const QString&, const QString& resource, bool available) {
  // Presence of an unnamed user, of the user "kv" and of the logged-in user itself never reaches
  // the roster.
  if (user.isEmpty() || user == QLatin1String("kv") || user == xmppuser) return;
  XMPPAddDelUser(user, resource, available);
}

void TXMPPUnit::messageIn(const QString& user, const QString&, const QString& resource, ChatMessageType type,
                          const QString& text) {
  try {
    // Blank messages are dropped before dispatch; headline messages fall through both branches and
    // are not shown here.
    if (text.trimmed().isEmpty()) return;
    if (type == ChatMessageType::GroupChat)
      roomMessage(resource, text);
    else if (type == ChatMessageType::Chat)
      privateMessage(user, resource, text);
    // Headlines are the game exchange's control messages.
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("XMPPMessageIn"), e, LangStr(1485, QStringLiteral("A message could not be shown")));
  }
}

// In a room message the resource is the sender's room nick, which RoomLineHtml uses as the
// displayed name.
void TXMPPUnit::roomMessage(const QString& nick, const QString& text) {
  // The page is built from the parsed parts with the room's own name for
  // the sender: nothing of the peer's markup reaches it.
  const QString html = RoomLineHtml(nick, ParseRoomMessage(text));
  // The order setting decides where the line joins the stored page: with newest first, stored "A"
  // plus new "B" becomes "B<br />\r\nA"; otherwise it becomes "A<br />\r\nB".
  const bool first = newestFirst();
  if (first)
    xmppmess = html + QStringLiteral("<br />\r\n") + xmppmess;
  else
    xmppmess = xmppmess + QStringLiteral("<br />\r\n") + html;
  // The page gets the same line and order as xmppmess, so a later full render from xmppmess
  // matches what was appended.
  if (m_roomPage) m_roomPage->append(html, first, fontSize());
}

void TXMPPUnit::privateMessage(const QString& from, const QString& resource, const QString& text) {
  if (from.isEmpty()) return;
  // The sender's resource "KV" selects the program's own private format, mirroring how XMPPSendMSG
  // builds the body.
  const PrivateMessage m = ParsePrivateMessage(text, resource == QLatin1String("KV"));
  if (m.text.trimmed().isEmpty()) return;
  // The message is stored in the xmpp history before it is shown, so the history view below
  // already contains it; without a database it is only shown.
  if (MainDB) XMPPSetPrivateInfo(*MainDB, xmppuser, xmppuser, from, m.text, m.colour);
  // The option "open the private window instead of a notification".
  const bool openWindow =
      SettingsIni && SettingsIni->ReadBool(QStringLiteral("settings"), QStringLiteral("chkBalloon"), false);
  if (openWindow && m_private) {
    if (m_private->isHidden()) XMPPShowPrivate(true);
    QTreeWidgetItem* row = m_private->partnerRow(from, true);
    // Selecting the row that is already current would not refresh the history, so in that case it
    // is shown directly.
    if (m_private->partners()->currentItem() == row)
      m_private->showHistory();
    else
      m_private->partners()->setCurrentItem(row);
    XMPPPlaySound(ProgramSound::Send);
  } else {
    // Without the window option the partner row is still looked up in the private window, and a
    // notification replaces the window.
    if (m_private) m_private->partnerRow(from, true);
    XMPPShowBalloon(from, m.text, 0);
  }
}

bool TXMPPUnit::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  // The smiley images are loaded only when the panel is first shown; the filter is removed from
  // the panel right away, so this happens once.
  if (t == QEvent::Show && watched->objectName() == QLatin1String("spnlXMPPSmiles")) {
    watched->removeEventFilter(this);
    for (int n = 1; n <= kSmileCount; ++n)
      if (auto* img = named<ImageLabel>(("imgGif" + QByteArray::number(n)).constData())) img->setImage(SmileyPixmap(n));
    return QObject::eventFilter(watched, event);
  }
  if (t != QEvent::KeyPress && t != QEvent::KeyRelease) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const QString name = watched->objectName();
  if (name == QLatin1String("edtXMPPUser") || name == QLatin1String("edtXMPPPass")) {
    // Names and passwords hold no blanks.
    if (t == QEvent::KeyPress && key->text() == QLatin1String(" ")) return true;
  } else if (name == QLatin1String("mmoXMPPSend")) {
    const bool ctrlEnter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                           (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    if (ctrlEnter && t == QEvent::KeyPress) return true;  // no line break: the text goes out
    // The press is swallowed and the release clicks the send button, but only when that button is
    // enabled.
    if (ctrlEnter && t == QEvent::KeyRelease) {
      if (auto* b = named<QAbstractButton>("btnXMPPSend"); b && b->isEnabled()) b->click();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TXMPPUnit::imgGifClick(QObject* sender) {
  if (!sender) return;
  // The number follows the six-letter "imgGif" prefix of the sender's name, so "imgGif12" gives
  // smiley 12.
  const int n = sender->objectName().mid(6).toInt();
  if (auto* input = named<QPlainTextEdit>("mmoXMPPSend")) {
    input->setFocus();
    input->textCursor().insertText(XMPPSmileIntToStr(n));
  }
  if (auto* p = named<QWidget>("spnlXMPPSmiles")) p->hide();
}

void TXMPPUnit::rbXMPPClick() {
  auto* btn = named<QAbstractButton>("btnXMPPRegLog2");
  auto* reg = named<QAbstractButton>("rbXMPPReg");
  // While connected the button keeps its caption whichever radio button is checked.
  if (!btn || (m_client && m_client->isConnected())) return;
  btn->setText(reg && reg->isChecked() ? LangStr(131, QStringLiteral("Registration")) : LangStr(76, QStringLiteral("Login")));
}

void TXMPPUnit::pmXMPPPopup(const QPoint& pos) {
  auto* lv = named<QTreeWidget>("lvXMPPRoster");
  auto* menu = named<QMenu>("pmXMPP");
  if (!lv || !menu) return;
  // With no user selected the menu does not open.
  QTreeWidgetItem* row = lv->currentItem();
  if (!row || !row->isSelected()) return;
  // The menu's title item shows the selected user's name, set only when the roster has focus.
  if (auto* title = named<QAction>("mnuXMPPName"); title && lv->hasFocus()) title->setText(row->text(0));
  menu->popup(lv->viewport()->mapToGlobal(pos));
}

void TXMPPUnit::mnuXMPPClick(QObject* sender) {
  if (!sender) return;
  auto* lv = named<QTreeWidget>("lvXMPPRoster");
  // The menu items' tags choose the action: 0 exits, 1 sends a file to the selected row, 2 shows
  // the main window, 3 opens a private conversation.
  switch (Tag(sender)) {
    case 0: m_window->ExitProgram(); break;
    case 1: XMPPSendFile(lv ? lv->currentItem() : nullptr, false); break;
    case 2: m_window->ShowMainWindow(true); break;
    case 3: openPrivate(lv ? lv->currentItem() : nullptr); break;
    default: break;
  }
}

void TXMPPUnit::linkClicked(const QString& url, bool main) {
  const ChatLink link = ClassifyChatLink(url);
  // A name link inserts the bold name and a comma into the main or private input, depending on
  // where it was clicked.
  if (link.kind == ChatLink::Kind::Name) {
    QPlainTextEdit* input = main ? named<QPlainTextEdit>("mmoXMPPSend") : (m_private ? m_private->input() : nullptr);
    if (!input) return;
    input->textCursor().insertText(QStringLiteral("[b]") + link.value + QStringLiteral("[/b], "));
    input->setFocus();
  } else if (link.kind == ChatLink::Kind::Web) {
    // A web link is parsed in strict mode before the desktop opens it.
    QDesktopServices::openUrl(QUrl(link.value, QUrl::StrictMode));
  }
  // Anything else (scripts, files, other schemes) is not followed.
}

}  // namespace kv
