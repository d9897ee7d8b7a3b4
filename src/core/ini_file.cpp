/*
 * Holds an INI text in memory as ordered sections of ordered key/value entries, both found without
 * regard to case, and writes it back whole as UTF-8 with a byte-order mark. The constructor loads
 * the file through setText, which replaces all content. The Read calls convert the stored strings,
 * and the Write calls check their input, edit entries and mark the content changed. UpdateFile
 * writes to disk only when something changed. One mutex guards the sections, the changed flag, the
 * handler and the last error, and the methods ending in Locked expect the caller to hold it
 * already.
 */
#include "core/ini_file.h"

#include <QFile>
#include <QStringConverter>

#include "core/whole_file.h"

namespace kv {

// A file that cannot be opened leaves the object empty, with no error recorded.
IniFile::IniFile(QString fileName, bool privateFile)
    : m_fileName(std::move(fileName)), m_private(privateFile) {
  load();
}

// Saves only when m_autoSave is set; a failed write here is only kept in m_lastError.
IniFile::~IniFile() {
  if (m_autoSave) UpdateFile();
}

// Turning privacy on narrows the existing file to owner read/write at once; turning it off changes
// nothing on disk and only affects what later saves pass on.
void IniFile::setPrivate(bool on) {
  std::lock_guard lock(m_mutex);
  m_private = on;
  if (on && QFile::exists(m_fileName))
    QFile::setPermissions(m_fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void IniFile::setChangedHandler(std::function<void()> handler) {
  std::lock_guard lock(m_mutex);
  m_changed = std::move(handler);
}

// The caller holds m_mutex, so the handler runs while the lock is still held.
void IniFile::changedLocked() {
  m_modified = true;
  if (m_changed) m_changed();
}

void IniFile::load() {
  QFile f(m_fileName);
  if (!f.open(QIODevice::ReadOnly)) return;
  QByteArray data = f.readAll();
  // The mark is stripped so that the first line can still be read as a section header.
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  setText(QString::fromUtf8(data));
}

// Replaces all content and clears the changed flag, so a fresh load never counts as an edit.
void IniFile::setText(const QString& text) {
  std::lock_guard lock(m_mutex);
  m_sections.clear();
  Section* current = nullptr;
  // LF, CRLF and a lone CR each end a line, in any mix.
  QString unified = text;
  unified.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const auto lines = unified.split(QLatin1Char('\n'));
  // Example: "  Name = a b  " gives the key "Name" and the value " a b  ". Only the key is
  // trimmed, and the value is everything after the first "=".
  for (QString line : lines) {
    // A value keeps its trailing blanks (a text such as "File %S% not " is
    // followed by more text), so only the line end and leading blanks go.
    qsizetype lead = 0;
    while (lead < line.size() && line.at(lead).isSpace()) ++lead;
    line.remove(0, lead);
    const QString bare = line.trimmed();
    // Only ";" starts a comment, and only at the start of a line.
    if (bare.isEmpty() || bare.startsWith(QLatin1Char(';'))) continue;
    // A repeated header, in any case, reopens the earlier section, so its keys merge into it.
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']'))) {
      const QString name = bare.mid(1, bare.size() - 2).trimmed();
      current = findSection(name);
      if (!current) {
        m_sections.push_back(Section{name, {}, {}});
        current = &m_sections.back();
      }
      continue;
    }
    // Key lines that come before any header are dropped.
    if (!current) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
    const QString value = eq < 0 ? QString() : line.mid(eq + 1);
    // For a duplicate key the first value wins, because add refuses a second one.
    current->add(key, value);
  }
  m_modified = false;
}

const IniFile::Entry* IniFile::Section::find(const QString& key) const {
  const auto it = index.constFind(key.toCaseFolded());
  // index maps each case-folded key to its position in entries.
  return it == index.constEnd() ? nullptr : &entries[*it];
}

IniFile::Entry* IniFile::Section::find(const QString& key) {
  return const_cast<Entry*>(std::as_const(*this).find(key));
}

bool IniFile::Section::add(const QString& key, const QString& value) {
  const QString folded = key.toCaseFolded();
  if (index.contains(folded)) return false;
  index.insert(folded, entries.size());
  entries.push_back(Entry{key, value});
  return true;
}

void IniFile::Section::erase(const QString& key) {
  const auto it = index.find(key.toCaseFolded());
  if (it == index.end()) return;
  // Erasing shifts every later entry down, so the whole index is rebuilt from the remaining keys.
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*it));
  index.clear();
  for (size_t i = 0; i < entries.size(); ++i) index.insert(entries[i].key.toCaseFolded(), i);
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
  for (const auto& s : m_sections)
    if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

IniFile::Section* IniFile::findSection(const QString& name) {
  return const_cast<Section*>(std::as_const(*this).findSection(name));
}

