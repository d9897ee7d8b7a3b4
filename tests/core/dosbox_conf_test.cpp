/*
 * Checks the DosBox configuration support: the settings table, reading sections, keys and the
 * autoexec text from file bytes, and writing edits back into the file. A DosBoxConf is built from
 * bytes, or empty for a new file. value and hasValue read it, setValue and setAutoexec change it,
 * and isModified and toBytes report the result. The write tests compare toBytes byte for byte with
 * an expected file, then parse that output again, so each edit must also read back through value.
 */
#include "core/dosbox_conf.h"

#include <QSet>
#include <vector>
#include <gtest/gtest.h>

using namespace kv;

namespace {

// CRLF line ends, comment lines, spaces around one equals sign, a key outside the table and a
// commented autoexec section, so reading and writing both meet each of these.
const QByteArray kFile =
    "# This is the configuration file for DOSBox 0.74-3.\r\n"
    "[sdl]\r\n"
    "#       fullscreen: Start dosbox directly in fullscreen.\r\n"
    "fullscreen=false\r\n"
    "output = opengl\r\n"
    "unknownoption=42\r\n"
    "\r\n"
    "[cpu]\r\n"
    "core=auto\r\n"
    "cycles=fixed 3000\r\n"
    "\r\n"
    "[autoexec]\r\n"
    "# Lines in this section will be run at startup.\r\n"
    "mount c /games\r\n";

}  // namespace

TEST(DosBoxConf, TheTableHasEverySettingOnce) {
  const QVector<DosBoxSetting>& all = DosBoxSettings();
  // 64 entries and 64 distinct control names below mean no two settings share a control name.
  EXPECT_EQ(all.size(), 64);
  QSet<QString> names, sections;
  for (const DosBoxSetting& s : all) {
    names.insert(DosBoxControlName(s));
    sections.insert(s.section);
    // A choice setting whose default is not among its choices fails here, with its key in the
    // message.
    if (s.kind == DosBoxKind::Choice) EXPECT_TRUE(s.choices.contains(s.def)) << s.key.toStdString();
  }
  EXPECT_EQ(names.size(), 64);
  EXPECT_EQ(sections.size(), 13);
  EXPECT_TRUE(names.contains("chkSDLfullscreen"));
  EXPECT_TRUE(names.contains("cbbMIXERrate"));
  EXPECT_TRUE(names.contains("edtDOSBOXmemsize"));
}

TEST(DosBoxConf, ReadsValuesAndTheAutoexecText) {
  const DosBoxConf c(kFile);
  // present is what hasValue must report; value returns def only for the missing row, and the
  // found rows show that lookup ignores the case of section and key.
  const struct {
    const char *section, *key, *def, *value;
    bool present;
  } values[] = {
      {"SDL", "Output", "", "opengl", true},  // names without regard to case, blanks trimmed
      {"cpu", "cycles", "", "fixed 3000", true},
      {"sdl", "autolock", "true", "true", false},  // missing: the default
  };
  for (const auto& v : values) {
    SCOPED_TRACE(std::string(v.section) + "/" + v.key);
    EXPECT_EQ(c.hasValue(v.section, v.key), v.present);
    EXPECT_EQ(c.value(v.section, v.key, v.def), v.value);
  }
  // Lines end with LF, CRLF or a lone CR, in any mix.
  for (const QByteArray& mixed : {QByteArray("[sdl]\nfullscreen=true\r\noutput=surface\n[cpu]\rcycles=max\n[autoexec]\r\nmount c /g\rexit"),
                                  QByteArray("[sdl]\r\nfullscreen=true\r\noutput=surface\n[cpu]\ncycles=max\r[autoexec]\nmount c /g\r\nexit")}) {
    // Both inputs mix LF, CRLF and lone CR in different places; the autoexec text comes back
    // joined with LF and without a trailing break, since neither input ends with one.
    SCOPED_TRACE(mixed.toStdString());
    const DosBoxConf m(mixed);
    EXPECT_EQ(m.value("sdl", "fullscreen", "false"), "true");
    EXPECT_EQ(m.value("sdl", "output", ""), "surface");
    EXPECT_EQ(m.value("cpu", "cycles", ""), "max");
    EXPECT_EQ(m.autoexec(), "mount c /g\nexit");
  }

  // With no marker the text is empty; with two, it starts after the first, so the second marker
  // stays as a plain line.
  const struct {
    QByteArray file;
    const char* autoexec;
  } texts[] = {
      {kFile, "# Lines in this section will be run at startup.\nmount c /games\n"},
      {"[sdl]\nfullscreen=true\n", ""},
      // Everything after the first marker, later markers included.
      {"[sdl]\nfullscreen=false\n\n\n\n[autoexec]\nold\n[autoexec]\nmore\n", "old\n[autoexec]\nmore\n"},
  };
  for (const auto& t : texts) EXPECT_EQ(DosBoxConf(t.file).autoexec(), t.autoexec) << t.file.toStdString();
}

