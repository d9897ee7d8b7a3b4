// The 7z listing read from the archive's own headers against the listing
// read through libarchive: real archives packed by 7zz in many forms, and
// damaged ones, must give the same rows and the same errors.
#include <QByteArray>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/platforms.h"
#include "core/sevenzip_reader.h"
#include "support/test_files.h"
#include "workers/archive_listing.h"

namespace kv {
namespace {

using test::Files;

constexpr int kC64 = 21;
constexpr int kDisc = 7;

QByteArray sevenZipInes(int seed, int size) {
  QByteArray d = test::randomBytes(size);
  d.replace(0, 16, QByteArray("NES\x1A", 4) + QByteArray(1, char(2 + seed)) + QByteArray(1, char(1)) +
                       QByteArray(1, char(0x40 + seed)) + QByteArray(9, '\0'));
  return d;
}

QByteArray unifImage() {
  QByteArray d = QByteArray("UNIF") + QByteArray(28, '\0');
  d += QByteArray("MAPR", 4) + QByteArray("\x08\0\0\0", 4) + QByteArray("NROM-256", 8);
  d += QByteArray("PRG0", 4) + QByteArray("\x00\x80\x00\x00", 4) + test::randomBytes(0x8000);
  return d;
}

// A text that packs well, so a solid block holds many members.
QByteArray text(int lines) {
  QByteArray t;
  for (int i = 0; i < lines; ++i) t += "Published:         19" + QByteArray::number(80 + i % 10) + " (c) Ocean\r\n";
  return t;
}

struct Outcome {
  bool ok = false;
  QString error;
  QVector<TRomInfo> rows;
};

struct Read {
  const char* what;
  int platform;
  bool withCrc;
  bool needAll;
};

constexpr Read kReads[] = {
    {"NES with CRC", kNes, true, true},
    {"NES header only", kNes, false, true},
    {"C64 content with CRC", kC64, true, true},
    {"listing only", kNes, false, false},
    {"disc folders", kDisc, true, true},
};

NeedEntryData needOf(const Read& r) {
  if (!r.needAll) return {};
  return [](const QString&) { return true; };
}

Outcome viaLibarchive(const QString& path, const Read& r) {
  Outcome o;
  o.ok = ListArchiveByLibarchive(path, r.platform, needOf(r), r.withCrc, o.rows, o.error);
  return o;
}

Outcome viaListing(const QString& path, const Read& r) {
  Outcome o;
  o.ok = ListArchive(path, r.platform, needOf(r), r.withCrc, o.rows, o.error);
  return o;
}

void expectSame(const Outcome& a, const Outcome& b, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.error, b.error);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (qsizetype i = 0; i < a.rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + " " + b.rows[i].sName.toStdString());
    EXPECT_EQ(a.rows[i].iId, b.rows[i].iId);
    EXPECT_EQ(a.rows[i].sName, b.rows[i].sName);
    EXPECT_EQ(a.rows[i].iSize, b.rows[i].iSize);
    EXPECT_EQ(a.rows[i].sRomCRC, b.rows[i].sRomCRC);
    EXPECT_EQ(a.rows[i].sHeaderInfo, b.rows[i].sHeaderInfo);
    EXPECT_EQ(a.rows[i].data, b.rows[i].data);
  }
}

// How a 7z archive that neither the program's reader nor libarchive reads
// whole is listed: from its headers, with the content of its members from
// 7zz (Tool) or none where it needs a password (Password); encrypted
// headers make no listing (Refused).
enum class FromHeaders { No, Tool, Password, Refused };

struct ArchiveCase {
  const char* name;
  QStringList switches;
  Files files;
  bool taken;  // whether the program's own reader lists it (else libarchive)
  FromHeaders headers = FromHeaders::No;
};

