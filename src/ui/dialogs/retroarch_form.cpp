/*
 * Manages the libretro cores of one multi-system emulator. The left list shows cores that can be
 * downloaded, and the right list shows the cores in its CORES folder. Update fetches the core info
 * archive and the core index into the database, + installs the chosen core and - deletes one. Each
 * download runs on a worker thread through runAside, while a nested event loop keeps the window
 * live and m_busy blocks further clicks and closing. Choosing an installed core emits its
 * argument. The first showEvent defers FormShow, which fills both lists and may start an Update by
 * itself.
 */
#include "ui/dialogs/retroarch_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/emulator_catalog.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/libretro_cores.h"
#include "core/server_urls.h"
#include "ui/form_builder.h"

namespace kv {

namespace {

QString inQuotes(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

QTreeWidget* coreList(QWidget* parent, const char* name) {
  auto* lv = MakeReportList(parent, name,
                            {LangStr(486, QStringLiteral("Core name")), LangStr(487, QStringLiteral("Dll file")),
                             LangStr(21, QStringLiteral("Date"))});
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv->setRootIsDecorated(false);
  return lv;
}

// The name and file columns as wide as their longest text, so that no core
// file name is cut; the date takes the rest.
void fitColumns(QTreeWidget* lv) {
  for (int c = 0; c < 2; ++c) lv->resizeColumnToContents(c);
}

}  // namespace

TRetroArchForm::TRetroArchForm(int platform, const QString& emulator, const QString& arguments, QWidget* parent)
    : QDialog(parent), m_platform(platform), m_emulator(emulator), m_arguments(arguments) {
  setObjectName(QStringLiteral("RetroArchForm"));
  // The cores must suit the emulator that loads them, which may be built
  // for another width than this program.
  m_build = RetroArchIs64(emulatorProgram());
  // The window deletes itself when closed, which is why showEvent and the progress handler guard
  // with QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  auto* outer = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  auto* lv1 = coreList(this, "lvCores1");
  auto* lv2 = coreList(this, "lvCores2");
  auto* mid = new QVBoxLayout;
  auto* add = MakeToolButton(this, "btnRetroArchAdd", QStringLiteral("+"));
  auto* del = MakeToolButton(this, "btnRetroArchDel", QStringLiteral("-"));
  mid->addStretch(1);
  mid->addWidget(add);
  mid->addWidget(del);
  mid->addStretch(1);
  lists->addWidget(lv1, 1);
  lists->addLayout(mid);
  lists->addWidget(lv2, 1);
  outer->addLayout(lists, 1);
  auto* buttons = new QHBoxLayout;
  auto* upd = MakeButton(this, "btnRetroArchUpdate", LangStr(320, QStringLiteral("Update")));
  auto* exit = MakeButton(this, "btnRetroArchExit", QStringLiteral("OK"));
  buttons->addWidget(upd);
  buttons->addStretch(1);
  buttons->addWidget(exit);
  outer->addLayout(buttons);
  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("sbRetroArchInfo"));
  bar->setSizeGripEnabled(false);
  m_status = new QLabel(bar);
  m_status->setObjectName(QStringLiteral("lblRetroArchInfo"));
  m_status->setMinimumWidth(300);
  bar->addWidget(m_status, 1);
  m_bar = new QProgressBar(bar);
  m_bar->setObjectName(QStringLiteral("pbRetroArch"));
  m_bar->setFixedWidth(350);
  m_bar->hide();
  bar->addPermanentWidget(m_bar);
  outer->addWidget(bar);

  // The three action buttons share btnRetroArchClick, which tells them apart by object name.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(add), static_cast<QAbstractButton*>(del),
                             static_cast<QAbstractButton*>(upd)})
    connect(b, &QAbstractButton::clicked, this, [this, b] { btnRetroArchClick(b); });
  connect(exit, &QPushButton::clicked, this, [this] { close(); });
  connect(lv2, &QTreeWidget::itemSelectionChanged, this, [this] { lvCores2SelectItem(); });
  resize(800, 450);
}

QString TRetroArchForm::emulatorProgram() const {
  // Reads <emulator>_Exe from the platform's section. There is no path when the settings file is
  // absent, and a name refused by IsSafeEmuName also gives an empty path.
  const QString exe =
      SettingsIni ? SettingsIni->ReadString(EmuSection(m_platform), m_emulator + QStringLiteral("_Exe")) : QString();
  return IsSafeEmuName(exe) ? EmuFolder(QStringLiteral("MULTI"), m_emulator) + QLatin1Char('/') + exe : QString();
}

