#include "core/images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMetaObject>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <exception>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/run_on_main.h"
#include "core/temp_names.h"

namespace kv {

namespace {

constexpr int kMamePlatform = 23;
const QString kCrLf = QStringLiteral("\r\n");

class ImageError : public std::runtime_error {
 public:
  explicit ImageError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
};

QString messageOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString withSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QImage readImage(const QString& file, const char* format) {
  QImageReader reader(file, format);
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) throw ImageError(reader.errorString());
  return image;
}

// Reads a JPEG for a resize to targetWidth. The decoder scales by 1/2, 1/4 or
// 1/8 while decoding (it skips most of the inverse DCT work), as far as the
// picture stays at least four times the target: the Lanczos pass that follows
// then still has enough samples that the result matches a full-size decode
// (at twice the target, sharp edges already differ by a few grey levels).
// fullSize receives the picture's own size, which sets the output's height.
QImage readJpegForWidth(const QString& file, int targetWidth, QSize* fullSize) {
  QImageReader reader(file, "jpeg");
  reader.setAutoDetectImageFormat(false);
  const QSize full = reader.size();
  if (targetWidth > 0 && full.isValid()) {
    int denom = 1;
    while (denom < 8 && full.width() / (denom * 2) >= 4 * targetWidth) denom *= 2;
    // The size the decoder's own scaling gives (rounded up), so the reader
    // adds no smoothing pass of its own on top.
    if (denom > 1)
      reader.setScaledSize(QSize(full.width() / denom, full.height() / denom));
  }
  QImage image = reader.read();
  if (image.isNull()) throw ImageError(reader.errorString());
  *fullSize = full.isValid() ? full : image.size();
  return image;
}

bool convertToJpeg(const char* routine, const char* format, const QString& source, const QString& jpg) {
  try {
    QString error;
    if (!SaveJpeg(FlattenOnWhite(readImage(source, format)), jpg, &error)) throw ImageError(error);
  } catch (const std::exception& e) {
    AddLog(QLatin1String(routine) + QStringLiteral(": ") + messageOf(e) + kCrLf + source);
  }
  return QFileInfo::exists(jpg);
}

bool convertByKind(const QString& kind, const QString& source, const QString& jpg) {
  if (kind == QLatin1String(".png")) return PngToJpg(source, jpg);
  if (kind == QLatin1String(".gif")) return GifToJpg(source, jpg);
  if (kind == QLatin1String(".bmp")) return BmpToJpg(source, jpg);
  return false;
}

// Replaces target with the bytes of source; target is never left half written.
void copyOver(const QString& source, const QString& target) {
  if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) return;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) throw ImageError(in.errorString());
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) throw ImageError(out.errorString());
  out.write(in.readAll());
  if (!out.commit()) throw ImageError(out.errorString());
}

// Refuses a JPEG that does not decode whole before anything is made of it.
void requireWholeJpeg(const QString& file) {
  QString error;
  if (!JpegFileIsWhole(file, &error)) throw ImageError(error);
}

// ---- Lanczos-3 ----

constexpr double kLobes = 3.0;

