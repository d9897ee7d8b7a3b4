/*
 * Tests IniFile against byte-exact files that each test writes into a fresh QTemporaryDir, then
 * reads back through ReadString, ReadSection, ReadSections, toText or the bytes on disk. They
 * cover a BOM, CRLF and lone-CR line ends, case-blind section and key lookup in which the first
 * duplicate wins, and writes that refuse line breaks and malformed keys or section names. They
 * also check that auto-save writes only a changed file (adding a BOM), that floats use a full
 * stop, that a file opened with a true second constructor argument ends up with no group or other
 * read permission, and that the change handler fires only on real content changes.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/ini_file.h"
#include "support/test_files.h"

using namespace kv;

namespace {
// Writes the bytes exactly as given, with no text conversion, so each test controls the BOM and
// line ends itself. Every caller gets the same name t.ini, which the directory listing in the
// auto-save test relies on.
QString writeTemp(const QTemporaryDir& dir, const QByteArray& data) {
  const QString p = dir.filePath(QStringLiteral("t.ini"));
  QFile f(p);
  f.open(QIODevice::WriteOnly);
  f.write(data);
  return p;
}
}  // namespace

TEST(IniFile, ReadsTheFormsSettingsFilesHold) {
  QTemporaryDir dir;
  const QString p = writeTemp(dir,
                              "\xEF\xBB\xBF[Settings]\r\n"
                              "chkNoOnline=1\r\n"
                              "Empty=\r\n"
                              "Cmd=-L \"%ROM%\" --opt=a,b\r\n"
                              "dup=first\r\n"
                              "DUP=second\r\n"
                              "Name=Контра\r\n"
                              "[lvEmuNES]\r\n"
                              "Name=fceux\r\n");
  const IniFile ini(p);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  // Sections and keys are asked for in a letter case other than the file's. The "dup" row expects
  // "first" even though "DUP=second" comes later.
  const Case cases[] = {
      {"settings", "CHKNOONLINE", "1"},        // names ignore case
      {"SETTINGS", "cmd", "-L \"%ROM%\" --opt=a,b"},  // "=" and commas stay in the value
      {"settings", "dup", "first"},            // the first duplicate wins
      {"settings", "name", "Контра"},
      {"lvemunes", "name", "fceux"},
  };
  // Section and key go through QLatin1String, but the expected value goes through fromUtf8 because
  // "Контра" is not Latin-1; the streamed key names the failing row.
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("<def>")),
              QString::fromUtf8(c.expected))
        << c.key;
  // "Empty=" both exists and reads as an empty string rather than the default, while the missing
  // key on the next lines gets "<def>".
  EXPECT_TRUE(ini.ValueExists(QStringLiteral("settings"), QStringLiteral("Empty")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("Empty"), QStringLiteral("<def>")), QString());
  EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("Missing"), QStringLiteral("<def>")), QStringLiteral("<def>"));
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), false));
  // Keys come back in file order with their file spelling, and "DUP" is absent because the later
  // duplicate never becomes a key of its own.
  EXPECT_EQ(ini.ReadSection(QStringLiteral("settings")),
            (QStringList{"chkNoOnline", "Empty", "Cmd", "dup", "Name"}));
  // Names keep the file's spelling ("Settings") although they are looked up in lower case, and the
  // leading BOM does not become part of the first name.
  EXPECT_EQ(ini.ReadSections(), (QStringList{"Settings", "lvEmuNES"}));
}

// Each inner block ends by destroying its IniFile with auto-save on; the checks after each block
// show what that destruction left on disk.
TEST(IniFile, WritesOnlyWhenChangedAtomicallyWithBom) {
  QTemporaryDir dir;
  const QString p = writeTemp(dir, "[settings]\nA=1\nB=x\n");
  const auto before = QFileInfo(p).lastModified();
  {
    IniFile ini(p);
    ini.setAutoSave(true);
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("a"), QStringLiteral("1"));  // same value
    EXPECT_FALSE(ini.isModified());
  }
  // Rewriting an equal value, even under another key case, leaves isModified false, and the file
  // keeps its exact bytes with no BOM added.
  EXPECT_EQ(test::readFile(p), QByteArray("[settings]\nA=1\nB=x\n"));  // untouched, no BOM added
  EXPECT_EQ(QFileInfo(p).lastModified(), before);
  {
    IniFile ini(p);
    ini.setAutoSave(true);
    ini.WriteString(QStringLiteral("settings"), QStringLiteral("C"), QStringLiteral("Дюна"));
    // A write to a section that does not exist adds it at the end; an empty value is stored as
    // "k=".
    ini.WriteString(QStringLiteral("new"), QStringLiteral("k"), QString());
  }
  const QByteArray out = test::readFile(p);
  EXPECT_TRUE(out.startsWith("\xEF\xBB\xBF"));
  // After the three BOM bytes, C joins the end of the existing section, and every section is
  // followed by one blank line, including the new one.
  EXPECT_EQ(QString::fromUtf8(out.mid(3)), QStringLiteral("[settings]\nA=1\nB=x\nC=Дюна\n\n[new]\nk=\n\n"));
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.ini"});
}

// A refused write returns false and changes nothing. toText then reproduces the input byte for
// byte, so key order (z before a) and section order (b before a) are kept, not sorted.
TEST(IniFile, RefusesLineBreaksAndKeepsFileOrderOnRoundTrip) {
  QTemporaryDir dir;
  const QByteArray text = "[b]\nz=1\na=2\n\n[a]\nk=v\n\n";
  const QString p = writeTemp(dir, text);
  IniFile ini(p);
  EXPECT_FALSE(ini.WriteString(QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("two\nlines")));
  EXPECT_FALSE(ini.WriteString(QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("cr\rhere")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("b"), QStringLiteral("z")), QStringLiteral("1"));
  EXPECT_FALSE(ini.isModified());
  EXPECT_EQ(ini.toText().toUtf8(), text);
}

// The file does not exist before the first write, so UpdateFile creates it.
TEST(IniFile, FloatsUseAFullStopAndPasswordsFilesArePrivate) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("secret.ini"));
  {
    IniFile ini(p, true);
    ini.WriteFloat(QStringLiteral("s"), QStringLiteral("rate"), 3.5);
    ini.WriteString(QStringLiteral("s"), QStringLiteral("XMPPPass"), QStringLiteral("pw"));
    ASSERT_TRUE(ini.UpdateFile());
  }
  // Only the group and other read bits are tested; the owner's bits are left unchecked.
  EXPECT_EQ(QFileInfo(p).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  const IniFile back(p);
  // The float is stored as the text "3.5" with a full stop, and it reads back as the same number.
  EXPECT_EQ(back.ReadString(QStringLiteral("s"), QStringLiteral("rate")), QStringLiteral("3.5"));
  EXPECT_DOUBLE_EQ(back.ReadFloat(QStringLiteral("s"), QStringLiteral("rate")), 3.5);
}

TEST(IniFile, WhatIsWrittenReadsBackTheSameAfterASave) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("round.ini"));
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    bool accepted;
  };
  // Values may begin with ";" or "[" and may hold "=", tabs or outer blanks. Keys are refused for
  // line breaks, a leading "[" or ";", outer blanks, "=", or being empty or all blanks. Section
  // names are refused for a line break or a leading blank.
  const Case cases[] = {
      {"s", "trailing", "File \"%S%\" not ", true},  // trailing blank kept
      {"s", "blanks", "  both ends  ", true},
      {"s", "tab", "a\t", true},
      {"s", "eq", "x=y=z", true},
      {"s", "semicolon", "; not a comment", true},
      {"s", "bracket", "[not a section]", true},
      {"s", "line\nbreak", "v", false},
      {"s", "cr\rkey", "v", false},
      {"s", "[sec]", "v", false},
      {"s", "[open", "v", false},
      {"s", ";comment", "v", false},
      {"s", " lead", "v", false},
      {"s", "tail ", "v", false},
      {"s", "a=b", "v", false},
      {"s", "", "v", false},
      {"s", "   ", "v", false},
      {"new\nsection", "k", "v", false},
      {" padded", "k", "v", false},
  };
  {
    IniFile ini(p);
    for (const auto& c : cases)
      EXPECT_EQ(ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value)),
                c.accepted)
          << c.key;
    // The asserts stop the test here if saving fails, so the read-back below only ever runs
    // against a file that was written.
    ASSERT_TRUE(ini.UpdateFile());
  }
  const IniFile back(p);
  // Only the accepted keys exist, in one section, each with its exact value.
  EXPECT_EQ(back.ReadSections(), QStringList{QStringLiteral("s")});
  QStringList acceptedKeys;
  // acceptedKeys is built in table order, so the ReadSection comparison shows both that refused
  // rows left no key behind and that keys stay in write order.
  for (const auto& c : cases) {
    if (!c.accepted) continue;
    acceptedKeys << QString::fromUtf8(c.key);
    EXPECT_EQ(back.ReadString(QStringLiteral("s"), QString::fromUtf8(c.key), QStringLiteral("<missing>")),
              QString::fromUtf8(c.value))
        << c.key;
  }
  EXPECT_EQ(back.ReadSection(QStringLiteral("s")), acceptedKeys);
}

TEST(IniFile, ValuesKeepTrailingBlanksFromCrlfFiles) {
  QTemporaryDir dir;
  // In the CRLF file, "  s42 " is found as s42, so blanks around a key are dropped. Its value "x
  // " and the value "not " keep their trailing blanks; only the CR is removed.
  const IniFile ini(writeTemp(dir, "[strings]\r\ns41=File \"%S%\" not \r\n  s42 =x  \r\n"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("strings"), QStringLiteral("s41")), QStringLiteral("File \"%S%\" not "));
  EXPECT_EQ(ini.ReadString(QStringLiteral("strings"), QStringLiteral("s42")), QStringLiteral("x  "));
}

// LF, CRLF and a lone CR each end a line, in any mix: no value keeps a CR
// and no two keys run into one; file order and "first duplicate wins" stay.
TEST(IniFile, AnyLineEndEndsALine) {
  QTemporaryDir dir;
  // Traced: "k=v\r" ends the first line, "\r\n" then ends an empty one, and "x=1\r" and "y=2\r\n"
  // become two keys. "k=dup" is a duplicate and is ignored, and "[b]\r" opens section b with a
  // lone CR.
  const IniFile ini(writeTemp(dir, "[a]\nk=v\r\r\nx=1\ry=2\r\nk=dup\n[b]\rz=3\r"));
  const struct {
    const char *section, *key, *value;
  } cases[] = {{"a", "k", "v"}, {"a", "x", "1"}, {"a", "y", "2"}, {"b", "z", "3"}};
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("<def>")),
              QLatin1String(c.value))
        << c.key;
  EXPECT_EQ(ini.ReadSection(QStringLiteral("a")), (QStringList{"k", "x", "y"}));
  EXPECT_EQ(ini.ReadSections(), (QStringList{"a", "b"}));
}

TEST(IniFile, KeysStayFoundInAnyCaseAfterDeletesAndWrites) {
  QTemporaryDir dir;
  // The path does not exist; setText supplies the content instead of a file.
  IniFile ini(dir.filePath(QStringLiteral("none.ini")));
  // The first of keys that differ only in case wins, in any letter case.
  ini.setText(QStringLiteral("[Strings]\n1=one\n2=two\nName=first\nNAME=second\n3=three\nЯзык=ru\nязык=en\n"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("strings"), QStringLiteral("name")), QStringLiteral("first"));
  // Case folding reaches past ASCII: "ЯЗЫК" finds "Язык", and "язык=en" loses to the first
  // spelling.
  EXPECT_EQ(ini.ReadString(QStringLiteral("STRINGS"), QStringLiteral("ЯЗЫК")), QStringLiteral("ru"));
  EXPECT_EQ(ini.ReadSection(QStringLiteral("Strings")),
            (QStringList{"1", "2", "Name", "3", QStringLiteral("Язык")}));
  // A key deleted from the middle: those after it are still found, and a
  // write adds at the end or replaces in place.
  ini.DeleteKey(QStringLiteral("strings"), QStringLiteral("2"));
  // After this delete no spelling of the name is found, and the toText check shows that neither
  // NAME=second nor язык=en survives in the text.
  ini.DeleteKey(QStringLiteral("strings"), QStringLiteral("NAME"));
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("Strings"), QStringLiteral("name")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Strings"), QStringLiteral("3")), QStringLiteral("three"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Strings"), QStringLiteral("язык")), QStringLiteral("ru"));
  // An existing key is replaced in place, so "1" stays first.
  EXPECT_TRUE(ini.WriteString(QStringLiteral("Strings"), QStringLiteral("1"), QStringLiteral("uno")));
  // "name" was deleted, so this write appends a new key with the spelling given. The next write,
  // under "NAME", replaces its value and keeps the "name" spelling.
  EXPECT_TRUE(ini.WriteString(QStringLiteral("Strings"), QStringLiteral("name"), QStringLiteral("again")));
  EXPECT_TRUE(ini.WriteString(QStringLiteral("strings"), QStringLiteral("NAME"), QStringLiteral("changed")));
  EXPECT_EQ(ini.toText(), QStringLiteral("[Strings]\n1=uno\n3=three\nЯзык=ru\nname=changed\n\n"));
  EXPECT_EQ(ini.ReadSection(QStringLiteral("Strings")).size(), 4);
}

// The change handler is what makes the settings file reach the disk soon: it
// hears every write that changes the content, and none that leaves it as it
// was (a session that only looks must not rewrite the file).
TEST(IniFile, TheChangeHandlerHearsChangesOnly) {
  QTemporaryDir dir;
  IniFile ini(writeTemp(dir, "[settings]\nA=1\n[lvEmuNES]\nName=fceux\n"));
  int calls = 0;
  // The handler only counts; it captures calls by reference and takes no arguments.
  ini.setChangedHandler([&calls] { ++calls; });
  struct Step {
    const char* what;
    std::function<void()> act;
    int callsAfter;
  };
  // callsAfter is cumulative, and the steps depend on their order: "key deleted" removes the B
  // that the step before added. Writing 1 as an integer over "1" counts as no change, and
  // replacing the text through setText fires nothing.
  const std::vector<Step> steps = {
      {"same value, other key case", [&] { ini.WriteString(QStringLiteral("SETTINGS"), QStringLiteral("a"), QStringLiteral("1")); }, 0},
      {"same value as an integer", [&] { ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("A"), 1); }, 0},
      {"refused value", [&] { ini.WriteString(QStringLiteral("settings"), QStringLiteral("A"), QStringLiteral("x\ny")); }, 0},
      {"missing key deleted", [&] { ini.DeleteKey(QStringLiteral("settings"), QStringLiteral("none")); }, 0},
      {"missing section erased", [&] { ini.EraseSection(QStringLiteral("none")); }, 0},
      {"new value", [&] { ini.WriteBool(QStringLiteral("settings"), QStringLiteral("A"), false); }, 1},
      {"new key", [&] { ini.WriteString(QStringLiteral("settings"), QStringLiteral("B"), QString()); }, 2},
      {"key deleted", [&] { ini.DeleteKey(QStringLiteral("settings"), QStringLiteral("b")); }, 3},
      {"section erased", [&] { ini.EraseSection(QStringLiteral("LVEMUNES")); }, 4},
      {"text replaced (a reload)", [&] { ini.setText(QStringLiteral("[settings]\nA=2\n")); }, 4},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(calls, s.callsAfter) << s.what;
  }
}
