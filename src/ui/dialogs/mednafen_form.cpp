/*
 * Builds the Mednafen network-play window: a form to add a server, the player options, and a list
 * of stored servers whose ping column a background checker fills. The list is read from the
 * netplay section of the settings; ShowMednafenServers rebuilds it after each add or delete and
 * restarts the checker on the new rows. Choosing a row stores it as MNServer and names it in the
 * caption; OK saves the options, builds the emulator arguments and emits argumentsAccepted. The
 * checker is stopped before each restart, on close and on destruction.
 */
#include "ui/dialogs/mednafen_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/netplay.h"
#include "ui/form_builder.h"
#include "workers/check_servers.h"

namespace kv {

namespace {

// Each row keeps its server password as item data under this role instead of in a column; OK reads
// it back for the arguments.
constexpr int kPassRole = Qt::UserRole + 1;  // the row's TlstRec: srvpass

// The window's caption while a server is chosen.
QString serverTitle(const QString& host) {
  return QStringLiteral("Mednafen (") + LangStr(816, QStringLiteral("Server")) + QStringLiteral(": ") + host +
         QLatin1Char(')');
}

}  // namespace

TMednafen::TMednafen(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Mednafen"));
  setWindowTitle(QStringLiteral("Mednafen"));
  // Closing frees the window, so the close at the end of OK or Cancel also ends its life.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;

  auto* add = MakeGroup(this, "grpMNAddServer", LangStr(815, QStringLiteral("Add Server")));
  auto* addLay = new QGridLayout(add);
  addLay->addWidget(new QLabel(LangStr(816, QStringLiteral("Server")), add), 0, 0);
  addLay->addWidget(MakeEdit(add, "edtMNServer"), 0, 1);
  addLay->addWidget(new QLabel(LangStr(817, QStringLiteral("Port")), add), 1, 0);
  // The port edit accepts 1..65535 and starts at kNetplayDefaultPort, the value it is reset to
  // after each add.
  addLay->addWidget(MakeSpin(add, "edtMNPort", 1, 65535, kNetplayDefaultPort), 1, 1);
  addLay->addWidget(new QLabel(LangStr(818, QStringLiteral("Password")), add), 2, 0);
  auto* pass = MakeEdit(add, "edtMNPass");
  pass->setEchoMode(QLineEdit::Password);
  addLay->addWidget(pass, 2, 1);
  addLay->addWidget(new QLabel(LangStr(819, QStringLiteral("Description")), add), 3, 0);
  auto* desc = MakeMemo(add, "mmoMNDescription");
  desc->setMaximumHeight(60);
  addLay->addWidget(desc, 3, 1);
  auto* btnAdd = MakeButton(add, "btnMNAddServer", QStringLiteral(">"));
  btnAdd->setToolTip(LangStr(815, QStringLiteral("Add Server")));
  addLay->addWidget(btnAdd, 4, 1, Qt::AlignRight);
  top->addWidget(add);

  auto* opts = MakeGroup(this, "grpMNOptions", LangStr(820, QStringLiteral("Options")));
  auto* optLay = new QGridLayout(opts);
  optLay->addWidget(new QLabel(LangStr(821, QStringLiteral("Nickname")), opts), 0, 0);
  auto* nick = MakeEdit(opts, "edtMNNickname");
  nick->setToolTip(LangStr(822, QStringLiteral("Nickname to use for network play chat.")));
  optLay->addWidget(nick, 0, 1);
  optLay->addWidget(new QLabel(LangStr(823, QStringLiteral("Key")), opts), 1, 0);
  auto* key = MakeEdit(opts, "edtMNKey");
  key->setEchoMode(QLineEdit::Password);
  key->setToolTip(LangStr(824, QStringLiteral("Key to hash with the MD5 hash of the game.")));
  optLay->addWidget(key, 1, 1);
  optLay->addWidget(new QLabel(LangStr(825, QStringLiteral("Players")), opts), 2, 0);
  // Local players range from 1 to 8.
  auto* players = MakeSpin(opts, "edtMNPlayers", 1, 8, 1);
  players->setToolTip(LangStr(826, QStringLiteral("Local player count.")));
  optLay->addWidget(players, 2, 1);
  top->addWidget(opts);
  outer->addLayout(top);

  auto* srv = MakeGroup(this, "grpMNServers", LangStr(827, QStringLiteral("Servers")));
  auto* srvLay = new QVBoxLayout(srv);
  auto* lv = MakeReportList(srv, "lvMNServers", {LangStr(816, QStringLiteral("Server")), LangStr(817, QStringLiteral("Port")),
                                                  LangStr(819, QStringLiteral("Description")), LangStr(828, QStringLiteral("Ping"))});
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv->header()->resizeSection(1, 60);
  lv->header()->resizeSection(3, 93);
  lv->headerItem()->setTextAlignment(1, Qt::AlignCenter);
  lv->headerItem()->setTextAlignment(3, Qt::AlignCenter);
  lv->setContextMenuPolicy(Qt::CustomContextMenu);
  // The popup holds only Delete, which acts on the current selected row.
  auto* menu = MakePopup(this, "pmMNServers");
  auto* del = MakeItem(menu, "mnuMNServerDelete", LangStr(88, QStringLiteral("Delete")));
  connect(lv, &QWidget::customContextMenuRequested, this,
          [lv, menu](const QPoint& p) { menu->popup(lv->viewport()->mapToGlobal(p)); });
  srvLay->addWidget(lv);
  outer->addWidget(srv, 1);

  auto* bottom = new QHBoxLayout;
  const std::pair<QString, const char*> docs[] = {
      {LangStr(829, QStringLiteral("Key Assignments")), "https://mednafen.github.io/documentation/#Section_default_key_assignments"},
      {LangStr(830, QStringLiteral("Command-line")), "https://mednafen.github.io/documentation/#Section_command_line"},
  };
  for (const auto& [text, url] : docs) {
    // The label text is HTML-escaped so a translated caption cannot break the link markup.
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(url), text.toHtmlEscaped()), this);
    l->setOpenExternalLinks(true);
    bottom->addWidget(l);
  }
  bottom->addStretch(1);
  auto* ok = MakeButton(this, "btnMNOK", QStringLiteral("OK"));
  ok->setToolTip(LangStr(831, QStringLiteral("Accept")));
  auto* cancel = MakeButton(this, "btnMNCancel", LangStr(87, QStringLiteral("Cancel")));
  cancel->setToolTip(LangStr(87, QStringLiteral("Cancel")));
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  outer->addLayout(bottom);

  // All three buttons share btnMNClick, which tells them apart by object name.
  for (QPushButton* b : {btnAdd, ok, cancel})
    connect(b, &QPushButton::clicked, this, [this, b] { btnMNClick(b); });
  connect(del, &QAction::triggered, this, [this] { mnuMNClick(); });
  connect(lv, &QTreeWidget::itemSelectionChanged, this, [this] { lvMNServersSelectItem(); });

  // FormCreate.
  if (SettingsIni) {
    // Restores the options saved by the last OK; players fall back to 1 when the key is absent.
    key->setText(SettingsIni->ReadString(kSettings, QStringLiteral("MNKey")));
    nick->setText(SettingsIni->ReadString(kSettings, QStringLiteral("MNNick")));
    players->setValue(SettingsIni->ReadInteger(kSettings, QStringLiteral("MNPlayers"), 1));
  }
  // Fills the list and starts the first ping round.
  ShowMednafenServers();
  resize(640, 480);
}