double lanczos(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// For each target position, the source positions it draws from and their
// weights. When scaling down the kernel is widened by the scale so that every
// source pixel contributes; weights outside the picture are dropped and the
// rest renormalised, so the edges keep their colour.
std::vector<Taps> tapsFor(int srcLen, int dstLen) {
  std::vector<Taps> taps(static_cast<size_t>(dstLen));
  const double scale = static_cast<double>(dstLen) / srcLen;
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = kLobes * stretch;
  for (int i = 0; i < dstLen; ++i) {
    const double center = (i + 0.5) / scale - 0.5;
    int lo = static_cast<int>(std::ceil(center - support));
    int hi = static_cast<int>(std::floor(center + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, srcLen - 1);
    Taps& t = taps[static_cast<size_t>(i)];
    t.first = lo;
    double sum = 0.0;
    for (int j = lo; j <= hi; ++j) {
      const double w = lanczos((j - center) / stretch);
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (t.weights.empty()) {  // cannot happen for sane sizes; keep one tap
      t.first = std::clamp(static_cast<int>(std::lround(center)), 0, srcLen - 1);
      t.weights.push_back(1.0f);
      sum = 1.0;
    }
    for (float& w : t.weights) w = static_cast<float>(w / sum);
  }
  return taps;
}

struct RowRange {
  int begin, end;
};

std::vector<RowRange> rowRanges(int rows, int chunk) {
  std::vector<RowRange> r;
  for (int y = 0; y < rows; y += chunk) r.push_back({y, std::min(rows, y + chunk)});
  return r;
}

template <typename Fn>
void forRows(int rows, qint64 work, Fn fn) {
  // Small pictures are not worth a trip through the pool.
  if (work < 2'000'000) {
    fn(RowRange{0, rows});
    return;
  }
  const std::vector<RowRange> ranges = rowRanges(rows, 16);
  QtConcurrent::blockingMap(ranges, [&](const RowRange& r) { fn(r); });
}

inline std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// ---- Files and conversion -------------------------------------------------

QString KindOfImage(const QString& file) {
  try {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw ImageError(f.errorString());
    const QByteArray head = f.read(4);
    if (head.size() < 4) return QStringLiteral(".unk");
    const auto b = [&](int i) { return static_cast<unsigned char>(head.at(i)); };
    if (head == QByteArrayLiteral("GIF8")) return QStringLiteral(".gif");
    if (b(0) == 0x89 && head.mid(1, 3) == QByteArrayLiteral("PNG")) return QStringLiteral(".png");
    if (b(0) == 0xFF && b(1) == 0xD8) return QStringLiteral(".jpg");
    if (head.startsWith("BM")) return QStringLiteral(".bmp");
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("KindOfImage: ") + messageOf(e) + kCrLf + file);
  }
  return QStringLiteral(".unk");
}

bool JpegIsWhole(const QByteArray& data, QString* error) {
  const auto fail = [error](const char* why) {
    if (error) *error = QLatin1String(why);
    return false;
  };
  const auto byte = [&data](qsizetype i) { return static_cast<unsigned char>(data.at(i)); };
  const qsizetype size = data.size();
  if (size < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return fail("Not a JPEG file: starts with no SOI marker");
  constexpr const char* kCutShort = "Premature end of JPEG file";
  bool scanned = false;
  qsizetype pos = 2;
  while (true) {
    // A marker, after any fill bytes.
    if (pos >= size) return fail(kCutShort);
    if (byte(pos) != 0xFF) return fail("Corrupt JPEG data: a segment does not start with a marker");
    while (pos < size && byte(pos) == 0xFF) ++pos;
    if (pos >= size) return fail(kCutShort);
    const unsigned char marker = byte(pos++);
    if (marker == 0xD9) {  // EOI
      if (!scanned) return fail("JPEG file holds no picture data");
      return true;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a length
    if (pos + 2 > size) return fail(kCutShort);
    const qsizetype length = (static_cast<qsizetype>(byte(pos)) << 8) | byte(pos + 1);
    if (length < 2) return fail("Corrupt JPEG data: a segment length below 2");
    if (pos + length > size) return fail(kCutShort);
    pos += length;
    if (marker != 0xDA) continue;  // SOS: the coded data of a scan follow
    scanned = true;
    // Coded data hold 0xFF only as a stuffed 0xFF 0x00 or a restart marker;
    // any other marker ends the scan.
    while (true) {
      if (pos >= size) return fail(kCutShort);
      if (byte(pos) != 0xFF) {
        ++pos;
        continue;
      }
      if (pos + 1 >= size) return fail(kCutShort);
      const unsigned char next = byte(pos + 1);
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        pos += 2;
        continue;
      }
      break;  // a marker: back to the segments
    }
  }
}

bool JpegFileIsWhole(const QString& file, QString* error) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  return JpegIsWhole(f.readAll(), error);
}

bool PngToJpg(const QString& source, const QString& jpg) { return convertToJpeg("PngToJpg", "png", source, jpg); }
bool GifToJpg(const QString& source, const QString& jpg) { return convertToJpeg("GifToJpg", "gif", source, jpg); }
bool BmpToJpg(const QString& source, const QString& jpg) { return convertToJpeg("BmpToJpg", "bmp", source, jpg); }

QString ConvertImgToJPG(const QString& file) {
  // The picked file is the user's own: it is read, never renamed, replaced or
  // deleted. What needs a new name or a conversion is made in TEMP, so a
  // mislabelled "cover.jpg" cannot overwrite a "cover.png" beside it.
  QString path = file;
  try {
    const QString kind = KindOfImage(file);
    // A file of no known kind keeps its name: ".unk" would only hide what it is.
    if (kind == QLatin1String(".unk")) return file;
    const QFileInfo info(file);
    if (kind == QLatin1String(".jpg") && info.suffix().toLower() == QLatin1String("jpg")) return file;
    const QString dir = TempDir() + QStringLiteral("/converted");
    if (!QDir().mkpath(dir)) throw ImageError(QStringLiteral("cannot create ") + dir);
    const QString jpg = dir + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".jpg");
    if (QFileInfo::exists(jpg) && !QFile::remove(jpg)) throw ImageError(QStringLiteral("cannot replace ") + jpg);
    path = jpg;
    if (kind == QLatin1String(".jpg"))
      copyOver(file, jpg);
    else
      convertByKind(kind, file, jpg);
    return jpg;
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("ConvertImgToJPG: ") + messageOf(e) + kCrLf + path);
  }
  return path;
}

