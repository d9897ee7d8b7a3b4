#include "media/chat/file_transfer.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gloox/bytestream.h>
#include <gloox/bytestreamdatahandler.h>
#include <gloox/client.h>
#include <gloox/connectiontcpbase.h>
#include <gloox/error.h>
#include <gloox/inbandbytestream.h>
#include <gloox/iq.h>
#include <gloox/iqhandler.h>
#include <gloox/simanager.h>
#include <gloox/siprofileft.h>
#include <gloox/siprofilefthandler.h>
#include <gloox/socks5bytestream.h>

#include "core/lang.h"
#include "core/outside_names.h"
#include "media/chat/file_transfer_io.h"
#include "media/chat/gloox_text.h"
#include "media/chat/offer_check.h"

namespace kv {

namespace {
QString MoreThanOfferedText() { return LangStr(1272, QStringLiteral("more data than offered")); }
// In-band blocks on their way before the sender waits for an answer.
constexpr int kInBandWindow = 8;
// How long a stream's thread waits on its socket before it looks at the
// stop flag again.
constexpr int kWorkerPollMs = 50;
// What a SOCKS5 stream's thread moves per call: large enough that a fast
// link costs few system calls, small against the sink's queue.
constexpr size_t kSocketChunk = 256u << 10;
// How soon an in-band sender looks again for room on the connection.
constexpr int kRoomRetryMs = 2;
}  // namespace

struct XmppFileTransfer::Job {
  QString sid;
  int direction = kOutgoing;
  gloox::JID peer;
  QString name;
  QString path;       // outgoing: the file sent; incoming: the final name
  QString partPath;   // incoming: the partial file
  qint64 size = 0;
  int streamTypes = 0;
  bool socks5 = false;         // the data moves over SOCKS5
  bool inBandRetried = false;  // outgoing: offered again in band after SOCKS5 failed
  bool opened = false;
  bool ending = false;
  bool accepted = false;  // incoming: the user said yes (until then only an offer)
  std::string offerIq;    // incoming: the id of the offer's request, which a refusal answers
  // Incoming offer: how long it may wait for its answer, and since when.
  int offerMs = XmppFileTransfer::kDefaultOfferMs;
  QElapsedTimer offerClock;
  gloox::Bytestream* bs = nullptr;
  QSocketNotifier* notifier = nullptr;
  int socket = -1;  // the SOCKS5 stream's connection
  std::thread worker;
  std::atomic<bool> cancel{false};
  std::atomic<bool> closed{false};
  std::atomic<bool> workerRunning{false};
  std::atomic<int> opens{0};
  std::unique_ptr<gloox::BytestreamDataHandler> handler;
  std::atomic<qint64> bytes{0};
  qint64 reported = -1;
  // Stall watch: the limit taken at the start, the bytes last seen and
  // since when they have not moved.
  int stallMs = XmppFileTransfer::kDefaultStallMs;
  qint64 stallBytes = -1;
  QElapsedTimer stallClock;
  FileSink sink;
  FileSource source;
  int inFlight = 0;
  bool sourceOpen = false;
};

// Passes one stream's callbacks to the engine with its job.
class XmppFileTransfer::StreamHandler final : public gloox::BytestreamDataHandler {
 public:
  StreamHandler(Engine* engine, Job* job) : m_engine(engine), m_job(job) {}
  void handleBytestreamData(gloox::Bytestream*, const std::string& data) override;
  void handleBytestreamDataAck(gloox::Bytestream*) override;
  void handleBytestreamError(gloox::Bytestream*, const gloox::IQ&) override;
  void handleBytestreamOpen(gloox::Bytestream*) override;
  void handleBytestreamClose(gloox::Bytestream*) override;

