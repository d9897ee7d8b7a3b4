#include "media/video_files.h"

#include <QDir>
#include <QFileInfo>

#include "core/file_utils.h"
#include "core/globals.h"
#include "core/platforms.h"
#include "core/text_utils.h"

namespace kv {

QString VideoLocalPath(int platform, const QString& title) {
  return AppDir() + QStringLiteral("VIDEOS/") + PlatformCode(platform) + QLatin1Char('/') +
         Translit(CleanFileName(title)) + QStringLiteral(".mkv");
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
  while (QFileInfo::exists(folder + QString::number(k) + QStringLiteral(".jpg"))) ++k;
  return k;
}

bool SameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

}  // namespace kv
