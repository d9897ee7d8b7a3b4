#pragma once
// The rows the game list reads for the two tree views: the collections and
// their member games. Main thread only.
#include <QVector>

#include "core/database.h"

namespace kv {

// The collections view's rows: the collections ("SELECT name,pos,id FROM
// multigame ORDER BY name") and, per collection in the same order, its
// member games.
struct CollectionRows {
  ResultTablePtr collections;
  QVector<ResultTablePtr> members;
};

}  // namespace kv
