#include "media/chat/game_exchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>

#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/shown_name.h"
#include "core/lang.h"
#include "core/outside_names.h"
#include "core/platforms.h"
#include "media/chat/file_transfer.h"
#include "media/chat/file_transfer_io.h"
#include "media/chat/offer_check.h"

namespace kv {

namespace {

QString percentText(const QString& text, const QStringList& values) {
  QString s = text;
  if (values.size() == 1) return s.replace(QStringLiteral("%S%"), values[0]);
  for (int i = 0; i < values.size(); ++i) s.replace(QStringLiteral("%S%1%").arg(i + 1), values[i]);
  return s;
}

// A text from a peer as one short line of the log: cut, and with no
// control character left to break the line.
QString shownText(const QString& s, qsizetype max = 80) { return MaskedText(s, max); }

// A name or path of the user's own, as a line quotes it: whole, but with
// nothing in it that could turn the line around or break it.
QString shownWhole(const QString& s) { return MaskedText(s, s.size()); }

// A refusal ("3") may carry a word after "#" saying why; anything else
// from the peer is not shown.
QString refusalReason(const QString& word) {
  if (word == QLatin1String("invalid")) return LangStr(795, QStringLiteral("invalid game name"));
  if (word == QLatin1String("toomany")) return LangStr(796, QStringLiteral("more than %N% games")).replace(QLatin1String("%N%"), QString::number(kMaxOfferItems));
  if (word == QLatin1String("unexpected")) return LangStr(797, QStringLiteral("unexpected file"));
  if (word == QLatin1String("busy")) return LangStr(941, QStringLiteral("busy with another transfer"));
  return QString();
}


}  // namespace

bool IsPlainFileName(const QString& name) { return OfferFault(name).isEmpty(); }

bool IsValidOfferItem(const QString& item, int* platform, QString* name) {
  const qsizetype bar = item.indexOf(QLatin1Char('|'));
  if (bar <= 0) return false;
  bool ok = false;
  const int id = item.left(bar).toInt(&ok);
  const QString n = item.mid(bar + 1);
  if (!ok || id < 1 || id > kPlatformCount || PlatformCode(id).isEmpty()) return false;
  if (!IsPlainFileName(n) || !IsPlainFileName(n + QStringLiteral(".7z"))) return false;
  if (platform) *platform = id;
  if (name) *name = n;
  return true;
}

GameExchange::GameExchange(XmppClient* client, GameExchangeHost host, QObject* parent)
    : QObject(parent), m_client(client), m_host(std::move(host)) {
  if (!m_host.transferWait) m_host.transferWait = &XMPPTransferWait;
  if (!m_host.freeSpace)
    m_host.freeSpace = [](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); };
  // The stop flag is looked at on a clock of its own: a transfer that
  // waits for its peer or has stalled reports no progress to look at it.
  m_stopWatch = new QTimer(this);
  m_stopWatch->setInterval(100);
  connect(m_stopWatch, &QTimer::timeout, this, [this] {
    if (!transferring()) {
      m_stopWatch->stop();
    } else if (AbortFlag) {
      stop();
    }
  });
  // Control messages are served after gloox's receive step has returned:
  // they may ask the user, and the connection must not be read meanwhile
  // from inside its own call.
  connect(client, &XmppClient::messageIn, this,
          [this](const QString& user, const QString&, const QString& resource, ChatMessageType type, const QString& text) {
            if (type == ChatMessageType::Headline) controlMessage(user, resource, text);
          },
          Qt::QueuedConnection);
  XmppFileTransfer* ft = client->transfers();
  // A file this build could not send is not taken either.
  ft->setOfferLimit(XmppFileTransfer::largestOffer(m_host.sizeBytes));
  connect(ft, &XmppFileTransfer::offered, this, [this](const FileOffer& o) { fileOffered(o); }, Qt::QueuedConnection);
  connect(ft, &XmppFileTransfer::offerRefused, this, &GameExchange::offerRefused, Qt::QueuedConnection);
  connect(client, &XmppClient::presence, this,
          [this](const QString& user, const QString& domain, const QString& resource, bool available) {
            if (!available) senderLeft(user, domain + QLatin1Char('/') + resource);
          });
  connect(ft, &XmppFileTransfer::opened, this,
          [this](const QString& sid, int dir, const QString& name, bool) { transferOpened(sid, dir, name); });
  connect(ft, &XmppFileTransfer::renamed, this, [this](const QString& from, const QString& to) {
    if (m_sid == from) m_sid = to;
    if (m_plain.contains(from)) m_plain.insert(to, m_plain.take(from));
    if (m_partner.contains(from)) m_partner.insert(to, m_partner.take(from));
    if (m_stoppedHere.remove(from)) m_stoppedHere.insert(to);
    if (m_stoppedThere.contains(from)) m_stoppedThere.insert(to, m_stoppedThere.take(from));
  });
  connect(ft, &XmppFileTransfer::progress, this, &GameExchange::transferProgress);
  connect(ft, &XmppFileTransfer::writeFailed, this, &GameExchange::receiverFailed);
  connect(ft, &XmppFileTransfer::finished, this,
          [this](const QString& sid, int dir, const QString& name, bool ok, const QString& error) {
            transferFinished(sid, dir, name, ok, error);
          });
}

