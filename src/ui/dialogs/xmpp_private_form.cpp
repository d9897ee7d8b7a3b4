/*
 * Builds and drives the private-conversation window of the chat unit. build() creates the partner
 * list, the history view and the input panel, and routes every button click through
 * btnPrivateClick, which picks the action by object name. showHistory redraws the selected
 * partner's history from the main database when the selection, the font size or the stored
 * messages change. A message is sent through the chat unit first, and it is stored and shown only
 * when the unit reports success. An event filter on the input handles Ctrl+Enter and keeps the
 * send button enabled only while the text is non-blank, and the window saves its size to the
 * settings.
 */
#include "ui/dialogs/xmpp_private_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/ini_file.h"
#include "core/globals.h"
#include "core/lang.h"
#include "media/chat/chat_format.h"
#include "media/chat/chat_history.h"
#include "media/sound_player.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/xmpp_unit.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"

namespace kv {

TXMPPPrivateForm::TXMPPPrivateForm(TXMPPUnit* chat) : QWidget(nullptr, Qt::Window), m_chat(chat) {
  // No parent window: the window has its own taskbar entry and is
  // minimised on its own.
  setObjectName(QStringLiteral("XMPPPrivateForm"));
  setWindowTitle(QStringLiteral("Приватные сообщения"));
  build();
}

TXMPPPrivateForm::~TXMPPPrivateForm() = default;

void TXMPPPrivateForm::build() {
  auto* outer = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  outer->addWidget(split, 1);
  m_lvXMPPPrivate = MakeReportList(split, "lvXMPPPrivate", {});
  m_lvXMPPPrivate->setHeaderHidden(true);
  m_lvXMPPPrivate->setMinimumWidth(120);
  auto* right = new QSplitter(Qt::Vertical, split);
  m_wbXMPPPrivate = MakeWebView(right, "wbXMPPPrivate");
  auto* bottom = new QWidget(right);
  auto* bl = new QVBoxLayout(bottom);
  bl->setContentsMargins(0, 0, 0, 0);
  m_spnlXMPPSmiles = MakePanel(bottom, "spnlXMPPSmiles");
  m_spnlXMPPSmiles->setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(m_spnlXMPPSmiles);
  // Smileys go ten to a row: smiley 13 lands at row (13-1)/10=1, column (13-1)%10=2. Its name
  // "imgGif13" is what imgGifClick reads back.
  for (int n = 1; n <= kSmileCount; ++n) {
    const QByteArray name = "imgGif" + QByteArray::number(n);
    auto* img = MakeImage(m_spnlXMPPSmiles, name.constData(), n);
    img->setFixedPictureSize(24, 24);
    img->setImage(SmileyPixmap(n));
    img->setToolTip(XMPPSmileIntToStr(n));
    grid->addWidget(img, (n - 1) / 10, (n - 1) % 10);
    connect(img, &ImageLabel::clicked, this, [this, img] { imgGifClick(img); });
  }
  m_spnlXMPPSmiles->hide();
  bl->addWidget(m_spnlXMPPSmiles);
  auto* tools = new QHBoxLayout;
  QList<QToolButton*> buttons;
  for (const auto& [name, text] : std::initializer_list<std::pair<const char*, const char*>>{
           {"btnXMPPSmiles", ":-)"}, {"btnXMPPBold", "B"}, {"btnXMPPItalic", "I"}, {"btnXMPPUnderline", "U"},
           {"btnXMPPCleanPrivate", "X"}, {"btnXMPPPrivateSendFile", "F"}}) {
    auto* b = MakeToolButton(bottom, name, QString::fromUtf8(text));
    buttons << b;
    tools->addWidget(b);
  }
  m_edtXMPPFontSize = MakeSpin(bottom, "edtXMPPFontSize", 1, 4, 2, 0);
  tools->addWidget(m_edtXMPPFontSize);
  m_btnXMPPDirection = MakeToolButton(bottom, "btnXMPPDirection", QString(), 0);
  m_btnXMPPDirection->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SetImageIndex(m_btnXMPPDirection, 27);
  buttons << m_btnXMPPDirection;
  tools->addWidget(m_btnXMPPDirection);
  m_cbbXMPPColor = MakeColorCombo(bottom, "cbbXMPPColor", 0);
  tools->addWidget(m_cbbXMPPColor);
  tools->addStretch(1);
  bl->addLayout(tools);
  auto* sendRow = new QHBoxLayout;
  m_mmoXMPPSend = MakeMemo(bottom, "mmoXMPPSend");
  m_mmoXMPPSend->setMaximumHeight(70);
  m_mmoXMPPSend->installEventFilter(this);
  sendRow->addWidget(m_mmoXMPPSend, 1);
  m_btnXMPPSend = MakeButton(bottom, "btnXMPPSend", QStringLiteral("Отправить"));
  // Disabled at start; the key filter and smiley insertion enable it only when the input holds
  // non-blank text.
  m_btnXMPPSend->setEnabled(false);
  // The null entry is skipped where the buttons are connected; the send button, a QPushButton, is
  // connected on its own below.
  buttons << nullptr;
  sendRow->addWidget(m_btnXMPPSend);
  bl->addLayout(sendRow);
  split->setStretchFactor(1, 1);
  right->setStretchFactor(0, 1);
  m_page = new ChatPage(m_wbXMPPPrivate, this);

  for (QToolButton* b : buttons)
    if (b) connect(b, &QToolButton::clicked, this, [this, b] { btnPrivateClick(b); });
  connect(m_btnXMPPSend, &QPushButton::clicked, this, [this] { btnPrivateClick(m_btnXMPPSend); });
  // A null row, as when the list is cleared, calls nothing, so the view keeps what it showed.
  connect(m_lvXMPPPrivate, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) {
    if (row) showHistory();
  });
  // History links go to the chat unit, because MakeWebView turns the view's own link opening off.
  connect(m_wbXMPPPrivate, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& url) { m_chat->linkClicked(url.toString(QUrl::FullyEncoded), false); });
  connect(m_cbbXMPPColor, &QComboBox::activated, this, [this](int index) { m_chat->setColourIndex(index); });
  // A font size change redraws the current history so the new size shows at once; with no partner
  // selected there is nothing to redraw.
  connect(m_edtXMPPFontSize, &QSpinBox::valueChanged, this, [this](int v) {
    m_chat->setFontSize(v);
    if (!selectedPartner().isEmpty()) showHistory();
  });
}