 private:
  Engine* m_engine;
  Job* m_job;
};

// Sees each file offer's request just before gloox's own handler does (it
// is registered first), and keeps what gloox does not pass on: the size as
// the peer wrote it (gloox reads it into a long, which turns a size that is
// no number into 0 and wraps one too large) and the request's id, which a
// refusal with its reason must answer.
class OfferWatch final : public gloox::IqHandler {
 public:
  struct Raw {
    std::string iqId;
    std::optional<std::string> size;  // nothing: no size attribute
  };
  explicit OfferWatch(gloox::Client* client) : m_client(client) {
    m_client->registerIqHandler(this, gloox::ExtSI);
  }
  ~OfferWatch() override { m_client->removeIqHandler(this, gloox::ExtSI); }
  bool handleIq(const gloox::IQ& iq) override {
    const auto* si = iq.findExtension<gloox::SIManager::SI>(gloox::ExtSI);
    if (iq.subtype() != gloox::IQ::Set || !si) return false;
    Raw raw{iq.id(), std::nullopt};
    if (const gloox::Tag* file = si->tag1(); file && file->hasAttribute("size"))
      raw.size = file->findAttribute("size");
    m_last = {si->id(), raw};
    return false;  // gloox's own handler answers it
  }
  void handleIqID(const gloox::IQ&, int) override {}
  // What the request that carries stream id sid held; its handler runs
  // within the same request, so only the last is kept.
  std::optional<Raw> take(const std::string& sid) {
    if (!m_last || m_last->first != sid) return std::nullopt;
    Raw raw = m_last->second;
    m_last.reset();
    return raw;
  }

 private:
  gloox::Client* m_client;
  std::optional<std::pair<std::string, Raw>> m_last;
};

// gloox's callbacks; they run inside the client's (or a stream's) receive
// step, so everything that reaches the outside is posted.
class XmppFileTransfer::Engine final : public gloox::SIProfileFTHandler {
 public:
  Engine(XmppFileTransfer* owner, gloox::Client* client)
      : m_owner(owner), m_client(client), watch(client), s5b(client, nullptr), ft(client, this, nullptr, &s5b) {
    s5b.registerBytestreamHandler(&ft);
  }

