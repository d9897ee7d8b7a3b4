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
// For a handler whose work is not only catalogue writes. The user reads
// said, the program's sentence naming what failed (a general one when said
// is empty), with the catalogue's sentence after it when the catalogue could
// not be saved; LOG/error.log gets where (the routine, for developers)
// before the same sentence and the engine's or the system's words after it
// in brackets. Neither the routine nor the engine's words reach the screen.
void ReportError(const QString& where, const std::exception& e, const QString& said = {});
// A long task's line on the progress panel for a failure it did not
// foresee: where (the task's tag, as the panel's other lines carry it), the
// subject when not empty, then the program's sentence (the catalogue's when
// it could not be saved, else said or a general one) and never the engine's
// words; LOG/error.log gets the same line with those words in brackets.
void ReportPanelFailure(const QString& where, const std::exception& e, const QString& subject = {},
                        const QString& said = {});
// The log line of a failure the program tells in its own sentence said:
// "where: said (detail)".
QString FailureLogLine(const QString& where, const QString& said, const QString& detail);
// Shows screen and writes log to LOG/error.log.
void ReportFailureText(const QString& screen, const QString& log);

}  // namespace kv
