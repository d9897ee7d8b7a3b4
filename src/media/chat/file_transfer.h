#pragma once
// XmppFileTransfer: file transfers of the chat connection over gloox's
// file-transfer profile, through the server's SOCKS5 proxy when one is set
// and with in-band bytestreams as the fallback (offered alone when no proxy
// is known, and tried again in band when the SOCKS5 path fails). Stanzas and
// the connection set-up run on the owner's thread inside gloox's receive
// step; once a SOCKS5 stream is open its data moves on a thread of its own,
// directly on the stream's socket, and the file is read and written on
// threads of their own (file_transfer_io.h), so neither the network nor the
// disk holds up the window: a received file is finished and named on its
// writer's thread, which reports back queued, and an in-band block goes out
// only when the connection has room for it. Received data goes to a partial
// file that takes its final name only when complete; a stopped or failed
// transfer leaves no file. An offer from a peer is checked before it makes
// a transfer: a stream id already in use, an id that does not fit, a name or
// size the offer check refuses (media/chat/offer_check.h; the size as the
// peer wrote it, up to offerLimit), or more offers waiting than
// kMaxOffersWaiting are refused (the peer gets the refusal with its reason
// as the error's text, offerRefused says why), so a running transfer and its
// stream are never replaced; an offer nobody answers ends after the offer
// time. Signals are sent outside gloox's calls, on the owner's thread. Owned by XmppClient; attached to its gloox client at each
// log-in and detached before the client goes.
#include <QObject>
#include <QString>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>

class QTimer;

namespace gloox {
class Client;
}

namespace kv {

// An incoming file the peer offers.
struct FileOffer {
  QString sid;
  QString user, domain, resource;
  QString name;  // as the peer gave it, passed by the offer check
  qint64 size = 0;
};

class XmppFileTransfer final : public QObject {
  Q_OBJECT
 public:
  // The largest block an in-band bytestream may carry by its standard.
  static constexpr int kInBandMaxBlock = 65535;
  // Directions as the chat numbers them.
  static constexpr int kOutgoing = 0;
  static constexpr int kIncoming = 1;

  explicit XmppFileTransfer(QObject* parent = nullptr);
  ~XmppFileTransfer() override;

  void attach(gloox::Client* client);
  // Every running transfer fails (its partial file removed) before the
  // client goes.
  void detach();
  // The SOCKS5 proxy (its address and where it listens); an empty jid
  // offers in-band bytestreams only.
  void setProxy(const QString& jid, const QString& host, int port);
  // The block size of the settings; in-band blocks are kept to the
  // standard's limit (which also keeps a block's stanza far below the
  // server's stanza limit).
  void setBlockSize(int bytes);
  int blockSize() const { return m_blockSize; }
  // How long a transfer may go without moving a byte before it fails: an
  // accepted incoming one from its acceptance, an outgoing one once its
  // stream is open (before that the peer's user may still be deciding).
  // Taken by each transfer when it starts.
  static constexpr int kDefaultStallMs = 30000;
  void setStallTimeout(int ms) { m_stallMs = std::max(ms, 1); }
  int stallTimeout() const { return m_stallMs; }
  static int inBandBlock(int blockSize);
  // How long an incoming offer waits for an answer before it is refused
  // (the peer told) and finished(false) follows; taken by each offer.
  static constexpr int kDefaultOfferMs = 120000;
  void setOfferTimeout(int ms) { m_offerMs = std::max(ms, 1); }
  // The most incoming offers that wait for an answer at once; more are
  // refused as they come.
  static constexpr int kMaxOffersWaiting = 4;
  // The longest stream id and file name (bytes) an offer may carry.
  static constexpr int kMaxSidBytes = 128;
  static constexpr int kMaxNameBytes = 1024;

  // The largest file an offer can carry: gloox passes sizes as a long, so
  // where that is longBytes wide (4 in 32-bit builds) a file of 2 GiB or
  // more cannot be offered with its size.
  static constexpr qint64 largestOffer(int longBytes = sizeof(long)) {
    return longBytes >= 8 ? std::numeric_limits<qint64>::max() : (qint64(1) << (8 * longBytes - 1)) - 1;
  }
  static constexpr bool offerFits(qint64 size, int longBytes = sizeof(long)) {
    return size >= 0 && size <= largestOffer(longBytes);
  }

