/*
 * Builds the collection editor: a name field with confirm and cancel buttons on the left and, in
 * rename mode only, a cover panel on the right. prepareAdd or prepareEdit must run before the
 * window is shown, because they set m_tag, m_id, m_oldname and m_imgfle, which btnAddClick and the
 * cover buttons read. btnAddClick checks the name, writes the multigame table and emits
 * collectionAdded or collectionRenamed. The cover buttons convert a picture into m_imgfle, and
 * coverUpdate then stores the table's pos flag and emits coverChanged.
 */
#include "ui/dialogs/multi_game_form.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/images.h"
#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/picture_dialog.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

// The tag set here is the number btnClick later receives; the click lambda in the constructor
// reads it back with Tag.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, int tag) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setCursor(Qt::PointingHandCursor);
  SetTag(b, tag);
  return b;
}

// Every cover lives in this folder. It is cleaned so that CoverFile can compare it with the
// absolute path of a candidate file.
QString coverFolder() { return QDir::cleanPath(AppDir() + QStringLiteral("IMAGES/MULTI")); }

}  // namespace

TMultiGameForm::TMultiGameForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("frmMultiGame"));
  if (owner) setWindowIcon(owner->windowIcon());
  auto* outer = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  m_lblTitle = new QLabel(LangStr(484, QStringLiteral("Title")) + QLatin1Char(':'), this);
  m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
  m_edtName = new QLineEdit(this);
  m_edtName->setObjectName(QStringLiteral("edtName"));
  m_btnAdd = makeButton(this, "btnAdd", LangStr(83, QStringLiteral("Add multigames")), 0);
  m_btnAdd->setToolTip(LangStr(83, QStringLiteral("Add multigames")));
  m_btnAdd->setAutoDefault(false);
  m_btnCancel = makeButton(this, "btnCancel", LangStr(87, QStringLiteral("Cancel")), 0);
  m_btnCancel->setAutoDefault(false);
  left->addWidget(m_lblTitle);
  left->addWidget(m_edtName);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_btnAdd);
  buttons->addWidget(m_btnCancel);
  left->addLayout(buttons);
  left->addStretch(1);
  outer->addLayout(left, 1);

  m_coverPanel = new QWidget(this);
  m_coverPanel->setObjectName(QStringLiteral("pnlCover"));
  auto* cover = new QVBoxLayout(m_coverPanel);
  cover->setContentsMargins(0, 0, 0, 0);
  m_imgPos = new ImageLabel(m_coverPanel);
  m_imgPos->setObjectName(QStringLiteral("imgPos"));
  m_imgPos->setMinimumSize(120, 120);
  m_imgPos->setCursor(Qt::PointingHandCursor);
  cover->addWidget(m_imgPos, 1);
  auto* coverButtons = new QHBoxLayout;
  m_btnAddPos = makeButton(m_coverPanel, "btnAddPos", QString(), 3);
  m_btnAddPos->setToolTip(QStringLiteral("Установить обложку из файла (jpg,png,gif)"));
  m_btnAddPosURL = makeButton(m_coverPanel, "btnAddPosURL", QString(), 2);
  m_btnAddPosURL->setToolTip(QStringLiteral("Получить обложку по ссылке из буфера обмена"));
  m_btnDelPos = makeButton(m_coverPanel, "btnDelPos", QString(), 1);
  m_btnDelPos->setToolTip(QStringLiteral("Удалить обложку"));
  SetImageIndex(m_btnAddPos, 13);
  SetImageIndex(m_btnAddPosURL, 55);
  SetImageIndex(m_btnDelPos, 4);
  for (QPushButton* b : {m_btnAddPos, m_btnAddPosURL, m_btnDelPos}) {
    b->setAutoDefault(false);
    coverButtons->addWidget(b);
    // Each cover button passes its own tag, so one switch in btnClick serves all three: 3 from a
    // file, 2 from a link, 1 delete.
    connect(b, &QPushButton::clicked, this, [this, b] { btnClick(Tag(b)); });
  }
  cover->addLayout(coverButtons);
  outer->addWidget(m_coverPanel, 1);
  // Hidden until prepareEdit, since a collection that is still being added has no id to store a
  // cover flag for.
  m_coverPanel->hide();

  connect(m_btnAdd, &QPushButton::clicked, this, &TMultiGameForm::btnAddClick);
  // Enter in the name field clicks the confirm button, so it takes the same path as a mouse click.
  connect(m_edtName, &QLineEdit::returnPressed, m_btnAdd, &QPushButton::click);
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_imgPos, &ImageLabel::clicked, this, &TMultiGameForm::imgPosClick);
  resize(330, 110);
}

