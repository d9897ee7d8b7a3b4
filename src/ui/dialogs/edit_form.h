#pragma once
// TEditForm: the game editor. Edits one game of the catalogue (a games_7z
// row of the archive view): its name (renaming its archive or folder and
// its art folder with it), release date, publisher, genre and players; its
// cover and back cover; its screenshots (add, delete, reorder, view); a web
// image search that fills a list of candidate pictures; and the upload of
// the record to the shared online catalogue.
//
// Created by the main window (connectEditor) for the row double-clicked in
// the game list, modal, deleted when closed. It keeps the game it was
// opened for (id, platform, caption, flags): every button works on that
// game, whatever the list shows meanwhile. Main thread; the image search
// runs on the pool (ImageSearchJob).
#include <QDialog>
#include <QPointer>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QRadioButton;
class QSpinBox;
class QGroupBox;
class QFrame;

namespace kv {

class ImageLabel;
class ImageSearchJob;
struct ImageSearchHit;

// The game row the editor is opened for.
struct EditTarget {
  qint64 id = 0;
  int platform = 0;   // the row's image index
  QString caption;    // the game's name as listed
  bool archived = false;  // TListRec.b
  bool one = false;       // TListRec.one
};

class TEditForm final : public QDialog {
  Q_OBJECT
 public:
  // The object name of the dialog in which the user picks a picture file.
  static constexpr char kPictureDialogName[] = "dlgOpenPicture";

  TEditForm(QWidget* parent, const EditTarget& target, bool ownRate);
  ~TEditForm() override;

  // Public state, as the editor's documents name it.
  QString pl;    // platform code
  QString posb;  // "" while the cover is chosen, "_BACK" for the back cover
  int h = 0;     // height of the last search thumbnail
  bool bbtn = false;  // the running search is for the cover side

  const EditTarget& target() const { return m_target; }
  void btnClick(QObject* sender);
  void rbClick();
  void ShowBar(bool b);
  // Stores the picture fn as the cover (b) or as the next screenshot;
  // shownName names it in messages (the link it came from), fn when empty.
  void PreAddImage(const QString& fn, bool b, const QString& shownName = {});
  void AddImage(bool b);
  void GetGoogle(bool b);
  void imgAddGenreClick();

 Q_SIGNALS:
  // The game's art changed: the main window shows it again.
  void artChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Every way out (Esc, the cancel and save buttons, the title bar) ends here.
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildUi();
  void load();
  void save();
  QString artFolder() const;
  void showScreens(int select = 0);
  void killArt();
  void killScreens();
  void moveScreen(int delta);
  void openFile(const QString& path);
  void fromClipboard(bool cover);
  void upload();
  void toggleSettings();
  void searchFound(const ImageSearchHit& hit);
  void searchFinished(int count);
  void setSearchPanel(bool shown);
  QString dateText() const;
  void writeSearchSettings();
  template <typename T>
  T* w(const char* name) const;

  EditTarget m_target;
  bool m_ownRate = false;
  QPointer<ImageSearchJob> m_search;
  bool m_searchShown = false;
  bool m_settingsShown = false;
};

}  // namespace kv
