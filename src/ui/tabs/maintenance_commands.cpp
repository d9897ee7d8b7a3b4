/*
 * Runs the maintenance commands of the database tab's debug group. btnDebugClick picks a command
 * by the clicked button's object name and hands it to startJob, which runs it on a reserved thread
 * and later posts its end back to the main thread. While a command runs, m_running holds its
 * button: only that button stays enabled, and other commands are ignored. The MAME import differs
 * from the rest: its button toggles between start and stop through AbortFlag, and a timer shows
 * its running count. jobEnded enables all buttons again and emits commandFinished with the
 * finished button's name.
 */
#include "ui/tabs/maintenance_commands.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QRunnable>
#include <QThreadPool>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "workers/reserved_thread.h"
#include "core/lang.h"
#include "core/ini_file.h"
#include "core/run_on_main.h"
#include "ui/control_kinds.h"
#include "ui/tabs/tab_database.h"
#include "ui/window_services.h"
#include "workers/gamesdb_maintenance.h"
#include "workers/mame_catalog.h"
#include "workers/mame_import.h"

namespace kv {

// Settings section and key read by offerWhenAsked; the group is shown only when this key is true,
// and a missing key counts as false.
const char* const MaintenanceCommands::kSection = "maintenance";
const char* const MaintenanceCommands::kShowKey = "Show";

namespace {

// Object names looked up in the group; a name without a matching button is skipped, so m_buttons
// can hold fewer entries.
const char* const kButtons[] = {"btnMAMEXML", "btnMame2Cat", "btnMame2Gamesdb", "btnMameToFly", "btnUpdateGamesDB",
                                "btnCheckMusic"};
const QString kStop = QStringLiteral("STOP");
const QString kImportCaption = QStringLiteral("MAMEXML");

// Writes one log entry: "btnDebugClick: '" + name + "'", a CRLF, then the error text; most callers
// pass an empty name.
void reportFailure(const QString& name, const QString& error) {
  AddLog(QStringLiteral("btnDebugClick: '") + name + QStringLiteral("'\r\n") + error);
}

}  // namespace

MaintenanceCommands::MaintenanceCommands(WindowServices* services, QWidget* group, const TabDatabase* database)
    : QObject(services->windowWidget()), m_services(services), m_database(database), m_group(group) {
  if (group) {
    m_count = FindNamedAs<QLabel>(group, QStringLiteral("lblMAMEXLM"));
    for (const char* n : kButtons) {
      auto* b = FindNamedAs<QAbstractButton>(group, QLatin1String(n));
      if (b) m_buttons << b;
    }
  }
  // Polls m_import->count() every 100 ms while an import runs; startImport starts it and the
  // import's done callback stops it.
  m_countTimer.setInterval(100);
  connect(&m_countTimer, &QTimer::timeout, this, [this] {
    if (m_import && m_count) m_count->setText(QString::number(m_import->count()));
  });
}

MaintenanceCommands::~MaintenanceCommands() = default;

// Leaves out buttons whose pointer has become null, so callers get only live buttons.
QList<QAbstractButton*> MaintenanceCommands::buttons() const {
  QList<QAbstractButton*> out;
  for (const auto& b : m_buttons)
    if (b) out << b;
  return out;
}

void MaintenanceCommands::offerWhenAsked(const IniFile* settings) {
  if (!settings || !m_group) return;
  if (!settings->ReadBool(QLatin1String(kSection), QLatin1String(kShowKey), false)) return;
  m_group->setEnabled(true);
  m_group->show();
}

void MaintenanceCommands::btnDebugClick(QObject* sender) {
  auto* button = qobject_cast<QAbstractButton*>(sender);
  if (!button) return;
  const QString name = button->objectName();
  try {
    // The import is dispatched before the m_running check so that a second click on its own
    // running button can reach the stop branch.
    if (name == QLatin1String("btnMAMEXML")) {
      startImport(button);
      return;
    }
    if (m_running) return;
    if (name == QLatin1String("btnMame2Cat")) {
      startJob(button, [] {
        const MaintenanceResult r = Mame2Cat();
        if (r.failed) reportFailure(QString(), r.error);
      });
    } else if (name == QLatin1String("btnMame2Gamesdb")) {
      startJob(button, [] {
        const MaintenanceResult r = Mame2Gamesdb();
        if (r.failed) reportFailure(QString(), r.error);
      });
    } else if (name == QLatin1String("btnMameToFly")) {
      const MameFlyerOptions o{AppDir() + QStringLiteral("flyers/")};
      startJob(button, [o] {
        const MaintenanceResult r = MameToFly(o);
        if (r.failed) reportFailure(QString(), r.error);
      });
    } else if (name == QLatin1String("btnUpdateGamesDB")) {
      UpdateGamesDbOptions o;
      if (m_database) o.platforms = m_database->tickedPlatforms();
      // With no ticked platform, or no database tab, only a message shows and no job starts.
      if (o.platforms.isEmpty()) {
        ShowMsg(LangStr(767, QStringLiteral("No system selected")), LangStr(768, QStringLiteral("Select a system")),
                MB_ICONINFORMATION);
        return;
      }
      startJob(button, [o] {
        const MaintenanceResult r = UpdateGamesDB(o);
        if (r.failed) reportFailure(QString(), r.error);
      });
    } else if (name == QLatin1String("btnCheckMusic")) {
      const CheckMusicOptions o{AppDir() + QStringLiteral("MUSIC/NES/")};
      startJob(button, [o] {
        const MaintenanceResult r = CheckMusic(o);
        if (r.failed) reportFailure(QString(), r.error);
      });
    }
  } catch (const std::exception& e) {
    reportFailure(QString(), QString::fromUtf8(e.what()));
  }
}

void MaintenanceCommands::startImport(QAbstractButton* button) {
  // The running import's button reads "STOP". It is disabled until jobEnded so the stop cannot be
  // clicked twice.
  if (m_running == button) {
    // The button shows "STOP": the import ends at its next game.
    AbortFlag = true;
    button->setText(kImportCaption);
    button->setEnabled(false);
    // Seen at once; the import's own end replaces it.
    sMsg(LangStr(976, QStringLiteral("Stopping the import ...")));
    return;
  }
  if (m_running) return;
  AbortFlag = false;
  QString file;
  // With KV_NO_MODAL set, no dialog opens, file stays empty, and the branch below runs.
  if (!qEnvironmentVariableIsSet("KV_NO_MODAL")) {
    QFileDialog dialog(m_services->windowWidget(), QString(), AppDir(),
                       QStringLiteral("DAT files (*.dat);;XML files (*.xml)"));
    dialog.setObjectName(QStringLiteral("dlgMameList"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Named pipes too: a list can come straight from "mame -listxml".
    dialog.setFilter(dialog.filter() | QDir::System);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) file = dialog.selectedFiles().first();
  }
  // Cancel or no selection: the caption is reset and the status line shows the text for a default,
  // empty result.
  if (file.isEmpty()) {
    button->setText(kImportCaption);
    MameImportResult none;
    sMsg(MameImportStatusText(none));
    return;
  }
  m_import = std::make_shared<MameImport>(MameImportOptions{file});
  auto result = std::make_shared<MameImportResult>();
  button->setText(kStop);
  // The status line shows this run, not how the last one ended.
  sMsg(LangStr(977, QStringLiteral("Importing the MAME list ...")));
  if (m_count) m_count->setText(QStringLiteral("0"));
  m_countTimer.start();
  // The worker holds its own reference, so the import outlives m_import.reset() in the done
  // callback.
  const std::shared_ptr<MameImport> import = m_import;
  startJob(
      button,
      [import, result] {
        *result = import->run();
        // Only a Failed outcome is reported. A non-empty logError goes through ReportFailureText
        // together with the error; otherwise the error alone is logged with the last game's name.
        if (result->outcome != MameImportOutcome::Failed) return;
        if (result->logError.isEmpty())
          reportFailure(result->lastName, result->error);
        else
          ReportFailureText(result->error, QStringLiteral("btnDebugClick: '") + result->lastName +
                                               QStringLiteral("'\r\n") + result->logError);
      },
      [this, button, result] {
        m_countTimer.stop();
        if (m_count) m_count->setText(QString::number(result->count));
        button->setText(kImportCaption);
        sMsg(MameImportStatusText(*result));
        m_import.reset();
      });
}

void MaintenanceCommands::startJob(QAbstractButton* button, std::function<void()> job, std::function<void()> done) {
  // A command starts with the stop flag clear (a stopped one leaves it set).
  AbortFlag = false;
  setRunning(button);
  const QPointer<MaintenanceCommands> self(this);
  // A reserved thread starts at once, whatever the downloads hold, and
  // never takes the pool's last thread that painting needs.
  StartOnReservedThread(QRunnable::create([self, job = std::move(job), done = std::move(done)] {
    // An exception from the job is logged here, so done and jobEnded are still posted afterwards.
    try {
      job();
    } catch (const std::exception& e) {
      reportFailure(QString(), QString::fromUtf8(e.what()));
    }
    postToMain([self, done] {
      // self is null when this object was destroyed before the post ran; then neither done nor
      // jobEnded runs.
      if (!self) return;
      if (done) done();
      self->jobEnded();
    });
  }));
}

void MaintenanceCommands::setRunning(QAbstractButton* button) {
  m_running = button;
  for (const auto& b : std::as_const(m_buttons))
    if (b) b->setEnabled(b == button);
}

void MaintenanceCommands::jobEnded() {
  // The name is read before m_running is cleared, because commandFinished reports it.
  const QString name = m_running ? m_running->objectName() : QString();
  m_running = nullptr;
  for (const auto& b : std::as_const(m_buttons))
    if (b) b->setEnabled(true);
  Q_EMIT commandFinished(name);
}

}  // namespace kv