TMednafen::~TMednafen() { stopChecker(); }

TCheckServers* TMednafen::checker() const { return m_checker; }

void TMednafen::startChecker() {
  // Stopping first keeps a single checker; stopChecker sets m_stopThread, so it is cleared again
  // for the new one.
  stopChecker();
  m_stopThread = false;
  CheckServersOptions o;
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvMNServers"));
  // The checker gets the hosts and ports as they are now; it never reads the list.
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    o.servers.append({lv->topLevelItem(i)->text(0), lv->topLevelItem(i)->text(1).toInt()});
  // The window owns the checker through this raw pointer; stopChecker is the only place that
  // deletes it.
  m_checker = new TCheckServers(std::move(o));
  connect(m_checker, &TCheckServers::pinged, this, &TMednafen::onPinged);
  m_checker->start();
}

void TMednafen::stopChecker() {
  // Raised before anything else so pings still on their way to onPinged are dropped.
  m_stopThread = true;
  if (!m_checker) return;
  // The member is cleared first, the checker asked to stop, its signals to this window cut, then
  // the thread is waited for and only then deleted.
  TCheckServers* c = m_checker;
  m_checker = nullptr;
  c->stop();
  disconnect(c, nullptr, this, nullptr);
  c->wait();
  delete c;
}

void TMednafen::onPinged(const QString& host, int port, const QString& text) {
  // Pings arriving after a stop are ignored.
  if (m_stopThread) return;
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvMNServers"));
  for (int i = 0; i < lv->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = lv->topLevelItem(i);
    // Every row with the same host and port gets the ping text in column 3; a host matching a row
    // with another port leaves that row alone.
    if (it->text(0) == host && it->text(1).toInt() == port) it->setText(3, text);
  }
}

void TMednafen::ShowMednafenServers() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvMNServers"));
  // Blocking the list keeps clear and setCurrentItem from reaching lvMNServersSelectItem, so
  // rebuilding never rewrites MNServer or the caption by itself.
  const QSignalBlocker block(lv);
  lv->clear();
  // With no settings the list stays empty and no new checker is started.
  if (!SettingsIni) return;
  const QString last = SettingsIni->ReadString(kSettings, QStringLiteral("MNServer"));
  for (const NetplayServer& s : ReadNetplayServers(*SettingsIni)) {
    auto* item = new QTreeWidgetItem(
        QStringList{s.host, s.port > 0 ? QString::number(s.port) : QString(), s.description, QStringLiteral("wait")});
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setTextAlignment(3, Qt::AlignCenter);
    item->setData(0, kPassRole, s.password);
    lv->addTopLevelItem(item);
    // The server chosen last time is selected again and named in the caption.
    if (s.host == last) {
      lv->setCurrentItem(item);
      item->setSelected(true);
      setWindowTitle(serverTitle(s.host));
    }
  }
  startChecker();
}

