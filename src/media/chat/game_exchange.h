#pragma once
// GameExchange: game sharing and plain file transfers between two users of
// the chat. One side offers a list of games ("1#" + list), the other accepts
// ("2#0") or declines ("3"); on acceptance the games' archives are sent one
// after the other, each asked for with "2#" + N, stored in the receiver's
// ROM folders and, after the last, added to the catalogue by one
// synchroniser run over their platforms. "4" answers a request when no
// offer is pending. Any other file a user sends is received, after the user
// agrees, into FILES/<sender>.
//
// What a peer sends is checked before anything is touched: names must be
// one plain path component, platform ids known, and only the partner of
// the exchange, in the state that expects it, may request, send, decline
// or refuse. A received file is written under a partial name and appears
// only when complete; the temporary folder is never cleared wholesale (each
// transfer has its own folder in it); a file larger than the free space is
// refused before its transfer starts. The user is asked about one file
// offer at a time: while a question is open, a game exchange is on or a
// transfer runs, other offers are refused with a line on the log and the
// status line (the sender refused through the transfer); an offer that
// ends while asked about (no answer in time, its sender gone) closes its
// question. An offer that comes while a notice is open (a file received,
// a transfer rejected) waits until the notice is answered, within the
// offer time and the count of waiting offers the transfers allow.
//
// A user who stops a transfer says so to the peer with "5#" + the stream
// id (a word older copies ignore), so both sides' lines say who stopped
// it; a receiver whose file cannot be created or written ends the transfer
// at once and adds why ("5#id#nospace"). A word for a transfer that has
// already ended on this side (its stream closed first) corrects that
// transfer's line; only the transfer's partner is heard.
//
// Questions go to the user through the feedback routines (ShowMsg,
// SaveAsDialog), the log and the bars through AddLogInfo, Bar1Pos, ...; the
// surroundings (app folder, ROM folders, the synchroniser, opening a
// folder) come as a plain host struct, so two exchanges can run in one
// process in tests. Owned by the chat (TXMPPUnit); main thread only.
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <functional>

#include "media/chat/file_transfer.h"
#include "media/chat/xmpp_client.h"

namespace kv {

// What the exchange needs of the program around it.
struct GameExchangeHost {
  // The application folder, ending in "/".
  std::function<QString()> appDir;
  // The ROM folder of a platform, ending in "/".
  std::function<QString(int)> romsPath;
  // Starts one synchroniser run over the platforms received.
  std::function<void(const QVector<int>&)> startSync;
  // Shows a received plain file in the desktop's file manager.
  std::function<void(const QString&)> openFolder;
  // A tray balloon about an incoming file.
  std::function<void(const QString& title, const QString& text)> balloon;
  // Free bytes where a folder lies (tests give less).
  std::function<qint64(const QString&)> freeSpace;
  // How wide (bytes) the chat library's sizes are: sizeof(long), so 4 in
  // the 32-bit build (tests give 4 to see its limit).
  int sizeBytes = sizeof(long);
  // This side has offered games and waits for requests (the program's
  // XMPPTransferWait, which the stop button clears).
  std::atomic<bool>* transferWait = nullptr;
  // Closes the open question of that title about an offer that has ended
  // meanwhile (its answer is then ignored).
  std::function<void(const QString& title)> closeQuestion;
};

// The most games one offer may hold; a larger offer is refused unasked.
inline constexpr int kMaxOfferItems = 1000;
// How many games the question about an offer names; the rest are counted.
inline constexpr int kOfferNamesShown = 20;

// Whether a name from a peer may be used as one file name: what the offer
// check (media/chat/offer_check.h) lets pass.
bool IsPlainFileName(const QString& name);
// Whether an offer item "id|name" names a known platform and a plain name.
bool IsValidOfferItem(const QString& item, int* platform = nullptr, QString* name = nullptr);

class GameExchange final : public QObject {
  Q_OBJECT
 public:
  GameExchange(XmppClient* client, GameExchangeHost host, QObject* parent = nullptr);
  ~GameExchange() override;

  // The game list of the exchange in progress ("id|name" each), the index
  // of the game being moved, and the peer.
  QStringList XMPPFiles;
  int XMPPFilesCount = 0;
  QString XMPPSendUser;

