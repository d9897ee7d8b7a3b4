#pragma once
// TMultiGameForm: the small modal window that names a new collection or
// renames one and, when renaming, sets or removes its cover. Covers live in
// IMAGES/MULTI under the collection's name and move with a rename. The
// collections menu creates it for one action, prepares it with
// prepareAdd or prepareEdit, shows it modally and frees it. Main thread.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class ImageLabel;

class TMultiGameForm final : public QDialog {
  Q_OBJECT
 public:
  // The object name of the dialog in which the user picks the cover file.
  static constexpr char kCoverDialogName[] = "dlgOpenCover";

  explicit TMultiGameForm(QWidget* owner);

  // Add mode (Tag 0).
  void prepareAdd();
  // Rename mode (Tag 1) for the collection id named name, whose cover flag
  // is poster.
  void prepareEdit(const QString& id, const QString& name);

  // The cover file of a collection name under the folder IMAGES/MULTI of
  // the application; empty when the name would lead out of that folder.
  static QString CoverFile(const QString& name);

  int tag() const { return m_tag; }
  QString oldname() const { return m_oldname; }
  QString imgfle() const { return m_imgfle; }

  void btnAddClick();
  // The cover buttons by their Tag: 1 delete, 2 from a link, 3 from a file.
  void btnClick(int tag);
  void imgPosClick();

 Q_SIGNALS:
  // Add mode stored a new collection.
  void collectionAdded(const QString& name);
  // Rename mode renamed the collection.
  void collectionRenamed(const QString& id, const QString& name);
  // The cover was set (true) or removed (false).
  void coverChanged(const QString& id, bool has);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // Shows the cover file in imgPos and stores the cover flag.
  void coverUpdate(bool deleted);
  // Converts source into the cover file, replacing an old one.
  bool setCoverFrom(const QString& source);

  int m_tag = 0;
  QString m_id;
  QString m_oldname;
  QString m_imgfle;
  QLabel* m_lblTitle = nullptr;
  QLineEdit* m_edtName = nullptr;
  QPushButton* m_btnAdd = nullptr;
  QPushButton* m_btnCancel = nullptr;
  QWidget* m_coverPanel = nullptr;
  ImageLabel* m_imgPos = nullptr;
  QPushButton* m_btnAddPos = nullptr;
  QPushButton* m_btnAddPosURL = nullptr;
  QPushButton* m_btnDelPos = nullptr;
};

}  // namespace kv
