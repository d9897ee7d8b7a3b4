/*
 * Lists the DOSBox settings the window shows and edits dosbox.conf as a list of lines. The
 * constructor decodes the bytes as UTF-8, or as Latin-1 when they are not valid UTF-8, splits them
 * with splitLines, and cuts everything after the first [autoexec] line off as free text. value and
 * setValue find a key through sectionLine, sectionEnd and keyLine, which scan only the settings
 * lines and ignore case. setValue edits or inserts lines and marks the object modified. toBytes
 * returns the original bytes until something changed, and otherwise rebuilds the text with the
 * file's most common line ending; save writes that result through WriteFileWhole.
 */
#include "core/dosbox_conf.h"

#include <QFile>
#include <QStringDecoder>

#include "core/globals.h"
#include "core/path_no_case.h"
#include "core/whole_file.h"

namespace kv {

namespace {

// Choice lists shared by several settings below. Each setting still names its own default: hdma's
// default of 5 is not the first entry of kDma.
const QStringList kRates = {"44100", "48000", "32000", "22050", "16000", "11025", "8000", "49716"};
const QStringList kSerial = {"dummy", "disabled", "modem", "nullmodem", "directserial"};
const QStringList kDma = {"1", "5", "0", "3", "6", "7"};

// Builders for the table in DosBoxSettings: b, c, n and t make Bool, Choice, Number and Text
// settings. Only c fills choices. Only n fills min and max, which default to 0 and 1000000.
DosBoxSetting b(const char* s, const char* k, const char* def) {
  return {QLatin1String(s), QLatin1String(k), DosBoxKind::Bool, QLatin1String(def), {}, 0, 0};
}
DosBoxSetting c(const char* s, const char* k, const char* def, const QStringList& choices) {
  return {QLatin1String(s), QLatin1String(k), DosBoxKind::Choice, QLatin1String(def), choices, 0, 0};
}
DosBoxSetting n(const char* s, const char* k, const char* def, int min = 0, int max = 1000000) {
  return {QLatin1String(s), QLatin1String(k), DosBoxKind::Number, QLatin1String(def), {}, min, max};
}
DosBoxSetting t(const char* s, const char* k, const char* def) {
  return {QLatin1String(s), QLatin1String(k), DosBoxKind::Text, QLatin1String(def), {}, 0, 0};
}

// A header is any line whose trimmed text starts with [ and ends with ]. headerName strips both
// brackets and trims again, so "[ sdl ]" names sdl.
bool isHeader(const QString& line) {
  const QString l = line.trimmed();
  return l.startsWith(QLatin1Char('[')) && l.endsWith(QLatin1Char(']'));
}
// Blank lines, and lines that start with # or ; after trimming, are skipped by keyLine and are
// passed over when setValue picks its insertion point.
bool isComment(const QString& line) {
  const QString l = line.trimmed();
  return l.isEmpty() || l.startsWith(QLatin1Char('#')) || l.startsWith(QLatin1Char(';'));
}
QString headerName(const QString& line) {
  const QString l = line.trimmed();
  return l.mid(1, l.size() - 2).trimmed();
}

}  // namespace

// A function-local static built on the first call, so every caller gets a reference to the same
// vector.
const QVector<DosBoxSetting>& DosBoxSettings() {
  static const QVector<DosBoxSetting> kAll = {
      b("sdl", "fullscreen", "false"),
      b("sdl", "fulldouble", "false"),
      c("sdl", "fullresolution", "original", {"original", "desktop", "fixed size"}),
      c("sdl", "windowresolution", "original", {"original", "desktop", "fixed size"}),
      c("sdl", "output", "surface", {"surface", "overlay", "opengl", "openglnb", "ddraw"}),
      b("sdl", "autolock", "true"),
      n("sdl", "sensitivity", "100", 1, 1000),
      b("sdl", "waitonerror", "true"),
      c("sdl", "priority", "higher,normal", {"higher,normal", "lowest", "lower", "normal", "higher", "highest", "pause"}),
      t("sdl", "mapperfile", "mapper.map"),
      b("sdl", "usescancodes", "true"),
      t("dosbox", "language", ""),
      c("dosbox", "machine", "svga_s3",
        {"hercules", "cga", "tandy", "pcjr", "ega", "vgaonly", "svga_s3", "svga_et3000", "svga_et4000", "svga_paradise",
         "vesa_nolfb", "vesa_oldvbe"}),
      t("dosbox", "captures", "capture"),
      n("dosbox", "memsize", "16", 1, 1024),
      n("render", "frameskip", "0", 0, 10000),
      b("render", "aspect", "false"),
      c("render", "scaler", "normal2x",
        {"none", "normal2x", "normal3x", "tv2x", "tv3x", "rgb2x", "rgb3x", "scan2x", "scan3x", "advmame2x", "advmame3x",
         "advinterp2x", "advinterp3x", "2xsai", "super2xsai", "supereagle", "hq2x", "hq3x"}),
      c("cpu", "core", "auto", {"auto", "simple", "normal", "dynamic"}),
      c("cpu", "cputype", "auto", {"auto", "386", "386_slow", "486_slow", "pentium_slow", "386_prefetch"}),
      c("cpu", "cycles", "auto", {"auto", "max", "fixed"}),
      n("cpu", "cycleup", "10"),
      n("cpu", "cycledown", "20"),
      b("mixer", "nosound", "false"),
      c("mixer", "rate", "44100", kRates),
      c("mixer", "blocksize", "1024", {"1024", "2048", "4096", "8192", "512", "256"}),
      n("mixer", "prebuffer", "20"),
      c("midi", "mpu401", "intelligent", {"intelligent", "uart", "none"}),
      c("midi", "mididevice", "default", {"default", "win32", "alsa", "oss", "coreaudio", "coremidi", "none"}),
      t("midi", "midiconfig", ""),
      c("sblaster", "sbtype", "sb16", {"sb1", "sb2", "sbpro1", "sbpro2", "sb16", "gb", "none"}),
      c("sblaster", "sbbase", "220", {"220", "240", "260", "280", "2a0", "2c0", "2e0", "300"}),
      c("sblaster", "irq", "7", {"7", "5", "3", "9", "10", "11", "12"}),
      c("sblaster", "dma", "1", kDma),
      c("sblaster", "hdma", "5", kDma),
      b("sblaster", "sbmixer", "true"),
      c("sblaster", "oplmode", "auto", {"auto", "cms", "opl2", "dualopl2", "opl3", "opl3gold", "none"}),
      c("sblaster", "oplemu", "default", {"default", "compat", "fast"}),
      c("sblaster", "oplrate", "44100", {"44100", "49716", "48000", "32000", "22050", "16000", "11025", "8000"}),
      b("gus", "gus", "false"),
      c("gus", "gusrate", "44100", kRates),
      c("gus", "gusbase", "240", {"240", "220", "260", "280", "2a0", "2c0", "2e0", "300"}),
      c("gus", "gusirq", "5", {"5", "3", "7", "9", "10", "11", "12"}),
      c("gus", "gusdma", "3", {"3", "0", "1", "5", "6", "7"}),
      t("gus", "ultradir", "C:\\ULTRASND"),
      b("speaker", "pcspeaker", "true"),
      c("speaker", "pcrate", "44100", kRates),
      c("speaker", "tandy", "auto", {"auto", "on", "off"}),
      c("speaker", "tandyrate", "44100", kRates),
      b("speaker", "disney", "true"),
      c("joystick", "joysticktype", "auto", {"auto", "2axis", "4axis", "4axis_2", "fcs", "ch"}),
      b("joystick", "timed", "true"),
      b("joystick", "autofire", "false"),
      b("joystick", "swap34", "false"),
      b("joystick", "buttonwrap", "false"),
      c("serial", "serial1", "dummy", kSerial),
      c("serial", "serial2", "dummy", kSerial),
      c("serial", "serial3", "disabled", kSerial),
      c("serial", "serial4", "disabled", kSerial),
      b("dos", "xms", "true"),
      c("dos", "ems", "true", {"true", "emsboard", "emm386", "false"}),
      b("dos", "umb", "true"),
      c("dos", "keyboardlayout", "auto", {"auto", "none"}),
      b("ipx", "ipx", "false"),
  };
  return kAll;
}

// The prefix follows the kind: chk for Bool, cbb for Choice, edt for Number and Text alike. For
// example, the mixer setting rate gives cbbMIXERrate.
QString DosBoxControlName(const DosBoxSetting& s) {
  const char* prefix = s.kind == DosBoxKind::Bool ? "chk" : s.kind == DosBoxKind::Choice ? "cbb" : "edt";
  return QLatin1String(prefix) + s.section.toUpper() + s.key;
}

namespace {

// The lines of text, whichever of LF, CRLF and a lone CR ends each (files
// edited with several editors mix them); eol gets the most common ending,
// which a save writes.
QStringList splitLines(const QString& text, QString* eol) {
  // Each break ends a line, and the text after the last break is always added. So "a\n" gives "a"
  // and an empty line, and empty text gives one empty line.
  QStringList lines;
  int lf = 0, crlf = 0, cr = 0;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) continue;
    lines << text.mid(start, i - start);
    // A CR directly followed by LF is one CRLF break. i steps past the LF so that it is not
    // counted a second time as a lone LF.
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
      ++crlf;
      ++i;
    } else {
      ++(c == QLatin1Char('\r') ? cr : lf);
    }
    start = i + 1;
  }
  // CRLF is chosen only when it outnumbers LF and is at least as common as lone CR. Lone CR is
  // chosen when it outnumbers LF. LF takes every other case, so two LF and two CRLF breaks give
  // LF.
  lines << text.mid(start);
  *eol = crlf > lf && crlf >= cr ? QStringLiteral("\r\n") : cr > lf ? QStringLiteral("\r") : QStringLiteral("\n");
  return lines;
}

}  // namespace

