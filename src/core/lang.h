#pragma once
// Interface texts: LangStr looks a text number up in the open language file
// (LangIni) and falls back to the English default given at the call site.
// Safe from any thread: the language file changes only at start-up.
#include <QString>

namespace kv {

QString LangStr(int number, const QString& def);
// Opens LANG/<fileName> as LangIni (a missing file gives an empty language).
void OpenLanguageFile(const QString& fileName);
// Frees LangIni and removes Qt's translation installed with it.
void CloseLanguageFile();
// Installs Qt's own translation (qtbase_<language>.qm from Qt's translations
// folder) for a locale code such as "ru-RU", replacing the one installed
// before, so that Qt's standard texts (dialog buttons) speak that language.
// Returns false when no translation for it is installed. Main thread only.
bool LoadQtTranslation(const QString& localeCode);

}  // namespace kv
