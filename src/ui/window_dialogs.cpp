#include "ui/window_dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace kv {

namespace {

bool unattended() { return qEnvironmentVariableIsSet("KV_NO_MODAL"); }

// Where the controls of a name dialog sit; the dialogs have fixed sizes.
struct NameDialogLayout {
  QSize size;
  QRect edit, first, second;
};

// The rename dialog: 315 x 100, the buttons 145 wide, 10 pixels apart.
const NameDialogLayout kRenameLayout{QSize(315, 100), QRect(5, 4, 315 - 25, 21), QRect(8, 70, 145, 25),
                                     QRect(163, 70, 145, 25)};
// The "file exists" dialog: 315 x 90, the buttons 150 wide.
const NameDialogLayout kFileExistsLayout{QSize(315, 90), QRect(5, 4, 298, 21), QRect(5, 60, 150, 25),
                                         QRect(160, 60, 150, 25)};

// The exit codes of a name dialog; closing it any other way rejects it.
constexpr int kFirstButton = 1;
constexpr int kSecondButton = 2;

QPushButton* addButton(QDialog* dlg, const QString& caption, const char* name, const QRect& at, int result) {
  auto* b = new QPushButton(caption, dlg);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(at);
  b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QPushButton::clicked, dlg, [dlg, result] { dlg->done(result); });
  return b;
}

// A plain modal dialog with a title and no border icons (no close button:
// the two buttons or Escape end it), an edit box holding the name, and two
// buttons. Return in the edit box presses the first button, the one that
// keeps the user's data (Rename).
QLineEdit* buildNameDialog(QDialog* dlg, const char* objectName, const QString& title, const QString& name,
                           const NameDialogLayout& layout, const QString& firstCaption, const char* firstName,
                           const QString& secondCaption, const char* secondName) {
  dlg->setObjectName(QLatin1String(objectName));
  dlg->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dlg->setWindowTitle(title);
  dlg->setFixedSize(layout.size);
  auto* edit = new QLineEdit(name, dlg);
  edit->setObjectName(QLatin1String(WindowDialogs::kNameEdit));
  edit->setGeometry(layout.edit);
  auto* first = addButton(dlg, firstCaption, firstName, layout.first, kFirstButton);
  addButton(dlg, secondCaption, secondName, layout.second, kSecondButton);
  first->setDefault(true);
  edit->setFocus();
  edit->selectAll();
  return edit;
}

// The rename dialog's place: the prompt's, or near the mouse cursor when
// both are 0; kept on the screen it opens on.
QPoint renamePosition(const RenamePrompt& prompt, const QSize& size) {
  QPoint at(prompt.x, prompt.y);
  if (prompt.x == 0 && prompt.y == 0) at = QCursor::pos() - QPoint(20, 80);
  const QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return at;
  const QRect area = screen->availableGeometry();
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
  return at;
}

}  // namespace

WindowDialogs::WindowDialogs(QWidget* owner) : m_owner(owner) {}

QWidget* WindowDialogs::owner() const { return m_owner ? m_owner.data() : QApplication::activeWindow(); }

bool WindowDialogs::browseFolder(const BrowseFolderPrompt& prompt, QString& folder) {
  if (unattended()) {
    qWarning("%s: folder dialog skipped", qPrintable(prompt.title));
    return false;
  }
  QFileDialog dlg(owner(), prompt.title);
  dlg.setObjectName(QStringLiteral("dlgBrowseFolder"));
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setOption(QFileDialog::ShowDirsOnly, !prompt.includeFiles);
  // Without the new-folder button the user cannot make (or rename and
  // delete) folders from the dialog.
  dlg.setOption(QFileDialog::ReadOnly, !prompt.newFolderButton);
  // The given folder is where the dialog opens, so choosing at once keeps it.
  const QString start = QFileInfo(prompt.folder).isDir() ? prompt.folder
                        : QFileInfo(prompt.root).isDir() ? prompt.root
                                                         : QString();
  if (!start.isEmpty()) dlg.setDirectory(start);
  if (QFileInfo(prompt.root).isDir()) {
    QList<QUrl> places = dlg.sidebarUrls();
    places.prepend(QUrl::fromLocalFile(prompt.root));
    dlg.setSidebarUrls(places);
  }
  dlg.setWindowModality(Qt::ApplicationModal);
  if (dlg.exec() != QDialog::Accepted) return false;
  const QString chosen = dlg.selectedFiles().value(0);
  if (chosen.isEmpty()) return false;
  folder = chosen;
  return true;
}

FileExistsAnswer WindowDialogs::fileExists(const FileExistsPrompt& prompt, QString& name) {
  if (unattended()) {
    qWarning("%s: file exists dialog skipped", qPrintable(prompt.title));
    return FileExistsAnswer::Closed;
  }
  QDialog dlg(owner());
  QLineEdit* edit = buildNameDialog(&dlg, kFileExistsName, prompt.title, prompt.name, kFileExistsLayout,
                                    prompt.renameCaption, kRenameButton, prompt.overwriteCaption, kOverwriteButton);
  dlg.setWindowModality(Qt::ApplicationModal);
  switch (dlg.exec()) {
    case kFirstButton:
      name = edit->text();
      return FileExistsAnswer::Rename;
    case kSecondButton: return FileExistsAnswer::Overwrite;
    default: return FileExistsAnswer::Closed;
  }
}

bool WindowDialogs::renameDialog(const RenamePrompt& prompt, QString& name) {
  if (unattended()) {
    qWarning("%s: rename dialog skipped", qPrintable(prompt.title));
    return false;
  }
  QDialog dlg(owner());
  QLineEdit* edit = buildNameDialog(&dlg, kRenameName, prompt.title, prompt.name, kRenameLayout,
                                    prompt.renameCaption, kRenameButton, prompt.cancelCaption, kCancelButton);
  dlg.move(renamePosition(prompt, kRenameLayout.size));
  dlg.setWindowModality(Qt::ApplicationModal);
  if (dlg.exec() != kFirstButton) return false;
  name = edit->text();
  return true;
}

}  // namespace kv
