/*
 * Drives the category tree view vtCat for the game list. It fills a CatTreeModel for the catalogue
 * or the collections view, reports the topmost selected node as a SelectedGame through
 * nodeSelected, sorts on header clicks and runs both context menus. Collection edits write to the
 * catalogue database through inBatch, which rolls the whole change back and rethrows on failure.
 * Only after a commit do they touch the model or cover files. Rename, move and delete patch the
 * model in place, while add, paste and restore reload the list through ShowFiles and select the
 * collection by name.
 */
#include "ui/game_list/category_tree.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScreen>
#include <QTreeView>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <utility>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/copied_games.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/server_urls.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/multi_game_form.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/lang_texts.h"
#include "ui/presentation/list_presentation.h"
#include "ui/secondary_windows.h"
#include "ui/window_services.h"

namespace kv {

namespace {

// The path of an index from the top, for the tree's order of nodes.
QVector<int> pathOf(QModelIndex i) {
  // Collects rows from the node up to the top, prepending each. A child at row 0 of root 2 gives
  // [2, 0], so QVector's lexicographic < orders indexes as the tree shows them, with a parent
  // before its children.
  QVector<int> p;
  for (; i.isValid(); i = i.parent()) p.prepend(i.row());
  return p;
}

// The writes of one change to the collections as one batch: all of them are
// saved, or none when the catalogue refuses one (a full disk).
template <class Writes>
void inBatch(Writes&& writes) {
  // Any exception from the writes, the commit included, leads to a rollback. A failing rollback is
  // swallowed, so the first exception is the one rethrown.
  BeginTrans();
  try {
    writes();
    CommitTrans();
  } catch (...) {
    try {
      RollbackTrans();
    } catch (...) {
    }
    throw;
  }
}

}  // namespace

CategoryTree::CategoryTree(WindowServices* services, GameListController* list, QWidget* panel, ListOptions options)
    : QObject(services->windowWidget()), m_services(services), m_list(list), m_panel(panel), m_options(std::move(options)) {
  // The tree is found by its object name in the panel. When it is absent, the model is still
  // created but attached to nothing.
  m_tree = FindNamedAs<QTreeView>(panel, QStringLiteral("vtCat"));
  m_model = new CatTreeModel(this);
  if (!m_tree) return;
  m_tree->setModel(m_model);
  // The tree sorts itself on a header click (sorting off would also make
  // the sections unclickable, so it goes first).
  m_tree->setSortingEnabled(false);
  m_tree->header()->setSectionsClickable(true);
}

QModelIndexList CategoryTree::selectedNodes() const {
  QModelIndexList out;
  if (!m_tree || !m_tree->selectionModel()) return out;
  // Sorting by path puts the selected rows in tree order, so the first entry is the topmost
  // selected node.
  out = m_tree->selectionModel()->selectedRows(0);
  std::sort(out.begin(), out.end(), [](const QModelIndex& a, const QModelIndex& b) { return pathOf(a) < pathOf(b); });
  return out;
}

QModelIndex CategoryTree::firstSelected() const {
  const QModelIndexList s = selectedNodes();
  return s.isEmpty() ? QModelIndex() : s.constFirst();
}

std::optional<SelectedGame> CategoryTree::selection() const {
  // Only the topmost selected node is reported; no record gives nullopt.
  const TMyNodeRec* r = m_model->rec(firstSelected());
  if (!r) return std::nullopt;
  SelectedGame g;
  g.view = m_model->catalogue() ? SelectedGame::View::Catalog : SelectedGame::View::Collections;
  g.platform = r->ImageIndex;
  g.id = r->ID;
  g.name = r->Name;
  // z7 and one are set only for collection members, so catalogue nodes report false for both.
  g.archived = r->z7;
  g.single = r->one;
  g.region = r->Region;
  return g;
}

void CategoryTree::fillCatalogue(const ResultTablePtr& rows, bool allSystems) {
  // New rows arrive in the query's order, so any earlier sort column and its indicator are
  // dropped. m_allSystems later decides whether header clicks may sort.
  m_allSystems = allSystems;
  m_sortColumn = -1;
  m_tree->header()->setSortIndicatorShown(false);
  if (rows)
    m_model->fillCatalogue(*rows);
  else
    m_model->clear();
}

void CategoryTree::fillCollections(const CollectionRows& rows) {
  m_allSystems = false;
  m_sortColumn = -1;
  m_tree->header()->setSortIndicatorShown(false);
  // The own-rating option is read before the fill, so the star column is built under the current
  // setting.
  m_model->setMyRate(ListOptions::on(m_options.ownRating));
  m_model->fillCollections(rows);
}

void CategoryTree::treeRebuilt(int count) {
  const auto v = m_list->view();
  // Acts only while the list shows the catalogue or the collections view.
  if (v != GameListController::View::Cat && v != GameListController::View::Multigame) return;
  // An empty result reports no selection, so listeners clear what they show.
  if (count <= 0 || m_model->rowCount() == 0) {
    Q_EMIT nodeSelected(std::nullopt);
    return;
  }
  if (ListOptions::on(m_options.catalogExpand)) m_tree->expandAll();
  // Sizes columns 1 through count-2 to their contents and leaves the first and last columns at
  // their widths.
  for (int c = 1; c < m_model->columnCount() - 1; ++c)
    if (!m_tree->isColumnHidden(c)) m_tree->resizeColumnToContents(c);
  selectIndex(m_model->index(0, 0));
}

void CategoryTree::selectIndex(const QModelIndex& index) {
  if (!index.isValid()) {
    m_tree->selectionModel()->clearSelection();
    return;
  }
  // Makes the index current and selects its whole row in place of the old selection.
  m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  m_tree->scrollTo(index);
}

void CategoryTree::vtCatChange() { Q_EMIT nodeSelected(selection()); }

void CategoryTree::vtCatDblClick() {
  // Starts a game only in the collections view, and only from a childless node that is a member.
  // An empty collection has no children either, hence the isCollection test.
  if (m_model->catalogue()) return;
  const QModelIndex i = firstSelected();
  if (!i.isValid() || m_model->rowCount(i) > 0) return;
  if (const auto g = selection(); g && !m_model->rec(i)->isCollection()) Q_EMIT startGame(*g);
}

void CategoryTree::vtCatHeaderClick(int column) {
  // The catalogue of all systems keeps the query's order.
  if (m_model->catalogue() && m_allSystems) return;
  // Clicking the same column twice flips ascending to descending; a third click or a new column
  // starts ascending again.
  m_sortOrder = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  if (column != m_sortColumn) m_sortOrder = Qt::AscendingOrder;
  m_sortColumn = column;
  m_model->sortBy(column, m_sortOrder);
  m_tree->header()->setSortIndicatorShown(true);
  m_tree->header()->setSortIndicator(column, m_sortOrder);
}

// ---------------------------------------------------------------------------
// The catalogue tree's menu

void CategoryTree::mnuCatClick(QAction* item) {
  // r may be null; expanding and collapsing work without a selection.
  const TMyNodeRec* r = m_model->rec(firstSelected());
  switch (Tag(item)) {
    case 0: m_tree->expandAll(); break;
    case 1: m_tree->collapseAll(); break;
    case 2:
      if (r) CopyToClipboard(r->Name);
      break;
    case 3:
      if (r) webSearch(*r);
      break;
    case 4:
      Q_EMIT searchVideo();
      break;
    default: break;
  }
}

void CategoryTree::webSearch(const TMyNodeRec& rec) {
  // Builds "platform+name", turns blanks into "+" and drops "&" before splitting the text into
  // words.
  QString q = PlatformName(rec.ImageIndex) + QLatin1Char('+') + rec.Name;
  q.replace(QLatin1Char(' '), QLatin1Char('+'));
  q.remove(QLatin1Char('&'));
  QUrl url(ServiceUrl(WebService::WebSearch) + QStringLiteral("/search"));
  // The "+" stand for blanks, as a search form sends them; every other
  // character is encoded, so nothing in a name changes the address.
  QStringList words;
  for (const QString& w : q.split(QLatin1Char('+'))) words << QString::fromLatin1(QUrl::toPercentEncoding(w));
  const QString encoded = words.join(QLatin1Char('+'));
  // The words are already percent-encoded, so StrictMode sets the query as it stands.
  url.setQuery(QStringLiteral("q=") + encoded, QUrl::StrictMode);
  QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------
// The collections menu

void CategoryTree::pmMultigamePopup() {
  // Actions are looked up by object name in the panel; any that are missing are skipped below.
  auto* paste = qobject_cast<QAction*>(FindNamed(m_panel, QStringLiteral("mnuAddGame")));
  auto* edit = qobject_cast<QAction*>(FindNamed(m_panel, QStringLiteral("mnuEditMultiGame")));
  auto* restore = qobject_cast<QAction*>(FindNamed(m_panel, QStringLiteral("mnuRestoreMultigame")));
  auto* up = qobject_cast<QAction*>(FindNamed(m_panel, QStringLiteral("mnuMoveUp")));
  auto* down = qobject_cast<QAction*>(FindNamed(m_panel, QStringLiteral("mnuMoveDown")));
  // Paste is enabled only while copied game ids are waiting.
  if (paste) paste->setEnabled(!CopiedGameIds.isEmpty());
  const QModelIndex i = firstSelected();
  const TMyNodeRec* r = m_model->rec(i);
  // Edit, restore, both moves and delete need a selected node.
  for (QAction* a : {edit, restore, up, down, qobject_cast<QAction*>(FindNamed(m_panel, QStringLiteral("mnuDeleteMultiGame")))})
    if (a) a->setEnabled(r != nullptr);
  if (!r) return;
  const bool member = !r->isCollection();
  if (edit)
    edit->setText(member ? LangStr(85, QStringLiteral("Rename")) : LangStr(126, QStringLiteral("Edit")));
  if (up) {
    up->setVisible(member);
    // Up is disabled for the first sibling and down for the last, matching moveSibling's bounds.
    up->setEnabled(member && i.row() > 0);
  }
  if (down) {
    down->setVisible(member);
    down->setEnabled(member && i.row() + 1 < m_model->rowCount(i.parent()));
  }
  if (restore) restore->setVisible(!member);
}

void CategoryTree::mnuMultiGameClick(QAction* item) {
  // Updates come back on after the catch, so a std::exception reported there still leaves the tree
  // repainting.
  m_tree->setUpdatesEnabled(false);
  try {
    const int tag = Tag(item);
    const QModelIndex node = firstSelected();
    const TMyNodeRec* r = m_model->rec(node);
    // Tag 0, adding a collection, needs no selection; every other tag needs a selected record.
    if (tag == 0) {
      openEditor(false);
    } else if (r) {
      switch (tag) {
        case 1: deleteSelected(); break;
        case 2: pasteCopied(node); break;
        case 3:
          if (r->isCollection())
            openEditor(true);
          else
            renameMember(node);
          break;
        case 4:
          if (r->isCollection()) restore(node);
          break;
        case 5: move(node, -1); break;
        case 6: move(node, 1); break;
        default: break;
      }
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("mnuMultiGameClick"), e);
  }
  m_tree->setUpdatesEnabled(true);
}

void CategoryTree::openEditor(bool edit) {
  if (qEnvironmentVariableIsSet("KV_NO_MODAL")) {  // unattended runs: no window opens
    qWarning("collection editor skipped");
    return;
  }
  TMultiGameForm dlg(m_services->windowWidget());
  // Registers the dialog as the open collection editor for as long as it runs.
  RegisterSecondaryWindow(SecondaryWindow::MultiGame, &dlg);
  const QModelIndex node = firstSelected();
  if (edit) {
    const TMyNodeRec* r = m_model->rec(node);
    if (!r) return;
    dlg.prepareEdit(r->collectionId(), r->Name);
  } else {
    dlg.prepareAdd();
  }
  SetMultiGameLang(&dlg);
  // The dialog opens near the cursor only when the tree has rows.
  if (m_model->rowCount() > 0) {
    const QPoint at = QCursor::pos() - QPoint(80, 20);
    dlg.move(at);
  }
  // A new collection's place in the tree is unknown here, so the list reloads and the node is
  // selected by name.
  connect(&dlg, &TMultiGameForm::collectionAdded, this, [this](const QString& name) {
    m_list->ShowFiles();
    SelectCatNode(m_services->windowWidget(), name);
  });
  // The index captured here is looked up again when the signal arrives; rec gives null for one the
  // model no longer accepts.
  connect(&dlg, &TMultiGameForm::collectionRenamed, this, [this, node](const QString&, const QString& name) {
    if (TMyNodeRec* r = m_model->rec(node)) {
      r->Name = name;
      m_model->nodeChanged(node);
    }
  });
  connect(&dlg, &TMultiGameForm::coverChanged, this, [this, node](const QString&, bool has) {
    if (TMyNodeRec* r = m_model->rec(node)) {
      r->Poster = has;
      m_model->nodeChanged(node);
    }
    vtCatChange();
  });
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.exec();
  // A renamed collection shows its cover under the new name.
  vtCatChange();
}

void CategoryTree::deleteSelected() {
  // Nothing is deleted unless the user confirms.
  const QString q = LangStr(88, QStringLiteral("Delete")) + QStringLiteral(" ?");
  if (ShowMsg(q, q, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const QModelIndexList nodes = selectedNodes();
  if (nodes.isEmpty()) return;
  QVector<const TMyNodeRec*> gone;
  QStringList covers;
  // A collection loses its row and all its member rows. A member loses only its own row, found by
  // the id in Region. Cover files are collected now but removed only after the commit.
  inBatch([&] {
    for (const QModelIndex& i : nodes) {
      const TMyNodeRec* r = m_model->rec(i);
      if (!r) continue;
      // Records are kept before removal so the next selection can avoid them.
      gone << r;
      if (r->isCollection()) {
        const qint64 id = r->collectionId().toLongLong();
        MainDB->exec(QStringLiteral("DELETE FROM multigame WHERE id = ?"), {id});
        MainDB->exec(QStringLiteral("DELETE FROM multigame_roms WHERE id_mg = ?"), {id});
        covers << TMultiGameForm::CoverFile(r->Name);
      } else {
        MainDB->exec(QStringLiteral("DELETE FROM multigame_roms WHERE id = ?"), {r->Region.toLongLong()});
      }
    }
  });
  // A cover goes only with its saved collection.
  for (const QString& cover : covers)
    if (!cover.isEmpty() && QFileInfo::exists(cover)) QFile::remove(cover);
  // The node selected next: the previous sibling of the first selected node,
  // else its next sibling, else the first node; never a removed one.
  const QModelIndex first = nodes.constFirst();
  // An index counts as removed when it or any ancestor is one of the deleted records.
  const auto removed = [&](const QModelIndex& i) {
    for (QModelIndex k = i; k.isValid(); k = k.parent())
      if (gone.contains(m_model->rec(k))) return true;
    return false;
  };
  const TMyNodeRec* next = nullptr;
  // Tries the previous sibling, then the next sibling, then the first root.
  for (const QModelIndex& c : {first.sibling(first.row() - 1, 0), first.sibling(first.row() + 1, 0),
                               m_model->index(0, 0)}) {
    if (c.isValid() && !removed(c)) {
      // A record pointer survives removeNodes because nodes stay in the vector; indexOfRec turns
      // it back into an index at its new row.
      next = m_model->rec(c);
      break;
    }
  }
  m_model->removeNodes(nodes);
  selectIndex(next ? m_model->indexOfRec(next) : QModelIndex());
  // When no node is left to select, listeners are told explicitly that nothing is selected.
  if (!next) Q_EMIT nodeSelected(std::nullopt);
}

void CategoryTree::pasteCopied(const QModelIndex& node) {
  const TMyNodeRec* r = m_model->rec(node);
  // Pasting on a member pastes into its parent collection.
  const QModelIndex target = r->isCollection() ? node : node.parent();
  const TMyNodeRec* c = m_model->rec(target);
  if (!c) return;
  const QString name = c->Name;
  const qint64 id = c->collectionId().toLongLong();
  // New members get sort values after the existing count. For example, with 3 members and 2 copied
  // ids, they get sorts 4 and 5.
  const int n = m_model->rowCount(target);
  const QStringList copied = CopiedGameIds;
  inBatch([&] {
    for (int i = 0; i < copied.size(); ++i) {
      const qint64 g = copied[i].toLongLong();
      // A game already in the collection is skipped.
      if (MainDB->query(QStringLiteral("SELECT id FROM multigame_roms WHERE id_mg = ? AND id_rom = ?"), {id, g})
              ->rowCount() > 0)
        continue;
      // The member's name and platform are copied from the game's own row.
      MainDB->exec(QStringLiteral("INSERT INTO multigame_roms(id_mg,id_rom,sort,gname,platform) "
                                  "SELECT ?,id,?,name,platform FROM games WHERE id = ?"),
                   {id, n + i + 1, g});
    }
  });
  // The copied ids are cleared only after the commit; when the batch throws, they stay for another
  // try.
  CopiedGameIds.clear();
  m_list->ShowFiles();
  SelectCatNode(m_services->windowWidget(), name);
  sMsg(LangStr(89, QStringLiteral("Inserted in multigames")) + QStringLiteral(": ") + QString::number(copied.size()));
}

void CategoryTree::renameMember(const QModelIndex& node) {
  TMyNodeRec* r = m_model->rec(node);
  const QString shown = r->shownName();
  RenamePrompt p;
  p.title = LangStr(85, QStringLiteral("Rename")) + QStringLiteral(": ") + shown;
  p.name = shown;
  p.renameCaption = LangStr(85, QStringLiteral("Rename"));
  p.cancelCaption = LangStr(87, QStringLiteral("Cancel"));
  QString name;
  if (!AskRename(p, name)) return;
  name = name.trimmed();
  // A case-only change or the same name does nothing.
  if (name.compare(shown, Qt::CaseInsensitive) == 0) return;
  // An empty name is stored as NULL, and MGName is cleared, so shownName falls back to the file
  // name.
  MainDB->exec(QStringLiteral("UPDATE multigame_roms SET name = ? WHERE id = ?"),
               {name.isEmpty() ? QVariant() : QVariant(name), r->Region.toLongLong()});
  r->MGName = name;
  m_model->nodeChanged(node);
}

void CategoryTree::restore(const QModelIndex& node) {
  const QString q = LangStr(580, QStringLiteral("Restore multigame ?"));
  if (ShowMsg(q, q, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const QString name = m_model->rec(node)->Name;
  const qint64 id = m_model->rec(node)->collectionId().toLongLong();
  // The controls are hidden for the duration; ControlsBack's destructor shows them again on every
  // way out.
  ShowControls(false);
  // The controls come back also when the batch fails.
  struct ControlsBack {
    ~ControlsBack() { ShowControls(true); }
  } back;
  QStringList restored;
  inBatch([&] {
    // Relinks each member to a game with the same platform and the same name, ignoring case. The
    // first match wins, and members without a match keep their link.
    const ResultTablePtr rows =
        MainDB->query(QStringLiteral("SELECT LOWER(gname),platform,id FROM multigame_roms WHERE id_mg = ?"), {id});
    for (int k = 0; k < rows->rowCount(); ++k) {
      const ResultTablePtr game = MainDB->query(
          QStringLiteral("SELECT id,name FROM games WHERE platform = ? AND LOWER(name) = ?"),
          {rows->value(k, 1), rows->value(k, 0).toString().toLower()});
      if (game->rowCount() == 0) continue;
      MainDB->exec(QStringLiteral("UPDATE multigame_roms SET id_rom = ? WHERE id = ?"),
                   {game->value(0, 0), rows->value(k, 2)});
      // Names are only collected here and logged after the commit, so nothing is reported for a
      // rolled-back batch.
      restored << game->value(0, 1).toString();
    }
  });
  // Told once they are saved.
  for (const QString& name : restored)
    AddLogInfo(LangStr(773, QStringLiteral("Restored")) + QStringLiteral(": ") + name);
  m_list->ShowFiles();
  SelectCatNode(m_services->windowWidget(), name);
}

void CategoryTree::move(const QModelIndex& node, int delta) {
  const TMyNodeRec* r = m_model->rec(node);
  if (!r || r->isCollection()) return;
  const QModelIndex other = node.sibling(node.row() + delta, 0);
  const TMyNodeRec* o = m_model->rec(other);
  if (!o) return;
  // The two positions move by one step each. Positions with a gap between
  // them (a member was deleted) would meet or stay in order that way: then
  // they are swapped, so the new order is the one stored.
  const auto sortOf = [](const TMyNodeRec* n) {
    // Reads the stored sort of a member row, found by the id in Region.
    return MainDB->query(QStringLiteral("SELECT sort FROM multigame_roms WHERE id = ?"), {n->Region.toLongLong()})
        ->value(0, 0)
        .toLongLong();
  };
  const qint64 a = sortOf(r), b = sortOf(o);
  // For example, moving down with adjacent sorts 5 and 6 gives 6 and 5. With a gap, 5 and 8 would
  // become 6 and 7 and stay in order, so they are swapped to 8 and 5.
  qint64 na = a + delta, nb = b - delta;
  if (delta < 0 ? na >= nb : na <= nb) {
    na = b;
    nb = a;
  }
  inBatch([&] {
    MainDB->exec(QStringLiteral("UPDATE multigame_roms SET sort = ? WHERE id = ?"), {na, r->Region.toLongLong()});
    MainDB->exec(QStringLiteral("UPDATE multigame_roms SET sort = ? WHERE id = ?"), {nb, o->Region.toLongLong()});
  });
  // The model moves only after the commit. The record is then reselected by pointer, because its
  // row changed.
  m_model->moveSibling(node, delta);
  selectIndex(m_model->indexOfRec(r));
}

}  // namespace kv
