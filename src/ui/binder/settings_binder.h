#pragma once
// SettingsBinder: reads and writes the settings of a window's controls by
// object name, once for every kind of control. Loading blocks the controls'
// signals, so it never fires a handler (a profile switch starts no job).
// Main thread only.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace kv {

class IniFile;

// How a key's value reaches its control.
enum class BindKind : std::uint8_t {
  Bool,     // check box, radio button: "1"/"0"
  Index,    // combo box item index
  Caption,  // combo box: the item with this caption (or the edit text)
  Text,     // line edit, plain text
  Integer,  // spin box, slider, line edit holding a number
};

struct BoundKey {
  QString key;      // [settings] key
  QString control;  // object name of the control (empty: the key itself)
  BindKind kind;
  QVariant def;     // default when the key is missing or unreadable
};

class SettingsBinder final {
 public:
  explicit SettingsBinder(QWidget* root, QString section = QStringLiteral("settings"));

  // Every check box under root, keyed by its own name, default false;
  // names for which skip(name) holds are left alone.
  void loadCheckBoxes(const IniFile& ini, const std::function<bool(const QString&)>& skip = {}) const;
  // The keys of a table into their controls; returns the keys whose control
  // does not exist.
  QStringList load(const IniFile& ini, const std::vector<BoundKey>& keys) const;
  // The value a key would give its control (for globals fed from the same key).
  static QVariant read(const IniFile& ini, const QString& section, const BoundKey& k);

  // Writes one control's value under its key (handlers call this after the
  // settings are loaded).
  bool save(IniFile& ini, const BoundKey& k) const;
  bool saveCheckBox(IniFile& ini, const QString& name) const;

  QWidget* control(const QString& name) const;

 private:
  QWidget* m_root;
  QString m_section;
};

}  // namespace kv
