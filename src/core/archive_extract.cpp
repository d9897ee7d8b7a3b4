// Listing and extraction of archives: members read in process through
// libarchive, large 7z extractions handed to 7zz, every member checked before
// the first byte is written and merged into place from a work folder.
#include "core/archive.h"
#include "core/lang.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/app_folders.h"
#include "core/archive_internal.h"
#include "core/archive_read_fault.h"
#include "core/durable_files.h"
#include "core/globals.h"
#include "core/sevenzip_reader.h"
#include "core/shown_name.h"
#include "core/utf8_locale.h"

namespace kv {

using namespace archive_internal;

namespace {

// Member names given to 7zz on one command line at most (the system allows
// about 2 MB for all arguments and the environment).
constexpr qint64 kMaxToolArgBytes = 256 * 1024;

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const {
    archive_write_close(a);
    archive_write_free(a);
  }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using DiskWriter = std::unique_ptr<archive, WriterDeleter>;

QString archiveError(archive* a) {
  const char* s = archive_error_string(a);
  return s ? QString::fromLocal8Bit(s) : LangStr(988, QStringLiteral("the archive is damaged"));
}

// An archive that cannot be opened, or whose headers or data cannot be
// read whole: the program's sentence for the fault, the library's own words
// after it, for the log.
ArchiveResult readFailure(archive* a, const QString& archivePath, bool opening = false) {
  const ArchiveReadFault fault = ArchiveReadFaultOf(a, archivePath, opening);
  return failedSaying(fault.said, fault.detail);
}

// A write into the work folder that failed: the system's reason, in the
// user's words for a full disk.
ArchiveResult writeFailure(archive* disk, const QString& archivePath) {
  const int error = archive_errno(disk);
  const QString reason = error > 0 ? WriteErrorText(error) : archiveError(disk);
  return failedSaying(UnpackFailedText(archivePath, reason));
}

Reader openReader(const QString& path, ArchiveResult& failure) {
  Reader a(archive_read_new());
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) {
    failure = readFailure(a.get(), path, true);
    return {};
  }
  return a;
}

MemberKind kindOf(archive_entry* e) {
  if (archive_entry_hardlink(e)) return MemberKind::Hardlink;
  switch (archive_entry_filetype(e)) {
    case AE_IFREG:
    case 0:
      return MemberKind::File;
    case AE_IFDIR:
      return MemberKind::Directory;
    case AE_IFLNK:
      return MemberKind::Symlink;
    case AE_IFCHR:
    case AE_IFBLK:
      return MemberKind::Device;
    default:
      return MemberKind::Other;
  }
}

// The member's name as UTF-8; a name the library cannot convert is empty and
// fails the member-path check.
QString entryName(archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return QString::fromUtf8(u);
  if (const char* m = archive_entry_pathname(e)) return QString::fromLocal8Bit(m);
  return {};
}

// Reads the member headers of archivePath in order (in the UTF-8 locale the
// names need) and hands each to visit(reader, entry), which reads or skips
// the member's data: std::nullopt goes on to the next header, a result ends
// the walk with it. The end of the archive gives an empty result; a header
// that cannot be read fails with the program's sentence for the fault.
template <typename Visit>
ArchiveResult walkHeaders(const QString& archivePath, Visit visit) {
  const Utf8LocaleScope utf8;
  ArchiveResult failure;
  Reader a = openReader(archivePath, failure);
  if (!a) return failure;
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return readFailure(a.get(), archivePath);
    if (std::optional<ArchiveResult> end = visit(a.get(), e)) return *end;
  }
  return {};
}

}  // namespace

// ---- progress ----------------------------------------------------------------

bool ArchiveProgress(qint64 value, qint64 maximum, bool cancellable) {
  ArchivePercent = maximum > 0 ? static_cast<int>(value * 100 / maximum) : 0;
  return !(cancellable && AbortFlag);
}

// ---- libarchive ------------------------------------------------------------------

namespace {

// The listing, and the archive's format (ARCHIVE_FORMAT_*) when format is given.
ArchiveResult listArchive(const QString& archivePath, QVector<ArchiveItem>& items, int* format) {
  items.clear();
  if (format) *format = 0;
  return walkHeaders(archivePath, [&](archive* a, archive_entry* e) -> std::optional<ArchiveResult> {
    ArchiveItem item;
    item.name = entryName(e);
    item.kind = kindOf(e);
    item.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    items.push_back(item);
    if (format && !*format) *format = archive_format(a);
    archive_read_data_skip(a);
    return std::nullopt;
  });
}

}  // namespace

