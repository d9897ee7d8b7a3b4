#include <QBuffer>
#include <QDir>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QThreadPool>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/images.h"
#include "support/test_app.h"

using namespace kv;
using namespace kv::test;

namespace {

QImage solid(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB32) {
  QImage img(w, h, f);
  img.fill(c);
  return img;
}

QByteArray encode(const QImage& img, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, format);
  if (quality >= 0) w.setQuality(quality);
  EXPECT_TRUE(w.write(img)) << format;
  return bytes;
}

// Qt reads GIF but does not write it: a small encoder of our own. Colours
// go to a 6x6x6 palette; the LZW stream restarts often enough that every
// code stays 9 bits wide. Fully transparent pixels use index 216.
QByteArray gifBytes(const QImage& source) {
  const QImage img = source.convertToFormat(QImage::Format_ARGB32);
  QByteArray out("GIF89a");
  const auto u16 = [&](int v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
  };
  u16(img.width());
  u16(img.height());
  out.append(char(0xF7));  // global palette of 256 entries
  out.append(char(0));
  out.append(char(0));
  for (int i = 0; i < 256; ++i) {
    const int r = i < 216 ? (i / 36) * 51 : 0, g = i < 216 ? ((i / 6) % 6) * 51 : 0, b = i < 216 ? (i % 6) * 51 : 0;
    out.append(char(r));
    out.append(char(g));
    out.append(char(b));
  }
  out.append("\x21\xF9\x04\x01\x00\x00", 6);  // graphic control: transparent index follows
  out.append(char(216));
  out.append(char(0));
  out.append(char(0x2C));
  u16(0);
  u16(0);
  u16(img.width());
  u16(img.height());
  out.append(char(0));
  out.append(char(8));  // minimum code size
  QByteArray data;
  quint32 acc = 0;
  int bits = 0;
  const auto code = [&](int c) {
    acc |= quint32(c) << bits;
    bits += 9;
    while (bits >= 8) {
      data.append(char(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  int run = 0;
  code(256);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      const int idx = qAlpha(p) < 128 ? 216
                                      : ((qRed(p) + 25) / 51) * 36 + ((qGreen(p) + 25) / 51) * 6 + (qBlue(p) + 25) / 51;
      if (run == 250) {
        code(256);
        run = 0;
      }
      code(idx);
      ++run;
    }
  code(257);
  if (bits > 0) data.append(char(acc & 0xFF));
  for (int i = 0; i < data.size(); i += 255) {
    const QByteArray block = data.mid(i, 255);
    out.append(char(block.size()));
    out.append(block);
  }
  out.append(char(0));
  out.append(char(0x3B));
  return out;
}

QByteArray encodeAny(const QImage& img, const char* format) {
  return qstrcmp(format, "gif") == 0 ? gifBytes(img) : encode(img, format);
}

QImage decode(const QString& file) { return QImageReader(file).read(); }

// Colour distance per channel, largest of the three.
int colourDiff(QRgb a, QColor b) {
  return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue())});
}

// A picture with detail in every row, so that its JPEG data are long.
QImage stripes(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, ((x ^ y) * 3) & 0xFF));
  return img;
}

class ImagesTest : public ::testing::Test {
 protected:
  QString path(const QString& rel) const { return app.path() + rel; }
  void put(const QString& rel, const QByteArray& bytes) const { app.writeFile(rel, bytes); }
  void putJpeg(const QString& rel, int w = 64, int h = 48, QColor c = Qt::darkGreen) const {
    put(rel, encode(solid(w, h, c), "jpeg"));
  }

  TempAppDir app;
  RecordingSink sink;
  ScopedSink scoped{&sink};
};

}  // namespace

// ---- Kinds and conversion -------------------------------------------------

TEST_F(ImagesTest, KindOfImageReadsTheContentNotTheName) {
  const QImage img = solid(8, 8, Qt::red);
  const struct {
    const char* file;
    QByteArray bytes;
    const char* kind;
  } cases[] = {
      {"a.dat", encode(img, "jpeg"), ".jpg"},
      {"b.jpg", encode(img, "png"), ".png"},
      {"c.png", gifBytes(img), ".gif"},
      {"d.gif", encode(img, "bmp"), ".bmp"},
      {"e.jpg", "hello, not a picture", ".unk"},
      {"f.gif", "GIF", ".unk"},     // shorter than four bytes
      {"g.bmp", "BMxx", ".bmp"},
      {"h.jpg", QByteArray(), ".unk"},
  };
  for (const auto& c : cases) {
    put(QLatin1String(c.file), c.bytes);
    EXPECT_EQ(KindOfImage(path(QLatin1String(c.file))), QLatin1String(c.kind)) << c.file;
  }
  EXPECT_TRUE(sink.errorWindows.isEmpty());
  EXPECT_EQ(KindOfImage(path(QStringLiteral("missing.png"))), QStringLiteral(".unk"));
  ASSERT_EQ(sink.errorWindows.size(), 1);
  // The program's sentence; the routine and the file go to the error log.
  EXPECT_EQ(sink.errorWindows[0], QStringLiteral("The pictures could not be shown"));
}

TEST_F(ImagesTest, ConvertersWriteJpegAtQualityNinety) {
  // A picture with detail, so that the quality setting shows in the bytes.
  QImage img(120, 90, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
  const struct {
    const char* format;
    bool (*convert)(const QString&, const QString&);
  } cases[] = {{"png", PngToJpg}, {"gif", GifToJpg}, {"bmp", BmpToJpg}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const QString src = path(QStringLiteral("src.") + QLatin1String(c.format));
    const QString jpg = path(QStringLiteral("out_") + QLatin1String(c.format) + QStringLiteral(".jpg"));
    put(QFileInfo(src).fileName(), encodeAny(img, c.format));
    ASSERT_TRUE(c.convert(src, jpg));
    EXPECT_EQ(KindOfImage(jpg), QStringLiteral(".jpg"));
    QFile f(jpg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    const QImage source = QImage(src).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(written, encode(source, "jpeg", 90));
    EXPECT_NE(written, encode(source, "jpeg", 75));
  }
  // A source that is not what its converter expects: reported, no JPEG.
  put(QStringLiteral("fake.png"), "not a png at all");
  EXPECT_FALSE(PngToJpg(path(QStringLiteral("fake.png")), path(QStringLiteral("fake.jpg"))));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("fake.jpg"))));
  ASSERT_FALSE(sink.errorWindows.isEmpty());
  EXPECT_TRUE(sink.errorWindows.last().startsWith(QStringLiteral("PngToJpg: ")));
}

