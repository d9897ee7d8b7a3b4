/*
 * Builds and runs the ROM information dialog. ShowRomHeader reads the file's header texts, builds
 * a TRomInfoForm titled with the caption and platform code, centres it on its owner and runs it
 * modally. The form lays two rich-text labels over each other inside a group box. A small event
 * filter, owned by the dialog, sets the geometry of the group, the first label and both buttons at
 * construction and on each resize.
 */
#include "ui/dialogs/rom_info_form.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include "core/lang.h"
#include "core/platforms.h"

namespace kv {

namespace {

QLabel* htmlLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  l->setTextFormat(Qt::RichText);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setText(text);
  return l;
}

// Keeps the group box and the buttons where the window's anchors put them.
class AnchoredGroup final : public QObject {
 public:
  AnchoredGroup(QDialog* dlg, QGroupBox* box, QLabel* first, QPushButton* ok, QPushButton* close)
      : QObject(dlg), m_box(box), m_first(first), m_ok(ok), m_close(close) {
    dlg->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) place(static_cast<QWidget*>(o)->size());
    return false;
  }
  // With the fixed 500x250 size the box is (10,0,480,215), the first label fills it less 8 px at
  // each side and 20 px for the title (464x187), and the buttons go to y 214+1+5=220, so their 25
  // px height ends at 245, inside the window.
  void place(const QSize& s) {
    m_box->setGeometry(10, 0, s.width() - 20, s.height() - 35);
    m_first->setGeometry(8, 20, m_box->width() - 16, m_box->height() - 28);
    const int top = m_box->geometry().bottom() + 1 + 5;
    m_ok->move(180, top);
    m_close->move(260, top);
  }

 private:
  QGroupBox* m_box;
  QLabel* m_first;
  QPushButton* m_ok;
  QPushButton* m_close;
};

}  // namespace

TRomInfoForm::TRomInfoForm(QWidget* owner, const QString& title, const RomHeaderTexts& texts) : QDialog(owner) {
  setObjectName(QLatin1String(kName));
  setWindowTitle(title);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(500, 250);
  auto* box = new QGroupBox(LangStr(304, QStringLiteral("Information")), this);
  box->setObjectName(QStringLiteral("grpRomInfo"));
  QLabel* first = htmlLabel(box, kFirstLabel, texts.first);
  QLabel* second = htmlLabel(box, kSecondLabel, texts.second);
  // The second label keeps its own position and is sized to its text. It is raised because place()
  // stretches the first label over the whole box, which would otherwise cover it.
  second->move(texts.secondPos);
  second->adjustSize();
  second->raise();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QLatin1String(kOkButton));
  auto* close = new QPushButton(LangStr(25, QStringLiteral("Close")), this);
  close->setObjectName(QLatin1String(kCloseButton));
  for (QPushButton* b : {ok, close}) {
    b->setCursor(Qt::PointingHandCursor);
    b->resize(75, 25);
    b->setAutoDefault(false);
  }
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Close ends with kCloseResult rather than the rejected code, so it stays distinct from OK and
  // from closing the window.
  connect(close, &QPushButton::clicked, this, [this] { done(kCloseResult); });
  (new AnchoredGroup(this, box, first, ok, close))->place(size());
}

void ShowRomHeader(QWidget* owner, const QString& file, const QString& caption, int platform) {
  // The header is read before any window exists, so a failing read leaves nothing to show or free.
  const RomHeaderTexts texts = ReadRomHeaderTexts(file, platform);
  TRomInfoForm dlg(owner, caption + QStringLiteral(" [") + PlatformCode(platform) + QLatin1Char(']'), texts);
  if (owner) dlg.move(owner->geometry().center() - QPoint(dlg.width() / 2, dlg.height() / 2));
  dlg.exec();
}

}  // namespace kv
