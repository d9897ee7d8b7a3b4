#pragma once
// Two maintenance commands on the reference catalogue (gamesdb): the years
// and publishers of the user's games copied into it (UpdateGamesDB), and
// loose NES music files matched to its rows and filed under the row's folder
// (CheckMusic). Each runs on a worker thread in one batch that is always
// ended, checks the stop flag in its loop and reports through the feedback
// routines. Titles are matched through maps built once per platform; values
// reach SQL only as bound parameters.
#include <QString>
#include <QVector>

#include "workers/maintenance_job.h"

namespace kv {

struct UpdateGamesDbOptions {
  QVector<int> platforms;  // the ticked platform boxes, in their order
};
struct UpdateGamesDbCounts {
  int years = 0, publishers = 0, added = 0;
};
// The key under which a title matches: upper case, ":" removed, "-" and "/"
// as blanks, runs of blanks folded as the catalogue's REPLACE calls fold them.
QString GamesDbMatchKey(const QString& title);
// Update GamesDB: per platform, a user's game with a year or a publisher
// fills the matching reference rows that lack them, or becomes a new row.
MaintenanceResult UpdateGamesDB(const UpdateGamesDbOptions& options, UpdateGamesDbCounts* counts = nullptr);

struct CheckMusicOptions {
  QString musicDir;  // the loose .nsf files (MUSIC/NES/), ending in "/"
};
// CheckMusic: each loose .nsf file that names a NES reference row without
// music is moved to musicDir + "_OK/<folder>.nsf" and the row marked. A row
// whose folder is no plain name, a target that exists (as .nsf or .nsfe)
// and a failed move leave the file and the row as they are.
MaintenanceResult CheckMusic(const CheckMusicOptions& options);

}  // namespace kv
