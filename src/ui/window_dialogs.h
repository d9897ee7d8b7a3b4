#pragma once
// WindowDialogs: the window side of the small modal dialogs that core
// routines ask for through DialogProvider (core/dialogs.h): the folder browse
// (the standard file dialog in folder mode), "file exists" (SaveAsDialog) and
// the rename of a game file (RenameItem). The last two are small dialogs built
// at run time: an edit box with the name and two captioned buttons with the
// hand cursor. Every dialog is application-modal and owned by the main
// window, which creates this object and installs it with setDialogProvider.
// In unattended runs (KV_NO_MODAL set) no dialog opens and each counts as
// cancelled, as the message boxes do. Main thread only.
#include <QPointer>

#include "core/dialogs.h"

class QWidget;

namespace kv {

class WindowDialogs final : public DialogProvider {
 public:
  // owner: the window the dialogs are centred on and block (the main window).
  explicit WindowDialogs(QWidget* owner);

  bool browseFolder(const BrowseFolderPrompt& prompt, QString& folder) override;
  FileExistsAnswer fileExists(const FileExistsPrompt& prompt, QString& name) override;
  bool renameDialog(const RenamePrompt& prompt, QString& name) override;

  // Object names of the run-time dialogs and their controls (skins and
  // tests find them by these).
  static constexpr const char* kFileExistsName = "frmFileExists";
  static constexpr const char* kRenameName = "frmRename";
  static constexpr const char* kNameEdit = "edtName";
  static constexpr const char* kRenameButton = "btnRename";
  static constexpr const char* kOverwriteButton = "btnOverwrite";
  static constexpr const char* kCancelButton = "btnCancel";

 private:
  QWidget* owner() const;

  QPointer<QWidget> m_owner;
};

}  // namespace kv
