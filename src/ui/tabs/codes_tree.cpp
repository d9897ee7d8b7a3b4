#include "ui/tabs/codes_tree.h"

#include <QApplication>
#include <QCollator>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "core/catalog_db.h"
#include "core/code_texts.h"
#include "ui/image_lists.h"

namespace kv {

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kShippedRole = Qt::UserRole + 1;
constexpr int kOneRole = Qt::UserRole + 2;
constexpr int kImageRole = Qt::UserRole + 3;
// The node's title key and the text it was made from.
constexpr int kKeyRole = Qt::UserRole + 4;
constexpr int kKeyTextRole = Qt::UserRole + 5;

QTreeWidgetItem* newNode(const QString& text, const CodeRef& ref) {
  auto* node = new QTreeWidgetItem(QStringList{text});
  CodesTree::setRef(node, ref);
  return node;
}

}  // namespace

CodesTree::CodesTree(QTreeWidget* tree) : QObject(tree), m_tree(tree) {}

CodeRef CodesTree::refOf(const QTreeWidgetItem* node) {
  if (!node) return {};
  return {node->data(0, kIdRole).toLongLong(), node->data(0, kShippedRole).toBool(), node->data(0, kOneRole).toBool()};
}

void CodesTree::setRef(QTreeWidgetItem* node, const CodeRef& ref) {
  node->setData(0, kIdRole, ref.id);
  node->setData(0, kShippedRole, ref.shipped);
  node->setData(0, kOneRole, ref.userOnShipped);
}