  // SIProfileFTHandler
  void handleFTRequest(const gloox::JID& from, const gloox::JID&, const std::string& sid, const std::string& name,
                       long size, const std::string&, const std::string&, const std::string&, const std::string&,
                       int stypes) override {
    const QString qsid = qs(sid), qname = qs(name);
    const std::optional<OfferWatch::Raw> raw = watch.take(sid);
    const std::string iqId = raw ? raw->iqId : std::string();
    // The size as the peer wrote it; where the request was not seen, gloox's
    // reading of it.
    const QString sizeText = raw ? (raw->size ? qs(*raw->size) : QString()) : QString::number(size);
    const qint64 parsed = ParseOutsideSize(sizeText, m_owner->m_offerLimit).value_or(-1);
    const FileOffer offer{qsid, qs(from.username()), qs(from.server()), qs(from.resource()), qname, parsed};
    // Whatever the peer sends is checked before it can reach the table or
    // the user: a stream id already in use names a transfer that gloox still
    // drives (its stream and handler must live on), so a second offer under
    // it is refused, never put in its place.
    QString why;
    if (sid.empty() || sid.size() > static_cast<size_t>(kMaxSidBytes) || hasControl(sid))
      why = LangStr(946, QStringLiteral("invalid stream id"));
    else if (m_owner->m_jobs.count(qsid) != 0)
      why = LangStr(940, QStringLiteral("stream id already in use"));
    else if (name.size() > static_cast<size_t>(kMaxNameBytes))
      why = LangStr(799, QStringLiteral("invalid file name"));
    else
      why = OfferFault(qname, QStringView(sizeText), m_owner->m_offerLimit);
    if (!why.isEmpty()) {
      refuseOffer(from, sid, iqId, offer, why);
      return;
    }
    // The same file offered again in band after its SOCKS5 stream failed
    // goes on into the transfer already accepted.
    for (auto& [id, j] : m_owner->m_jobs) {
      if (j->direction == kIncoming && j->socks5 && !j->opened && j->peer == from && j->name == qname &&
          j->size == parsed && (stypes & gloox::SIProfileFT::FTTypeIBB)) {
        const QString old = id;
        auto node = m_owner->m_jobs.extract(old);
        node.key() = qsid;
        node.mapped()->sid = qsid;
        node.mapped()->socks5 = false;
        if (gloox::Bytestream* old = node.mapped()->bs) {
          old->removeBytestreamDataHandler();
          m_owner->post([this, old] { ft.dispose(old); });
        }
        node.mapped()->bs = nullptr;
        // The old stream has no handler any more: the in-band one gets its own.
        node.mapped()->handler.reset();
        if (node.mapped()->notifier) {
          node.mapped()->notifier->deleteLater();
          node.mapped()->notifier = nullptr;
        }
        node.mapped()->streamTypes = stypes;
        m_owner->m_jobs.insert(std::move(node));
        Q_EMIT m_owner->renamed(old, qsid);
        ft.acceptFT(from, sid, gloox::SIProfileFT::FTTypeIBB);
        return;
      }
    }
    // Offers waiting for an answer are few: a peer that sends many cannot
    // grow the table.
    int waiting = 0;
    for (auto& [id, j] : m_owner->m_jobs)
      if (j->direction == kIncoming && !j->accepted && !j->ending) ++waiting;
    if (waiting >= kMaxOffersWaiting) {
      refuseOffer(from, sid, iqId, offer, LangStr(944, QStringLiteral("too many offers")));
      return;
    }
    auto j = std::make_unique<Job>();
    j->sid = qsid;
    j->direction = kIncoming;
    j->peer = from;
    j->name = qname;
    j->size = parsed;
    j->offerIq = iqId;
    j->streamTypes = stypes;
    j->offerMs = m_owner->m_offerMs;
    j->offerClock.start();
    m_owner->m_jobs.emplace(qsid, std::move(j));
    m_owner->m_progressTimer->start();
    m_owner->post([o = m_owner, offer] { Q_EMIT o->offered(offer); });
  }
  void refuseOffer(const gloox::JID& from, const std::string& sid, const std::string& iqId, const FileOffer& offer,
                   const QString& why) {
    refuse(from, sid, iqId, why);
    m_owner->post([o = m_owner, offer, why] { Q_EMIT o->offerRefused(offer, why); });
  }
  // Answers an offer with a refusal that carries its reason as the error's
  // text (gloox's own refusal leaves the text out); a copy that reads no
  // text still sees a plain refusal.
  void refuse(const gloox::JID& to, const std::string& sid, const std::string& iqId, const QString& why) {
    if (iqId.empty()) {
      ft.declineFT(to, sid, gloox::SIManager::RequestRejected, utf8(why));
      return;
    }
    gloox::IQ iq(gloox::IQ::Error, to, iqId);
    auto* error = new gloox::Error(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorForbidden);
    if (!why.isEmpty()) error->setText(utf8(why));
    iq.addExtension(error);
    m_client->send(iq);
  }
  static bool hasControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  }
  void handleFTRequestError(const gloox::IQ& iq, const std::string& sid) override {
    Job* j = m_owner->job(qs(sid));
    if (!j) return;
    const gloox::Error* e = iq.error();
    const bool refused = e && (e->error() == gloox::StanzaErrorForbidden || e->error() == gloox::StanzaErrorBadRequest);
    if (j->direction == kOutgoing && j->socks5 && !j->inBandRetried && !refused) {
      // The SOCKS5 path failed (the peer could not reach the proxy): the
      // same file is offered again in band.
      m_owner->post([o = m_owner, id = j->sid] {
        if (Job* k = o->job(id)) o->retryInBand(k);
      });
      return;
    }
    // The peer's reason, where it gives one, says why (shown made safe).
    const QString text = e ? ShownRefusalText(qs(e->text())) : QString();
    m_owner->post([o = m_owner, id = j->sid, refused, text] {
      const QString head =
          refused ? LangStr(800, QStringLiteral("declined")) : LangStr(801, QStringLiteral("refused by the peer"));
      o->complete(id, false, text.isEmpty() ? head : head + QStringLiteral(": ") + text);
    });
  }
  void handleFTBytestream(gloox::Bytestream* bs) override {
    Job* j = m_owner->job(qs(bs->sid()));
    // A second stream under the id of a transfer that has one already (a
    // peer may open or announce one more) is dropped: the first stream
    // keeps its handler.
    if (!j || j->cancel || j->bs || (j->direction == kIncoming && !j->accepted)) {
      m_owner->post([this, bs] { ft.dispose(bs); });
      return;
    }
    j->bs = bs;
    j->socks5 = bs->type() == gloox::Bytestream::S5B;
    j->handler = std::make_unique<StreamHandler>(this, j);
    bs->registerBytestreamDataHandler(j->handler.get());
    if (j->socks5) {
      m_owner->post([o = m_owner, id = j->sid] {
        if (Job* k = o->job(id)) o->startSocks5(k);
      });
    } else if (j->direction == kOutgoing) {
      if (auto* ibb = dynamic_cast<gloox::InBandBytestream*>(bs)) ibb->setBlockSize(inBandBlock(m_owner->m_blockSize));
      bs->connect();
    }
  }
  const std::string handleOOBRequestResult(const gloox::JID&, const gloox::JID&, const std::string&) override {
    return std::string();
  }

