/*
 * Gives each window test a fresh temporary app folder, a recording feedback sink installed for the
 * test's length, reset program globals, and a settings file under CFG with auto-save on. TearDown
 * destroys the window first, then closes the settings and language files, and drops the sink and
 * the folder in reverse order of creation.
 */
#include "ui/window_fixture.h"

#include <QApplication>
#include <QFile>

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/settings_file.h"
#include "core/lang.h"
#include "ui/main_form.h"

namespace kv::test {

void WindowFixture::SetUp() {
  m_app = std::make_unique<TempAppDir>();
  m_scopedSink = std::make_unique<ScopedSink>(&m_sink);
  HideOnTaskBar = false;
  ExitFlag = false;
  AbortFlag = false;
  OnlineMode = true;
  XMPPTransferWait = false;
  ParamsLoaded = false;
  ElapsedTicks = 0;
  ArchivePercent = 0;
  // Closes any language file a previous test left open, so each test starts with none.
  CloseLanguageFile();
  SettingsIni = new IniFile(settingsPath());
  SettingsIni->setAutoSave(true);
}

void WindowFixture::TearDown() {
  // The window goes first, while the settings and language files are still open.
  m_form.reset();
  CloseSettingsFile();  // the one the fixture opened, or the profile a test switched to
  CloseLanguageFile();
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(QString());
  HideOnTaskBar = false;
  ExitFlag = false;
  AbortFlag = false;
  XMPPTransferWait = false;
  m_scopedSink.reset();
  m_app.reset();
}

void WindowFixture::installLanguage(const QString& shipped, const QString& as) const {
  m_app->writeFile(QStringLiteral("LANG/") + as, readSourceFile(QStringLiteral("data/LANG/") + shipped));
}

TMainForm& WindowFixture::form() {
  // Built on first call, so a test can install languages or write settings before the window is
  // constructed.
  if (!m_form) m_form = std::make_unique<TMainForm>();
  return *m_form;
}

QString WindowFixture::settingsPath() const { return m_app->path() + QStringLiteral("CFG/Test.ini"); }

}  // namespace kv::test
