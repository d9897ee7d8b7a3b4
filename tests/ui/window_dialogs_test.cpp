// The window's small modal dialogs, opened through the core routines that
// ask for them (AskRename, SaveAsDialog, BrowseFolder) with the window's
// provider installed, and answered by typing and clicking as a user.
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "core/dialogs.h"
#include "core/file_utils.h"
#include "support/test_app.h"
#include "ui/window_dialogs.h"
#include "ui/window_driver.h"

using namespace kv;

namespace {

// Acts on the modal dialogs that open while the code under test waits:
// step i on the i-th dialog. A dialog still open after twenty seconds is closed
// and the script counts as failed, so a test never hangs.
class DialogScript final : public QObject {
 public:
  using Step = std::function<void(QWidget*)>;
  // The timer is polled every 10 ms and runs for the script's whole lifetime. The clock starts at
  // construction, so the twenty seconds count from when the script is created, not from when the
  // first dialog opens.
  explicit DialogScript(std::vector<Step> steps) : m_steps(std::move(steps)) {
    connect(&m_timer, &QTimer::timeout, this, &DialogScript::poll);
    m_timer.start(10);
    m_clock.start();
  }
  // The number of dialogs that were given a step. A step counts even if its assertions fail inside
  // it.
  int handled() const { return static_cast<int>(m_next); }
  bool timedOut() const { return m_timedOut; }

 private:
  // Once the limit has passed, every later tick rejects whatever modal dialog is active, because
  // the timer keeps running. This also closes dialogs that appear after all the steps are used up.
  void poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (m_clock.elapsed() > test::scaledTimeout(20000)) {
      m_timedOut = true;
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      return;
    }
    // Comparing with m_last keeps the same dialog from getting a second step on later ticks.
    // Because it is a QPointer, it becomes null when that dialog is deleted, so a new dialog at
    // the same address is not mistaken for the old one. Dialogs that arrive after the last step
    // are left alone.
    if (!w || !w->isVisible() || w == m_last || m_next >= m_steps.size()) return;
    m_last = w;
    // m_next is advanced before the step runs, so handled() counts the step even if the step
    // returns early after a failed assertion.
    m_steps[m_next++](w);
  }

  std::vector<Step> m_steps;
  size_t m_next = 0;
  QPointer<QWidget> m_last;
  QTimer m_timer;
  QElapsedTimer m_clock;
  bool m_timedOut = false;
};

// Types text key by key; QTest's own typing knows ASCII keys only.
QLineEdit* nameEdit(QWidget* dlg) { return dlg->findChild<QLineEdit*>(QLatin1String(WindowDialogs::kNameEdit)); }
// Finds the push button with that object name inside the dialog. Returns null if there is none.
QPushButton* button(QWidget* dlg, const char* name) { return dlg->findChild<QPushButton*>(QLatin1String(name)); }

// Replaces the edit box's text as a user does: select all, then type.
void typeName(QWidget* dlg, const QString& text) {
  QLineEdit* e = nameEdit(dlg);
  // ASSERT_NE here returns only from typeName, so the test goes on and its later expectations
  // report the failure.
  ASSERT_NE(e, nullptr);
  // Ctrl+A selects the whole text, so the typed characters replace it. For an empty name, Delete
  // clears the selection instead.
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty())
    QTest::keyClick(e, Qt::Key_Delete);
  else
    test::typeText(e, text);
}
void click(QWidget* dlg, const char* name) {
  QPushButton* b = button(dlg, name);
  ASSERT_NE(b, nullptr) << name;
  QTest::mouseClick(b, Qt::LeftButton);
}