QString TRetroArchForm::coresDir() const { return EmuFolder(QStringLiteral("MULTI"), m_emulator) + QStringLiteral("/CORES"); }
QString TRetroArchForm::infoDir() const { return EmuFolder(QStringLiteral("MULTI"), m_emulator) + QStringLiteral("/INFO"); }

void TRetroArchForm::AddLogRAC(const QString& text) { m_status->setText(text); }

void TRetroArchForm::CtrlRetorArch(bool enabled) {
  // Delete needs only an idle window; adding and updating also need OnlineMode.
  findChild<QWidget*>(QStringLiteral("btnRetroArchDel"))->setEnabled(enabled);
  findChild<QWidget*>(QStringLiteral("btnRetroArchAdd"))->setEnabled(enabled && OnlineMode);
  findChild<QWidget*>(QStringLiteral("btnRetroArchUpdate"))->setEnabled(enabled && OnlineMode);
}

void TRetroArchForm::ShowIRetroArchCores() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvCores2"));
  // Blocks itemSelectionChanged while the list is refilled, so clearing it does not run
  // lvCores2SelectItem and emit an argument.
  const QSignalBlocker block(lv);
  lv->clear();
  try {
    for (const InstalledCore& c : InstalledCores(coresDir(), infoDir(), m_platform)) {
      lv->addTopLevelItem(new QTreeWidgetItem(QStringList{c.name, c.dll, c.date}));
      // Keeps the window responsive while a large cores folder is read.
      QCoreApplication::processEvents();
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowIRetroArchCores"), e, LangStr(1523, QStringLiteral("The RetroArch cores could not be shown")));
  }
  // Columns are fitted even after an error, so the rows already added are sized.
  fitColumns(lv);
}

void TRetroArchForm::ShowARetroArchCores() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvCores1"));
  auto* inst = findChild<QTreeWidget*>(QStringLiteral("lvCores2"));
  lv->clear();
  if (!MainDB) return;
  try {
    QVector<InstalledCore> installed;
    // The installed cores are read back from the right-hand list, so ShowIRetroArchCores must run
    // first, as RefreshRetroArchCores does.
    for (int i = 0; i < inst->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* it = inst->topLevelItem(i);
      installed.append({it->text(0), it->text(1), it->text(2)});
    }
    for (const AvailableCore& c : AvailableCores(*MainDB, m_build, m_platform, installed))
      lv->addTopLevelItem(new QTreeWidgetItem(QStringList{c.name, c.dll, c.date}));
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowARetroArchCores"), e, LangStr(1523, QStringLiteral("The RetroArch cores could not be shown")));
  }
  fitColumns(lv);
}

void TRetroArchForm::RefreshRetroArchCores() {
  ShowIRetroArchCores();
  ShowARetroArchCores();
  auto* lv1 = findChild<QTreeWidget*>(QStringLiteral("lvCores1"));
  auto* lv2 = findChild<QTreeWidget*>(QStringLiteral("lvCores2"));
  // Add needs an available core and a connection; delete needs an installed core.
  findChild<QWidget*>(QStringLiteral("btnRetroArchAdd"))->setEnabled(lv1->topLevelItemCount() > 0 && OnlineMode);
  findChild<QWidget*>(QStringLiteral("btnRetroArchDel"))->setEnabled(lv2->topLevelItemCount() > 0);
  if (lv2->topLevelItemCount() > 0) {
    // Selects the installed core named in the current arguments, or else the first one. This
    // selection is not signal-blocked, so a change runs lvCores2SelectItem.
    const QString current = CoreOfArgument(m_arguments);
    QTreeWidgetItem* chosen = nullptr;
    for (int i = 0; i < lv2->topLevelItemCount() && !chosen; ++i)
      if (lv2->topLevelItem(i)->text(1) == current) chosen = lv2->topLevelItem(i);
    if (!chosen) chosen = lv2->topLevelItem(0);
    lv2->setCurrentItem(chosen);
    chosen->setSelected(true);
  }
  if (lv1->topLevelItemCount() > 0) lv1->setCurrentItem(lv1->topLevelItem(0));
}