  // A stream's data, open and close; data and close may come from the
  // stream's own thread, so they reach the job directly, never the list.
  void onData(Job* j, const std::string& data) {
    if (j->cancel) return;
    const qint64 total = j->bytes.load() + static_cast<qint64>(data.size());
    if (total > j->size) {
      // More than was offered: the transfer stops before the disk fills,
      // and says so (the stream's close that follows is not the reason).
      j->cancel = true;
      m_owner->post([o = m_owner, id = j->sid] { o->complete(id, false, MoreThanOfferedText()); });
      return;
    }
    j->bytes = total;
    j->sink.write(data);
  }
  void onAck(Job* j) {
    m_owner->post([o = m_owner, id = j->sid] {
      Job* k = o->job(id);
      if (!k || k->ending) return;
      --k->inFlight;
      o->sendInBand(k);
    });
  }
  void onError(Job* j) {
    m_owner->post([o = m_owner, id = j->sid] { o->complete(id, false, LangStr(802, QStringLiteral("stream error"))); });
  }
  void onOpen(Job* j) {
    j->opened = true;
    const int opens = ++j->opens;
    // gloox reports a sending SOCKS5 stream open twice: once connected to
    // the proxy, and again when the proxy answers the activation. Bytes
    // sent before the activation may be lost by the proxy (the receiver
    // then misses the file's head), so the data waits for the second.
    const bool activated = !(j->socks5 && j->direction == kOutgoing) || opens >= 2;
    m_owner->post([o = m_owner, id = j->sid, first = opens == 1, activated] {
      Job* k = o->job(id);
      if (!k || k->ending) return;
      if (first) Q_EMIT o->opened(k->sid, k->direction, k->name, k->socks5);
      if (k->socks5) {
        if (activated) o->startWorker(k);
      } else if (k->direction == kOutgoing) {
        o->sendInBand(k);
      }
    });
  }
  void onClose(Job* j) {
    j->closed = true;
    // A SOCKS5 stream's worker ends on its own and reports.
    if (j->workerRunning || j->ending) return;
    m_owner->post([o = m_owner, id = j->sid] {
      Job* k = o->job(id);
      if (!k) return;
      const bool whole = k->direction == kIncoming && k->bytes.load() == k->size && !k->cancel;
      o->complete(id, whole, whole ? QString() : LangStr(803, QStringLiteral("closed by the peer")));
    });
  }

  XmppFileTransfer* m_owner;
  gloox::Client* m_client;
  // Before gloox's handler: registered first, it sees each request first.
  OfferWatch watch;
  gloox::SOCKS5BytestreamManager s5b;
  gloox::SIProfileFT ft;
};

void XmppFileTransfer::StreamHandler::handleBytestreamData(gloox::Bytestream*, const std::string& data) {
  m_engine->onData(m_job, data);
}
void XmppFileTransfer::StreamHandler::handleBytestreamDataAck(gloox::Bytestream*) { m_engine->onAck(m_job); }
void XmppFileTransfer::StreamHandler::handleBytestreamError(gloox::Bytestream*, const gloox::IQ&) {
  m_engine->onError(m_job);
}
void XmppFileTransfer::StreamHandler::handleBytestreamOpen(gloox::Bytestream*) { m_engine->onOpen(m_job); }
void XmppFileTransfer::StreamHandler::handleBytestreamClose(gloox::Bytestream*) { m_engine->onClose(m_job); }

XmppFileTransfer::XmppFileTransfer(QObject* parent) : QObject(parent) {
  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(100);
  connect(m_progressTimer, &QTimer::timeout, this, &XmppFileTransfer::reportProgress);
}

XmppFileTransfer::~XmppFileTransfer() { detach(); }