bool JPGResize(const QString& source, const QString& target, int maxWidth) {
  // The source is only read: its kind comes from its bytes, so a picture with
  // the wrong extension needs no renaming.
  QString src = source;
  QString kind;
  try {
    kind = KindOfImage(src);
    if (kind != QLatin1String(".png") && kind != QLatin1String(".gif") && kind != QLatin1String(".jpg") &&
        kind != QLatin1String(".bmp"))
      return false;
    if (kind != QLatin1String(".jpg")) {
      const QString converted = TempDir() + QStringLiteral("/img_converted.jpg");
      if (QFileInfo::exists(converted)) QFile::remove(converted);
      if (!convertByKind(kind, src, converted)) throw ImageError(QStringLiteral("conversion to JPEG failed"));
      src = converted;
    }
    // A JPEG cut short still decodes, its missing part grey: it is refused.
    if (kind == QLatin1String(".jpg")) requireWholeJpeg(src);
    QSize full;
    const QImage image = readJpegForWidth(src, maxWidth, &full);
    if (maxWidth > 0 && full.width() > maxWidth) {
      const int height = std::max(1, static_cast<int>(static_cast<qint64>(full.height()) * maxWidth / full.width()));
      QString error;
      if (!SaveJpeg(LanczosResize(FlattenOnWhite(image), maxWidth, height), target, &error)) throw ImageError(error);
    } else {
      copyOver(src, target);
    }
    return true;
  } catch (const std::exception& e) {
    AddLogInfo(QStringLiteral("JPGResize: ") + kCrLf + QStringLiteral("IN: ") + src + kCrLf + QStringLiteral("OUT: ") +
                   target + kCrLf + QStringLiteral("EXT: ") + kind + kCrLf + QStringLiteral("ERROR: ") + messageOf(e),
               false, true, false);
  }
  return false;
}

namespace {

// Where a new picture is written before it takes its place: the program's
// TEMP folder, which every start empties, so a write cut short by a kill
// leaves nothing in the art folders. Beside the picture when TEMP is on
// another file system (one rename must put the picture in place).
QString pictureTempName(const QString& target) {
  const QString temp = TempDir();
  QDir().mkpath(temp);
  struct stat a {}, b {};
  const QString folder = QFileInfo(target).absolutePath();
  if (::stat(QFile::encodeName(temp).constData(), &a) == 0 && ::stat(QFile::encodeName(folder).constData(), &b) == 0 &&
      a.st_dev == b.st_dev)
    return FreeTempName(temp + QLatin1Char('/') + QFileInfo(target).fileName(), ".kvnew-");
  return FreeTempName(target, ".kvnew-");
}

}  // namespace