TEST_F(ImagesTest, TransparentPngBecomesJpegOnWhite) {
  QImage img(40, 40, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 15; y < 25; ++y)
    for (int x = 15; x < 25; ++x) img.setPixel(x, y, qRgba(200, 0, 0, 255));
  for (int y = 32; y < 40; ++y)
    for (int x = 0; x < 8; ++x) img.setPixel(x, y, qRgba(0, 0, 0, 128));  // half-transparent black: grey
  put(QStringLiteral("t.png"), encode(img, "png"));
  ASSERT_TRUE(PngToJpg(path(QStringLiteral("t.png")), path(QStringLiteral("t.jpg"))));
  const QImage out = decode(path(QStringLiteral("t.jpg")));
  EXPECT_LE(colourDiff(out.pixel(0, 0), Qt::white), 4);
  EXPECT_LE(colourDiff(out.pixel(39, 0), Qt::white), 4);
  EXPECT_LE(colourDiff(out.pixel(20, 20), QColor(200, 0, 0)), 12);
  EXPECT_LE(colourDiff(out.pixel(3, 36), QColor(127, 127, 127)), 12);

  // The same through the resize of a wide picture.
  QImage wide(900, 300, QImage::Format_ARGB32);
  wide.fill(Qt::transparent);
  put(QStringLiteral("wide.png"), encode(wide, "png"));
  ASSERT_TRUE(JPGResize(path(QStringLiteral("wide.png")), path(QStringLiteral("wide.jpg"))));
  const QImage resized = decode(path(QStringLiteral("wide.jpg")));
  ASSERT_EQ(resized.size(), QSize(444, 148));
  EXPECT_LE(colourDiff(resized.pixel(0, 0), Qt::white), 2);
  EXPECT_LE(colourDiff(resized.pixel(222, 74), Qt::white), 2);
}

TEST_F(ImagesTest, ConvertImgToJpgGivesAJpegAndLeavesTheUsersFilesAsTheyAre) {
  // The user's folder: a PNG mislabelled as cover.jpg beside a real
  // cover.png, a GIF, a JPEG named .jpeg, a proper JPEG and a WebP.
  const QByteArray mislabelled = encode(solid(30, 20, Qt::blue), "png");
  const QByteArray realPng = encode(solid(16, 16, Qt::green), "png");
  const QByteArray gif = gifBytes(solid(30, 20, Qt::blue));
  const QByteArray jpeg = encode(solid(30, 20, Qt::blue), "jpeg");
  const QByteArray webp = "RIFF....WEBP";
  const QMap<QString, QByteArray> files = {
      {QStringLiteral("IMAGES/cover.jpg"), mislabelled}, {QStringLiteral("IMAGES/cover.png"), realPng},
      {QStringLiteral("IMAGES/shot.gif"), gif},          {QStringLiteral("IMAGES/photo.jpeg"), jpeg},
      {QStringLiteral("IMAGES/real.jpg"), jpeg},         {QStringLiteral("IMAGES/cover.webp"), webp},
  };
  for (auto it = files.cbegin(); it != files.cend(); ++it) put(it.key(), it.value());

  const struct {
    const char* file;
    QString result;  // the returned path
  } cases[] = {
      {"IMAGES/cover.jpg", TempDir() + QStringLiteral("/converted/cover.jpg")},
      {"IMAGES/shot.gif", TempDir() + QStringLiteral("/converted/shot.jpg")},
      {"IMAGES/photo.jpeg", TempDir() + QStringLiteral("/converted/photo.jpg")},
      {"IMAGES/real.jpg", path(QStringLiteral("IMAGES/real.jpg"))},      // already right
      {"IMAGES/cover.webp", path(QStringLiteral("IMAGES/cover.webp"))},  // not a known kind
  };
  for (const auto& c : cases) {
    const QString result = ConvertImgToJPG(path(QString::fromUtf8(c.file)));
    EXPECT_EQ(result, c.result) << c.file;
    if (!result.endsWith(QLatin1String(".webp"))) {
      EXPECT_EQ(KindOfImage(result), QStringLiteral(".jpg")) << c.file;
      EXPECT_EQ(decode(result).size(), QSize(30, 20)) << c.file;
    }
  }
  // Every file of the user's folder is still there, byte for byte, and
  // nothing was added to it.
  for (auto it = files.cbegin(); it != files.cend(); ++it)
    EXPECT_EQ(app.readFile(it.key()), it.value()) << it.key().toStdString();
  EXPECT_EQ(QDir(path(QStringLiteral("IMAGES"))).entryList(QDir::Files).size(), files.size());
  EXPECT_TRUE(sink.logLines.isEmpty());
}

TEST_F(ImagesTest, JPGResizeOnlyReadsTheSource) {
  // A mislabelled PNG next to a real picture of the name it would get.
  const QByteArray mislabelled = encode(solid(600, 300, Qt::red), "png");
  const QByteArray realPng = encode(solid(16, 16, Qt::green), "png");
  put(QStringLiteral("pick/cover.jpg"), mislabelled);
  put(QStringLiteral("pick/cover.png"), realPng);
  const QByteArray narrowGif = gifBytes(solid(50, 40, Qt::blue));
  put(QStringLiteral("pick/small.bmp"), narrowGif);  // a GIF named .bmp
  QDir().mkpath(path(QStringLiteral("out")));

  ASSERT_TRUE(JPGResize(path(QStringLiteral("pick/cover.jpg")), path(QStringLiteral("out/POS.jpg"))));
  EXPECT_EQ(decode(path(QStringLiteral("out/POS.jpg"))).size(), QSize(444, 222));
  ASSERT_TRUE(JPGResize(path(QStringLiteral("pick/small.bmp")), path(QStringLiteral("out/0.jpg"))));
  EXPECT_EQ(decode(path(QStringLiteral("out/0.jpg"))).size(), QSize(50, 40));

  EXPECT_EQ(app.readFile(QStringLiteral("pick/cover.jpg")), mislabelled);
  EXPECT_EQ(app.readFile(QStringLiteral("pick/cover.png")), realPng);
  EXPECT_EQ(app.readFile(QStringLiteral("pick/small.bmp")), narrowGif);
  EXPECT_EQ(QDir(path(QStringLiteral("pick"))).entryList(QDir::Files),
            (QStringList{"cover.jpg", "cover.png", "small.bmp"}));
}

