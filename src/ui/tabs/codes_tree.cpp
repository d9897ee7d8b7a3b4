#include "ui/tabs/codes_tree.h"

#include <QApplication>
#include <QCollator>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "core/catalog_db.h"
#include "core/code_texts.h"
#include "ui/image_lists.h"

namespace kv {

namespace {

// The node's CodeRef, in one role: each role set is a value stored and
// searched for, and the platform's first level makes thousands of nodes.
constexpr int kRefRole = Qt::UserRole;

QTreeWidgetItem* newNode(const QString& text, const CodeRef& ref, const QIcon& icon) {
  auto* node = new QTreeWidgetItem;
  node->setText(0, text);
  CodesTree::setRef(node, ref);
  node->setIcon(0, icon);
  return node;
}

// The text of one column, row by row: made from the row's bytes only when
// they differ from the row before (a title repeats once per region).
class ColumnText final {
 public:
  ColumnText(const ResultTable& rows, int column) : m_rows(rows), m_column(column) {}
  // Moves to row r; true when its text differs from the row before's.
  bool next(int r) {
    const QByteArrayView bytes = m_rows.utf8(r, m_column);
    if (m_set && !bytes.isNull() && !m_bytes.isNull() && bytes == m_bytes) return false;
    QString text = bytes.isNull() ? m_rows.text(r, m_column) : QString::fromUtf8(bytes);
    const bool changed = !m_set || text != m_text;
    m_bytes = bytes;
    m_text = std::move(text);
    m_set = true;
    return changed;
  }
  const QString& text() const { return m_text; }

 private:
  const ResultTable& m_rows;
  const int m_column;
  QByteArrayView m_bytes;
  QString m_text;
  bool m_set = false;
};

}  // namespace

CodesTree::CodesTree(QTreeWidget* tree) : QObject(tree), m_tree(tree) {}

CodeRef CodesTree::refOf(const QTreeWidgetItem* node) {
  if (!node) return {};
  return node->data(0, kRefRole).value<CodeRef>();
}

void CodesTree::setRef(QTreeWidgetItem* node, const CodeRef& ref) { node->setData(0, kRefRole, QVariant::fromValue(ref)); }

int CodesTree::levelOf(const QTreeWidgetItem* node) {
  int level = 0;
  for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

QTreeWidgetItem* CodesTree::topOf(QTreeWidgetItem* node) {
  while (node && node->parent()) node = node->parent();
  return node;
}

void CodesTree::clear() {
  ++m_generation;
  m_keys.clear();
  m_tree->clear();
}

QTreeWidgetItem* CodesTree::fillSecrets(int platform, const QString& search, const QString& selectName) {
  clear();
  m_platform = platform;
  const ResultTablePtr rows = SecretTitles(*MainDB, platform, search);
  QStringList texts;
  texts.reserve(rows->rowCount());
  for (int r = 0; r < rows->rowCount(); ++r) texts << rows->text(r, 0);
  m_keys.start(texts);
  const QString wanted = FoldName(selectName);
  QList<QTreeWidgetItem*> nodes;
  nodes.reserve(rows->rowCount());
  const QIcon icon = PlatformIcon(platform);
  int sel = 0;
  for (int r = 0; r < rows->rowCount(); ++r) {
    const QString& title = texts.at(r);
    nodes << newNode(title, {rows->integer(r, 1), rows->integer(r, 2) == 0, false}, icon);
    if (!selectName.isEmpty() && FoldName(title) == wanted) sel = r;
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
  ColumnText name(*rows, 0);
  ColumnText regionText(*rows, 1);
  for (int r = 0; r < rows->rowCount(); ++r) {
    const CodeRef ref{rows->integer(r, 2), rows->integer(r, 3) == 0, false};
    // Equal texts (the same title in both tables, the same region twice)
    // make one node that keeps the later row's record.
    const bool newTitle = name.next(r);
    const bool newRegion = regionText.next(r);
    if (!title || newTitle) {
      title = newNode(name.text(), ref, titleIcon);
      titles << title;
      region = nullptr;
      if (!selectName.isEmpty() && FoldName(name.text()) == wanted) sel = title;
    } else {
      setRef(title, ref);
    }
    if (!region || newRegion) {
      region = newNode(regionText.text(), ref, regionIcon);
      region->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      title->addChild(region);
    } else {
      setRef(region, ref);
    }
  }
  // No job makes the title keys here: measured, it slowed this fill more
  // than it spared the first search. They are made when a search first
  // meets them, and kept.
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
    last = newNode(format, ref, icon);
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
    codes << newNode(rows->text(r, 0), ref, ref.shipped ? shippedIcon : userIcon);
  }
  // In the order of the user's language.
  QCollator collator;
  std::stable_sort(codes.begin(), codes.end(), [&collator](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return collator.compare(a->text(0), b->text(0)) < 0;
  });
  format->addChildren(codes);
  if (codes.isEmpty()) format->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* CodesTree::findByTitleKey(const QString& key) {
  for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
    if (m_keys.keyOf((*it)->text(0)) == key) return *it;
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