IniFile::Section& IniFile::sectionFor(const QString& name) {
  if (auto* s = findSection(name)) return *s;
  // New sections go at the end, which is also their order when saved.
  m_sections.push_back(Section{name, {}, {}});
  return m_sections.back();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  std::lock_guard lock(m_mutex);
  if (const auto* s = findSection(section))
    if (const Entry* e = s->find(key)) return e->value;
  return def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  const QString v = ReadString(section, key).trimmed();
  if (v.isEmpty()) return def;
  bool ok = false;
  // "$1F" and "0x1F" both give 31. The "0x" form first fails as a decimal and is then read as hex
  // without its prefix.
  int n = v.startsWith(QLatin1Char('$')) ? v.mid(1).toInt(&ok, 16) : v.toInt(&ok, 10);
  if (!ok && (v.startsWith(QLatin1String("0x")) || v.startsWith(QLatin1String("0X"))))
    n = v.mid(2).toInt(&ok, 16);
  return ok ? n : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  const QString v = ReadString(section, key).trimmed();
  if (v.isEmpty()) return def;
  // Example: "TRUE" gives true and "2" gives true, while "yes" gives def.
  if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? n != 0 : def;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const {
  QString v = ReadString(section, key).trimmed();
  if (v.isEmpty()) return def;
  // A decimal comma is accepted: "1,5" reads as 1.5.
  v.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d : def;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
  std::lock_guard lock(m_mutex);
  const auto* s = findSection(section);
  return s && s->find(key);
}

bool IniFile::SectionExists(const QString& section) const {
  std::lock_guard lock(m_mutex);
  return findSection(section) != nullptr;
}

QStringList IniFile::ReadSection(const QString& section) const {
  std::lock_guard lock(m_mutex);
  QStringList keys;
  if (const auto* s = findSection(section))
    for (const auto& e : s->entries) keys << e.key;
  return keys;
}

QStringList IniFile::ReadSectionValues(const QString& section) const {
  std::lock_guard lock(m_mutex);
  QStringList lines;
  if (const auto* s = findSection(section))
    for (const auto& e : s->entries) lines << e.key + QLatin1Char('=') + e.value;
  return lines;
}

QStringList IniFile::ReadSections() const {
  std::lock_guard lock(m_mutex);
  QStringList names;
  for (const auto& s : m_sections) names << s.name;
  return names;
}

namespace {

bool hasLineBreak(const QString& s) {
  return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// A key survives a save and a reload only when the reader takes its line for
// a key line and gives the same name back: no line break, no "=", no blanks
// at either end, and not starting as a section or a comment line does.
bool keyFits(const QString& key) {
  // Example: " a" fails because of its blank, and "a=b" fails because a reload would split it into
  // key "a" and value "b".
  return !key.isEmpty() && !hasLineBreak(key) && !key.contains(QLatin1Char('=')) &&
         key.trimmed() == key && !key.startsWith(QLatin1Char('[')) && !key.startsWith(QLatin1Char(';'));
}

// A section name is read back trimmed from one line.
bool sectionFits(const QString& section) {
  return !hasLineBreak(section) && section.trimmed() == section;
}

}  // namespace

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  // Rejected input changes nothing and returns false; the check runs before the lock is taken.
  if (hasLineBreak(value) || !keyFits(key) || !sectionFits(section)) return false;
  std::lock_guard lock(m_mutex);
  Section& s = sectionFor(section);
  if (Entry* e = s.find(key)) {
    // Writing the same value again leaves the content unchanged and does not call the handler.
    if (e->value != value) {
      e->value = value;
      changedLocked();
    }
    return true;
  }
  s.add(key, value);
  changedLocked();
  return true;
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
  // Written as "1" or "0", which ReadBool reads back through its number branch.
  return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::WriteFloat(const QString& section, const QString& key, double value) {
  // QString::number is locale-independent: always a full stop.
  return WriteString(section, key, QString::number(value, 'g', 15));
}

void IniFile::DeleteKey(const QString& section, const QString& key) {
  std::lock_guard lock(m_mutex);
  // Deleting a key that is not there leaves the changed flag alone.
  if (auto* s = findSection(section); s && s->find(key)) {
    s->erase(key);
    changedLocked();
  }
}

void IniFile::EraseSection(const QString& section) {
  std::lock_guard lock(m_mutex);
  // setText and sectionFor always reuse a matching section, so no two names match and stopping at
  // the first one is enough.
  for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
    if (it->name.compare(section, Qt::CaseInsensitive) == 0) {
      m_sections.erase(it);
      changedLocked();
      return;
    }
  }
}

bool IniFile::isModified() const {
  std::lock_guard lock(m_mutex);
  return m_modified;
}

QString IniFile::toTextLocked() const {
  QString out;
  for (const auto& s : m_sections) {
    out += QLatin1Char('[') + s.name + QLatin1String("]\n");
    // Each section ends with a blank line, which setText skips on reload.
    for (const auto& e : s.entries) out += e.key + QLatin1Char('=') + e.value + QLatin1Char('\n');
    out += QLatin1Char('\n');
  }
  return out;
}

QString IniFile::toText() const {
  std::lock_guard lock(m_mutex);
  return toTextLocked();
}

bool IniFile::UpdateFile() {
  std::lock_guard lock(m_mutex);
  // With nothing changed or no file name, this reports success without touching the disk.
  if (!m_modified || m_fileName.isEmpty()) return true;
  // The byte-order mark written here is the one load strips.
  QByteArray data("\xEF\xBB\xBF");
  data += toTextLocked().toUtf8();
  // Written whole or not at all: a full disk keeps the old file as it was,
  // and the content stays marked changed for the next try.
  QString error;
  if (!WriteFileWhole(m_fileName, data, &error,
                      m_private ? QFileDevice::ReadOwner | QFileDevice::WriteOwner : QFileDevice::Permissions())) {
    m_lastError = error;
    return false;
  }
  m_lastError.clear();
  m_modified = false;
  return true;
}

QString IniFile::lastError() const {
  std::lock_guard lock(m_mutex);
  return m_lastError;
}

}  // namespace kv
