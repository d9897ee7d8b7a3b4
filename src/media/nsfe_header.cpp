#include "media/nsfe_header.h"

#include <QFile>
#include <cstring>

#include "core/lang.h"

namespace kv {

namespace {

constexpr qint64 kMaxNsfeBytes = 8 * 1024 * 1024;

qint32 readInt(const QByteArray& buf, qsizetype idx) {
  if (idx < 0 || idx + 4 > buf.size()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(buf.constData() + idx);
  return static_cast<qint32>(static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) |
                             (static_cast<quint32>(p[2]) << 16) | (static_cast<quint32>(p[3]) << 24));
}

// Text of the file: the program's files are written in the system code page.
QString decode(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

}  // namespace

// The chunks are walked one by one (length, id, data) from the first after
// the signature, so that bytes inside another chunk (a label holding the
// word "time") are never taken for a chunk.
QByteArray GetSectData(const QByteArray& header, const char id[4]) {
  qsizetype pos = 4;  // after "NSFE"
  while (pos + 8 <= header.size()) {
    const qint32 len = readInt(header, pos);
    if (len < 0) return {};
    const char* cid = header.constData() + pos + 4;
    const qsizetype data = pos + 8;
    if (std::memcmp(cid, id, 4) == 0) return header.mid(data, qMin<qsizetype>(len, header.size() - data));
    if (std::memcmp(cid, "NEND", 4) == 0) return {};
    // Compared as room left, so a huge length cannot wrap the position
    // where qsizetype is 32 bits wide.
    if (len > header.size() - data) return {};
    pos = data + len;
  }
  return {};
}

NsfeHeader ParseNsfeHeader(const QByteArray& file) {
  NsfeHeader h;
  if (file.size() < 12 || !file.startsWith("NSFE")) {
    h.error = LangStr(1110, QStringLiteral("not an NSFE file"));
    return h;
  }
  // The chain must hold together up to the music data: a file cut short or
  // with a broken chunk length has nothing the player can rely on.
  for (qsizetype pos = 4;;) {
    if (pos + 8 > file.size()) {
      h.error = LangStr(1111, QStringLiteral("no DATA chunk"));
      return h;
    }
    const qint32 len = readInt(file, pos);
    if (len < 0 || len > file.size() - pos - 8) {
      h.error = LangStr(1112, QStringLiteral("a chunk runs past the end of the file"));
      return h;
    }
    if (std::memcmp(file.constData() + pos + 4, "DATA", 4) == 0) break;
    if (std::memcmp(file.constData() + pos + 4, "NEND", 4) == 0) {
      h.error = LangStr(1111, QStringLiteral("no DATA chunk"));
      return h;
    }
    pos += 8 + len;
  }
  const QByteArray time = GetSectData(file, "time");
  const QByteArray plst = GetSectData(file, "plst");
  const QByteArray tlbl = GetSectData(file, "tlbl");
  const QByteArray auth = GetSectData(file, "auth");

  // Labels are split at their terminating zeros first and each one trimmed
  // then: an empty first label stays label 0 and shifts no other.
  QStringList labels;
  if (!tlbl.isEmpty()) {
    for (const QByteArray& part : tlbl.split('\0')) labels << decode(part).trimmed();
  }
  for (const char c : plst) {
    TMusItem item;
    item.id = static_cast<unsigned char>(c);
    item.name = item.id < labels.size() ? labels.at(item.id) : QString();
    // A length the file does not know (-1, or no entry) is the player's
    // default length, not zero seconds.
    const qsizetype at = static_cast<qsizetype>(item.id) * 4;
    const qint32 ms = at + 4 <= time.size() ? readInt(time, at) : -1;
    item.time = ms < 0 ? kDefaultTrackSeconds : ms / 1000;
    h.list.push_back(item);
  }
  if (!auth.isEmpty()) {
    QByteArray text = auth;
    text.replace('\0', ',');
    const QStringList items = decode(text).split(QLatin1Char(','));
    h.title = items.value(0);
    for (int i = 1; i < items.size(); ++i) h.authors = items.at(i) + QStringLiteral("\r\n") + h.authors;
  }
  h.ok = true;
  return h;
}

NsfeHeader GetMusData(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    NsfeHeader h;
    h.error = f.errorString();
    return h;
  }
  return ParseNsfeHeader(f.read(kMaxNsfeBytes));
}

}  // namespace kv
