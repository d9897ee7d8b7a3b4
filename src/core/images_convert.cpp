// Picture files: what kind a file is, whether a JPEG is whole, conversion of
// PNG, GIF and BMP to JPEG, resizing to a width, and saving as JPEG.
#include "core/images.h"

#include "core/catalog_write_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QBuffer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <exception>
#include <stdexcept>

#include "core/durable_files.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/archive.h"
#include "core/lang.h"
#include "core/temp_names.h"
#include "core/whole_file.h"

namespace kv {

namespace {

class ImageError : public std::runtime_error {
 public:
  explicit ImageError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
};

// "the picture could not be read (<the reader's words>)".
QString unreadableText(const QString& detail) {
  return LangStr(1124, QStringLiteral("the picture could not be read")) + QStringLiteral(" (") + detail +
         QLatin1Char(')');
}

QImage readImage(const QString& file, const char* format) {
  QImageReader reader(file, format);
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) throw ImageError(unreadableText(reader.errorString()));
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
  if (image.isNull()) throw ImageError(unreadableText(reader.errorString()));
  *fullSize = full.isValid() ? full : image.size();
  return image;
}

bool convertToJpeg(const char* routine, const char* format, const QString& source, const QString& jpg) {
  try {
    QString error;
    if (!SaveJpeg(FlattenOnWhite(readImage(source, format)), jpg, &error)) throw ImageError(error);
  } catch (const std::exception& e) {
    AddLog(QLatin1String(routine) + QStringLiteral(": ") + what(e) + kCrLf + source);
  }
  return QFileInfo::exists(jpg);
}

bool convertByKind(const QString& kind, const QString& source, const QString& jpg) {
  if (kind == QLatin1String(".png")) return PngToJpg(source, jpg);
  if (kind == QLatin1String(".gif")) return GifToJpg(source, jpg);
  if (kind == QLatin1String(".bmp")) return BmpToJpg(source, jpg);
  return false;
}

// Replaces target with the bytes of source, whole or not at all (a full disk
// keeps the old picture and leaves nothing beside it).
void copyOver(const QString& source, const QString& target) {
  if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) return;
  QString error;
  if (!CopyFileWhole(source, target, &error)) throw ImageError(error);
}

// Refuses a JPEG that does not decode whole before anything is made of it.
void requireWholeJpeg(const QString& file) {
  QString error;
  if (!JpegFileIsWhole(file, &error)) throw ImageError(unreadableText(error));
}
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
    ReportError(QStringLiteral("KindOfImage: ") + file, e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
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
    ReportError(QStringLiteral("ConvertImgToJPG: ") + path, e, LangStr(1525, QStringLiteral("The pictures could not be shown")));
  }
  return path;
}

namespace {

// The work of JPGResize: false with the reason in the user's language; kind
// gets the source's kind, ".unk" and the like when it is not a picture.
bool resizeToJpeg(const QString& source, const QString& target, int maxWidth, QString* error, QString* kind) {
  // The source is only read: its kind comes from its bytes, so a picture with
  // the wrong extension needs no renaming.
  QString src = source;
  try {
    *kind = KindOfImage(src);
    const char* format = *kind == QLatin1String(".png")   ? "png"
                         : *kind == QLatin1String(".gif") ? "gif"
                         : *kind == QLatin1String(".bmp") ? "bmp"
                         : *kind == QLatin1String(".jpg") ? "jpeg"
                                                          : nullptr;
    if (!format) {
      *error = LangStr(1125, QStringLiteral("not a picture of a known kind (PNG, GIF, JPEG or BMP)"));
      return false;
    }
    if (*kind != QLatin1String(".jpg")) {
      const QString converted = TempDir() + QStringLiteral("/img_converted.jpg");
      if (QFileInfo::exists(converted)) QFile::remove(converted);
      QString saveError;
      if (!SaveJpeg(FlattenOnWhite(readImage(src, format)), converted, &saveError)) throw ImageError(saveError);
      src = converted;
    }
    // A JPEG cut short still decodes, its missing part grey: it is refused.
    if (*kind == QLatin1String(".jpg")) requireWholeJpeg(src);
    QSize full;
    const QImage image = readJpegForWidth(src, maxWidth, &full);
    if (maxWidth > 0 && full.width() > maxWidth) {
      const int height = std::max(1, static_cast<int>(static_cast<qint64>(full.height()) * maxWidth / full.width()));
      QString saveError;
      if (!SaveJpeg(LanczosResize(FlattenOnWhite(image), maxWidth, height), target, &saveError))
        throw ImageError(saveError);
    } else {
      copyOver(src, target);
    }
    return true;
  } catch (const std::exception& e) {
    *error = what(e);
  }
  return false;
}

}  // namespace

bool JPGResize(const QString& source, const QString& target, int maxWidth) {
  QString error;
  QString kind;
  if (resizeToJpeg(source, target, maxWidth, &error, &kind)) return true;
  if (kind == QLatin1String(".png") || kind == QLatin1String(".gif") || kind == QLatin1String(".jpg") ||
      kind == QLatin1String(".bmp"))
    AddLogInfo(QStringLiteral("JPGResize: ") + kCrLf + QStringLiteral("IN: ") + source + kCrLf + QStringLiteral("OUT: ") +
                   target + kCrLf + QStringLiteral("EXT: ") + kind + kCrLf + QStringLiteral("ERROR: ") + error,
               false, true, false);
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

QString PictureNotAddedText(const QString& picture, const QString& reason) {
  QString text = LangStr(1128, QStringLiteral("The picture \"%S%\" was not added; the earlier one is kept"))
                     .replace(QLatin1String("%S%"), QDir::toNativeSeparators(picture));
  if (!reason.isEmpty()) text += QStringLiteral(": ") + reason;
  return text;
}

bool ReplaceWithJpeg(const QString& source, const QString& target, int maxWidth, QString* error) {
  const QString temp = pictureTempName(target);
  QString reason;
  QString kind;
  bool replaced = false;
  if (resizeToJpeg(source, temp, maxWidth, &reason, &kind)) {
    QImageReader check(temp, "jpeg");
    if (KindOfImage(temp) == QLatin1String(".jpg") && check.canRead() && check.size().isValid()) {
      // rename(2) puts the new file in place in one step: the old picture is
      // there until the new one is, and the new one is on the disk (data,
      // then name) before the old one is gone.
      replaced = SyncFile(temp) && RenameDurably(temp, target);
      if (!replaced) reason = WriteErrorText(errno);
    } else {
      reason = LangStr(1126, QStringLiteral("the new picture does not read back as a JPEG"));
    }
  }
  if (!replaced) {
    QFile::remove(temp);
    if (error) *error = reason;
  }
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

bool SaveJpeg(const QImage& image, const QString& file, QString* error) {
  // Encoded in memory first: Qt's JPEG writer takes a short write to a file
  // for a whole one. Only bytes that decode back to the picture are written,
  // and they are written whole or not at all.
  const QImage flat = image.hasAlphaChannel() ? FlattenOnWhite(image) : image;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  const bool encoded = writer.write(flat);
  buffer.close();
  QImage back;
  if (!encoded || bytes.isEmpty() || !back.loadFromData(bytes, "JPEG") || back.size() != flat.size()) {
    if (error)
      *error = LangStr(1127, QStringLiteral("the picture could not be stored as a JPEG")) +
               (encoded ? QString() : QStringLiteral(" (") + writer.errorString() + QLatin1Char(')'));
    return false;
  }
  return WriteFileWhole(file, bytes, error);
}

}  // namespace kv
