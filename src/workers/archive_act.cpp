#include "workers/archive_act.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/error_text.h"
#include "core/extract_placement.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/game_log.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/shown_name.h"
#include "core/roms_path.h"
#include "core/run_on_main.h"
#include "core/temp_names.h"
#include "workers/archive_move.h"
#include "workers/archive_move_group.h"
#include "workers/reserved_thread.h"

namespace kv {

namespace {

// The elapsed time as the progress panel shows it.
QString elapsedText() { return SecondsToTime(ElapsedTicks / 10); }

qint64 rowId(const ArchiveActRow& row) { return row.id.trimmed().toLongLong(); }

// A refused path is reported and never touched.
QString checked(const QString& folder, const QString& name, const QString& who) {
  const QString path = ChildPath(folder, name);
  if (path.isEmpty()) AddLogInfo(who + QStringLiteral(": ") + LangStr(1032, QStringLiteral("refused path")) + QLatin1Char(' ') + folder + name, false, true);
  return path;
}

bool removeTree(const QString& folder) { return QFileInfo::exists(folder) ? ClearDir(folder, true) : true; }

// The overwrite questions of the move: true for Yes.
bool askOverwrite(const QString& name, bool unpacked) {
  const QString text = unpacked
                           ? LangStr(350, QStringLiteral("already available in uncompressed, overwrite it"))
                           : LangStr(351, QStringLiteral("already available in compressed, overwrite it"));
  return ShowMsg(name + QLatin1Char(' ') + text + QStringLiteral(" ?"), LangStr(139, QString()),
                 MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void removeMoveLeftovers(const QVector<ArchiveActRow>& rows);

// Whether emptying folder would take the program's own files or a user's
// games: the folder is, holds or lies in the program's folder (its
// catalogue, settings and tools) or a ROM folder of any platform, whether
// or not the batch reads that platform.
bool holdsOwnFiles(const QString& folder) {
  const QString dest = QFileInfo(folder).canonicalFilePath();
  if (dest.isEmpty()) return false;
  const auto inside = [](const QString& path, const QString& outer) {
    return path == outer || path.startsWith(withSlash(outer));
  };
  const auto related = [&](const QString& own) {
    const QString path = QFileInfo(own).canonicalFilePath();
    return !path.isEmpty() && (inside(path, dest) || inside(dest, path));
  };
  if (related(AppDir())) return true;
  for (int platform = 1; platform <= kPlatformCount; ++platform)
    if (related(GetRomsPath(platform))) return true;
  return false;
}

// A failure of one game's extraction: said on the panel; why takes it for
// the game's line in the error log.
bool extractFailed(const QString& text, QString& why) {
  AddLogInfo(QStringLiteral("Extract: ") + text, false, true);
  why = text;
  return false;
}

// A copy counts when the whole file arrived: its size is the source's.
bool copyWhole(const QString& source, const QString& target, QString& why) {
  QString error;
  if (!CopyFileWithBar(source, target, &error)) return extractFailed(error, why);
  const qint64 want = QFileInfo(source).size(), got = QFileInfo(target).size();
  if (got == want) return true;
  return extractFailed(LangStr(1033, QStringLiteral("the copy is incomplete (%1 of %2 bytes)")).arg(got).arg(want) +
                           QStringLiteral(": ") + target,
                       why);
}

// A game folder's content copied into target, every file whole; a link is
// copied as the link, never as what it points to. The program's own
// temporary names are no part of a game (the batch's work folder may lie
// inside the game's folder).
bool copyTreeWhole(const QString& source, const QString& target, QString& why) {
  if (!QDir().mkpath(target))
    return extractFailed(LangStr(1034, QStringLiteral("cannot create")) + QLatin1Char(' ') + target, why);
  const auto entries =
      QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& e : entries) {
    if (AbortFlag) return false;
    const QString name = e.fileName();
    if (name.trimmed().isEmpty() || IsProgramTempName(name)) continue;
    const QString to = target + QLatin1Char('/') + name;
    if (e.isSymLink()) {
      namespace fs = std::filesystem;
      std::error_code ec;
      const fs::path link = fs::read_symlink(fs::path(QFile::encodeName(e.filePath()).toStdString()), ec);
      const fs::path made(QFile::encodeName(to).toStdString());
      if (!ec) {
        fs::remove(made, ec);
        fs::create_symlink(link, made, ec);
      }
      if (ec) return extractFailed(QString::fromStdString(ec.message()) + QStringLiteral(": ") + to, why);
    } else if (e.isDir()) {
      if (!copyTreeWhole(e.filePath(), to, why)) return false;
    } else if (e.isFile()) {
      if (!copyWhole(e.filePath(), to, why)) return false;
    }
    // Sockets, pipes and devices are no game's files.
  }
  return true;
}

// A game whose new form cannot take its name (a folder of the user's, or
// anything else the program cannot replace) is refused before anything
// changes; the user is told which name is in the way.
bool refusedTarget(const QString& name, const QString& target, bool newIsFolder, QString& why) {
  if (NewFormFits(target, newIsFolder, why)) return false;
  ShowMsg(LangStr(900, QStringLiteral("Game \"%S1%\" was not moved: \"%S2%\" is taken by a folder or another entry "
                                      "that cannot be replaced"))
              .replace(QStringLiteral("%S1%"), name)
              .replace(QStringLiteral("%S2%"), target),
          LangStr(901, QStringLiteral("Not moved")), MB_ICONERROR);
  return true;
}

}  // namespace

QString ChildPath(const QString& folder, const QString& name) {
  if (folder.isEmpty() || name.trimmed().isEmpty() || name.contains(QChar(0))) return {};
  if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) return {};
  for (const QString& step : name.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
    if (step == QLatin1String(".") || step == QLatin1String("..")) return {};
  }
  const QString base = QDir::cleanPath(folder);
  const QString path = QDir::cleanPath(withSlash(folder) + name);
  if (!path.startsWith(base + QLatin1Char('/')) || path.size() <= base.size() + 1) return {};
  return path;
}

TArchiveAct::TArchiveAct(ArchiveActOptions options, ArchiveActView view)
    : m_options(std::move(options)), m_view(std::move(view)) {
  setAutoDelete(true);
}

// Runs on the thread StartArchiveAct reserved; the pool takes the
// reservation back itself when it hands the thread over.
void TArchiveAct::run() { Execute(); }

int TArchiveAct::Execute() {
  const int cmd = m_options.command;
  const bool move = cmd == static_cast<int>(ArchiveCommand::Move);
  const bool extract = cmd == static_cast<int>(ArchiveCommand::Extract);
  int done = 0, failed = 0;
  ArchiveMoveGroup group;
  // The extract batch's work folder, and whether every game so far is
  // complete in it: one that is not ends the batch, and nothing of it goes
  // into the user's folder.
  QString work;
  bool extracted = true;
  QString extractOutcome;  // how the batch left the folder
  try {
    ShowControls(false);
    // Moves stopped by an earlier run are finished or rolled back first.
    if (move) {
      RecoverArchiveMoves();
      removeMoveLeftovers(m_options.rows);
    } else {
      // Deletions share one transaction: rows whose files a stop had
      // already removed are rows of missing files, which the next
      // synchronisation removes as the user wanted. A move commits each
      // game with its files itself.
      BeginTrans();
    }
    if (extract) {
      RemoveExtractWorkLeftovers(m_options.folder);
      QString error;
      if (m_options.deleteFirst && holdsOwnFiles(m_options.folder)) {
        extractOutcome = LangStr(1002, QStringLiteral("The folder \"%S%\" holds the program's own files or games: "
                                                      "it is not emptied, and nothing was extracted"))
                             .replace(QStringLiteral("%S%"), QDir::cleanPath(m_options.folder));
        AddLogInfo(extractOutcome, false, true);
        // Every game of the batch was refused: each gets its line in the log.
        for (const ArchiveActRow& row : std::as_const(m_options.rows))
          LogGameFailure(GameJob::Extract, row.platform, row.name, extractOutcome);
        extracted = false;
      } else {
        work = MakeExtractWorkFolder(m_options.folder, error);
        if (work.isEmpty()) {
          AddLog(QStringLiteral("Extract: ") + error);
          extracted = false;
        }
      }
    }
    for (const ArchiveActRow& row : std::as_const(m_options.rows)) {
      if (AbortFlag || !extracted) break;
      switch (static_cast<ArchiveCommand>(cmd)) {
        case ArchiveCommand::DeleteRecord: DeleteItem(row, false); break;
        case ArchiveCommand::DeleteRecordAndFiles: DeleteItem(row, true); break;
        case ArchiveCommand::DeleteCovers: DeleteImg(row, false); break;
        case ArchiveCommand::DeleteScreenshots: DeleteImg(row, true); break;
        case ArchiveCommand::DeleteAll: {
          const QString name = row.platform == kMame ? CleanFileName(row.name) : row.name;
          const QString art = checked(AppDir() + QStringLiteral("IMAGES/BASE/") + PlatformCode(row.platform) +
                                          QLatin1Char('/'),
                                      name, QStringLiteral("DeleteItem"));
          if (!art.isEmpty()) removeTree(art);
          DeleteItem(row, true);
          break;
        }
        case ArchiveCommand::Extract: extracted = Extract(row, work, m_options.cfg, m_options.folder); break;
        case ArchiveCommand::Move:
          if (MoveRom(row, &group) == MoveOutcome::Failed) ++failed;
          break;
        case ArchiveCommand::DeleteMusic: DeleteMus(row); break;
      }
      ++done;
      Bar1Pos(done);
    }
    // Games already complete under their temporary names are committed even
    // when the batch was stopped: they are whole and checked.
    group.flush();
    failed += group.failed();
    if (extract && finishExtract(work, extracted && !AbortFlag, extractOutcome))
      extractOutcome = LangStr(975, QStringLiteral("Extracted")) + QStringLiteral(": ") + QString::number(done);
    if (!move) CommitTrans();
    // An extract batch says how it left the folder, also when it ended
    // before its first game.
    if (extract && !extractOutcome.isEmpty()) {
      sMsg(extractOutcome + QStringLiteral(" [") + elapsedText() + QLatin1Char(']'));
    } else if (done > 0) {
      QString status;
      bool emptied = false;
      switch (static_cast<ArchiveCommand>(cmd)) {
        case ArchiveCommand::DeleteRecord:
        case ArchiveCommand::DeleteRecordAndFiles:
        case ArchiveCommand::DeleteAll:
          if (m_view.recordsDeleted) emptied = runOnMainResult<bool>(m_view.recordsDeleted);
          status = LangStr(357, QStringLiteral("Deleted records"));
          break;
        case ArchiveCommand::DeleteCovers:
          if (m_view.showArt) runOnMain(m_view.showArt);
          status = LangStr(355, QStringLiteral("Deleted covers and back covers"));
          break;
        case ArchiveCommand::DeleteScreenshots:
          if (m_view.showArt) runOnMain(m_view.showArt);
          status = LangStr(356, QStringLiteral("Deleted screenshots"));
          break;
        case ArchiveCommand::Move: status = LangStr(358, QStringLiteral("Moved records")); break;
        case ArchiveCommand::DeleteMusic: status = LangStr(624, QStringLiteral("Deleted music")); break;
        case ArchiveCommand::Extract: break;
      }
      // A game that could not be moved is not counted as moved.
      if (!status.isEmpty()) status += QStringLiteral(": ") + QString::number(done - failed);
      if (failed > 0) status += QStringLiteral(", ") + LangStr(163, QStringLiteral("ERROR")) + QStringLiteral(": ") + QString::number(failed);
      if (!emptied) sMsg(status + QStringLiteral(" [") + elapsedText() + QLatin1Char(']'));
    }
    // The list shows the batch's result before the controls come back: a
    // game picked then is the game as it is now.
    if (m_view.refreshList)
      runOnMain(m_view.refreshList);
    else
      RefreshList(true);
    ShowControls(true);
  } catch (const std::exception& e) {
    group.discard();
    DiscardExtractWorkFolder(work);
    if (!move) CommitTrans();
    ShowControls(true);
    ReportPanelFailure(QStringLiteral("TArchiveAct.Execute"), e);
  }
  return done;
}

void TArchiveAct::DeleteItem(const ArchiveActRow& row, bool withFiles) {
  try {
    const QString roms = GetRomsPath(row.platform);
    const QString name = row.platform == kMame ? CleanFileName(row.name) : row.name;
    const qint64 id = rowId(row);
    const QString who = QStringLiteral("DeleteItem");
    if (withFiles) {
      if (row.archived && row.platform == kMame) {
        const auto infos = MainDB->query(QStringLiteral("SELECT info FROM games WHERE id_z7 = ?"), {id});
        for (int i = 0; i < infos->rowCount(); ++i) {
          const QString path = checked(roms, infos->text(i, 0) + QStringLiteral(".zip"), who);
          if (!path.isEmpty()) QFile::remove(path);
        }
      } else if (row.archived) {
        const QString path = checked(roms, name + QStringLiteral(".7z"), who);
        if (!path.isEmpty()) QFile::remove(path);
      } else if (row.one) {
        const QString file = MainDB->scalar(QStringLiteral("SELECT name FROM games WHERE id_z7 = ?"), {id}).toString();
        const QString path = checked(roms, file, who);
        if (!path.isEmpty()) QFile::remove(path);
      } else {
        const QString path = checked(roms, name, who);
        if (!path.isEmpty()) removeTree(path);
      }
    }
    MainDB->exec(QStringLiteral("DELETE FROM games WHERE id_z7 = ?"), {id});
    MainDB->exec(QStringLiteral("DELETE FROM games_7z WHERE id = ?"), {id});
  } catch (const std::exception& e) {
    ReportPanelFailure(QStringLiteral("DeleteItem"), e);
  }
}

void TArchiveAct::DeleteImg(const ArchiveActRow& row, bool screenshots) {
  try {
    const QString name = row.platform == kMame ? CleanFileName(row.name) : row.name;
    const QString folder = checked(AppDir() + QStringLiteral("IMAGES/BASE/") + PlatformCode(row.platform) +
                                       QLatin1Char('/'),
                                   name, QStringLiteral("DeleteImg"));
    if (folder.isEmpty()) return;
    QDir dir(folder);
    if (screenshots) {
      for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files | QDir::System)) {
        const QString lower = f.fileName().toLower();
        if (lower == QLatin1String("pos.jpg") || lower == QLatin1String("pos_back.jpg")) continue;
        QFile::remove(f.filePath());
      }
    } else {
      QFile::remove(folder + QStringLiteral("/POS_BACK.jpg"));
      if (QFile::remove(folder + QStringLiteral("/POS.jpg")))
        MainDB->exec(QStringLiteral("UPDATE games_7z SET pos = 0 WHERE id = ?"), {rowId(row)});
    }
    if (dir.exists() && CountFilesInDir(folder, QStringLiteral("*.jpg")) == 0) QDir().rmdir(folder);
  } catch (const std::exception& e) {
    ReportPanelFailure(QStringLiteral("DeleteImg"), e);
  }
}

