#pragma once
// TXMPPPrivateForm (XMPPPrivateForm): the window of private conversations —
// the partners on the left, the history with the selected partner, and an
// input with formatting, smiley, colour, font-size, order, clean-history,
// send-file and send controls. A window of its own with its own taskbar
// entry; closing it only hides it. Created by the chat unit at the first
// log-in and freed with it; main thread only.
#include <QWidget>

class QComboBox;
class QFrame;
class QPlainTextEdit;
class QSpinBox;
class QTextBrowser;
class QToolButton;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class ChatPage;
class TXMPPUnit;

class TXMPPPrivateForm final : public QWidget {
  Q_OBJECT
 public:
  explicit TXMPPPrivateForm(TXMPPUnit* chat);
  ~TXMPPPrivateForm() override;

  QTreeWidget* partners() const { return m_lvXMPPPrivate; }
  QPlainTextEdit* input() const { return m_mmoXMPPSend; }
  QTextBrowser* browser() const { return m_wbXMPPPrivate; }
  ChatPage* page() const { return m_page; }
  QToolButton* directionButton() const { return m_btnXMPPDirection; }
  QSpinBox* fontSizeEdit() const { return m_edtXMPPFontSize; }

  // The selected partner's name, or empty.
  QString selectedPartner() const;
  // The partner's row, added when missing.
  QTreeWidgetItem* partnerRow(const QString& name, bool add);
  // Shows the stored history with the selected partner.
  void showHistory();
  // Every button of the window, by its name.
  void btnPrivateClick(QObject* sender);
  void imgGifClick(QObject* sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void sendText();

  TXMPPUnit* m_chat;
  QTreeWidget* m_lvXMPPPrivate = nullptr;
  QTextBrowser* m_wbXMPPPrivate = nullptr;
  QPlainTextEdit* m_mmoXMPPSend = nullptr;
  QPushButton* m_btnXMPPSend = nullptr;
  QToolButton* m_btnXMPPDirection = nullptr;
  QSpinBox* m_edtXMPPFontSize = nullptr;
  QComboBox* m_cbbXMPPColor = nullptr;
  QFrame* m_spnlXMPPSmiles = nullptr;
  ChatPage* m_page = nullptr;
};

}  // namespace kv