// What a name dialog showed when it opened.
struct Seen {
  QString objectName, title, text, first, second;
  QSize size;
  QPoint pos;
  bool handCursors = false, closeButton = true;
  QWidget* parent = nullptr;
};
// Records what the dialog shows before the step changes anything. handCursors is true only if both
// buttons exist and both show the pointing-hand cursor.
Seen look(QWidget* dlg, const char* first, const char* second) {
  Seen v;
  v.objectName = dlg->objectName();
  v.title = dlg->windowTitle();
  if (auto* e = nameEdit(dlg)) v.text = e->text();
  QPushButton* a = button(dlg, first);
  QPushButton* b = button(dlg, second);
  if (a) v.first = a->text();
  if (b) v.second = b->text();
  v.handCursors = a && b && a->cursor().shape() == Qt::PointingHandCursor && b->cursor().shape() == Qt::PointingHandCursor;
  v.closeButton = dlg->windowFlags().testFlag(Qt::WindowCloseButtonHint);
  v.size = dlg->size();
  v.pos = dlg->pos();
  v.parent = dlg->parentWidget();
  return v;
}

}  // namespace

class WindowDialogsTest : public ::testing::Test {
 protected:
  // KV_NO_MODAL is saved and then removed so that dialogs really open. TearDown puts it back only
  // if it was set, since qgetenv returns a null array for an unset variable.
  void SetUp() override {
    m_noModal = qgetenv("KV_NO_MODAL");
    qunsetenv("KV_NO_MODAL");
    m_owner = std::make_unique<QWidget>();
    m_owner->resize(600, 400);
    m_owner->show();
    // Installing the provider routes AskRename, SaveAsDialog and BrowseFolder to dialogs owned by
    // m_owner. The tests check this through each dialog's parent.
    m_dialogs = std::make_unique<WindowDialogs>(m_owner.get());
    setDialogProvider(m_dialogs.get());
    ASSERT_TRUE(m_dir.isValid());
  }
  void TearDown() override {
    // The provider is cleared here, before the member destructors delete m_dialogs, so the
    // routines are never left pointing at a destroyed provider.
    setDialogProvider(nullptr);
    if (!m_noModal.isNull()) qputenv("KV_NO_MODAL", m_noModal);
  }
  QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
  void touch(const QString& name) const {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }

  // x and y give where the dialog is placed. With 0 and 0, the dialog opens near the mouse
  // instead, as RenameWithoutPlaceOpensNearTheMouse expects.
  static RenamePrompt renamePrompt(const QString& name, int x, int y) {
    RenamePrompt p;
    p.title = QStringLiteral("Rename: ") + name;
    p.name = name;
    p.renameCaption = QStringLiteral("Rename");
    p.cancelCaption = QStringLiteral("Cancel");
    p.x = x;
    p.y = y;
    return p;
  }

  QByteArray m_noModal;
  test::RecordingSink m_sink;
  // m_scoped takes m_sink's address, so m_sink must be declared before it: it is constructed first
  // and destroyed last.
  test::ScopedSink m_scoped{&m_sink};
  std::unique_ptr<QWidget> m_owner;
  std::unique_ptr<WindowDialogs> m_dialogs;
  QTemporaryDir m_dir;
};

// A single step records the dialog, replaces the name and confirms. The expectations then check
// the returned answer, the changed name and the dialog's layout: a 315x100 size, the prompt's
// position and the owner as parent.
TEST_F(WindowDialogsTest, RenameAnswersWithTheTypedName) {
  Seen seen;
  DialogScript script({[&](QWidget* d) {
    seen = look(d, WindowDialogs::kRenameButton, WindowDialogs::kCancelButton);
    typeName(d, QStringLiteral("Super C (U).nes"));
    click(d, WindowDialogs::kRenameButton);
  }});
  QString name = QStringLiteral("Contra (U).nes");
  EXPECT_TRUE(AskRename(renamePrompt(name, 120, 90), name));
  EXPECT_EQ(script.handled(), 1);
  EXPECT_FALSE(script.timedOut());
  EXPECT_EQ(s(name), "Super C (U).nes");
  EXPECT_EQ(s(seen.objectName), "frmRename");
  EXPECT_EQ(s(seen.title), "Rename: Contra (U).nes");
  EXPECT_EQ(s(seen.text), "Contra (U).nes");
  EXPECT_EQ(s(seen.first), "Rename");
  EXPECT_EQ(s(seen.second), "Cancel");
  EXPECT_TRUE(seen.handCursors);
  EXPECT_FALSE(seen.closeButton);
  EXPECT_EQ(seen.size, QSize(315, 100));
  EXPECT_EQ(seen.pos, QPoint(120, 90));
  EXPECT_EQ(seen.parent, m_owner.get());
}