int CodesTree::levelOf(const QTreeWidgetItem* node) {
  int level = 0;
  for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

QTreeWidgetItem* CodesTree::topOf(QTreeWidgetItem* node) {
  while (node && node->parent()) node = node->parent();
  return node;
}

void CodesTree::setNodeIcon(QTreeWidgetItem* node, const QIcon& icon, int image) {
  node->setData(0, kImageRole, image);
  node->setIcon(0, icon);
}

void CodesTree::clear() {
  ++m_generation;
  m_tree->clear();
}

QTreeWidgetItem* CodesTree::fillSecrets(int platform, const QString& search, const QString& selectName) {
  clear();
  m_platform = platform;
  const ResultTablePtr rows = SecretTitles(*MainDB, platform, search);
  const QString wanted = FoldName(selectName);
  QList<QTreeWidgetItem*> nodes;
  nodes.reserve(rows->rowCount());
  const QIcon icon = PlatformIcon(platform);
  int sel = 0;
  for (int r = 0; r < rows->rowCount(); ++r) {
    const QString title = rows->text(r, 0);
    auto* node = newNode(title, {rows->integer(r, 1), rows->integer(r, 2) == 0, false});
    setNodeIcon(node, icon, platform);
    if (!selectName.isEmpty() && FoldName(title) == wanted) sel = r;
    nodes << node;
  }
  m_tree->addTopLevelItems(nodes);
  return nodes.isEmpty() ? nullptr : nodes.at(sel);
}

QTreeWidgetItem* CodesTree::fillCodes(int platform, const QString& search, const QString& selectName) {
  clear();
  m_platform = platform;
  const ResultTablePtr rows = CodeGamesAndRegions(*MainDB, platform, search);
  const QString wanted = FoldName(selectName);
  QList<QTreeWidgetItem*> titles;
  QTreeWidgetItem* title = nullptr;
  QTreeWidgetItem* region = nullptr;
  QTreeWidgetItem* sel = nullptr;
  const QIcon regionIcon = ListIcon(ImageList::Consoles, 42);
  const QIcon titleIcon = PlatformIcon(platform);
  for (int r = 0; r < rows->rowCount(); ++r) {
    const QString name = rows->text(r, 0);
    const QString regionText = rows->text(r, 1);
    const CodeRef ref{rows->integer(r, 2), rows->integer(r, 3) == 0, false};
    // Equal texts (the same title in both tables, the same region twice)
    // make one node that keeps the later row's record.
    if (!title || title->text(0) != name) {
      title = newNode(name, ref);
      setNodeIcon(title, titleIcon, platform);
      titles << title;
      region = nullptr;
      if (!selectName.isEmpty() && FoldName(name) == wanted) sel = title;
    } else {
      setRef(title, ref);
    }
    if (!region || region->text(0) != regionText) {
      region = newNode(regionText, ref);
      setNodeIcon(region, regionIcon, 42);
      region->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      title->addChild(region);
    } else {
      setRef(region, ref);
    }
  }
  m_tree->addTopLevelItems(titles);
  if (!sel && !titles.isEmpty()) sel = titles.first();
  return sel;
}

// A level loads in one query without turning the event loop: the view that
// asked for it (a key press, a click on the expander) holds indexes of the
// tree until the expansion returns, so nothing may replace the tree meanwhile.
// A platform chosen during the load is served after it.
void CodesTree::loadChildren(QTreeWidgetItem* node) {
  if (!node || node->childCount() > 0) return;
  const int level = levelOf(node);
  if (level != 1 && level != 2) return;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  try {
    if (level == 1)
      loadFormats(node);
    else
      loadCodes(node);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
}

void CodesTree::loadFormats(QTreeWidgetItem* region) {
  const ResultTablePtr rows = CodeFormats(*MainDB, m_platform, region->parent()->text(0), region->text(0));
  const QIcon icon = ListIcon(ImageList::Consoles, 45);
  QTreeWidgetItem* last = nullptr;
  for (int r = 0; r < rows->rowCount(); ++r) {
    const QString format = rows->text(r, 0);
    const CodeRef ref{rows->integer(r, 1), rows->integer(r, 2) == 0, false};
    if (last && last->text(0) == format) {
      setRef(last, ref);
      continue;
    }
    last = newNode(format, ref);
    setNodeIcon(last, icon, 45);
    last->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    region->addChild(last);
  }
  if (region->childCount() == 0) region->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CodesTree::loadCodes(QTreeWidgetItem* format) {
  QTreeWidgetItem* region = format->parent();
  const ResultTablePtr rows =
      CodesOfFormat(*MainDB, m_platform, region->parent()->text(0), region->text(0), format->text(0));
  const QIcon shippedIcon = ListIcon(ImageList::Consoles, 43);
  const QIcon userIcon = ListIcon(ImageList::Consoles, 44);
  QList<QTreeWidgetItem*> codes;
  codes.reserve(rows->rowCount());
  for (int r = 0; r < rows->rowCount(); ++r) {
    const CodeRef ref{rows->integer(r, 1), rows->integer(r, 2) == 0, rows->integer(r, 3) == 0};
    auto* node = newNode(rows->text(r, 0), ref);
    setNodeIcon(node, ref.shipped ? shippedIcon : userIcon, ref.shipped ? 43 : 44);
    codes << node;
  }
  // In the order of the user's language.
  QCollator collator;
  std::stable_sort(codes.begin(), codes.end(), [&collator](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return collator.compare(a->text(0), b->text(0)) < 0;
  });
  format->addChildren(codes);
  if (codes.isEmpty()) format->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* CodesTree::findByTitleKey(const QString& key) const {
  // The keys are no data the view shows: it need not hear of them.
  const QSignalBlocker quiet(m_tree->model());
  for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
    QTreeWidgetItem* n = *it;
    // Each game selected searches the tree again: the key is made once per
    // node text.
    const QString text = n->text(0);
    QVariant cached = n->data(0, kKeyRole);
    if (!cached.isValid() || n->data(0, kKeyTextRole).toString() != text) {
      cached = NormalizeTitle(text);
      n->setData(0, kKeyRole, cached);
      n->setData(0, kKeyTextRole, text);
    }
    if (cached.toString() == key) return n;
  }
  return nullptr;
}

QTreeWidgetItem* CodesTree::findChildText(QTreeWidgetItem* node, const QString& text) {
  if (!node || node->childCount() == 0) return nullptr;
  const QString wanted = FoldName(text.trimmed());
  for (QTreeWidgetItemIterator it(node->child(0)); *it; ++it) {
    QTreeWidgetItem* n = *it;
    if (FoldName(n->text(0).trimmed()) != wanted) continue;
    n->setExpanded(true);  // loads its children
    return n;
  }
  return nullptr;
}

void CodesTree::deleteNode(QTreeWidgetItem* node) {
  if (!node) return;
  ++m_generation;
  delete node;
}

void CodesTree::deleteBranch(QTreeWidgetItem* node) {
  QTreeWidgetItem* parent = node ? node->parent() : nullptr;
  if (!parent) {
    deleteNode(node);
    return;
  }
  if (parent->childCount() > 1) {
    deleteNode(node);
    return;
  }
  QTreeWidgetItem* grand = parent->parent();
  deleteNode(parent);
  if (grand && grand->childCount() == 0) {
    QTreeWidgetItem* top = grand->parent();
    deleteNode(grand);
    if (top && top->childCount() == 0) deleteNode(top);
  }
}

void CodesTree::dropUserChildren(QTreeWidgetItem* node) {
  if (!node) return;
  for (int i = node->childCount() - 1; i >= 0; --i)
    if (!refOf(node->child(i)).shipped) deleteNode(node->child(i));
}

}  // namespace kv