void TArchiveAct::DeleteMus(const ArchiveActRow& row) {
  try {
    const QString music = AppDir() + QStringLiteral("MUSIC/") + PlatformCode(row.platform) + QLatin1Char('/');
    const QString who = QStringLiteral("DeleteMus");
    if (row.platform == 1 || row.platform == 34) {
      for (const char* ext : {".nsfe", ".nsf"}) {
        const QString path = checked(music, row.name + QLatin1String(ext), who);
        if (!path.isEmpty()) QFile::remove(path);
      }
    } else {
      const QString path = checked(music, row.name, who);
      if (!path.isEmpty()) removeTree(path);
    }
    MainDB->exec(QStringLiteral("UPDATE games_7z SET mus = 0 WHERE id = ?"), {rowId(row)});
  } catch (const std::exception& e) {
    ReportPanelFailure(QStringLiteral("DeleteMus"), e);
  }
}

bool TArchiveAct::finishExtract(const QString& work, bool complete, QString& outcome) {
  const QString folder = QDir::cleanPath(m_options.folder);
  const QString nothing = LangStr(1000, QStringLiteral("Nothing was extracted: the folder \"%S%\" is left as it was"))
                              .replace(QStringLiteral("%S%"), folder);
  if (work.isEmpty()) {
    // No work folder could be made (already logged), or the folder was refused.
    if (outcome.isEmpty()) outcome = nothing;
    return false;
  }
  if (complete) {
    QString error;
    if (PlaceExtracted(work, folder, m_options.deleteFirst, error)) return true;
    outcome = LangStr(1001, QStringLiteral("Not every extracted file could be put into the folder \"%S%\""))
                  .replace(QStringLiteral("%S%"), folder);
    AddLogInfo(outcome + QStringLiteral(": ") + error, false, true);
    return false;
  }
  DiscardExtractWorkFolder(work);
  outcome = nothing;
  AddLogInfo(outcome, false, true);
  return false;
}

