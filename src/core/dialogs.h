#pragma once
// The small modal dialogs that core routines need (folder browse, "file
// exists", rename). The main window implements DialogProvider; tests install
// a fake that answers. Core code calls the provider through the functions
// below, which run it on the main thread.
#include <QString>

namespace kv {

// The folder-browse dialog.
struct BrowseFolderPrompt {
  QString title;
  QString root;          // dialog root, empty = none
  QString folder;        // folder selected at start (empty when it does not exist)
  bool editBox = false;  // show an edit box with the folder's name
  bool includeFiles = false;
  bool newFolderButton = false;
};

// The "file exists" dialog: an edit box with the name, "Rename" and "Overwrite".
struct FileExistsPrompt {
  QString title;  // text 232 with the name
  QString name;   // text of the edit box
  QString renameCaption;
  QString overwriteCaption;
};
enum class FileExistsAnswer : int { Rename, Overwrite, Closed };

// The rename dialog of a game file: an edit box, "Rename" and "Cancel".
struct RenamePrompt {
  QString title;
  QString name;  // text of the edit box
  QString renameCaption;
  QString cancelCaption;
  int x = 0, y = 0;  // screen position; both 0 = near the mouse cursor
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // Returns true with the chosen folder (at most 260 characters) when one was chosen.
  virtual bool browseFolder(const BrowseFolderPrompt& prompt, QString& folder) = 0;
  // On Rename, name holds the edit box's text.
  virtual FileExistsAnswer fileExists(const FileExistsPrompt& prompt, QString& name) = 0;
  // Returns true on "Rename" with name holding the edit box's text.
  virtual bool renameDialog(const RenamePrompt& prompt, QString& name) = 0;
};

void setDialogProvider(DialogProvider* provider);
DialogProvider* dialogProvider();

// Each runs the provider's dialog on the main thread; without a provider the
// dialog counts as cancelled.
bool AskBrowseFolder(const BrowseFolderPrompt& prompt, QString& folder);
FileExistsAnswer AskFileExists(const FileExistsPrompt& prompt, QString& name);
bool AskRename(const RenamePrompt& prompt, QString& name);

}  // namespace kv
