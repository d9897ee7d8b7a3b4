#include "ui/main_feedback.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "media/sound_player.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/window_services.h"

namespace kv {

MainFeedback::MainFeedback(WindowServices* window, QFrame* panel, QTimer* eta, GameListController* games)
    : m_window(window), m_panel(panel), m_eta(eta), m_games(games) {}

QWidget* MainFeedback::windowWidget() const { return m_window->windowWidget(); }

bool MainFeedback::longTaskRunning() const { return m_eta->isActive(); }

void MainFeedback::playSound(const QString& name) {
  const ProgramSound sound = name == QLatin1String("msg")    ? ProgramSound::Msg
                             : name == QLatin1String("send") ? ProgramSound::Send
                                                             : ProgramSound::Err;
  XMPPPlaySound(sound);
}

void MainFeedback::showErrorWindow(const QString& text) {
  playSound(QStringLiteral("err"));
  if (qEnvironmentVariableIsSet("KV_NO_MODAL")) {  // unattended runs: the log holds it
    qWarning("ERROR: %s", qPrintable(text));
    return;
  }
  QDialog dlg(windowWidget());
  dlg.setObjectName(QStringLiteral("frmError"));
  dlg.setWindowTitle(LangStr(163, QStringLiteral("ERROR")));
  dlg.resize(500, 200);
  auto* lay = new QVBoxLayout(&dlg);
  lay->setContentsMargins(5, 4, 5, 2);
  auto* memo = new QPlainTextEdit(text, &dlg);
  memo->setReadOnly(true);
  lay->addWidget(memo);
  auto* btn = new QPushButton(LangStr(25, QStringLiteral("Close")), &dlg);
  btn->setFixedSize(75, 25);
  btn->setCursor(Qt::PointingHandCursor);
  QObject::connect(btn, &QPushButton::clicked, &dlg, &QDialog::accept);
  lay->addWidget(btn, 0, Qt::AlignHCenter);
  execAsOnlyBox(dlg);
}

void MainFeedback::waitForOpenBox() const {
  // The open box's own loop lies below this one: it can return only after
  // this wait does, so the wait ends when the box is closed, not gone.
  while (m_openBox && m_openBox->isVisible()) {
    QEventLoop wait;
    QObject::connect(m_openBox.data(), &QDialog::finished, &wait, &QEventLoop::quit);
    QObject::connect(m_openBox.data(), &QObject::destroyed, &wait, &QEventLoop::quit);
    wait.exec();
  }
}

int MainFeedback::execAsOnlyBox(QDialog& box) {
  waitForOpenBox();
  m_openBox = &box;
  const int r = box.exec();
  if (m_openBox == &box) m_openBox = nullptr;
  return r;
}

void MainFeedback::addLogLine(const QString& line, bool replaceTop) {
  auto* panel = m_panel;
  auto* log = panel->findChild<QPlainTextEdit*>(QStringLiteral("mmoLog"));
  auto* crop = panel->findChild<QCheckBox*>(QStringLiteral("chkCropLog"));
  if (panel->height() <= kPanelShort || panel->property("kvTall").toBool() == false) {
    panel->setFixedHeight(kPanelTall);
    panel->setProperty("kvTall", true);
    panel->findChild<QAbstractButton*>(QStringLiteral("btnClearLog"))->setVisible(true);
    crop->setVisible(true);
    log->clear();
    log->setVisible(true);
  }
  QStringList lines = log->toPlainText().isEmpty() ? QStringList() : log->toPlainText().split(QLatin1Char('\n'));
  lines = PushLogLine(lines, line, replaceTop, crop->isChecked());
  log->setPlainText(lines.join(QLatin1Char('\n')));
}

void MainFeedback::setInfoTitle(const QString& s) {
  m_panel->findChild<QLabel*>(QStringLiteral("lblInfo"))->setText(s);
}

int MainFeedback::messageBox(const QString& s, const QString& title, int flags, bool disableMain) {
  if (qEnvironmentVariableIsSet("KV_NO_MODAL")) {
    qWarning("%s: %s", qPrintable(title), qPrintable(s));
    return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
  }
  waitForOpenBox();
  if (disableMain) windowWidget()->setEnabled(false);
  QMessageBox box(windowWidget());
  box.setText(s);
  box.setWindowTitle(title);
  const int icon = flags & 0xF0;
  box.setIcon(icon == MB_ICONERROR      ? QMessageBox::Critical
              : icon == MB_ICONWARNING  ? QMessageBox::Warning
              : icon == MB_ICONQUESTION ? QMessageBox::Question
              : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                           : QMessageBox::NoIcon);
  const int buttons = flags & 0x0F;
  if (buttons == MB_YESNO)
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  else if (buttons == MB_OKCANCEL)
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  else
    box.setStandardButtons(QMessageBox::Ok);
  const int r = execAsOnlyBox(box);
  if (disableMain) windowWidget()->setEnabled(true);
  switch (r) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return IDOK;
  }
}

