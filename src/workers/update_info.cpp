/*
 * Turns the interface language into the update page's path, takes the server's "%"-separated reply
 * apart into an UpdateInfo, and builds the archive name from a version; kVersion checks the
 * version in both parsing and naming.
 */
#include "workers/update_info.h"

#include <QRegularExpression>
#include <QStringList>

#include "core/text_utils.h"
#include "workers/single_component.h"

namespace kv {

namespace {
constexpr int kFields = 4;
// \A and \z make it match the whole text: 1 to 32 characters, the first a letter or digit, so no
// leading "." or "-".
const QRegularExpression kVersion(QStringLiteral(R"(\A[0-9A-Za-z][0-9A-Za-z._-]{0,31}\z)"));
}  // namespace

QString UpdatePagePath(const QString& languageText) {
  // Empty text falls back to "en-US"; only two letters are compared, so "RU-ru" also picks the
  // Russian page.
  const QString lang = (languageText.isEmpty() ? QStringLiteral("en-US") : languageText).left(2).toLower();
  return lang == QLatin1String("ru") ? QStringLiteral("/update/update.php") : QStringLiteral("/update/update_en.php");
}

UpdateInfo ParseUpdateInfo(const QString& reply) {
  UpdateInfo info;
  const QStringList fields = FixCp1251(reply).split(QLatin1Char('%'));
  // A reply with no "%" gives one field and just "NoParam"; fields after the fourth are ignored.
  if (fields.size() < 2) {
    info.error = QStringLiteral("NoParam");
    return info;
  }
  if (fields.size() < kFields) {
    info.error = QStringLiteral("NoParam: %1 fields, %2 expected").arg(fields.size()).arg(kFields);
    return info;
  }
  if (!kVersion.match(fields.at(0)).hasMatch()) {
    info.error = QStringLiteral("bad version field: ") + fields.at(0).left(40);
    return info;
  }
  info.version = fields.at(0);
  info.changes = fields.at(1);
  info.emulsVersion = fields.at(2);
  info.dbVersion = fields.at(3);
  info.valid = true;
  return info;
}

QString UpdateArchiveName(const QString& version) {
  if (!kVersion.match(version).hasMatch()) return {};
  const QString name = QStringLiteral("update") + version + QStringLiteral(".7z");
  return IsSingleComponent(name) ? name : QString();
}

}  // namespace kv
