/*
 * Builds the extraction-options window and keeps its choices in the profile's settings. addBox
 * makes each check box and wires its click to chkClick, which writes the box's state under the
 * box's object name. loadSettings reads those keys back and the count edit is saved as
 * ExtractDivide on each edit. Extract accepts the dialog; every other way out goes through reject,
 * which raises the stop flag for the opener.
 */
#include "ui/dialogs/extract_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/globals.h"
#include "core/ini_file.h"

namespace kv {

TExtractForm::TExtractForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmExtract"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* lay = new QVBoxLayout(this);
  auto* divideRow = new QHBoxLayout;
  divideRow->addWidget(addBox("chkExtractDivide"));
  // Starts at 254, the same default loadSettings uses when the key is absent.
  m_divide = new QLineEdit(QStringLiteral("254"), this);
  m_divide->setObjectName(QStringLiteral("edtExtractDivide"));
  // The validator limits typed values to 1..1000000 but lets an empty or partial text stand while
  // editing.
  m_divide->setValidator(new QIntValidator(1, 1000000, m_divide));
  m_divide->setMaximumWidth(60);
  divideRow->addWidget(m_divide);
  divideRow->addStretch(1);
  lay->addWidget(addBox("chkExtractSubDir"));
  lay->addWidget(addBox("chkExtractNoForOne"));
  lay->addWidget(addBox("chkExtractAlphabet"));
  lay->addLayout(divideRow);
  m_chkNoSup = addBox("chkExtractNoSup");
  lay->addWidget(m_chkNoSup);
  m_lblDelete = new QLabel(this);
  m_lblDelete->setObjectName(QStringLiteral("lblDelete"));
  m_lblDelete->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
  lay->addWidget(m_lblDelete);
  m_chkDelete = addBox("chkDelete");
  lay->addWidget(m_chkDelete);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(this);
  ok->setObjectName(QStringLiteral("btnExtract"));
  ok->setCursor(Qt::PointingHandCursor);
  ok->setDefault(true);
  auto* cancel = new QPushButton(this);
  cancel->setObjectName(QStringLiteral("btnExtractCancel"));
  cancel->setCursor(Qt::PointingHandCursor);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TExtractForm::btnExtractClick);
  connect(cancel, &QPushButton::clicked, this, &TExtractForm::btnExtractCancelClick);
  connect(m_divide, &QLineEdit::textEdited, this, &TExtractForm::edtExtractDivideChange);
}

QCheckBox* TExtractForm::addBox(const char* name) {
  auto* box = new QCheckBox(this);
  box->setObjectName(QLatin1String(name));
  // The lambda captures the box so chkClick knows which key to write.
  connect(box, &QCheckBox::clicked, this, [this, box] { chkClick(box); });
  return box;
}

void TExtractForm::loadSettings() {
  for (QCheckBox* box : findChildren<QCheckBox*>()) {
    // Signals of each box are blocked while it is set from the settings.
    const QSignalBlocker block(box);
    // With no settings file every box starts unticked.
    box->setChecked(SettingsIni && SettingsIni->ReadBool(kSettings, box->objectName(), false));
  }
  const QSignalBlocker block(m_divide);
  m_divide->setText(QString::number(SettingsIni ? SettingsIni->ReadInteger(kSettings, QStringLiteral("ExtractDivide"), 254)
                                                : 254));
}

// Hidden boxes keep their loaded state; adjustSize shrinks or grows the window to the rows now
// shown.
void TExtractForm::setOptionsShown(bool n8, bool folderHoldsFiles) {
  m_chkNoSup->setVisible(n8);
  m_lblDelete->setVisible(folderHoldsFiles);
  m_chkDelete->setVisible(folderHoldsFiles);
  adjustSize();
}

// chkDelete is also ticked from its stored key by loadSettings, so a stored tick only counts while
// the warning rows are shown.
bool TExtractForm::deleteFirst() const { return !m_chkDelete->isHidden() && m_chkDelete->isChecked(); }

void TExtractForm::chkClick(QCheckBox* box) {
  // Nothing is written before the settings are loaded.
  if (!ParamsLoaded || !SettingsIni || !box) return;
  SettingsIni->WriteBool(kSettings, box->objectName(), box->isChecked());
}

void TExtractForm::edtExtractDivideChange() {
  if (!SettingsIni) return;
  bool ok = false;
  const int n = m_divide->text().trimmed().toInt(&ok);
  // Text that is not a number, such as an empty edit, writes nothing and the stored count stays.
  if (ok) SettingsIni->WriteInteger(kSettings, QStringLiteral("ExtractDivide"), n);
}

void TExtractForm::btnExtractClick() {
  accept();
}

void TExtractForm::btnExtractCancelClick() { reject(); }

// QDialog routes Esc and the title-bar close to reject, so every close but Extract sets AbortFlag.
void TExtractForm::reject() {
  // Closing the window without Extract extracts nothing.
  AbortFlag = true;
  QDialog::reject();
}

}  // namespace kv