std::vector<ArchiveCase> archiveCases() {
  const QByteArray big = sevenZipInes(3, 300 * 1024);
  const Files three = {{"Alpha (U).nes", sevenZipInes(1, 40 * 1024)},
                       {"Beta (E).nes", sevenZipInes(2, 24 * 1024)},
                       {"version.nfo", text(200)}};
  return {
      {"one member", {}, {{"Solo (J).nes", sevenZipInes(4, 32 * 1024)}}, true},
      {"three solid", {"-ms=on"}, three, true},
      {"three not solid", {"-ms=off"}, three, true},
      {"LZMA", {"-m0=LZMA", "-ms=on"}, three, true},
      {"LZMA2 two threads", {"-m0=LZMA2", "-mmt=2", "-ms=on"}, {{"Big (U).nes", big}, {"version.nfo", text(9000)}}, true},
      {"stored", {"-mx=0"}, three, true},
      {"header not packed", {"-mhc=off"}, three, true},
      {"empty file and folders",
       {},
       {{"Empty.nes", {}},
        {"Disc A/track 01.bin", test::randomBytes(5000)},
        {"Disc A/Sub/track 02.bin", {}},
        {"Loose (U).nes", sevenZipInes(5, 20000)}},
       true},
      {"non-ASCII names",
       {},
       {{QString::fromUtf8("Контра (R).nes"), sevenZipInes(6, 20000)},
        {QString::fromUtf8("ドラゴン (J).nes"), sevenZipInes(7, 20000)},
        {QString::fromUtf8("Pokémon 😀.nes"), sevenZipInes(8, 100)}},
       true},
      // libarchive composes a decomposed name; the reader leaves it to it.
      {"decomposed name", {}, {{QString::fromUtf8("Poke\xCC\x81mon.nes"), sevenZipInes(9, 100)}}, false},
      {"UNIF image", {}, {{"Board.unf", unifImage()}, {"Short.nes", QByteArray("NES\x1A")}}, true},
      {"PPMd", {"-m0=PPMd"}, three, false},
      {"BCJ filter", {"-mf=BCJ"}, three, false},
      {"BZip2", {"-m0=BZip2"}, three, false},
      {"encrypted", {"-psecret", "-mhe=off"}, three, false, FromHeaders::Password},
      {"encrypted names", {"-psecret", "-mhe=on"}, three, false, FromHeaders::Refused},
      {"Deflate64", {"-m0=Deflate64"}, three, false, FromHeaders::Tool},
      {"ARM64 filter", {"-mf=ARM64", "-m0=LZMA2", "-ms=on"}, three, false, FromHeaders::Tool},
  };
}

class SevenZipListing : public ::testing::Test {
 protected:
  QString path(const char* name) const { return m_dir.path() + "/" + name + ".7z"; }
  QTemporaryDir m_dir;
};

TEST_F(SevenZipListing, GivesLibarchiveRowsForArchivesOfEveryForm) {
  for (const ArchiveCase& c : archiveCases()) {
    SCOPED_TRACE(c.name);
    const QString file = path(c.name);
    test::make7z(file, c.files, c.switches);
    ASSERT_TRUE(QFile::exists(file));
    SevenZipReader reader;
    EXPECT_EQ(reader.open(file), c.taken);
    for (const Read& r : kReads) {
      const Outcome old = viaLibarchive(file, r);
      QVector<TRomInfo> own;
      EXPECT_EQ(ListSevenZipArchive(file, r.platform, needOf(r), r.withCrc, own), c.taken && old.ok) << r.what;
      if (c.taken && old.ok) expectSame(old, Outcome{true, {}, own}, std::string(c.name) + ": " + r.what);
      if (c.headers == FromHeaders::No) {
        expectSame(old, viaListing(file, r), std::string(c.name) + ", whole listing: " + r.what);
        continue;
      }
      // What libarchive gives for the same files packed plainly, but for
      // content behind a password, which stays unread; or for encrypted
      // headers no listing and the reason in the user's language.
      const QString plain = path((std::string(c.name) + " plain").c_str());
      if (!QFile::exists(plain)) test::make7z(plain, c.files, {});
      Outcome want = viaLibarchive(plain, r);
      ASSERT_TRUE(want.ok) << want.error.toStdString();
      if (c.headers == FromHeaders::Password) {
        for (TRomInfo& row : want.rows) {
          row.sHeaderInfo.clear();
          row.data.clear();
        }
      } else if (c.headers == FromHeaders::Refused) {
        want = Outcome{false, QStringLiteral("Archive \"%1.7z\": its list of files is encrypted, and the program has no "
                                             "password for it").arg(QString::fromLatin1(c.name)), {}};
      }
      const Outcome now = viaListing(file, r);
      expectSame(want, Outcome{now.ok, now.error, now.ok ? now.rows : QVector<TRomInfo>{}},
                 std::string(c.name) + ", whole listing from the headers: " + r.what);
    }
  }
}

TEST_F(SevenZipListing, LeavesAVolumeOfASplitArchiveToLibarchive) {
  const QString file = path("split");
  test::make7z(file, {{"Big (U).nes", test::randomBytes(60000)}}, {"-v20k"});
  const QString first = file + ".001";
  ASSERT_TRUE(QFile::exists(first));
  ASSERT_TRUE(QFile::exists(file + ".003"));
  SevenZipReader reader;
  EXPECT_FALSE(reader.open(first));
  for (const Read& r : kReads) expectSame(viaLibarchive(first, r), viaListing(first, r), r.what);
}