bool ReplaceWithJpeg(const QString& source, const QString& target, int maxWidth) {
  const QString temp = pictureTempName(target);
  bool replaced = false;
  if (JPGResize(source, temp, maxWidth)) {
    QImageReader check(temp, "jpeg");
    if (KindOfImage(temp) == QLatin1String(".jpg") && check.canRead() && check.size().isValid()) {
      // rename(2) puts the new file in place in one step: the old picture is
      // there until the new one is.
      replaced = std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
      if (!replaced) AddLog(QStringLiteral("ReplaceWithJpeg: ") + QString::fromLocal8Bit(std::strerror(errno)) + kCrLf + target);
    } else {
      AddLog(QStringLiteral("ReplaceWithJpeg: not a readable JPEG") + kCrLf + source);
    }
  }
  if (!replaced) QFile::remove(temp);
  return replaced;
}

QImage FlattenOnWhite(const QImage& image) {
  if (image.isNull() || !image.hasAlphaChannel()) return image;
  const QImage src = image.convertToFormat(QImage::Format_ARGB32);
  QImage out(src.size(), QImage::Format_RGB32);
  for (int y = 0; y < src.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      const QRgb p = in[x];
      const int a = qAlpha(p);
      const auto over = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
      dst[x] = qRgb(over(qRed(p)), over(qGreen(p)), over(qBlue(p)));
    }
  }
  return out;
}

QImage LanczosResize(const QImage& image, int width, int height) {
  if (image.isNull() || width <= 0 || height <= 0) return {};
  const bool alpha = image.hasAlphaChannel();
  const QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  const int sw = src.width(), sh = src.height();
  const std::vector<Taps> xTaps = tapsFor(sw, width);
  const std::vector<Taps> yTaps = tapsFor(sh, height);

  // Horizontal pass: every source row to the target width, in floats
  // (4 channels, B G R A as the pixels lie in memory).
  std::vector<float> mid(static_cast<size_t>(sh) * width * 4);
  const qint64 xWork = static_cast<qint64>(sh) * width * static_cast<qint64>(xTaps.front().weights.size());
  forRows(sh, xWork, [&](RowRange r) {
    for (int y = r.begin; y < r.end; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
      float* out = mid.data() + static_cast<size_t>(y) * width * 4;
      for (int x = 0; x < width; ++x) {
        const Taps& t = xTaps[static_cast<size_t>(x)];
        float b = 0, g = 0, rr = 0, a = 0;
        const QRgb* p = row + t.first;
        for (size_t k = 0; k < t.weights.size(); ++k) {
          const float w = t.weights[k];
          const QRgb c = p[k];
          b += w * qBlue(c);
          g += w * qGreen(c);
          rr += w * qRed(c);
          a += w * qAlpha(c);
        }
        out[x * 4 + 0] = b;
        out[x * 4 + 1] = g;
        out[x * 4 + 2] = rr;
        out[x * 4 + 3] = a;
      }
    }
  });

  // Vertical pass: rows of the middle picture are added whole, which keeps
  // the inner loop running along memory.
  QImage out(width, height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  const qint64 yWork = static_cast<qint64>(height) * width * static_cast<qint64>(yTaps.front().weights.size());
  forRows(height, yWork, [&](RowRange r) {
    std::vector<float> acc(static_cast<size_t>(width) * 4);
    for (int y = r.begin; y < r.end; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const Taps& t = yTaps[static_cast<size_t>(y)];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float w = t.weights[k];
        const float* line = mid.data() + static_cast<size_t>(t.first + static_cast<int>(k)) * width * 4;
        for (size_t i = 0; i < acc.size(); ++i) acc[i] += w * line[i];
      }
      auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < width; ++x) {
        const std::uint8_t a = alpha ? toByte(acc[x * 4 + 3]) : 255;
        // Premultiplied colour never exceeds its alpha.
        const auto ch = [&](int i) { return std::min(toByte(acc[x * 4 + i]), a); };
        dst[x] = qRgba(ch(2), ch(1), ch(0), a);
      }
    }
  });
  return out;
}

bool SaveJpeg(const QImage& image, const QString& file, QString* error) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = out.errorString();
    return false;
  }
  QImageWriter writer(&out, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(image.hasAlphaChannel() ? FlattenOnWhite(image) : image)) {
    if (error) *error = writer.errorString();
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) {
    if (error) *error = out.errorString();
    return false;
  }
  return true;
}

// ---- Where art lives ------------------------------------------------------

