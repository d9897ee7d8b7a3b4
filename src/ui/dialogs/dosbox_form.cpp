/*
 * Builds a dialog with one control per DOSBox setting, grouped in boxes by section on a
 * three-column grid, plus a memo for the [autoexec] text. Each control gets the object name from
 * DosBoxControlName, and control() finds it again by that name, so reading, writing and defaults
 * all go through controlText and setControl. ReadDOSBoxConf loads the file into m_conf, fills the
 * controls and records in m_shown the text each control then shows. WriteDOSBoxConf compares the
 * controls against m_shown and writes only what differs, or what the file lacks. The constructor
 * shows the defaults and does not read the file.
 */
#include "ui/dialogs/dosbox_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/feedback.h"
#include "core/lang.h"
#include "ui/form_builder.h"

namespace kv {

namespace {

const char* const kGroups[] = {"sdl",   "dosbox",  "render",   "cpu",    "mixer", "midi", "sblaster",
                               "gus",   "speaker", "joystick", "serial", "dos",   "ipx"};

}  // namespace

TDOSBoxForm::TDOSBoxForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DOSBoxForm"));
  setWindowTitle(QStringLiteral("Settings DOSBox"));
  auto* outer = new QVBoxLayout(this);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* grid = new QGridLayout(body);
  int slot = 0;
  // slot counts the boxes. slot / 3 gives the row and slot % 3 the column, so the thirteen boxes
  // fill rows 0–3 and the thirteenth (slot 12) sits at row 4, column 0.
  for (const char* section : kGroups) {
    const QString sec = QLatin1String(section);
    auto* group = new QGroupBox(sec.toUpper(), body);
    group->setObjectName(QStringLiteral("grp") + sec.toUpper());
    auto* form = new QGridLayout(group);
    int row = 0;
    for (const DosBoxSetting& s : DosBoxSettings()) {
      if (s.section != sec) continue;
      // The object name is the only link between a setting and its control, because control()
      // looks it up with findChild.
      const QByteArray name = DosBoxControlName(s).toLatin1();
      QWidget* w = nullptr;
      switch (s.kind) {
        case DosBoxKind::Bool: w = MakeCheck(group, name.constData(), QString()); break;
        case DosBoxKind::Choice: w = MakeCombo(group, name.constData(), s.choices); break;
        case DosBoxKind::Number: w = MakeSpin(group, name.constData(), s.min, s.max, s.def.toInt()); break;
        case DosBoxKind::Text: w = MakeEdit(group, name.constData(), s.def); break;
      }
      auto* label = new QLabel(s.key, group);
      label->setToolTip(s.section + QLatin1Char('/') + s.key);
      form->addWidget(label, row, 0);
      form->addWidget(w, row, 1);
      ++row;
    }
    grid->addWidget(group, slot / 3, slot % 3, Qt::AlignTop);
    ++slot;
  }
  auto* auto_ = new QGroupBox(QStringLiteral("AUTOEXEC"), body);
  auto_->setObjectName(QStringLiteral("grpAUTOEXEC"));
  auto* autoLay = new QVBoxLayout(auto_);
  auto* memo = MakeMemo(auto_, "mmoAUTOEXEC");
  memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  autoLay->addWidget(memo);
  // AUTOEXEC takes the next slot (13, which is row 4, column 1) and spans 3 - 1 = 2 columns,
  // filling the rest of that row.
  grid->addWidget(auto_, slot / 3, slot % 3, 1, 3 - slot % 3);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  auto* links = new QHBoxLayout;
  const std::pair<QString, const char*> docs[] = {
      {QStringLiteral("Dosbox.conf"), "https://www.dosbox.com/wiki/Dosbox.conf"},
      {LangStr(836, QStringLiteral("Command Line")), "https://www.dosbox.com/wiki/Usage"},
      {LangStr(837, QStringLiteral("DOS Commands")), "https://www.dosbox.com/wiki/Commands"},
  };
  for (const auto& [text, url] : docs) {
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(url), text.toHtmlEscaped()), this);
    l->setOpenExternalLinks(true);
    links->addWidget(l);
  }
  links->addStretch(1);
  auto* btnDef = MakeButton(this, "btnDef", LangStr(483, QStringLiteral("Default")));
  auto* btn1 = MakeButton(this, "btn1", LangStr(82, QStringLiteral("Save")));
  auto* btnCancel = MakeButton(this, "btnCancel", LangStr(87, QStringLiteral("Cancel")));
  links->addWidget(btnDef);
  links->addWidget(btn1);
  links->addWidget(btnCancel);
  outer->addLayout(links);
  connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnDef, &QPushButton::clicked, this, [this] { btnDefClick(); });
  // The design values are the defaults: what a missing file shows.
  btnDefClick();
  resize(1000, 700);
}

QWidget* TDOSBoxForm::control(const DosBoxSetting& s) const { return findChild<QWidget*>(DosBoxControlName(s)); }

