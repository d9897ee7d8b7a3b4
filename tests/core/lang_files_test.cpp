// The shipped language files against the program's sources: every text
// number the code asks for is in both files, and the Russian file is a
// translation rather than a copy of the English one.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include "core/ini_file.h"

using namespace kv;

namespace {

const QString kSourceDir = QStringLiteral(KV_SOURCE_DIR);

// Text number -> "file:line" of one place that uses it.
QMap<int, QString> textNumbersUsedInSources() {
  // The forms a text number takes in the sources: a LangStr call, a row of a
  // control-text table (number and, after its tail, a second number), a tab
  // caption row, and a named constant.
  static const QRegularExpression kForms[] = {
      QRegularExpression(QStringLiteral(R"(LangStr\(\s*(\d+)\s*,)")),
      QRegularExpression(QStringLiteral(R"(TextProp::\w+,\s*-?\d+,\s*(\d+)\s*,)")),
      QRegularExpression(QStringLiteral(R"(TextTail::\w+,\s*(\d+)\s*,)")),
      QRegularExpression(QStringLiteral(R"(\{"ts\w+",\s*(\d+),\s*")")),
      QRegularExpression(QStringLiteral(R"(k\w*TextNumber\s*=\s*(\d+))")),
  };
  QMap<int, QString> used;
  QDirIterator it(kSourceDir + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(f.readAll());
    for (const auto& re : kForms) {
      for (auto m = re.globalMatch(text); m.hasNext();) {
        const auto match = m.next();
        const int n = match.captured(1).toInt();
        if (n <= 0 || used.contains(n)) continue;
        const int line = text.left(match.capturedStart()).count(QLatin1Char('\n')) + 1;
        used.insert(n, path.mid(kSourceDir.size() + 1) + QLatin1Char(':') + QString::number(line));
      }
    }
  }
  return used;
}

QString langFile(const char* name) {
  return kSourceDir + QStringLiteral("/data/LANG/") + QLatin1String(name);
}

QStringList textKeys(IniFile& ini) {
  QStringList keys;
  for (const QString& k : ini.ReadSection(QStringLiteral("strings")))
    if (QRegularExpression(QStringLiteral("^s\\d+$")).match(k).hasMatch()) keys << k;
  return keys;
}

}  // namespace

TEST(LanguageFiles, EveryTextTheCodeUsesIsInBothFiles) {
  const auto used = textNumbersUsedInSources();
  // The sources are found and read: the sync summary and the tab captions
  // are among the uses.
  ASSERT_TRUE(used.contains(310));
  ASSERT_TRUE(used.contains(399));
  for (const char* name : {"English.ini", "Russian.ini"}) {
    IniFile ini(langFile(name));
    const QStringList list = textKeys(ini);
    const QSet<QString> keys(list.cbegin(), list.cend());
    ASSERT_GT(keys.size(), 500) << name;
    for (auto it = used.cbegin(); it != used.cend(); ++it)
      EXPECT_TRUE(keys.contains(QStringLiteral("s") + QString::number(it.key())))
          << name << " lacks text " << it.key() << " used at " << it.value().toStdString();
  }
}

TEST(LanguageFiles, RussianTextsAreTranslations) {
  // Texts that exist in one language only and so read the same in both files.
  const QSet<QString> kOneLanguage = {QStringLiteral("s41")};
  IniFile en(langFile("English.ini"));
  IniFile ru(langFile("Russian.ini"));
  const QStringList enKeys = textKeys(en);
  const QStringList ruKeys = textKeys(ru);
  EXPECT_EQ(QSet<QString>(enKeys.cbegin(), enKeys.cend()), QSet<QString>(ruKeys.cbegin(), ruKeys.cend()));
  static const QRegularExpression kLetter(QStringLiteral("[A-Za-z]"));
  for (const QString& k : enKeys) {
    const QString e = en.ReadString(QStringLiteral("strings"), k, QString());
    const QString r = ru.ReadString(QStringLiteral("strings"), k, QString());
    // A text without letters (a mark, a placeholder) reads the same everywhere.
    if (kOneLanguage.contains(k) || !e.contains(kLetter)) continue;
    EXPECT_NE(e, r) << k.toStdString() << " in Russian.ini is the English text: " << r.toStdString();
  }
}