TEST_F(SevenZipListing, TakesMemberCrcsFromTheHeader) {
  const Files files = {{"A.nes", sevenZipInes(1, 70000)}, {"B.nes", sevenZipInes(2, 3000)}, {"Empty.nes", {}}};
  const QString file = path("crc");
  test::make7z(file, files, {"-ms=on"});
  SevenZipReader reader;
  ASSERT_TRUE(reader.open(file));
  ASSERT_EQ(reader.members().size(), files.size());
  // 7-Zip stores empty files first: each member is found by its name.
  std::vector<size_t> at(files.size(), SIZE_MAX);
  for (size_t i = 0; i < files.size(); ++i) {
    const SevenZipMember& m = reader.members()[i];
    const auto f = std::find_if(files.begin(), files.end(), [&](const auto& x) { return x.first == m.name; });
    ASSERT_NE(f, files.end()) << m.name.toStdString();
    at[size_t(f - files.begin())] = i;
    EXPECT_EQ(m.size, static_cast<quint64>(f->second.size()));
    const auto& bytes = f->second;
    const quint32 crc = static_cast<quint32>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<size_t>(bytes.size())));
    EXPECT_EQ(m.crcDefined, !bytes.isEmpty());
    if (m.crcDefined) EXPECT_EQ(m.crc, crc);
    // The first bytes, and the whole member, come out as packed.
    QByteArray head;
    ASSERT_TRUE(reader.readMember(i, 16, [&](const char* p, size_t n) { head.append(p, qsizetype(n)); }));
    EXPECT_EQ(head, bytes.left(16));
  }
  QByteArray whole;
  ASSERT_TRUE(reader.readMember(at[1], UINT64_MAX, [&](const char* p, size_t n) { whole.append(p, qsizetype(n)); }));
  EXPECT_EQ(whole, files[1].second);
  // Going back in a solid block starts its decoder again.
  QByteArray first;
  ASSERT_TRUE(reader.readMember(at[0], UINT64_MAX, [&](const char* p, size_t n) { first.append(p, qsizetype(n)); }));
  EXPECT_EQ(first, files[0].second);
}

void fixCrcs(QByteArray& a);

// An archive whose header keeps no CRC of its one member: 7-Zip always
// writes one, so its digest record ("all defined", the CRC) becomes "none
// defined" and the header is written again.
TEST_F(SevenZipListing, WorksOutTheCrcTheHeaderLacks) {
  const QByteArray rom = sevenZipInes(3, 50000);
  const quint32 crc = quint32(crc32_z(0, reinterpret_cast<const Bytef*>(rom.constData()), size_t(rom.size())));
  QByteArray digest("\x0A\x01", 2);
  digest.append(4, '\0');
  qToLittleEndian<quint32>(crc, reinterpret_cast<uchar*>(digest.data()) + 2);
  for (const QStringList& switches : {QStringList{"-mhc=off", "-mx=0"}, QStringList{"-mhc=off"}}) {
    SCOPED_TRACE(switches.join(' ').toStdString());
    const QString file = path("nocrc");
    QFile::remove(file);
    test::make7z(file, {{"Game (U).nes", rom}}, switches);
    QByteArray a = test::readFile(file);
    const qsizetype headerAt = qsizetype(32 + qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(a.constData()) + 12));
    const qsizetype at = a.indexOf(digest, headerAt);
    ASSERT_GT(at, 0);
    ASSERT_EQ(a.indexOf(digest, at + 1), -1);
    a.replace(at, digest.size(), QByteArray("\x0A\x00\x00", 3));
    qToLittleEndian<quint64>(quint64(a.size() - headerAt), reinterpret_cast<uchar*>(a.data()) + 20);
    fixCrcs(a);
    test::writeFile(file, a);

    SevenZipReader reader;
    ASSERT_TRUE(reader.open(file));
    ASSERT_EQ(reader.members().size(), 1u);
    EXPECT_FALSE(reader.members()[0].crcDefined);
    for (const Read& r : kReads) {
      const Outcome old = viaLibarchive(file, r);
      ASSERT_TRUE(old.ok) << old.error.toStdString();
      QVector<TRomInfo> own;
      ASSERT_TRUE(ListSevenZipArchive(file, r.platform, needOf(r), r.withCrc, own)) << r.what;
      expectSame(old, Outcome{true, {}, own}, r.what);
      if (r.withCrc && r.needAll && r.platform == kNes) EXPECT_EQ(own.at(0).sRomCRC, QString::number(crc, 16).toUpper());
    }
  }
}