ArchiveResult ListArchive(const QString& archivePath, QVector<ArchiveItem>& items) {
  return listArchive(archivePath, items, nullptr);
}


namespace {

// A 7z archive that only 7zz unpacks (another method or filter, bytes
// behind a password), listed from its headers; encrypted headers fail with
// their reason. Nothing (false, r ok) for every other file.
bool listForTool(const QString& archivePath, QVector<ArchiveItem>& items, std::vector<char>& encrypted,
                 ArchiveResult& r) {
  SevenZipReader headers;
  if (!headers.openHeaders(archivePath)) {
    if (headers.headersEncrypted()) r = failed(EncryptedHeadersText(archivePath));
    return false;
  }
  if (!headers.hasOtherCoders()) return false;
  const std::vector<SevenZipMember>& members = headers.members();
  items.clear();
  encrypted.assign(members.size(), 0);
  for (size_t i = 0; i < members.size(); ++i) {
    ArchiveItem item;
    item.name = members[i].name;
    item.kind = members[i].isDir ? MemberKind::Directory : MemberKind::File;
    item.size = static_cast<qint64>(std::min<quint64>(members[i].size, quint64(INT64_MAX)));
    items.push_back(item);
    encrypted[i] = headers.isEncrypted(i) ? 1 : 0;
  }
  return true;
}

}  // namespace