GameExchange::~GameExchange() = default;

void GameExchange::log(const QString& text) {
  m_lastLine = text;
  AddLogInfo(text, false, true);
}

void GameExchange::refuse(const QString& text) {
  // A refusal or a failed file ends the exchange, so no panel stays open to
  // show its log: the status line says it too.
  log(text);
  sMsg(text);
}

void GameExchange::refuseOffer(const QString& text) {
  // An offer refused by the program, not by the user: its line also goes to
  // the chat's file under LOG, once.
  m_lastLine = text;
  AddLogInfo(text, false, true, true, QStringLiteral("chat"));
  sMsg(text);
}

void GameExchange::appendOk() {
  // "OK" goes onto the newest line of the log.
  if (!m_lastLine.isEmpty()) AddLogInfo(m_lastLine + QStringLiteral("OK"), true);
}

void GameExchange::sendControl(const QString& user, const QString& text) {
  if (!m_client->isConnected()) return;
  m_client->sendMessage(user + QLatin1Char('@') + m_client->serverDomain(), ChatMessageType::Headline, text);
}

void GameExchange::clearExchange() {
  XMPPFiles.clear();
  XMPPFilesCount = 0;
}

void GameExchange::watchStop() {
  if (!m_stopWatch->isActive()) m_stopWatch->start();
}

QString GameExchange::notDoneLine(const QString& name, bool incoming, const QString& reason) const {
  const QString head = percentText(LangStr(41, QStringLiteral("File \"%S%\" was not")), {name}) + QLatin1Char(' ');
  if (incoming)
    return head + LangStr(39, QStringLiteral("received")) + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
  // Nothing known of the peer's side: the old line, which allows for its
  // user's refusal.
  if (reason.isEmpty()) return head + LangStr(40, QStringLiteral("sent (the recipient may have declined it)"));
  return head + LangStr(1006, QStringLiteral("sent")) + QStringLiteral(": ") + reason;
}

QString GameExchange::shownPeer(const QString& user) { return shownText(user); }

int GameExchange::notice(const QString& text, const QString& title, int flags) {
  ++m_noticeOpen;
  const int answer = ShowMsg(text, title, flags);
  if (--m_noticeOpen == 0 && (!m_heldOffers.isEmpty() || !m_heldGameUser.isEmpty()) && !m_serveQueued) {
    // Served after this notice's caller has finished its own steps.
    m_serveQueued = true;
    QTimer::singleShot(0, this, &GameExchange::serveHeldOffers);
  }
  return answer;
}

void GameExchange::serveHeldOffers() {
  m_serveQueued = false;
  XmppFileTransfer* ft = m_client->transfers();
  // Each offer gets its question in turn; one that ended while it waited
  // has had its line, and one that comes after another was taken finds
  // this side busy, as any offer would.
  while (!m_heldOffers.isEmpty() && m_noticeOpen == 0 && !asking()) {
    const FileOffer offer = m_heldOffers.takeFirst();
    if (ft->offerWaiting(offer.sid)) fileOffered(offer, true);
  }
  if (m_heldOffers.isEmpty() && m_noticeOpen == 0 && !asking() && !m_heldGameUser.isEmpty()) {
    const QString user = m_heldGameUser, list = m_heldGameList;
    m_heldGameUser.clear();
    m_heldGameList.clear();
    offerReceived(user, list);
  }
}

QString GameExchange::tempFolder() { return m_host.appDir() + QStringLiteral("TEMP"); }

bool GameExchange::roomFor(const QString& folder, qint64 size, const QString& name) {
  const qint64 free = m_host.freeSpace(folder);
  if (free >= 0 && size > free) {
    refuse(percentText(LangStr(41, QStringLiteral("File \"%S%\" was not")), {name}) + QLatin1Char(' ') +
        LangStr(39, QStringLiteral("received")) + QStringLiteral(": ") + FormatSize(QString::number(size), false) +
        QStringLiteral(" > ") + FormatSize(QString::number(free), false));
    return false;
  }
  return true;
}

