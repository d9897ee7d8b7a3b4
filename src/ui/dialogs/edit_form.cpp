/*
 * Edits one game record in a modal dialog and manages its artwork. Name, date, publisher, genre
 * and players are read from games_7z and saved through SaveGameRecord. The cover, the back cover
 * and the numbered screenshots are jpg files in the game's folder under IMAGES/BASE. Buttons carry
 * integer tags that btnClick dispatches, and every widget is found by object name through w<T>().
 * The field posb selects POS.jpg or POS_BACK.jpg, and bbtn remembers whether an image search was
 * for the cover or for screenshots, so that a chosen result is filed in the right place. m_search
 * is set while an ImageSearchJob runs on the global thread pool; it is cancelled on close, on done
 * and in the destructor. done stores the window size.
 */
#include "ui/dialogs/edit_form.h"

#include <QApplication>
#include <algorithm>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/cloud_upload.h"
#include "core/database.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/game_save.h"
#include "core/globals.h"
#include "core/http_client.h"
#include "core/images.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "core/server_urls.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/picture_dialog.h"
#include "ui/form_builder.h"
#include "ui/widgets/image_label.h"
#include "workers/image_search.h"

namespace kv {
namespace {

// The fixed width of the search panel. setSearchPanel adds or removes it, and done subtracts it so
// that the stored width never includes the panel.
constexpr int kSearchPanelWidth = 146;

// The default search patterns, used when the settings hold none and restored by the Default button
// (tag 18). GetGoogle passes them to ImageSearchQuery along with the platform text and the name.
const QString kDefPos = QStringLiteral("%PL% %NAME% cover");
const QString kDefPosB = QStringLiteral("%PL% %NAME% back cover");
const QString kDefScr = QStringLiteral("%PL% %NAME% screenshots");

// Screenshot files are named by number. For example, "12.JPG" becomes "12" and then 12. A name
// that is not a number gives 0, because QString::toInt returns 0 on failure.
int screenNumber(const QString& caption) {
  QString s = caption.toLower();
  s.remove(QStringLiteral(".jpg"));
  return s.toInt();
}

}  // namespace

// All widget access goes through this lookup by object name, so the names given in buildUi must
// match every later call.
template <typename T>
T* TEditForm::w(const char* name) const {
  return FindNamedAs<T>(this, QLatin1String(name));
}

// WA_DeleteOnClose frees the dialog when it closes. pl is set before buildUi and load because load
// calls rbClick and showScreens, which build paths from artFolder().
TEditForm::TEditForm(QWidget* parent, const EditTarget& target, bool ownRate)
    : QDialog(parent), m_target(target), m_ownRate(ownRate) {
  setObjectName(QStringLiteral("EditForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  pl = PlatformCode(m_target.platform);
  buildUi();
  load();
}

// A running search is cancelled so that it does not report to a dialog that no longer exists.
TEditForm::~TEditForm() {
  if (m_search) m_search->cancel();
}

void TEditForm::buildUi() {
  auto* outer = new QHBoxLayout(this);
  // The search panel takes exactly its own width beside the rest.
  outer->setSpacing(0);
  auto* left = new QVBoxLayout;
  outer->addLayout(left, 1);

  // The record.
  auto* grpInfo = MakeGroup(this, "grpInfo", LangStr(304, QStringLiteral("Information")));
  auto* info = new QGridLayout(grpInfo);
  const std::pair<const char*, QString> labels[] = {
      {"lblName", LangStr(105, QStringLiteral("Name"))},
      {"lblYear", LangStr(21, QStringLiteral("Date"))},
      {"lblPublisher", LangStr(194, QStringLiteral("Publisher / Developer"))},
      {"lblGenre", LangStr(20, QStringLiteral("Genre"))},
      {"lblPlayers", LangStr(465, QStringLiteral("Number of players"))}};
  int labelRow = 0;
  // The labels fill rows 0–4 of column 0; the matching inputs are placed explicitly in the same
  // rows.
  for (const auto& [name, text] : labels) info->addWidget(MakeLabel(grpInfo, name, text + QLatin1Char(':')), labelRow++, 0);
  info->addWidget(MakeEdit(grpInfo, "edtName"), 0, 1, 1, 3);
  info->addWidget(MakeCombo(grpInfo, "cbbDateDay"), 1, 1);
  info->addWidget(MakeCombo(grpInfo, "cbbDateMonth"), 1, 2);
  info->addWidget(MakeCombo(grpInfo, "cbbDateYear"), 1, 3);
  auto* publisher = MakeCombo(grpInfo, "cbbPublisher");
  publisher->setEditable(true);
  info->addWidget(publisher, 2, 1, 1, 3);
  info->addWidget(MakeEdit(grpInfo, "edtGenre"), 3, 1, 1, 2);
  auto* genreRow = new QHBoxLayout;
  genreRow->addWidget(MakeCombo(grpInfo, "cbbGenre"), 1);
  auto* addGenre = MakeToolButton(grpInfo, "imgAddGenre", QStringLiteral("+"));
  genreRow->addWidget(addGenre);
  info->addLayout(genreRow, 3, 3);
  // The empty first entry stands for an unknown player count. load selects it when the stored
  // value is not in the list.
  info->addWidget(MakeCombo(grpInfo, "cbbPlayers",
                            {QString(), QStringLiteral("1"), QStringLiteral("1-2"), QStringLiteral("1-3"),
                             QStringLiteral("1-4"), QStringLiteral("1-5"), QStringLiteral("1-6"), QStringLiteral("1-7"),
                             QStringLiteral("1-8")},
                            0),
                  4, 1);
  info->addWidget(MakeCombo(grpInfo, "cbbCoverRegion", {QStringLiteral("US"), QStringLiteral("EU"), QStringLiteral("JP")}, 0),
                  4, 2);
  auto* lblEditInfo = MakeLabel(grpInfo, "lblEditInfo", QString());
  lblEditInfo->setWordWrap(true);
  info->addWidget(lblEditInfo, 5, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  // The last argument is the tag that btnClick switches on (0–18 across the dialog).
  buttons->addWidget(MakeButton(grpInfo, "btnSave", LangStr(82, QStringLiteral("Save")), 0));
  buttons->addWidget(MakeButton(grpInfo, "btnCancel", LangStr(87, QStringLiteral("Cancel")), 1));
  buttons->addWidget(MakeButton(grpInfo, "btnCloudUpload", LangStr(761, QStringLiteral("Cloud")), 16));
  buttons->addWidget(MakeButton(grpInfo, "btnGOptions", QStringLiteral("..."), 17));
  info->addLayout(buttons, 6, 0, 1, 4);
  left->addWidget(grpInfo);

  // Cover and back cover.
  auto* grpCoverArt = MakeGroup(this, "grpCoverArt", LangStr(275, QStringLiteral("Cover")));
  auto* cover = new QGridLayout(grpCoverArt);
  auto* img = MakeImage(grpCoverArt, "imgCoverArt");
  img->setMinimumSize(110, 110);
  // Three rows beside the picture keep the window within its default height.
  cover->addWidget(img, 0, 0, 3, 1);
  cover->addWidget(MakeRadio(grpCoverArt, "rbPos", LangStr(275, QStringLiteral("Cover")), true), 0, 1);
  cover->addWidget(MakeRadio(grpCoverArt, "rbPosB", LangStr(276, QStringLiteral("Back cover"))), 0, 2);
  cover->addWidget(MakeButton(grpCoverArt, "btnArt", LangStr(45, QStringLiteral("File")), 2), 1, 1);
  cover->addWidget(MakeButton(grpCoverArt, "btnArtHTTP", LangStr(760, QStringLiteral("Link")), 14), 1, 2);
  cover->addWidget(MakeButton(grpCoverArt, "btnGooglePos", QStringLiteral("Google"), 4), 1, 3);
  cover->addWidget(MakeButton(grpCoverArt, "btnKillArt", LangStr(88, QStringLiteral("Delete")), 6), 2, 1);
  cover->addWidget(MakeButton(grpCoverArt, "btnPosShow", LangStr(6, QStringLiteral("Open")), 11), 2, 2);
  left->addWidget(grpCoverArt);

  // Screenshots, and behind them the search settings.
  auto* grpScr = MakeGroup(this, "grpScr", LangStr(277, QStringLiteral("Screenshots")));
  auto* scr = new QGridLayout(grpScr);
  auto* lvScr = new QListWidget(grpScr);
  lvScr->setObjectName(QStringLiteral("lvScr"));
  lvScr->setViewMode(QListView::IconMode);
  lvScr->setIconSize(QSize(96, 72));
  lvScr->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvScr->setResizeMode(QListView::Adjust);
  lvScr->setMovement(QListView::Static);
  scr->addWidget(lvScr, 0, 0, 1, 7);
  // These pairs and the scrCaptions array below are parallel by index: column col takes its name
  // and tag from scrButtons[col] and its caption from scrCaptions[col].
  const std::pair<const char*, int> scrButtons[] = {{"btnGoogleScr", 5}, {"btnScrLeft", 9},  {"btnScrRight", 10},
                                                   {"btnScrShow", 12},  {"btnScrKill", 7}, {"btnScrAdd", 8},
                                                   {"btnScrHTTP", 15}};
  // "Google" names the search service and reads the same in every language.
  const QString scrCaptions[] = {QStringLiteral("Google"), QStringLiteral("<"), QStringLiteral(">"),
                                 LangStr(6, QStringLiteral("Open")), LangStr(88, QStringLiteral("Delete")),
                                 LangStr(45, QStringLiteral("File")), LangStr(760, QStringLiteral("Link"))};
  for (int col = 0; col < 7; ++col) {
    auto* b = MakeButton(grpScr, scrButtons[col].first, scrCaptions[col], scrButtons[col].second);
    // Seven in a row: each as wide as its caption needs, so that the
    // window keeps its default width.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(scrCaptions[col]) + 16);
    scr->addWidget(b, 1, col);
  }
  auto* settings = new QWidget(grpScr);
  settings->setObjectName(QStringLiteral("pnlGSettings"));
  auto* sl = new QGridLayout(settings);
  sl->addWidget(MakeEdit(settings, "edtGSearchPos"), 0, 0, 1, 2);
  sl->addWidget(MakeEdit(settings, "edtGSearchPosB"), 1, 0, 1, 2);
  sl->addWidget(MakeEdit(settings, "edtGSearchScr"), 2, 0, 1, 2);
  sl->addWidget(MakeSpin(settings, "edtGoogleCount", 2, 50, 5), 3, 0);
  sl->addWidget(MakeButton(settings, "btnDefault", LangStr(483, QStringLiteral("Default")), 18), 3, 1);
  // The settings panel starts hidden. toggleSettings swaps it with the screenshot list and its
  // buttons.
  settings->hide();
  scr->addWidget(settings, 2, 0, 1, 7);
  left->addWidget(grpScr, 1);

  // The search results, hidden until a search.
  auto* spnl = MakePanel(this, "spnlGoogleRight");
  spnl->setFixedWidth(kSearchPanelWidth);
  auto* rl = new QVBoxLayout(spnl);
  auto* grpGoogle = MakeGroup(spnl, "grpGoogle", QString());
  auto* gl = new QVBoxLayout(grpGoogle);
  auto* lst = new QListWidget(grpGoogle);
  lst->setObjectName(QStringLiteral("lstGoogle"));
  lst->setIconSize(QSize(100, 150));
  gl->addWidget(lst, 1);
  auto* gb = new QHBoxLayout;
  // Three buttons in the panel's narrow width: each as wide as its caption.
  rl->setContentsMargins(2, 2, 2, 2);
  gl->setContentsMargins(3, 3, 3, 3);
  gb->setSpacing(2);
  // btnGoogleHide is made without a tag, so the wiring loop below gives it its own handler instead
  // of btnClick.
  for (QPushButton* b : {MakeButton(grpGoogle, "btnGoogleHide", QStringLiteral("OK")),
                         MakeButton(grpGoogle, "btnGoogleOpen", LangStr(6, QStringLiteral("Open")), 13),
                         MakeButton(grpGoogle, "btnGoogleClose", QStringLiteral("x"), 3)}) {
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 10);
    gb->addWidget(b);
  }
  gl->addLayout(gb);
  rl->addWidget(grpGoogle, 1);
  auto* prb = MakePanel(spnl, "pnlGooglePrb");
  auto* pl2 = new QVBoxLayout(prb);
  pl2->addWidget(MakeLabel(prb, "lblGoogleInfo", QString()));
  pl2->addWidget(MakeProgressBar(prb, "prbGoogle"));
  pl2->addWidget(MakeButton(prb, "btnGSearchCancel", LangStr(87, QStringLiteral("Cancel"))));
  prb->hide();
  rl->addWidget(prb);
  spnl->hide();
  outer->addWidget(spnl);

  // Buttons with a non-negative tag go to btnClick. The two untagged buttons get their own
  // handlers, and any other button is left unconnected.
  for (auto* b : findChildren<QPushButton*>()) {
    const QString n = b->objectName();
    if (n == QLatin1String("btnGoogleHide")) {
      connect(b, &QAbstractButton::clicked, this, [this] {
        // The chosen search result is taken from TempDir as "<row>.jpg". For example, row 2 reads
        // 2.jpg. bbtn decides whether it becomes the cover or a new screenshot.
        if (auto* l = w<QListWidget>("lstGoogle"); l && l->currentRow() >= 0)
          PreAddImage(TempDir() + QLatin1Char('/') + QString::number(l->currentRow()) + QStringLiteral(".jpg"), bbtn);
      });
    } else if (n == QLatin1String("btnGSearchCancel")) {
      connect(b, &QAbstractButton::clicked, this, [this] {
        if (m_search) m_search->cancel();
      });
    } else if (Tag(b) >= 0) {
      connect(b, &QAbstractButton::clicked, this, [this, b] { btnClick(b); });
    }
  }
  for (const char* n : {"rbPos", "rbPosB"})
    connect(w<QRadioButton>(n), &QAbstractButton::clicked, this, &TEditForm::rbClick);
  connect(addGenre, &QToolButton::clicked, this, &TEditForm::imgAddGenreClick);
  // Clicking the cover picture or double-clicking a screenshot acts like the matching Open button.
  connect(img, &ImageLabel::clicked, this, [this] { btnClick(w<QPushButton>("btnPosShow")); });
  connect(lvScr, &QListWidget::itemDoubleClicked, this, [this] { btnClick(w<QPushButton>("btnScrShow")); });
  connect(lst, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
    PreAddImage(TempDir() + QLatin1Char('/') + QString::number(w<QListWidget>("lstGoogle")->currentRow()) +
                    QStringLiteral(".jpg"),
                bbtn);
  });
  // The filter routes the Delete key in the screenshot list; see eventFilter.
  lvScr->installEventFilter(this);
  for (const char* n : {"edtGSearchPos", "edtGSearchPosB", "edtGSearchScr"})
    connect(w<QLineEdit>(n), &QLineEdit::textEdited, this, &TEditForm::writeSearchSettings);
  connect(w<QSpinBox>("edtGoogleCount"), &QSpinBox::valueChanged, this, &TEditForm::writeSearchSettings);
}

void TEditForm::load() {
  IniFile* ini = SettingsIni;
  // The default size is 580×574 when no settings file is loaded. done writes the size back.
  const int width = ini ? ini->ReadInteger(kSettings, QStringLiteral("EditFormWidth"), 580) : 580;
  const int height = ini ? ini->ReadInteger(kSettings, QStringLiteral("EditFormHeight"), 574) : 574;
  resize(width, height);
  setWindowTitle(m_target.caption);
  w<QLineEdit>("edtName")->setText(m_target.caption);

  // The date lists.
  auto* day = w<QComboBox>("cbbDateDay");
  const QString none = LangStr(196, QStringLiteral("No"));
  day->addItem(none);
  // Index 0 is "No" and index d is day d, so the day's index equals its number. The month list
  // below follows the same rule.
  for (int d = 1; d <= 31; ++d) day->addItem(QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')));
  auto* month = w<QComboBox>("cbbDateMonth");
  month->addItem(none);
  // A language code such as "en-US" becomes the locale name "en_US" for the month names.
  const QLocale loc(LangStr(195, QStringLiteral("en-US")).replace(QLatin1Char('-'), QLatin1Char('_')));
  for (int m = 1; m <= 12; ++m) month->addItem(loc.standaloneMonthName(m, QLocale::LongFormat));
  auto* year = w<QComboBox>("cbbDateYear");
  year->addItem(none);
  // The cancelled entry shows the language's word; the catalogue keeps its marker.
  year->addItem(LangStr(197, QStringLiteral("CANCELED")), kCancelledMarker);
  // Years run from the current year down to 1970. A stored year outside that range matches nothing
  // and shows as index 0.
  for (int y = QDate::currentDate().year(); y >= 1970; --y) year->addItem(QString::number(y));

  QString storedYear, publisher, genre, players;
  if (MainDB) {
    // An empty result leaves all four fields empty, so the lists below fall back to their first
    // entry.
    const ResultTablePtr t = MainDB->query(
        QStringLiteral("SELECT year,publisher,genre,players FROM games_7z WHERE id = ?"), {m_target.id});
    if (!t->isEmpty()) {
      storedYear = t->text(0, 0);
      publisher = t->text(0, 1);
      genre = t->text(0, 2);
      players = t->text(0, 3);
    }
    // The publisher and genre lists: what the platform's games hold.
    const ResultTablePtr pubs = MainDB->query(
        QStringLiteral("SELECT DISTINCT publisher FROM games_7z WHERE platform = ? AND publisher <> '' ORDER BY publisher"),
        {m_target.platform});
    for (int i = 0; i < pubs->rowCount(); ++i) w<QComboBox>("cbbPublisher")->addItem(pubs->text(i, 0));
    const ResultTablePtr genres = MainDB->query(
        QStringLiteral("SELECT DISTINCT genre FROM games_7z WHERE platform = ? AND genre <> '' ORDER BY genre"),
        {m_target.platform});
    QStringList items;
    // Genres are stored as comma-separated lists, so each value is split, trimmed and
    // deduplicated. For example, "Action, RPG" and "RPG" give the two items Action and RPG.
    for (int i = 0; i < genres->rowCount(); ++i)
      for (const QString& g : genres->text(i, 0).split(QLatin1Char(',')))
        if (!g.trimmed().isEmpty() && !items.contains(g.trimmed())) items << g.trimmed();
    items.sort();
    w<QComboBox>("cbbGenre")->addItems(items);
  }
  // The stored date is split on dots: the last part is the year, the one before it the month, and
  // the first the day when there are three parts. For example, "05.11.1994" selects 1994, month 11
  // and day 5; "1994" sets only the year.
  const QStringList parts = storedYear.split(QLatin1Char('.'));
  const QString y = parts.last();
  const int yi = y == kCancelledMarker ? 1 : year->findText(y);
  year->setCurrentIndex(yi >= 0 ? yi : 0);
  // qBound keeps the index inside the list. A part that is not a number gives 0, which is "No".
  if (parts.size() >= 2) month->setCurrentIndex(qBound(0, parts.at(parts.size() - 2).toInt(), 12));
  if (parts.size() >= 3) day->setCurrentIndex(qBound(0, parts.first().toInt(), 31));
  w<QComboBox>("cbbPublisher")->setCurrentText(publisher);
  w<QLineEdit>("edtGenre")->setText(genre);
  auto* pc = w<QComboBox>("cbbPlayers");
  const int pi = pc->findText(players);
  pc->setCurrentIndex(pi >= 0 ? pi : 0);

  w<QSpinBox>("edtGoogleCount")->setValue(ini ? ini->ReadInteger(kSettings, QStringLiteral("GoogleImgCount"), 5) : 5);
  w<QLineEdit>("edtGSearchPos")->setText(ini ? ini->ReadString(kSettings, QStringLiteral("edtGSearchPos"), kDefPos) : kDefPos);
  w<QLineEdit>("edtGSearchPosB")->setText(ini ? ini->ReadString(kSettings, QStringLiteral("edtGSearchPosB"), kDefPosB) : kDefPosB);
  w<QLineEdit>("edtGSearchScr")->setText(ini ? ini->ReadString(kSettings, QStringLiteral("edtGSearchScr"), kDefScr) : kDefScr);
  // rbClick loads the cover picture for the checked radio button, and showScreens fills the
  // screenshot list and selects the first item.
  rbClick();
  showScreens(0);
}

// The game's caption is the folder name, so a rename changes where its artwork is looked up.
QString TEditForm::artFolder() const {
  return AppDir() + QStringLiteral("IMAGES/BASE/") + pl + QLatin1Char('/') + m_target.caption + QLatin1Char('/');
}

// Called on every edit of the patterns or the count, so the settings always hold what the fields
// show, trimmed.
void TEditForm::writeSearchSettings() {
  if (!SettingsIni) return;
  for (const char* n : {"edtGSearchPos", "edtGSearchPosB", "edtGSearchScr"})
    SettingsIni->WriteString(kSettings, QLatin1String(n), w<QLineEdit>(n)->text().trimmed());
  SettingsIni->WriteInteger(kSettings, QStringLiteral("GoogleImgCount"), w<QSpinBox>("edtGoogleCount")->value());
}

void TEditForm::rbClick() {
  const bool back = w<QRadioButton>("rbPosB")->isChecked();
  // posb is "" for the cover and "_BACK" for the back cover. Every cover path in this dialog is
  // built as "POS" + posb + ".jpg".
  posb = back ? QStringLiteral("_BACK") : QString();
  const QString word = back ? LangStr(269, QStringLiteral("back cover")) : LangStr(270, QStringLiteral("cover"));
  // Each tooltip is read from the language file with %S% replaced by the word for the chosen side.
  auto hint = [&](const char* button, int text, const char* def) {
    w<QWidget>(button)->setToolTip(LangStr(text, QLatin1String(def)).replace(QLatin1String("%S%"), word));
  };
  hint("btnArt", 271, "Get %S% from file (jpg,png)");
  hint("btnArtHTTP", 272, "Get %S% on link from clipboard");
  hint("btnGooglePos", 273, "Search %S% on Google");
  w<QWidget>("btnKillArt")->setToolTip(LangStr(88, QStringLiteral("Delete")) + QLatin1Char(' ') + word);
  const QString file = artFolder() + QStringLiteral("POS") + posb + QStringLiteral(".jpg");
  const bool exists = QFileInfo::exists(file);
  auto* img = w<ImageLabel>("imgCoverArt");
  img->setImage(exists ? QPixmap(file) : QPixmap());
  w<QWidget>("btnKillArt")->setEnabled(exists);
  w<QWidget>("btnPosShow")->setEnabled(exists);
}

void TEditForm::showScreens(int select) {
  auto* lv = w<QListWidget>("lvScr");
  lv->clear();
  // Screenshots are every .jpg in the folder except those starting with "pos" in any case. They
  // are sorted by number, so 10.jpg follows 9.jpg rather than 1.jpg.
  QStringList names = QDir(artFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const QString& n) { return n.toLower().startsWith(QLatin1String("pos")); }),
              names.end());
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return screenNumber(a) < screenNumber(b); });
  for (const QString& n : names) {
    const QImage img(artFolder() + n);
    auto* item = new QListWidgetItem(n, lv);
    // A file that cannot be read as an image is still listed, just without an icon.
    if (!img.isNull()) item->setIcon(QIcon(QPixmap::fromImage(img.scaled(96, 72, Qt::KeepAspectRatio))));
  }
  const bool any = lv->count() > 0;
  for (const char* n : {"btnScrKill", "btnScrRight", "btnScrLeft", "btnScrShow"}) w<QWidget>(n)->setEnabled(any);
  w<QGroupBox>("grpScr")->setTitle(LangStr(277, QStringLiteral("Screenshots")) + QStringLiteral(" (") +
                                   QString::number(lv->count()) + QLatin1Char(')'));
  // The selection is clamped to the list. For example, after adding a fourth screenshot
  // PreAddImage passes the old count 3, which is the new last row.
  if (any) lv->setCurrentRow(qBound(0, select, lv->count() - 1));
}

