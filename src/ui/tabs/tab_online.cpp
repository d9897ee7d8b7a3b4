/*
 * Builds the online chat page: one group with a horizontal splitter between the message side and
 * the user side. The message side holds the message web view, a hidden grid of 29 smiley images, a
 * formatting tool row, and the input memo with its send button. The user side holds the place
 * label with the private and login buttons, the roster list and the login/registration group. The
 * pop-up for roster users is made here, and the message view is kept in m_messageView.
 */
#include "ui/tabs/tab_online.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"

namespace kv {

TabOnline::TabOnline(WindowServices* services) : TabPage(services, "tsOnline") {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* grpOnline = MakeGroup(this, "grpOnline", QStringLiteral("Онлайн"));
  outer->addWidget(grpOnline, 1);
  auto* lay = new QVBoxLayout(grpOnline);
  auto* split = new QSplitter(Qt::Horizontal, grpOnline);
  lay->addWidget(split, 1);

  // The room page and the input.
  auto* left = new QWidget(split);
  auto* leftLay = new QVBoxLayout(left);
  leftLay->setContentsMargins(0, 0, 0, 0);
  auto* wbXMPPMessages = MakeWebView(left, "wbXMPPMessages");
  wbXMPPMessages->setContextMenuPolicy(Qt::CustomContextMenu);
  leftLay->addWidget(wbXMPPMessages, 1);
  auto* spnlXMPPSmiles = MakePanel(left, "spnlXMPPSmiles");
  spnlXMPPSmiles->setFrameShape(QFrame::StyledPanel);
  auto* smileGrid = new QGridLayout(spnlXMPPSmiles);
  // Smileys are numbered 1 to 29 and placed ten to a row. For example, n = 29 sits at row (29 - 1)
  // / 10 = 2 and column 28 % 10 = 8, so the third row holds nine.
  for (int n = 1; n <= 29; ++n) {
    const QByteArray name = "imgGif" + QByteArray::number(n);
    auto* img = MakeImage(spnlXMPPSmiles, name.constData(), n);
    img->setFixedPictureSize(28, 28);
    smileGrid->addWidget(img, (n - 1) / 10, (n - 1) % 10);
  }
  // The smiley panel starts hidden, so the page opens with only the message view and the tools.
  spnlXMPPSmiles->hide();
  leftLay->addWidget(spnlXMPPSmiles);

  auto* tools = new QHBoxLayout;
  auto* btnXMPPSmiles = MakeToolButton(left, "btnXMPPSmiles", QStringLiteral(":-)"));
  auto* btnXMPPBold = MakeToolButton(left, "btnXMPPBold", QStringLiteral("B"));
  auto* btnXMPPItalic = MakeToolButton(left, "btnXMPPItalic", QStringLiteral("I"));
  auto* btnXMPPUnderline = MakeToolButton(left, "btnXMPPUnderline", QStringLiteral("U"));
  {
    // One QFont is reused. Each reassignment from the next button's own font drops the style set
    // for the previous one, so each button shows only its own bold, italic or underline.
    QFont f = btnXMPPBold->font();
    f.setBold(true);
    btnXMPPBold->setFont(f);
    f = btnXMPPItalic->font();
    f.setItalic(true);
    btnXMPPItalic->setFont(f);
    f = btnXMPPUnderline->font();
    f.setUnderline(true);
    btnXMPPUnderline->setFont(f);
  }
  auto* edtXMPPFontSize = MakeSpin(left, "edtXMPPFontSize", 1, 4, 2, 6);
  auto* btnXMPPDirection = MakeToolButton(left, "btnXMPPDirection", QString(), 0);
  btnXMPPDirection->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SetImageIndex(btnXMPPDirection, 27);
  auto* cbbXMPPColor = MakeColorCombo(left, "cbbXMPPColor", 0);
  // Asks for room for at least five characters in the colour list.
  cbbXMPPColor->setMinimumContentsLength(5);
  // The tool row keeps this order from left to right. The stretch added after it holds the tools
  // to the left.
  for (QWidget* w : std::initializer_list<QWidget*>{btnXMPPSmiles, btnXMPPBold, btnXMPPItalic, btnXMPPUnderline,
                                                    edtXMPPFontSize, btnXMPPDirection, cbbXMPPColor})
    tools->addWidget(w);
  tools->addStretch(1);
  leftLay->addLayout(tools);
  auto* sendRow = new QHBoxLayout;
  auto* mmoXMPPSend = MakeMemo(left, "mmoXMPPSend");
  // The input is capped at 70 pixels high, so the message view keeps most of the height.
  mmoXMPPSend->setMaximumHeight(70);
  sendRow->addWidget(mmoXMPPSend, 1);
  auto* btnXMPPSend = MakeButton(left, "btnXMPPSend", QStringLiteral("Отправить"));
  btnXMPPSend->setMinimumHeight(40);
  sendRow->addWidget(btnXMPPSend);
  leftLay->addLayout(sendRow);

  // Users and account.
  auto* right = new QWidget(split);
  auto* rightLay = new QVBoxLayout(right);
  rightLay->setContentsMargins(0, 0, 0, 0);
  // The user side asks for at least 210 pixels of width.
  right->setMinimumWidth(210);
  auto* head = new QHBoxLayout;
  auto* lblXMPPWhere = MakeLabel(right, "lblXMPPWhere", QStringLiteral("Общий чат"));
  lblXMPPWhere->setWordWrap(true);
  head->addWidget(lblXMPPWhere, 1);
  auto* btnXMPPPrivate = MakeToolButton(right, "btnXMPPPrivate", QStringLiteral("@"));
  auto* btnXMPPRegLog = MakeToolButton(right, "btnXMPPRegLog", QString());
  btnXMPPRegLog->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SetImageIndex(btnXMPPRegLog, 28);
  head->addWidget(btnXMPPPrivate);
  head->addWidget(btnXMPPRegLog);
  rightLay->addLayout(head);
  auto* lvXMPPRoster = MakeReportList(right, "lvXMPPRoster", {});
  // Right-clicks on the roster emit customContextMenuRequested instead of showing a default menu.
  lvXMPPRoster->setContextMenuPolicy(Qt::CustomContextMenu);
  rightLay->addWidget(lvXMPPRoster, 1);

  auto* grpXMPPReg = MakeGroup(right, "grpXMPPReg", QStringLiteral("Вход / Регистрация"));
  auto* regLay = new QGridLayout(grpXMPPReg);
  regLay->addWidget(MakeLabel(grpXMPPReg, "lblXMPPLogin", QStringLiteral("Логин:")), 0, 0);
  auto* edtXMPPUser = MakeEdit(grpXMPPReg, "edtXMPPUser");
  edtXMPPUser->setMinimumWidth(60);
  regLay->addWidget(edtXMPPUser, 0, 1);
  regLay->addWidget(MakeLabel(grpXMPPReg, "lblXMPPPass", QStringLiteral("Пароль:")), 1, 0);
  auto* edtXMPPPass = MakeEdit(grpXMPPReg, "edtXMPPPass");
  // The password is masked as it is typed.
  edtXMPPPass->setEchoMode(QLineEdit::Password);
  edtXMPPPass->setMinimumWidth(60);
  regLay->addWidget(edtXMPPPass, 1, 1);
  auto* modes = new QHBoxLayout;
  modes->addWidget(MakeRadio(grpXMPPReg, "rbXMPPLogin", QStringLiteral("Вход")));
  // Both radio buttons have grpXMPPReg as their parent, so choosing one clears the other.
  modes->addWidget(MakeRadio(grpXMPPReg, "rbXMPPReg", QStringLiteral("Регистрация"), true));
  regLay->addLayout(modes, 2, 0, 1, 2);
  regLay->addWidget(MakeCheck(grpXMPPReg, "chkXMPPLoginStart", QStringLiteral("Автовход")), 3, 0, 1, 2);
  regLay->addWidget(MakeCheck(grpXMPPReg, "chkXMPPSavePass", QStringLiteral("Сохранить пароль")), 4, 0, 1, 2);
  regLay->addWidget(MakeButton(grpXMPPReg, "btnXMPPRegLog2", QStringLiteral("Регистрация")), 5, 0, 1, 2);
  rightLay->addWidget(grpXMPPReg);
  // The message side gets three parts of the width to the user side's one.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);

  // The roster menu.
  auto* pmXMPP = MakePopup(this, "pmXMPP");
  auto* mnuXMPPName = MakeItem(pmXMPP, "mnuXMPPName", QString());
  // The first item has no text here and is disabled, so it reads as a heading and cannot be
  // chosen. The separator sets it apart from the two actions.
  mnuXMPPName->setEnabled(false);
  pmXMPP->addSeparator();
  MakeItem(pmXMPP, "mnuXMPPPrivate", QStringLiteral("Приватное сообщение"), 3);
  MakeItem(pmXMPP, "mnuXMPPSendFile", QStringLiteral("Передать файл"), 1);
  // The chat opens pmXMPP only over a selected user (it names the user).
  // The copy menu of the message page lives on the codes page, which the
  // window shares with this page.
  m_messageView = wbXMPPMessages;
}


}  // namespace kv
