/*
 * A collapsible panel with a bold header button over a body widget, and a scroll area that stacks
 * such panels. Clicking the header flips the state through setCollapsed. setCollapsed hides or
 * shows the body, swaps the arrow, and emits expanded() only on a change from collapsed to open.
 * The group's inner layout ends in a stretch, so the panels pack at the top.
 */
#include "ui/widgets/category_panel.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

CategoryPanel::CategoryPanel(QWidget* parent) : QWidget(parent) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(2);
  m_header = new QToolButton(this);
  m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_header->setArrowType(Qt::DownArrow);
  m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_header->setAutoRaise(true);
  QFont f = m_header->font();
  f.setBold(true);
  m_header->setFont(f);
  lay->addWidget(m_header);
  m_body = new QWidget(this);
  lay->addWidget(m_body);
  connect(m_header, &QToolButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
}

void CategoryPanel::setTitle(const QString& title) { m_header->setText(title); }

QString CategoryPanel::title() const { return m_header->text(); }

void CategoryPanel::setCollapsed(bool collapsed) {
  const bool wasCollapsed = m_collapsed;
  m_collapsed = collapsed;
  m_body->setVisible(!collapsed);
  m_header->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
  if (wasCollapsed && !collapsed) Q_EMIT expanded();
}

CategoryGroup::CategoryGroup(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(this);
  m_layout = new QVBoxLayout(inner);
  m_layout->setContentsMargins(2, 2, 2, 2);
  m_layout->addStretch(1);
  setWidget(inner);
}

void CategoryGroup::addPanel(CategoryPanel* panel) {
  panel->setParent(widget());
  // Inserting before the last item keeps the constructor's stretch below every panel; with only
  // the stretch present, count() is 1 and the panel goes in at index 0.
  m_layout->insertWidget(m_layout->count() - 1, panel);
}

}  // namespace kv
