#pragma once
// What the game list asks of the other parts of the window: the category
// tree, the art panel and the collections menu. Each part sets its hook at start-up; an unset hook means
// the step is skipped. Set and called on the main thread.
#include <QString>
#include <QVector>
#include <functional>

#include "core/database.h"

namespace kv {

// The collections view's rows: the collections ("SELECT name,pos,id FROM
// multigame ORDER BY name") and, per collection in the same order, its
// member games.
struct CollectionRows {
  ResultTablePtr collections;
  QVector<ResultTablePtr> members;
};

struct GameListHooks {
  // Fills vtCat with the catalogue rows (name, platform, year, publisher,
  // productid, genre, region, cname, pos, rate); allSystems: keep the query
  // order. Expanding and selecting the first node are the tree's own.
  std::function<void(ResultTablePtr rows, bool allSystems)> fillCatalogTree;
  std::function<void(const CollectionRows& rows)> fillCollectionTree;
  // The collections view found no collection: offer to add one.
  std::function<void()> addCollection;
  // Clears the cover and screenshot images of the art panel.
  std::function<void()> cleanImages;
};

GameListHooks& gameListHooks();

}  // namespace kv
