#pragma once
// Interface texts: LangStr looks a text number up in the open language file
// (LangIni) and falls back to the English default given at the call site.
// Safe from any thread: the language file changes only at start-up.
#include <QString>

namespace kv {

QString LangStr(int number, const QString& def);
// Opens LANG/<fileName> as LangIni (a missing file gives an empty language).
void OpenLanguageFile(const QString& fileName);
// Frees LangIni.
void CloseLanguageFile();

}  // namespace kv
