#pragma once
// TDOSBoxForm: the DOSBox configuration window. Shows each setting of
// CFG/dosbox.conf as one control and the [autoexec] text as a memo; Save
// writes back only what the user changed (values the window does not offer
// and the rest of the file stay as they were). Created by the emulators
// tab's configure button for the MS-DOS platform, shown modally and freed
// when closed; main thread only.
#include <QDialog>
#include <QHash>

#include "core/dosbox_conf.h"

namespace kv {

class TDOSBoxForm final : public QDialog {
  Q_OBJECT
 public:
  explicit TDOSBoxForm(QWidget* parent = nullptr);

  // Loads CFG/dosbox.conf into the controls.
  void ReadDOSBoxConf();
  // Writes the controls back into CFG/dosbox.conf; false on failure.
  bool WriteDOSBoxConf();

  void btn1Click();
  void btnCancelClick();
  void btnDefClick();

 private:
  // The control's value as the file writes it.
  QString controlText(const DosBoxSetting& s) const;
  void setControl(const DosBoxSetting& s, const QString& text);
  QWidget* control(const DosBoxSetting& s) const;

  DosBoxConf m_conf;
  bool m_fileExisted = false;
  QHash<QString, QString> m_shown;  // control name -> its text after reading
};

}  // namespace kv