bool TArchiveAct::Extract(const ArchiveActRow& row, const QString& destination, const TCFG& cfg,
                          const QString& finalDestination) {
  QString why;
  if (extractGame(row, destination, cfg, finalDestination, why)) return true;
  // A stop is no failure of the game.
  if (!AbortFlag) LogGameFailure(GameJob::Extract, row.platform, row.name, why);
  return false;
}

bool TArchiveAct::extractGame(const ArchiveActRow& row, const QString& destination, const TCFG& cfg,
                              const QString& finalDestination, QString& why) {
  try {
    const QString roms = GetRomsPath(row.platform);
    const QString code = PlatformCode(row.platform);
    const QString verb = row.archived ? LangStr(98, QStringLiteral("Extracting")) : LangStr(354, QStringLiteral("Copying"));
    InfoTitle(verb + QStringLiteral(" [") + code + QStringLiteral("] ") + row.name, true);
    QString folder = QDir::cleanPath(destination);
    QString finalFolder = QDir::cleanPath(finalDestination.isEmpty() ? destination : finalDestination);
    const auto makeFolder = [&why](const QString& path) {
      if (QDir().mkpath(path)) return true;
      return extractFailed(LangStr(1034, QStringLiteral("cannot create")) + QLatin1Char(' ') + path, why);
    };
    if (cfg.b.value(3)) {
      const QChar first = row.name.isEmpty() ? QChar() : row.name.at(0).toUpper();
      const QString letter = first.isLetter() ? QString(first) : QStringLiteral("#");
      folder += QLatin1Char('/') + letter;
      finalFolder += QLatin1Char('/') + letter;
      if (!makeFolder(folder)) return false;
    }
    if (cfg.b.value(2)) {
      const QString sub = ChildPath(folder + QLatin1Char('/'), row.name);
      if (sub.isEmpty())
        return extractFailed(LangStr(1032, QStringLiteral("refused path")) + QLatin1Char(' ') + folder + QLatin1Char('/') + row.name,
                             why);
      folder = sub;
      finalFolder = QDir::cleanPath(finalFolder + QLatin1Char('/') + row.name);
      if (!makeFolder(folder)) return false;
    }
    if (row.archived) {
      const QString archive = ChildPath(roms, row.name + QStringLiteral(".7z"));
      if (!archive.isEmpty() && QFileInfo::exists(archive))
        return ExtractAllToFolder(archive, folder, row.id, row.platform, cfg, finalFolder, &why);
      why = LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), roms + row.name + QStringLiteral(".7z"));
      ShowMsg(why, LangStr(176, QStringLiteral("Not found")), MB_ICONERROR);
      return false;
    }
    if (row.one) {
      // A single file lies in the ROM folder under its own file name.
      const QString file =
          MainDB->scalar(QStringLiteral("SELECT name FROM games WHERE id_z7 = ?"), {rowId(row)}).toString();
      const QString source = ChildPath(roms, file);
      if (!source.isEmpty() && QFileInfo(source).isFile())
        return makeFolder(folder) && copyWhole(source, folder + QLatin1Char('/') + QFileInfo(source).fileName(), why);
      why = LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), roms + file);
      ShowMsg(why, LangStr(176, QStringLiteral("Not found")), MB_ICONERROR);
      return false;
    }
    const QString source = ChildPath(roms, row.name);
    if (!source.isEmpty() && QFileInfo(source).isDir()) return copyTreeWhole(source, folder, why);
    why = LangStr(262, QStringLiteral("Folder \"%S%\" not found")).replace(QStringLiteral("%S%"), roms + row.name);
    ShowMsg(why, LangStr(176, QStringLiteral("Not found")), MB_ICONERROR);
    return false;
  } catch (const std::exception& e) {
    ShowControls(true);
    return extractFailed(what(e), why);
  }
}