bool GameExchange::offer(const QString& user, const QStringList& items) {
  if (transferring() || (*m_host.transferWait) || !XMPPFiles.isEmpty() || user.isEmpty() || items.isEmpty()) {
    log(LangStr(52, QStringLiteral("Waiting for confirmation of transfer from")) + QLatin1Char(' ') +
        (XMPPSendUser.isEmpty() ? user : XMPPSendUser));
    return false;
  }
  if (items.size() > kMaxOfferItems) {
    log(LangStr(57, QStringLiteral("rejected")) + QStringLiteral(": %1 > %2").arg(items.size()).arg(kMaxOfferItems));
    return false;
  }
  ShowControls(false);
  XMPPFiles = items;
  XMPPFilesCount = 0;
  sendControl(user, QStringLiteral("1#") + items.join(QLatin1Char('*')));
  (*m_host.transferWait) = true;
  log(LangStr(103, QStringLiteral("Waiting for confirmation of transfer from")) + QLatin1Char(' ') + user);
  XMPPSendUser = user;
  return true;
}

void GameExchange::controlMessage(const QString& user, const QString& resource, const QString& text) {
  try {
    const QStringList parts = text.split(QLatin1Char('#'));
    const QString code = parts.value(0);
    if (code == QLatin1String("1") && parts.size() >= 2) {
      offerReceived(user, text.mid(2));
    } else if (code == QLatin1String("2") && parts.size() >= 2) {
      requestReceived(user, resource, parts.value(1));
    } else if (code == QLatin1String("3")) {
      // Declined: only by the user the offer went to, while it waits.
      if (!(*m_host.transferWait) || user != XMPPSendUser) return;
      clearExchange();
      (*m_host.transferWait) = false;
      // A game on its way to the partner ends with the exchange.
      if (!m_sid.isEmpty()) m_client->transfers()->cancel(m_sid);
      const QString why = refusalReason(parts.value(1));
      refuse(user + LangStr(62, QStringLiteral("denied your request")) +
             (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
      ShowControls(true);
    } else if (code == QLatin1String("5") && parts.size() >= 2) {
      peerStopped(user, text.mid(2));
    } else if (code == QLatin1String("4")) {
      // Refused: only by the partner whose games this side waits for.
      if (user != XMPPSendUser || (*m_host.transferWait) || XMPPFiles.isEmpty()) return;
      clearExchange();
      notice(user + QLatin1Char(' ') +
                  LangStr(63, QStringLiteral("rejected the transfer (user might have been waiting for an agreement and "
                                             "rejected the transfer)")),
              LangStr(64, QStringLiteral("Rejected")), MB_ICONINFORMATION);
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("XMPPMessageIn"), e, LangStr(1528, QStringLiteral("A chat message could not be read")));
  }
}

void GameExchange::offerReceived(const QString& user, const QString& list) {
  const QString heading = user + QLatin1Char(' ') + LangStr(53, QStringLiteral("wants to share games"));
  // An exchange under way keeps its list: the new offer is declined.
  // The user has not seen it: the line says why, not that he refused.
  const QString busy = heading + QStringLiteral(": ") + LangStr(941, QStringLiteral("busy with another transfer"));
  if (asking() || transferring() || !XMPPFiles.isEmpty() || (*m_host.transferWait)) {
    refuseOffer(busy);
    sendControl(user, QStringLiteral("3#busy"));
    return;
  }
  // Counted before anything is built from it: any chat user can send one.
  const qsizetype count = list.count(QLatin1Char('*')) + 1;
  if (count > kMaxOfferItems) {
    refuseOffer(heading + QStringLiteral(": ") + refusalReason(QStringLiteral("toomany")) + QStringLiteral(" (%1)").arg(count));
    sendControl(user, QStringLiteral("3#toomany"));
    return;
  }
  // A notice is open: the offer waits for its answer (one offer; another
  // is declined as any offer that finds this side busy).
  if (m_noticeOpen > 0 || m_serveQueued) {
    if (!m_heldGameUser.isEmpty()) {
      refuseOffer(busy);
      sendControl(user, QStringLiteral("3#busy"));
      return;
    }
    m_heldGameUser = user;
    m_heldGameList = list;
    return;
  }
  const QStringList items = list.split(QLatin1Char('*'));
  for (const QString& item : items) {
    if (!IsValidOfferItem(item)) {
      const QString fault = OfferFault(item.mid(item.indexOf(QLatin1Char('|')) + 1));
      refuseOffer(heading + QStringLiteral(": ") + (fault.isEmpty() ? LangStr(795, QStringLiteral("invalid game name")) : fault) +
                  QStringLiteral(": \"") + shownText(item) + QLatin1Char('"'));
      sendControl(user, QStringLiteral("3#invalid"));
      return;
    }
  }
  // The list holds the last selected game first: the question shows them
  // in the offerer's selection order, the first few by name.
  QString lines;
  int shown = 0;
  for (qsizetype i = items.size() - 1; i >= 0 && shown < kOfferNamesShown; --i, ++shown) {
    int platform = 0;
    QString name;
    IsValidOfferItem(items[i], &platform, &name);
    lines += name + QStringLiteral(" [") + PlatformCode(platform) + QLatin1Char(']') + kCrLf;
  }
  if (items.size() > shown) lines += QStringLiteral("\u2026 (+%1)").arg(items.size() - shown) + kCrLf;
  AbortFlag = false;
  XMPPFilesCount = 0;
  XMPPFiles = items;
  const QString text = heading + QLatin1Char(':') + kCrLf + lines;
  log(text);
  const int answer = ShowMsg(text + kCrLf + LangStr(54, QStringLiteral("Accept ?")),
                             LangStr(55, QStringLiteral("Game transfer request from")) + QLatin1Char(' ') + user,
                             MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) {
    XMPPSendUser = user;
    sendControl(user, QStringLiteral("2#0"));
    log(LangStr(58, QStringLiteral("Inquiry from")) + QLatin1Char(' ') + user + QLatin1Char(' ') +
        LangStr(56, QStringLiteral("accepted")));
  } else {
    clearExchange();
    sendControl(user, QStringLiteral("3"));
    log(LangStr(58, QStringLiteral("Inquiry from")) + QLatin1Char(' ') + user + QLatin1Char(' ') +
        LangStr(57, QStringLiteral("rejected")));
  }
}

void GameExchange::requestReceived(const QString& user, const QString& resource, const QString& number) {
  if (!(*m_host.transferWait)) {
    sendControl(user, QStringLiteral("4"));
    return;
  }
  // Only the partner asks, one game at a time, in order.
  if (user != XMPPSendUser) {
    AddLogInfo(QStringLiteral("XMPPMessageIn: ") + user + QStringLiteral(": ") + LangStr(798, QStringLiteral("request ignored")));
    return;
  }
  if (XMPPFiles.isEmpty()) {
    log(LangStr(61, QStringLiteral("Missing list of files to transfer")));
    return;
  }
  bool ok = false;
  const int n = number.toInt(&ok);
  if (!ok || n != XMPPFilesCount || n >= XMPPFiles.size() || !m_sid.isEmpty()) {
    AddLogInfo(QStringLiteral("XMPPMessageIn: ") + user + QStringLiteral(": ") + LangStr(798, QStringLiteral("request ignored")));
    return;
  }
  int platform = 0;
  QString name;
  if (!IsValidOfferItem(XMPPFiles[n], &platform, &name)) return;
  const QString path = m_host.romsPath(platform) + name + QStringLiteral(".7z");
  if (!QFileInfo(path).isFile()) {
    log(LangStr(60, QStringLiteral("File not found")) + QStringLiteral(": ") + path);
    return;
  }
  log(percentText(LangStr(59, QStringLiteral("Send game \"%S1%\" from \"%S2%\" for \"%S3%\" ...")),
                  {name, PlatformName(platform), user}));
  // The game goes to the client the request came from.
  const QString to = user + QLatin1Char('@') + m_client->serverDomain() + QLatin1Char('/') + resource;
  m_sid = m_client->transfers()->sendFile(to, path);
  if (!m_sid.isEmpty()) {
    m_partner.insert(m_sid, user);
    watchStop();
  }
  if (m_sid.isEmpty()) transferFinished(QString(), XmppFileTransfer::kOutgoing, name + QStringLiteral(".7z"), false);
}

bool GameExchange::XMPPSendFile(const QString& user, const QString& resource, const QString& path) {
  try {
    if (!QFileInfo(path).isFile()) {
      AddLog(percentText(LangStr(225, QStringLiteral("File \"%S%\" not found!")), {shownWhole(path)}));
      return false;
    }
    const QFileInfo file(path);
    if (!XmppFileTransfer::offerFits(file.size(), m_host.sizeBytes)) {
      refuse(percentText(LangStr(1030, QStringLiteral("File \"%S%\" was not sent: the 32-bit program cannot send "
                                                      "files of 2 GB or more")),
                         {shownWhole(file.fileName())}));
      return false;
    }
    // The panel opens first (its start clears the log), so that it shows
    // the send from its first line; the status line says it too, in place
    // of whatever the last transfer left there. A stop of the transfer
    // before, its panel left open, does not stop this one.
    if (!transferring()) AbortFlag = false;
    ShowControls(false);
    const QString line = percentText(LangStr(240, QStringLiteral("Transfer file \"%S1%\" for %S2%")), {shownWhole(path), user});
    log(line);
    sMsg(line);
    const QString to = user + QLatin1Char('@') + m_client->serverDomain() + QLatin1Char('/') + resource;
    const QString sid = m_client->transfers()->sendFile(to, path);
    if (sid.isEmpty()) {
      ShowControls(true);
      refuse(percentText(LangStr(41, QStringLiteral("File \"%S%\" was not")), {shownWhole(file.fileName())}) + QLatin1Char(' ') +
             LangStr(1006, QStringLiteral("sent")));
      return false;
    }
    m_plain.insert(sid, QFileInfo(path).absolutePath());
    m_partner.insert(sid, user);
    watchStop();
    log(LangStr(52, QStringLiteral("Waiting for confirmation of transfer from")) + QLatin1Char(' ') + user);
    return true;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("XMPPSendFile"), e, LangStr(1527, QStringLiteral("The file could not be sent")));
    return false;
  }
}

void GameExchange::fileOffered(const FileOffer& offer, bool held) {
  XmppFileTransfer* ft = m_client->transfers();
  const QString sender = offer.user;
  const QString notReceived = percentText(LangStr(41, QStringLiteral("File \"%S%\" was not")), {shownText(offer.name)}) +
                              QLatin1Char(' ') + LangStr(39, QStringLiteral("received")) + QStringLiteral(": ");
  if (!IsPlainFileName(offer.name) || !IsPlainFileName(sender)) {
    ft->decline(offer.sid, LangStr(799, QStringLiteral("invalid file name")));
    refuseOffer(notReceived + LangStr(799, QStringLiteral("invalid file name")) + QStringLiteral(" (") + shownText(sender) + QLatin1Char(')'));
    return;
  }
  // A game: from the partner, the one this side asked for, while none runs.
  int platform = 0;
  QString name;
  const bool expectGame = sender == XMPPSendUser && !(*m_host.transferWait) && !XMPPFiles.isEmpty() && m_sid.isEmpty() &&
                          XMPPFilesCount < XMPPFiles.size() &&
                          IsValidOfferItem(XMPPFiles[XMPPFilesCount], &platform, &name);
  if (expectGame) {
    if (offer.name != name + QStringLiteral(".7z")) {
      // Not the game this side asked for: the exchange cannot go on, so it
      // ends on both sides instead of waiting for a game that never comes.
      ft->decline(offer.sid, LangStr(797, QStringLiteral("unexpected file")));
      refuseOffer(notReceived + LangStr(880, QStringLiteral("\"%S%\" expected")).replace(QLatin1String("%S%"), name + QStringLiteral(".7z")));
      clearExchange();
      sendControl(sender, QStringLiteral("3#unexpected"));
      ShowControls(true);
      return;
    }
    ShowControls(false);
    // Each transfer has its own folder in TEMP: other jobs' files stay.
    QDir().mkpath(tempFolder());
    QString folder;
    do {
      folder = tempFolder() + QStringLiteral("/xmpp-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_folderCounter);
    } while (QFileInfo::exists(folder));
    if (!roomFor(tempFolder(), offer.size, offer.name) || !QDir().mkpath(folder)) {
      ft->decline(offer.sid);
      QDir(folder).removeRecursively();
      clearExchange();
      ShowControls(true);
      return;
    }
    m_sid = offer.sid;
    m_partner.insert(offer.sid, sender);
    m_gameFolder = folder;
    m_gamePath = folder + QLatin1Char('/') + offer.name;
    log(percentText(LangStr(51, QStringLiteral("Get game \"%S1%\" for \"%S2%\" from \"%S3%\" ...")),
                    {QFileInfo(offer.name).completeBaseName(), PlatformName(platform), sender}));
    ft->accept(offer.sid, folder + QStringLiteral("/.") + offer.name + QStringLiteral(".part"), m_gamePath);
    watchStop();
    Bar1Max(100);
    return;
  }
  // One question at a time: while the user is asked about a file, a game
  // exchange is on, or a transfer runs, any other offer is refused and its
  // sender told, so offers never pile up questions.
  if (asking() || transferring() || !XMPPFiles.isEmpty() || (*m_host.transferWait)) {
    const QString busy = LangStr(941, QStringLiteral("busy with another transfer"));
    ft->decline(offer.sid, busy);
    refuseOffer(notReceived + busy + QStringLiteral(" (") + sender + QLatin1Char(')'));
    return;
  }
  const QString info = LangStr(45, QStringLiteral("File")) + QStringLiteral(": ") + offer.name + kCrLf +
                       LangStr(46, QStringLiteral("From")) + QStringLiteral(": ") + sender + kCrLf +
                       LangStr(18, QStringLiteral("Size")) + QLatin1Char(' ') +
                       FormatSize(QString::number(offer.size), false);
  if (!held) {
    if (m_host.balloon) m_host.balloon(LangStr(47, QStringLiteral("Entering file from")) + QLatin1Char(' ') + sender, info);
    log(LangStr(48, QStringLiteral("Entering")) + QLatin1Char(' ') + QString(info).replace(kCrLf, QStringLiteral(" ")).toLower());
  }
  // A notice waits for its answer: the question comes once it is answered
  // (two boxes at once would nest their loops), unless the offer ends
  // first (its time, its sender gone), which its own line then says.
  if (m_noticeOpen > 0 || m_serveQueued) {
    m_heldOffers.append(offer);
    return;
  }
  // The offer counts as asked about until the user has also named its
  // file: the name dialog is a question too.
  m_askingSid = offer.sid;
  m_askingUser = sender;
  m_askingResource = offer.domain + QLatin1Char('/') + offer.resource;
  m_askingTitle = LangStr(50, QStringLiteral("File from")) + QLatin1Char(' ') + sender;
  m_askEnded.clear();
  // Whether the offer is still there after a question; when it ended
  // meanwhile (no answer in time, its sender left) the answer means
  // nothing, and the line says why.
  auto stillOffered = [&] {
    if (ft->offerWaiting(offer.sid)) return true;
    const QString ended = m_askEnded;
    m_askingSid.clear();
    m_askEnded.clear();
    refuse(notReceived + (ended.isEmpty() ? LangStr(942, QStringLiteral("no answer")) : ended) + QStringLiteral(" (") +
           sender + QLatin1Char(')'));
    return false;
  };
  const int answer = ShowMsg(info + kCrLf + LangStr(49, QStringLiteral("Accept the file?")), m_askingTitle,
                             MB_YESNO | MB_ICONQUESTION);
  if (!stillOffered()) return;
  QString target;
  if (answer == IDYES) {
    const QString folder = m_host.appDir() + QStringLiteral("FILES/") + sender;
    QDir().mkpath(folder);
    target = SaveAsDialog(folder + QLatin1Char('/') + offer.name, false);
    if (!stillOffered()) return;
    if (!target.isEmpty() && (!IsPlainFileName(QFileInfo(target).fileName()) || !roomFor(folder, offer.size, offer.name)))
      target.clear();
  }
  m_askingSid.clear();
  m_askEnded.clear();
  if (target.isEmpty()) {
    ft->decline(offer.sid);
    return;
  }
  // The user has just taken it: a stop of the transfer before does not
  // stop this one.
  if (!transferring()) AbortFlag = false;
  ShowControls(false);
  // The status line names the file now coming, not how the last one ended.
  sMsg(LangStr(42, QStringLiteral("Reception")) + QLatin1Char(' ') + LangStr(44, QStringLiteral("file")) +
       QLatin1Char(' ') + shownText(offer.name));
  m_plain.insert(offer.sid, QFileInfo(target).absolutePath());
  m_partner.insert(offer.sid, sender);
  watchStop();
  ft->accept(offer.sid, QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName() +
                            QStringLiteral(".part"),
             target);
  Bar1Max(100);
}

void GameExchange::transferOpened(const QString& sid, int, const QString&) {
  if (sid != m_sid && !m_plain.contains(sid)) return;
  ShowControls(false);
  Bar1Max(100);
}

void GameExchange::transferProgress(const QString& sid, int direction, const QString& name, qint64 bytes,
                                    qint64 size) {
  if (sid != m_sid && !m_plain.contains(sid)) return;
  if (AbortFlag) {
    // The stop button: the transfer ends at its next block.
    stopTransfer(sid);
    ShowControls(true);
    return;
  }
  InfoTitle((direction == XmppFileTransfer::kIncoming ? LangStr(42, QStringLiteral("Reception"))
                                                      : LangStr(43, QStringLiteral("Transfer"))) +
                QLatin1Char(' ') + LangStr(44, QStringLiteral("file")) + QLatin1Char(' ') + name + kCrLf +
                FormatSize(QString::number(bytes), false),
            false);
  Bar1Pos(size > 0 ? static_cast<int>(bytes * 100 / size) : 100);
}

void GameExchange::offerRefused(const FileOffer& offer, const QString& reason) {
  refuseOffer(percentText(LangStr(41, QStringLiteral("File \"%S%\" was not")), {shownText(offer.name)}) + QLatin1Char(' ') +
         LangStr(39, QStringLiteral("received")) + QStringLiteral(": ") + reason + QStringLiteral(" (") +
         shownText(offer.user) + QLatin1Char(')'));
}

void GameExchange::senderLeft(const QString& user, const QString& address) {
  // Offers of that sender waiting for a notice end here with their line.
  for (qsizetype i = m_heldOffers.size() - 1; i >= 0; --i) {
    const FileOffer o = m_heldOffers[i];
    if (o.user != user || o.domain + QLatin1Char('/') + o.resource != address) continue;
    m_heldOffers.removeAt(i);
    m_client->transfers()->cancel(o.sid);
    refuse(percentText(LangStr(41, QStringLiteral("File \"%S%\" was not")), {shownText(o.name)}) + QLatin1Char(' ') +
           LangStr(39, QStringLiteral("received")) + QStringLiteral(": ") +
           LangStr(943, QStringLiteral("cancelled by the sender")) + QStringLiteral(" (") + shownText(user) + QLatin1Char(')'));
  }
  if (m_askingSid.isEmpty() || user != m_askingUser || address != m_askingResource) return;
  // The offer cannot be taken any more: it ends, and its question with it.
  m_askEnded = LangStr(943, QStringLiteral("cancelled by the sender"));
  m_client->transfers()->cancel(m_askingSid);
}

void GameExchange::transferFinished(const QString& sid, int direction, const QString& fileName, bool success,
                                    const QString& error) {
  // A name sent from here is the user's own and may hold what a received
  // one may not; every line below quotes it safely.
  const QString name = shownWhole(fileName);
  if (!sid.isEmpty() && sid == m_askingSid) {
    if (m_askEnded.isEmpty()) m_askEnded = error;
    if (m_host.closeQuestion) m_host.closeQuestion(m_askingTitle);
    return;
  }
  // An offer that waited for a notice ended before its question.
  for (qsizetype i = 0; i < m_heldOffers.size(); ++i) {
    if (sid.isEmpty() || m_heldOffers[i].sid != sid) continue;
    const FileOffer o = m_heldOffers.takeAt(i);
    refuse(notDoneLine(shownText(o.name), true,
                       (error.isEmpty() ? LangStr(942, QStringLiteral("no answer")) : shownText(error)) +
                           QStringLiteral(" (") + shownText(o.user) + QLatin1Char(')')));
    return;
  }
  const bool game = !sid.isEmpty() && sid == m_sid;
  const bool plain = m_plain.contains(sid);
  const QString plainFolder = m_plain.take(sid);
  if (!game && !plain && !sid.isEmpty()) return;
  if (game) m_sid.clear();
  const bool incoming = direction == XmppFileTransfer::kIncoming;
  // Why it failed is settled before its traces go.
  const QString peer = m_partner.take(sid);
  const bool stoppedHere = m_stoppedHere.remove(sid), stoppedThere = m_stoppedThere.contains(sid);
  // The receiver's disk failed: nothing arrived, whatever this side sent.
  const QString why = m_stoppedThere.take(sid);
  if (success && !AbortFlag && !stoppedHere && why.isEmpty()) {
    const int n = static_cast<int>(XMPPFiles.size());
    // The second bar counts games; a plain file leaves it as it is (an
    // empty range would show it busy after the end).
    if (n > 0) Bar2Max(n);
    if (!incoming) {
      appendOk();
      // The receiver may still fail to write what came whole over the wire.
      keepEnded(sid, peer, name, false, game);
      if (game) {
        if (n == XMPPFilesCount + 1) {
          ShowControls(true);
          // The panel and the status line end with the outcome.
          const QString done = percentText(LangStr(38, QStringLiteral("Game transfer for \"%S%\" completed successfully")),
                                           {XMPPSendUser});
          log(done);
          sMsg(done);
          clearExchange();
          (*m_host.transferWait) = false;
        } else {
          ++XMPPFilesCount;
        }
      } else {
        ShowControls(true);
        const QString done = percentText(LangStr(1010, QStringLiteral("File \"%S%\" sent")), {name});
        log(done);
        sMsg(done);
      }
    } else if (!game) {
      ShowControls(true);
      const QString done = percentText(LangStr(37, QStringLiteral("File \"%S%\" successfully received")), {name});
      log(done);
      sMsg(done);
      if (notice(done + kCrLf + LangStr(36, QStringLiteral("Do you want to open the file folder?")),
                 LangStr(35, QStringLiteral("File successfully received")), MB_YESNO | MB_ICONQUESTION) == IDYES &&
          m_host.openFolder)
        m_host.openFolder(plainFolder);
    } else {
      appendOk();
      gameReceived(m_gamePath);
    }
    Bar2Pos(XMPPFilesCount);
    return;
  }
  // A failed or stopped transfer ends the exchange on this side; its
  // partial file is already gone.
  if (game || (plain && XMPPFiles.isEmpty())) {
    clearExchange();
    (*m_host.transferWait) = false;
  }
  if (game && !m_gameFolder.isEmpty()) {
    QDir(m_gameFolder).removeRecursively();
    m_gameFolder.clear();
  }
  ShowControls(true);
  QString reason;
  if (AbortFlag || stoppedHere)
    reason = LangStr(1007, QStringLiteral("you stopped the transfer"));
  else if (stoppedThere)
    reason = stopReason(incoming, peer, incoming ? QString() : why);
  else
    reason = shownText(error);
  refuse(notDoneLine(name, incoming, reason));
  // The peer's word may come after its stream closed: kept a while to
  // correct this line.
  if (!stoppedHere && !stoppedThere && !AbortFlag) keepEnded(sid, peer, name, incoming, game);
}

void GameExchange::keepReceived(const QString& path) {
  const QString folder = m_host.appDir() + QStringLiteral("FILES/") + XMPPSendUser;
  QDir().mkpath(folder);
  const QFileInfo info(path);
  const QString base = info.completeBaseName(), ext = info.suffix();
  for (int n = 1; n < 1000; ++n) {
    const QString name = n == 1 ? info.fileName() : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(ext);
    const QString target = folder + QLatin1Char('/') + name;
    const MoveResult r = MoveFileNoReplace(path, target);
    if (r == MoveResult::Exists) continue;
    if (r == MoveResult::Moved)
      AddLogInfo(LangStr(236, QStringLiteral("Save file as ...")) + QStringLiteral(": ") + target, false, true);
    return;
  }
}

void GameExchange::gameReceived(const QString& path) {
  const int n = static_cast<int>(XMPPFiles.size());
  int platform = 0;
  QString name;
  if (!IsValidOfferItem(XMPPFiles.value(XMPPFilesCount), &platform, &name)) return;
  const QString folder = m_host.romsPath(platform);
  QDir().mkpath(folder);
  // A game of that name in the ROM folder: the user names this one anew
  // (or chooses to overwrite). The move itself never replaces a file, so
  // a name taken meanwhile is asked for again.
  QString target = SaveAsDialog(folder + name + QStringLiteral(".7z"), true);
  bool stored = false;
  while (!target.isEmpty()) {
    QString error;
    const MoveResult r = MoveFileNoReplace(path, target, &error);
    if (r == MoveResult::Moved) {
      stored = true;
      Q_EMIT gameStored(target, platform);
      break;
    }
    if (r == MoveResult::Failed) {
      AddLogInfo(QStringLiteral("XMPPEndTransfer: ") + target + QStringLiteral(": ") + error);
      break;
    }
    target = SaveAsDialog(target, true);
  }
  // Not stored (the question closed, the move failed): the received game
  // is kept with the sender's files rather than lost with TEMP.
  if (!stored) keepReceived(path);
  QDir(m_gameFolder).removeRecursively();
  m_gameFolder.clear();
  if (n == XMPPFilesCount + 1) {
    QVector<int> ids;
    for (const QString& item : XMPPFiles) {
      int id = 0;
      if (IsValidOfferItem(item, &id) && !ids.contains(id)) ids << id;
    }
    // Sorted as texts, as the run lists them.
    std::sort(ids.begin(), ids.end(), [](int a, int b) { return QString::number(a) < QString::number(b); });
    AbortFlag = false;
    // No clean-up of empty texts first: the sync records the received games
    // and leaves the rows of the games already there as they are.
    clearExchange();
    if (m_host.startSync) m_host.startSync(ids);
    Q_EMIT syncStarted(ids);
  } else {
    ++XMPPFilesCount;
    sendControl(XMPPSendUser, QStringLiteral("2#") + QString::number(XMPPFilesCount));
  }
}

}  // namespace kv
