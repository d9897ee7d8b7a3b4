#pragma once
// CodesTree: fills the tree tvGGList of the codes tab. In secrets mode one
// level of titles; in codes mode titles with their regions (one query for
// both levels), then formats under a region and codes under a format, each
// loaded by one query when the node is first expanded. Every node carries
// its CodeRef (row id, shipped, user code on a shipped game). Every change of
// the tree's nodes goes through here and counts a generation, by which an
// answer that arrives later (a translation) sees that its node may be gone.
// Owned by TabCodes; main thread only.
#include <QObject>
#include <QString>

#include "core/code_store.h"
#include "core/title_keys.h"

class QIcon;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class CodesTree final : public QObject {
  Q_OBJECT
 public:
  explicit CodesTree(QTreeWidget* tree);

  // Both fill the tree for a platform (search: the search text) and return
  // the node to select: the one whose title is selectName apart from letter
  // case (the last such in secrets mode, the first in codes mode), else the
  // first; null when the tree is empty.
  QTreeWidgetItem* fillSecrets(int platform, const QString& search, const QString& selectName);
  QTreeWidgetItem* fillCodes(int platform, const QString& search, const QString& selectName);
  // Loads the children of a region or format node unless it has some.
  void loadChildren(QTreeWidgetItem* node);
  // Empties the tree.
  void clear();

  // The first node, in the order the tree lists them (all levels), whose
  // title key (NormalizeTitle) is key; null when none. The keys of the
  // secrets' titles are made on the thread pool while the tree is filled;
  // other keys when a search first needs them. Each text's key is kept.
  QTreeWidgetItem* findByTitleKey(const QString& key);
  // From node's first child on, in that order: the first node whose trimmed
  // text equals text apart from letter case (FoldName). It is expanded,
  // which loads its children.
  QTreeWidgetItem* findChildText(QTreeWidgetItem* node, const QString& text);
  // Deletes node, and its parents up to two levels when it leaves them empty.
  void deleteBranch(QTreeWidgetItem* node);
  // Deletes the children of node that are not shipped.
  void dropUserChildren(QTreeWidgetItem* node);
  // Deletes node alone.
  void deleteNode(QTreeWidgetItem* node);

  int platform() const { return m_platform; }
  quint64 generation() const { return m_generation; }
  QTreeWidget* widget() const { return m_tree; }

  static CodeRef refOf(const QTreeWidgetItem* node);
  static void setRef(QTreeWidgetItem* node, const CodeRef& ref);
  static int levelOf(const QTreeWidgetItem* node);
  // The node's ancestor (or itself) on level 0.
  static QTreeWidgetItem* topOf(QTreeWidgetItem* node);

 private:
  void loadFormats(QTreeWidgetItem* region);
  void loadCodes(QTreeWidgetItem* format);

  QTreeWidget* m_tree;
  TitleKeys m_keys;
  int m_platform = 0;
  quint64 m_generation = 0;
};

}  // namespace kv

Q_DECLARE_METATYPE(kv::CodeRef)