QString TXMPPPrivateForm::selectedPartner() const {
  QTreeWidgetItem* row = m_lvXMPPPrivate->currentItem();
  return row ? row->text(0) : QString();
}

// Linear, exact match on column 0. With add, a missing partner is appended to the end of the list;
// otherwise null is returned. Repeated calls never make a second row for a name.
QTreeWidgetItem* TXMPPPrivateForm::partnerRow(const QString& name, bool add) {
  for (int i = 0; i < m_lvXMPPPrivate->topLevelItemCount(); ++i)
    if (m_lvXMPPPrivate->topLevelItem(i)->text(0) == name) return m_lvXMPPPrivate->topLevelItem(i);
  return add ? new QTreeWidgetItem(m_lvXMPPPrivate, QStringList{name}) : nullptr;
}

void TXMPPPrivateForm::showHistory() {
  const QString partner = selectedPartner();
  // With no partner selected or no open database, the view keeps what it had.
  if (partner.isEmpty() || !MainDB) return;
  try {
    const QString html = XMPPGetPrivateInfo(*MainDB, m_chat->xmppuser, partner, m_chat->newestFirst());
    // An empty or whitespace-only history clears the view instead of rendering an empty page.
    if (html.trimmed().isEmpty())
      m_wbXMPPPrivate->clear();
    else
      m_page->render(html, m_edtXMPPFontSize->value());
    // When the newest messages come last, the view scrolls to the bottom so the latest one is
    // visible.
    if (!m_chat->newestFirst()) m_page->scrollTo(ChatPage::Position::Bottom);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("XMPPGetPrivateInfo"), e, LangStr(1524, QStringLiteral("The private conversation could not be opened")));
  }
}