// A file changed and written back: the lines not changed stay byte for
// byte, with the file's own line breaks; what was set reads back.
TEST(DosBoxConf, ChangesAreWrittenIntoTheFileAsItWas) {
  QByteArray changedKeys = kFile;
  // The expected file is kFile with only the edited values changed, so the spaced output line
  // keeps its spaces around the equals sign.
  changedKeys.replace("output = opengl", "output = surface").replace("fullscreen=false", "fullscreen=true");
  QByteArray joined = kFile;
  // A new key goes at the end of its section, before the blank line, and the new ipx section is
  // inserted as its own block ahead of autoexec, with CRLF like the rest.
  joined.replace("cycles=fixed 3000\r\n\r\n[autoexec]",
                 "cycles=fixed 3000\r\ncycleup=10\r\n\r\n[ipx]\r\nipx=false\r\n\r\n[autoexec]");
  struct Edit {
    const char *section, *key, *value;
  };
  const struct {
    const char* what;
    QByteArray file;  // empty: a new file
    std::vector<Edit> edits;
    const char* autoexec;  // nullptr: not set
    QByteArray expected;
    // False only when every set value equals what the file already holds, as in the first case,
    // where fullscreen and the autoexec text are set to what they were.
    bool modified;
  } cases[] = {
      {"an unchanged file is written back as it was", kFile, {{"sdl", "fullscreen", "false"}},
       "# Lines in this section will be run at startup.\nmount c /games\n", kFile, false},
      {"a changed key keeps its line and everything else", kFile,
       {{"sdl", "output", "surface"}, {"sdl", "fullscreen", "true"}}, nullptr, changedKeys, true},
      {"missing keys join their section, missing sections go before autoexec", kFile,
       {{"cpu", "cycleup", "10"}, {"ipx", "ipx", "false"}}, nullptr, joined, true},
      // Blank lines before the marker become one; the file keeps its line breaks.
      {"the autoexec text is replaced after the first marker",
       "[sdl]\nfullscreen=false\n\n\n\n[autoexec]\nold\n[autoexec]\nmore\n", {}, "mount c /tmp\nexit\n",
       "[sdl]\nfullscreen=false\n\n[autoexec]\nmount c /tmp\nexit\n", true},
      {"a new file gets its settings and the autoexec section", {},
       {{"sdl", "fullscreen", "false"}, {"sdl", "output", "surface"}}, "exit",
       "[sdl]\nfullscreen=false\noutput=surface\n\n[autoexec]\nexit", true},
      // One line end of another kind: the file is read whole, a save keeps
      // one of each section and the user's lines, with the common line end.
      {"mixed line ends", "[sdl]\nfullscreen=false\n[cpu]\r\ncycles=max\n\n[autoexec]\nmount c /games\r",
       {{"cpu", "cycles", "auto"}}, nullptr, "[sdl]\nfullscreen=false\n[cpu]\ncycles=auto\n\n[autoexec]\nmount c /games\n",
       true},
      {"bytes that are no UTF-8 stay the same", "[autoexec]\r\nrem caf\xe9\r\n", {{"sdl", "fullscreen", "true"}},
       nullptr, "[sdl]\r\nfullscreen=true\r\n\r\n[autoexec]\r\nrem caf\xe9\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DosBoxConf conf = c.file.isEmpty() ? DosBoxConf() : DosBoxConf(c.file);
    for (const Edit& e : c.edits) conf.setValue(e.section, e.key, e.value);
    if (c.autoexec) conf.setAutoexec(c.autoexec);
    EXPECT_EQ(conf.isModified(), c.modified);
    EXPECT_EQ(conf.toBytes(), c.expected);
    // Parsing the written bytes again shows each edit reads back through value.
    const DosBoxConf reread(conf.toBytes());
    for (const Edit& e : c.edits) EXPECT_EQ(reread.value(e.section, e.key), e.value) << e.section << "/" << e.key;
  }
}
