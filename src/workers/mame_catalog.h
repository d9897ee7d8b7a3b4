#pragma once
// The MAME part of the reference data, rebuilt from the imported list
// (table mame): the known-games catalogue (Mame2Cat), the reference
// catalogue (Mame2Gamesdb) and the flyer pictures of the reference rows
// (MameToFly). Each runs on a worker thread in one batch, checks the stop
// flag in its loop and reports through the feedback routines; the lookups
// it makes per row use maps built once from the list. Values reach SQL only
// as bound parameters.
#include <QString>

#include "workers/maintenance_job.h"

namespace kv {

// MAME2CAT: the platform's catalog rows from the list; a clone carries its
// parent's title as common name (its own when the parent is not listed).
MaintenanceResult Mame2Cat();

// MAME2DB: the platform's gamesdb rows from the parents of the list.
MaintenanceResult Mame2Gamesdb();

struct MameFlyerOptions {
  QString flyersDir;  // the source pictures ("<short name>.jpg"), ending in "/"
};
// MAME2FLY: each picture of flyersDir is assigned to the reference row of its
// game (a clone's to its parent's title, with the parent's picture when there
// is one) and copied to flyersDir + "jpg/". Pictures match without regard to
// the letter case of their names.
MaintenanceResult MameToFly(const MameFlyerOptions& options);

}  // namespace kv