QString FindPathNoCase(const QString& path) {
  if (path.isEmpty()) return {};
  if (QFileInfo::exists(path)) return path;
  const bool trailing = path.endsWith(QLatin1Char('/'));
  const QString clean = QDir::cleanPath(path);
  const bool absolute = clean.startsWith(QLatin1Char('/'));
  const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const auto prefix = [&](qsizetype k) {
    const QString p = parts.mid(0, k).join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + p : p;
  };
  const auto isDir = [](const QString& p) { return QFileInfo(p.isEmpty() ? QStringLiteral(".") : p).isDir(); };
  // Start below the deepest part of the path that exists as written.
  qsizetype known = parts.size() - 1;
  while (known > 0 && !isDir(prefix(known))) --known;
  if (known == 0 && !isDir(prefix(0))) return {};
  QString current = prefix(known);
  for (qsizetype i = known; i < parts.size(); ++i) {
    const QString& want = parts.at(i);
    const QStringList entries = QDir(current.isEmpty() ? QStringLiteral(".") : current)
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    QString found;
    for (const QString& e : entries)
      if (e.compare(want, Qt::CaseInsensitive) == 0) {
        found = e;
        break;
      }
    if (found.isEmpty()) return {};
    current = current.isEmpty() ? found : withSlash(current) + found;
  }
  return trailing ? withSlash(current) : current;
}

QString ArtFolder(const QString& root, const QString& code, const QString& game) {
  return AppDir() + QStringLiteral("IMAGES/") + root + QLatin1Char('/') + code + QLatin1Char('/') + game +
         QLatin1Char('/');
}

QString CollectionCoverFile(const QString& name) {
  return AppDir() + QStringLiteral("IMAGES/MULTI/") + name + QStringLiteral(".jpg");
}

ArtFolderIndex::ArtFolderIndex(const QString& folder) : m_folder(folder.isEmpty() ? QString() : withSlash(folder)) {
  if (m_folder.isEmpty()) return;
  const QString actual = FindPathNoCase(m_folder);
  if (actual.isEmpty() || !QFileInfo(actual).isDir()) return;
  m_actual = withSlash(actual);
  const QStringList entries = QDir(m_actual).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& e : entries) {
    const QString low = e.toLower();
    // Two names that differ only in case: the exact spelling wins when asked
    // for; otherwise the first by name.
    if (!m_byLow.contains(low)) m_byLow.insert(low, e);
  }
}

QString ArtFolderIndex::file(const QString& name) const {
  if (m_actual.isEmpty() || name.isEmpty()) return {};
  if (QFileInfo(m_actual + name).isFile()) return m_actual + name;
  const auto it = m_byLow.constFind(name.toLower());
  return it == m_byLow.constEnd() ? QString() : m_actual + it.value();
}

QStringList ArtFolderIndex::screenshots() const {
  QStringList files;
  for (int k = 0;; ++k) {
    const QString f = screenshot(k);
    if (f.isEmpty()) break;
    files << f;
  }
  return files;
}

QStringList ArtFolderIndex::pictureFiles() const {
  QStringList names = m_byLow.values();
  std::sort(names.begin(), names.end());
  QStringList files;
  for (const QString& n : names) {
    const QString low = n.toLower();
    if (!low.endsWith(QLatin1String(".jpg"))) continue;
    if (low == QLatin1String("pos.jpg") || low == QLatin1String("pos_back.jpg")) continue;
    files << m_actual + n;
  }
  return files;
}

QString ArtGameName(const QString& id, int platform, bool* found) {
  if (found) *found = false;
  if (!MainDB) return {};
  const ResultTablePtr t =
      MainDB->query(QStringLiteral("SELECT name FROM games_7z WHERE id = ? AND platform = ?"), {id, platform});
  if (!t || t->isEmpty()) return {};
  if (found) *found = true;
  return t->text(0, 0);
}

// ---- What the art panel shows ---------------------------------------------