namespace {

// The files of a folder tree: count and bytes, links not followed.
void treeTotals(const QString& folder, int& files, qint64& bytes) {
  const auto entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& e : entries) {
    if (e.isDir() && !e.isSymLink()) {
      treeTotals(e.filePath(), files, bytes);
    } else {
      ++files;
      bytes += e.size();
    }
  }
}

// A new archive holds what its source holds: the same files with the same
// sizes (7zz has already checked its own writing).
bool packedMatches(const QString& archive, const QString& source, QString& error) {
  QVector<ArchiveItem> items;
  const ArchiveResult listed = ListArchive(archive, items);
  if (!listed.ok()) {
    error = listed.error;
    return false;
  }
  int files = 0, listedFiles = 0;
  qint64 bytes = 0, listedBytes = 0;
  const QFileInfo fi(source);
  if (fi.isDir()) {
    treeTotals(source, files, bytes);
  } else {
    files = 1;
    bytes = fi.size();
  }
  for (const ArchiveItem& i : std::as_const(items)) {
    if (i.isDir()) continue;
    ++listedFiles;
    listedBytes += i.size;
  }
  if (files == listedFiles && bytes == listedBytes) return true;
  error = LangStr(1035, QStringLiteral("the new archive does not hold its source (%1 files, %2 bytes; source %3 files, %4 bytes)"))
              .arg(listedFiles)
              .arg(listedBytes)
              .arg(files)
              .arg(bytes) +
          archive;
  return false;
}