template <typename F>
void XmppFileTransfer::post(F&& f) {
  QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

XmppFileTransfer::Job* XmppFileTransfer::job(const QString& sid) const {
  auto it = m_jobs.find(sid);
  return it == m_jobs.end() ? nullptr : it->second.get();
}

void XmppFileTransfer::attach(gloox::Client* client) {
  detach();
  m_client = client;
  m_engine = std::make_unique<Engine>(this, client);
  if (!m_proxyJid.isEmpty() && m_proxyPort > 0)
    m_engine->ft.addStreamHost(gloox::JID(utf8(m_proxyJid)), utf8(m_proxyHost), m_proxyPort);
}

void XmppFileTransfer::detach() {
  std::vector<QString> ids;
  for (auto& [id, j] : m_jobs) ids.push_back(id);
  for (const QString& id : ids) complete(id, false, LangStr(791, QStringLiteral("disconnected")));
  m_engine.reset();
  m_client = nullptr;
}

void XmppFileTransfer::setProxy(const QString& jid, const QString& host, int port) {
  m_proxyJid = jid;
  m_proxyHost = host;
  m_proxyPort = port;
  if (m_engine) {
    m_engine->ft.setStreamHosts(gloox::StreamHostList());
    if (!jid.isEmpty() && port > 0) m_engine->ft.addStreamHost(gloox::JID(utf8(jid)), utf8(host), port);
  }
}

void XmppFileTransfer::setBlockSize(int bytes) { m_blockSize = std::clamp(bytes, 512, 262144); }

int XmppFileTransfer::inBandBlock(int blockSize) { return std::clamp(blockSize, 512, kInBandMaxBlock); }

bool XmppFileTransfer::usedSocks5(const QString& sid) const {
  auto it = m_usedSocks5.find(sid);
  return it != m_usedSocks5.end() && it->second;
}

QString XmppFileTransfer::sendFile(const QString& to, const QString& path) {
  if (!m_engine) return QString();
  const QFileInfo info(path);
  if (!info.isFile()) return QString();
  auto j = std::make_unique<Job>();
  j->direction = kOutgoing;
  j->peer = gloox::JID(utf8(to));
  j->name = info.fileName();
  j->path = path;
  j->size = info.size();
  // gloox carries the size as a long: where that is 32 bits wide, a file of
  // 2 GiB or more would be offered with a size it does not have.
  if (!offerFits(j->size)) return QString();
  j->stallMs = m_stallMs;
  const bool proxy = !m_proxyJid.isEmpty() && m_proxyPort > 0;
  j->socks5 = proxy;
  j->streamTypes = proxy ? (gloox::SIProfileFT::FTTypeS5B | gloox::SIProfileFT::FTTypeIBB) : gloox::SIProfileFT::FTTypeIBB;
  const std::string sid = m_engine->ft.requestFT(j->peer, utf8(j->name), static_cast<long>(j->size), std::string(),
                                                 std::string(), std::string(), std::string(), j->streamTypes);
  if (sid.empty()) return QString();
  j->sid = qs(sid);
  const QString id = j->sid;
  m_jobs[id] = std::move(j);
  m_progressTimer->start();
  return id;
}

void XmppFileTransfer::retryInBand(Job* j) {
  if (!m_engine) return;
  j->inBandRetried = true;
  j->socks5 = false;
  j->streamTypes = gloox::SIProfileFT::FTTypeIBB;
  const std::string sid = m_engine->ft.requestFT(j->peer, utf8(j->name), static_cast<long>(j->size), std::string(),
                                                 std::string(), std::string(), std::string(), j->streamTypes);
  auto node = m_jobs.extract(j->sid);
  if (sid.empty()) {
    m_jobs.insert(std::move(node));
    complete(j->sid, false, LangStr(804, QStringLiteral("no stream")));
    return;
  }
  const QString old = node.key();
  node.key() = qs(sid);
  node.mapped()->sid = qs(sid);
  m_jobs.insert(std::move(node));
  Q_EMIT renamed(old, qs(sid));
}

void XmppFileTransfer::accept(const QString& sid, const QString& partPath, const QString& finalPath) {
  Job* j = job(sid);
  if (!j || j->direction != kIncoming || j->accepted || j->ending || !m_engine) return;
  QString error;
  int code = 0;
  // A failed write ends the transfer at once, with its reason.
  QPointer<XmppFileTransfer> self(this);
  auto failed = [self, id = sid](int e, const QString& why) {
    if (self) QMetaObject::invokeMethod(self, [self, id, e, why] { if (self) self->diskFailed(id, e, why); }, Qt::QueuedConnection);
  };
  if (!j->sink.open(partPath, error, &code, failed)) {
    // Not even created: the offer ends as declined, with the reason on
    // both sides (the peer hears it before the refusal).
    post([this, id = sid, code, error] { diskFailed(id, code, error); });
    return;
  }
  j->accepted = true;
  j->partPath = partPath;
  j->path = finalPath;
  j->stallMs = m_stallMs;
  j->stallBytes = j->bytes.load();
  j->stallClock.start();
  m_progressTimer->start();
  const bool s5b = (j->streamTypes & gloox::SIProfileFT::FTTypeS5B) != 0;
  j->socks5 = s5b;
  m_engine->ft.acceptFT(j->peer, utf8(sid), s5b ? gloox::SIProfileFT::FTTypeS5B : gloox::SIProfileFT::FTTypeIBB);
}

bool XmppFileTransfer::offerWaiting(const QString& sid) const {
  const Job* j = job(sid);
  return j && j->direction == kIncoming && !j->accepted && !j->ending;
}

void XmppFileTransfer::decline(const QString& sid, const QString& reason) {
  Job* j = job(sid);
  // Only an offer is declined: an accepted transfer may have a stream (and
  // a thread) that still use its job, and ends only through complete().
  if (!j || !m_engine || j->direction != kIncoming || j->accepted || j->ending) return;
  if (j->direction == kIncoming && !j->bs) m_engine->refuse(j->peer, utf8(sid), j->offerIq, reason);
  j->sink.discard();
  m_jobs.erase(sid);
}

void XmppFileTransfer::cancel(const QString& sid) {
  Job* j = job(sid);
  if (!j) return;
  j->cancel = true;
  if (j->worker.joinable()) return;  // the worker stops at its next block and reports
  post([this, sid] { complete(sid, false, LangStr(805, QStringLiteral("stopped"))); });
}

void XmppFileTransfer::startSocks5(Job* j) {
  if (!j->bs || j->ending) return;
  // The connection to the proxy; gloox connects at once and negotiates on
  // the stream's receive steps, which the socket's notifier drives.
  if (!j->bs->connect()) {
    // No stream host answered. gloox's own answer to the initiator carries
    // no stream id and never leaves, so the refusal is sent here; the
    // initiator then offers the file again in band, which goes on into
    // this transfer.
    if (j->direction == kOutgoing)
      complete(j->sid, false, LangStr(806, QStringLiteral("proxy unreachable")));
    else if (m_engine)
      m_engine->s5b.rejectSOCKS5Bytestream(utf8(j->sid), gloox::StanzaErrorItemNotFound);
    return;
  }
  auto* s5 = dynamic_cast<gloox::SOCKS5Bytestream*>(j->bs);
  auto* tcp = s5 ? dynamic_cast<gloox::ConnectionTCPBase*>(s5->connectionImpl()) : nullptr;
  if (!tcp || tcp->socket() < 0) {
    complete(j->sid, false, LangStr(807, QStringLiteral("no socket")));
    return;
  }
  j->socket = tcp->socket();
  j->notifier = new QSocketNotifier(tcp->socket(), QSocketNotifier::Read, this);
  const QString id = j->sid;
  connect(j->notifier, &QSocketNotifier::activated, this, [this, id] {
    if (Job* k = job(id)) pumpSocket(k);
  });
}

void XmppFileTransfer::pumpSocket(Job* j) {
  if (!j->bs || j->worker.joinable()) return;
  if (j->bs->recv(0) != gloox::ConnNoError && j->notifier) j->notifier->setEnabled(false);
}

void XmppFileTransfer::startWorker(Job* j) {
  if (j->worker.joinable() || !j->bs || j->socket < 0) return;
  if (j->notifier) {
    j->notifier->setEnabled(false);
    j->notifier->deleteLater();
    j->notifier = nullptr;
  }
  m_usedSocks5[j->sid] = true;
  // Once the stream is open the proxy relays plain bytes: the data moves
  // on the connection's socket directly, in large chunks, instead of
  // through gloox's small receive buffer and a copy per chunk. gloox does
  // not read the socket any more (its notifier is gone) until the stream
  // is closed.
  const int fd = j->socket;
  const QString id = j->sid;
  j->workerRunning = true;
  if (j->direction == kIncoming) {
    j->worker = std::thread([this, j, fd, id] {
      bool failed = false;
      while (!j->cancel && j->bytes.load() < j->size) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, kWorkerPollMs);
        if (r == 0 || (r < 0 && errno == EINTR)) continue;
        if (r < 0) break;
        // No more than the offer's size is read: anything beyond it is
        // the peer's fault and ends the transfer.
        std::string chunk(kSocketChunk, '\0');
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        const qint64 total = j->bytes.load() + n;
        if (total > j->size) {
          failed = true;
          break;
        }
        chunk.resize(static_cast<size_t>(n));
        j->sink.write(std::move(chunk));
        j->bytes = total;
      }
      const bool whole = !failed && !j->cancel && j->bytes.load() == j->size;
      post([this, id, whole, failed] {
        complete(id, whole, whole ? QString() : failed ? MoreThanOfferedText() : LangStr(808, QStringLiteral("incomplete")));
      });
    });
    return;
  }
  const QString path = j->path;
  const size_t block = std::max<size_t>(kSocketChunk, static_cast<size_t>(m_blockSize));
  j->worker = std::thread([this, j, fd, id, path, block] {
    bool ok = false;
    const QByteArray native = QFile::encodeName(path);
    const int file = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
      std::string buf(block, '\0');
      bool failed = false;
      while (!failed && !j->cancel) {
        const ssize_t n = ::read(file, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {
          ok = j->bytes.load() == j->size;
          break;
        }
        // Sent without blocking, so the stop flag is seen while the peer
        // or the proxy is slow.
        size_t done = 0;
        while (done < static_cast<size_t>(n) && !j->cancel) {
          pollfd p{fd, POLLOUT, 0};
          const int r = ::poll(&p, 1, kWorkerPollMs);
          if (r == 0 || (r < 0 && errno == EINTR)) continue;
          if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            failed = true;
            break;
          }
          const ssize_t w = ::send(fd, buf.data() + done, static_cast<size_t>(n) - done, MSG_DONTWAIT | MSG_NOSIGNAL);
          if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
          if (w <= 0) {
            failed = true;
            break;
          }
          done += static_cast<size_t>(w);
          j->bytes += w;
        }
      }
      ::close(file);
    }
    post([this, id, ok] { complete(id, ok, ok ? QString() : LangStr(809, QStringLiteral("not sent"))); });
  });
}

