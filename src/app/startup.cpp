#include "app/startup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImageReader>
#include <QMessageBox>
#include <QScopeGuard>
#include <QThreadPool>
#include <fontconfig/fontconfig.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/app_session.h"
#include "app/session_end.h"
#include "app/single_instance.h"
#include "core/app_folders.h"
#include "core/catalog_write_error.h"
#include "core/child_process_compat.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/server_urls.h"
#include "ui/main_form.h"
#include "workers/update_switch.h"

namespace kv {

namespace {

// Libraries that read names from the C locale (libarchive) need UTF-8
// character handling; numbers are always written with a full stop.
void fixLocale() {
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (!ctype || QByteArray(ctype) == "C" || QByteArray(ctype) == "POSIX") std::setlocale(LC_CTYPE, "C.UTF-8");
  std::setlocale(LC_NUMERIC, "C");
}

void showMissingTool() {
  const QString tool = QStringLiteral("7zz");
  const QString text = LangStr(394, QStringLiteral("Running program is not possible, because 7zz is missing")) +
                       QLatin1Char(' ') + tool;
  const QString title = LangStr(393, QStringLiteral("Missing file")) + QLatin1Char(' ') + tool;
  if (qEnvironmentVariableIsSet("KV_NO_MODAL")) {
    qWarning("%s: %s", qPrintable(title), qPrintable(text));
    return;
  }
  QMessageBox::critical(nullptr, title, text);
}

}  // namespace

int Main(int argc, char** argv) {
  // Before any thread starts: see core/child_process_compat.h.
  PrepareChildProcesses();
  // The first text the window measures makes Qt read the font
  // configuration and list every installed font: tens of milliseconds where
  // many fonts are installed, and the window waits for it. The configuration
  // is read from the start, while the application is made, and the list on
  // another thread while the window is built (the font database serves every
  // thread; a measurement that comes first waits for it).
  const std::shared_future<void> fontConfig = std::async(std::launch::async, [] { FcInit(); }).share();
  QApplication app(argc, argv);
  QThreadPool::globalInstance()->start([fontConfig] {
    fontConfig.wait();
    QFontDatabase::families();
  });
  // The same for the picture readers: the first icon makes Qt load every
  // image format plugin to ask it about the file.
  QThreadPool::globalInstance()->start([] { QImageReader::supportedImageFormats(); });
  // They use the application: a start that ends early waits for them first.
  const auto waitForTasks = qScopeGuard([] { QThreadPool::globalInstance()->waitForDone(); });
  fixLocale();
  QApplication::setApplicationName(QStringLiteral("Kestrel Vault"));
  QApplication::setQuitOnLastWindowClosed(false);

  // Single instance; "r" lets a restart run beside the copy that is ending.
  const QStringList args = QApplication::arguments();
  const bool restart = args.size() > 1 && args.at(1).trimmed() == QLatin1String("r");
  SingleInstance instance(SingleInstance::defaultName());
  if (!instance.acquire(restart)) {
    instance.notifyRunning();
    return 0;
  }

  // From here on a session end closes the program the orderly way.
  SessionEndWatcher sessionEnd;
  setAppDir(QApplication::applicationDirPath());
  // A program update that a kill interrupted is finished (or undone) before
  // anything of the app folder is read.
  FinishPendingUpdate(AppDir());
  if (ArchiveToolPath().isEmpty()) {
    showMissingTool();
    return 1;
  }

  int exitCode = 0;
  {
    AppSession session;
    TMainForm& form = session.form();
    instance.listen();
    QObject::connect(&sessionEnd, &SessionEndWatcher::sessionEnding, &form, [&form] {
      ExitFlag = true;
      form.close();
    });
    QObject::connect(&instance, &SingleInstance::showRequested, &form, [&form] {
      form.showNormal();
      form.raise();
      form.activateWindow();
    });
    try {
      session.start();
      QObject::connect(&form, &TMainForm::closed, &app, &QApplication::quit);
      app.exec();
    } catch (const std::exception& e) {
      ReportError(QStringLiteral("Main"), e, LangStr(1551, QStringLiteral("The program could not start")));
      exitCode = 1;
    }
    session.close();
  }
  // The process ends at once: a worker that outlived the bounded wait must
  // not run on into freed objects. Its destructors do not run, so what they
  // would remove goes here.
  RemoveCaBundles();
  instance.release();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _Exit skips the leak check that a normal exit runs; in the sanitizer
  // build it runs here, and a leak ends the process with its own exit code.
  __lsan_do_leak_check();
#endif
  std::_Exit(exitCode);
}

}  // namespace kv
