#pragma once
// TRomInfoForm: the small ROM information window of the file menu. Shows
// the header of one file as two HTML labels inside the "Information" group,
// with "OK" and "Close". Created modal by the file menu for one file and
// freed when closed; main thread.
#include <QDialog>

#include "core/rom_header.h"

class QLabel;

namespace kv {

class TRomInfoForm final : public QDialog {
  Q_OBJECT
 public:
  // title: the list item's caption + " [" + platform code + "]".
  TRomInfoForm(QWidget* owner, const QString& title, const RomHeaderTexts& texts);

  static constexpr const char* kName = "frmRomInfo";
  static constexpr const char* kFirstLabel = "lblRomInfo";
  static constexpr const char* kSecondLabel = "lblRomInfo2";
  static constexpr const char* kOkButton = "btnRomInfoOK";
  static constexpr const char* kCloseButton = "btnRomInfoClose";
  // The result of "Close" (the dialog's Close answer).
  static constexpr int kCloseResult = 8;
};

// The header of the file in the ROM information window (modal), centred on
// owner. Throws FileError when the file cannot be opened.
void ShowRomHeader(QWidget* owner, const QString& file, const QString& caption, int platform);

}  // namespace kv
