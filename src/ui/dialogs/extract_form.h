#pragma once
// TExtractForm: the extraction-options window of the archive menu's extract
// command. Its check boxes and the split count are settings of the profile:
// a click on a box writes that box's state under its name (only once the
// settings were loaded), a change of the count writes ExtractDivide. Extract
// closes it; Cancel (or any other close) sets the stop flag so that the
// opener extracts nothing. Created by the archive menu owned by the main
// window, shown modally and freed by its opener; main thread only.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TExtractForm final : public QDialog {
  Q_OBJECT
 public:
  // The check boxes in the order of the extraction options (TCFG::b).
  static constexpr const char* kOptionBoxes[] = {"chkExtractDivide", "chkExtractNoForOne", "chkExtractSubDir",
                                                 "chkExtractAlphabet", "chkExtractNoSup"};

  explicit TExtractForm(QWidget* parent = nullptr);

  // Ticks each box from its own settings key and fills the count.
  void loadSettings();
  // Shows the N8 option (NES) and the warning about files already in the folder.
  void setOptionsShown(bool n8, bool folderHoldsFiles);
  bool deleteFirst() const;

  void chkClick(QCheckBox* box);
  void edtExtractDivideChange();
  void btnExtractClick();
  void btnExtractCancelClick();

 protected:
  void reject() override;

 private:
  QCheckBox* addBox(const char* name);

  QLineEdit* m_divide = nullptr;
  QLabel* m_lblDelete = nullptr;
  QCheckBox* m_chkDelete = nullptr;
  QCheckBox* m_chkNoSup = nullptr;
};

}  // namespace kv
