// The shipped language files against the program's sources: every text
// number the code asks for is in both files, the Russian file is a
// translation rather than a copy of the English one, and each file's texts
// are in its own language.
#include <functional>
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include "core/ini_file.h"

using namespace kv;

namespace {

const QString kSourceRoot = QStringLiteral(KV_SOURCE_DIR);

// Calls found(match, "file:line") for every match of re in the program's
// sources, file by file.
void forEachSourceMatch(const QRegularExpression& re,
                        const std::function<void(const QRegularExpressionMatch&, const QString&)>& found) {
  QDirIterator it(kSourceRoot + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(f.readAll());
    for (auto m = re.globalMatch(text); m.hasNext();) {
      const auto match = m.next();
      const int line = text.left(match.capturedStart()).count(QLatin1Char('\n')) + 1;
      found(match, path.mid(kSourceRoot.size() + 1) + QLatin1Char(':') + QString::number(line));
    }
  }
}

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
  for (const auto& re : kForms)
    forEachSourceMatch(re, [&](const QRegularExpressionMatch& match, const QString& place) {
      const int n = match.captured(1).toInt();
      if (n > 0 && !used.contains(n)) used.insert(n, place);
    });
  return used;
}

QString langFile(const char* name) {
  return kSourceRoot + QStringLiteral("/data/LANG/") + QLatin1String(name);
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
  const QSet<QString> kOneLanguage = {};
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

namespace {

// English prose in a literal: two lower-case words, or a phrase with a
// one-letter word inside or in front ("not a folder", "a folder").
const QRegularExpression kEnglishWords(
    QStringLiteral(R"([a-z]{2,} [a-z]{2,}|\b[a-z]+ [a-z] [a-z]+\b|\ba [a-z]{2,}\b)"));

}  // namespace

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
  const QRegularExpression& kWords = kEnglishWords;
  static const QRegularExpression kNotMessage(QStringLiteral(R"([<*]|^\d+: )"));
  QStringList english;
  int literals = 0;
  for (const QString& rel : files) {
    QFile f(kSourceRoot + QLatin1Char('/') + rel);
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

namespace {

// The literals of a source file that read as English prose (two words of
// lower-case letters) and are no language text's default: "file:line:
// literal". A literal that continues the one of the line before (a long
// default split over lines) counts as that one. Markup, patterns ("|") and
// the chat component's compared codes are no prose.
QStringList unnumberedProse(const QString& label, const QString& source, int& literals) {
  static const QRegularExpression kLiteral(
      QStringLiteral(R"re((LangStr\(\s*\d+,\s*)?(?:QStringLiteral\(|QLatin1String\(|runtime_error\()?"((?:[^"\\]|\\.)*)")re"));
  const QRegularExpression& kWords = kEnglishWords;
  static const QRegularExpression kNotProse(QStringLiteral(R"([<*|]|^\d+: )"));
  QStringList out;
  int line = 0;
  bool lastNumbered = false;
  for (const QString& text : source.split(QLatin1Char('\n'))) {
    ++line;
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("//")) || trimmed.startsWith(QLatin1Char('#'))) continue;
    bool first = true;
    for (auto it = kLiteral.globalMatch(text); it.hasNext(); first = false) {
      const auto m = it.next();
      ++literals;
      const bool continued = first && trimmed.startsWith(QLatin1Char('"'));
      const bool numbered = continued ? lastNumbered : !m.captured(1).isEmpty();
      lastNumbered = numbered;
      const QString literal = m.captured(2);
      if (!numbered && literal.contains(kWords) && !literal.contains(kNotProse))
        out << label + QLatin1Char(':') + QString::number(line) + QStringLiteral(": ") + literal;
    }
  }
  return out;
}

}  // namespace

// What the synchroniser, the archive worker (extract, pack, move) and the
// archive routines under them tell the user (the log panel, the run's
// errors, the error window) is in the user's language: each sentence is a
// numbered text, not an English literal. The routine names in front of a
// log line ("ERROR[TSync.SyncRoms]", "MoveRom: ") are the same in every
// language.
TEST(LanguageFiles, SyncAndArchiveMessagesAreNumberedTexts) {
  const QStringList files = {
      QStringLiteral("src/workers/sync_scan.cpp"),      QStringLiteral("src/workers/sync_folder.cpp"),
      QStringLiteral("src/workers/sync_archives.cpp"),  QStringLiteral("src/workers/sync_case_twins.cpp"),
      QStringLiteral("src/workers/archive_move.cpp"),   QStringLiteral("src/workers/archive_act.cpp"),
      QStringLiteral("src/core/archive_tool.cpp"),      QStringLiteral("src/core/archive_extract.cpp"),
      QStringLiteral("src/core/archive_verify.cpp"),    QStringLiteral("src/core/archive_crc_check.cpp"),
      QStringLiteral("src/core/extract_placement.cpp"),
  };
  QStringList english;
  int literals = 0;
  for (const QString& rel : files) {
    QFile f(kSourceRoot + QLatin1Char('/') + rel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
    english += unnumberedProse(rel, QString::fromUtf8(f.readAll()), literals);
  }
  ASSERT_GT(literals, 200);  // the sources were read
  EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();

  // The check tells a numbered text, also one split over lines, from an
  // English sentence in any of the forms a message takes.
  const QString sample = QStringLiteral(
      "  fail(LangStr(5, QStringLiteral(\"the game has no row\")) + QStringLiteral(\": \"));\n"
      "  AddLog(LangStr(6, QStringLiteral(\"a long text that is \"\n"
      "                                   \"split over two lines\")));\n"
      "  // a comment says what it likes\n"
      "  fail(QStringLiteral(\"cannot pack \") + source);\n"
      "  throw std::runtime_error(\"not a regular file\");\n"
      "  error = QStringLiteral(\"the new archive is \"\n"
      "                         \"not complete\");\n"
      "  error = QStringLiteral(\"not a folder: \") + to;\n"
      "  error = QStringLiteral(\"a folder\");\n"
      "  error = QStringLiteral(\"%1 x %2\") + QStringLiteral(\"a\");\n");
  int sampleLiterals = 0;
  EXPECT_EQ(unnumberedProse(QStringLiteral("sample"), sample, sampleLiterals),
            (QStringList{QStringLiteral("sample:5: cannot pack "), QStringLiteral("sample:6: not a regular file"),
                         QStringLiteral("sample:7: the new archive is "), QStringLiteral("sample:8: not complete"),
                         QStringLiteral("sample:9: not a folder: "), QStringLiteral("sample:10: a folder")}));
  EXPECT_EQ(sampleLiterals, 12);
}

// The same for the update (its switch and its messages), the emulator jobs,
// the system packs, the catalogue swap, the music players and their
// libraries, the shared catalogue, and the archive routines that name why a
// member or a tool's output was refused. Kept in English: the texts the
// program has always written in English (the update's fixed failures, the
// player libraries' load and device failures), and the technical details
// that go to LOG/error.log alone, beside a message the user reads in the
// user's language.
TEST(LanguageFiles, UpdateEmulatorMusicAndCatalogueMessagesAreNumberedTexts) {
  const QStringList files = {
      QStringLiteral("src/core/archive_paths.cpp"),    QStringLiteral("src/core/member_path.cpp"),
      QStringLiteral("src/workers/update_switch.cpp"), QStringLiteral("src/workers/check_new_ver.cpp"),
      QStringLiteral("src/workers/add_emulator.cpp"),  QStringLiteral("src/workers/download_pack.cpp"),
      QStringLiteral("src/workers/local_db_swap.cpp"), QStringLiteral("src/core/cloud_catalog.cpp"),
      QStringLiteral("src/media/gme_stream.cpp"),      QStringLiteral("src/media/mpv_player.cpp"),
      QStringLiteral("src/media/music_engine.cpp"),    QStringLiteral("src/media/music_libraries.cpp"),
      QStringLiteral("src/media/music_loader.cpp"),    QStringLiteral("src/media/music_stream.cpp"),
      QStringLiteral("src/media/nsfe_header.cpp"),     QStringLiteral("src/media/sdl_library.cpp"),
      QStringLiteral("src/media/sndfile_stream.cpp"),  QStringLiteral("src/media/sound_player.cpp"),
  };
  const QSet<QString> kKept = {
      QStringLiteral("src/workers/check_new_ver.cpp:  No internet connection or no response server"),
      QStringLiteral("src/media/mpv_player.cpp: Load MPV library failed"),
      QStringLiteral("src/media/music_engine.cpp: Can't initialize device: "),
      // The error log's detail of an emulator job or a catalogue swap.
      QStringLiteral("src/workers/add_emulator.cpp: no work folder in "),
      QStringLiteral("src/workers/add_emulator.cpp:  could not be unpacked: "),
      QStringLiteral("src/workers/add_emulator.cpp:  holds no folder "),
      QStringLiteral("src/workers/add_emulator.cpp: cannot write "),
      QStringLiteral("src/workers/add_emulator.cpp: TAddEmulator: cannot carry "),
      QStringLiteral("src/workers/add_emulator.cpp:  over to "),
      QStringLiteral("src/workers/add_emulator.cpp: download failed: "),
      QStringLiteral("src/workers/local_db_swap.cpp: no file "),
      QStringLiteral("src/workers/local_db_swap.cpp: table missing: "),
      QStringLiteral("src/workers/local_db_swap.cpp: archive test: "),
      QStringLiteral("src/workers/local_db_swap.cpp: no LOCAL.DB in the archive"),
  };
  static const QRegularExpression kLineNumber(QStringLiteral(R"(^([^:]+):\d+: )"));
  QStringList english;
  int literals = 0;
  for (const QString& rel : files) {
    QFile f(kSourceRoot + QLatin1Char('/') + rel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
    for (const QString& found : unnumberedProse(rel, QString::fromUtf8(f.readAll()), literals)) {
      QString key = found;
      key.replace(kLineNumber, QStringLiteral("\\1: "));
      if (!kKept.contains(key)) english << found;
    }
  }
  ASSERT_GT(literals, 300);  // the sources were read
  EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The words of a text, with hyphens and apostrophes inside a word kept
// ("Shoot-'Em-Up", "HEX-редактор"); placeholders, markup, and the names of
// files and folders (a dot or a slash inside: "LOG/error.log", ".ini.cfg")
// left out.
QStringList wordsOf(QString text) {
  static const QRegularExpression kMarks(
      QStringLiteral(R"(%[A-Z0-9]+%|</?[A-Za-z]+>|[^\s"()]*\w[./\\][^\s"()]*\w|(?<!\w)\.\w+)"));
  static const QRegularExpression kWord(QStringLiteral(R"([\p{L}\p{N}]+(?:['-]+[\p{L}\p{N}]+)*)"));
  text.replace(kMarks, QStringLiteral(" "));
  QStringList words;
  for (auto it = kWord.globalMatch(text); it.hasNext();) words << it.next().captured();
  return words;
}

const QRegularExpression kCyrillicLetter(QStringLiteral(R"([\x{0400}-\x{052F}])"));
const QRegularExpression kLatinLetter(QStringLiteral("[A-Za-z]"));

// The words the English file uses as ordinary lower-case words: a word of
// these in a Russian text is English prose, not a name.
QSet<QString> englishVocabulary(IniFile& en) {
  static const QRegularExpression kLower(QStringLiteral("^[a-z]+$"));
  QSet<QString> words;
  for (const QString& k : textKeys(en))
    for (const QString& w : wordsOf(en.ReadString(QStringLiteral("strings"), k, QString())))
      for (const QString& part : w.split(QRegularExpression(QStringLiteral("['-]+"))))
        if (kLower.match(part).hasMatch()) words << part;
  return words;
}

// Whether a word of Latin letters in a Russian text is a name the text keeps
// as it is: of a program, a maker, a format, a file, a unit or a key.
bool isLatinName(const QString& word, const QSet<QString>& english) {
  // File kinds and programs whose names are written in lower case.
  static const QSet<QString> kLowerCase = {
      QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("bmp"),
      QStringLiteral("cue"), QStringLiteral("iso"),  QStringLiteral("img"), QStringLiteral("cdi"), QStringLiteral("gdi"),
      QStringLiteral("ini"), QStringLiteral("cfg"),  QStringLiteral("unf"), QStringLiteral("zip"), QStringLiteral("rar"),
      QStringLiteral("nes"), QStringLiteral("bin"),  QStringLiteral("mpv"), QStringLiteral("libmpv"),
      QStringLiteral("yt-dlp"), QStringLiteral("youtube-dl"),
  };
  // Names spelt like an ordinary English word: the cloud service's name,
  // and the genres of the shortening example, which the catalogue keeps in
  // English.
  static const QSet<QString> kNamesLikeWords = {QStringLiteral("Cloud"), QStringLiteral("Action"),
                                                QStringLiteral("Shooter")};
  if (kLowerCase.contains(word) || kNamesLikeWords.contains(word)) return true;
  // A digit or a capital past the first letter: 7-Zip, N8, MD5, BIOS, ROMs,
  // RetroArch, DOSBox, YouTube.
  static const QRegularExpression kMarked(QStringLiteral(R"(\d|^.+[A-Z])"));
  if (kMarked.match(word).hasMatch()) return true;
  // A capitalised word that the English texts never use as an ordinary word:
  // Google, Everdrive, Kestrelvault.
  static const QRegularExpression kCapitalised(QStringLiteral("^[A-Z][a-z]*$"));
  return kCapitalised.match(word).hasMatch() && !english.contains(word.toLower());
}

}  // namespace

// Each language file speaks its own language in every text: no Cyrillic
// letter in an English text (nor a Cyrillic letter that looks Latin inside
// an English word), and no English word in a Russian text other than the
// names of programs, formats and files.
TEST(LanguageFiles, EveryTextIsInItsFilesLanguage) {
  IniFile en(langFile("English.ini"));
  IniFile ru(langFile("Russian.ini"));
  const QStringList enKeys = textKeys(en);
  ASSERT_GT(enKeys.size(), 500);
  QStringList faults;
  for (const QString& k : enKeys) {
    const QString text = en.ReadString(QStringLiteral("strings"), k, QString());
    if (text.contains(kCyrillicLetter)) faults << QStringLiteral("English.ini ") + k + QStringLiteral(": ") + text;
  }
  const QSet<QString> english = englishVocabulary(en);
  // The vocabulary holds the plain words of the English texts.
  for (const char* w : {"the", "not", "received", "file", "settings", "error"})
    ASSERT_TRUE(english.contains(QLatin1String(w))) << w;
  const QStringList ruKeys = textKeys(ru);
  ASSERT_GT(ruKeys.size(), 500);
  for (const QString& k : ruKeys) {
    const QString text = ru.ReadString(QStringLiteral("strings"), k, QString());
    QStringList foreign;
    for (const QString& w : wordsOf(text)) {
      if (!w.contains(kLatinLetter)) continue;
      const QStringList parts = w.split(QRegularExpression(QStringLiteral("['-]+")));
      bool cyrillic = false;
      for (const QString& part : parts) {
        // One word in two alphabets is a slip of the keyboard layout.
        if (part.contains(kCyrillicLetter) && part.contains(kLatinLetter)) foreign << part;
        cyrillic = cyrillic || part.contains(kCyrillicLetter);
      }
      // A Latin word joined to a Russian one ("HEX-редактор"): each Latin
      // part stands on its own.
      for (const QString& part : cyrillic ? parts : QStringList{w})
        if (!part.contains(kCyrillicLetter) && part.contains(kLatinLetter) && !isLatinName(part, english))
          foreign << part;
    }
    if (!foreign.isEmpty())
      faults << QStringLiteral("Russian.ini ") + k + QStringLiteral(": ") + text + QStringLiteral("  [") +
                    foreign.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The chat writes the line of a file that did not arrive, or did not go,
// from two texts: text 41 (with the file's name) and text 39 or 40, joined
// by one space.
TEST(LanguageFiles, TheNotReceivedAndNotSentLinesReadWholeInEachLanguage) {
  const struct {
    const char* file;
    const char* rest;
    const char* line;
  } cases[] = {
      {"English.ini", "s39", "File \"big.bin\" was not received"},
      {"English.ini", "s40", "File \"big.bin\" was not sent (the recipient may have declined it)"},
      {"Russian.ini", "s39", "Файл \"big.bin\" не получен"},
      {"Russian.ini", "s40", "Файл \"big.bin\" не отправлен (получатель мог отказаться от приёма)"},
  };
  for (const auto& c : cases) {
    IniFile ini(langFile(c.file));
    const QString line = ini.ReadString(QStringLiteral("strings"), QStringLiteral("s41"), QString())
                             .replace(QStringLiteral("%S%"), QStringLiteral("big.bin")) +
                         QLatin1Char(' ') + ini.ReadString(QStringLiteral("strings"), QLatin1String(c.rest), QString());
    EXPECT_EQ(line.toStdString(), c.line) << c.file << " " << c.rest;
  }
}

// An error the user reads is the program's sentence in the user's language:
// a routine's name followed by a library's or the system's words ("Routine: "
// + e.what()) never goes to a call that shows it. Such words go to
// LOG/error.log only (ReportError, AddErr).
TEST(LanguageFiles, NoRoutineNameWithALibrarysWordsReachesTheUser) {
  static const QRegularExpression kRoutineWithWhat(QStringLiteral(
      R"(\b(AddLog|ShowMsg|ShowError|sMsg)\(\s*QStringLiteral\("[A-Za-z.]+: "\)\s*\+\s*)"
      R"((what\(\w+\)|QString::fromUtf8\(\w+\.what\(\)\)))"));
  QStringList found;
  forEachSourceMatch(kRoutineWithWhat, [&](const QRegularExpressionMatch&, const QString& place) { found << place; });
  EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}
