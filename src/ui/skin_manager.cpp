#include "ui/skin_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <utility>
#include <vector>

#include "core/globals.h"

namespace kv {

namespace {

QPointer<HintManager> g_hints;

// Fusion that answers the tool-tip pause from the hint manager.
class AppStyle final : public QProxyStyle {
 public:
  AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_ToolTip_WakeUpDelay && g_hints) return g_hints->pause();
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

QString findSkinFile(const QString& dir, const QString& name) {
  const QDir d(dir);
  const QString wanted = name + QStringLiteral(".qss");
  const auto entries = d.entryList({QStringLiteral("*.qss")}, QDir::Files);
  // Skin names come from the settings file: match without regard to case.
  for (const auto& e : entries)
    if (e.compare(wanted, Qt::CaseInsensitive) == 0) return d.filePath(e);
  return {};
}

// Style sheets have no property for the colour of links, the palette has
// one: a skin names it in a comment, "/* link-color: #rrggbb */".
QColor linkColorOf(const QString& sheet) {
  static const QRegularExpression re(QStringLiteral("link-color:\\s*(#[0-9A-Fa-f]{6})"));
  const auto m = re.match(sheet);
  return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

// A text view's links, laid out in the colour before: the same links in
// the new one. Only the links that carry the old link colour change (a link
// the page colours itself keeps its colour); an editable text is the
// user's and is left alone.
void recolourLinks(QTextEdit* view, const QColor& before, const QColor& now) {
  if (!view->isReadOnly()) return;
  QTextDocument* doc = view->document();
  std::vector<std::pair<int, int>> spans;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat cf = f.charFormat();
      if (f.isValid() && cf.isAnchor() && cf.foreground().style() != Qt::NoBrush &&
          cf.foreground().color() == before)
        spans.emplace_back(f.position(), f.length());
    }
  QTextCharFormat colour;
  colour.setForeground(now);
  for (const auto& [at, length] : spans) {
    QTextCursor c(doc);
    c.setPosition(at);
    c.setPosition(at + length, QTextCursor::KeepAnchor);
    c.mergeCharFormat(colour);
  }
}

// Rich text takes the link colour of the moment it is laid out: labels and
// text views laid out before keep the colour of the skin before until they
// are laid out again, which happens here.
void relayLinks(const QColor& before, const QColor& now) {
  if (before == now) return;
  const auto widgets = QApplication::allWidgets();
  for (QWidget* w : widgets) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
      const QString text = label->text();
      const bool rich = label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
      if (!rich || !text.contains(QLatin1String("<a "), Qt::CaseInsensitive)) continue;
      // The label lays a text out again only when the text changes.
      label->setText(QString());
      label->setText(text);
    } else if (auto* view = qobject_cast<QTextEdit*>(w)) {
      recolourLinks(view, before, now);
    }
  }
}

// Links in the skin's colour, or in the style's own without one.
void applyLinkColor(const QColor& color) {
  QPalette p = QApplication::palette();
  const QColor before = p.color(QPalette::Link);
  const QPalette standard = QApplication::style()->standardPalette();
  p.setColor(QPalette::Link, color.isValid() ? color : standard.color(QPalette::Link));
  p.setColor(QPalette::LinkVisited, color.isValid() ? color.darker(115) : standard.color(QPalette::LinkVisited));
  QApplication::setPalette(p);
  relayLinks(before, p.color(QPalette::Link));
}

}  // namespace

HintManager::HintManager(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("sknHints")); }

HintManager::~HintManager() = default;

void InstallAppStyle(HintManager* hints) {
  g_hints = hints;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (dynamic_cast<AppStyle*>(QApplication::style())) return;
  QApplication::setStyle(new AppStyle);
}

SkinManager::SkinManager(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("sknMngr")); }

QString SkinManager::skinsDirectory() const {
  if (!m_dir.isEmpty()) return m_dir;
  const QDir app(AppDir());
  const auto entries = app.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const auto& e : entries)
    if (e.compare(QLatin1String("SKINS"), Qt::CaseInsensitive) == 0) return app.filePath(e);
  return app.filePath(QStringLiteral("SKINS"));
}

QStringList SkinManager::skinList() const {
  QStringList names;
  const auto files = QDir(skinsDirectory()).entryInfoList({QStringLiteral("*.qss")}, QDir::Files, QDir::Name);
  for (const auto& f : files) names << f.completeBaseName();
  return names;
}

bool SkinManager::setSkin(const QString& name) {
  QString n = name;
  n.remove(QLatin1Char('&'));
  const QString file = n.trimmed().isEmpty() ? QString() : findSkinFile(skinsDirectory(), n);
  QFile f(file);
  if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
    m_name = n;
    switchOff();
    return false;
  }
  const QString sheet = QString::fromUtf8(f.readAll());
  m_name = n;
  m_active = true;
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    applyLinkColor(linkColorOf(sheet));
    app->setStyleSheet(sheet);
  }
  Q_EMIT skinApplied(m_name);
  return true;
}

void SkinManager::switchOff() {
  m_active = false;
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    app->setStyleSheet(QString());
    applyLinkColor(QColor());
  }
  Q_EMIT skinApplied(QString());
}

}  // namespace kv
