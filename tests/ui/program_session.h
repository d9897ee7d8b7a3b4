#pragma once
// The program started as a new user starts it: a fresh app folder with the
// shipped databases, one profile (Default) that is offline, the start-up
// sequence of AppSession, and the user's answers to its questions given by
// clicking the real message boxes. A dialog nobody expected is recorded and
// closed, so that a test fails on it instead of waiting for ever. For the
// window tests that drive the whole program.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <cstdio>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/app_session.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "support/test_app.h"
#include "ui/control_kinds.h"
#include "ui/main_form.h"
#include "ui/window_driver.h"

namespace kv::test {

class ProgramSession : public ::testing::Test {
 protected:
  void SetUp() override {
    qunsetenv("KV_NO_MODAL");  // the user answers the questions here
    m_app = std::make_unique<TempAppDir>();
    m_app->createDatabases();
    IniFile profiles(root() + QStringLiteral("CFG/profiles.ini"));
    profiles.WriteString(QStringLiteral("profiles"), QStringLiteral("name"), QStringLiteral("Default"));
    profiles.UpdateFile();
    settings([](IniFile& ini) { ini.WriteBool(QStringLiteral("settings"), QStringLiteral("chkNoOnline"), true); });
    m_watch.setInterval(500);
    QObject::connect(&m_watch, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || !d->isVisible() || awaitedDialog(d)) continue;
        if (!d->property("kvSeen").toBool()) {
          d->setProperty("kvSeen", true);
          continue;
        }
        auto* box = qobject_cast<QMessageBox*>(d);
        QString text = box ? box->windowTitle() + QStringLiteral(": ") + box->text() : d->objectName();
        for (auto* e : d->findChildren<QPlainTextEdit*>()) text += QStringLiteral(": ") + e->toPlainText();
        for (auto* l : d->findChildren<QLabel*>()) text += QStringLiteral(": ") + l->text();
        m_unexpected << text;
        fprintf(stderr, "unexpected dialog: %s\n", qPrintable(text));
        d->reject();
      }
    });
    m_watch.start();
  }
  void TearDown() override {
    EXPECT_TRUE(m_unexpected.isEmpty()) << m_unexpected.join(QLatin1Char('\n')).toStdString();
    m_watch.stop();
    if (m_session) m_session->close();
    m_session.reset();
    m_app.reset();
    qputenv("KV_NO_MODAL", "1");
  }

  // A window the test itself opens and works in (a configuration window, the
  // game editor, a file dialog it answers): the watcher leaves it alone.
  virtual bool awaitedDialog(const QDialog*) const { return false; }

  QString root() const { return m_app->path(); }
  QString settingsFile() const { return root() + QStringLiteral("CFG/Default.ini"); }
  void settings(const std::function<void(IniFile&)>& write) {
    IniFile ini(settingsFile());
    write(ini);
    ini.UpdateFile();
  }
  // The value of a key: in the open settings while the program runs (the
  // file reaches the disk a moment after a change), else on disk.
  QString setting(const QString& key) {
    if (m_session && SettingsIni) return SettingsIni->ReadString(QStringLiteral("settings"), key, QStringLiteral("<none>"));
    IniFile ini(settingsFile());
    return ini.ReadString(QStringLiteral("settings"), key, QStringLiteral("<none>"));
  }
  TMainForm& start() {
    m_session = std::make_unique<AppSession>();
    m_session->start();
    EXPECT_TRUE(waitUntil([&] { return !form().tmrETA()->isActive() && ListReady; }));
    return form();
  }
  // The close sequence: what is still pending reaches the settings file.
  void close() {
    m_session->close();
    m_session.reset();
  }
  TMainForm& form() { return m_session->form(); }
  template <typename T>
  T* named(const char* name) {
    return FindNamedAs<T>(&form(), QLatin1String(name));
  }
  template <typename T>
  T* named(const QString& name) {
    return FindNamedAs<T>(&form(), name);
  }
  void page(const char* name) { ASSERT_TRUE(clickPage(form().tpMain(), QLatin1String(name))) << name; }
  void optionsPage(const char* name) {
    page("tsOptions");
    ASSERT_TRUE(clickPage(named<QTabWidget>("tpOptions"), QLatin1String(name))) << name;
  }
  // A click on a check box or radio button where its box is drawn.
  void tick(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  }
  void click(const char* name) {
    auto* b = named<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  std::unique_ptr<TempAppDir> m_app;
  std::unique_ptr<AppSession> m_session;
  QTimer m_watch;
  QStringList m_unexpected;
};

}  // namespace kv::test