// Each case gets a fresh script and a fresh "Old.nes". Only confirming, by the Rename button or by
// Return, answers true. Confirming without typing still answers true, with the name unchanged.
TEST_F(WindowDialogsTest, RenameEndsByButtonOrKey) {
  const struct {
    const char* what;
    std::function<void(QWidget*)> act;
    bool answer;
    const char* name;
  } cases[] = {
      {"Cancel button", [](QWidget* d) { click(d, WindowDialogs::kCancelButton); }, false, "Old.nes"},
      {"typed, then Cancel",
       [](QWidget* d) {
         typeName(d, QStringLiteral("New.nes"));
         click(d, WindowDialogs::kCancelButton);
       },
       false, "Old.nes"},
      {"Escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, false, "Old.nes"},
      {"Return in the edit box",
       [](QWidget* d) {
         // The Cyrillic name checks that non-ASCII text typed key by key arrives whole.
         typeName(d, QStringLiteral("Игра.nes"));
         QTest::keyClick(nameEdit(d), Qt::Key_Return);
       },
       true, "Игра.nes"},
      {"Rename untouched", [](QWidget* d) { click(d, WindowDialogs::kRenameButton); }, true, "Old.nes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DialogScript script({c.act});
    QString name = QStringLiteral("Old.nes");
    EXPECT_EQ(AskRename(renamePrompt(name, 50, 50), name), c.answer);
    EXPECT_EQ(script.handled(), 1);
    EXPECT_FALSE(script.timedOut());
    EXPECT_EQ(s(name), c.name);
  }
}

// The test is skipped where the cursor cannot be placed. With the cursor at (400, 300), the
// expected position (380, 220) is 20 pixels left of it and 80 pixels above it.
TEST_F(WindowDialogsTest, RenameWithoutPlaceOpensNearTheMouse) {
  QCursor::setPos(400, 300);
  if (QCursor::pos() != QPoint(400, 300)) GTEST_SKIP() << "the platform cannot move the cursor";
  QPoint at;
  DialogScript script({[&](QWidget* d) {
    at = d->pos();
    click(d, WindowDialogs::kCancelButton);
  }});
  QString name = QStringLiteral("Old.nes");
  EXPECT_FALSE(AskRename(renamePrompt(name, 0, 0), name));
  EXPECT_EQ(at, QPoint(380, 220));
}

// The first name typed, b.nes, also exists, so the dialog opens again with b.nes in its title. The
// second name is typed with spaces around it, and the result is the path of plain c.nes, so the
// answer is trimmed.
TEST_F(WindowDialogsTest, SaveAsAsksAgainWhileTheNewNameExists) {
  touch(QStringLiteral("a.nes"));
  touch(QStringLiteral("b.nes"));
  Seen first, second;
  DialogScript script({[&](QWidget* d) {
                         first = look(d, WindowDialogs::kRenameButton, WindowDialogs::kOverwriteButton);
                         typeName(d, QStringLiteral("b.nes"));
                         click(d, WindowDialogs::kRenameButton);
                       },
                       [&](QWidget* d) {
                         second = look(d, WindowDialogs::kRenameButton, WindowDialogs::kOverwriteButton);
                         typeName(d, QStringLiteral("  c.nes "));
                         QTest::keyClick(nameEdit(d), Qt::Key_Return);
                       }});
  EXPECT_EQ(s(SaveAsDialog(path(QStringLiteral("a.nes")), false)), s(path(QStringLiteral("c.nes"))));
  EXPECT_EQ(script.handled(), 2);
  EXPECT_FALSE(script.timedOut());
  EXPECT_EQ(s(first.objectName), "frmFileExists");
  EXPECT_EQ(s(first.title), "File \"a.nes\" already exists!");
  EXPECT_EQ(s(first.text), "a.nes");
  EXPECT_EQ(s(first.first), "Rename");
  EXPECT_EQ(s(first.second), "Overwrite");
  EXPECT_TRUE(first.handCursors);
  EXPECT_FALSE(first.closeButton);
  EXPECT_EQ(first.size, QSize(315, 90));
  EXPECT_EQ(first.parent, m_owner.get());
  EXPECT_EQ(s(second.title), "File \"b.nes\" already exists!");
  EXPECT_EQ(s(second.text), "b.nes");
  // Renaming touches no file: the caller writes the free name.
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("a.nes"))));
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.nes"))));
}