ArchiveResult ExtractArchive(const QString& archivePath, const QString& dest, const ExtractRequest& request) {
  const Utf8LocaleScope utf8;
  QVector<ArchiveItem> items;
  int format = 0;
  // The members' bytes are for 7zz when the program cannot unpack them; a
  // member behind a password is not unpacked at all, as the program has no
  // password to give.
  std::vector<char> encrypted;
  ArchiveResult toolOnly;
  const bool needsTool = listForTool(archivePath, items, encrypted, toolOnly);
  if (!toolOnly.ok()) return toolOnly;
  if (needsTool)
    format = ARCHIVE_FORMAT_7ZIP;
  else if (auto r = listArchive(archivePath, items, &format); !r.ok())
    return r;

  // Decide and check everything before the first byte is written.
  std::vector<char> chosen(static_cast<size_t>(items.size()), 0);
  QStringList outNames(items.size());
  qint64 total = 0;
  for (int i = 0; i < items.size(); ++i) {
    const ArchiveItem& item = items[i];
    if (request.select && !request.select(item)) continue;
    QString why;
    if (!IsSafeMember(item.name, item.kind, &why))
      return failed(LangStr(1051, QStringLiteral("unsafe member refused")) + QStringLiteral(" (") + why + QStringLiteral("): ") + ShownName(item.name));
    QString out = CleanMemberPath(item.name);
    if (request.outputName) {
      out = CleanMemberPath(request.outputName(out), &why);
      if (out.isEmpty()) return failed(LangStr(1052, QStringLiteral("unsafe target refused")) + QStringLiteral(" (") + why + QStringLiteral("): ") + ShownName(item.name));
    }
    if (needsTool && encrypted[static_cast<size_t>(i)]) return failed(PasswordNeededText(archivePath));
    chosen[static_cast<size_t>(i)] = 1;
    outNames[i] = out;
    if (!item.isDir()) total += item.size;
  }

  // Large extractions from 7z archives go to 7zz: libarchive decodes an
  // LZMA2 stream on one thread, 7zz decodes its blocks on several (same
  // speed per thread, about five times faster on 8 cores for a 700 MB
  // member). Small ones stay in process, where the process start and the
  // second reading of the archive would cost more than they save.
  bool useTool = needsTool || (request.toolFromBytes >= 0 && total >= request.toolFromBytes &&
                                format == ARCHIVE_FORMAT_7ZIP && !ArchiveToolPath().isEmpty());
  const bool everything = std::all_of(chosen.begin(), chosen.end(), [](char c) { return c != 0; });
  if (useTool) {
    // Names go on the command line as stored; one the tool might spell
    // differently, or a list too long for a command line, stays in process.
    // Without names the tool takes every member, so a choice of folders
    // only stays in process too.
    qint64 argBytes = 0;
    int fileCount = 0;
    for (int i = 0; i < items.size() && useTool; ++i) {
      if (!chosen[static_cast<size_t>(i)] || items[i].isDir()) continue;
      if (items[i].name != CleanMemberPath(items[i].name)) useTool = false;
      // The stored spelling may be the decomposed one, the longest.
      argBytes += items[i].name.normalized(QString::NormalizationForm_D).toUtf8().size() + 1;
      ++fileCount;
    }
    if (!everything && (argBytes > kMaxToolArgBytes || fileCount == 0)) useTool = false;
    // Only 7zz unpacks these: what it cannot be given is refused.
    if (needsTool && !useTool && fileCount > 0)
      return failed(LangStr(1053, QStringLiteral("too many or unusual member names for 7zz")) + QStringLiteral(": ") + archivePath);
  }

  if (!QDir().mkpath(dest)) return failed(LangStr(1044, QStringLiteral("cannot create folder")) + QStringLiteral(": ") + dest);
  const QString root = canonicalFolder(dest);
  QTemporaryDir stage(root + QStringLiteral("/.kv-extract-XXXXXX"));
  if (!stage.isValid()) return failed(stage.errorString() + QStringLiteral(": ") + dest);
  stage.setAutoRemove(false);
  const QString staging = stage.path();
  // Not ClearDir: the work folder must go also when the stop flag is set.
  const auto cleanup = [&] { QDir(staging).removeRecursively(); };

  // Every path written, in the work folder (the tool's folder is the
  // deepest) and at its final place, stays under the member-path length
  // limit: longer ones can be neither written safely nor removed again.
  for (int i = 0; i < items.size(); ++i) {
    if (!chosen[static_cast<size_t>(i)]) continue;
    QString why;
    const QString clean = CleanMemberPath(items[i].name);
    if (MemberTarget(staging + QStringLiteral("/tool"), clean, &why).isEmpty() ||
        MemberTarget(staging + QStringLiteral("/tool"), outNames[i], &why).isEmpty() ||
        MemberTarget(root, outNames[i], &why).isEmpty()) {
      cleanup();
      return failed(LangStr(1052, QStringLiteral("unsafe target refused")) + QStringLiteral(" (") + why + QStringLiteral("): ") + ShownName(items[i].name));
    }
  }

  // Where each chosen member stands in the work folder once written.
  const auto stagedPaths = [&](const QString& folder) {
    QStringList paths(items.size());
    for (int i = 0; i < items.size(); ++i)
      if (chosen[static_cast<size_t>(i)] && !items[i].isDir()) paths[i] = folder + QLatin1Char('/') + outNames[i];
    return paths;
  };
  // A copy the user keeps is checked whole where it stands (every file
  // read back matches its CRC) and is on the disk before any name in dest
  // changes. Then it takes its place.
  const auto place = [&](const QString& folder) -> ArchiveResult {
    if (ArchiveResult r = request.durable ? checkStagedCrcs(archivePath, items, chosen, stagedPaths(folder))
                                          : ArchiveResult{};
        !r.ok()) {
      cleanup();
      return r;
    }
    if (request.durable && !SyncTree(folder)) {
      const ArchiveResult why = failedSaying(UnpackFailedText(archivePath, WriteErrorText(errno)));
      cleanup();
      return why;
    }
    QString error;
    const bool merged = canMergeInto(folder, root, error) && mergeInto(folder, root, error);
    cleanup();
    if (!merged) return failed(error);
    return {};
  };

  if (useTool) {
    const ArchiveResult r = extractWithTool(archivePath, staging, items, chosen, outNames, everything);
    if (!r.ok() || AbortFlag) {
      cleanup();
      if (r.status == ArchiveStatus::Failed) return r;
      return cancelled();
    }
    ArchiveProgress(total, total);
    return place(staging + QStringLiteral("/out"));
  }

  ArchiveResult openFailure;
  Reader a = openReader(archivePath, openFailure);
  if (!a) {
    cleanup();
    return openFailure;
  }
  DiskWriter disk(archive_write_disk_new());
  // Absolute member names never get this far (the member-path check refuses
  // them); the disk writer gets absolute targets inside the work folder, so
  // its own absolute-path refusal cannot be used, while the ".." and symlink
  // refusals stay on.
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  qint64 done = 0;
  bool stop = false;
  ArchiveResult failure;
  archive_entry* e = nullptr;
  for (int index = 0;; ++index) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // The listing read these headers: one that fails now is damage.
    if (r < ARCHIVE_WARN) {
      failure = readFailure(a.get(), archivePath);
      break;
    }
    if (index >= items.size() || !chosen[static_cast<size_t>(index)]) {
      archive_read_data_skip(a.get());
      continue;
    }
    // A member that is written takes no warning, of its header either.
    if (r != ARCHIVE_OK) {
      failure = readFailure(a.get(), archivePath);
      break;
    }
    // The second reading must show the same member the first one checked
    // (libarchive ends a folder's name with "/", the archive's headers
    // do not).
    const QString name = entryName(e);
    const bool headerName = needsTool && kindOf(e) == MemberKind::Directory && name.endsWith(QLatin1Char('/'));
    QString why;
    if ((headerName ? name.chopped(1) : name) != items[index].name || !IsSafeMember(name, kindOf(e), &why)) {
      failure = failed(LangStr(1051, QStringLiteral("unsafe member refused")) + QStringLiteral(" (") + why + QStringLiteral("): ") + ShownName(name) +
                       QStringLiteral(": ") + archivePath);
      break;
    }
    const QByteArray target = QFile::encodeName(staging + QLatin1Char('/') + outNames[index]);
    archive_entry_copy_pathname(e, target.constData());
    if (kindOf(e) == MemberKind::File) archive_entry_set_filetype(e, AE_IFREG);
    // Modes come from other systems (0 from many Windows tools): only the
    // executable bit is taken over.
    const bool exec = (archive_entry_perm(e) & 0111) != 0;
    archive_entry_set_perm(e, kindOf(e) == MemberKind::Directory || exec ? 0755 : 0644);
    // The disk writer reports a failed write as a warning (and pads the
    // file to its size with zeros at the end): a warning is a failure here.
    if (archive_write_header(disk.get(), e) != ARCHIVE_OK) {
      failure = writeFailure(disk.get(), archivePath);
      break;
    }
    if (archive_entry_size(e) > 0) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int rr = archive_read_data_block(a.get(), &buf, &size, &offset);
        if (rr == ARCHIVE_EOF) break;
        // A CRC that fails comes as a warning with the member's last block.
        if (rr != ARCHIVE_OK) {
          failure = readFailure(a.get(), archivePath);
          break;
        }
        if (archive_write_data_block(disk.get(), buf, size, offset) != ARCHIVE_OK) {
          failure = writeFailure(disk.get(), archivePath);
          break;
        }
        done += static_cast<qint64>(size);
        if (!ArchiveProgress(done, total)) {
          stop = true;
          break;
        }
      }
    }
    if (!failure.ok() || stop) break;
    if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK) {
      failure = writeFailure(disk.get(), archivePath);
      break;
    }
  }
  // Closing the writer sets the folders' times; a failure there is the
  // run's too.
  if (failure.ok() && !stop && archive_write_close(disk.get()) != ARCHIVE_OK) failure = writeFailure(disk.get(), archivePath);
  disk.reset();
  a.reset();
  if (!stop && failure.ok() && AbortFlag) stop = true;
  if (stop || !failure.ok()) {
    cleanup();
    if (stop) return cancelled();
    return failure;
  }
  ArchiveProgress(total, total);
  return place(staging);
}

ArchiveResult ReadArchiveMember(const QString& archivePath, const QString& member, QByteArray& data) {
  data.clear();
  const QString wanted = CleanMemberPath(member);
  bool found = false;
  const ArchiveResult result =
      walkHeaders(archivePath, [&](archive* a, archive_entry* e) -> std::optional<ArchiveResult> {
        if (kindOf(e) != MemberKind::File || CleanMemberPath(entryName(e)) != wanted || wanted.isEmpty()) {
          archive_read_data_skip(a);
          return std::nullopt;
        }
        found = true;
        const qint64 size = archive_entry_size(e);
        if (size > 0 && size < (qint64(1) << 31)) data.reserve(static_cast<int>(size));
        char buf[1 << 16];
        for (;;) {
          const la_ssize_t got = archive_read_data(a, buf, sizeof buf);
          if (got == 0) break;
          if (got < 0) return readFailure(a, archivePath);
          data.append(buf, static_cast<int>(got));
          if (!ArchiveProgress(data.size(), size)) {
            data.clear();
            return cancelled();
          }
        }
        return ArchiveResult{};
      });
  if (found || !result.ok()) return result;
  return failed(notFoundText(member));
}

}  // namespace kv