// A user's "DOSBox.conf" is the configuration as much as "dosbox.conf".
QString DosBoxConfPath() { return ResolvePathNoCase(AppDir() + QStringLiteral("CFG/dosbox.conf")); }

// The raw bytes are kept so that an unchanged object writes exactly the same file back.
DosBoxConf::DosBoxConf(const QByteArray& bytes) : m_original(bytes) {
  // The stateless decoder reports invalid UTF-8 through hasError. On any error the whole file is
  // decoded again as Latin-1, and m_utf8 being false makes toBytes encode the text back as
  // Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  m_utf8 = !utf8.hasError();
  if (!m_utf8) text = QString::fromLatin1(bytes);
  QStringList lines = splitLines(text, &m_eol);
  // Only the first line that trims to [autoexec], in any letter case, splits the file. The lines
  // after it become the autoexec text joined with LF, whatever their original endings, and are
  // removed from the settings lines. The marker line is kept as written for toBytes.
  for (int i = 0; i < lines.size(); ++i) {
    if (lines.at(i).trimmed().compare(QLatin1String("[autoexec]"), Qt::CaseInsensitive) != 0) continue;
    m_hasAutoexec = true;
    m_autoexecHeader = lines.at(i);
    m_autoexec = lines.mid(i + 1).join(QLatin1Char('\n'));
    lines = lines.mid(0, i);
    break;
  }
  m_lines = lines;
}

