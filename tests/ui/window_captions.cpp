/*
 * Collects the texts a user can see in a window and in all its descendants, each as trimmed plain
 * text with a place label. WindowTexts walks the window first, then every child that findChildren
 * returns, and tests each object against a set of widget and action kinds. Every candidate passes
 * through one add lambda, which converts rich text, trims, drops empty results and labels the text
 * with CaptionPlace. One object can match several kinds, so a QLabel gives both its text and,
 * through the QWidget branch, its tooltip.
 */
#include "ui/window_captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QTabBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTreeView>

#include "ui/widgets/category_panel.h"

namespace kv::test {

namespace {

// Text that Qt::mightBeRichText takes for HTML is turned into plain text. A literal "<br>" left in
// text it does not take for HTML becomes a space, so "Load<br>ROM" yields "Load ROM".
QString plain(const QString& text) {
  QString t = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
  return t.replace(QStringLiteral("<br>"), QStringLiteral(" "));
}

// Only table and tree views are asked about their header. Every other item view counts as
// headerless, so WindowTexts collects no column captions from it.
bool headerShown(const QAbstractItemView* v) {
  if (auto* table = qobject_cast<const QTableView*>(v)) return !table->horizontalHeader()->isHidden();
  if (auto* tree = qobject_cast<const QTreeView*>(v)) return !tree->isHeaderHidden();
  return false;
}

}  // namespace

// Walks from o up to the root and prepends each name, so the outermost name comes first. Unnamed
// objects are skipped, so if nothing on the chain has a name the result is just " what", with a
// leading space.
QString CaptionPlace(const QObject* o, const QString& what) {
  QStringList names;
  for (; o; o = o->parent())
    if (!o->objectName().isEmpty()) names.prepend(o->objectName());
  return names.join(QLatin1Char('/')) + QLatin1Char(' ') + what;
}

QList<ShownText> WindowTexts(QWidget* window) {
  QList<ShownText> out;
  auto add = [&](const QObject* o, const QString& what, const QString& text) {
    const QString t = plain(text).trimmed();
    if (!t.isEmpty()) out.append({CaptionPlace(o, what), t});
  };
  // findChildren searches recursively. The window is put first so that its own tooltip and title
  // are listed before its children's texts.
  QList<QObject*> objects = window->findChildren<QObject*>();
  objects.prepend(window);
  for (QObject* o : objects) {
    if (auto* b = qobject_cast<QAbstractButton*>(o)) add(o, QStringLiteral("text"), b->text());
    if (auto* l = qobject_cast<QLabel*>(o)) add(o, QStringLiteral("text"), l->text());
    if (auto* g = qobject_cast<QGroupBox*>(o)) add(o, QStringLiteral("title"), g->title());
    if (auto* p = qobject_cast<CategoryPanel*>(o)) add(o, QStringLiteral("title"), p->title());
    if (auto* m = qobject_cast<QMenu*>(o)) add(o, QStringLiteral("title"), m->title());
    if (auto* a = qobject_cast<QAction*>(o)) {
      add(o, QStringLiteral("text"), a->text());
      // The tooltip is compared with the text after the '&' mnemonic marks are removed. For
      // "&Open" with the tooltip "Open", no hint is added. text() returns a copy, so remove()
      // leaves the action unchanged.
      if (a->toolTip() != a->text().remove(QLatin1Char('&'))) add(o, QStringLiteral("hint"), a->toolTip());
    }
    // Each item is labelled with its index, for example "item 0" or "item 1".
    if (auto* c = qobject_cast<QComboBox*>(o); c && !c->isEditable())
      for (int i = 0; i < c->count(); ++i) add(o, QStringLiteral("item %1").arg(i), c->itemText(i));
    if (auto* e = qobject_cast<QLineEdit*>(o)) add(o, QStringLiteral("placeholder"), e->placeholderText());
    if (auto* t = qobject_cast<QTabBar*>(o))
      for (int i = 0; i < t->count(); ++i) {
        add(o, QStringLiteral("tab %1").arg(i), t->tabText(i));
        add(o, QStringLiteral("tab hint %1").arg(i), t->tabToolTip(i));
      }
    // Captions come from the model's horizontal headerData in the display role. A view with no
    // model, or with its header hidden, gives none.
    if (auto* v = qobject_cast<QAbstractItemView*>(o); v && v->model() && headerShown(v))
      for (int i = 0; i < v->model()->columnCount(); ++i)
        add(o, QStringLiteral("column %1").arg(i), v->model()->headerData(i, Qt::Horizontal).toString());
    // Every widget, including those matched above, also contributes its tooltip. Only a top-level
    // window contributes its window title.
    if (auto* w = qobject_cast<QWidget*>(o)) {
      add(o, QStringLiteral("hint"), w->toolTip());
      if (w->isWindow()) add(o, QStringLiteral("title"), w->windowTitle());
    }
  }
  return out;
}

}  // namespace kv::test
