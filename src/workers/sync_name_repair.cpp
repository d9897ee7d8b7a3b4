// Name repair before a scan: archives whose names end in a dot before
// ".7z" ("Mario Bros..7z") are renamed, as the catalogue names them.
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/feedback.h"
#include "core/error_text.h"
#include "core/lang.h"
#include "workers/sync.h"
#include "workers/sync_internal.h"

namespace kv {
using namespace sync_detail;

void TSync::FixEndPoint(QVector<DirEntry>& entries) {
  bool renamed = false;
  try {
    for (DirEntry& e : entries) {
      // Only archives: a folder or another file is never turned into one.
      if (e.dir || !has7zExtension(e.name)) continue;
      QString base = e.name;
      base.remove(QLatin1String(".7z"), Qt::CaseInsensitive);
      if (!base.endsWith(QLatin1Char('.'))) continue;
      while (base.endsWith(QLatin1Char('.'))) base.chop(1);
      base = base.trimmed();
      if (base.isEmpty()) continue;
      const QString target = sRomsPath + base + QStringLiteral(".7z");
      if (QFileInfo::exists(target)) continue;
      if (QFile::rename(sRomsPath + e.name, target)) {
        AddLogInfo(QStringLiteral("[") + sPl + QStringLiteral("] ") + arrLangStr[2] + QStringLiteral(": \"") + e.name +
                   QStringLiteral("\" ") + LangStr(774, QStringLiteral("in")) + QStringLiteral(" \"") + base +
                   QStringLiteral(".7z\""));
        e.name = base + QStringLiteral(".7z");
        renamed = true;
      }
    }
  } catch (const std::exception& e) {
    AddLogInfo(QStringLiteral("TSync.FixEndPoint: ") + what(e), false, true, true, QStringLiteral("sync"));
  }
  // The scan meets the moved archives under their new names.
  if (renamed)
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
}

}  // namespace kv
