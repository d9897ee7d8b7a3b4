/*
 * Moves values between one IniFile section and the widgets found by object name under a root
 * widget. load finds the control for each BoundKey, reads the value with read according to the
 * key's kind, and applies it according to the widget's actual class; save does the reverse for one
 * key. The kind decides how the value is read and, for combo boxes, whether it is an index or a
 * caption. The widget's class chooses the setter or getter.
 */
#include "ui/binder/settings_binder.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include "core/ini_file.h"

namespace kv {

SettingsBinder::SettingsBinder(QWidget* root, QString section) : m_root(root), m_section(std::move(section)) {}

QWidget* SettingsBinder::control(const QString& name) const {
  // findChild searches only descendants, so the root is matched against the name separately.
  if (m_root->objectName() == name) return m_root;
  return m_root->findChild<QWidget*>(name);
}

void SettingsBinder::loadCheckBoxes(const IniFile& ini, const std::function<bool(const QString&)>& skip) const {
  const auto boxes = m_root->findChildren<QCheckBox*>();
  for (auto* box : boxes) {
    const QString name = box->objectName();
    // A box without a name has no key; skip lets callers leave boxes that are handled elsewhere.
    if (name.isEmpty() || (skip && skip(name))) continue;
    const QSignalBlocker block(box);
    box->setChecked(ini.ReadBool(m_section, name, false));
  }
}

QVariant SettingsBinder::read(const IniFile& ini, const QString& section, const BoundKey& k) {
  switch (k.kind) {
    case BindKind::Bool: return ini.ReadBool(section, k.key, k.def.toBool());
    case BindKind::Index:
    case BindKind::Integer: return ini.ReadInteger(section, k.key, k.def.toInt());
    case BindKind::Caption:
    case BindKind::Text: return ini.ReadString(section, k.key, k.def.toString());
  }
  // Reached only for a kind outside the enum, where the key's default is returned.
  return k.def;
}

QStringList SettingsBinder::load(const IniFile& ini, const std::vector<BoundKey>& keys) const {
  QStringList missing;
  for (const auto& k : keys) {
    QWidget* w = control(k.control.isEmpty() ? k.key : k.control);
    if (!w) {
      missing << k.key;
      continue;
    }
    const QSignalBlocker block(w);
    const QVariant v = read(ini, m_section, k);
    // Buttons are tested first, so check boxes and radio buttons always take the value as a bool.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->setChecked(v.toBool());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      if (k.kind == BindKind::Index) {
        const int i = v.toInt();
        // An index out of range falls back to the first item, or to -1 on an empty combo: a stored
        // 7 with 3 items selects 0.
        c->setCurrentIndex(i >= 0 && i < c->count() ? i : (c->count() > 0 ? 0 : -1));
      } else {
        // If the caption is not in the list, an editable combo shows it as edit text and any other
        // combo keeps its current item.
        const int i = c->findText(v.toString());
        if (i >= 0)
          c->setCurrentIndex(i);
        else if (c->isEditable())
          c->setEditText(v.toString());
      }
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setText(v.toString());
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      p->setPlainText(v.toString());
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
      s->setValue(v.toInt());
    } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
      sl->setValue(v.toInt());
    } else {
      // A control of a class with no setter here is also reported as missing.
      missing << k.key;
    }
  }
  return missing;
}

bool SettingsBinder::save(IniFile& ini, const BoundKey& k) const {
  QWidget* w = control(k.control.isEmpty() ? k.key : k.control);
  if (!w) return false;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return ini.WriteBool(m_section, k.key, b->isChecked());
  if (auto* c = qobject_cast<QComboBox*>(w))
    return k.kind == BindKind::Index ? ini.WriteInteger(m_section, k.key, c->currentIndex())
                                     : ini.WriteString(m_section, k.key, c->currentText());
  // Texts are stored as typed, blanks included.
  if (auto* e = qobject_cast<QLineEdit*>(w)) return ini.WriteString(m_section, k.key, e->text());
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return ini.WriteString(m_section, k.key, p->toPlainText());
  if (auto* s = qobject_cast<QSpinBox*>(w)) return ini.WriteInteger(m_section, k.key, s->value());
  if (auto* sl = qobject_cast<QAbstractSlider*>(w)) return ini.WriteInteger(m_section, k.key, sl->value());
  // A control of any other class writes nothing and returns false.
  return false;
}

bool SettingsBinder::saveCheckBox(IniFile& ini, const QString& name) const {
  // A missing control, or one that is not a button, gives false without writing anything.
  auto* box = qobject_cast<QAbstractButton*>(control(name));
  return box && ini.WriteBool(m_section, name, box->isChecked());
}

}  // namespace kv
