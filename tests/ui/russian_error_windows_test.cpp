// The error windows of the pages, in the running window with the Russian
// interface: a damaged catalogue (the table a page reads is gone) makes the
// page's routine fail. The user reads the program's own sentence, never the
// routine's name or the engine's words; LOG/error.log keeps the routine for
// the developers and the engine's words in brackets after the same sentence.
#include <QComboBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "core/database.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "ui/main_form.h"
#include "ui/window_driver.h"
#include "ui/window_fixture.h"

using namespace kv;
using namespace kv::test;

namespace {

class RussianErrorWindowsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    m_app->openMainDB();
    installLanguage(QStringLiteral("Russian.ini"), QStringLiteral("Russian.ini"));
    OpenLanguageFile(QStringLiteral("Russian.ini"));
    ParamsLoaded = true;
  }

 public:
  template <typename T>
  T* w(const char* name) {
    return qobject_cast<T*>(form().control(QLatin1String(name)));
  }

 protected:
  QString errorLog() const { return QString::fromUtf8(m_app->readFile(QStringLiteral("LOG/error.log"))); }
};

// A routine's name ("ShowSecrets: ") or two English words in a row.
bool hasRoutineOrEnglish(const QString& line) {
  static const QRegularExpression kRoutine(QStringLiteral(R"(\b[A-Za-z]+: |\b[A-Za-z]+ [A-Za-z]+\b)"));
  return line.contains(kRoutine);
}

struct DamagedPageCase {
  const char* label;
  const char* drop;      // the table the page reads
  std::function<void(RussianErrorWindowsTest&)> act;
  const char* sentence;  // what the user reads
  const char* routine;   // before the sentence in the log
  const char* engine;    // the engine's words, in brackets in the log
};

}  // namespace

TEST_F(RussianErrorWindowsTest, ADamagedCatalogueIsToldInTheProgramsOwnSentence) {
  const DamagedPageCase cases[] = {
      {"emulators of a platform", "DROP TABLE emuls",
       [](RussianErrorWindowsTest& t) {
         ASSERT_TRUE(clickPage(t.w<QTabWidget>("tpMain"), QStringLiteral("tsEmuls")));
         auto* c = t.w<QComboBox>("cbbEmuSys");
         if (c->findData(1) < 0) c->addItem(PlatformName(1), 1);
         c->setCurrentIndex(-1);
         ASSERT_TRUE(chooseComboItem(c, c->findData(1)));
       },
       "Не удалось показать эмуляторы платформы", "ShowEmulsWeb: ", "no such table: emuls"},
      {"secrets of a platform", "DROP TABLE secrets.secrets",
       [](RussianErrorWindowsTest& t) {
         ASSERT_TRUE(clickPage(t.w<QTabWidget>("tpMain"), QStringLiteral("tsGameGenie")));
         auto* platform = t.w<QComboBox>("cbbGGPlatform");
         if (platform->findData(1) < 0) platform->addItem(PlatformName(1), 1);
         ASSERT_TRUE(chooseComboItem(platform, platform->findData(1)));
         ASSERT_TRUE(chooseComboItem(t.w<QComboBox>("cbbGGType"), 1));
       },
       "Не удалось показать секреты", "ShowSecrets: ", "no such table: secrets.secrets"},
  };
  for (const DamagedPageCase& c : cases) {
    SCOPED_TRACE(c.label);
    MainDB->exec(QString::fromUtf8(c.drop));
    m_sink.errorWindows.clear();
    const QString logBefore = errorLog();
    c.act(*this);
    if (HasFatalFailure()) return;
    const QString sentence = QString::fromUtf8(c.sentence);
    ASSERT_FALSE(m_sink.errorWindows.isEmpty());
    for (const QString& box : std::as_const(m_sink.errorWindows)) {
      EXPECT_EQ(box, sentence);
      EXPECT_FALSE(hasRoutineOrEnglish(box)) << box.toStdString();
    }
    const QString logged = errorLog().mid(logBefore.size());
    EXPECT_TRUE(logged.contains(QString::fromUtf8(c.routine) + sentence + QStringLiteral(" (") +
                                QString::fromUtf8(c.engine) + QLatin1Char(')')))
        << logged.toStdString();
  }
}
