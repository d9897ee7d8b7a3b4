#include "workers/rom_info.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QStringDecoder>
#include <cstring>
#include <string_view>

namespace kv {
namespace {

// The header tests read only bytes that exist: a test that would read past
// the end of the data fails.
bool hasText(const QByteArray& d, qsizetype offset, const char* text) {
  const auto n = static_cast<qsizetype>(std::strlen(text));
  return d.size() >= offset + n && std::memcmp(d.constData() + offset, text, n) == 0;
}

unsigned byteAt(const QByteArray& d, qsizetype i) {
  return i < d.size() ? static_cast<unsigned char>(d.at(i)) : 0u;
}

// Trims characters up to the blank from both ends, control bytes included.
QString trimControl(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s.at(b).unicode() <= u' ') ++b;
  while (e > b && s.at(e - 1).unicode() <= u' ') --e;
  return s.mid(b, e - b);
}

// NES 2.0 ROM size in KiB from the low byte and the high nibble of byte 9.
// A high nibble of 0xF means the low byte holds an exponent and multiplier:
// 2^E * (MM * 2 + 1) bytes.
qint64 nes2SizeKiB(unsigned lsb, unsigned msbNibble, unsigned unitKiB) {
  if (msbNibble != 0xF) return static_cast<qint64>((msbNibble << 8) | lsb) * unitKiB;
  const unsigned e = lsb >> 2;
  const qint64 mul = (lsb & 3u) * 2 + 1;
  return e >= 10 ? mul << (e - 10) : (mul << e) / 1024;
}

QString inesInfo(const QByteArray& d) {
  const unsigned b4 = byteAt(d, 4), b5 = byteAt(d, 5), b6 = byteAt(d, 6), b7 = byteAt(d, 7);
  const bool nes2 = (b7 & 0x0C) == 0x08;
  // Old dumping tools wrote text such as "DiskDude!" into bytes 7-15. When
  // the last four bytes are not zero and the header is not NES 2.0, byte 7
  // is such text, so the mapper's high nibble is not trusted.
  const bool archaic =
      !nes2 && (byteAt(d, 12) | byteAt(d, 13) | byteAt(d, 14) | byteAt(d, 15)) != 0;
  const unsigned mapper = archaic ? (b6 >> 4) : (b6 >> 4) + (b7 & 0xF0);
  qint64 prg = b4 * 16;
  qint64 chr = b5 * 8;
  // NES 2.0 keeps the high bits of both sizes in byte 9; without them a
  // large PRG or CHR would read as a few KiB.
  if (nes2) {
    const unsigned b9 = byteAt(d, 9);
    prg = nes2SizeKiB(b4, b9 & 0x0F, 16);
    chr = nes2SizeKiB(b5, b9 >> 4, 8);
  }
  return QStringLiteral("%1|%2|%3").arg(mapper).arg(prg).arg(chr);
}

// Adds the KiB of a PRGn or CHRn chunk whose length bytes are b4..b7 (least
// significant first). Lengths with no zero byte are taken for chance data.
// Bytes below 256 are less than a KiB and do not count.
void addChunkKiB(qint64& sum, unsigned b4, unsigned b5, unsigned b6, unsigned b7) {
  if (b4 != 0 && b5 != 0 && b6 != 0 && b7 != 0) return;
  sum += b5 / 4 + static_cast<qint64>(b6) * 64 + static_cast<qint64>(b7) * 16384;
}

QString unifInfo(const QByteArray& d) {
  QString map;
  qint64 prg = 0, chr = 0;
  // The scan slides one byte at a time rather than walking chunk by chunk,
  // so it also finds chunks after a damaged length field.
  for (qsizetype i = 0; i + 8 <= d.size(); ++i) {
    const std::string_view id(d.constData() + i, 4);
    const unsigned b4 = byteAt(d, i + 4), b5 = byteAt(d, i + 5), b6 = byteAt(d, i + 6),
                   b7 = byteAt(d, i + 7);
    if (id == "MAPR" && b5 == 0 && b6 == 0 && b7 == 0 && b4 >= 2 && b4 <= 129) {
      for (qsizetype k = i + 8; k < i + 8 + b4 - 1 && k < d.size(); ++k) {
        const unsigned c = byteAt(d, k);
        if (c != 0 && c != 7) map += QChar(static_cast<char16_t>(c));
      }
    }
    const bool digit = id[3] >= '0' && id[3] <= '9';
    if (digit && id.find("PRG") != std::string_view::npos) addChunkKiB(prg, b4, b5, b6, b7);
    if (digit && id.find("CHR") != std::string_view::npos) addChunkKiB(chr, b4, b5, b6, b7);
  }
  return QStringLiteral("255|%1|%2|%3").arg(prg).arg(chr).arg(trimControl(map));
}

// "(c) Ocean" -> "Ocean": a bracketed prefix and the blank after it go.
QString dropBracketPrefix(const QString& s) {
  if (!s.startsWith(QLatin1Char('('))) return s;
  const qsizetype p = s.indexOf(QLatin1Char(')'));
  return s.mid(p + 2).trimmed();
}

QVariant textOrNull(const QString& s) {
  const QString t = s.trimmed();
  return t.isEmpty() ? QVariant() : QVariant(t);
}

QString cutBeforeSquareBracket(const QString& name) {
  const qsizetype p = name.indexOf(QLatin1Char('['));
  return p >= 0 ? name.left(p) : name;
}

}  // namespace