// Half-made copies that an earlier stopped move of one of these games left
// in its ROM folder (one listing per folder); never one that a pending
// journal still names.
void removeMoveLeftovers(const QVector<ArchiveActRow>& rows) {
  const QSet<QString> pending = PendingArchiveMovePaths();
  QHash<QString, QSet<QString>> games;  // folder -> game names
  for (const ArchiveActRow& r : rows) games[GetRomsPath(r.platform)].insert(r.name);
  for (auto it = games.cbegin(); it != games.cend(); ++it) {
    const QDir dir(it.key());
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names) {
      if (!IsProgramTempName(n)) continue;
      qsizetype cut = n.indexOf(QLatin1String(".kvnew-"));
      const qsizetype old = n.indexOf(QLatin1String(".kvold-"));
      if (cut < 0 || (old >= 0 && old < cut)) cut = old;
      if (cut <= 0) continue;
      const QString base = n.left(cut);
      const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
      if (!it.value().contains(base) && !(dot > 0 && it.value().contains(base.left(dot)))) continue;
      if (pending.contains(QDir::cleanPath(dir.filePath(n)))) continue;
      const QFileInfo e(dir.filePath(n));
      if (e.isDir() && !e.isSymLink())
        QDir(e.filePath()).removeRecursively();
      else
        QFile::remove(e.filePath());
    }
  }
}

}  // namespace