void XmppFileTransfer::sendInBand(Job* j) {
  if (!j->bs || j->ending || j->direction != kOutgoing) return;
  if (j->cancel) {
    complete(j->sid, false, LangStr(805, QStringLiteral("stopped")));
    return;
  }
  if (!j->sourceOpen) {
    // The file is read ahead on its own thread; each block read asks for
    // another round here.
    QString error;
    const QString id = j->sid;
    QPointer<XmppFileTransfer> self(this);
    if (!j->source.open(j->path, inBandBlock(m_blockSize),
                        [self, id] {
                          if (self) QMetaObject::invokeMethod(self, [self, id] {
                              if (Job* k = self->job(id)) self->sendInBand(k);
                            }, Qt::QueuedConnection);
                        },
                        error)) {
      complete(j->sid, false, error);
      return;
    }
    j->sourceOpen = true;
  }
  std::string block;
  // A block's stanza: the data in base64 and its envelope.
  const int stanza = inBandBlock(m_blockSize) / 3 * 4 + 1024;
  while (j->inFlight < kInBandWindow && roomToSend(stanza) && j->source.take(block)) {
    if (!j->bs->send(block)) {
      complete(j->sid, false, LangStr(809, QStringLiteral("not sent")));
      return;
    }
    j->bytes += static_cast<qint64>(block.size());
    ++j->inFlight;
  }
  if (j->inFlight == 0 && j->source.atEnd()) {
    const bool ok = !j->source.failed() && j->bytes.load() == j->size;
    complete(j->sid, ok, ok ? QString() : LangStr(810, QStringLiteral("read error")));
  }
}