ThumbnailPlan PlanThumbnails(const QStringList& screens, int thumbCount, int artTag) {
  ThumbnailPlan plan;
  const int n = thumbCount;
  const int start = artTag + 1;
  const int total = static_cast<int>(screens.size());
  int s = n == 3 ? 3 : 0;
  if (total < 4 && n == 6) {
    s = 3;
    for (int i = 0; i < 3; ++i) plan.cells[static_cast<size_t>(i)].action = ThumbSlot::Action::Clear;
    plan.rowVisible = false;
  }
  // The thumbnails follow the large picture only while a full row of further
  // screenshots remains; with few screenshots only the cover view fills them.
  if ((total > n && start > total - n) || (total <= n && start > 0)) return plan;
  for (int j = start; j <= start + 6; ++j, ++s) {
    if (s < 0 || s >= kThumbSlots) continue;
    ThumbSlot& slot = plan.cells[static_cast<size_t>(s)];
    if (j >= 0 && j < total) {
      slot.action = ThumbSlot::Action::Show;
      slot.file = screens.at(j);
      slot.tag = j;
    } else {
      slot.action = ThumbSlot::Action::Clear;
    }
  }
  return plan;
}

namespace {
QString scrRoot(const ArtPanelOptions& opt) { return opt.catalogView ? QStringLiteral("CAT") : QStringLiteral("BASE"); }

// The art folder of a game; none for a game without a name (the platform's
// own folder is not a game's).
QString gameFolder(const QString& root, const QString& code, const QString& game) {
  return game.trimmed().isEmpty() ? QString() : ArtFolder(root, code, game);
}
}  // namespace

ThumbnailPlan ShowScr(const QString& code, const QString& game, const ArtPanelOptions& opt) {
  const ArtFolderIndex index(gameFolder(scrRoot(opt), code, game));
  return PlanThumbnails(index.screenshots(), opt.thumbCount, opt.artTag);
}

GridRowSize SetScrGrid(bool show, GridRowSize current) {
  if (show && current.value == 0) return {kScrRowHeight, true};
  if (!show && current.value == kScrRowHeight) return {0, false};
  return current;
}

ArtDisplay ShowArtProc(const QString& picture, const QString& game, const QString& code,
                       const ArtPanelOptions& opt) {
  ArtDisplay d;
  d.shown = true;
  try {
    const QString found = FindPathNoCase(picture);
    d.picture = (!found.isEmpty() && QFileInfo(found).isFile()) ? found : QString();
    const ArtFolderIndex index(gameFolder(scrRoot(opt), code, game));
    if (opt.showThumbs) {
      d.thumbsApply = true;
      d.thumbs = PlanThumbnails(index.screenshots(), opt.thumbCount, opt.artTag);
    }
    d.prevEnabled = opt.artTag != -1;
    d.nextEnabled = !index.screenshot(opt.artTag + 1).isEmpty();
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("ShowArtProc: ") + messageOf(e));
  }
  return d;
}

namespace {

// The picture of a game's folder: screenshot artTag, or the cover base +
// ".jpg" with "0.jpg" standing in for a missing cover.
QString choosePicture(const ArtFolderIndex& index, const QString& coverBase, bool useTag, int artTag) {
  if (useTag) return index.screenshot(artTag);
  const QString cover = index.file(coverBase + QStringLiteral(".jpg"));
  return cover.isEmpty() ? index.screenshot(0) : cover;
}

ArtDisplay showGame(int platform, const QString& game, bool useTag, const ArtPanelOptions& opt) {
  const QString code = PlatformCode(platform);
  const ArtFolderIndex index(gameFolder(QStringLiteral("BASE"), code, game));
  ArtDisplay d = ShowArtProc(choosePicture(index, QStringLiteral("POS"), useTag, opt.artTag), game, code, opt);
  d.resetCoverToggle = true;
  d.posterBackEnabled = !index.file(QStringLiteral("POS_BACK.jpg")).isEmpty();
  return d;
}

}  // namespace

ArtDisplay ShowArt(const ArtGameRow& row, bool archiveView, bool useTag, const ArtPanelOptions& opt) {
  try {
    QString game = archiveView ? row.caption : ArtGameName(row.id, row.platform);
    if (row.platform == kMamePlatform) game = CleanFileName(game);
    return showGame(row.platform, game, useTag, opt);
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("ShowArt: ") + messageOf(e));
  }
  return {};
}

