// Test entry point for the window tests (offscreen platform).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <gtest/gtest.h>

#include "core/child_process_compat.h"

namespace {

// The window tests measure text: they use one sans-serif font whatever font
// packages the machine has (installing an emulator can bring fonts that
// fontconfig would otherwise prefer). The system configuration still
// applies; only the preferred sans-serif family is fixed.
void pinSansSerifFont() {
  if (!qEnvironmentVariableIsEmpty("FONTCONFIG_FILE") || !QFileInfo::exists(QStringLiteral("/etc/fonts/fonts.conf"))) return;
  const QString path = QDir::tempPath() + QStringLiteral("/kv-tests-fonts.conf");
  // Written whole and renamed into place: test processes start in parallel.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
          "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
          "  <alias binding=\"strong\"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
          "</fontconfig>\n");
  if (!f.commit()) return;
  qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
}

}  // namespace

int main(int argc, char** argv) {
  kv::PrepareChildProcesses();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  pinSansSerifFont();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