// A large JPEG is decoded at a reduced size before the Lanczos pass. The
// stored picture must look the same as one made from the full-size decode:
// within one grey level on average, on pictures of every kind of detail,
// including sizes that do not divide by the decoder's reduction.
TEST_F(ImagesTest, JPGResizeOfLargeJpegMatchesFullDecode) {
  struct Case {
    const char* name;
    QSize size;
    int pattern;  // 0 gradient with noise, 1 fine stripes, 2 text-like blocks
  };
  const Case cases[] = {
      {"photo", QSize(4000, 3000), 0},     {"stripes", QSize(2001, 1499), 1},
      {"blocks", QSize(3333, 1111), 2},    {"tall", QSize(1800, 4000), 0},
      {"justOver", QSize(1777, 1000), 1},
  };
  QDir().mkpath(path(QStringLiteral("big")));
  for (const Case& c : cases) {
    QImage img(c.size, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < img.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int n = static_cast<int>((seed >> 24) & 0x1f) - 16;
        int v = 0;
        if (c.pattern == 0) v = 255 * (x + y) / (img.width() + img.height()) + n;
        if (c.pattern == 1) v = ((x / 3 + y / 5) % 2) ? 230 : 20;
        if (c.pattern == 2) v = ((x / 17) % 3 == 0 && (y / 23) % 2 == 0) ? 0 : 250;
        v = std::clamp(v, 0, 255);
        line[x] = qRgb(v, std::clamp(v + n, 0, 255), 255 - v);
      }
    }
    const QString source = path(QStringLiteral("big/%1.jpg").arg(QLatin1String(c.name)));
    ASSERT_TRUE(img.save(source, "JPG", 90));

    const QString out = path(QStringLiteral("big/%1_out.jpg").arg(QLatin1String(c.name)));
    ASSERT_TRUE(JPGResize(source, out)) << c.name;
    const QImage ours = decode(out);

    // The picture as a full decode and the same resampler make it.
    const QImage full(source);
    const int height = std::max(1, static_cast<int>(static_cast<qint64>(full.height()) * kArtPanelWidth / full.width()));
    const QString refFile = path(QStringLiteral("big/%1_ref.jpg").arg(QLatin1String(c.name)));
    ASSERT_TRUE(SaveJpeg(LanczosResize(full, kArtPanelWidth, height), refFile, nullptr));
    const QImage ref = decode(refFile);

    ASSERT_EQ(ours.size(), ref.size()) << c.name;
    double sum = 0;
    for (int y = 0; y < ref.height(); ++y)
      for (int x = 0; x < ref.width(); ++x) sum += std::abs(qGray(ours.pixel(x, y)) - qGray(ref.pixel(x, y)));
    EXPECT_LE(sum / (ref.width() * ref.height()), 1.0) << c.name;
  }
}

// ---- The resampler ----------------------------------------------------------

TEST(LanczosResizeTest, KeepsSizeFlatColourAndSharpEdges) {
  // Size, both ways.
  EXPECT_EQ(LanczosResize(solid(1000, 600, Qt::red), 444, 266).size(), QSize(444, 266));
  EXPECT_EQ(LanczosResize(solid(10, 10, Qt::red), 31, 17).size(), QSize(31, 17));
  EXPECT_TRUE(LanczosResize(QImage(), 10, 10).isNull());

  // A flat colour stays flat, down and up, to the edges.
  const QColor flat(37, 120, 200);
  for (const QSize to : {QSize(123, 45), QSize(333, 250)}) {
    const QImage out = LanczosResize(solid(300, 200, flat), to.width(), to.height());
    int worst = 0;
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) worst = std::max(worst, colourDiff(out.pixel(x, y), flat));
    EXPECT_LE(worst, 1) << to.width();
  }

  // A hard edge halved: still a narrow step, far from a blur.
  QImage edge(800, 40, QImage::Format_RGB32);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 800; ++x) edge.setPixel(x, y, x < 400 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  const QImage half = LanczosResize(edge, 400, 20);
  int firstAbove10 = -1, firstAbove90 = -1;
  for (int x = 0; x < 400; ++x) {
    const int v = qGray(half.pixel(x, 10));
    if (firstAbove10 < 0 && v > 25) firstAbove10 = x;
    if (firstAbove90 < 0 && v > 230) firstAbove90 = x;
  }
  EXPECT_GE(firstAbove10, 197);
  EXPECT_LE(firstAbove90 - firstAbove10, 3);
  EXPECT_LE(qGray(half.pixel(100, 10)), 2);
  EXPECT_GE(qGray(half.pixel(300, 10)), 253);
}

TEST(LanczosResizeTest, FiltersAlphaWithoutColourBleeding) {
  QImage img(200, 100, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 200; ++x) img.setPixel(x, y, qRgba(0, 255, 0, 255));
  const QImage out = LanczosResize(img, 50, 25).convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(out.pixel(2, 12)), 0);
  EXPECT_EQ(qAlpha(out.pixel(47, 12)), 255);
  EXPECT_GE(qGreen(out.pixel(47, 12)), 253);
  // Colour of a partly covered pixel never exceeds its coverage.
  const QImage pm = LanczosResize(img, 50, 25);
  for (int x = 0; x < 50; ++x) {
    const QRgb p = pm.pixel(x, 12);
    EXPECT_LE(qGreen(p), qAlpha(p)) << x;
  }
}

TEST_F(ImagesTest, JPGResizeScalesWidePicturesAndCopiesNarrowOnes) {
  putJpeg(QStringLiteral("narrow.jpg"), 300, 200);
  QDir().mkpath(path(QStringLiteral("out")));
  ASSERT_TRUE(JPGResize(path(QStringLiteral("narrow.jpg")), path(QStringLiteral("out/narrow.jpg"))));
  EXPECT_EQ(app.readFile(QStringLiteral("out/narrow.jpg")), app.readFile(QStringLiteral("narrow.jpg")));

  const struct {
    QSize from;
    int maxWidth;
    QSize to;
  } cases[] = {
      {{1000, 500}, 444, {444, 222}},
      {{4000, 3000}, 444, {444, 333}},
      {{1001, 333}, 444, {444, 147}},  // integer division of the height
      {{600, 900}, 300, {300, 450}},
  };
  for (const auto& c : cases) {
    putJpeg(QStringLiteral("big.jpg"), c.from.width(), c.from.height(), QColor(90, 30, 160));
    ASSERT_TRUE(JPGResize(path(QStringLiteral("big.jpg")), path(QStringLiteral("out/big.jpg")), c.maxWidth));
    const QImage out = decode(path(QStringLiteral("out/big.jpg")));
    EXPECT_EQ(out.size(), c.to) << c.from.width() << "x" << c.from.height();
    EXPECT_LE(colourDiff(out.pixel(out.width() / 2, out.height() / 2), QColor(90, 30, 160)), 6);
  }

  // A narrow BMP goes through TEMP/img_converted.jpg and arrives as JPEG.
  put(QStringLiteral("small.bmp"), encode(solid(100, 80, Qt::yellow), "bmp"));
  ASSERT_TRUE(JPGResize(path(QStringLiteral("small.bmp")), path(QStringLiteral("out/small.jpg"))));
  EXPECT_EQ(KindOfImage(path(QStringLiteral("out/small.jpg"))), QStringLiteral(".jpg"));
  EXPECT_EQ(decode(path(QStringLiteral("out/small.jpg"))).size(), QSize(100, 80));
  EXPECT_TRUE(QFile::exists(TempDir() + QStringLiteral("/img_converted.jpg")));

  // Not a picture: nothing happens.
  put(QStringLiteral("notes.jpg"), "plain text");
  EXPECT_FALSE(JPGResize(path(QStringLiteral("notes.jpg")), path(QStringLiteral("out/notes.jpg"))));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/notes.jpg"))));
  EXPECT_TRUE(sink.logLines.isEmpty());
}

