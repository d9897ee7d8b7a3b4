#pragma once
// What the program says when a change to the catalogue could not be saved
// (a full disk under DB/, a read-only or damaged file): its own sentence in
// the user's language for the screen, and the same with the engine's words
// in brackets for the log. Any thread.
#include <QString>
#include <exception>

namespace kv {

// The error is the engine's refusal to write (the disk is full, the file
// cannot be written or read back): the change cannot be saved now, so a
// job stops writing and undoes what it began instead of going on.
bool IsCatalogWriteFailure(const std::exception& e);
// "The catalogue could not be saved", with "no space left on the device"
// after it when the disk is full.
QString CatalogWriteText(const std::exception& e);
// CatalogWriteText with the engine's own message in brackets, for the log.
QString CatalogWriteLogText(const std::exception& e);
// Tells the user (the error window, or the progress panel while a long
// task runs) and writes the log line to LOG/error.log. subject, when not
// empty, names what was being changed and goes before the sentence; where
// (the routine) goes before the log line only.
void ReportCatalogWriteFailure(const std::exception& e, const QString& subject = {}, const QString& where = {});
// For a handler whose work is not only catalogue writes: a write failure
// as above, anything else as the handler's log line (where + ": " + text).
void ReportError(const QString& where, const std::exception& e);
// Shows screen and writes log to LOG/error.log.
void ReportFailureText(const QString& screen, const QString& log);

}  // namespace kv