void TRetroArchForm::FormShow() {
  findChild<QWidget*>(QStringLiteral("btnRetroArchUpdate"))->setEnabled(OnlineMode);
  RefreshRetroArchCores();
  bool empty = true;
  if (MainDB) {
    try {
      // Checks whether any core of this build is stored. On an error, empty stays true.
      empty = MainDB->query(QStringLiteral("SELECT id FROM retroarchcores WHERE x64 = ? LIMIT 1"),
                            {m_build.toInt()})
                  ->rowCount() == 0;
    } catch (const std::exception& e) {
      ReportError(QStringLiteral("FormShow"), e, LangStr(1523, QStringLiteral("The RetroArch cores could not be shown")));
    }
  }
  // An update starts by itself when online and either no core of this build is stored or the INFO
  // folder holds four or fewer .info files, for example three.
  if (OnlineMode && (empty || CountFilesInDir(infoDir(), QStringLiteral("*.info")) <= 4))
    btnRetroArchClick(findChild<QObject*>(QStringLiteral("btnRetroArchUpdate")));
}

void TRetroArchForm::lvCores2SelectItem() {
  auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvCores2"));
  QTreeWidgetItem* it = lv->currentItem();
  // A current item that is not selected leaves the arguments unchanged.
  if (!it || !it->isSelected()) return;
  m_arguments = CoreArgument(it->text(1));
  Q_EMIT coreArgumentChosen(m_arguments);
}

std::function<bool(qint64, qint64)> TRetroArchForm::progressHandler() {
  // The handler is called on the worker thread, so it only posts the bar update to the window's
  // thread. The QPointer drops the update if the bar is gone.
  QPointer<QProgressBar> bar = m_bar;
  return [bar](qint64 received, qint64 total) {
    QMetaObject::invokeMethod(
        bar.data(),
        [bar, received, total] {
          if (!bar) return;
          bar->setMaximum(total > 0 ? 100 : 0);
          // Example: 512 of 2048 bytes shows 25. An unknown total of 0 sets the maximum to 0,
          // which shows a busy bar.
          bar->setValue(total > 0 ? int(received * 100 / total) : 0);
        },
        Qt::QueuedConnection);
    // Returns false once AbortFlag is set.
    return !AbortFlag.load();
  };
}

void TRetroArchForm::runAside(const std::function<void()>& fn) {
  // While m_busy is set, btnRetroArchClick returns at once and closeEvent refuses to close.
  m_busy = true;
  m_bar->setValue(0);
  m_bar->show();
  QEventLoop loop;
  QThread* t = QThread::create(fn);
  connect(t, &QThread::finished, &loop, &QEventLoop::quit);
  t->start();
  // The nested loop keeps painting and queued progress updates running until the thread's finished
  // signal quits it. The caller's locals that fn references stay valid, because this call returns
  // only after the thread has ended.
  loop.exec();
  // Waits until the thread has fully stopped before deleting it.
  t->wait();
  delete t;
  m_bar->hide();
  m_busy = false;
}

