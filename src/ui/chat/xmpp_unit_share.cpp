// TXMPPUnit: game sharing and file transfers as the window offers them:
// the connection's transfer options, the exchange created with the first
// log-in, the game list menu's offer, and the file dialog of a plain send.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTreeWidget>
#include <QUrl>

#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "core/server_urls.h"
#include "media/chat/game_exchange.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/xmpp_private_form.h"
#include "ui/game_list/selected_game.h"
#include "ui/window_services.h"

namespace kv {

namespace {
// The platforms whose games are not stored as one archive each.
}  // namespace

ChatLoginOptions TXMPPUnit::loginOptions(const QString& user, const QString& password, bool registerFirst) const {
  ChatLoginOptions o;
  o.host = chatHost();
  o.port = chatPort();
  o.user = user;
  o.password = password;
  o.registerFirst = registerFirst;
  o.caFile = qEnvironmentVariable(kExtraCaEnv);
  // The server's file-transfer proxy: by default its proxy component on
  // the chat host's standard port.
  o.proxyJid = SettingsIni ? SettingsIni->ReadString(kSettings, QStringLiteral("XMPPProxy"), QStringLiteral("proxy.") + o.host)
                           : QStringLiteral("proxy.") + o.host;
  o.proxyHost = o.host;
  o.proxyPort = SettingsIni ? SettingsIni->ReadInteger(kSettings, QStringLiteral("XMPPProxyPort"), 5000) : 5000;
  if (m_blockSize)
    if (const int size = m_blockSize(); size > 0) o.blockSize = size;
  return o;
}

void TXMPPUnit::createExchange() {
  if (m_exchange) return;
  GameExchangeHost host;
  host.appDir = [] { return AppDir(); };
  host.romsPath = [](int platform) { return GetRomsPath(platform); };
  host.startSync = [this](const QVector<int>& platforms) { Q_EMIT transferSyncRequested(platforms); };
  host.openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  host.balloon = [this](const QString& title, const QString& text) { XMPPShowBalloon(title, text, 1); };
  host.closeQuestion = [](const QString& title) {
    // The question about an offer that has ended: the box of that title
    // (the message routine's own, the answer then ignored).
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowTitle() == title)
        box->done(QMessageBox::No);
  };
  m_exchange = new GameExchange(m_client, host, this);
}

void TXMPPUnit::XMPPSendFile(QTreeWidgetItem* t, bool f) {
  try {
    if (!t || t == allRow() || !m_exchange || !m_client || !m_client->isConnected()) return;
    if (qEnvironmentVariableIsSet("KV_NO_MODAL")) return;  // unattended: no dialog, nothing chosen
    QWidget* owner = f && m_private ? static_cast<QWidget*>(m_private) : m_window->windowWidget();
    QFileDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("dlgXMPPSendFile"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().constFirst();
    m_exchange->XMPPSendFile(t->text(0), t->data(0, kResourceRole).toString(), path);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("XMPPSendFile"), e, LangStr(1486, QStringLiteral("The file could not be sent")));
  }
}

void TXMPPUnit::updateSendGameItem(QAction* item) {
  auto* lv = named<QTreeWidget>("lvXMPPRoster");
  if (!item) return;
  QTreeWidgetItem* row = lv ? lv->currentItem() : nullptr;
  const bool user = row && row != allRow() && m_client && m_client->isConnected();
  item->setVisible(user);
  item->setEnabled(user);
  if (user) item->setText(LangStr(124, QStringLiteral("Transfer")) + QStringLiteral(": ") + row->text(0));
}

void TXMPPUnit::offerGames(const QVector<SelectedGame>& games) {
  auto* lv = named<QTreeWidget>("lvXMPPRoster");
  QTreeWidgetItem* row = lv ? lv->currentItem() : nullptr;
  if (!row || row == allRow() || !m_exchange || games.isEmpty()) return;
  const QString user = row->text(0);
  ShowControls(false);
  QStringList items;
  for (const SelectedGame& g : games) {
    if (g.platform == kMame || g.platform == kDos || !g.archived) {
      AddLogInfo(g.name + QStringLiteral(" [") + PlatformName(g.platform) + QStringLiteral("] ") +
                     LangStr(102, QStringLiteral("transfer is not supported")),
                 false, true);
      continue;
    }
    // Each game goes in front of the list so far.
    items.prepend(QString::number(g.platform) + QLatin1Char('|') + g.name);
  }
  if (items.isEmpty() || !m_exchange->offer(user, items)) ShowControls(true);
}

}  // namespace kv