QString TMultiGameForm::CoverFile(const QString& name) {
  const QString folder = coverFolder();
  // Example: the name "Arcade" gives <app>/IMAGES/MULTI/Arcade.jpg. A name holding a slash or
  // backslash, or whose cleaned path lands in another directory, gives an empty string, which
  // btnAddClick reports as invalid characters.
  const QString file = QDir::cleanPath(folder + QLatin1Char('/') + name + QStringLiteral(".jpg"));
  // The name is a file name inside the folder, nothing else.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      QFileInfo(file).absolutePath() != folder)
    return {};
  return file;
}

void TMultiGameForm::prepareAdd() {
  // Leaves m_id and m_imgfle as they are. On a fresh window both are empty, so any cover action
  // returns early.
  m_tag = 0;
  const QString caption = LangStr(83, QStringLiteral("Add multigames"));
  setWindowTitle(caption);
  m_btnAdd->setText(caption);
  SetImageIndex(m_btnAdd, 13);
  m_coverPanel->hide();
}

void TMultiGameForm::prepareEdit(const QString& id, const QString& name) {
  m_tag = 1;
  m_id = id;
  m_oldname = name;
  // The cover path follows the old name; a successful rename later moves this file to the new
  // name's path.
  m_imgfle = CoverFile(name);
  setWindowTitle(LangStr(81, QStringLiteral("Editing")) + QStringLiteral(": ") + name);
  m_edtName->setText(name);
  SetImageIndex(m_btnAdd, 1);
  m_btnAdd->setText(LangStr(82, QStringLiteral("Save")));
  // The delete button and the picture reflect whether a cover file already exists on disk.
  const bool has = !m_imgfle.isEmpty() && QFileInfo::exists(m_imgfle);
  m_btnDelPos->setEnabled(has);
  m_imgPos->setImage(has ? QPixmap(m_imgfle, "JPG") : QPixmap());
  m_coverPanel->show();
  // Grows the window to make room for the cover panel: 330 by 110 becomes 495 by 165.
  resize(width() * 3 / 2, height() * 3 / 2);
}

void TMultiGameForm::keyPressEvent(QKeyEvent* e) {
  // Enter in the name field is the confirm button's click (returnPressed);
  // the key itself goes no further.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TMultiGameForm::btnAddClick() {
  // Leading and trailing spaces are dropped, matching the TRIM in the duplicate query below.
  const QString name = m_edtName->text().trimmed();
  if (name.isEmpty()) {
    ShowMsg(LangStr(231, QStringLiteral("Enter \u0430 name")), QString(), MB_ICONWARNING);
    return;
  }
  if (HasBadChars(name) || CoverFile(name).isEmpty()) {
    const QString title = LangStr(70, QStringLiteral("Invalid characters"));
    ShowMsg(title + QStringLiteral(": * | \\ / : \" < > ?"), title, MB_ICONWARNING);
    return;
  }
  // The lookup ignores letter case and surrounding spaces: "Arcade" matches a stored " arcade ".
  const ResultTablePtr taken =
      MainDB->query(QStringLiteral("SELECT id FROM multigame WHERE TRIM(LOWER(name)) = ?"), {name.toLower()});
  if (taken->rowCount() > 0) {
    ShowMsg(LangStr(292, QStringLiteral("Multigame with that name already exists!")),
            LangStr(139, QStringLiteral("Record exists")), MB_ICONWARNING);
    return;
  }
  // Rename mode refuses the collection's current name in any letter case.
  if (m_tag != 0 && name.toLower() == m_oldname.toLower()) {
    const QString t = LangStr(280, QStringLiteral("Enter other name"));
    ShowMsg(t + QStringLiteral(" !"), t, MB_ICONWARNING);
    return;
  }
  if (m_tag != 0) {
    // Without an id there is no row to update, so nothing happens and the window stays open.
    if (m_id.isEmpty()) return;
    MainDB->exec(QStringLiteral("UPDATE multigame SET name = ? WHERE id = ?"), {name, m_id.toLongLong()});
    // The cover moves only if one exists. A failed move is logged, and the rename still stands.
    if (!m_imgfle.isEmpty() && QFileInfo::exists(m_imgfle)) {
      const QString target = CoverFile(name);
      // A stale file under the new name gives way to the collection's cover.
      if (QFileInfo::exists(target)) QFile::remove(target);
      if (!QFile::rename(m_imgfle, target)) AddLog(QStringLiteral("TMultiGameForm: cover not moved: ") + m_imgfle);
    }
    Q_EMIT collectionRenamed(m_id, name);
    accept();
    return;
  }
  // Add mode stores only the name, and the signal carries just the name.
  MainDB->exec(QStringLiteral("INSERT INTO multigame(name) VALUES(?)"), {name});
  Q_EMIT collectionAdded(name);
  accept();
}

