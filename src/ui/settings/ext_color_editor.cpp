/*
 * Builds, stores and edits the file-extension colour rules. The free functions turn one rule into
 * "extension|colour|y" or "n", and the whole list into a "*"-joined string and back.
 * ExtColorEditor drives the add and edit controls. A click on btnExtColor either appends a rule
 * or, after the menu's Edit has loaded a rule into the controls and set m_editing, replaces that
 * rule. Each change writes the whole list to the settings file, refills lbExtColor and emits
 * listsRepaint. While a rule is being edited, the list and its pop-up menu stay off until endEdit
 * restores them.
 */
#include "ui/settings/ext_color_editor.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/presentation/list_presentation.h"

namespace kv {

namespace {

// Either character would split the rule apart when the stored list is read back.
bool breaksList(const QString& part) { return part.contains(QLatin1Char('|')) || part.contains(QLatin1Char('*')); }

// The colour of a colour list's selected item as the rules store it.
QString comboColorText(const QComboBox* c) {
  // With no combo or no selected item the colour is empty, and MakeExtColorRule then rejects the
  // rule.
  if (!c || c->currentIndex() < 0) return {};
  const QString data = c->currentData().toString();
  // An item that carries no data is taken by its shown text.
  return data.isEmpty() ? c->currentText() : data;
}

}  // namespace

QString MakeExtColorRule(const QString& extension, const QString& colour, bool bold) {
  // Only the extension is trimmed; for example " .nes ", "red" and bold off give ".nes|red|n".
  const QString e = extension.trimmed();
  if (e.isEmpty() || colour.isEmpty() || breaksList(e) || breaksList(colour)) return {};
  return e + QLatin1Char('|') + colour + QLatin1Char('|') + (bold ? QLatin1Char('y') : QLatin1Char('n'));
}

QString JoinExtColors(const QStringList& rules) {
  QStringList kept;
  for (const QString& r : rules)
    if (!r.isEmpty()) kept << r;
  // Empty rules are dropped, so the join never produces "**" or a trailing "*".
  return kept.join(QLatin1Char('*'));
}

// An empty stored string gives an empty list, not one empty rule.
QStringList SplitExtColors(const QString& stored) { return stored.split(QLatin1Char('*'), Qt::SkipEmptyParts); }

void ShowExtColorAddButton(QAbstractButton* button) {
  if (!button) return;
  SetImageIndex(button, 19);
  // The standard icon is set after the image index, so this icon is the one shown.
  button->setIcon(StandardIcon(QStyle::SP_FileDialogNewFolder));
}

ExtColorEditor::ExtColorEditor(QWidget* root) : QObject(root), m_root(root) {}

template <typename T>
T* ExtColorEditor::named(const char* name) const {
  return FindNamedAs<T>(m_root, QLatin1String(name));
}

void ExtColorEditor::connectControls() {
  if (auto* b = named<QAbstractButton>("btnExtColor"))
    connect(b, &QAbstractButton::clicked, this, &ExtColorEditor::btnExtColorClick);
  // Both menu items share one handler, which tells them apart by object name.
  for (const char* n : {"mnuExtColorDelete", "mnuExtColorEdit"})
    if (auto* a = named<QAction>(n)) connect(a, &QAction::triggered, this, [this, a] { mnuExtColorClick(a); });
}

void ExtColorEditor::fillList() { FillExtColorList(m_root); }

void ExtColorEditor::store() {
  // With no settings file open nothing is written, but the list is still refilled.
  if (SettingsIni) SettingsIni->WriteString(kSettings, QStringLiteral("extcolor"), JoinExtColors(ExtColors));
  fillList();
}

void ExtColorEditor::endEdit() {
  m_editing = -1;
  if (auto* list = named<QListWidget>("lbExtColor")) {
    list->setEnabled(true);
    // Restores the pop-up menu that mnuExtColorClick turned off while a rule was being edited.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
  }
  if (auto* b = named<QAbstractButton>("btnExtColor")) {
    ShowExtColorAddButton(b);
    b->setToolTip(LangStr(84, QStringLiteral("Add")));
  }
}

void ExtColorEditor::btnExtColorClick() {
  auto* edit = named<QLineEdit>("edtExtColor");
  auto* colour = named<QComboBox>("cbbExtColorColor");
  auto* bold = named<QCheckBox>("chkExtColorBold");
  // A blank extension is ignored without a message.
  if (!edit || edit->text().trimmed().isEmpty()) return;
  const QString rule = MakeExtColorRule(edit->text(), comboColorText(colour), bold && bold->isChecked());
  if (rule.isEmpty()) {
    // "|" and "*" separate the stored rules: such an extension cannot be kept.
    sMsg(LangStr(1491, QStringLiteral("The extension %S% cannot be coloured: it holds | or *"))
             .replace(QLatin1String("%S%"), edit->text().trimmed()));
    return;
  }
  // Only an index inside ExtColors replaces a rule; any other value appends a new one.
  if (m_editing >= 0 && m_editing < ExtColors.size()) {
    ExtColors[m_editing] = rule;
    // Edit mode ends before store(), so the list is enabled again when it is refilled.
    endEdit();
  } else {
    ExtColors << rule;
  }
  store();
  edit->clear();
  if (bold) bold->setChecked(false);
  // The colour choice goes back to the first item for the next rule.
  if (colour) colour->setCurrentIndex(0);
  Q_EMIT listsRepaint();
}

void ExtColorEditor::mnuExtColorClick(QObject* item) {
  auto* list = named<QListWidget>("lbExtColor");
  if (!item || !list) return;
  const int row = list->currentRow();
  // If no row is selected (-1), or the row lies past the rules, nothing happens.
  if (row < 0 || row >= ExtColors.size()) return;
  if (item->objectName() == QLatin1String("mnuExtColorDelete")) {
    ExtColors.removeAt(row);
    store();
    Q_EMIT listsRepaint();
    return;
  }
  // A rule such as "nes|red|y" splits into three parts. value() returns an empty string for a
  // missing part, so a short rule loads blanks.
  const QStringList parts = ExtColors.at(row).split(QLatin1Char('|'));
  if (auto* edit = named<QLineEdit>("edtExtColor")) edit->setText(parts.value(0));
  if (auto* colour = named<QComboBox>("cbbExtColorColor")) {
    // Saving without picking another colour keeps the rule's own.
    const QString text = parts.value(1);
    // A colour that is not in the list but parses is appended with itself as data, for example
    // "#123456", so comboColorText returns it unchanged on save.
    int i = colour->findData(text);
    if (i < 0 && ParseColor(text).isValid()) {
      colour->addItem(text, text);
      i = colour->count() - 1;
    }
    if (i >= 0) colour->setCurrentIndex(i);
  }
  if (auto* bold = named<QCheckBox>("chkExtColorBold")) bold->setChecked(parts.value(2) == QLatin1String("y"));
  // From here on, the next btnExtColor click replaces this row.
  m_editing = row;
  if (auto* b = named<QAbstractButton>("btnExtColor")) {
    SetImageIndex(b, 23);
    b->setToolTip(LangStr(126, QStringLiteral("Edit")));
  }
  // The list is locked so the row being edited cannot be reselected or deleted before it is saved.
  list->setEnabled(false);
  list->setContextMenuPolicy(Qt::NoContextMenu);
}

}  // namespace kv