QString RomHeaderInfo(const QByteArray& d) {
  if (d.isEmpty()) return QString();
  if (hasText(d, 0, "NES") && d.size() >= 8) return inesInfo(d);
  if (hasText(d, 0, "UNIF")) return unifInfo(d);
  if (hasText(d, 2, "NINTENDO-HVC") || hasText(d, 0, "FDS")) return QStringLiteral("247|0|0");
  return QStringLiteral("256|0|0|");
}

QByteArray ReadRomFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw RomReadError(path + QLatin1String(": ") + f.errorString());
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError)
    throw RomReadError(path + QLatin1String(": ") + f.errorString());
  return data;
}

QString RomHeaderInfoOfFile(const QString& path, qint64* size) {
  // One open, one fstat and one read of the first bytes: only a UNIF image
  // needs more than its header.
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw RomReadError(path + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno)));
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  if (size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
      throw RomReadError(path + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    *size = static_cast<qint64>(st.st_size);
  }
  char head[16];
  ssize_t got;
  do {
    got = ::pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw RomReadError(path + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno)));
  // A short read of a regular file means its end; a pipe or device is read
  // on until 16 bytes or its end.
  QByteArray data(head, static_cast<qsizetype>(got));
  while (got > 0 && data.size() < 16) {
    do {
      got = ::pread(fd, head, static_cast<size_t>(16 - data.size()), data.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw RomReadError(path + QLatin1String(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    data.append(head, static_cast<qsizetype>(got));
  }
  if (hasText(data, 0, "UNIF")) return RomHeaderInfo(ReadRomFile(path));
  return RomHeaderInfo(data);
}

QStringList C64InfoLines(const QByteArray& data) {
  QString text;
  if (auto enc = QStringConverter::encodingForData(data)) {
    QStringDecoder dec(*enc);
    text = dec.decode(data);
  } else {
    QStringDecoder dec(QStringConverter::Utf8);
    text = dec.decode(data);
    if (dec.hasError()) text = QString::fromLatin1(data);
  }
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

C64Info ParseC64Info(const QStringList& lines) {
  C64Info info;
  QString programmer;
  // Values start in column 20 of the nfo's fixed layout.
  for (const QString& line : lines) {
    if (line.contains(QLatin1String("Published:"))) {
      info.year = line.mid(19, 4).trimmed();
      if (info.year.contains(QLatin1Char('?'))) info.year.clear();
      info.publisher = dropBracketPrefix(line.mid(23).trimmed());
    }
    if (line.contains(QLatin1String("Programmer:")))
      programmer = dropBracketPrefix(line.mid(19).trimmed());
    if (line.contains(QLatin1String("Genre:"))) {
      const qsizetype p = line.indexOf(QLatin1String(" - "));
      info.genre = p > 19 ? line.mid(19, p - 19).trimmed() : QString();
    }
    if (line.contains(QLatin1String("Players:"))) {
      QString s = line.mid(19);
      s.remove(QLatin1String("P Only"));
      s.remove(QLatin1String("(Simultaneous)"));
      s.remove(QLatin1String("(Unknown)"));
      s.replace(QLatin1Char('0'), QLatin1Char('1'));
      s.remove(QLatin1Char(' '));
      info.players = s.trimmed();
    }
  }
  if (!info.publisher.isEmpty() && !programmer.isEmpty())
    info.publisher = info.publisher + QLatin1String(" / ") + programmer;
  else
    info.publisher = (info.publisher + programmer).trimmed();
  return info;
}

BoundSql ReadC64Info(const QByteArray& nfo, qint64 gameId) {
  const C64Info info = ParseC64Info(C64InfoLines(nfo));
  BoundSql b;
  b.sql = QStringLiteral(
      "UPDATE games_7z SET year = ?,publisher = ?,genre = ?,players = ? WHERE id = ?");
  // players is always a text, '' when the nfo names none.
  b.params << textOrNull(info.year) << textOrNull(info.publisher) << textOrNull(info.genre)
           << QVariant(info.players.isNull() ? QStringLiteral("") : info.players)
           << QVariant(gameId);
  return b;
}

BoundSql NameYearPublisher(const QString& entryName, const QStringList& archiveEntries,
                           const QString& gameYear, const QString& gamePublisher, qint64 gameId) {
  BoundSql b;
  // Several entries are used only when they are versions of one game.
  for (qsizetype i = 1; i < archiveEntries.size(); ++i)
    if (cutBeforeSquareBracket(archiveEntries.at(i)) !=
        cutBeforeSquareBracket(archiveEntries.at(i - 1)))
      return b;

  QString s = entryName;
  s.remove(QLatin1String("(demo)"));
  s.replace(QLatin1String("  "), QLatin1String(" "));

  // title (year)(publisher)flags
  QString year, publisher;
  const qsizetype open = s.indexOf(QLatin1Char('('));
  if (open >= 0) {
    const qsizetype close = s.indexOf(QLatin1Char(')'), open + 1);
    if (close >= 0) {
      year = s.mid(open + 1, close - open - 1);
      const qsizetype from = close + 2;
      const qsizetype end = from < s.size() ? s.indexOf(QLatin1Char(')'), from) : -1;
      if (end >= 0) publisher = s.mid(from, end - from);
    }
  }

  QStringList sets;
  if (gameYear.isEmpty() && !year.isEmpty() && year != QLatin1String("-")) {
    const QStringList parts = year.split(QLatin1Char('-'));
    if (parts.size() == 2)
      year = parts[1] + QLatin1Char('.') + parts[0];
    else if (parts.size() == 3)
      year = parts[2] + QLatin1Char('.') + parts[1] + QLatin1Char('.') + parts[0];
    sets << QStringLiteral("year = ?");
    b.params << textOrNull(year);
  }
  if (gamePublisher.isEmpty() && !publisher.isEmpty() && publisher != QLatin1String("-")) {
    sets << QStringLiteral("publisher = ?");
    b.params << textOrNull(publisher);
  }
  if (sets.isEmpty()) {
    b.params.clear();
    return b;
  }
  b.sql = QLatin1String("UPDATE games_7z SET ") + sets.join(QLatin1Char(',')) +
          QLatin1String(" WHERE id = ?");
  b.params << QVariant(gameId);
  return b;
}

}  // namespace kv
