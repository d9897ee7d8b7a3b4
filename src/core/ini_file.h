#pragma once
// IniFile: an INI file held in memory, the store of the settings files and
// the language files. Sections and keys keep their file order and match
// without regard to case; the first of duplicate keys wins. The file is read
// and written as UTF-8 (a BOM is written and accepted), reaches the disk only
// through UpdateFile (atomically, and only when something changed), and
// names or values that would not read back the same are refused. Owned by whoever opened it; every method
// is safe from any thread.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kv {

class IniFile final {
 public:
  // Reads fileName when it exists; a missing file gives an empty store.
  explicit IniFile(QString fileName, bool privateFile = false);
  ~IniFile();  // writes the file when autoSave() is on and it changed
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  QString fileName() const { return m_fileName; }
  // Files that hold passwords are created with mode 0600.
  void setPrivate(bool on);
  void setAutoSave(bool on) { m_autoSave = on; }
  bool autoSave() const { return m_autoSave; }
  // Called after every write that changes the content, on the writer's
  // thread and under the file's lock: it must not call back into the file.
  void setChangedHandler(std::function<void()> handler);

  QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
  int ReadInteger(const QString& section, const QString& key, int def = 0) const;
  bool ReadBool(const QString& section, const QString& key, bool def = false) const;
  double ReadFloat(const QString& section, const QString& key, double def = 0.0) const;
  bool ValueExists(const QString& section, const QString& key) const;
  bool SectionExists(const QString& section) const;
  QStringList ReadSection(const QString& section) const;        // keys in file order
  QStringList ReadSectionValues(const QString& section) const;  // "key=value" lines
  QStringList ReadSections() const;

  // What would not read back the same after a save is refused (returns false
  // and changes nothing): a value with a line break; a key that is empty, has
  // a line break or "=", has blanks at either end, or starts with "[" or ";";
  // a section name with a line break or blanks at either end. A value's
  // blanks are kept.
  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value);
  bool WriteBool(const QString& section, const QString& key, bool value);
  bool WriteFloat(const QString& section, const QString& key, double value);
  void DeleteKey(const QString& section, const QString& key);
  void EraseSection(const QString& section);

  bool isModified() const;
  // Writes the file when changed, whole or not at all; returns false when
  // the write failed (the file on disk is then as it was).
  bool UpdateFile();
  // Why the last UpdateFile failed, in the user's language; empty after one
  // that succeeded.
  QString lastError() const;
  // The file's text as UpdateFile would write it (without BOM).
  QString toText() const;
  // Replaces the content from text (as if read from a file); marks unchanged.
  void setText(const QString& text);

 private:
  struct Entry {
    QString key;
    QString value;
  };
  // Entries in file order, found through their case-folded keys (language
  // files hold a thousand keys, looked up one by one as the window is named).
  struct Section {
    QString name;
    std::vector<Entry> entries;
    QHash<QString, size_t> index;

    const Entry* find(const QString& key) const;
    Entry* find(const QString& key);
    // Adds key unless the section has it already; false then.
    bool add(const QString& key, const QString& value);
    void erase(const QString& key);
  };
  const Section* findSection(const QString& name) const;
  Section* findSection(const QString& name);
  Section& sectionFor(const QString& name);
  void load();
  QString toTextLocked() const;
  void changedLocked();

  QString m_fileName;
  bool m_private = false;
  bool m_autoSave = false;
  bool m_modified = false;
  QString m_lastError;
  std::vector<Section> m_sections;
  std::function<void()> m_changed;
  mutable std::recursive_mutex m_mutex;
};

}  // namespace kv
