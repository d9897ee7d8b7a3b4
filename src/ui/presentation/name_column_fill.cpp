#include "ui/presentation/name_column_fill.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTimer>
#include <algorithm>

namespace kv {

namespace {
constexpr int kHeldRetryMs = 100;
}  // namespace

NameColumnFill::NameColumnFill(QAbstractItemView* view, QHeaderView* header, std::function<int()> ownWidth)
    : QObject(view), m_view(view), m_header(header), m_viewport(view->viewport()), m_ownWidth(std::move(ownWidth)) {
  m_viewport->installEventFilter(this);
  // The name column set by the program (the list laying out its columns
  // for another system or view) is filled again; the user's drag of it,
  // which goes on with a button held, stands.
  connect(header, &QHeaderView::sectionResized, this, [this](int section) {
    if (section != 0 || QGuiApplication::mouseButtons() == Qt::NoButton) schedule();
  });
  connect(header, &QHeaderView::sectionCountChanged, this, &NameColumnFill::schedule);
}

bool NameColumnFill::eventFilter(QObject* watched, QEvent* event) {
  // Only the pointer kept at the start is compared: events still come while
  // the list is taken down, when it is no list any more.
  if (watched == m_viewport && event->type() == QEvent::Resize) schedule();
  return false;
}

void NameColumnFill::schedule() {
  if (m_scheduled) return;
  m_scheduled = true;
  // After the event at hand: the header's other handlers (the saving of a
  // user's resize on release) have run by then.
  QTimer::singleShot(0, this, [this] {
    m_scheduled = false;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
      // A drag goes on (a column edge, a splitter): looked at again later.
      QTimer::singleShot(kHeldRetryMs, this, &NameColumnFill::schedule);
      return;
    }
    fill();
  });
}

void NameColumnFill::fill() {
  QHeaderView* header = m_header;
  if (header->count() < 1 || header->isSectionHidden(0) || header->sectionResizeMode(0) != QHeaderView::Interactive)
    return;
  const int name = header->sectionSize(0);
  const int others = header->length() - name;
  const int target = std::max(m_ownWidth ? m_ownWidth() : name, m_view->viewport()->width() - others);
  if (target > 0 && target != name) header->resizeSection(0, target);
}

}  // namespace kv