  // Offers the games (items "id|name", in the order the list shows them)
  // to a user; false (logged) while another exchange or transfer runs.
  bool offer(const QString& user, const QStringList& items);
  // Sends a plain file to user (at resource); false when it cannot start.
  // A file too large for the chat library's sizes is refused before it is
  // offered, with a line saying why.
  bool XMPPSendFile(const QString& user, const QString& resource, const QString& path);
  // A control message from user (at resource): "1#...", "2#N", "3", "4".
  void controlMessage(const QString& user, const QString& resource, const QString& text);
  // Whether a transfer is running.
  bool transferring() const { return !m_sid.isEmpty() || !m_plain.isEmpty(); }
  // Whether the user is being asked about a file offer.
  bool asking() const { return !m_askingSid.isEmpty(); }
  // Sends a control message to user.
  void sendControl(const QString& user, const QString& text);
  // The stop button: every transfer of this side ends at once (the peer's
  // ends with it and is told who stopped it), the "not received" or "not
  // sent" line is logged and a partial file removed.
  void stop();
  // Whether a notice of the exchange (a file received, a transfer
  // rejected) waits for the user's answer.
  bool noticeOpen() const { return m_noticeOpen > 0; }

 Q_SIGNALS:
  // A received game was moved into its ROM folder.
  void gameStored(const QString& path, int platform);
  // The last game arrived and the synchroniser was asked to run.
  void syncStarted(const QVector<int>& platforms);

 private:
  void offerReceived(const QString& user, const QString& list);
  void requestReceived(const QString& user, const QString& resource, const QString& number);
  // held: the offer waited for a notice and has been announced already.
  void fileOffered(const FileOffer& offer, bool held = false);
  // A box that is no question about an offer; offers meanwhile wait.
  int notice(const QString& text, const QString& title, int flags);
  // Serves the offers that waited for a notice, one question at a time.
  void serveHeldOffers();
  // Stops one transfer at this user's request and tells its peer.
  void stopTransfer(const QString& sid);
  // The peer's word that it stopped a transfer ("id", or "id#why" from a
  // receiver whose disk failed).
  void peerStopped(const QString& user, const QString& word);
  // The file this side receives could not be created or written: the
  // sender is told why.
  void receiverFailed(const QString& sid, int errorCode);
  // Why the peer stopped a transfer, naming the peer.
  QString stopReason(bool incoming, const QString& peer, const QString& why) const;
  // Keeps an ended transfer a while for a late word of its peer.
  void keepEnded(const QString& sid, const QString& user, const QString& name, bool incoming, bool game);
  // A peer's name as one short line.
  static QString shownPeer(const QString& user);
  // The line of a transfer that did not arrive or did not go, and why.
  QString notDoneLine(const QString& name, bool incoming, const QString& reason) const;
  void transferOpened(const QString& sid, int direction, const QString& name);
  void transferProgress(const QString& sid, int direction, const QString& name, qint64 bytes, qint64 size);
  void transferFinished(const QString& sid, int direction, const QString& name, bool success,
                        const QString& error = QString());
  // An offer refused by the transfers before anyone was asked.
  void offerRefused(const FileOffer& offer, const QString& reason);
  // A user has left from address (domain/resource): the offer being asked
  // about ends when it came from there.
  void senderLeft(const QString& user, const QString& address);
  void gameReceived(const QString& path);
  // Keeps a received game that found no place in its ROM folder.
  void keepReceived(const QString& path);
  void clearExchange();
  // Watches the stop flag while a transfer runs, moving or not.
  void watchStop();
  void log(const QString& text);
  // A line saying what was refused and why: in the log and the status line.
  void refuse(const QString& text);
  // The same for an offer the program refused unasked (logged under LOG).
  void refuseOffer(const QString& text);
  void appendOk();
  bool roomFor(const QString& folder, qint64 size, const QString& name);
  QString tempFolder();

  XmppClient* m_client;
  GameExchangeHost m_host;
  QString m_sid;          // the game transfer under way
  QString m_gameFolder;   // its folder under TEMP
  QString m_gamePath;     // where it lands there
  QHash<QString, QString> m_plain;  // plain transfers under way: their folders
  // The file offer the user is being asked about (one at a time): its id,
  // sender and the address it came from (domain/resource), the question's
  // title, and why it ended while asked.
  QString m_askingSid, m_askingUser, m_askingResource, m_askingTitle, m_askEnded;
  QString m_lastLine;
  // The peer of each transfer under way (sid -> user), and the transfers
  // stopped by this side's user or, by its word, by the peer.
  QHash<QString, QString> m_partner;
  // (m_stoppedThere: the peer's why, empty for a plain stop.)
  QSet<QString> m_stoppedHere;
  QHash<QString, QString> m_stoppedThere;
  // Ended transfers whose line a late word of the peer may still correct
  // (the newest few): failed ones, and sends that looked whole here.
  struct Ended {
    QString sid, user, name;
    bool incoming = false;
    bool game = false;
  };
  static constexpr int kEndedKept = 8;
  QList<Ended> m_ended;
  // Notices open, and the offers waiting for them (a game offer at most one).
  int m_noticeOpen = 0;
  QList<FileOffer> m_heldOffers;
  QString m_heldGameUser, m_heldGameList;
  bool m_serveQueued = false;
  QTimer* m_stopWatch = nullptr;
  int m_folderCounter = 0;
};

}  // namespace kv
