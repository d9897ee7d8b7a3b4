/*
 * Keeps the program's language state: the open language file in LangIni, which LangStr reads, and
 * one installed Qt translation held in qtTranslation. OpenLanguageFile calls CloseLanguageFile
 * first, which also drops the Qt translation, so LoadQtTranslation has to be called after it.
 */
#include "core/lang.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/path_no_case.h"

namespace kv {

namespace {

// Qt's translation that LoadQtTranslation installed, owned by the application.
QPointer<QTranslator> qtTranslation;

void removeQtTranslation() {
  // QPointer turns null once the translator is deleted, so a repeated call, or one made before any
  // install, does nothing.
  if (!qtTranslation) return;
  QCoreApplication::removeTranslator(qtTranslation);
  delete qtTranslation;
}

}  // namespace

QString LangStr(int number, const QString& def) {
  QString s = def;
  // Text 12 is key s12 of section [strings]. Without LangIni or that key, def is used, and def
  // also gets %NL% replaced.
  if (LangIni) s = LangIni->ReadString(QStringLiteral("strings"), QStringLiteral("s") + QString::number(number), def);
  s.replace(QStringLiteral("%NL%"), QStringLiteral("\r\n"));
  return s;
}

void OpenLanguageFile(const QString& fileName) {
  CloseLanguageFile();
  // Language files are named by users and servers: find them without regard to case.
  const QString dir = AppDir() + QStringLiteral("LANG");
  QString path = FindEntryNoCase(dir, fileName);
  // When no entry matches in any case, the exact-case path is used, so IniFile starts an empty
  // language there.
  if (path.isEmpty() || !QFileInfo(path).isFile()) path = QDir(dir).filePath(fileName);
  LangIni = new IniFile(path);
}

void CloseLanguageFile() {
  delete LangIni;
  LangIni = nullptr;
  removeQtTranslation();
}

bool LoadQtTranslation(const QString& localeCode) {
  auto* app = QCoreApplication::instance();
  if (!app) return false;
  // The old translation is removed before the load, so a failed load leaves no Qt translation
  // installed.
  removeQtTranslation();
  auto* translator = new QTranslator(app);
  // "ru-RU" tries qtbase_ru_RU.qm, then qtbase_ru.qm.
  if (!translator->load(QLocale(localeCode), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  qtTranslation = translator;
  return true;
}

}  // namespace kv