TEST_F(ImagesTest, JPGResizeReportsABrokenPictureAsALogLine) {
  QByteArray broken = encode(solid(900, 600, Qt::red), "jpeg");
  broken.truncate(40);  // a JPEG header and nothing else
  put(QStringLiteral("broken.jpg"), broken);
  EXPECT_FALSE(JPGResize(path(QStringLiteral("broken.jpg")), path(QStringLiteral("out.jpg"))));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.jpg"))));
  ASSERT_EQ(sink.logLines.size(), 1);
  const QString line = sink.logLines[0];
  EXPECT_TRUE(line.contains(QStringLiteral("JPGResize: \r\nIN: ") + path(QStringLiteral("broken.jpg")) +
                            QStringLiteral("\r\nOUT: ") + path(QStringLiteral("out.jpg")) +
                            QStringLiteral("\r\nEXT: .jpg\r\nERROR: ")))
      << line.toStdString();
  EXPECT_EQ(sink.infoTitles.size(), 1);
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("LOG/error.log"))));
  EXPECT_TRUE(sink.errorWindows.isEmpty());
}

// A JPEG counts as whole only from its start marker through its scans to
// its end marker; progressive pictures have several scans, and bytes after
// the end marker do no harm.
TEST(JpegIsWholeTest, FindsJpegsCutShort) {
  const QByteArray baseline = encode(stripes(200, 120), "jpeg");
  QByteArray progressive;
  {
    QBuffer buf(&progressive);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setProgressiveScanWrite(true);
    ASSERT_TRUE(w.write(stripes(200, 120)));
  }
  ASSERT_GT(progressive.count(QByteArray("\xFF\xDA", 2)), 1) << "the writer made one scan only";
  const struct {
    const char* what;
    QByteArray bytes;
    bool whole;
  } cases[] = {
      {"baseline", baseline, true},
      {"progressive", progressive, true},
      {"trailing bytes after the end", baseline + QByteArray(100, 'x'), true},
      {"without its end marker", baseline.chopped(2), false},
      {"cut inside the picture data", baseline.left(baseline.size() * 2 / 3), false},
      {"progressive cut between scans", progressive.left(progressive.lastIndexOf(QByteArray("\xFF\xDA", 2))), false},
      {"cut inside a segment", baseline.left(30), false},
      {"only the start marker", QByteArray("\xFF\xD8", 2), false},
      {"end marker before any picture data", QByteArray("\xFF\xD8\xFF\xD9", 4), false},
      {"not a JPEG", encode(stripes(20, 20), "png"), false},
      {"empty", QByteArray(), false},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(JpegIsWhole(c.bytes, &error), c.whole) << c.what;
    EXPECT_EQ(error.isEmpty(), c.whole) << c.what << ": " << error.toStdString();
  }
}