void TXMPPPrivateForm::btnPrivateClick(QObject* sender) {
  const QString partner = selectedPartner();
  // Every button, even the smiley toggle, does nothing until a partner is selected.
  if (!sender || partner.isEmpty()) return;
  const QString name = sender->objectName();
  try {
    if (name == QLatin1String("btnXMPPDirection")) {
      m_chat->clickDirection();
    } else if (name == QLatin1String("btnXMPPPrivateSendFile")) {
      m_chat->XMPPSendFile(m_chat->rosterRow(partner), true);
    } else if (name == QLatin1String("btnXMPPCleanPrivate")) {
      // The stored history is deleted first, then the view is redrawn empty; without a database
      // only the view is cleared.
      if (MainDB) CleanPrivateHistory(*MainDB, partner);
      m_page->render(QString(), m_edtXMPPFontSize->value());
    } else if (name == QLatin1String("btnXMPPBold") || name == QLatin1String("btnXMPPItalic") ||
               name == QLatin1String("btnXMPPUnderline")) {
      // Bold passes the pair "[b]" and "[/b]" to the chat unit. Focus goes to the input first so
      // the codes land there.
      const QString t = name == QLatin1String("btnXMPPBold") ? QStringLiteral("b")
                        : name == QLatin1String("btnXMPPItalic") ? QStringLiteral("i")
                                                                 : QStringLiteral("u");
      m_mmoXMPPSend->setFocus();
      m_chat->XMPPInsertCode(QLatin1Char('[') + t + QLatin1Char(']'), QStringLiteral("[/") + t + QLatin1Char(']'), false);
    } else if (name == QLatin1String("btnXMPPSmiles")) {
      // Toggles the panel: shown when hidden, hidden when shown.
      m_spnlXMPPSmiles->setVisible(m_spnlXMPPSmiles->isHidden());
      m_spnlXMPPSmiles->raise();
    } else if (name == QLatin1String("btnXMPPSend")) {
      sendText();
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnPrivateClick"), e, LangStr(1524, QStringLiteral("The private conversation could not be opened")));
  }
}

void TXMPPPrivateForm::sendText() {
  const QString partner = selectedPartner();
  // Blank text is refused with a message. The window is then raised and activated again, since the
  // message box may leave it behind.
  if (m_mmoXMPPSend->toPlainText().trimmed().isEmpty()) {
    ShowMsg(LangStr(65, QStringLiteral("Enter the text")), LangStr(66, QStringLiteral("Sending message")),
            MB_ICONINFORMATION);
    raise();
    activateWindow();
    return;
  }
  const QString text = StripTags(m_mmoXMPPSend->toPlainText());
  if (!m_chat->XMPPSendMSG(text, partner, 0)) {
    // Kept in the input, and out of the history, until it can go out.
    sMsg(QStringLiteral("XMPP: ") + LangStr(787, QStringLiteral("no connection to the server, the message was not sent")));
    return;
  }
  // Only after a successful send is the message stored with the user's name and colour, the
  // history redrawn from the database and the input cleared.
  const QString colour = m_chat->colourWord();
  const QString myName = m_chat->loginName();
  if (MainDB) XMPPSetPrivateInfo(*MainDB, m_chat->xmppuser, partner, myName, text, colour);
  showHistory();
  XMPPPlaySound(ProgramSound::Msg);
  m_mmoXMPPSend->clear();
  m_btnXMPPSend->setEnabled(false);
  m_mmoXMPPSend->setFocus();
}

void TXMPPPrivateForm::imgGifClick(QObject* sender) {
  if (!sender) return;
  // The number follows the six-letter prefix "imgGif": "imgGif7" gives 7, which XMPPSmileIntToStr
  // turns into the smiley's text.
  const int n = sender->objectName().mid(6).toInt();
  m_mmoXMPPSend->setFocus();
  m_mmoXMPPSend->textCursor().insertText(XMPPSmileIntToStr(n));
  // Inserting a smiley makes the input non-blank, so the send button is rechecked here instead of
  // waiting for a key release.
  m_btnXMPPSend->setEnabled(!m_mmoXMPPSend->toPlainText().trimmed().isEmpty());
  m_spnlXMPPSmiles->hide();
}

bool TXMPPPrivateForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_mmoXMPPSend && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is masked out so Ctrl with the keypad Enter counts too, while
    // Ctrl+Shift+Enter does not.
    const bool ctrlEnter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                           (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    // The press is swallowed so Ctrl+Enter never adds a line break; sending happens on the
    // release.
    if (ctrlEnter && event->type() == QEvent::KeyPress) return true;
    if (event->type() == QEvent::KeyRelease) {
      // Every key release rechecks the text, so typing or deleting keeps the send button in step
      // with the input.
      m_btnXMPPSend->setEnabled(!m_mmoXMPPSend->toPlainText().trimmed().isEmpty());
      if (ctrlEnter) {
        if (m_btnXMPPSend->isEnabled()) m_btnXMPPSend->click();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TXMPPPrivateForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Sizes are written only while the window is visible, so layouts made while it is hidden or
  // being built do not overwrite the saved size.
  if (!SettingsIni || !isVisible()) return;
  SettingsIni->WriteInteger(QStringLiteral("settings"), QStringLiteral("XMPPHeight"), height());
  SettingsIni->WriteInteger(QStringLiteral("settings"), QStringLiteral("XMPPWidth"), width());
}

void TXMPPPrivateForm::closeEvent(QCloseEvent* event) {
  // Closing only hides the window; it lives as long as the chat.
  event->ignore();
  hide();
}

}  // namespace kv