bool TMultiGameForm::setCoverFrom(const QString& source) {
  // The cover folder may not exist yet, so it is created before the conversion writes into it.
  QDir().mkpath(coverFolder());
  QString why;
  // On failure the reason is logged and shown, and false is returned. The callers ignore the
  // result and let coverUpdate judge by whether m_imgfle exists.
  if (ReplaceWithJpeg(source, m_imgfle, kArtPanelWidth, &why)) return true;
  const QString text = PictureNotAddedText(source, why);
  AddErr(text, QStringLiteral("error"));
  ShowMsg(text, LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
  return false;
}

void TMultiGameForm::btnClick(int tag) {
  try {
    // No cover path means no collection is being edited, so every cover action is skipped.
    if (m_imgfle.isEmpty()) return;
    switch (tag) {
      case 1: {
        if (ShowMsg(LangStr(293, QStringLiteral("Delete cover")) + QStringLiteral(" ?"),
                    LangStr(88, QStringLiteral("Delete")) + QStringLiteral(" ?"), MB_YESNO | MB_ICONQUESTION) != IDYES)
          return;
        // The flag is cleared only when the file was really removed; a failed removal changes
        // nothing.
        if (QFile::remove(m_imgfle)) coverUpdate(true);
        return;
      }
      case 2: {
        const QString link = QApplication::clipboard()->text().trimmed();
        // Any clipboard text containing "http", in any letter case, is taken as a link.
        if (!link.contains(QStringLiteral("http"), Qt::CaseInsensitive)) {
          ShowMsg(LangStr(287, QStringLiteral("Link error")), LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
          return;
        }
        // The temp file keeps the link's extension, cut to three letters: ".../box.png" gives
        // ".png" and ".../box.jpeg" gives ".jpe". A suffix shorter than three letters, or none at
        // all, gives ".jpg".
        QString ext = QFileInfo(QUrl(link).path()).suffix().left(3).trimmed();
        ext = ext.size() < 3 ? QStringLiteral(".jpg") : QLatin1Char('.') + ext;
        QDir().mkpath(TempDir());
        const QString temp = TempDir() + QStringLiteral("/img") + ext;
        // A failed download is tried once more; the second call runs only if the first returned
        // false.
        if (HttpGetFile(link, temp) || HttpGetFile(link, temp)) {
          setCoverFrom(temp);
          // The downloaded file is removed once converted, whether or not the conversion
          // succeeded.
          QFile::remove(temp);
          coverUpdate(false);
        } else {
          ShowMsg(LangStr(286, QStringLiteral("File not received")), LangStr(163, QStringLiteral("ERROR")),
                  MB_ICONERROR);
        }
        return;
      }
      case 3: {
        const QString file = ChoosePicture(this, QLatin1String(kCoverDialogName));
        if (file.isEmpty()) return;
        setCoverFrom(file);
        coverUpdate(false);
        return;
      }
      default: return;
    }
  } catch (const std::exception& e) {
    // Exceptions from the file and database work end here and are reported under this method's
    // name.
    ReportError(QStringLiteral("TMultiGameForm.btnClick"), e);
  }
}

void TMultiGameForm::coverUpdate(bool deleted) {
  bool has = false;
  // With deleted set, the file check is skipped. Otherwise a file still missing after a conversion
  // shows an error and stores the flag as 0.
  if (deleted) {
    m_imgPos->setImage(QPixmap());
    m_btnDelPos->setEnabled(false);
  } else if (QFileInfo::exists(m_imgfle)) {
    m_imgPos->setImage(QPixmap(m_imgfle, "JPG"));
    m_btnDelPos->setEnabled(true);
    has = true;
  } else {
    ShowMsg(LangStr(286, QStringLiteral("File not received")), LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
  }
  // The pos column is rewritten on every call, 1 with a cover and 0 without, and listeners learn
  // the same through coverChanged.
  MainDB->exec(QStringLiteral("UPDATE multigame SET pos = ? WHERE id = ?"), {has ? 1 : 0, m_id.toLongLong()});
  Q_EMIT coverChanged(m_id, has);
}

void TMultiGameForm::imgPosClick() {
  // Opens the cover in the desktop's default viewer for its file type.
  if (!m_imgfle.isEmpty() && QFileInfo::exists(m_imgfle)) QDesktopServices::openUrl(QUrl::fromLocalFile(m_imgfle));
}

}  // namespace kv