bool DosBoxConf::load(const QString& path, QString* error) {
  QFile f(path);
  // A file that cannot be opened resets this object to an empty configuration, so no lines from an
  // earlier load remain.
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString() + QStringLiteral(": ") + path;
    *this = DosBoxConf();
    return false;
  }
  *this = DosBoxConf(f.readAll());
  return true;
}

bool DosBoxConf::save(const QString& path, QString* error) const {
  // Whole or not at all: a full disk keeps the earlier configuration.
  QString reason;
  // An unmodified object hands back its original bytes through toBytes, so saving without a change
  // writes the same bytes again.
  if (WriteFileWhole(path, toBytes(), &reason)) return true;
  if (error) *error = reason;
  return false;
}

// With repeated headers of the same name the first one wins; later sections of that name are never
// searched.
int DosBoxConf::sectionLine(const QString& section) const {
  for (int i = 0; i < m_lines.size(); ++i)
    if (isHeader(m_lines.at(i)) && headerName(m_lines.at(i)).compare(section, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// The body runs to the next header or to the end of the settings lines. Because [autoexec] has
// already been cut off, the last section reaches the end of the settings.
int DosBoxConf::sectionEnd(int headerLine) const {
  int i = headerLine + 1;
  while (i < m_lines.size() && !isHeader(m_lines.at(i))) ++i;
  return i;
}

// A line matches when the text before its first = equals the key after trimming, ignoring case.
// Comment lines and lines without = are skipped.
int DosBoxConf::keyLine(const QString& section, const QString& key) const {
  const int h = sectionLine(section);
  if (h < 0) return -1;
  const int end = sectionEnd(h);
  for (int i = h + 1; i < end; ++i) {
    const QString& l = m_lines.at(i);
    if (isComment(l)) continue;
    const int eq = l.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    if (l.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

bool DosBoxConf::hasValue(const QString& section, const QString& key) const { return keyLine(section, key) >= 0; }

QString DosBoxConf::value(const QString& section, const QString& key, const QString& def) const {
  const int i = keyLine(section, key);
  if (i < 0) return def;
  const QString& l = m_lines.at(i);
  // Everything after the first = is the value, so the value may itself contain =. For example,
  // "cycles = fixed 3000" gives "fixed 3000".
  return l.mid(l.indexOf(QLatin1Char('=')) + 1).trimmed();
}

void DosBoxConf::setValue(const QString& section, const QString& key, const QString& value) {
  QString v = value;
  // CR and LF become spaces, so a value can never break into extra lines.
  v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  const int i = keyLine(section, key);
  if (i >= 0) {
    // The key and the blanks around "=" stay as written.
    QString& l = m_lines[i];
    // start moves past the blanks after =. For "rate = 22050", "rate = " stays and only 22050 is
    // replaced. An equal value returns without marking the object modified.
    int start = l.indexOf(QLatin1Char('=')) + 1;
    while (start < l.size() && l.at(start).isSpace()) ++start;
    if (l.mid(start) == v) return;
    l = l.left(start) + v;
    m_modified = true;
    return;
  }
  const QString line = key + QLatin1Char('=') + v;
  const int h = sectionLine(section);
  if (h >= 0) {
    // The new line goes right after the last non-comment line of the section, or right after the
    // header when the section holds only comments and blanks. Comments and blank lines at the end
    // of the section stay below it.
    int at = h + 1;
    for (int j = h + 1; j < sectionEnd(h); ++j)
      if (!isComment(m_lines.at(j))) at = j + 1;
    m_lines.insert(at, line);
  } else {
    // A new section goes at the end of the settings, which is before [autoexec].
    while (!m_lines.isEmpty() && m_lines.last().trimmed().isEmpty()) m_lines.removeLast();
    // Trailing blank lines are dropped first, then one blank line separates the new section from
    // the settings above it. An empty settings part gets the header as its first line.
    if (!m_lines.isEmpty()) m_lines << QString();
    m_lines << QLatin1Char('[') + section + QLatin1Char(']') << line;
  }
  m_modified = true;
}

void DosBoxConf::setAutoexec(const QString& text) {
  QString eol;
  // Line endings are turned into LF, the form in which the constructor stores the autoexec text,
  // so text equal to what was read leaves the object unmodified. On a file without [autoexec],
  // even empty text marks the object modified, so toBytes adds the section.
  const QString t = splitLines(text, &eol).join(QLatin1Char('\n'));
  if (m_hasAutoexec && t == m_autoexec) return;
  m_autoexec = t;
  m_modified = true;
}

QByteArray DosBoxConf::toBytes() const {
  if (!m_modified) return m_original;
  // The settings part is trimmed at both ends and followed by one blank line. Then comes the
  // marker, either as written or as [autoexec] when there was none, and the autoexec text with LF
  // turned back into the file's ending. Settings "a=1", "" with CRLF give
  // "a=1\r\n\r\n[autoexec]\r\n".
  QString head = m_lines.join(m_eol).trimmed();
  QString out = head.isEmpty() ? QString() : head + m_eol + m_eol;
  out += (m_hasAutoexec ? m_autoexecHeader : QStringLiteral("[autoexec]")) + m_eol;
  QString tail = m_autoexec;
  tail.replace(QLatin1Char('\n'), m_eol);
  out += tail;
  // Text read as Latin-1 is written as Latin-1, and UTF-8 as UTF-8, so the file keeps its
  // encoding.
  return m_utf8 ? out.toUtf8() : out.toLatin1();
}

}  // namespace kv