MoveOutcome TArchiveAct::MoveRom(const ArchiveActRow& row) {
  ArchiveMoveGroup group;
  const MoveOutcome outcome = MoveRom(row, &group);
  group.flush();
  return group.failed() > 0 ? MoveOutcome::Failed : outcome;
}

MoveOutcome TArchiveAct::MoveRom(const ArchiveActRow& row, ArchiveMoveGroup* group) {
  ArchiveMoveJournal journal;
  bool journalWritten = false;
  try {
    AbortFlag = false;
    const QString roms = GetRomsPath(row.platform);
    const int p = row.platform;
    const qint64 id = rowId(row);
    const QString name = row.name;
    const QString head = LangStr(100, QStringLiteral("Movement")) + QStringLiteral("\r\n") + PlatformName(p) +
                         QStringLiteral("\r\n") + name;
    sMsg(head);
    // Each game that fails gets one line in the error log besides the
    // panel's, which goes when the panel closes.
    // shown: the reason without a library's words, where it has them; the
    // error log gets them after it, in brackets.
    const auto fail = [&](const QString& why, const QString& shown = {}) {
      AddLogInfo(QStringLiteral("MoveRom: [") + PlatformCode(p) + QStringLiteral("] ") + name + QStringLiteral(": ") +
                     (shown.isEmpty() ? why : shown),
                 false, true);
      LogGameFailure(GameJob::Move, p, name, why);
      return MoveOutcome::Failed;
    };
    // A path that would leave the ROM folder is refused, and the game with it.
    QString refusedPath;
    const auto inRoms = [&](const QString& folder, const QString& entry) {
      const QString path = ChildPath(folder, entry);
      if (path.isEmpty()) refusedPath = LangStr(1032, QStringLiteral("refused path")) + QLatin1Char(' ') + folder + entry;
      return path;
    };
    const auto cancelled = [] {
      sMsg(LangStr(307, QString()) + QLatin1Char(' ') + elapsedText());
      return MoveOutcome::Declined;
    };
    journal.id = id;
    journal.platform = p;
    {
      const auto before = MainDB->query(QStringLiteral("SELECT size,one FROM games_7z WHERE id = ? AND platform = ?"), {id, p});
      if (before->rowCount() == 0) return fail(LangStr(1036, QStringLiteral("the game has no row")));
      journal.oldSize = before->text(0, 0).toLongLong();
      journal.oldOne = before->integer(0, 1) != 0 ? 1 : 0;
      journal.one = journal.oldOne;
    }
    QString why;
    qint64 size = 0;
    if (row.archived) {
      const QString archive = inRoms(roms, name + QStringLiteral(".7z"));
      QString target = inRoms(roms, name);
      if (archive.isEmpty() || target.isEmpty()) return fail(refusedPath);
      group->clear(archive);
      group->clear(target);
      if (!QFileInfo(archive).isFile()) return fail(LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), archive));
      QVector<ArchiveItem> items;
      const ArchiveResult listed = ListArchive(archive, items);
      if (!listed.ok()) return fail(listed.error, listed.said);
      QString single;
      if (items.size() == 1 && !items.first().isDir()) {
        QString unsafe;
        const QString member = CleanMemberPath(items.first().name, &unsafe);
        if (member.isEmpty())
          return fail(LangStr(1051, QStringLiteral("unsafe member refused")) + QStringLiteral(" (") + unsafe +
                      QStringLiteral("): ") + ShownName(items.first().name));
        single = inRoms(roms, member);
        if (single.isEmpty()) return fail(refusedPath);
        group->clear(single);
        journal.one = 1;
        if (refusedTarget(name, single, false, why)) return fail(why);
        if (QFileInfo::exists(single) && !askOverwrite(name, true)) return MoveOutcome::Declined;
        target = single;
      } else {
        if (refusedTarget(name, target, true, why)) return fail(why);
        if (QFileInfo::exists(target) && !askOverwrite(name, true)) return MoveOutcome::Declined;
      }
      // Unpacked beside the game under a temporary name (the file itself,
      // or a folder holding the members); the old copy (if the user chose
      // to overwrite it) stays until the new one is complete.
      journal.packed = 0;
      journal.source = archive;
      journal.target = target;
      journal.temp = FreeTempName(target, ".kvnew-");
      if (single.isEmpty()) journal.aside = FreeTempName(target, ".kvold-");
      const QString tempName = QFileInfo(journal.temp).fileName();
      ExtractRequest unpack;
      unpack.outputName = [&](const QString& member) {
        return single.isEmpty() ? tempName + QLatin1Char('/') + member : tempName;
      };
      QString error;
      if (!WriteArchiveMoveJournal(journal, error)) return fail(error);
      journalWritten = true;
      InfoTitle(head + QStringLiteral("\r\n") + LangStr(98, QStringLiteral("Extracting")), true);
      // The archive's headers name each member's CRC, which the unpacked
      // copy is checked against before anything else happens.
      QString unpackError, unpackSaid;
      if (!DecompressArchive(archive, QDir::cleanPath(roms), unpack, &unpackError, &unpackSaid) || AbortFlag) {
        RollBackArchiveMove(journal);
        return AbortFlag ? cancelled()
                         : fail(unpackError.isEmpty() ? LangStr(1037, QStringLiteral("cannot unpack")) + QLatin1Char(' ') + archive
                                                      : unpackError,
                                unpackSaid);
      }
      int files = 0, listedFiles = 0;
      qint64 bytes = 0, listedBytes = 0;
      if (single.isEmpty()) {
        treeTotals(journal.temp, files, bytes);
      } else if (QFileInfo(journal.temp).isFile()) {
        files = 1;
        bytes = QFileInfo(journal.temp).size();
      }
      for (const ArchiveItem& i : std::as_const(items)) {
        if (i.isDir()) continue;
        ++listedFiles;
        listedBytes += i.size;
      }
      if (files != listedFiles || bytes != listedBytes) {
        RollBackArchiveMove(journal);
        return fail(LangStr(1038, QStringLiteral("the unpacked copy does not match its archive")) + QStringLiteral(": ") + archive);
      }
      size = bytes;
    } else {
      QString source, archive;
      if (row.one) {
        const auto files =
            MainDB->query(QStringLiteral("SELECT name FROM games WHERE platform = ? AND id_z7 = ?"), {p, id});
        if (files->rowCount() == 0) return fail(LangStr(1039, QStringLiteral("no file is recorded for the game")));
        archive = inRoms(roms, name + QStringLiteral(".7z"));
        source = inRoms(roms, files->text(0, 0));
        journal.one = 0;
        if (!source.isEmpty() && !QFileInfo(source).isFile())
          return fail(LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QStringLiteral("%S%"), source));
      } else {
        source = inRoms(roms, name);
        archive = source.isEmpty() ? QString() : source + QStringLiteral(".7z");
        if (!source.isEmpty() && !QFileInfo(source).isDir())
          return fail(LangStr(262, QStringLiteral("Folder \"%S%\" not found")).replace(QStringLiteral("%S%"), source));
      }
      if (source.isEmpty() || archive.isEmpty()) return fail(refusedPath);
      group->clear(source);
      group->clear(archive);
      if (refusedTarget(name, archive, false, why)) return fail(why);
      if (QFileInfo::exists(archive) && !askOverwrite(name, false)) return MoveOutcome::Declined;
      journal.packed = 1;
      journal.source = source;
      journal.target = archive;
      journal.temp = FreeTempName(archive, ".kvnew-");
      QString error;
      if (!WriteArchiveMoveJournal(journal, error)) return fail(error);
      journalWritten = true;
      InfoTitle(head + QStringLiteral("\r\n") + LangStr(352, QStringLiteral("compress")), true);
      QString packError;
      if (!CompressArchive(source, journal.temp, &packError) || AbortFlag) {
        RollBackArchiveMove(journal);
        return AbortFlag ? cancelled()
                         : fail(packError.isEmpty() ? LangStr(1040, QStringLiteral("cannot pack")) + QLatin1Char(' ') + source
                                                    : packError);
      }
      if (!packedMatches(journal.temp, source, error)) {
        RollBackArchiveMove(journal);
        return fail(error);
      }
      size = FileSizeOf(journal.temp);
    }
    journal.size = size;
    // Synced, with its size and checksum in the journal: from here on the
    // next start knows the copy as the one this move made.
    QString error;
    if (!SealArchiveMove(journal, error)) {
      RollBackArchiveMove(journal);
      return fail(error);
    }
    // The new form goes in place with the group's next commit, then its
    // rows (ArchiveMoveGroup).
    group->add(PendingMove{journal, name, size});
    return MoveOutcome::Moved;
  } catch (const std::exception& e) {
    // The game keeps its old form: its rows are not in yet.
    if (journalWritten) RollBackArchiveMove(journal);
    ReportPanelFailure(QStringLiteral("MoveRom"), e,
                       QStringLiteral("[") + PlatformCode(row.platform) + QStringLiteral("] ") + row.name);
    LogGameFailure(GameJob::Move, row.platform, row.name, what(e));
    return MoveOutcome::Failed;
  }
}

void StartArchiveAct(ArchiveActOptions options, ArchiveActView view) {
  StartOnReservedThread(new TArchiveAct(std::move(options), std::move(view)));
}

}  // namespace kv