ArtDisplay ShowArtCat(int platform, const QString& name, const QString& region, bool useTag,
                      const ArtPanelOptions& opt) {
  try {
    const QString code = PlatformCode(platform);
    const QString entry = CleanFileName(name);
    const QString base = region.trimmed().isEmpty() ? QStringLiteral("POS") : region.trimmed();
    const ArtFolderIndex index(gameFolder(QStringLiteral("CAT"), code, entry));
    ArtPanelOptions o = opt;
    o.catalogView = true;
    ArtDisplay d = ShowArtProc(choosePicture(index, base, useTag, opt.artTag), entry, code, o);
    d.posterBackEnabled = !index.file(base + QStringLiteral("_BACK.jpg")).isEmpty();
    return d;
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("ShowArtCat: ") + messageOf(e));
  }
  return {};
}

ArtDisplay ShowArtMG(int platform, const QString& id, const QString& name, bool useTag,
                     const ArtPanelOptions& opt) {
  try {
    if (id.isEmpty()) return {};
    if (!id.startsWith(QLatin1Char('P'))) {
      bool found = false;
      const QString game = ArtGameName(id, platform, &found);
      if (!found) return {};
      ArtDisplay d = showGame(platform, game, useTag, opt);
      d.playEnabled = true;
      d.youTubeEnabled = true;
      return d;
    }
    ArtDisplay d = ShowArtProc(CollectionCoverFile(name), name, PlatformCode(platform), opt);
    d.cleanThumbs = true;
    d.posterBackEnabled = false;
    d.playEnabled = false;
    d.youTubeEnabled = false;
    return d;
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("ShowArtMG: ") + messageOf(e));
  }
  return {};
}

ScrEditList ShowScrEdit(const QString& code, const QString& caption) {
  ScrEditList list;
  try {
    const ArtFolderIndex index(gameFolder(QStringLiteral("BASE"), code, caption));
    list.files = index.pictureFiles();
    for (const QString& f : list.files) list.names << QFileInfo(f).fileName();
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("ShowScrEdit: ") + messageOf(e));
  }
  list.buttonsEnabled = !list.files.isEmpty();
  list.groupCaption =
      LangStr(94, QStringLiteral("Screenshots")) + QStringLiteral(" (") + QString::number(list.files.size()) + QLatin1Char(')');
  return list;
}

// ---- Loading off the main thread ------------------------------------------

ArtImage DecodeArtImage(const ArtImageRequest& request) {
  ArtImage result;
  result.slot = request.slot;
  result.tag = request.tag;
  result.file = request.file;
  if (request.file.isEmpty()) return result;
  QImageReader reader(request.file, request.jpegOnly ? QByteArray("jpeg") : QByteArray());
  if (request.jpegOnly) reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  QSize target;
  if (request.box.isValid() && !request.box.isEmpty() && size.isValid()) {
    target = request.scale == ArtScale::Stretch ? request.box
             : request.scale == ArtScale::Fit   ? size.scaled(request.box, Qt::KeepAspectRatio)
                                                : QSize();
    target = target.expandedTo(QSize(1, 1));
    // Decoding straight at the smaller size is much cheaper for JPEGs.
    if (target.isValid() && target.width() <= size.width() && target.height() <= size.height())
      reader.setScaledSize(target);
  }
  QImage image = reader.read();
  if (image.isNull()) {
    result.error = reader.errorString() + QStringLiteral(": ") + request.file;
    return result;
  }
  if (target.isValid() && image.size() != target)
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  result.image = std::move(image);
  return result;
}

struct ArtLoader::Shared {
  std::mutex mutex;
  ArtLoader* owner = nullptr;  // null once the loader is gone
  quint64 nextId = 0;
  QHash<int, quint64> latest;  // slot -> newest request id

  bool current(int slot, quint64 id) {
    std::lock_guard lock(mutex);
    return latest.value(slot, 0) == id;
  }
};

ArtLoader::ArtLoader(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->owner = this;
  static const int registered = qRegisterMetaType<kv::ArtImage>("kv::ArtImage");
  Q_UNUSED(registered);
}

ArtLoader::~ArtLoader() {
  // Jobs still running find no owner and drop their results; results already
  // posted die with this object.
  std::lock_guard lock(m_shared->mutex);
  m_shared->owner = nullptr;
}

