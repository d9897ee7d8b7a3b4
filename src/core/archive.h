#pragma once
// Archives. Listing, extracting and reading members run in process over
// libarchive; creating archives and renaming, removing or replacing members
// run the 7-Zip tool (7zz) with an argument list. Large extractions from 7z
// archives also run 7zz, whose LZMA2 decoder works on several threads (the
// names are listed and checked in process first, and its output is checked
// again before it is moved into place). Every member name is put
// through the member-path check before anything is written, extraction
// writes into a work folder inside the destination and moves the result into
// place only when all of it was written, and every operation reports to
// ArchiveProgress (ArchivePercent; stop on AbortFlag). All functions run on
// the calling thread (main thread or a worker) and reach the screen only
// through the feedback routines and core/dialogs.h.
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "core/member_path.h"

namespace kv {

// One member as listed.
struct ArchiveItem {
  QString name;  // path inside the archive as stored, "/"-separated
  MemberKind kind = MemberKind::File;
  qint64 size = 0;
  bool isDir() const { return kind == MemberKind::Directory; }
};

enum class ArchiveStatus : int { Ok, Cancelled, Failed };

struct ArchiveResult {
  ArchiveStatus status = ArchiveStatus::Ok;
  QString error;  // set when Failed
  // The reason in the user's language where the program has its own words
  // for it (a damaged archive, a full disk); empty otherwise.
  QString said;
  bool ok() const { return status == ArchiveStatus::Ok; }
};

// The progress handler of every archive operation: ArchivePercent = value *
// 100 / maximum (0 when maximum is 0). Returns false when the operation must
// stop: AbortFlag is set and the operation extracts or creates (an update of
// an existing archive is not cancelled halfway).
bool ArchiveProgress(qint64 value, qint64 maximum, bool cancellable = true);

// Members in archive order.
ArchiveResult ListArchive(const QString& archive, QVector<ArchiveItem>& items);

struct ExtractRequest {
  // Members to extract; every member when not set.
  std::function<bool(const ArchiveItem&)> select;
  // Path under the destination for a selected member (given its clean path);
  // the clean path itself when not set. The result goes through the
  // member-path check as well.
  std::function<QString(const QString& cleanPath)> outputName;
  // Selected members of a 7z archive that hold at least this many bytes in
  // all are extracted by 7zz; below it, or at -1, in process.
  qint64 toolFromBytes = kToolExtractBytes;
  static constexpr qint64 kToolExtractBytes = qint64(64) << 20;
  // A copy the user keeps: every extracted file is read back and checked
  // against the CRC the 7z headers name, and synced with the folders that
  // name it, before the call returns. Off for copies made only to be read
  // once, such as a game unpacked to start it (the archive's own CRCs are
  // checked while it is read either way).
  bool durable = true;
};

// Extracts into dest (created when missing, sub-folders created). A member
// that fails the member-path check (or is a link or a device) fails the whole
// run before anything is written. Every member is written whole: a write
// that fails (a full disk), any warning of the archive library (a CRC that
// fails), a tool's non-zero exit, or (for a durable request) a file read
// back whose CRC-32 differs from the one the 7z headers name fails the run, with the reason in the user's
// language (DamagedArchiveText, UnpackFailedText). A cancelled or failed
// run leaves nothing under the final names.
ArchiveResult ExtractArchive(const QString& archive, const QString& dest, const ExtractRequest& request = {});

// True when dest already holds what request would extract from the archive,
// so that it need not be extracted again: every selected file member stands
// at its output path as a regular file (not a link) of the size and CRC-32
// the archive's 7z headers name for it, and every selected folder as a
// folder. False when the headers cannot be read or name no CRC, and when a
// file is missing or differs: a file of the same name from another archive
// is not this archive's member.
bool HoldsExtractedCopy(const QString& archive, const QString& dest, const ExtractRequest& request);

// Checks a folder that a tool has extracted into, without following links:
// it holds only regular files and folders, every relative path passes the
// member-path check, the files are exactly the keys of files with their
// sizes, and every folder is in dirs. Names are compared in Unicode's
// composed form (files and dirs are given composed). why (when given)
// receives the reason; onDisk (when given) maps each file's composed path
// to its path as it is on disk.
bool CheckExtractedTree(const QString& folder, const QHash<QString, qint64>& files, const QSet<QString>& dirs,
                        QString* why = nullptr, QHash<QString, QString>* onDisk = nullptr);

// Reads one file member (exact path) into memory.
ArchiveResult ReadArchiveMember(const QString& archive, const QString& member, QByteArray& data);

// Hands the first min(length, size) bytes of a member, named as the archive
// stores it, to sink in pieces, unpacked by 7zz: for coders the program
// does not unpack itself. Fails for a member whose bytes need a password.
ArchiveResult ReadMemberWithTool(const QString& archive, const QString& storedName, quint64 length,
                                 const std::function<void(const char*, size_t)>& sink);

// The reasons, in the user's language, why an archive cannot be listed or
// unpacked; each names the archive by its file name.
QString EncryptedHeadersText(const QString& archive);
QString PasswordNeededText(const QString& archive);
// The archive's data does not unpack as its headers describe it (a CRC that
// fails, a stream cut short or corrupt).
QString DamagedArchiveText(const QString& archive);
// Unpacking failed while writing: reason is why, in words (NoSpaceText for
// a full disk).
QString UnpackFailedText(const QString& archive, const QString& reason);
QString NoSpaceText();
// The reason for a failed write by its errno, in the user's language where
// the program has its own words for it.
QString WriteErrorText(int error);

// Compression settings of new archives (the main window's 7-Zip combo boxes
// set them; defaults 64 MB dictionary, level 7, 64 MB solid blocks).
struct CompressionSettings {
  int dictionaryMb = 64;
  int level = 7;
  int solidBlockMb = 64;
};
void SetCompressionSettings(const CompressionSettings& s);
CompressionSettings GetCompressionSettings();

// Creates a new 7z archive (replacing one of that name only when complete)
// from names relative to workDir; folders are packed with every level.
ArchiveResult CreateArchive(const QString& archive, const QString& workDir, const QStringList& names,
                            const CompressionSettings& settings);
// Renames members (old path, new path) by rewriting the archive's headers.
ArchiveResult RenameArchiveMembers(const QString& archive, const QList<QPair<QString, QString>>& renames);
ArchiveResult RemoveArchiveMembers(const QString& archive, const QStringList& members);
// Adds file under the member path, replacing a member of that path. The
// file is copied first; the original is never touched.
ArchiveResult ReplaceArchiveMember(const QString& archive, const QString& member, const QString& file);

// Unpacks every member into dest; true when it ran to the end.
bool DecompressArchive(const QString& archive, const QString& dest);
// The same with a choice of members and of their names under dest; error
// (when given) receives the reason of a failure, which is then not logged,
// and said (when given) the same without the library's words, for the screen.
bool DecompressArchive(const QString& archive, const QString& dest, const ExtractRequest& request,
                       QString* error = nullptr, QString* said = nullptr);
// Packs a file, or the content of a folder (every level, without the folder
// itself), into a new 7z archive with the current compression settings.
bool CompressArchive(const QString& source, const QString& archive);
// The same; error (when given) receives the reason of a failure, which is
// then not logged.
bool CompressArchive(const QString& source, const QString& archive, QString* error);

// The extraction options of the extract-to-folder command.
struct TCFG {
  int n = 254;                         // files per sub-folder when splitting; 0 = no split
  QVector<bool> b = QVector<bool>(5);  // chkExtractDivide, chkExtractNoForOne,
                                       // chkExtractSubDir, chkExtractAlphabet,
                                       // chkExtractNoSup
  QString filter;  // when chkFilterFiles is ticked: the file list's condition on
                   // the games table (as the file list applies it), else empty
};

// Extracts one game archive into dest (the caller has already added the
// letter and game sub-folders) and applies the options: filter against the
// catalogue, single-file move, split into folders of n. finalDest: the
// folder the files end in when dest is a work folder that is moved there
// afterwards; the path-length guard measures the paths there. error (when
// given) receives the reason of a failure (empty for a stop).
bool ExtractAllToFolder(const QString& archive, const QString& dest, const QString& gameId, int platform,
                        const TCFG& cfg, const QString& finalDest = {}, QString* error = nullptr);

// One game file as the game list or the category tree knows it.
struct GameFile {
  QString name;      // the row's caption: the file (or disc folder) name
  int platform = 0;  // the row's image index
  QString id;        // games_7z.id of the game
  bool archived = false;
  bool single = false;  // a single file lying directly in the ROM folder
};

// The platform's ROM folder with a trailing "/" ([settings] RomsPath + code,
// default AppDir + "ROMs/" + code).
// folder + name; when that does not exist but an entry of the folder has the
// name in other letter case (a user's "Game.7Z"), folder + that entry's name.
QString PathNoCase(const QString& folder, const QString& name);
// True when the Everdrive N8 cartridge supports the NES mapper.
bool IsN8Mapper(int mapper);

// Renames one game file (through the rename dialog, shown again after each
// refusal) on disk or inside its archive, and its catalogue row; refreshes
// the file list (archiveView) or the game list. Returns the new name, empty
// when nothing was renamed. x, y: dialog position, both 0 = near the cursor.
QString RenameItem(const GameFile& item, int x, int y, bool archiveView);

}  // namespace kv
