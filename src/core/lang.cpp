#include "core/lang.h"

#include <QDir>

#include "core/globals.h"
#include "core/ini_file.h"

namespace kv {

QString LangStr(int number, const QString& def) {
  QString s = def;
  if (LangIni) s = LangIni->ReadString(QStringLiteral("strings"), QStringLiteral("s") + QString::number(number), def);
  s.replace(QStringLiteral("%NL%"), QStringLiteral("\r\n"));
  return s;
}

void OpenLanguageFile(const QString& fileName) {
  CloseLanguageFile();
  // Language files are named by users and servers: find them without regard to case.
  const QDir dir(AppDir() + QStringLiteral("LANG"));
  QString path = dir.filePath(fileName);
  if (!QFileInfo::exists(path)) {
    const auto entries = dir.entryList(QDir::Files);
    for (const auto& e : entries)
      if (e.compare(fileName, Qt::CaseInsensitive) == 0) path = dir.filePath(e);
  }
  LangIni = new IniFile(path);
}

void CloseLanguageFile() {
  delete LangIni;
  LangIni = nullptr;
}

}  // namespace kv