void ArtLoader::setArtBox(QSize box, ArtScale scale) {
  m_artBox = box;
  m_artScale = scale;
}

void ArtLoader::setThumbBox(QSize box, ArtScale scale) {
  m_thumbBox = box;
  m_thumbScale = scale;
}

quint64 ArtLoader::load(const QVector<ArtImageRequest>& images) {
  quint64 id;
  {
    std::lock_guard lock(m_shared->mutex);
    id = ++m_shared->nextId;
    for (const ArtImageRequest& r : images) m_shared->latest.insert(r.slot, id);
  }
  for (const ArtImageRequest& r : images) {
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool::globalInstance()->start([shared, r, id] {
      if (!shared->current(r.slot, id)) return;  // superseded before it began
      ArtImage image = DecodeArtImage(r);
      image.requestId = id;
      std::lock_guard lock(shared->mutex);
      if (!shared->owner || shared->latest.value(r.slot, 0) != id) return;
      ArtLoader* owner = shared->owner;
      const QString reportAs = r.reportAs;
      QMetaObject::invokeMethod(
          owner, [owner, image = std::move(image), reportAs]() mutable { owner->deliver(std::move(image), reportAs); },
          Qt::QueuedConnection);
    });
  }
  return id;
}

void ArtLoader::deliver(ArtImage image, const QString& reportAs) {
  // The pool may finish an older request last: only the newest one for the
  // slot reaches the screen.
  if (!m_shared->current(image.slot, image.requestId)) return;
  // The place is cleared before the error is reported: the error window is
  // modal, and behind it the panel must not go on showing the picture of
  // whatever was selected before.
  const QString error = image.error;
  emit imageReady(image);
  if (!error.isEmpty() && !reportAs.isEmpty()) AddLog(reportAs + QStringLiteral(": ") + error);
}

quint64 ArtLoader::LoadArtImage(const QString& file, const QString& reportAs) {
  ArtImageRequest r;
  r.slot = kArtSlot;
  const QString found = FindPathNoCase(file);
  r.file = (!found.isEmpty() && QFileInfo(found).isFile()) ? found : QString();
  r.box = m_artBox;
  r.scale = m_artScale;
  r.reportAs = reportAs;
  return load({r});
}

quint64 ArtLoader::show(const ArtDisplay& display) {
  QVector<ArtImageRequest> requests;
  ArtImageRequest art;
  art.slot = kArtSlot;
  art.file = display.picture;
  art.box = m_artBox;
  art.scale = m_artScale;
  art.reportAs = QStringLiteral("ShowArtProc");
  requests << art;
  for (int i = 0; i < kThumbSlots; ++i) {
    const ThumbSlot& s = display.thumbs.cells[static_cast<size_t>(i)];
    const bool clear = display.cleanThumbs || (display.thumbsApply && s.action == ThumbSlot::Action::Clear);
    const bool showIt = display.thumbsApply && s.action == ThumbSlot::Action::Show;
    if (!clear && !showIt) continue;
    ArtImageRequest t;
    t.slot = i;
    t.file = showIt ? s.file : QString();
    t.tag = showIt ? s.tag : -1;
    t.box = m_thumbBox;
    t.scale = m_thumbScale;
    t.reportAs = QStringLiteral("ShowArtProc");
    requests << t;
  }
  return load(requests);
}

void ArtLoader::CleanImages(bool large, bool thumbs) {
  QVector<int> cells;
  if (large) cells << kArtSlot;
  if (thumbs)
    for (int i = 0; i < kThumbSlots; ++i) cells << i;
  if (cells.isEmpty()) return;
  quint64 id;
  {
    std::lock_guard lock(m_shared->mutex);
    id = ++m_shared->nextId;
    for (int s : cells) m_shared->latest.insert(s, id);
  }
  for (int s : cells) {
    ArtImage cleared;
    cleared.requestId = id;
    cleared.slot = s;
    emit imageReady(cleared);
  }
}

bool ArtLoader::isCurrent(quint64 id, int slot) const { return m_shared->current(slot, id); }

quint64 ArtLoader::lastRequestId() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->nextId;
}

}  // namespace kv
