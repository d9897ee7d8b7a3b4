#include "media/video_files.h"

#include <QDir>
#include <QFileInfo>

#include "core/file_utils.h"
#include "core/globals.h"
#include "core/path_no_case.h"
#include "core/platforms.h"
#include "core/text_utils.h"

namespace kv {

namespace {

// The title as the copy's file name: cleaned, transliterated, and without
// the dots (and blanks) it may begin with, which would make the copy a
// hidden file; a title of nothing else gives "_".
QString videoFileName(const QString& title) {
  QString name = Translit(CleanFileName(title));
  qsizetype lead = 0;
  while (lead < name.size() && (name.at(lead) == QLatin1Char('.') || name.at(lead) == QLatin1Char(' '))) ++lead;
  name.remove(0, lead);
  return name.isEmpty() ? QStringLiteral("_") : name;
}

}  // namespace

QString VideoLocalPath(int platform, const QString& title) {
  // A video found without a platform (a free search) lies in VIDEOS itself.
  QString folder = AppDir() + QStringLiteral("VIDEOS/");
  const QString code = PlatformCode(platform);
  if (!code.isEmpty()) folder += code + QLatin1Char('/');
  // A copy the user keeps as "Title.MKV" is the video's local copy too.
  return ResolvePathNoCase(folder + videoFileName(title) + QStringLiteral(".mkv"));
}

QString GetCode(const QString& u) {
  const QString marker = QStringLiteral("watch?v=");
  const int i = u.indexOf(marker);
  if (i < 0) return u;
  QString code = u.mid(i + marker.size());
  const int amp = code.indexOf(QLatin1Char('&'));
  if (amp >= 0) code.truncate(amp);
  return code;
}

QString WatchPath(const QString& code) { return QStringLiteral("/watch?v=") + code; }

int FirstFreeShotNumber(const QString& folder) {
  int k = 0;
  // A user's "0.JPG" holds its number as "0.jpg" does.
  const FolderEntries entries(folder);
  while (!entries.find(QString::number(k) + QStringLiteral(".jpg")).isEmpty()) ++k;
  return k;
}

bool SameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

}  // namespace kv
