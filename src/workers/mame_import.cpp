#include "workers/mame_import.h"

#include <QFile>
#include <QXmlStreamReader>
#include <exception>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/lang.h"
#include "workers/download_pool.h"
#include "workers/job_statement.h"
#include "workers/mame_list_filter.h"

namespace kv {

namespace {

// One game of the list.
struct ListGame {
  QString name, cloneof, description, year, manufacturer, genre;
};

// Reads the children of a game element; the reader stands on its start.
// Unknown children (roms, chips, inputs …) are skipped whole.
void readGame(QXmlStreamReader& xml, ListGame& g) {
  const QXmlStreamAttributes attrs = xml.attributes();
  g.name = attrs.value(QLatin1String("name")).toString();
  // Current lists name the parent in an attribute, older ones in a child.
  g.cloneof = attrs.value(QLatin1String("cloneof")).toString();
  while (xml.readNextStartElement()) {
    const QStringView n = xml.name();
    if (n == QLatin1String("description"))
      g.description = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    else if (n == QLatin1String("year"))
      g.year = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    else if (n == QLatin1String("manufacturer"))
      g.manufacturer = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    else if (n == QLatin1String("genre"))
      g.genre = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    else if (n == QLatin1String("cloneof"))
      g.cloneof = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    else
      xml.skipCurrentElement();
  }
}

// The import failed on the exception: a refused catalogue write is told in
// the user's words, the engine's words going to the log only.
void failWith(MameImportResult& result, const std::exception& e) {
  result.outcome = MameImportOutcome::Failed;
  if (IsCatalogWriteFailure(e)) {
    result.error = CatalogWriteText(e);
    result.logError = CatalogWriteLogText(e);
  } else {
    result.error = QString::fromUtf8(e.what());
    result.logError.clear();
  }
}

}  // namespace

MameImport::MameImport(MameImportOptions options) : m_options(std::move(options)) {}

MameImportResult MameImport::run() {
  MameImportResult result;
  if (m_options.fileName.isEmpty()) return result;
  QFile file(m_options.fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    result.outcome = MameImportOutcome::Failed;
    result.error = file.errorString();
    return result;
  }
  if (!MainDB) {
    result.outcome = MameImportOutcome::Failed;
    result.error = LangStr(839, QStringLiteral("the catalogue database is not open"));
    return result;
  }
  Database& db = *MainDB;
  CatalogJobLock jobLock;
  // Rolled back unless the list was read to its end.
  bool commit = false;
  BeginTrans();
  try {
    std::unique_ptr<JobStatement> insert;
    {
      std::lock_guard lock(db.mutex());
      db.exec(QStringLiteral("DELETE FROM mame"));
      insert = std::make_unique<JobStatement>(
          db, "INSERT INTO mame(name,cloneof,description,year,manufacturer,genre)VALUES(?,?,?,?,?,?)");
    }
    const DropStatementUnderLock drop(db, insert);

    // The reader sees the list without the elements it would skip.
    MameListFilter filter(&file);
    filter.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QXmlStreamReader xml(&filter);
    if (xml.readNextStartElement()) {
      ListGame g;
      while (!AbortFlag && xml.readNextStartElement()) {
        const QStringView n = xml.name();
        if (n != QLatin1String("game") && n != QLatin1String("machine")) {
          xml.skipCurrentElement();
          continue;
        }
        g = ListGame{};
        readGame(xml, g);
        result.lastName = g.name;
        if (xml.hasError()) break;
        {
          std::lock_guard lock(db.mutex());
          // The short name, its parent and the year are stored as they are
          // (a missing one as the empty text); the other texts as NULL when empty.
          insert->bindText(1, g.name.isNull() ? QStringLiteral("") : g.name);
          insert->bindText(2, g.cloneof.isNull() ? QStringLiteral("") : g.cloneof);
          // The titles, makers and genres are stored trimmed, as the other
          // imports store texts.
          insert->bindOptional(3, g.description.trimmed());
          insert->bindText(4, g.year.isNull() ? QStringLiteral("") : g.year);
          insert->bindOptional(5, g.manufacturer.trimmed());
          insert->bindOptional(6, g.genre.trimmed());
          insert->run();
        }
        m_count.fetch_add(1);
      }
      // What follows the root must be well-formed too.
      while (!AbortFlag && !xml.hasError() && !xml.atEnd()) xml.readNext();
    }
    result.count = m_count.load();
    // A stop cuts the list short: the reader's complaint about its end is
    // the stop, not a fault of the list.
    if (AbortFlag) {
      result.outcome = MameImportOutcome::Stopped;
    } else if (!filter.fault().isEmpty()) {
      result.outcome = MameImportOutcome::Failed;
      result.error = filter.fault();
    } else if (xml.hasError()) {
      result.outcome = MameImportOutcome::Failed;
      result.error = LangStr(776, QStringLiteral("line %N%: %S%"))
                       .replace(QLatin1String("%N%"), QString::number(xml.lineNumber()))
                       .replace(QLatin1String("%S%"), xml.errorString());
    } else if (result.count == 0) {
      result.outcome = MameImportOutcome::Empty;
    } else {
      result.outcome = MameImportOutcome::Imported;
      commit = true;
    }
  } catch (const std::exception& e) {
    failWith(result, e);
    commit = false;
  }
  try {
    if (commit)
      CommitTrans();
    else
      RollbackTrans();
  } catch (const std::exception& e) {
    if (commit) {
      try {
        RollbackTrans();
      } catch (const std::exception&) {
      }
    }
    failWith(result, e);
  }
  return result;
}

QString MameImportStatusText(const MameImportResult& r) {
  switch (r.outcome) {
    case MameImportOutcome::Imported:
      return LangStr(762, QStringLiteral("Import completed successfully"));
    case MameImportOutcome::NoFile:
      return LangStr(763, QStringLiteral("Import cancelled: no file chosen"));
    case MameImportOutcome::Empty:
      return LangStr(764, QStringLiteral("Import not done: the file holds no games, the list is unchanged"));
    case MameImportOutcome::Stopped:
      return LangStr(765, QStringLiteral("Import stopped: the list is unchanged"));
    case MameImportOutcome::Failed:
      return LangStr(766, QStringLiteral("Import not done")) + QStringLiteral(": ") + r.error;
  }
  return {};
}

}  // namespace kv
