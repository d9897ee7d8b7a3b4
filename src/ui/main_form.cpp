#include "ui/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "ui/main_feedback.h"

namespace kv {

namespace {
struct PageDef {
  const char* name;
  const char* caption;
};
// Pages of tpMain in their order; design-time captions are Russian.
constexpr PageDef kPages[] = {
    {"tsMain", "Обложки"},      {"tsGameGenie", "Коды"},  {"tsPlatforms", "Платформы"},
    {"tsScarData", "База"},     {"tsEmuls", "Эмуляторы"}, {"tsOnline", "Чат"},
    {"tsYouTube", "Видео"},     {"tsMusic", "Музыка"},    {"tsOptions", "Настройки"},
    {"tsAbout", "О программе"},
};
}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), m_feedback(std::make_unique<MainFeedback>(this)) {
  setObjectName(QStringLiteral("MainForm"));
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(4, 4, 4, 4);

  auto* split = new QSplitter(Qt::Horizontal, central);
  auto* grpGames = new QGroupBox(LangStr(30, QStringLiteral("Game list")), split);
  grpGames->setObjectName(QStringLiteral("grpGames"));
  new QVBoxLayout(grpGames);

  m_tpMain = new QTabWidget(split);
  m_tpMain->setObjectName(QStringLiteral("tpMain"));
  for (const auto& p : kPages) {
    auto* page = new QWidget(m_tpMain);
    page->setObjectName(QLatin1String(p.name));
    m_tpMain->addTab(page, QString::fromUtf8(p.caption));
  }
  if (auto* db = m_tpMain->findChild<QWidget*>(QStringLiteral("tsScarData"))) {
    auto* lay = new QVBoxLayout(db);
    auto* grp = new QGroupBox(QStringLiteral("База данных"), db);
    grp->setObjectName(QStringLiteral("grpDataBase"));
    lay->addWidget(grp);
    lay->addStretch();
  }
  if (auto* emu = m_tpMain->findChild<QWidget*>(QStringLiteral("tsEmuls"))) {
    auto* lay = new QVBoxLayout(emu);
    auto* grp = new QGroupBox(QStringLiteral("Эмуляторы"), emu);
    grp->setObjectName(QStringLiteral("grpEmuls"));
    lay->addWidget(grp);
    lay->addStretch();
  }
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  outer->addWidget(split, 1);

  buildProgressPanel(central);
  outer->addWidget(m_pnlProgress);
  setCentralWidget(central);

  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("stsbrBar"));
  setStatusBar(bar);
  auto* online = new QLabel(bar);
  online->setObjectName(QStringLiteral("stsbrOnline"));
  online->setFixedWidth(23);
  bar->addPermanentWidget(online);
  auto* version = new QLabel(bar);
  version->setObjectName(QStringLiteral("stsbrVersion"));
  version->setMinimumWidth(60);
  bar->addPermanentWidget(version);

  m_tmrETA = new QTimer(this);
  m_tmrETA->setObjectName(QStringLiteral("tmrETA"));
  m_tmrETA->setInterval(100);
  connect(m_tmrETA, &QTimer::timeout, this, &TMainForm::tmrETATimer);
  m_tmrHeartBeat = new QTimer(this);
  m_tmrHeartBeat->setObjectName(QStringLiteral("tmrHeartBeat"));
  m_tmrHeartBeat->setInterval(30000);

  m_tray = new QSystemTrayIcon(this);
  m_tray->setObjectName(QStringLiteral("kvicon"));
  resize(1600, 750);
}

TMainForm::~TMainForm() {
  if (feedbackSink() == m_feedback.get()) setFeedbackSink(nullptr);
}

