#include "ui/deferred_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>

namespace kv {

namespace {

class DeferredIconEngine final : public QIconEngine {
 public:
  DeferredIconEngine(std::function<QIcon()> make, QSize natural) : m_make(std::move(make)), m_natural(natural) {}

  // As pixmap icons draw: their picture for the rectangle's size in device
  // pixels, laid into it.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
    painter->drawPixmap(rect, icon().pixmap(rect.size(), dpr, mode, state));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  // Views measure every item's icon to lay out their rows.
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    if (m_made || !m_natural.isValid()) return icon().actualSize(size, mode, state);
    QSize actual = m_natural;
    if (actual.width() > size.width() || actual.height() > size.height()) actual.scale(size, Qt::KeepAspectRatio);
    return actual;
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  // Asked while buttons are laid out: an icon not made yet counts as one.
  bool isNull() override { return m_made && m_icon.isNull(); }
  QString key() const override { return QStringLiteral("kv-deferred-icon"); }
  QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

 private:
  const QIcon& icon() {
    if (!m_made) {
      m_made = true;
      if (m_make) m_icon = m_make();
      m_make = nullptr;
    }
    return m_icon;
  }

  std::function<QIcon()> m_make;
  QSize m_natural;
  bool m_made = false;
  QIcon m_icon;
};

}  // namespace

QIcon DeferredIcon(std::function<QIcon()> make, QSize natural) {
  return QIcon(new DeferredIconEngine(std::move(make), natural));
}

}  // namespace kv