QString TEditForm::dateText() const {
  auto* y = w<QComboBox>("cbbDateYear");
  auto* d = w<QComboBox>("cbbDateDay");
  // For the cancelled entry, the catalogue marker is passed instead of the shown language word.
  const QString yearText = y->currentIndex() == 1 ? kCancelledMarker : y->currentText();
  return GetEditDate(y->currentIndex(), yearText, w<QComboBox>("cbbDateMonth")->currentIndex(),
                     d->currentIndex(), d->currentText());
}

void TEditForm::btnClick(QObject* sender) {
  // Exceptions from any button action are caught here and reported, so a failing action leaves the
  // dialog open.
  try {
    switch (Tag(sender)) {
      case 0: save(); break;
      case 1: close(); break;
      case 2: AddImage(true); break;
      case 3: setSearchPanel(false); break;
      // bbtn is set before the search starts and read when a result is taken: true files it as the
      // cover, false as a screenshot.
      case 4: bbtn = true; GetGoogle(true); break;
      case 5: bbtn = false; GetGoogle(false); break;
      case 6: killArt(); break;
      case 7: killScreens(); break;
      case 8: AddImage(false); break;
      case 9: moveScreen(-1); break;
      case 10: moveScreen(1); break;
      case 11: openFile(artFolder() + QStringLiteral("POS") + posb + QStringLiteral(".jpg")); break;
      case 12:
        if (auto* it = w<QListWidget>("lvScr")->currentItem()) openFile(artFolder() + it->text());
        break;
      case 13:
        if (int r = w<QListWidget>("lstGoogle")->currentRow(); r >= 0)
          openFile(TempDir() + QLatin1Char('/') + QString::number(r) + QStringLiteral(".jpg"));
        break;
      case 14: fromClipboard(true); break;
      case 15: fromClipboard(false); break;
      case 16: upload(); break;
      case 17: toggleSettings(); break;
      case 18:
        w<QLineEdit>("edtGSearchPos")->setText(kDefPos);
        w<QLineEdit>("edtGSearchPosB")->setText(kDefPosB);
        w<QLineEdit>("edtGSearchScr")->setText(kDefScr);
        writeSearchSettings();
        break;
      default: break;
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnClick"), e);
  }
}

// Any result other than Saved shows its message and returns, leaving the dialog open for
// correction. On success the list is refreshed and the dialog closes.
void TEditForm::save() {
  GameSaveRequest r;
  r.id = m_target.id;
  r.platform = m_target.platform;
  r.romsPath = GetRomsPath(m_target.platform);
  r.artBase = AppDir() + QStringLiteral("IMAGES/BASE/") + pl + QLatin1Char('/');
  r.oldName = m_target.caption;
  r.newName = w<QLineEdit>("edtName")->text().trimmed();
  r.archived = m_target.archived;
  r.one = m_target.one;
  r.date = dateText();
  r.publisher = w<QComboBox>("cbbPublisher")->currentText().trimmed();
  r.genre = w<QLineEdit>("edtGenre")->text().trimmed();
  r.players = w<QComboBox>("cbbPlayers")->currentText();
  const GameSaveOutcome o = SaveGameRecord(r);
  switch (o.result) {
    case GameSaveResult::Saved:
      break;
    case GameSaveResult::EmptyName:
      ShowMsg(LangStr(230, QStringLiteral("Field \"Name\" must be filled")), LangStr(231, QStringLiteral("Enter а name")),
              MB_ICONWARNING);
      return;
    case GameSaveResult::BadChars:
      ShowMsg(LangStr(70, QStringLiteral("Invalid characters")) + QStringLiteral(": * | \\ / : \" < > ?"),
              LangStr(70, QStringLiteral("Invalid characters")), MB_ICONWARNING);
      return;
    case GameSaveResult::SourceMissing:
      ShowMsg(LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QLatin1String("%S%"), o.path),
              LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
      return;
    case GameSaveResult::TargetExists:
      ShowMsg(LangStr(279, QStringLiteral("Еntry with name \"%S%\" already exists!")).replace(QLatin1String("%S%"), o.path) +
                  QLatin1Char('\n') + LangStr(280, QStringLiteral("Enter other name")),
              LangStr(139, QStringLiteral("Record exists")), MB_ICONWARNING);
      return;
    case GameSaveResult::RenameFailed:
      ShowMsg(LangStr(229, QStringLiteral("File \"%S%\" could not be renamed!")).replace(QLatin1String("%S%"), o.path),
              LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
      return;
    case GameSaveResult::UpdateFailed:
      ReportFailureText(o.error, QStringLiteral("btnClick: ") + o.logError);
      return;
  }
  // The caption only follows the new name when the record was actually renamed.
  if (o.renamed) m_target.caption = r.newName;
  RefreshList(true);
  close();
}

// fn must be an existing local file. b selects cover or screenshot. shownName, when given, is the
// name used in messages, for example the link a picture came from.
void TEditForm::PreAddImage(const QString& fn, bool b, const QString& shownName) {
  // The outcome of an earlier picture must not stand beside this one's.
  w<QLabel>("lblEditInfo")->clear();
  const QString chosen = shownName.isEmpty() ? fn : shownName;
  if (!QFileInfo::exists(fn)) {
    ShowMsg(LangStr(225, QStringLiteral("File \"%S%\" not found!")).replace(QLatin1String("%S%"), chosen),
            LangStr(162, QStringLiteral("File not found")), MB_ICONERROR);
    return;
  }
  QDir().mkpath(artFolder());
  // A new screenshot takes the next number after the current count. For example, with 0.jpg–2.jpg
  // it becomes 3.jpg. This relies on the contiguous numbering that killScreens keeps.
  const QString target = b ? artFolder() + QStringLiteral("POS") + posb + QStringLiteral(".jpg")
                           : artFolder() + QString::number(w<QListWidget>("lvScr")->count()) + QStringLiteral(".jpg");
  // The old picture stays until the new one is written and checked.
  QString why;
  if (!ReplaceWithJpeg(fn, target, kArtPanelWidth, &why)) {
    // The picture refused is the one the user chose, and why (a full disk
    // named as such); the one kept is not news.
    const QString text = PictureNotAddedText(chosen, why);
    AddErr(text, QStringLiteral("error"));
    ShowMsg(text, LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
    return;
  }
  if (b) {
    // Only the front cover sets the record's pos column; a back cover leaves the database
    // untouched.
    if (posb.isEmpty() && MainDB) MainDB->exec(QStringLiteral("UPDATE games_7z SET pos = 1 WHERE id = ?"), {m_target.id});
    w<QWidget>("btnKillArt")->setEnabled(true);
    w<QWidget>("btnPosShow")->setEnabled(true);
    w<ImageLabel>("imgCoverArt")->setImage(QPixmap(target));
  } else {
    showScreens(w<QListWidget>("lvScr")->count());
  }
  // Listeners and the game list are told of each picture that was added successfully.
  Q_EMIT artChanged();
  RefreshList(true);
  w<QLabel>("lblEditInfo")->setText(LangStr(268, QStringLiteral("Image successfully added")));
  activateWindow();
}

void TEditForm::AddImage(bool b) {
  const QString fn = ChoosePicture(this, QLatin1String(kPictureDialogName));
  if (!fn.isEmpty()) PreAddImage(fn, b);
}

void TEditForm::fromClipboard(bool cover) {
  const QString link = QApplication::clipboard()->text().trimmed();
  if (!link.contains(QLatin1String("http"), Qt::CaseInsensitive)) {
    ShowMsg(LangStr(287, QStringLiteral("Link error")), LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
    return;
  }
  // The extension comes from the URL path and is cut to four characters including the dot. For
  // example, ".jpeg" becomes ".jpe", and a path without a suffix gives just ".".
  QString ext = QLatin1Char('.') + QFileInfo(QUrl(link).path()).suffix();
  const QString file = TempDir() + QStringLiteral("/img") + ext.left(4);
  QDir().mkpath(TempDir());
  // The download is tried twice before giving up. The temporary file is removed after the picture
  // is added or refused.
  if (!HttpGetFile(link, file) && !HttpGetFile(link, file)) {
    ShowMsg(LangStr(286, QStringLiteral("File not received")), LangStr(163, QStringLiteral("ERROR")), MB_ICONERROR);
    return;
  }
  PreAddImage(file, cover, link);
  QFile::remove(file);
}

void TEditForm::killArt() {
  const QString word = posb.isEmpty() ? LangStr(270, QStringLiteral("cover")) : LangStr(269, QStringLiteral("back cover"));
  const QString del = LangStr(88, QStringLiteral("Delete"));
  if (ShowMsg(m_target.caption + QStringLiteral("\r\n") + del + QLatin1Char(' ') + word + QStringLiteral(" ?"),
              del + QLatin1Char(' ') + word, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  const QString file = artFolder() + QStringLiteral("POS") + posb + QStringLiteral(".jpg");
  // A file that is already gone is not an error, and the record and buttons are still reset.
  if (QFileInfo::exists(file)) QFile::remove(file);
  sMsg(LangStr(281, QStringLiteral("Removed")) + QStringLiteral(": ") + file);
  // As with adding, only the front cover clears the pos column.
  if (posb.isEmpty() && MainDB) MainDB->exec(QStringLiteral("UPDATE games_7z SET pos = 0 WHERE id = ?"), {m_target.id});
  w<QWidget>("btnKillArt")->setEnabled(false);
  w<QWidget>("btnPosShow")->setEnabled(false);
  w<ImageLabel>("imgCoverArt")->setImage(QPixmap());
  Q_EMIT artChanged();
  RefreshList(true);
}

void TEditForm::killScreens() {
  auto* lv = w<QListWidget>("lvScr");
  if (lv->selectedItems().isEmpty()) return;
  if (ShowMsg(m_target.caption + QStringLiteral("\r\n") + LangStr(282, QStringLiteral("Delete screenshot(s)")) +
                  QStringLiteral(" ?"),
              LangStr(283, QStringLiteral("Delete screenshots")), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  int k = 0;
  const QString folder = artFolder();
  // Unselected files are renumbered from 0 in list order, closing the gaps. For example, deleting
  // 1.jpg from 0–3 renames 2→1 and 3→2. 0.jpg keeps its name because the target already exists.
  for (int i = 0; i < lv->count(); ++i) {
    QListWidgetItem* it = lv->item(i);
    const QString file = folder + it->text();
    if (it->isSelected()) {
      QFile::remove(file);
      continue;
    }
    const QString to = folder + QString::number(k) + QStringLiteral(".jpg");
    if (!QFileInfo::exists(to)) RenameNoReplace(file, to);
    ++k;
  }
  showScreens(0);
  Q_EMIT artChanged();
}

void TEditForm::moveScreen(int delta) {
  auto* lv = w<QListWidget>("lvScr");
  const QList<QListWidgetItem*> sel = lv->selectedItems();
  if (sel.isEmpty()) return;
  // The list is hidden during the renames. The destructor of Show shows it again on every return
  // path below.
  lv->hide();
  struct Show {
    QWidget* w;
    ~Show() { w->show(); }
  } show{lv};
  if (sel.size() > 1) {
    ShowMsg(LangStr(284, QStringLiteral("You cannot select multiple screenshots when moving!")),
            LangStr(285, QStringLiteral("Attention")), MB_ICONWARNING);
    return;
  }
  const int n = screenNumber(sel.first()->text());
  const int to = n + delta;
  // Moving the first screenshot left or the last one right does nothing.
  if (to < 0 || to >= lv->count()) return;
  const QString folder = artFolder();
  const QString a = folder + QString::number(n) + QStringLiteral(".jpg");
  const QString b = folder + QString::number(to) + QStringLiteral(".jpg");
  // The swap goes through a third name in three renames. If b cannot become a, the file at tmp is
  // renamed back to a, so both files keep their names.
  const QString tmp = a + QStringLiteral(".move");
  if (!RenameNoReplace(a, tmp)) return;
  if (!RenameNoReplace(b, a)) {
    RenameNoReplace(tmp, a);
    return;
  }
  RenameNoReplace(tmp, b);
  Q_EMIT artChanged();
  showScreens(to);
}

void TEditForm::openFile(const QString& path) {
  if (QFileInfo::exists(path)) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TEditForm::imgAddGenreClick() {
  auto* e = w<QLineEdit>("edtGenre");
  const QString g = w<QComboBox>("cbbGenre")->currentText();
  if (g.isEmpty()) return;
  // The chosen genre is appended after ", ", with no check against genres already in the field.
  e->setText(e->text().isEmpty() ? g : e->text() + QStringLiteral(", ") + g);
}

void TEditForm::toggleSettings() {
  m_settingsShown = !m_settingsShown;
  w<QWidget>("pnlGSettings")->setVisible(m_settingsShown);
  w<QWidget>("lvScr")->setVisible(!m_settingsShown);
  for (const char* n : {"btnGoogleScr", "btnScrLeft", "btnScrRight", "btnScrShow", "btnScrKill", "btnScrAdd", "btnScrHTTP"})
    w<QWidget>(n)->setVisible(!m_settingsShown);
  const QString what = LangStr(291, QStringLiteral("search settings on Google"));
  w<QGroupBox>("grpScr")->setTitle(m_settingsShown ? LangStr(288, QStringLiteral("Settings"))
                                                   : LangStr(277, QStringLiteral("Screenshots")));
  w<QWidget>("btnGOptions")
      ->setToolTip((m_settingsShown ? LangStr(289, QStringLiteral("Hide")) : LangStr(290, QStringLiteral("Show"))) +
                   QLatin1Char(' ') + what);
}

void TEditForm::setSearchPanel(bool shown) {
  if (shown == m_searchShown) return;
  m_searchShown = shown;
  // The window's width without the panel stays what it was: the room is
  // made before the panel shows (and given back after it hides), so that
  // the layout never widens the window on its own.
  const int base = shown ? width() : width() - kSearchPanelWidth;
  auto* panel = w<QWidget>("spnlGoogleRight");
  if (shown) resize(base + kSearchPanelWidth, height());
  panel->setVisible(shown);
  layout()->activate();
  resize(base + (shown ? kSearchPanelWidth : 0), height());
  // Results are cleared on hide, so an earlier search's rows cannot be picked later.
  if (!shown) w<QListWidget>("lstGoogle")->clear();
}

// While a search runs (b false), both lists are disabled and the progress panel with its Cancel
// button is shown.
void TEditForm::ShowBar(bool b) {
  w<QWidget>("grpGoogle")->setEnabled(b);
  w<QWidget>("grpScr")->setEnabled(b);
  w<QWidget>("pnlGooglePrb")->setVisible(!b);
}

void TEditForm::GetGoogle(bool b) {
  // Only one search runs at a time; a second click while m_search is set is ignored.
  if (m_search) return;
  setSearchPanel(true);
  ShowBar(false);
  const int count = w<QSpinBox>("edtGoogleCount")->value();
  auto* prb = w<QProgressBar>("prbGoogle");
  // The maximum is count + 1, and each hit adds one step in searchFound.
  prb->setMaximum(count + 1);
  prb->setValue(0);
  w<QListWidget>("lstGoogle")->clear();
  QString pattern, title;
  if (!b) {
    pattern = w<QLineEdit>("edtGSearchScr")->text();
    title = LangStr(277, QStringLiteral("Screenshots"));
  } else if (!posb.isEmpty()) {
    pattern = w<QLineEdit>("edtGSearchPosB")->text();
    title = LangStr(276, QStringLiteral("Back cover"));
  } else {
    pattern = w<QLineEdit>("edtGSearchPos")->text();
    title = LangStr(275, QStringLiteral("Cover"));
  }
  const QString caption = title + QLatin1Char(' ') + LangStr(278, QStringLiteral("on Google"));
  w<QGroupBox>("grpGoogle")->setTitle(caption);
  w<QLabel>("lblGoogleInfo")->setText(caption);
  ImageSearchOptions o;
  o.query = ImageSearchQuery(pattern, ImageSearchPlatformText(m_target.platform), w<QLineEdit>("edtName")->text());
  o.count = count;
  o.tempDir = TempDir() + QLatin1Char('/');
  o.searchBase = ServiceUrl(WebService::ImageSearch);
  auto* job = new ImageSearchJob(o);
  m_search = job;
  connect(job, &ImageSearchJob::found, this, &TEditForm::searchFound);
  connect(job, &ImageSearchJob::finished, this, &TEditForm::searchFinished);
  // The job reports through its signals. searchFinished clears m_search, so the next search can
  // start.
  QThreadPool::globalInstance()->start(job);
}

void TEditForm::searchFound(const ImageSearchHit& hit) {
  auto* prb = w<QProgressBar>("prbGoogle");
  // Each hit advances the bar one step and adds a row whose text is the picture's size, for
  // example "640x480".
  prb->setValue(prb->value() + 1);
  auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(hit.thumb)),
                                   QStringLiteral("%1x%2\r\n").arg(hit.size.width()).arg(hit.size.height()),
                                   w<QListWidget>("lstGoogle"));
  item->setToolTip(item->text().trimmed());
  item->setSizeHint(QSize(110, hit.thumb.height() + 9));
  h = hit.thumb.height();
}

void TEditForm::searchFinished(int count) {
  // Cleared first, so a close after this point does not cancel a job that has already finished.
  m_search = nullptr;
  ShowBar(true);
  auto* lst = w<QListWidget>("lstGoogle");
  const bool any = lst->count() > 0;
  // Open and OK stay disabled when the search found nothing, because both read the current row.
  w<QWidget>("btnGoogleOpen")->setEnabled(any);
  w<QWidget>("btnGoogleHide")->setEnabled(any);
  if (any) {
    lst->setFocus();
    lst->setCurrentRow(0);
  }
  (void)count;
}

void TEditForm::upload() {
  auto* button = w<QWidget>("btnCloudUpload");
  // The upload runs on the main thread, with processEvents so that progress texts show. The button
  // stays disabled meanwhile, so a click processed during the upload cannot start a second one.
  button->setEnabled(false);
  CloudContribution c;
  c.name = w<QLineEdit>("edtName")->text().trimmed();
  c.date = dateText();
  c.publisher = w<QComboBox>("cbbPublisher")->currentText().trimmed();
  c.genre = w<QLineEdit>("edtGenre")->text().trimmed();
  c.players = w<QComboBox>("cbbPlayers")->currentText();
  c.platformId = m_target.platform;
  c.platformCode = pl;
  c.artFolder = artFolder();
  c.region = w<QComboBox>("cbbCoverRegion")->currentText();
  // A record counts as existing only when its id is positive.
  c.hasItem = m_target.id > 0;
  c.gameId = m_target.id;
  c.ownRate = m_ownRate;
  auto* label = w<QLabel>("lblEditInfo");
  CloudUploader u(c, [label](const QString& s) {
    label->setText(s);
    QCoreApplication::processEvents();
  });
  u.UploadCloud(CloudParamsFromSettings());
  button->setEnabled(true);
}

bool TEditForm::eventFilter(QObject* watched, QEvent* event) {
  // The Delete key in the screenshot list deletes the selected ones.
  if (event->type() == QEvent::KeyRelease && watched == w<QListWidget>("lvScr") &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // Goes through the same path as the Delete button, including its confirmation.
    btnClick(w<QPushButton>("btnScrKill"));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TEditForm::closeEvent(QCloseEvent* event) {
  if (m_search) m_search->cancel();
  QDialog::closeEvent(event);
}

void TEditForm::done(int result) {
  if (m_search) m_search->cancel();
  if (SettingsIni && isVisible()) {
    // The stored width leaves out the search panel. Sizes of 400 wide or 300 high or less are not
    // stored, and nothing is stored when the window is not visible.
    const int width = m_searchShown ? this->width() - kSearchPanelWidth : this->width();
    if (width > 400) SettingsIni->WriteInteger(kSettings, QStringLiteral("EditFormWidth"), width);
    if (height() > 300) SettingsIni->WriteInteger(kSettings, QStringLiteral("EditFormHeight"), height());
  }
  QDialog::done(result);
}

}  // namespace kv