bool XmppFileTransfer::roomToSend(int bytes) {
  // gloox sends on a blocking socket: a stanza larger than the room left
  // in its buffer would hold the window until the server has read it.
  auto* tcp = m_client ? dynamic_cast<gloox::ConnectionTCPBase*>(m_client->connectionImpl()) : nullptr;
  const int fd = tcp ? tcp->socket() : -1;
  if (fd < 0) return true;
  int queued = 0, size = 0;
  socklen_t len = sizeof size;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0) return true;
  // The kernel reports twice the room it gives the data.
  if (size / 2 - queued >= bytes || queued == 0) return true;
  // Looked at again shortly (the server reads at its own pace; waiting for
  // the socket to turn writable would wake for less room than a block).
  if (!m_resumePending) {
    m_resumePending = true;
    QTimer::singleShot(kRoomRetryMs, this, &XmppFileTransfer::resumeInBand);
  }
  return false;
}

void XmppFileTransfer::resumeInBand() {
  m_resumePending = false;
  std::vector<QString> ids;
  for (auto& [id, j] : m_jobs)
    if (j->direction == kOutgoing && !j->socks5 && j->bs && !j->ending) ids.push_back(id);
  for (const QString& id : ids)
    if (Job* j = job(id)) sendInBand(j);
}