QString TDOSBoxForm::controlText(const DosBoxSetting& s) const {
  QWidget* w = control(s);
  switch (s.kind) {
    // Booleans are written as "true" or "false". setControl treats any text other than exactly
    // "true" as unchecked.
    case DosBoxKind::Bool: return qobject_cast<QCheckBox*>(w)->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    case DosBoxKind::Choice: return qobject_cast<QComboBox*>(w)->currentText();
    case DosBoxKind::Number: return QString::number(qobject_cast<QSpinBox*>(w)->value());
    case DosBoxKind::Text: return qobject_cast<QLineEdit*>(w)->text();
  }
  return {};
}

void TDOSBoxForm::setControl(const DosBoxSetting& s, const QString& text) {
  QWidget* w = control(s);
  switch (s.kind) {
    case DosBoxKind::Bool: qobject_cast<QCheckBox*>(w)->setChecked(text == QLatin1String("true")); break;
    case DosBoxKind::Choice: {
      auto* c = qobject_cast<QComboBox*>(w);
      // MatchFixedString makes the lookup case-insensitive. A value that is not in the list gives
      // index -1, which leaves the combo empty. That empty text is what m_shown records, so an
      // unchanged write keeps the file's own value.
      c->setCurrentIndex(c->findText(text, Qt::MatchFixedString));
      break;
    }
    case DosBoxKind::Number: {
      bool ok = false;
      const int v = text.toInt(&ok);
      // Text that is not a number falls back to the setting's default. QSpinBox clamps the value
      // to the range set up in the constructor.
      qobject_cast<QSpinBox*>(w)->setValue(ok ? v : s.def.toInt());
      break;
    }
    case DosBoxKind::Text: qobject_cast<QLineEdit*>(w)->setText(text); break;
  }
}

void TDOSBoxForm::ReadDOSBoxConf() {
  // Cleared first, so a failed read leaves nothing recorded and the next write sends every
  // control's value.
  m_shown.clear();
  const QString path = DosBoxConfPath();
  QString error;
  // On failure the controls keep whatever they showed before, which is the defaults if nothing was
  // read yet.
  m_fileExisted = m_conf.load(path, &error);
  if (!m_fileExisted) {
    AddLog(QStringLiteral("ReadDOSBoxConf: ") + error);
    return;
  }
  for (const DosBoxSetting& s : DosBoxSettings()) {
    setControl(s, m_conf.value(s.section, s.key, s.def));
    m_shown.insert(DosBoxControlName(s), controlText(s));
  }
  findChild<QPlainTextEdit*>(QStringLiteral("mmoAUTOEXEC"))->setPlainText(m_conf.autoexec());
}

bool TDOSBoxForm::WriteDOSBoxConf() {
  const QString path = DosBoxConfPath();
  // A value that is unchanged since reading keeps its line, so that values
  // the window cannot show (a choice it does not offer, a number with a
  // unit) are not replaced by what the control happens to show.
  for (const DosBoxSetting& s : DosBoxSettings()) {
    const QString name = DosBoxControlName(s);
    const QString text = controlText(s);
    // A value is skipped only if the file has the key, the control was filled by a read, and its
    // text still matches. A key the file lacks is written even when unchanged.
    if (m_conf.hasValue(s.section, s.key) && m_shown.contains(name) && m_shown.value(name) == text) continue;
    m_conf.setValue(s.section, s.key, text);
  }
  m_conf.setAutoexec(findChild<QPlainTextEdit*>(QStringLiteral("mmoAUTOEXEC"))->toPlainText());
  // The file is not saved when nothing changed and it already exists. A file that was missing is
  // always written.
  if (!m_conf.isModified() && m_fileExisted) return true;
  // The folder is created first, so the save can succeed where CFG does not exist yet.
  QDir().mkpath(QFileInfo(path).path());
  QString error;
  if (!m_conf.save(path, &error)) {
    AddLog(LangStr(1123, QStringLiteral("The DOSBox settings were not saved to \"%S%\"; the file keeps its earlier content"))
               .replace(QLatin1String("%S%"), QDir::toNativeSeparators(path)) +
           QStringLiteral(": ") + error);
    return false;
  }
  // After a successful save, m_shown is refreshed, so the next write treats the values just saved
  // as unchanged.
  m_fileExisted = true;
  for (const DosBoxSetting& s : DosBoxSettings()) m_shown.insert(DosBoxControlName(s), controlText(s));
  return true;
}

void TDOSBoxForm::btn1Click() {
  WriteDOSBoxConf();
  close();
}

void TDOSBoxForm::btnCancelClick() { close(); }

void TDOSBoxForm::btnDefClick() {
  // Only the controls change; m_conf and m_shown stay as read. A Save after Default therefore
  // writes each value that now differs from what was read.
  for (const DosBoxSetting& s : DosBoxSettings()) setControl(s, s.def);
}

}  // namespace kv