// A picture replaces the old one only once it is converted: whatever the
// source, the folder ends with the old picture or the new one and nothing
// else.
TEST_F(ImagesTest, ReplaceWithJpegKeepsTheOldPictureUntilTheNewOneIsWritten) {
  QByteArray truncated = encode(solid(900, 600, Qt::red), "jpeg");
  truncated.truncate(40);
  // Cut inside the picture data: the decoder still gives a picture, its
  // lower part grey, and only warns.
  const QByteArray wideCut = encode(stripes(900, 600), "jpeg").chopped(200);
  const QByteArray narrowCut = encode(stripes(300, 200), "jpeg").chopped(100);
  ASSERT_FALSE(QImage::fromData(wideCut, "jpeg").isNull());
  ASSERT_FALSE(QImage::fromData(narrowCut, "jpeg").isNull());
  const struct {
    const char* name;
    QByteArray bytes;
    bool replaced;
    QSize size;  // of the stored picture when replaced
  } cases[] = {
      {"webp", QByteArray::fromBase64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA=="), false, {}},
      {"truncated jpeg", truncated, false, {}},
      {"wide jpeg cut short", wideCut, false, {}},
      {"narrow jpeg cut short", narrowCut, false, {}},
      {"text", "plain text", false, {}},
      {"empty", "", false, {}},
      {"wide png", encode(solid(888, 100, Qt::blue), "png"), true, {444, 50}},
      {"small bmp", encode(solid(30, 20, Qt::yellow), "bmp"), true, {30, 20}},
  };
  for (const auto& c : cases) {
    QDir(path(QStringLiteral("art"))).removeRecursively();
    putJpeg(QStringLiteral("art/POS.jpg"));
    const QByteArray old = app.readFile(QStringLiteral("art/POS.jpg"));
    put(QStringLiteral("pick/source"), c.bytes);
    EXPECT_EQ(ReplaceWithJpeg(path(QStringLiteral("pick/source")), path(QStringLiteral("art/POS.jpg"))), c.replaced)
        << c.name;
    EXPECT_EQ(QDir(path(QStringLiteral("art"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("POS.jpg")})
        << c.name;
    QImageReader stored(path(QStringLiteral("art/POS.jpg")));
    EXPECT_EQ(stored.format(), QByteArray("jpeg")) << c.name;
    if (c.replaced)
      EXPECT_EQ(stored.size(), c.size) << c.name;
    else
      EXPECT_EQ(app.readFile(QStringLiteral("art/POS.jpg")), old) << c.name;
    EXPECT_EQ(app.readFile(QStringLiteral("pick/source")), c.bytes) << c.name;
  }
}

// A cover being replaced again and again, killed in the middle of writing
// the new picture: the art folder always holds the old picture or a new one,
// whole, and nothing else; what the write left is in TEMP, which the next
// start empties. The kill comes at a byte of the write that the test picks:
// the child may write files of at most that many bytes (RLIMIT_FSIZE), and
// the system ends it with SIGXFSZ at the write that goes past it. The
// sources are JPEGs, so the new picture is the only file the child writes.
namespace {
const char* kCoverChildEnv = "KV_COVER_KILL_CHILD";
}

TEST(CoverKillChild, ReplaceForEver) {
  const QString dir = qEnvironmentVariable(kCoverChildEnv);
  if (dir.isEmpty()) GTEST_SKIP() << "started by the cover kill test only";
  RecordingSink sink;
  ScopedSink scoped(&sink);
  setAppDir(dir);
  for (int i = 0;; ++i)
    ReplaceWithJpeg(dir + (i % 2 ? QStringLiteral("pick/a.jpg") : QStringLiteral("pick/b.jpg")), dir + QStringLiteral("art/POS.jpg"));
}

TEST_F(ImagesTest, AKilledCoverWriteLeavesOnlyAWholePictureInTheArtFolder) {
  // a.jpg is wider than the panel and is made smaller (a new JPEG); b.jpg
  // fits and is copied as it is, and is the smaller: a limit between their
  // sizes lets the first replacement (b) finish and kills the second.
  put(QStringLiteral("pick/a.jpg"), encode(stripes(900, 600), "jpeg", 90));
  put(QStringLiteral("pick/b.jpg"), encode(stripes(300, 200), "jpeg", 40));
  putJpeg(QStringLiteral("art/POS.jpg"));
  QDir().mkpath(path(QStringLiteral("TEMP")));
  QDir().mkpath(path(QStringLiteral("whole")));
  // The pictures the art folder may hold: the old one, and each new one as
  // a finished replacement writes it.
  QList<QByteArray> whole{app.readFile(QStringLiteral("art/POS.jpg"))};
  for (const char* source : {"a", "b"}) {
    const QString rel = QStringLiteral("whole/%1.jpg").arg(QLatin1String(source));
    putJpeg(rel);
    ASSERT_TRUE(ReplaceWithJpeg(path(QStringLiteral("pick/%1.jpg").arg(QLatin1String(source))), path(rel)));
    whole << app.readFile(rel);
  }
  // The child writes b, the smaller, first.
  const qint64 smaller = whole[2].size();
  const qint64 larger = whole[1].size();
  ASSERT_GT(smaller, 1000);
  ASSERT_LT(smaller, larger);
  const qint64 limits[] = {0, 1, 2, 100, 1000, smaller / 3, smaller / 2, smaller - 1, (smaller + larger) / 2, larger - 1};
  for (const qint64 limit : limits) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kCoverChildEnv, app.path());
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([limit] {
      const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      const rlimit core{0, 0};
      ::setrlimit(RLIMIT_FSIZE, &size);
      ::setrlimit(RLIMIT_CORE, &core);
      ::signal(SIGXFSZ, SIG_DFL);
    });
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CoverKillChild.ReplaceForEver"});
    ASSERT_TRUE(child.waitForStarted());
    // The loop never ends by itself: the child ends only at the write past
    // the limit.
    ASSERT_TRUE(child.waitForFinished(scaledTimeout(60000))) << "limit " << limit;
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "limit " << limit;
    EXPECT_EQ(child.exitCode(), SIGXFSZ) << "limit " << limit << ": " << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(QDir(path(QStringLiteral("art"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("POS.jpg")})
        << "limit " << limit;
    const QByteArray stored = app.readFile(QStringLiteral("art/POS.jpg"));
    EXPECT_TRUE(whole.contains(stored)) << "limit " << limit << ": the art folder holds " << stored.size()
                                        << " bytes that are no whole picture";
    // Past the smaller picture's size, the first replacement has finished
    // and the second is cut short.
    EXPECT_TRUE(stored == whole[limit > smaller ? 2 : 0]) << "limit " << limit << ": " << stored.size() << " bytes";
    // The next start.
    ClearTemp();
    EXPECT_TRUE(QDir(path(QStringLiteral("TEMP"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    put(QStringLiteral("art/POS.jpg"), whole[0]);
  }
}

// Every name that appears in the art folder while covers are replaced: only
// the cover's own. A name that never appears there cannot be left there by
// a kill.
TEST_F(ImagesTest, ReplacingACoverPutsNoOtherNameInTheArtFolder) {
  put(QStringLiteral("pick/a.png"), encode(stripes(160, 120), "png"));
  putJpeg(QStringLiteral("art/POS.jpg"));
  QDir().mkpath(path(QStringLiteral("TEMP")));
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, QFile::encodeName(path(QStringLiteral("art"))).constData(), IN_CREATE | IN_MOVED_TO), 0);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(ReplaceWithJpeg(path(QStringLiteral("pick/a.png")), path(QStringLiteral("art/POS.jpg"))));
  QStringList seen;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len > 0) seen << QFile::decodeName(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(fd);
  seen.removeDuplicates();
  EXPECT_EQ(seen, QStringList{QStringLiteral("POS.jpg")});
}

// ---- Where art lives and what the panel shows ------------------------------

TEST_F(ImagesTest, ArtFilesAreFoundWithoutRegardToCase) {
  for (const char* f : {"pos.JPG", "Pos_Back.jpg", "0.JPG", "1.jpg", "2.jpg", "4.jpg"})
    putJpeg(QStringLiteral("IMAGES/BASE/NES/Contra (U)/") + QLatin1String(f));
  const ArtFolderIndex index(ArtFolder(QStringLiteral("BASE"), QStringLiteral("NES"), QStringLiteral("contra (u)")));
  EXPECT_TRUE(index.exists());
  EXPECT_EQ(index.file(QStringLiteral("POS.jpg")), path(QStringLiteral("IMAGES/BASE/NES/Contra (U)/pos.JPG")));
  EXPECT_EQ(index.file(QStringLiteral("POS_BACK.jpg")), path(QStringLiteral("IMAGES/BASE/NES/Contra (U)/Pos_Back.jpg")));
  EXPECT_EQ(index.screenshots().size(), 3);  // 0, 1, 2: the count stops at the gap
  EXPECT_TRUE(index.file(QStringLiteral("3.jpg")).isEmpty());

  EXPECT_EQ(FindPathNoCase(path(QStringLiteral("images/base/nes/CONTRA (U)/POS.jpg"))),
            path(QStringLiteral("IMAGES/BASE/NES/Contra (U)/pos.JPG")));
  EXPECT_TRUE(FindPathNoCase(path(QStringLiteral("IMAGES/BASE/NES/Contra/POS.jpg"))).isEmpty());
  // Cyrillic names fold too.
  putJpeg(QStringLiteral("IMAGES/MULTI/Мои Игры.JPG"));
  EXPECT_EQ(FindPathNoCase(CollectionCoverFile(QStringLiteral("мои игры"))), path(QStringLiteral("IMAGES/MULTI/Мои Игры.JPG")));
}

TEST(ThumbnailPlanTest, ThumbnailsFollowTheLargePicture) {
  QStringList ten, three, five;
  for (int i = 0; i < 10; ++i) ten << QStringLiteral("/a/%1.jpg").arg(i);
  three = ten.mid(0, 3);
  five = ten.mid(0, 5);
  // Each slot: "k" shows screenshot k, "-" is cleared, "=" is kept.
  const auto text = [](const ThumbnailPlan& p) {
    QString s;
    for (const ThumbSlot& t : p.cells)
      s += t.action == ThumbSlot::Action::Show ? QString::number(t.tag)
           : t.action == ThumbSlot::Action::Clear ? QStringLiteral("-")
                                                  : QStringLiteral("=");
    return s + (p.rowVisible ? QStringLiteral(" row") : QStringLiteral(" hidden"));
  };
  const struct {
    const QStringList* screens;
    int n, tag;
    const char* expected;
  } cases[] = {
      {&ten, 6, -1, "012345 row"},
      {&ten, 6, 3, "456789 row"},   // screenshot 3 shown: the thumbnails move on
      {&ten, 6, 4, "====== row"},
      {&ten, 6, 5, "====== row"},   // no full row of further screenshots: left alone
      {&three, 6, -1, "---012 hidden"},
      {&three, 6, 0, "---=== hidden"},
      {&five, 6, -1, "01234- row"},
      {&five, 6, 1, "====== row"},
      {&ten, 3, -1, "===012 row"},
      {&ten, 3, 6, "===789 row"},
      {&ten, 3, 7, "====== row"},
      {&three, 3, -1, "===012 row"},
  };
  for (const auto& c : cases) {
    QString expected = QLatin1String(c.expected);
    expected.remove(QLatin1Char(' '), Qt::CaseSensitive);
    QString got = text(PlanThumbnails(*c.screens, c.n, c.tag));
    got.remove(QLatin1Char(' '));
    EXPECT_EQ(got.toStdString(), expected.toStdString()) << c.n << " " << c.tag;
  }
  EXPECT_EQ(PlanThumbnails(ten, 6, 3).cells[0].file, QStringLiteral("/a/4.jpg"));
}

TEST(ThumbnailPlanTest, FirstRowShowsAndHidesOnlyFromTheOtherState) {
  const struct {
    bool show;
    GridRowSize from, to;
  } cases[] = {
      {true, {0, false}, {120, true}},
      {false, {120, true}, {0, false}},
      {true, {120, true}, {120, true}},
      {false, {0, false}, {0, false}},
      {false, {77, true}, {77, true}},
  };
  for (const auto& c : cases) {
    const GridRowSize r = SetScrGrid(c.show, c.from);
    EXPECT_EQ(r.value, c.to.value);
    EXPECT_EQ(r.autoSize, c.to.autoSize);
  }
}

TEST_F(ImagesTest, ShowArtPicksCoverOrScreenshotOfTheSelectedGame) {
  const QString folder = QStringLiteral("IMAGES/BASE/NES/Contra (U)/");
  for (const char* f : {"pos.jpg", "0.jpg", "1.jpg", "2.jpg"}) putJpeg(folder + QLatin1String(f));
  ArtPanelOptions opt;
  const ArtGameRow row{1, QStringLiteral("7"), QStringLiteral("Contra (U)")};

  ArtDisplay d = ShowArt(row, true, false, opt);
  EXPECT_TRUE(d.shown);
  EXPECT_EQ(d.picture, path(folder + QStringLiteral("pos.jpg")));
  EXPECT_TRUE(d.resetCoverToggle);
  ASSERT_TRUE(d.posterBackEnabled.has_value());
  EXPECT_FALSE(*d.posterBackEnabled);
  EXPECT_FALSE(d.prevEnabled);
  EXPECT_TRUE(d.nextEnabled);
  EXPECT_TRUE(d.thumbsApply);
  EXPECT_FALSE(d.thumbs.rowVisible);  // three screenshots, six thumbnails
  EXPECT_EQ(d.thumbs.cells[3].file, path(folder + QStringLiteral("0.jpg")));
  EXPECT_EQ(d.thumbs.cells[5].tag, 2);

  opt.artTag = 2;
  d = ShowArt(row, true, true, opt);
  EXPECT_EQ(d.picture, path(folder + QStringLiteral("2.jpg")));
  EXPECT_TRUE(d.prevEnabled);
  EXPECT_FALSE(d.nextEnabled);

  opt.showThumbs = false;
  EXPECT_FALSE(ShowArt(row, true, true, opt).thumbsApply);

  // Without POS.jpg the first screenshot is the cover.
  QFile::remove(path(folder + QStringLiteral("pos.jpg")));
  opt = {};
  EXPECT_EQ(ShowArt(row, true, false, opt).picture, path(folder + QStringLiteral("0.jpg")));
  // Nothing at all: the picture is cleared.
  EXPECT_TRUE(ShowArt({1, "8", "Nothing Here"}, true, false, opt).picture.isEmpty());
}

TEST_F(ImagesTest, ShowArtReadsTheGameNameFromTheCatalogueOutsideTheArchiveView) {
  app.openMainDB();
  MainDB->exec(QStringLiteral("INSERT INTO games_7z (id, name, platform) VALUES (5, 'Ёжик', 1), (9, 'Pac:Man?', 23)"));
  putJpeg(QStringLiteral("IMAGES/BASE/NES/Ёжик/POS_BACK.jpg"));
  putJpeg(QStringLiteral("IMAGES/BASE/NES/Ёжик/POS.jpg"));
  putJpeg(QStringLiteral("IMAGES/BASE/MAME/Pac Man/POS.jpg"));
  ArtPanelOptions opt;
  ArtDisplay d = ShowArt({1, "5", "ignored caption"}, false, false, opt);
  EXPECT_EQ(d.picture, path(QStringLiteral("IMAGES/BASE/NES/Ёжик/POS.jpg")));
  EXPECT_TRUE(d.posterBackEnabled.value_or(false));
  // MAME names are cleaned into folder names.
  EXPECT_EQ(ShowArt({23, "9", ""}, false, false, opt).picture, path(QStringLiteral("IMAGES/BASE/MAME/Pac Man/POS.jpg")));
  // Same id on another platform: no such game.
  EXPECT_TRUE(ShowArt({2, "5", ""}, false, false, opt).picture.isEmpty());
}

TEST_F(ImagesTest, ShowArtCatUsesTheRegionAsTheCoverName) {
  const QString folder = QStringLiteral("IMAGES/CAT/SNES/Final Fantasy III/");
  for (const char* f : {"usa.jpg", "USA_BACK.JPG", "POS.jpg", "0.jpg"}) putJpeg(folder + QLatin1String(f));
  ArtPanelOptions opt;
  opt.catalogView = true;
  ArtDisplay d = ShowArtCat(2, QStringLiteral("Final Fantasy III"), QStringLiteral(" USA "), false, opt);
  EXPECT_EQ(d.picture, path(folder + QStringLiteral("usa.jpg")));
  EXPECT_TRUE(d.posterBackEnabled.value_or(false));
  EXPECT_FALSE(d.resetCoverToggle);
  EXPECT_EQ(d.thumbs.cells[3].file, path(folder + QStringLiteral("0.jpg")));  // screenshots from CAT

  d = ShowArtCat(2, QStringLiteral("Final Fantasy III"), QString(), false, opt);
  EXPECT_EQ(d.picture, path(folder + QStringLiteral("POS.jpg")));
  EXPECT_FALSE(d.posterBackEnabled.value_or(true));
  d = ShowArtCat(2, QStringLiteral("Final Fantasy III"), QStringLiteral("Japan"), false, opt);
  EXPECT_EQ(d.picture, path(folder + QStringLiteral("0.jpg")));
  // Names are cleaned into folder names.
  putJpeg(QStringLiteral("IMAGES/CAT/SNES/What Now/POS.jpg"));
  EXPECT_EQ(ShowArtCat(2, QStringLiteral("What: Now?"), QString(), false, opt).picture,
            path(QStringLiteral("IMAGES/CAT/SNES/What Now/POS.jpg")));
}

TEST_F(ImagesTest, ShowArtMGShowsAMemberGameOrTheCollectionCover) {
  app.openMainDB();
  MainDB->exec(QStringLiteral("INSERT INTO games_7z (id, name, platform) VALUES (3, 'Sonic', 6)"));
  putJpeg(QStringLiteral("IMAGES/BASE/GEN/Sonic/POS.jpg"));
  putJpeg(QStringLiteral("IMAGES/MULTI/Best Of.jpg"));
  ArtPanelOptions opt;

  ArtDisplay d = ShowArtMG(6, QStringLiteral("3"), QStringLiteral("Sonic"), false, opt);
  EXPECT_TRUE(d.shown);
  EXPECT_EQ(d.picture, path(QStringLiteral("IMAGES/BASE/GEN/Sonic/POS.jpg")));
  EXPECT_TRUE(d.playEnabled.value_or(false));
  EXPECT_TRUE(d.youTubeEnabled.value_or(false));
  EXPECT_TRUE(d.resetCoverToggle);

  EXPECT_FALSE(ShowArtMG(6, QStringLiteral("4"), QStringLiteral("Gone"), false, opt).shown);
  EXPECT_FALSE(ShowArtMG(6, QString(), QStringLiteral("x"), false, opt).shown);

  d = ShowArtMG(6, QStringLiteral("P12"), QStringLiteral("best of"), false, opt);
  EXPECT_TRUE(d.shown);
  EXPECT_EQ(d.picture, path(QStringLiteral("IMAGES/MULTI/Best Of.jpg")));
  EXPECT_TRUE(d.cleanThumbs);
  EXPECT_FALSE(d.playEnabled.value_or(true));
  EXPECT_FALSE(d.youTubeEnabled.value_or(true));
  EXPECT_FALSE(d.posterBackEnabled.value_or(true));
}

TEST_F(ImagesTest, ShowScrEditListsEveryPictureButTheCovers) {
  for (const char* f : {"POS.jpg", "pos_back.JPG", "0.jpg", "1.JPG", "10.jpg", "2.jpg", "readme.txt"})
    put(QStringLiteral("IMAGES/BASE/NES/Zelda/") + QLatin1String(f), "x");
  const ScrEditList list = ShowScrEdit(QStringLiteral("NES"), QStringLiteral("Zelda"));
  EXPECT_EQ(list.names, (QStringList{"0.jpg", "1.JPG", "10.jpg", "2.jpg"}));
  EXPECT_EQ(list.files.first(), path(QStringLiteral("IMAGES/BASE/NES/Zelda/0.jpg")));
  EXPECT_TRUE(list.buttonsEnabled);
  EXPECT_EQ(list.groupCaption, QStringLiteral("Screenshots (4)"));

  const ScrEditList none = ShowScrEdit(QStringLiteral("NES"), QStringLiteral("Nothing"));
  EXPECT_TRUE(none.files.isEmpty());
  EXPECT_FALSE(none.buttonsEnabled);
  EXPECT_EQ(none.groupCaption, QStringLiteral("Screenshots (0)"));
}

// ---- Loading on the pool -----------------------------------------------------

namespace {

// Collects what a loader delivers.
struct Deliveries {
  explicit Deliveries(ArtLoader& loader) {
    QObject::connect(&loader, &ArtLoader::imageReady, &loader, [this](const ArtImage& i) { all.push_back(i); });
  }
  std::vector<ArtImage> forSlot(int slot) const {
    std::vector<ArtImage> r;
    for (const ArtImage& i : all)
      if (i.slot == slot) r.push_back(i);
    return r;
  }
  std::vector<ArtImage> all;
};

// Lets every pool job end and every posted delivery arrive.
void settle() {
  QThreadPool::globalInstance()->waitForDone();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST_F(ImagesTest, LoaderDecodesAndScalesOnThePool) {
  putJpeg(QStringLiteral("a.jpg"), 400, 100, Qt::red);
  putJpeg(QStringLiteral("b.jpg"), 1920, 1080, Qt::blue);
  ArtLoader loader;
  Deliveries got(loader);
  loader.setArtBox(QSize(200, 200), ArtScale::Fit);
  loader.setThumbBox(QSize(146, 120), ArtScale::Stretch);
  ArtDisplay d;
  d.picture = path(QStringLiteral("a.jpg"));
  d.thumbsApply = true;
  d.thumbs.cells[0] = {ThumbSlot::Action::Show, path(QStringLiteral("b.jpg")), 4};
  d.thumbs.cells[1].action = ThumbSlot::Action::Clear;
  const quint64 id = loader.show(d);
  ASSERT_TRUE(waitUntil([&] { return got.all.size() == 3; }));
  settle();
  ASSERT_EQ(got.all.size(), 3u);
  for (const ArtImage& i : got.all) EXPECT_EQ(i.requestId, id);
  const ArtImage art = got.forSlot(kArtSlot).at(0);
  EXPECT_EQ(art.image.size(), QSize(200, 50));  // aspect ratio kept
  EXPECT_LE(colourDiff(art.image.pixel(100, 25), Qt::red), 12);
  const ArtImage thumb = got.forSlot(0).at(0);
  EXPECT_EQ(thumb.image.size(), QSize(146, 120));  // stretched to the cell
  EXPECT_EQ(thumb.tag, 4);
  EXPECT_TRUE(got.forSlot(1).at(0).image.isNull());
  EXPECT_TRUE(got.forSlot(2).empty());  // kept cells are not touched
}

TEST_F(ImagesTest, AnOlderRequestIsNeverDeliveredAfterANewerOne) {
  putJpeg(QStringLiteral("slow.jpg"), 4000, 3000, Qt::red);
  putJpeg(QStringLiteral("fast.jpg"), 40, 30, Qt::blue);
  ArtLoader loader;
  Deliveries got(loader);
  // No box: the slow picture is decoded whole and finishes long after the
  // fast one; both orders are tried.
  for (int round = 0; round < 6; ++round) {
    got.all.clear();
    const bool slowFirst = round % 2 == 0;
    const quint64 first = loader.LoadArtImage(path(slowFirst ? QStringLiteral("slow.jpg") : QStringLiteral("fast.jpg")));
    const quint64 second = loader.LoadArtImage(path(slowFirst ? QStringLiteral("fast.jpg") : QStringLiteral("slow.jpg")));
    ASSERT_GT(second, first);
    EXPECT_FALSE(loader.isCurrent(first, kArtSlot));
    ASSERT_TRUE(waitUntil([&] { return !got.all.empty(); }));
    settle();
    ASSERT_EQ(got.all.size(), 1u) << round;
    EXPECT_EQ(got.all[0].requestId, second);
    EXPECT_EQ(got.all[0].image.width(), slowFirst ? 40 : 4000);
  }

  // Many selections in a row, with events served now and then: for each
  // slot the ids only grow, and the last request is what stays on screen.
  got.all.clear();
  quint64 last = 0;
  for (int i = 0; i < 40; ++i) {
    last = loader.LoadArtImage(path(i % 3 == 0 ? QStringLiteral("slow.jpg") : QStringLiteral("fast.jpg")));
    if (i % 7 == 0) QCoreApplication::processEvents();
  }
  ASSERT_TRUE(waitUntil([&] { return !got.all.empty() && got.all.back().requestId == last; }, 30000));
  settle();
  for (size_t i = 1; i < got.all.size(); ++i) EXPECT_GT(got.all[i].requestId, got.all[i - 1].requestId);
  EXPECT_EQ(got.all.back().requestId, last);
}

TEST_F(ImagesTest, EachSlotKeepsItsOwnNewestRequest) {
  putJpeg(QStringLiteral("x.jpg"), 64, 48, Qt::red);
  putJpeg(QStringLiteral("y.jpg"), 64, 48, Qt::green);
  putJpeg(QStringLiteral("z.jpg"), 64, 48, Qt::blue);
  ArtLoader loader;
  Deliveries got(loader);
  ArtImageRequest art{kArtSlot, path(QStringLiteral("x.jpg"))};
  ArtImageRequest thumb{0, path(QStringLiteral("y.jpg")), 0};
  const quint64 r1 = loader.load({art, thumb});
  // The cover toggle replaces only the large picture.
  const quint64 r2 = loader.LoadArtImage(path(QStringLiteral("z.jpg")));
  ASSERT_TRUE(waitUntil([&] { return got.all.size() == 2; }));
  settle();
  ASSERT_EQ(got.forSlot(kArtSlot).size(), 1u);
  EXPECT_EQ(got.forSlot(kArtSlot)[0].requestId, r2);
  ASSERT_EQ(got.forSlot(0).size(), 1u);
  EXPECT_EQ(got.forSlot(0)[0].requestId, r1);

  // CleanImages clears at once and drops what is still loading.
  got.all.clear();
  loader.load({art, thumb});
  loader.CleanImages(true, true);
  ASSERT_EQ(got.all.size(), 7u);
  for (const ArtImage& i : got.all) EXPECT_TRUE(i.image.isNull());
  settle();
  EXPECT_EQ(got.all.size(), 7u);
}

TEST_F(ImagesTest, ANonJpegPictureFailsToLoadAndIsReported) {
  put(QStringLiteral("fake.jpg"), encode(solid(20, 20, Qt::red), "png"));
  ArtLoader loader;
  Deliveries got(loader);
  ArtDisplay d;
  d.picture = path(QStringLiteral("fake.jpg"));
  loader.show(d);
  ASSERT_TRUE(waitUntil([&] { return got.all.size() == 1; }));
  EXPECT_TRUE(got.all[0].image.isNull());
  EXPECT_FALSE(got.all[0].error.isEmpty());
  // Reported in the log, never in a window that would stop the user.
  EXPECT_TRUE(sink.errorWindows.isEmpty()) << sink.errorWindows.join('\n').toStdString();
  ASSERT_EQ(sink.logLines.size(), 1);
  EXPECT_TRUE(sink.logLines[0].contains(QStringLiteral("] ShowArtProc: "))) << sink.logLines[0].toStdString();
  EXPECT_TRUE(sink.logLines[0].endsWith(path(QStringLiteral("fake.jpg"))));

  // Shown again, the same file is not reported again; another broken one is.
  got.all.clear();
  loader.show(d);
  ASSERT_TRUE(waitUntil([&] { return got.all.size() == 1; }));
  EXPECT_TRUE(got.all[0].image.isNull());
  EXPECT_EQ(sink.logLines.size(), 1);
  put(QStringLiteral("empty.jpg"), QByteArray());
  got.all.clear();
  loader.LoadArtImage(path(QStringLiteral("empty.jpg")));
  ASSERT_TRUE(waitUntil([&] { return got.all.size() == 1; }));
  ASSERT_EQ(sink.logLines.size(), 2);
  EXPECT_TRUE(sink.logLines[0].contains(QStringLiteral("] LoadArtImage: "))) << sink.logLines[0].toStdString();

  // A missing file only clears.
  got.all.clear();
  loader.LoadArtImage(path(QStringLiteral("none.jpg")));
  ASSERT_TRUE(waitUntil([&] { return got.all.size() == 1; }));
  EXPECT_TRUE(got.all[0].image.isNull());
  EXPECT_TRUE(got.all[0].error.isEmpty());
  EXPECT_EQ(sink.logLines.size(), 2);
  EXPECT_TRUE(sink.errorWindows.isEmpty());
}

TEST_F(ImagesTest, ALoaderGoneWhileLoadingDropsItsResults) {
  putJpeg(QStringLiteral("slow.jpg"), 3000, 2000, Qt::red);
  int delivered = 0;
  {
    ArtLoader loader;
    QObject::connect(&loader, &ArtLoader::imageReady, [&](const ArtImage&) { ++delivered; });
    for (int i = 0; i < kThumbSlots; ++i) loader.load({ArtImageRequest{i, path(QStringLiteral("slow.jpg"))}});
  }
  settle();
  EXPECT_EQ(delivered, 0);
}