  // The largest file an incoming offer may give (by default what this
  // build can send, largestOffer()); a larger one is refused unasked.
  void setOfferLimit(qint64 bytes) { m_offerLimit = bytes; }
  qint64 offerLimit() const { return m_offerLimit; }

  // Offers the file at path to a full address; returns the transfer's id,
  // or empty when nothing could be offered (a file too large for
  // offerFits among the reasons).
  QString sendFile(const QString& to, const QString& path);
  // Accepts an offer: the data goes to partPath, renamed to finalPath
  // (which must not exist) once the whole file is there.
  void accept(const QString& sid, const QString& partPath, const QString& finalPath);
  // Declines an offer (nothing once it is accepted); the peer is refused,
  // with reason as the error's text where the library sends one.
  void decline(const QString& sid, const QString& reason = QString());
  // Stops a transfer at once, whatever its state (still offered, waiting
  // for the peer, stalled or moving): finished(false) follows.
  void cancel(const QString& sid);
  bool active() const { return !m_jobs.empty(); }
  // How many transfers and offers the table holds.
  int jobCount() const { return static_cast<int>(m_jobs.size()); }
  // Whether sid is an incoming offer still waiting for its answer.
  bool offerWaiting(const QString& sid) const;
  // Test aid: whether the transfer's data moved over SOCKS5.
  bool usedSocks5(const QString& sid) const;

 Q_SIGNALS:
  void offered(const kv::FileOffer& offer);
  // An offer refused before anyone was asked (the peer has been told).
  void offerRefused(const kv::FileOffer& offer, const QString& reason);
  // A transfer goes on under a new id (offered again in band after its
  // SOCKS5 stream failed).
  void renamed(const QString& oldSid, const QString& newSid);
  // The data stream is open (socks5: over the proxy, else in band).
  void opened(const QString& sid, int direction, const QString& name, bool socks5);
  void progress(const QString& sid, int direction, const QString& name, qint64 bytes, qint64 size);
  void finished(const QString& sid, int direction, const QString& name, bool success, const QString& error);
  // The received file could not be created or written (errorCode: the
  // errno, 0 when there is none): finished(false) with the reason follows
  // at once, so the peer may be told first.
  void writeFailed(const QString& sid, int errorCode);

 private:
  class Engine;
  class StreamHandler;
  struct Job;
  Job* job(const QString& sid) const;
  void startSocks5(Job* j);
  void pumpSocket(Job* j);
  void startWorker(Job* j);
  void sendInBand(Job* j);
  // Whether the connection can take bytes more without its send blocking
  // the window; when not, the in-band senders go on once it can.
  bool roomToSend(int bytes);
  void resumeInBand();
  void retryInBand(Job* j);
  // Ends a transfer; takes copies, since callers pass the job's own texts.
  void complete(const QString sid, bool success, const QString error);
  // The received file could not be created or written: the transfer ends
  // at once with the reason.
  void diskFailed(const QString sid, int errorCode, const QString error);
  // The last step of a transfer once its file is written (or gone).
  void ended(const QString sid, bool ok, const QString error);
  // Reports the bytes moved and fails transfers that have stalled.
  void reportProgress();
  template <typename F>
  void post(F&& f);

  gloox::Client* m_client = nullptr;
  std::unique_ptr<Engine> m_engine;
  std::map<QString, std::unique_ptr<Job>> m_jobs;
  QString m_proxyJid, m_proxyHost;
  int m_proxyPort = 0;
  int m_blockSize = 65536;
  int m_stallMs = kDefaultStallMs;
  int m_offerMs = kDefaultOfferMs;
  qint64 m_offerLimit = largestOffer();
  QTimer* m_progressTimer = nullptr;
  bool m_resumePending = false;  // an in-band block waits for room on the connection
  std::map<QString, bool> m_usedSocks5;
};

}  // namespace kv
