#pragma once
// TArchiveAct: one batch command of the game list's archive menu carried out
// on every selected game: delete records, records and their files, covers,
// screenshots, music or everything of a game; extract or copy games into a
// folder; or convert games between a 7-Zip archive and an unpacked file or
// folder ("move"). All file and database work runs on this worker; the
// deletions in one transaction, a move game by game, each game's rows
// committed with its file change through the journal of
// workers/archive_move.h, so a stop at any moment leaves every game whole;
// an extraction batch goes whole into a work folder inside the destination
// and is put in place only once every game of it is complete
// (core/extract_placement.h), so the user's folder is never left half done;
// every path it deletes or writes is checked to lie inside the
// game's own ROM, art or music folder (or inside the chosen destination).
// Created by the archive menu with a plain options struct (the selected rows
// copied on the main thread); runs once on a reserved thread of the global
// pool (so the close sequence's wait covers it), or on the caller's thread
// through Execute. Touches no widget: the list and art steps go through the
// main-thread callbacks of ArchiveActView, questions and status through the
// feedback routines.
#include <QRunnable>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

#include "core/archive.h"

namespace kv {

// The command codes (the Tag of the menu item).
enum class ArchiveCommand : int {
  DeleteRecord = 5,
  DeleteRecordAndFiles = 6,
  DeleteCovers = 7,
  DeleteScreenshots = 8,
  DeleteAll = 11,
  Extract = 12,
  Move = 15,
  DeleteMusic = 20,
};

// One selected row of the game list (archive view).
struct ArchiveActRow {
  QString name;      // the row's caption: the game's name
  int platform = 0;  // the row's image index
  QString id;        // games_7z.id
  bool archived = false;
  bool one = false;  // a single-file game
};

struct ArchiveActOptions {
  int command = 0;               // ArchiveCommand
  QString folder;                // destination of the extract command
  TCFG cfg;                      // extraction options of the extract command
  bool deleteFirst = false;      // the extract command leaves the folder holding only the new games
  QVector<ArchiveActRow> rows;   // the selected rows, top to bottom
};

// Main-thread steps of the run; unset ones are skipped.
struct ArchiveActView {
  // Refill the list and select the row at the old position; true when the
  // list became empty (its own status text then stays).
  std::function<bool()> recordsDeleted;
  std::function<void()> showArt;         // show the selected game's art again
  std::function<void()> refreshList;     // the final refill; RefreshList(true) when unset
};

// What became of one game of a move.
enum class MoveOutcome : std::uint8_t {
  Moved,     // the game's new form is complete and checked; its group commits it
  Declined,  // the user kept the copy already there, or stopped the batch
  Failed,    // an error, logged; the game is as it was
};

class ArchiveMoveGroup;

class TArchiveAct final : public QRunnable {
 public:
  TArchiveAct(ArchiveActOptions options, ArchiveActView view = {});
  void run() override;
  // The whole batch on the calling thread; returns the number of rows done.
  int Execute();

  // Per-row actions (public for the tests).
  void DeleteItem(const ArchiveActRow& row, bool withFiles);
  void DeleteImg(const ArchiveActRow& row, bool screenshots);
  void DeleteMus(const ArchiveActRow& row);
  // Extracts or copies one game into folder (with the letter and game
  // sub-folders of cfg); true when all of it is there, whole. finalFolder:
  // where folder's content goes afterwards (folder itself when empty).
  bool Extract(const ArchiveActRow& row, const QString& folder, const TCFG& cfg, const QString& finalFolder = {});
  // One game on its own, committed before it returns.
  MoveOutcome MoveRom(const ArchiveActRow& row);
  // One game of a batch: made complete and checked, then handed to the
  // group, which commits it with the games around it.
  MoveOutcome MoveRom(const ArchiveActRow& row, ArchiveMoveGroup* group);

 private:
  // The extract batch's end: its work folder put in place when every game
  // is complete in it, else removed; true when the folder got the games.
  // outcome: what the batch did to the folder, for the status line.
  bool finishExtract(const QString& work, bool complete, QString& outcome);
  // Extract's work; why receives the reason of a failure.
  bool extractGame(const ArchiveActRow& row, const QString& folder, const TCFG& cfg, const QString& finalFolder,
                   QString& why);

  ArchiveActOptions m_options;
  ArchiveActView m_view;
};

// folder + "/" + name when that stays strictly inside folder (no empty name,
// no "." or ".." step, no absolute name, no NUL); empty otherwise.
QString ChildPath(const QString& folder, const QString& name);

// Starts a batch on a reserved thread of the global pool.
void StartArchiveAct(ArchiveActOptions options, ArchiveActView view);

}  // namespace kv