// Overwrite returns the original path and deletes the existing file. The typed text is ignored.
TEST_F(WindowDialogsTest, SaveAsOverwriteFreesTheName) {
  touch(QStringLiteral("a.nes"));
  DialogScript script({[](QWidget* d) {
    typeName(d, QStringLiteral("ignored.nes"));  // Overwrite keeps the old name
    click(d, WindowDialogs::kOverwriteButton);
  }});
  EXPECT_EQ(s(SaveAsDialog(path(QStringLiteral("a.nes")), false)), s(path(QStringLiteral("a.nes"))));
  EXPECT_EQ(script.handled(), 1);
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.nes"))));
}

// In archive mode the edit box shows the stem "Game", and the typed "Other" gets ".7z" put back
// on.
TEST_F(WindowDialogsTest, SaveAsArchiveModeEditsTheNameWithoutItsExtension) {
  touch(QStringLiteral("Game.7z"));
  QString shown;
  DialogScript script({[&](QWidget* d) {
    shown = nameEdit(d)->text();
    typeName(d, QStringLiteral("Other"));
    click(d, WindowDialogs::kRenameButton);
  }});
  EXPECT_EQ(s(SaveAsDialog(path(QStringLiteral("Game.7z")), true)), s(path(QStringLiteral("Other.7z"))));
  EXPECT_EQ(s(shown), "Game");
}

// The first script lives in its own block, so it is destroyed and stops polling before the second
// one starts. Otherwise both scripts would act on the same dialogs.
TEST_F(WindowDialogsTest, SaveAsClosedOrWithoutName) {
  touch(QStringLiteral("a.nes"));
  {
    DialogScript script({[](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }});
    EXPECT_EQ(s(SaveAsDialog(path(QStringLiteral("a.nes")), false)), "");
    EXPECT_EQ(script.handled(), 1);
  }
  // An empty name is refused with a message and the same file is asked again.
  QString again;
  DialogScript script({[](QWidget* d) {
                         typeName(d, QString());
                         click(d, WindowDialogs::kRenameButton);
                       },
                       [&](QWidget* d) {
                         again = d->windowTitle();
                         QTest::keyClick(d, Qt::Key_Escape);
                       }});
  EXPECT_EQ(s(SaveAsDialog(path(QStringLiteral("a.nes")), false)), "");
  EXPECT_EQ(script.handled(), 2);
  EXPECT_EQ(s(again), "File \"a.nes\" already exists!");
  // Exactly one message, the empty-name refusal, reaches the sink during the whole test.
  ASSERT_EQ(m_sink.messages.size(), 1);
  EXPECT_TRUE(m_sink.messages[0].contains(QStringLiteral("Enter file name")));
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("a.nes"))));
}