void MainFeedback::setStatusText(const QString& s) { m_window->setStatusText(s); }

void MainFeedback::setDbVersionCaption(const QString& caption) {
  if (auto* g = windowWidget()->findChild<QGroupBox*>(QStringLiteral("grpDataBase"))) g->setTitle(caption);
}

void MainFeedback::setBar(int bar, int position, int maximum) {
  auto* b = m_panel->findChild<QProgressBar*>(bar == 1 ? QStringLiteral("prbBar1") : QStringLiteral("prbBar2"));
  if (!b) return;
  // A loop over one item asks for a maximum of 0 (none for -1): Qt would
  // draw that as a busy bar, and a negative one would lower the minimum for
  // every task after it. Both are an empty bar from 0.
  b->setRange(0, std::max(1, maximum));
  b->setValue(position);
}

void MainFeedback::resetBars() {
  // Between tasks the bars are empty and say nothing: a "0%" left from the
  // last task would read as work not done.
  for (const char* name : {"prbBar1", "prbBar2"})
    if (auto* b = m_panel->findChild<QProgressBar*>(QLatin1String(name))) {
      b->setRange(0, 100);
      b->reset();
    }
}

void MainFeedback::hidePanel() {
  auto* panel = m_panel;
  panel->hide();
  // The next task may set no headline of its own: it must not show this one's.
  panel->findChild<QLabel*>(QStringLiteral("lblInfo"))->clear();
}

void MainFeedback::setMainControlsEnabled(bool on) {
  static const char* kNames[] = {"grpGames", "tsMain", "tsPlatforms", "tsEmuls", "tsScarData", "tsYouTube"};
  for (const char* n : kNames)
    if (auto* w = windowWidget()->findChild<QWidget*>(QLatin1String(n))) w->setEnabled(on);
}

void MainFeedback::showControls(bool back) {
  auto* panel = m_panel;
  auto* stop = panel->findChild<QPushButton*>(QStringLiteral("btnStop"));
  bool leftOpen = false;
  resetBars();
  if (back && panel->property("kvClosedByUser").toBool()) {
    // The user closed the panel while the task ran: the task has ended now,
    // and so has its stop request; the panel stays closed.
    panel->setProperty("kvClosedByUser", false);
    panel->findChild<QLabel*>(QStringLiteral("lblInfo"))->clear();
    AbortFlag = false;
    m_eta->stop();
    setMainControlsEnabled(true);
    return;
  }
  if (back) {
    if (panel->property("kvTall").toBool()) {
      stop->setText(QLocale().toUpper(LangStr(25, QStringLiteral("CLOSE"))));
      stop->setToolTip(LangStr(261, QStringLiteral("Close window")));
      leftOpen = true;
    } else {
      hidePanel();
    }
  } else {
    panel->setProperty("kvClosedByUser", false);
    panel->findChild<QLabel*>(QStringLiteral("lblETA"))->setText(QStringLiteral("00:00:00"));
    panel->setFixedHeight(kPanelShort);
    panel->setProperty("kvTall", false);
    panel->findChild<QAbstractButton*>(QStringLiteral("btnClearLog"))->setVisible(false);
    auto* crop = panel->findChild<QCheckBox*>(QStringLiteral("chkCropLog"));
    crop->setVisible(false);
    auto* log = panel->findChild<QPlainTextEdit*>(QStringLiteral("mmoLog"));
    log->setVerticalScrollBarPolicy(crop->isChecked() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    log->clear();
    // The short panel has no log to show: its room goes to the headline,
    // which may run to four lines (a move's what, platform, game and step).
    log->setVisible(false);
    stop->setText(LangStr(184, QStringLiteral("STOP")));
    stop->setToolTip(LangStr(79, QStringLiteral("Stop process")));
    panel->show();
    panel->raise();
  }
  if (back)
    m_eta->stop();
  else
    m_eta->start();
  setMainControlsEnabled(back && !leftOpen);
}

void MainFeedback::closeProgressPanel() {
  auto* panel = m_panel;
  // A task that still runs reports its end later; remember that the user
  // has already closed its panel.
  panel->setProperty("kvClosedByUser", m_eta->isActive());
  hidePanel();
  panel->setFixedHeight(kPanelShort);
  panel->setProperty("kvTall", false);
  setMainControlsEnabled(true);
}

void MainFeedback::requestClose() {
  m_window->ExitProgram();
}

void MainFeedback::gamesTableReplaced(int rows, bool) {
  if (m_games) m_games->gamesTableReplaced(rows);
}

void MainFeedback::filesTableReplaced(int rows, bool) {
  if (m_games) m_games->filesTableReplaced(rows);
}

}  // namespace kv