void XmppFileTransfer::complete(const QString sid, bool success, const QString error) {
  Job* j = job(sid);
  if (!j || j->ending) return;
  j->ending = true;
  if (!success) j->cancel = true;
  // An offer that ends unanswered (its time is up, the connection goes):
  // the peer is told it was not taken.
  if (j->direction == kIncoming && !j->accepted && m_engine)
    m_engine->ft.declineFT(j->peer, utf8(sid), gloox::SIManager::RequestRejected, utf8(error));
  // A stream's thread has posted this as its last step, or sees the stop
  // flag within one wait.
  if (j->worker.joinable()) j->worker.join();
  if (j->notifier) {
    j->notifier->setEnabled(false);
    j->notifier->deleteLater();
    j->notifier = nullptr;
  }
  j->source.close();
  if (j->bs && m_engine) {
    gloox::Bytestream* bs = j->bs;
    j->bs = nullptr;
    bs->removeBytestreamDataHandler();
    bs->close();
    m_engine->ft.dispose(bs);
  }
  if (j->direction == kIncoming && success) {
    // The blocks still queued are written and the file named on the
    // writer's thread; its outcome comes back queued, so the window never
    // waits for the disk.
    j->sink.finishAsync(j->path, [this, sid](bool ok, const QString& err) {
      QMetaObject::invokeMethod(this, [this, sid, ok, err] {
        // The whole file came but could not be written or named: the
        // peer, which has sent it all, may still be told.
        if (Job* k = job(sid); k && !ok) Q_EMIT writeFailed(sid, k->sink.errorCode());
        ended(sid, ok, err);
      }, Qt::QueuedConnection);
    });
    return;
  }
  if (j->direction == kIncoming) j->sink.discard();
  ended(sid, success, error);
}

void XmppFileTransfer::diskFailed(const QString sid, int errorCode, const QString error) {
  Job* j = job(sid);
  if (!j || j->ending || j->direction != kIncoming) return;
  j->cancel = true;
  Q_EMIT writeFailed(sid, errorCode);
  complete(sid, false, error);
}

void XmppFileTransfer::ended(const QString sid, bool ok, const QString error) {
  Job* j = job(sid);
  if (!j) return;
  // The writer's thread has ended (or ends right after its report).
  j->sink.close();
  const qint64 bytes = j->bytes.load();
  const int dir = j->direction;
  const QString name = j->name;
  const qint64 size = j->size;
  m_jobs.erase(sid);
  if (m_jobs.empty()) m_progressTimer->stop();
  if (ok) Q_EMIT progress(sid, dir, name, bytes, size);
  Q_EMIT finished(sid, dir, name, ok, error);
}

void XmppFileTransfer::reportProgress() {
  std::vector<QString> stalled, unanswered;
  for (auto& [id, j] : m_jobs) {
    if (j->direction == kIncoming && !j->accepted && !j->ending) {
      if (j->offerClock.hasExpired(j->offerMs)) unanswered.push_back(id);
      continue;
    }
    const qint64 b = j->bytes.load();
    // A peer that stops sending (or acknowledging) without closing its
    // stream, or vanishes with the connection, would hold the transfer
    // and its partial file for good.
    const bool watched = !j->ending && (j->direction == kIncoming ? j->sink.isOpen() : j->opened);
    if (watched) {
      if (b != j->stallBytes || !j->stallClock.isValid()) {
        j->stallBytes = b;
        j->stallClock.start();
      } else if (j->stallClock.hasExpired(j->stallMs)) {
        stalled.push_back(id);
      }
    }
    if (b == j->reported || !j->opened) continue;
    j->reported = b;
    Q_EMIT progress(id, j->direction, j->name, b, j->size);
  }
  for (const QString& id : stalled) complete(id, false, LangStr(811, QStringLiteral("stalled")));
  for (const QString& id : unanswered) complete(id, false, LangStr(942, QStringLiteral("no answer")));
}

}  // namespace kv
