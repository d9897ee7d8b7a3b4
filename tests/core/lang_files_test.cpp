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

TEST(LanguageFiles, ChatAndListImportMessagesAreNumberedTexts) {
  // The messages of the chat's connection and game sharing, and of the MAME
  // list import, reach the user: each is a numbered text of both files, not
  // an English literal. Literals that are not messages: markup, smiley
  // codes, and the chat component's own error texts that the program
  // compares ("600: ...", "607: ...").
  const QStringList files = {
      QStringLiteral("src/media/chat/chat_format.cpp"), QStringLiteral("src/media/chat/chat_history.cpp"),
      QStringLiteral("src/media/chat/file_transfer.cpp"), QStringLiteral("src/media/chat/file_transfer_io.cpp"),
      QStringLiteral("src/media/chat/game_exchange.cpp"), QStringLiteral("src/media/chat/xmpp_client.cpp"),
      QStringLiteral("src/ui/chat/xmpp_unit.cpp"), QStringLiteral("src/ui/chat/xmpp_unit_receive.cpp"),
      QStringLiteral("src/ui/chat/xmpp_unit_share.cpp"), QStringLiteral("src/workers/mame_import.cpp"),
      QStringLiteral("src/workers/mame_list_filter.cpp")};
  static const QRegularExpression kLiteral(QStringLiteral(R"re((LangStr\(\s*\d+,\s*)?QStringLiteral\("((?:[^"\\]|\\.)*)"\))re"));
  static const QRegularExpression kWords(QStringLiteral("[a-z]{2,} [a-z]{2,}"));
  static const QRegularExpression kNotMessage(QStringLiteral(R"([<*]|^\d+: )"));
  QStringList english;
  int literals = 0;
  for (const QString& rel : files) {
    QFile f(kSourceDir + QLatin1Char('/') + rel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
    int line = 0;
    for (const QByteArray& raw : f.readAll().split('\n')) {
      ++line;
      const QString text = QString::fromUtf8(raw);
      if (text.trimmed().startsWith(QLatin1String("//"))) continue;
      for (auto it = kLiteral.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        ++literals;
        const QString literal = m.captured(2);
        if (m.captured(1).isEmpty() && literal.contains(kWords) && !literal.contains(kNotMessage))
          english << rel + QLatin1Char(':') + QString::number(line) + QStringLiteral(": ") + literal;
      }
    }
  }
  ASSERT_GT(literals, 100);  // the sources were read
  EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
}