void TRetroArchForm::btnRetroArchClick(QObject* sender) {
  if (!sender || m_busy) return;
  const QString name = sender->objectName();
  const QString server = ServiceUrl(WebService::Libretro);
  const QString build = m_build;
  QString msg;
  if (name == QLatin1String("btnRetroArchUpdate")) {
    CtrlRetorArch(false);
    AddLogRAC(LangStr(295, QStringLiteral("Receiving information")) + QStringLiteral(" ..."));
    const QString infoUrl = server + QStringLiteral("/assets/frontend/info.zip");
    InfoUpdate info = InfoUpdate::DownloadFailed;
    const QString temp = TempDir();
    const QString infoFolder = infoDir();
    auto progress = progressHandler();
    QString unpackError;
    // The result of UpdateCoreInfo picks the status message: a download, folder-clearing or unpack
    // failure, or Updated.
    runAside([&] { info = UpdateCoreInfo(infoUrl, temp, infoFolder, progress, &unpackError); });
    switch (info) {
      case InfoUpdate::DownloadFailed: msg = LangStr(298, QStringLiteral("Receiving error")) + QStringLiteral(": ") + infoUrl; break;
      case InfoUpdate::ClearFailed: msg = LangStr(299, QStringLiteral("Can not delete files")) + QStringLiteral(": ") + infoFolder; break;
      case InfoUpdate::UnpackFailed:
        msg = unpackError.isEmpty() ? LangStr(300, QStringLiteral("Can not extract")) : unpackError;
        AddErr(QStringLiteral("btnRetroArchClick: ") + msg, QStringLiteral("error"));
        break;
      case InfoUpdate::Updated: break;
    }
    // The core index is fetched only after the info files were updated, since StoreCoreIndex also
    // reads the INFO folder.
    if (info == InfoUpdate::Updated) {
      AddLogRAC(LangStr(296, QStringLiteral("Get available cores list ...")));
      // The index comes over TLS like the cores it lists.
      const QString indexUrl = server + RetroArchCoresPath(build) + QStringLiteral(".index-extended");
      QString index;
      int stored = 0;
      QString error;
      runAside([&] {
        index = HttpGet(indexUrl);
        try {
          // An exception cannot leave the worker thread, so its text is carried out in error and
          // reported on the window's thread.
          if (!index.isEmpty() && MainDB) stored = StoreCoreIndex(*MainDB, index, infoFolder, build);
        } catch (const std::exception& e) {
          error = QString::fromUtf8(e.what());
        }
      });
      if (!error.isEmpty()) {
        const QString said = LangStr(1483, QStringLiteral("The list of available cores could not be saved"));
        ReportFailureText(said, FailureLogLine(QStringLiteral("btnRetroArchClick"), said, error));
      }
      // An empty reply counts as a failed download. The number of stored cores is not shown.
      if (index.isEmpty())
        msg = LangStr(298, QStringLiteral("Receiving error")) + QStringLiteral(": ") + indexUrl;
      else
        msg = LangStr(644, QStringLiteral("Available cores for %S% successfully updated"))
                  .replace(QLatin1String("%S%"), m_emulator);
      Q_UNUSED(stored);
    }
    CtrlRetorArch(true);
  } else if (name == QLatin1String("btnRetroArchAdd")) {
    CtrlRetorArch(false);
    auto* lv1 = findChild<QTreeWidget*>(QStringLiteral("lvCores1"));
    if (QTreeWidgetItem* it = lv1->currentItem()) {
      const QString coreName = it->text(0);
      const QString dll = it->text(1);
      const QString zip = dll + QStringLiteral(".zip");
      // The date column is read as day.month.year and handed to InstallCore with the file.
      const QDate date = QDate::fromString(it->text(2), QStringLiteral("dd.MM.yyyy"));
      // The download is the core's file name plus .zip under the build's cores path on the
      // service.
      const QString url = server + RetroArchCoresPath(build) + zip;
      AddLogRAC(LangStr(301, QStringLiteral("Getting")) + QLatin1Char(' ') + inQuotes(zip) + QStringLiteral(" ..."));
      CoreInstall r = CoreInstall::BadName;
      const QString temp = TempDir();
      const QString cores = coresDir();
      auto progress = progressHandler();
      QString unpackError;
      runAside([&] { r = InstallCore(url, temp, cores, dll, date, progress, &unpackError); });
      switch (r) {
        case CoreInstall::Installed:
          msg = LangStr(302, QStringLiteral("Core \"%S%\" successfully installed")).replace(QLatin1String("%S%"), coreName);
          break;
        case CoreInstall::UnpackFailed:
          msg = unpackError.isEmpty() ? LangStr(300, QStringLiteral("Can not extract")) + QStringLiteral(": ") + zip
                                      : unpackError;
          AddErr(QStringLiteral("btnRetroArchClick: ") + msg, QStringLiteral("error"));
          break;
        case CoreInstall::DownloadFailed:
        case CoreInstall::BadName:
          msg = LangStr(298, QStringLiteral("Receiving error")) + QStringLiteral(": ") + url;
          break;
      }
    }
    lv1->setFocus();
    CtrlRetorArch(true);
  } else if (name == QLatin1String("btnRetroArchDel")) {
    auto* lv2 = findChild<QTreeWidget*>(QStringLiteral("lvCores2"));
    if (QTreeWidgetItem* it = lv2->currentItem()) {
      const QString dll = it->text(1);
      // A file is removed from CORES only if its name passes IsSafeCoreFileName. If nothing is
      // removed, msg stays empty and the status line is cleared.
      if (IsSafeCoreFileName(dll) && QFile::remove(coresDir() + QLatin1Char('/') + dll))
        msg = LangStr(303, QStringLiteral("Core \"%S%\" successfully deleted")).replace(QLatin1String("%S%"), it->text(0));
    }
  }
  AddLogRAC(msg);
  QCoreApplication::processEvents();
  // Every action ends by rereading both lists, so a new or deleted core shows at once.
  RefreshRetroArchCores();
}

void TRetroArchForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_shown) return;
  m_shown = true;
  QPointer<TRetroArchForm> self = this;
  // Runs on the next pass of the event loop, so the window is on screen before FormShow fills the
  // lists or starts a download. The QPointer skips the call if the window was deleted in the
  // meantime.
  QTimer::singleShot(0, this, [self] {
    if (self) self->FormShow();
  });
}

void TRetroArchForm::closeEvent(QCloseEvent* event) {
  // A download in progress finishes first: its thread writes into the folders of this window.
  if (m_busy) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace kv
