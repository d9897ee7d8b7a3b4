#pragma once
// File and folder routines shared by every subsystem: name cleaning, size
// texts, measuring, counting, clearing and copying folder trees, byte-wise
// joining and cutting of files, and the folder-browse and "file exists"
// dialogs (through core/dialogs.h). No state between calls. The tree walkers
// never follow a symbolic link found inside the folder they walk: a link is
// counted, deleted or copied as the link itself. Routines that drive the
// bars or open dialogs are meant for the main thread; the rest run anywhere.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kv {

// Raised by FileSizeOf when the file cannot be opened.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

// The nine characters that cannot stand in a file name: * | \ / : " < > ?
inline const QString kBadFileChars = QStringLiteral("*|\\/:\"<>?");

// The folder with one trailing "/" (added when missing).
inline QString withSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Bad characters become blanks, runs of blanks one blank, then trimmed.
QString CleanFileName(const QString& s);
bool HasBadChars(const QString& s);
// Removes every "<...>" tag; a "<" without a ">" after it is left.
QString StripTags(const QString& s);
// Replaces the last extension of the name (ext includes its full stop or is empty).
QString ChangeExt(const QString& name, const QString& ext);
// Moves the file to the same name with extension ext unless it already has
// it (letter case aside); returns the path the file now has.
QString RenameToExt(const QString& path, const QString& ext);
// Size of the file; throws FileError when it cannot be opened.
qint64 FileSizeOf(const QString& path);
// Bytes of the files in folder; recursive = 1 adds sub-folders whose names
// do not begin with ".".
qint64 DirSize(const QString& folder, int recursive);
// Non-folder entries matching mask (wildcards, letter case aside), at every
// level; a missing folder counts 0.
int CountFilesInDir(const QString& folder, const QString& mask);
// "1.5 Kb", "1023 b", ... up to Pb.
QString ShortSize(double bytes);
// "1.5 MB", "1024 bytes", "1 KB (1025)" with withBytes; empty and "0" stay;
// text that is not a number is returned unchanged.
QString FormatSize(const QString& number, bool withBytes);

// Deletes everything under folder (and folder itself when removeFolder);
// true when nothing failed (also for a missing folder). Stops on AbortFlag
// (then false). A folder given as a symbolic link is not emptied: only the
// link itself is removed, and only when removeFolder is set.
bool ClearDir(const QString& folder, bool removeFolder);
// ClearDir with the main progress bar and errors reported; returns the
// number of files deleted.
int doFullRemoveDir(const QString& folder, bool removeFolder);
// Counts, logs prefix + "Found files: n ... Deleting", then doFullRemoveDir;
// returns the number of files found.
int DeleteDirWithLog(const QString& folder, bool removeFolder, const QString& prefix);
// Empties the temporary folder (the folder stays).
void ClearTemp();

// Byte copy with the second progress bar and a status text; true when the
// whole file was copied (a failed copy leaves no partial target).
bool CopyFileWithBar(const QString& source, const QString& target);
// The same; error (when given) receives the reason of a failure (a full
// disk named as such), which is then not logged.
bool CopyFileWithBar(const QString& source, const QString& target, QString* error);
// Recursive copy of a folder's content into target (created when missing).
void CopyDir(const QString& source, const QString& target, bool withBar);
// Copies a stored (not archived) game file or folder into targetFolder.
void NoArchProc(bool archived, const QString& source, const QString& targetFolder);
// Joins files of the temporary folder, in list order, into TEMP/targetName.
bool AppendFiles(const QStringList& names, const QString& targetName);
// Writes length bytes from offset of source to target; false when source is shorter.
bool SeporatePRGCHR(const QString& source, const QString& target, qint64 offset, qint64 length);

// The folder-browse dialog; true with folder set when the user chose one.
bool BrowseFolder(const QString& title, const QString& root, QString& folder, bool editBox,
                  bool includeFiles, bool newFolderButton);
// Asks for another name (or leave to overwrite) while path exists; returns
// the free path, or empty when the dialog was closed. archiveMode edits the
// name without ".7z" and adds it back.
QString SaveAsDialog(const QString& path, bool archiveMode);

}  // namespace kv