// The signature header's CRC and the next header's, made right again after
// a change, so the change reaches the header parser itself.
void fixCrcs(QByteArray& a) {
  auto* p = reinterpret_cast<uchar*>(a.data());
  const quint64 offset = qFromLittleEndian<quint64>(p + 12);
  const quint64 size = qFromLittleEndian<quint64>(p + 20);
  if (32 + offset + size <= quint64(a.size()))
    qToLittleEndian<quint32>(quint32(crc32_z(0, p + 32 + offset, size)), p + 28);
  qToLittleEndian<quint32>(quint32(crc32_z(0, p + 12, 20)), p + 8);
}

// Header damage the header's own CRC does not catch may leave sizes or
// CRCs that disagree with the packed data. libarchive finds that out when
// it unpacks a member to its end; the listing unpacks only the bytes it
// needs and takes CRCs from the header, so where content is read it must
// give libarchive's rows whenever libarchive gives rows.
enum class Damage { CaughtByCrc, HeaderConsistent };

void expectSameOutcomes(const QString& file, Damage damage, const std::string& where) {
  for (const Read& r : kReads) {
    const Outcome old = viaLibarchive(file, r);
    const Outcome now = viaListing(file, r);
    // libarchive sets up a damaged dictionary size as it stands; in a 32-bit
    // address space that allocation can fail, while the listing cuts the
    // dictionary to the folder's size and reads on.
    if (damage == Damage::HeaderConsistent && sizeof(void*) == 4 && !old.ok &&
        old.error.contains(QStringLiteral("Cannot allocate memory")))
      continue;
    if (damage == Damage::HeaderConsistent && r.needAll && r.platform != kDisc && !old.ok) {
      if (!now.ok) EXPECT_EQ(old.error, now.error) << where << ": " << r.what;
      continue;
    }
    expectSame(old, now, where + ": " + r.what);
  }
}

TEST_F(SevenZipListing, DamagedArchivesEndAsWithLibarchive) {
  const Files files = {{"Alpha (U).nes", sevenZipInes(1, 4000)},
                       {"Dir/Beta (E).nes", sevenZipInes(2, 3000)},
                       {"Empty.nes", {}}};
  for (const QStringList& switches : {QStringList{"-mhc=off"}, QStringList{}}) {
    const QString file = path("base");
    QFile::remove(file);
    test::make7z(file, files, switches);
    const QByteArray good = test::readFile(file);
    ASSERT_GT(good.size(), 64);
    const quint64 headerAt = 32 + qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(good.constData()) + 12);
    ASSERT_LT(headerAt, quint64(good.size()));
    const std::string form = switches.isEmpty() ? "packed header" : "plain header";
    const QString bad = path("bad");
    const auto check = [&](const QByteArray& bytes, const std::string& what, Damage damage = Damage::CaughtByCrc) {
      test::writeFile(bad, bytes);
      expectSameOutcomes(bad, damage, form + ", " + what);
    };
    // Cut short anywhere from the signature to the last byte.
    for (qsizetype n : {qsizetype(0), qsizetype(6), qsizetype(31), qsizetype(32), qsizetype(headerAt),
                        qsizetype(headerAt + 3), good.size() - 1})
      check(good.left(n), "cut to " + std::to_string(n));
    // Every byte of the header set to values that make counts and sizes
    // huge, zero or odd, with the CRCs made right so the parser meets them.
    for (qsizetype at = qsizetype(headerAt); at < good.size(); ++at) {
      for (const uchar v : {uchar(0xFF), uchar(0x80), uchar(0x00), uchar(good.at(at) ^ 0x01)}) {
        QByteArray b = good;
        b[at] = char(v);
        fixCrcs(b);
        check(b, "header byte " + std::to_string(at) + " = " + std::to_string(v), Damage::HeaderConsistent);
      }
    }
    // A packed header's own stream (just before it) changed: its CRC fails.
    for (qsizetype at = std::max<qsizetype>(32, qsizetype(headerAt) - 24);
         switches.isEmpty() && at < qsizetype(headerAt); ++at) {
      QByteArray b = good;
      b[at] = char(b.at(at) ^ 0x5A);
      fixCrcs(b);
      check(b, "byte before the header " + std::to_string(at));
    }
    // A flipped byte the CRCs catch, and a header said to be huge or past
    // the end.
    QByteArray flipped = good;
    flipped[good.size() - 2] = char(flipped[good.size() - 2] ^ 0x10);
    check(flipped, "flipped header byte, CRC left");
    for (const quint64 size : {quint64(1) << 62, quint64(good.size()), SevenZipReader::kMaxHeaderSize + 1}) {
      QByteArray b = good;
      qToLittleEndian<quint64>(size, reinterpret_cast<uchar*>(b.data()) + 20);
      fixCrcs(b);
      check(b, "next header size " + std::to_string(size));
    }
  }
}

}  // namespace
}  // namespace kv
