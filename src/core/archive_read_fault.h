#pragma once
// Why libarchive could not open or read an archive: the program's own
// sentence in the user's language (said), one for each fault (a file that is
// no archive of a known kind, an archive that cannot be read from the disk,
// a damaged archive), and the library's or the system's own words (detail),
// which go after it in brackets where the reason is logged. Used on any
// thread by the archive routines and the synchroniser's listing.
#include <QString>

struct archive;

namespace kv {

struct ArchiveReadFault {
  QString said;
  QString detail;
  // said, then the detail in brackets when there is one: the log's form.
  QString text() const;
};

// The fault of reader a after a call on archivePath failed; opening: the
// call was archive_read_open_*, where a file of no known kind is told apart.
ArchiveReadFault ArchiveReadFaultOf(archive* a, const QString& archivePath, bool opening);

// "File "X" is not an archive of a known kind" for the file archivePath.
QString NotAnArchiveText(const QString& archivePath);

}  // namespace kv
