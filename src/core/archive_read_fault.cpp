#include "core/archive_read_fault.h"

#include <QFileInfo>
#include <archive.h>
#include <cerrno>
#include <cstring>

#include "core/archive.h"
#include "core/lang.h"

namespace kv {

namespace {

// libarchive's own error numbers, which its public header leaves out: a file
// that no format reader takes, and a call made the wrong way.
#ifdef EFTYPE
constexpr int kFileFormatErrno = EFTYPE;
#else
constexpr int kFileFormatErrno = EILSEQ;
#endif
constexpr int kProgrammerErrno = EINVAL;

}  // namespace

QString ArchiveReadFault::text() const {
  return detail.isEmpty() ? said : said + QStringLiteral(" (") + detail + QLatin1Char(')');
}

QString NotAnArchiveText(const QString& archivePath) {
  return LangStr(1331, QStringLiteral("File \"%S%\" is not an archive of a known kind"))
      .replace(QLatin1String("%S%"), QFileInfo(archivePath).fileName());
}

ArchiveReadFault ArchiveReadFaultOf(archive* a, const QString& archivePath, bool opening) {
  const int error = archive_errno(a);
  const char* words = archive_error_string(a);
  ArchiveReadFault fault;
  fault.detail = words ? QString::fromLocal8Bit(words) : QString();
  if (opening && error == kFileFormatErrno) {
    // No reader of any format took the file's first bytes.
    fault.said = NotAnArchiveText(archivePath);
  } else if (opening && error > 0 && error != kProgrammerErrno) {
    // The file itself could not be opened or read (missing, refused, an
    // input/output error): the system's reason, not a damaged archive.
    fault.said = LangStr(1332, QStringLiteral("Archive \"%S%\" could not be read"))
                     .replace(QLatin1String("%S%"), QFileInfo(archivePath).fileName());
    if (fault.detail.isEmpty()) fault.detail = QString::fromLocal8Bit(std::strerror(error));
  } else {
    // A format took it, and its data then did not read as the headers say
    // (cut short, a CRC that fails, a corrupt stream): often with no words
    // of the library at all.
    fault.said = DamagedArchiveText(archivePath);
  }
  return fault;
}

}  // namespace kv