void TMainForm::buildProgressPanel(QWidget* host) {
  m_pnlProgress = new QFrame(host);
  m_pnlProgress->setObjectName(QStringLiteral("pnlProgress"));
  m_pnlProgress->setFrameShape(QFrame::StyledPanel);
  m_pnlProgress->setFixedHeight(MainFeedback::kPanelShort);
  auto* lay = new QVBoxLayout(m_pnlProgress);
  auto* lblInfo = new QLabel(m_pnlProgress);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lay->addWidget(lblInfo);
  for (const char* n : {"prbBar1", "prbBar2"}) {
    auto* b = new QProgressBar(m_pnlProgress);
    b->setObjectName(QLatin1String(n));
    b->setValue(0);
    lay->addWidget(b);
  }
  auto* row = new QHBoxLayout;
  auto* lblETA = new QLabel(QStringLiteral("00:00:00"), m_pnlProgress);
  lblETA->setObjectName(QStringLiteral("lblETA"));
  row->addWidget(lblETA);
  row->addStretch();
  auto* chkCropLog = new QCheckBox(QStringLiteral("Не обрезать список"), m_pnlProgress);
  chkCropLog->setObjectName(QStringLiteral("chkCropLog"));
  chkCropLog->setVisible(false);
  row->addWidget(chkCropLog);
  auto* btnClearLog = new QPushButton(QStringLiteral("Очистить"), m_pnlProgress);
  btnClearLog->setObjectName(QStringLiteral("btnClearLog"));
  btnClearLog->setVisible(false);
  row->addWidget(btnClearLog);
  auto* btnStop = new QPushButton(QStringLiteral("STOP"), m_pnlProgress);
  btnStop->setObjectName(QStringLiteral("btnStop"));
  row->addWidget(btnStop);
  auto* btnStopClose = new QPushButton(QStringLiteral("X"), m_pnlProgress);
  btnStopClose->setObjectName(QStringLiteral("btnStopClose"));
  row->addWidget(btnStopClose);
  lay->addLayout(row);
  auto* mmoLog = new QPlainTextEdit(m_pnlProgress);
  mmoLog->setObjectName(QStringLiteral("mmoLog"));
  mmoLog->setReadOnly(true);
  lay->addWidget(mmoLog, 1);
  for (auto* b : {btnStop, btnStopClose, btnClearLog})
    connect(b, &QPushButton::clicked, this, &TMainForm::btnStopClick);
  m_pnlProgress->hide();
}

void TMainForm::setVersionCaptions() {
  const QString ver = QStringLiteral("v.") + AppVersion + QStringLiteral(" (") + QLatin1String(kArchWord) + QLatin1Char(')');
  setWindowTitle(QStringLiteral("Kestrel Vault ") + ver);
  findChild<QLabel*>(QStringLiteral("stsbrVersion"))->setText(ver);
  m_tray->setToolTip(windowTitle());
}

void TMainForm::tmrETATimer() {
  ++ElapsedTicks;
  m_pnlProgress->findChild<QLabel*>(QStringLiteral("lblETA"))->setText(SecondsToTime(ElapsedTicks / 10));
  if (ArchivePercent > 0) m_pnlProgress->findChild<QProgressBar*>(QStringLiteral("prbBar2"))->setValue(ArchivePercent);
  if (m_tmrETA->property("tag").toInt() == 1) {
    m_tmrETA->setProperty("tag", 0);
    m_tmrETA->stop();
    Q_EMIT startupTick();
  }
}

void TMainForm::btnStopClick() {
  auto* s = sender();
  if (!s) return;
  if (s->objectName() == QLatin1String("btnClearLog")) {
    m_pnlProgress->findChild<QPlainTextEdit*>(QStringLiteral("mmoLog"))->clear();
    return;
  }
  AbortFlag = true;
  auto* stop = m_pnlProgress->findChild<QPushButton*>(QStringLiteral("btnStop"));
  const bool closeShown = stop->text() == QLocale().toUpper(LangStr(25, QStringLiteral("CLOSE")));
  if (closeShown || s->objectName() == QLatin1String("btnStopClose")) {
    // The panel closes; a task still running keeps the stop flag until it
    // has ended (whoever starts the next job clears it).
    if (!m_tmrETA->isActive()) AbortFlag = false;
    m_feedback->closeProgressPanel();
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (HideOnTaskBar && !ExitFlag && QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
    event->ignore();
    return;
  }
  event->accept();
  Q_EMIT closed();
}

}  // namespace kv