void TMednafen::lvMNServersSelectItem() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvMNServers"));
  QTreeWidgetItem* it = lv->currentItem();
  // A current row that is not selected does not count as a choice.
  if (!it || !it->isSelected()) return;
  if (SettingsIni) SettingsIni->WriteString(kSettings, QStringLiteral("MNServer"), it->text(0));
  setWindowTitle(serverTitle(it->text(0)));
}

void TMednafen::mnuMNClick() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvMNServers"));
  QTreeWidgetItem* it = lv->currentItem();
  if (!it || !it->isSelected() || !SettingsIni) return;
  // Servers are keyed by host in the netplay section, so deleting the key removes that server; the
  // list is then rebuilt and the checker restarted.
  SettingsIni->DeleteKey(kNetplaySection, it->text(0));
  ShowMednafenServers();
}

void TMednafen::btnMNClick(QObject* sender) {
  if (!sender) return;
  const QString name = sender->objectName();
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvMNServers"));
  if (name == QLatin1String("btnMNAddServer")) {
    auto* server = findChild<QLineEdit*>(QStringLiteral("edtMNServer"));
    auto* port = findChild<QSpinBox*>(QStringLiteral("edtMNPort"));
    auto* pass = findChild<QLineEdit*>(QStringLiteral("edtMNPass"));
    auto* desc = findChild<QPlainTextEdit*>(QStringLiteral("mmoMNDescription"));
    const QString host = server->text().trimmed();
    // An empty host field does nothing, without a message.
    if (host.isEmpty() || !SettingsIni) return;
    // The host becomes an argument of the emulator: only a host name or an address.
    if (!IsValidNetplayHost(host) || !IsValidNetplayPort(port->value())) {
      ShowMsg(LangStr(832, QStringLiteral("Invalid server name or port")), LangStr(833, QStringLiteral("Add server")), MB_ICONERROR);
      return;
    }
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (lv->topLevelItem(i)->text(0).startsWith(host, Qt::CaseInsensitive)) {
        ShowMsg(LangStr(834, QStringLiteral("Server already exists")), LangStr(833, QStringLiteral("Add server")), MB_ICONINFORMATION);
        // The window is brought back to the front after the message box.
        raise();
        activateWindow();
        return;
      }
    // Saved under the host as key, the value built from port, password and description; the form
    // is then reset to its defaults and the list rebuilt.
    SettingsIni->WriteString(kNetplaySection, host, FormatServerValue(port->value(), pass->text(), desc->toPlainText()));
    port->setValue(kNetplayDefaultPort);
    server->clear();
    pass->clear();
    desc->clear();
    ShowMednafenServers();
    return;
  }
  if (name == QLatin1String("btnMNCancel")) {
    close();
    return;
  }
  if (name == QLatin1String("btnMNOK")) {
    // OK without a selected row only closes the window and emits nothing.
    QTreeWidgetItem* it = lv->currentItem();
    if (it && it->isSelected() && SettingsIni) {
      NetplayOptions o;
      o.host = it->text(0);
      // The port comes from the column text; an empty cell gives 0.
      o.port = it->text(1).toInt();
      o.nick = findChild<QLineEdit*>(QStringLiteral("edtMNNickname"))->text().trimmed();
      o.key = findChild<QLineEdit*>(QStringLiteral("edtMNKey"))->text().trimmed();
      o.players = findChild<QSpinBox*>(QStringLiteral("edtMNPlayers"))->value();
      o.password = it->data(0, kPassRole).toString();
      // The options are saved before the arguments are built, so they persist even when the
      // arguments are refused.
      SettingsIni->WriteString(kSettings, QStringLiteral("MNNick"), o.nick);
      SettingsIni->WriteString(kSettings, QStringLiteral("MNKey"), o.key);
      SettingsIni->WriteInteger(kSettings, QStringLiteral("MNPlayers"), o.players);
      const QString args = NetplayArguments(o);
      // A stored host or port that fails the checks (edited by hand) never
      // reaches the command line.
      if (args.isEmpty()) {
        // The window stays open after this message so another server can be chosen.
        ShowMsg(LangStr(832, QStringLiteral("Invalid server name or port")), QStringLiteral("Mednafen"), MB_ICONERROR);
        return;
      }
      Q_EMIT argumentsAccepted(args);
    }
    // Closing also runs closeEvent, which stops the checker before the window is freed.
    close();
  }
}

void TMednafen::closeEvent(QCloseEvent* event) {
  // The checker ends before the window and its rows go.
  stopChecker();
  QDialog::closeEvent(event);
}

}  // namespace kv