// Each case starts from the folder "start" and checks the title, the opening folder and the
// folders-only mode. Only accepting writes a new value to folder, and it stays as start when the
// user cancels.
TEST_F(WindowDialogsTest, BrowseFolderOpensAtTheFolderAndAnswersTheChoice) {
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("start"))));
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Целевая папка"))));
  const QString start = path(QStringLiteral("start"));
  const QString target = path(QStringLiteral("Целевая папка"));
  // The Open button must be enabled before it is clicked. That fails if the dialog holds no
  // acceptable entry.
  const auto accept = [](QFileDialog* fd) {
    auto* box = fd->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton* ok = box->button(QDialogButtonBox::Open);
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
  };
  const struct {
    const char* what;
    std::function<void(QFileDialog*)> act;
    bool answer;
    QString folder;
  } cases[] = {
      {"typed folder",
       [&](QFileDialog* fd) {
         auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
         ASSERT_NE(edit, nullptr);
         // The path arrives as one input (pasted): typed key by key, the
         // dialog's completion turns each "/" into a selection of its own.
         QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, target, Qt::NoModifier);
         accept(fd);
       },
       true, target},
      {"chosen at once", [&](QFileDialog* fd) { accept(fd); }, true, start},
      {"cancelled", [](QFileDialog* fd) { QTest::keyClick(fd, Qt::Key_Escape); }, false, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QString title, opened;
    bool foldersOnly = false;
    DialogScript script({[&](QWidget* d) {
      auto* fd = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(fd, nullptr);
      title = fd->windowTitle();
      opened = fd->directory().absolutePath();
      // Folders-only means both Directory file mode and the ShowDirsOnly option.
      foldersOnly = fd->fileMode() == QFileDialog::Directory && fd->testOption(QFileDialog::ShowDirsOnly);
      c.act(fd);
      if (fd->isVisible()) fd->reject();  // a failed step must not leave it open
    }});
    QString folder = start;
    EXPECT_EQ(BrowseFolder(QStringLiteral("Choose a destination folder"), QString(), folder, false, false, true),
              c.answer);
    EXPECT_EQ(script.handled(), 1);
    EXPECT_FALSE(script.timedOut());
    // Both sides go through cleanPath, so a trailing slash or a redundant separator does not make
    // equal folders differ.
    EXPECT_EQ(s(QDir::cleanPath(folder)), s(QDir::cleanPath(c.folder)));
    EXPECT_EQ(s(title), "Choose a destination folder");
    EXPECT_EQ(s(opened), s(QDir(start).absolutePath()));
    EXPECT_TRUE(foldersOnly);
  }
}

// With false as the last argument, the dialog must be read-only and must offer no usable
// new-folder button.
TEST_F(WindowDialogsTest, BrowseFolderWithoutNewFolderButtonIsReadOnly) {
  bool readOnly = false, canMakeFolder = true;
  DialogScript script({[&](QWidget* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(fd, nullptr);
    readOnly = fd->testOption(QFileDialog::ReadOnly);
    auto* b = fd->findChild<QWidget*>(QStringLiteral("newFolderButton"));
    // The button counts as usable only if it exists, is visible within the dialog and is enabled.
    canMakeFolder = b && b->isVisibleTo(fd) && b->isEnabled();
    fd->reject();
  }});
  QString folder = m_dir.path();
  EXPECT_FALSE(BrowseFolder(QStringLiteral("Select folder"), QString(), folder, false, false, false));
  EXPECT_EQ(script.handled(), 1);
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(canMakeFolder);
}

// With KV_NO_MODAL set, all three routines answer "no" or empty without opening a dialog, which
// handled() of 0 confirms. The variable is unset again here, and TearDown then restores any value
// it had before.
TEST_F(WindowDialogsTest, UnattendedRunsOpenNoDialog) {
  qputenv("KV_NO_MODAL", "1");
  touch(QStringLiteral("a.nes"));
  DialogScript script({[](QWidget* d) { d->close(); }});
  QString name = QStringLiteral("Old.nes");
  EXPECT_FALSE(AskRename(renamePrompt(name, 10, 10), name));
  EXPECT_EQ(s(SaveAsDialog(path(QStringLiteral("a.nes")), false)), "");
  QString folder = m_dir.path();
  EXPECT_FALSE(BrowseFolder(QStringLiteral("Select folder"), QString(), folder, false, false, true));
  EXPECT_EQ(script.handled(), 0);
  qunsetenv("KV_NO_MODAL");
}
