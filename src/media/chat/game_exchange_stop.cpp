// GameExchange: how a transfer is stopped, by this side's user, by the
// peer's word, or by a received file that cannot be written here.
//
// The word is "5#" + the stream id; a receiver whose disk failed adds "#"
// and why ("nospace": no room left; "write": any other failure to create,
// write or name the file). Older copies take no word they do not know (the
// longer one names no stream of theirs), and still see the stream end.
#include <cerrno>

#include "core/archive.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "media/chat/game_exchange.h"

namespace kv {

namespace {
const QString kNoSpaceWord = QStringLiteral("nospace");
const QString kWriteWord = QStringLiteral("write");
}  // namespace

void GameExchange::stop() {
  // Each ends through its own failure report, which logs it, removes its
  // partial file and ends the exchange on this side.
  if (!m_sid.isEmpty()) stopTransfer(m_sid);
  const QStringList plain = m_plain.keys();
  for (const QString& sid : plain) stopTransfer(sid);
}

void GameExchange::stopTransfer(const QString& sid) {
  if (sid.isEmpty() || m_stoppedHere.contains(sid)) return;
  m_stoppedHere.insert(sid);
  // The word goes before the stream closes: in band both travel the same
  // way, in that order, so the peer knows who stopped it when its stream
  // ends.
  const QString peer = m_partner.value(sid);
  if (!peer.isEmpty()) sendControl(peer, QStringLiteral("5#") + sid);
  m_client->transfers()->cancel(sid);
}

void GameExchange::receiverFailed(const QString& sid, int errorCode) {
  // The received file could not be written here: the sender hears why
  // before the stream closes (or, once it has closed, to correct its line).
  const QString peer = m_partner.value(sid);
  if (peer.isEmpty() || m_stoppedHere.contains(sid)) return;
  const bool noSpace = errorCode == ENOSPC || errorCode == EDQUOT;
  sendControl(peer, QStringLiteral("5#") + sid + QLatin1Char('#') + (noSpace ? kNoSpaceWord : kWriteWord));
}

QString GameExchange::stopReason(bool incoming, const QString& peer, const QString& why) const {
  QString reason;
  if (why.isEmpty())
    reason = incoming ? LangStr(1008, QStringLiteral("the sender stopped the transfer"))
                      : LangStr(1009, QStringLiteral("the recipient stopped the transfer"));
  else
    reason = LangStr(1273, QStringLiteral("the recipient could not save the file")) +
             (why == kNoSpaceWord ? QStringLiteral(": ") + NoSpaceText() : QString());
  return reason + QStringLiteral(" (") + shownPeer(peer) + QLatin1Char(')');
}

void GameExchange::peerStopped(const QString& user, const QString& word) {
  // "id" or "id#why" (why only from a receiver, so only about a transfer
  // this side sends).
  QString sid = word, why;
  const qsizetype hash = word.lastIndexOf(QLatin1Char('#'));
  if (hash > 0) {
    const QString w = word.mid(hash + 1);
    if (w == kNoSpaceWord || w == kWriteWord) {
      sid = word.left(hash);
      why = w;
    }
  }
  // Only the peer of that transfer may say it stopped it; anything else is
  // dropped unseen.
  if (sid.isEmpty() || sid.toUtf8().size() > XmppFileTransfer::kMaxSidBytes) return;
  if (m_partner.value(sid) == user) {
    m_stoppedThere.insert(sid, why);
    // Its end here need not wait for the stream (which may not even be
    // open yet, and would end only when it stalls).
    m_client->transfers()->cancel(sid);
    return;
  }
  // Its stream closed before the word came: the line already logged gets
  // its reason now. A send that looked whole here may still have failed on
  // the receiver's disk.
  for (qsizetype i = 0; i < m_ended.size(); ++i) {
    if (m_ended[i].sid != sid || m_ended[i].user != user) continue;
    const Ended e = m_ended.takeAt(i);
    refuse(notDoneLine(e.name, e.incoming, stopReason(e.incoming, user, e.incoming ? QString() : why)));
    // The partner's exchange has ended with that game: this side waits for
    // no more requests.
    if (e.game && (*m_host.transferWait) && XMPPSendUser == user) {
      clearExchange();
      (*m_host.transferWait) = false;
      ShowControls(true);
    }
    return;
  }
}

void GameExchange::keepEnded(const QString& sid, const QString& user, const QString& name, bool incoming, bool game) {
  if (sid.isEmpty() || user.isEmpty()) return;
  m_ended.append({sid, user, name, incoming, game});
  while (m_ended.size() > kEndedKept) m_ended.removeFirst();
}

}  // namespace kv
