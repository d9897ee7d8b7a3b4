/*
 * Opens the emulator configuration windows under one owner widget and passes on the argument text
 * they choose as argumentsChosen, tagged with the emulator mark it is meant for ("mednafen" or
 * "retroarch"). The network-play window is held in a guarded pointer and reused while it exists;
 * each openCores or openDosBox call builds a new window.
 */
#include "ui/dialogs/emulator_windows.h"

#include <QWidget>

#include "core/lang.h"
#include "core/platforms.h"
#include "ui/dialogs/dosbox_form.h"
#include "ui/dialogs/mednafen_form.h"
#include "ui/dialogs/retroarch_form.h"
#include "ui/lang_texts.h"
#include "ui/secondary_windows.h"

namespace kv {

EmulatorWindows::EmulatorWindows(QWidget* owner) : QObject(owner), m_owner(owner) {}

TMednafen* EmulatorWindows::netplayWindow() const { return m_netplay; }

void EmulatorWindows::openNetplay() {
  // m_netplay is a QPointer and the window deletes itself on close, so after a close the pointer
  // is null and a fresh window is built.
  if (!m_netplay) {
    m_netplay = new TMednafen(m_owner);
    // Makes the window top-level although it has a parent.
    m_netplay->setWindowFlag(Qt::Window, true);
    connect(m_netplay, &TMednafen::argumentsAccepted, this,
            [this](const QString& args) { Q_EMIT argumentsChosen(args, QStringLiteral("mednafen")); });
  }
  m_netplay->show();
  m_netplay->raise();
  m_netplay->activateWindow();
}

void EmulatorWindows::openCores(int platform, const QString& emulator, const QString& arguments) {
  auto* w = new TRetroArchForm(platform, emulator, arguments, m_owner);
  RegisterSecondaryWindow(SecondaryWindow::RetroArch, w);
  SetRetroArchLang(w);
  // The caption is "Setting %S1% for" with %S1% replaced by the emulator name, then a space and
  // the platform's name.
  w->setWindowTitle(LangStr(161, QStringLiteral("Setting %S1% for")).replace(QLatin1String("%S1%"), emulator) +
                    QLatin1Char(' ') + PlatformName(platform));
  connect(w, &TRetroArchForm::coreArgumentChosen, this,
          [this](const QString& args) { Q_EMIT argumentsChosen(args, QStringLiteral("retroarch")); });
  w->show();
}

void EmulatorWindows::openDosBox() {
  auto* w = new TDOSBoxForm(m_owner);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowModality(Qt::ApplicationModal);
  w->setWindowTitle(LangStr(453, QStringLiteral("Settings")) + QStringLiteral(" DOSBox"));
  w->ReadDOSBoxConf();
  w->show();
}

}  // namespace kv
