#pragma once
// The DOSBox configuration file CFG/dosbox.conf: the settings the DOSBox
// window shows (sections, keys, kinds, defaults and choices), and the file
// itself as lines that are changed in place. A key that is set replaces its
// value in its own line; a missing key is added after the last entry of its
// section; a missing section is added before [autoexec]; everything else
// (comments, blank lines, options the window does not show) stays as it is,
// so a file written back without a change is the same bytes. The text after
// the first [autoexec] line is the free autoexec text. Plain data, any
// thread, no widgets.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kv {

enum class DosBoxKind : int { Bool, Choice, Number, Text };

struct DosBoxSetting {
  QString section;  // lower case, as in the file
  QString key;
  DosBoxKind kind = DosBoxKind::Text;
  QString def;          // the default text
  QStringList choices;  // Choice only
  int min = 0;          // Number only
  int max = 0;
};

// The 64 settings in the order they are read and written.
const QVector<DosBoxSetting>& DosBoxSettings();
// The window's control for a setting: kind prefix + section in capitals +
// key ("chkSDLfullscreen", "cbbMIXERrate", "edtDOSBOXmemsize").
QString DosBoxControlName(const DosBoxSetting& s);

// CFG/dosbox.conf under the app folder, in whatever letter case it stands there.
QString DosBoxConfPath();

class DosBoxConf final {
 public:
  DosBoxConf() = default;
  // The file's bytes: UTF-8 when they are valid UTF-8, else one character
  // per byte. Lines end as the file's do (CR LF when it has any); a new
  // file gets the system's LF, which DOSBox on this system reads.
  explicit DosBoxConf(const QByteArray& bytes);

  // Reads path; false (with error) when it cannot be read, which leaves an
  // empty configuration.
  bool load(const QString& path, QString* error = nullptr);
  // Writes the text atomically; false with error on failure.
  bool save(const QString& path, QString* error = nullptr) const;

  bool hasValue(const QString& section, const QString& key) const;
  // The value of the first line of the key in the first section of that
  // name (both without regard to case), trimmed; def when missing.
  QString value(const QString& section, const QString& key, const QString& def = {}) const;
  void setValue(const QString& section, const QString& key, const QString& value);

  // The text after the first "[autoexec]" line; empty without one.
  QString autoexec() const { return m_autoexec; }
  // The settings part trimmed, a blank line, "[autoexec]" and text.
  void setAutoexec(const QString& text);

  bool isModified() const { return m_modified; }
  QByteArray toBytes() const;

 private:
  int sectionLine(const QString& section) const;  // index of "[section]", -1
  int sectionEnd(int headerLine) const;           // first line after its body
  int keyLine(const QString& section, const QString& key) const;

  QByteArray m_original;
  bool m_utf8 = true;
  QString m_eol = QStringLiteral("\n");
  QStringList m_lines;  // the settings part, up to "[autoexec]"
  bool m_hasAutoexec = false;
  QString m_autoexecHeader;  // the marker line as written
  QString m_autoexec;
  bool m_modified = false;
};

}  // namespace kv
