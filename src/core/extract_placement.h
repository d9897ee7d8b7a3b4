#pragma once
// Putting a finished extraction in place. The extract-to-folder command
// writes a whole batch into a work folder (one of the program's temporary
// names) inside the chosen folder, so that the user's folder is changed only
// once everything is complete: PlaceExtracted syncs the work folder, then
// moves its entries into the chosen folder by renames on the one file
// system, and removes the user's old files only after their replacements
// are on the disk. No link in the chosen folder is ever followed. Free
// functions, any thread (the archive worker's).
#include <QString>

namespace kv {

// A new, empty work folder inside dest for one batch; empty with the reason
// in error when it cannot be made. A note in DB/ names it until it goes
// (PlaceExtracted, DiscardExtractWorkFolder), so that the next start
// removes one a killed batch left in a folder of the user's.
QString MakeExtractWorkFolder(const QString& dest, QString& error);

// Syncs everything under work, then moves it into dest: an entry takes a
// free name with one rename, replaces a file (or link) of its name with one
// rename, and is merged into a folder of its name; every folder that changed
// is synced after its renames. With replaceAll, dest is left holding exactly
// what work held: whatever else it held (never work itself) is removed, an
// entry in the way of a new one of the other kind before the renames, the
// rest once the renames are synced. Without it, an entry that cannot take its
// place (a file where a folder is, a folder where a file or link is) fails
// the placement before anything in dest changes. work is removed at the end,
// also when false is returned with the reason in error.
bool PlaceExtracted(const QString& work, const QString& dest, bool replaceAll, QString& error);

// Removes work and what it holds, links not followed; for a batch that failed
// or was stopped.
void DiscardExtractWorkFolder(const QString& work);

// Removes the work folders that batches killed before their end left
// directly in dest (only names MakeExtractWorkFolder gives); returns how
// many went.
int RemoveExtractWorkLeftovers(const QString& dest);

// The start's part: every work folder a note in DB/ names (only names
// MakeExtractWorkFolder gives, never through a link) goes with its note.
// A batch killed while its games went in place leaves the user's old
// files and the games placed so far; the rest goes with the work folder.
// Returns how many notes were found.
int RemoveNotedExtractWorkFolders();

}  // namespace kv
