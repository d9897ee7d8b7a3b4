/*
 * Sorts exceptions into failures to write the catalogue and all other errors, and turns them into
 * a sentence for the screen plus a longer line for the log. Only a DatabaseError whose SQLite code
 * is on the write-failure list takes the catalogue-write wording. A full disk also gets
 * NoSpaceText added. Every other exception is reported with the caller's sentence, or a default
 * one, followed by its what() text in parentheses in the log.
 */
#include "core/catalog_write_error.h"

#include <sqlite3.h>

#include "core/archive.h"
#include "core/database.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/lang.h"

namespace kv {
namespace {

int codeOf(const std::exception& e) {
  const auto* d = dynamic_cast<const DatabaseError*>(&e);
  // Any exception that is not a DatabaseError counts as code 0, which matches no case below.
  return d ? d->code() : 0;
}

}  // namespace

bool IsCatalogWriteFailure(const std::exception& e) {
  switch (codeOf(e)) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
      // These codes mean the database file could not be written or reached, as opposed to a faulty
      // statement.
      return true;
    default:
      return false;
  }
}

QString CatalogWriteText(const std::exception& e) {
  QString s = LangStr(1140, QStringLiteral("The catalogue could not be saved"));
  if (codeOf(e) == SQLITE_FULL) s += QStringLiteral(": ") + NoSpaceText();
  return s;
}

QString CatalogWriteLogText(const std::exception& e) {
  return CatalogWriteText(e) + QStringLiteral(" (") + what(e) + QLatin1Char(')');
}

void ReportFailureText(const QString& screen, const QString& log) { ReportFailureLine(screen, log); }

void ReportCatalogWriteFailure(const std::exception& e, const QString& subject, const QString& where) {
  const QString prefix = subject.isEmpty() ? QString() : subject + QStringLiteral(": ");
  // The screen gets "subject: sentence". The log line adds "where: " in front and the exception
  // text at the end.
  ReportFailureText(prefix + CatalogWriteText(e),
                    (where.isEmpty() ? QString() : where + QStringLiteral(": ")) + prefix + CatalogWriteLogText(e));
}

QString FailureLogLine(const QString& where, const QString& said, const QString& detail) {
  QString line = where.isEmpty() ? said : where + QStringLiteral(": ") + said;
  // Example: where "CleanDB", said "Failed" and detail "disk I/O error" give "CleanDB: Failed
  // (disk I/O error)". With an empty where or detail, that part is left out.
  if (!detail.isEmpty()) line += QStringLiteral(" (") + detail + QLatin1Char(')');
  return line;
}

void ReportError(const QString& where, const std::exception& e, const QString& said) {
  if (IsCatalogWriteFailure(e)) {
    // Here the caller's sentence becomes the subject in front of the catalogue-write sentence.
    ReportCatalogWriteFailure(e, said, where);
    return;
  }
  const QString sentence =
      said.isEmpty() ? LangStr(1470, QStringLiteral("The command could not be carried out")) : said;
  ReportFailureText(sentence, FailureLogLine(where, sentence, what(e)));
}

void ReportPanelFailure(const QString& where, const std::exception& e, const QString& subject, const QString& said) {
  const QString sentence = IsCatalogWriteFailure(e) ? CatalogWriteText(e)
                           : said.isEmpty()         ? LangStr(1470, QStringLiteral("The command could not be carried out"))
                                                    : said;
  const QString line = (subject.isEmpty() ? QString() : subject + QStringLiteral(": ")) + sentence;
  // The information log gets the sentence without the exception text. The error log gets the same
  // line with the exception text added.
  AddLogInfo(where + QStringLiteral(": ") + line, false, true);
  AddErr(FailureLogLine(where, line, what(e)), QStringLiteral("error"));
}

}  // namespace kv
