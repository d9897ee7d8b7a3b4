#pragma once
// The update information of the maker's server: the page to ask for (by the
// interface language), the reply taken apart into its "%" fields, and the
// archive names built from those fields. Pure functions, any thread.
#include <QString>

namespace kv {

// The reply of the update page, decoded.
struct UpdateInfo {
  bool valid = false;
  QString version;       // field 0: the program version on the server
  QString changes;       // field 1: the change text shown to the user
  QString emulsVersion;  // field 2: the emulator-list version
  QString dbVersion;     // field 3: the catalogue version
  QString error;         // why the reply was refused ("NoParam" when under two fields)
};

// "/update/update.php" when the language text (text 195, e.g. "ru-RU")
// begins with "ru" in any letter case, else "/update/update_en.php".
QString UpdatePagePath(const QString& languageText);

// Repairs Cyrillic that arrived as Latin-1 letters, splits at every "%" and
// checks the fields: all four must be there, and the version must be a
// short plain text (digits, letters, ".", "-", "_", a digit or letter first) that can name a file.
// An HTML page, a truncated reply or anything else is refused.
UpdateInfo ParseUpdateInfo(const QString& reply);

// "update" + version + ".7z"; empty when that is not one plain file name.
QString UpdateArchiveName(const QString& version);

}  // namespace kv
