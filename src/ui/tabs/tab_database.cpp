/*
 * Builds the database page: a scrolling grid of platform check boxes above a fixed group whose
 * three menu buttons switch between the sync/fetch, clear and pack-download panels. Controls get
 * object names and tags from the form builder, and every handler finds them again by name through
 * findChild, so the names used in the constructor, SysBoxes, kCleanBoxes and the handlers must
 * stay in step. The shared get-data handler gathers control values into a hash that the worker
 * option readers parse, then starts a sync, emits scrapeRequested or starts a pack download. The
 * clear button starts the clear job and resets its boxes when the job succeeds. Bold platform
 * boxes mark the ids IsPackPlatform lists, and the download path keeps only those.
 */
#include "ui/tabs/tab_database.h"

#include <QCheckBox>
#include <QPointer>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/form_builder.h"
#include "ui/presentation/platform_controls.h"
#include "ui/window_services.h"
#include "workers/clear_info.h"
#include "workers/download_pack.h"
#include "workers/download_pool.h"
#include "workers/sync.h"

namespace kv {

// Each entry pairs a box's object name with the platform id that MakeCheck stores as its tag,
// which btnDBMenuClick reads back with Tag. The constructor lays the boxes out two per row in this
// order: entry 0 goes to row 0 column 0, entry 1 to row 0 column 1, entry 2 to row 1 column 0. The
// function-local static is built once, on the first call.
const std::vector<TabDatabase::SysBox>& TabDatabase::SysBoxes() {
  static const std::vector<SysBox> boxes = {
      {"chkSysZX", 12},   {"chkSysDOS", 24},  {"chkSysNES", 1},    {"chkSysFDS", 34},   {"chkSysSNES", 2},
      {"chkSysVBOY", 32}, {"chkSysN64", 3},   {"chkSysGBX", 16},   {"chkSysGBA", 4},    {"chkSysGC", 19},
      {"chkSysNDS", 5},   {"chkSys3DS", 20},  {"chkSysWii", 22},   {"chkSys2600", 13},  {"chkSys5200", 28},
      {"chkSys7800", 29}, {"chkSysJAG", 30},  {"chkSysLYNX", 31},  {"chkSysMAME", 23},  {"chkSysPS2", 11},
      {"chkSysGEN", 6},   {"chkSysPSX", 8},   {"chkSysSCD", 10},   {"chkSys3DO", 9},    {"chkSysSS", 7},
      {"chkSysSMS", 14},  {"chkSysPCE", 15},  {"chkSysGG", 17},    {"chkSysDC", 18},    {"chkSysC64", 21},
      {"chkSysCV", 25},   {"chkSysPSP", 26},  {"chkSysNGCD", 27},  {"chkSysTCD", 33},   {"chk1", 35},
      {"chkSysAMIGA", 36}, {"chkSysAST", 37},
  };
  return boxes;
}

// Linear search over a fixed list of 22 ids. Any id outside the list, including a negative or
// unknown one, gives false. The constructor uses it to bold and enable boxes, and platformRemoved
// uses it to restore a box to that starting state.
bool TabDatabase::IsPackPlatform(int id) {
  static const int ids[] = {1, 2, 3, 4, 6, 10, 12, 13, 14, 15, 16, 17, 21, 25, 28, 29, 30, 31, 32, 34, 36, 37};
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

TabDatabase::TabDatabase(WindowServices* services) : TabPage(services, "tsScarData") {
  // The platform boxes scroll; the database group below them stays in view,
  // so the command buttons are reachable whatever the window's height.
  auto* pageLay = new QVBoxLayout(this);
  // The page layout has no margins and holds the scroll area with stretch 1, so the scroll area
  // takes all spare height, then the fixed widget at its size hint.
  pageLay->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  pageLay->addWidget(scroll, 1);
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* fixed = new QWidget(this);
  pageLay->addWidget(fixed);
  auto* fixedLay = new QVBoxLayout(fixed);
  fixedLay->setContentsMargins(4, 0, 4, 4);

  // Platforms to work on.
  auto* grpScarSys = MakeGroup(content, "grpScarSys", QStringLiteral("Системы"));
  auto* sysLay = new QVBoxLayout(grpScarSys);
  // The "all" box is a child of the platform group like the platform boxes, so every loop over the
  // group's QCheckBox children skips it by pointer.
  m_groupCheck = new QCheckBox(QStringLiteral("Все"), grpScarSys);
  sysLay->addWidget(m_groupCheck);
  auto* sysGrid = new QGridLayout;
  sysGrid->setHorizontalSpacing(10);
  sysGrid->setVerticalSpacing(1);
  int cell = 0;
  for (const auto& box : SysBoxes()) {
    auto* chk = MakeCheck(grpScarSys, box.name, PlatformName(box.id), false, box.id);
    if (IsPackPlatform(box.id)) {
      QFont f = chk->font();
      f.setBold(true);
      chk->setFont(f);
    }
    // Bold boxes are always offered; the others wait until their platform
    // is switched on.
    chk->setEnabled(IsPackPlatform(box.id));
    // cell / 2 and cell % 2 fill the grid row by row in two columns: the 37 entries take 19 rows,
    // and the last row holds one box.
    sysGrid->addWidget(chk, cell / 2, cell % 2);
    ++cell;
  }
  sysLay->addLayout(sysGrid);
  outer->addWidget(grpScarSys);
  outer->addStretch(1);

  // The database group: three menu buttons over three panels.
  auto* grpDataBase = MakeGroup(fixed, "grpDataBase", QStringLiteral("База данных"));
  auto* dbLay = new QVBoxLayout(grpDataBase);
  auto* menuRow = new QHBoxLayout;
  // The last argument is the tag that btnDBMenuClick compares with each panel's number: 1 for
  // sync/fetch, 3 for clear, 4 for download.
  auto* btnDBScarper = MakeButton(grpDataBase, "btnDBScarper", QStringLiteral("Синхронизировать / получить"), 1);
  auto* btnDBClean = MakeButton(grpDataBase, "btnDBClean", QStringLiteral("Очистить"), 3);
  auto* btnDBDownload = MakeButton(grpDataBase, "btnDBDownload", QStringLiteral("Скачать"), 4);
  btnDBScarper->setEnabled(false);  // its panel is the one shown
  menuRow->addWidget(btnDBScarper);
  menuRow->addWidget(btnDBClean);
  menuRow->addWidget(btnDBDownload);
  dbLay->addLayout(menuRow);

  // Synchronise and fetch.
  auto* grpDBScarper = MakeGroup(grpDataBase, "grpDBScarper", QStringLiteral("Информация / Обложки / Скриншоты"));
  auto* scLay = new QGridLayout(grpDBScarper);
  auto* what = new QGridLayout;
  what->addWidget(MakeCheck(grpDBScarper, "chkPoster", QStringLiteral("Обложки")), 0, 0);
  what->addWidget(MakeCheck(grpDBScarper, "chkPosterBack", QStringLiteral("Задние обложки")), 0, 1);
  what->addWidget(MakeCheck(grpDBScarper, "chkScreen", QStringLiteral("Скриншоты")), 1, 0);
  what->addWidget(MakeCheck(grpDBScarper, "chkMusic", QStringLiteral("Музыка")), 1, 1);
  scLay->addLayout(what, 0, 0, 1, 4);
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(MakeCheck(grpDBScarper, "chkLimitScr", QStringLiteral("Ограничить скриншоты до:")));
  limitRow->addWidget(MakeSpin(grpDBScarper, "edtLimitScr", 1, 99, 6, 2));
  limitRow->addStretch(1);
  auto* genreRow = new QHBoxLayout;
  genreRow->addWidget(MakeCheck(grpDBScarper, "chkShortGenre", QStringLiteral("Сократить жанр до:")));
  genreRow->addWidget(MakeSpin(grpDBScarper, "edtShortGenre", 1, 5, 2, 11));
  genreRow->addStretch(1);
  scLay->addLayout(limitRow, 1, 0, 1, 4);
  scLay->addLayout(genreRow, 2, 0, 1, 4);
  scLay->addWidget(MakeCheck(grpDBScarper, "chkIgnoreBrackets", QStringLiteral("Игнорировать скобки")), 4, 0, 1, 2);
  auto* srcRow = new QHBoxLayout;
  srcRow->addWidget(MakeLabel(grpDBScarper, "lblSource", QStringLiteral("Источник:")));
  // The items are in index order. The scraper is sent this combo's index (0 to 3), while the sync
  // reads its current text through controlValue.
  srcRow->addWidget(MakeCombo(grpDBScarper, "cbbBaseOrder",
                              {QStringLiteral("база"), QStringLiteral("облако"), QStringLiteral("база / облако"),
                               QStringLiteral("облако / база")},
                              0));
  auto* lblCloudLink = MakeLabel(grpDBScarper, "lblCloudLink", QStringLiteral("облако"));
  lblCloudLink->setCursor(Qt::PointingHandCursor);
  lblCloudLink->setTextFormat(Qt::PlainText);
  {
    QFont f = lblCloudLink->font();
    f.setUnderline(true);
    lblCloudLink->setFont(f);
  }
  srcRow->addWidget(lblCloudLink);
  srcRow->addStretch(1);
  scLay->addLayout(srcRow, 5, 0, 1, 4);
  auto* targetRow = new QHBoxLayout;
  targetRow->addWidget(MakeRadio(grpDBScarper, "rbGetCat", QStringLiteral("Каталог")));
  // rbGetBase starts checked, so btnSync starts enabled. rbGetBaseClick disables btnSync only
  // while rbGetCat is checked.
  targetRow->addWidget(MakeRadio(grpDBScarper, "rbGetBase", QStringLiteral("База"), true));
  targetRow->addStretch(1);
  scLay->addLayout(targetRow, 6, 0, 1, 4);
  auto* mameRow = new QHBoxLayout;
  auto* lblMAMESet = MakeLabel(grpDBScarper, "lblMAMESet", QStringLiteral("MAME:"));
  auto* cbbMAMESet = MakeCombo(grpDBScarper, "cbbMAMESet", {QStringLiteral("Split"), QStringLiteral("Merged")}, 0);
  // The MAME set controls start hidden, but jobControls still sends cbbMAMESet's current text,
  // which is "Split" unless it was changed.
  lblMAMESet->hide();
  cbbMAMESet->hide();
  mameRow->addWidget(lblMAMESet);
  mameRow->addWidget(cbbMAMESet);
  mameRow->addStretch(1);
  mameRow->addWidget(MakeButton(grpDBScarper, "btnGetInfo", QStringLiteral("Получить"), 1));
  mameRow->addWidget(MakeButton(grpDBScarper, "btnSync", QStringLiteral("Синхронизировать")));
  scLay->addLayout(mameRow, 7, 0, 1, 4);
  dbLay->addWidget(grpDBScarper);

  // Clear data.
  auto* grpDBClean = MakeGroup(grpDataBase, "grpDBClean", QStringLiteral("Очистить"));
  auto* clLay = new QGridLayout(grpDBClean);
  // These names feed both the grid here and the click connections below. kCleanBoxes repeats the
  // same ten names in the same order for chkCleanClick and for the reset after a clear.
  const std::pair<const char*, const char*> cleanBoxes[] = {
      {"chkCleanDB", "База"},           {"chkCleanDate", "Дата"},
      {"chkCleanPublisher", "Издатель / разработчик"}, {"chkCleanGenre", "Жанр"},
      {"chkCleanRate", "Рейтинг"},      {"chkCleanPlayers", "Количество игроков"},
      {"chkCleanMusic", "Музыка"},      {"chkCleanPosScr", "Обложки и скриншоты"},
      {"chkCleanVideo", "Видео"},       {"chkCleanRoms", "Ромы"},
  };
  int i = 0;
  for (const auto& [name, caption] : cleanBoxes) {
    // The captions are narrow UTF-8 literals, hence fromUtf8. The ten boxes fill rows 0 to 4, two
    // per row, which leaves row 5 for the clear button.
    clLay->addWidget(MakeCheck(grpDBClean, name, QString::fromUtf8(caption)), i / 2, i % 2);
    ++i;
  }
  auto* btnInfoClear = MakeButton(grpDBClean, "btnInfoClear", QStringLiteral("Очистить"));
  btnInfoClear->setEnabled(false);  // until a choice is ticked
  clLay->addWidget(btnInfoClear, 5, 1, Qt::AlignRight);
  // Hidden at the start; btnDBMenuClick shows it for the button tagged 3.
  grpDBClean->hide();
  dbLay->addWidget(grpDBClean);

  // System packs.
  auto* grpDBDownload = MakeGroup(grpDataBase, "grpDBDownload", QStringLiteral("Загрузка"));
  auto* dlLay = new QVBoxLayout(grpDBDownload);
  auto* modeRow = new QHBoxLayout;
  // Checked at the start to match m_packMode's default of Clean. The radios update m_packMode only
  // when clicked, so this default and the member's default must agree.
  modeRow->addWidget(MakeRadio(grpDBDownload, "rbDownloadClean", QStringLiteral("Очистить"), true));
  modeRow->addWidget(MakeRadio(grpDBDownload, "rbDownloadReplace", QStringLiteral("Заменять")));
  modeRow->addWidget(MakeRadio(grpDBDownload, "rbDownloadNoReplace", QStringLiteral("Не заменять")));
  modeRow->addStretch(1);
  dlLay->addLayout(modeRow);
  dlLay->addWidget(MakeCheck(grpDBDownload, "chkDownloadNoDelete", QStringLiteral("Не удалять скачанное")));
  auto* lblDownloadInfo = MakeLabel(grpDBDownload, "lblDownloadInfo",
                                    QStringLiteral("Системы, выделенные жирным, можно скачать"));
  lblDownloadInfo->setWordWrap(true);
  dlLay->addWidget(lblDownloadInfo);
  auto* lblDownloadTorrentInfo = MakeLabel(grpDBDownload, "lblDownloadTorrentInfo",
                                           QStringLiteral("Запуск торрент-загрузки может занять несколько минут"));
  lblDownloadTorrentInfo->setWordWrap(true);
  dlLay->addWidget(lblDownloadTorrentInfo);
  dlLay->addWidget(MakeButton(grpDBDownload, "btnDownload", QStringLiteral("Скачать")), 0, Qt::AlignRight);
  grpDBDownload->hide();
  dbLay->addWidget(grpDBDownload);

  fixedLay->addWidget(grpDataBase);

  // Each lambda captures its button so the handler receives it as the sender. The handlers compare
  // object names or tags instead of calling QObject::sender().
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{btnDBScarper, btnDBClean, btnDBDownload})
    connect(b, &QAbstractButton::clicked, this, [this, b] { btnDBMenuClick(b); });
  // Both radios call the same handler, because a click on either can change which one is checked.
  for (const char* n : {"rbGetCat", "rbGetBase"})
    connect(findChild<QAbstractButton*>(QLatin1String(n)), &QAbstractButton::clicked, this, [this] { rbGetBaseClick(); });
  // The three buttons share btnGetInfoClick, which branches on the sender's object name.
  for (const char* n : {"btnSync", "btnGetInfo", "btnDownload"}) {
    auto* b = findChild<QAbstractButton*>(QLatin1String(n));
    connect(b, &QAbstractButton::clicked, this, [this, b] { btnGetInfoClick(b); });
  }
  connect(findChild<QAbstractButton*>(QStringLiteral("btnInfoClear")), &QAbstractButton::clicked, this,
          [this] { btnInfoClearClick(); });
  const std::pair<const char*, PackMode> modes[] = {
      {"rbDownloadClean", PackMode::Clean}, {"rbDownloadReplace", PackMode::Replace}, {"rbDownloadNoReplace", PackMode::NoReplace}};
  for (const auto& [n, mode] : modes) {
    // A C++17 lambda cannot capture a structured binding, so mode is copied into m first.
    const PackMode m = mode;
    connect(findChild<QAbstractButton*>(QLatin1String(n)), &QAbstractButton::clicked, this, [this, m] { m_packMode = m; });
  }
  // Each choice box recomputes the clear button's state on click. setChecked does not emit
  // clicked, so the programmatic changes in chkCleanClick and in the clear callback do not
  // re-enter this handler.
  for (const auto& [name, caption] : cleanBoxes) {
    auto* b = findChild<QAbstractButton*>(QLatin1String(name));
    connect(b, &QAbstractButton::clicked, this, [this, b] { chkCleanClick(b); });
  }
  // Connected to clicked only, so a change made by code to the "all" box does not tick or untick
  // the platforms.
  connect(m_groupCheck, &QAbstractButton::clicked, this, [this] { grpScarSysCheckBoxChanged(); });
}

namespace {

// A control's value as the workers' option readers take it.
QVariant controlValue(const QObject* o) {
  // Check boxes and radio buttons give a bool, spin boxes an int, combos their current text.
  // Anything else, including the null pointer from a failed findChild, gives an invalid QVariant.
  if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->isChecked();
  if (auto* s = qobject_cast<const QSpinBox*>(o)) return s->value();
  if (auto* c = qobject_cast<const QComboBox*>(o)) return c->currentText();
  return {};
}

}  // namespace

// Shows the panel whose number equals the sender's tag and disables only the sender's menu button,
// so the greyed button always belongs to the visible panel. Before that it resets every platform
// box's tooltip. The tooltip is empty for the other panels; for the download panel, bold boxes get
// their info text from the download table.
void TabDatabase::btnDBMenuClick(QObject* sender) {
  const int tag = Tag(sender);
  const bool download = sender && sender->objectName() == QLatin1String("btnDBDownload");
  auto* grp = findChild<QWidget*>(QStringLiteral("grpScarSys"));
  if (download) services()->pauseHints(15000);
  for (auto* box : grp->findChildren<QCheckBox*>()) {
    if (box == m_groupCheck) continue;
    QString hint;
    // Only bold boxes are looked up, and only when MainDB exists. A null table or an empty result
    // leaves hint empty, which clears any earlier tooltip.
    if (download && box->font().bold() && MainDB) {
      const ResultTablePtr t = MainDB->query(QStringLiteral("SELECT info FROM download WHERE platform = ?"), {Tag(box)});
      if (t && !t->isEmpty()) hint = t->text(0, 0);
    }
    box->setToolTip(hint);
  }
  const std::pair<const char*, int> panels[] = {{"grpDBScarper", 1}, {"grpDBClean", 3}, {"grpDBDownload", 4}};
  // With tag 3 only grpDBClean is shown. A sender whose tag matches none of 1, 3 and 4 hides all
  // three panels.
  for (const auto& [name, panelTag] : panels) findChild<QWidget*>(QLatin1String(name))->setVisible(panelTag == tag);
  for (const char* n : {"btnDBScarper", "btnDBClean", "btnDBDownload"}) {
    auto* b = findChild<QWidget*>(QLatin1String(n));
    // A null sender matches no button, so all three menu buttons end up enabled.
    b->setEnabled(b != sender);
  }
}

void TabDatabase::rbGetBaseClick() {
  // Catalogue art is scraped, not synchronised.
  findChild<QWidget*>(QStringLiteral("btnSync"))
      ->setEnabled(!findChild<QAbstractButton*>(QStringLiteral("rbGetCat"))->isChecked());
}

// Walks the table and looks up each box by name, skipping any box that is not found. A ticked box
// counts even when it is disabled.
QVector<int> TabDatabase::tickedPlatforms() const {
  QVector<int> ids;
  for (const auto& box : SysBoxes())
    if (auto* b = findChild<QCheckBox*>(QLatin1String(box.name)); b && b->isChecked()) ids << box.id;
  return ids;
}

bool TabDatabase::otherJobRunning() const {
  const FeedbackSink* sink = feedbackSink();
  // With no feedback sink, only the catalogue job lock is consulted.
  return CatalogJobLock::busy() || (sink && sink->longTaskRunning());
}

// The keys are the controls' object names. A name not found still gets a key, with the invalid
// QVariant controlValue returns for null. The combos hold their text, and rbGetCat and rbGetBase
// hold bools.
QVariantHash TabDatabase::jobControls() const {
  QVariantHash controls;
  for (const char* n : {"chkIgnoreBrackets", "chkShortGenre", "edtShortGenre", "chkLimitScr", "edtLimitScr", "chkPoster",
                        "chkPosterBack", "chkScreen", "chkMusic", "cbbMAMESet", "cbbBaseOrder", "rbGetCat", "rbGetBase"})
    controls.insert(QLatin1String(n), controlValue(findChild<QObject*>(QLatin1String(n))));
  return controls;
}

// The controls are read at call time, so a later caller sees the controls as they stand then.
SyncOptions TabDatabase::syncOptions() const { return ReadSyncOptions(jobControls(), OnlineMode); }

// The bold font serves as the marker. The constructor bolds exactly the IsPackPlatform ids, so
// this picks the ticked pack platforms.
QVector<int> TabDatabase::tickedPackPlatforms() const {
  QVector<int> ids;
  for (const auto& box : SysBoxes())
    if (auto* b = findChild<QCheckBox*>(QLatin1String(box.name)); b && b->isChecked() && b->font().bold()) ids << box.id;
  return ids;
}

// Shared by btnSync, btnGetInfo and btnDownload. It warns and stops when no system is ticked, asks
// a yes/no question whose verb depends on the sender, prepares the database and TEMP, then starts
// the job that matches the sender. Any std::exception is reported under this handler's name.
void TabDatabase::btnGetInfoClick(QObject* sender) {
  try {
    AbortFlag = false;
    // The count is taken over the whole window, not over this page's boxes alone.
    if (CountCheckedSystems(services()->windowWidget()) < 1) {
      ShowMsg(LangStr(34, QStringLiteral("Select systems")) + QLatin1Char('!'), LangStr(130, QStringLiteral("Systems")),
              MB_ICONWARNING);
      return;
    }
    const QString name = sender ? sender->objectName() : QString();
    const bool scrape = name == QLatin1String("btnGetInfo");
    const QString verb = name == QLatin1String("btnSync")       ? LangStr(127, QStringLiteral("Synchronize"))
                         : name == QLatin1String("btnDownload") ? LangStr(185, QStringLiteral("Download"))
                                                                : LangStr(128, QStringLiteral("Receive"));
    // With the English fallbacks, btnSync gives "Synchronize data ?". The same text serves as both
    // message and caption.
    const QString text = verb + QLatin1Char(' ') + LangStr(129, QStringLiteral("data")) + QStringLiteral(" ?");
    if (ShowMsg(text, text, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The empty texts become NULL for the fetch of data, which looks for
    // missing data as NULL. A sync, alone or ending a pack download, leaves
    // the rows as they are: the games it records get empty texts, and the
    // rows of games whose files did not change stay as they were.
    if (scrape) CleanDB();
    // TEMP may hold the files of a job that still runs.
    if (!otherJobRunning()) ClearTemp();
    // Read once, so the sync and download branches work from one snapshot of the controls.
    const QVariantHash controls = jobControls();
    if (name == QLatin1String("btnSync")) {
      // The run gets its options now, from the controls as they stand.
      StartSyncForPlatforms(tickedPlatforms(), ReadSyncOptions(controls, OnlineMode));
    } else if (scrape) {
      QVariantHash scrapeControls = controls;
      for (const char* n : {"chkIgnoreBrackets", "chkShortGenre", "edtShortGenre", "chkLimitScr", "edtLimitScr",
                            "chkPoster", "chkPosterBack", "chkScreen", "chkMusic", "rbGetBase"})
        scrapeControls.insert(QLatin1String(n), controlValue(findChild<QObject*>(QLatin1String(n))));
      // The scraper's reader gets cbbBaseOrder as its index (0 base, 1 cloud, 2 base/cloud, 3
      // cloud/base) instead of the text jobControls stored.
      scrapeControls.insert(QStringLiteral("cbbBaseOrder"), findChild<QComboBox*>(QStringLiteral("cbbBaseOrder"))->currentIndex());
      ScraperOptions options = ReadScraperOptions(scrapeControls, OnlineMode);
      // The scraper gets this page's ticked boxes, not the window-wide count checked above.
      options.checkedPlatforms = tickedPlatforms();
      // Online, the server must answer first (the heartbeat warns otherwise).
      if (!OnlineMode || OneBeat(true)) Q_EMIT scrapeRequested(options);
    } else if (name == QLatin1String("btnDownload")) {
      DownloadPackOptions options;
      options.platforms = tickedPackPlatforms();
      options.mode = m_packMode;
      auto* keep = findChild<QAbstractButton*>(QStringLiteral("chkDownloadNoDelete"));
      options.keepDownloads = keep && keep->isChecked();
      options.sync = ReadSyncOptions(controls, OnlineMode);
      options.sync.checkedPlatforms = tickedPlatforms();
      // The view's callbacks may run after the page is gone; each one does nothing once self is
      // null.
      const QPointer<TabDatabase> self(this);
      DownloadPackView view;
      // The worker toggles btnDownload through this callback, which looks the button up by name on
      // each call.
      view.setButtonEnabled = [self](bool on) {
        if (self)
          if (auto* b = self->findChild<QWidget*>(QStringLiteral("btnDownload"))) b->setEnabled(on);
      };
      view.autoSelect = [self] {
        if (!self) return;
        // The options' "autoselect systems" box, as the settings hold it.
        if (SettingsIni && !SettingsIni->ReadBool(QStringLiteral("settings"), QStringLiteral("chkAutoSelSys"), true))
          return;
        // Selection and list syncing work on the whole window, not only on this page.
        QWidget* root = self->services()->windowWidget();
        AutoSelSys(root);
        SyncPlatformLists(root);
      };
      StartDownloadThread(std::move(options), std::move(view));
    }
  } catch (const std::exception& e) {
    // Only std::exception is caught; the report names this handler and gives a localised summary.
    ReportError(QStringLiteral("btnGetInfoClick"), e, LangStr(1481, QStringLiteral("The games' data could not be received")));
  }
}

const char* const TabDatabase::kCleanBoxes[10] = {"chkCleanDB",      "chkCleanDate",  "chkCleanPublisher",
                                                  "chkCleanGenre",   "chkCleanRate",  "chkCleanPlayers",
                                                  "chkCleanMusic",   "chkCleanPosScr", "chkCleanVideo",
                                                  "chkCleanRoms"};

// Enables btnInfoClear when any of the ten boxes is ticked. When the sender is chkCleanDB, the
// five field boxes are unticked and are disabled while chkCleanDB stays ticked. Unticking
// chkCleanDB enables them again but leaves them unticked. The music, art, video and rom boxes are
// never touched here.
void TabDatabase::chkCleanClick(QObject* sender) {
  bool any = false;
  for (const char* n : kCleanBoxes)
    if (auto* b = findChild<QAbstractButton*>(QLatin1String(n)); b && b->isChecked()) any = true;
  // The count is taken before the field boxes are unticked. This is fine, because chkCleanDB
  // itself is ticked whenever they get cleared, and they are already unticked when it is cleared.
  findChild<QWidget*>(QStringLiteral("btnInfoClear"))->setEnabled(any);
  if (!sender || sender->objectName() != QLatin1String("chkCleanDB")) return;
  const bool db = findChild<QAbstractButton*>(QStringLiteral("chkCleanDB"))->isChecked();
  for (const char* n : {"chkCleanDate", "chkCleanRate", "chkCleanGenre", "chkCleanPlayers", "chkCleanPublisher"}) {
    auto* b = findChild<QAbstractButton*>(QLatin1String(n));
    b->setChecked(false);
    b->setEnabled(!db);
  }
}

ClearInfoOptions TabDatabase::clearOptions() const {
  // A box that is not found counts as off.
  auto on = [this](const char* n) {
    auto* b = findChild<QAbstractButton*>(QLatin1String(n));
    return b && b->isChecked();
  };
  ClearInfoOptions o;
  o.platforms = tickedPlatforms();
  o.db = on("chkCleanDB");
  o.date = on("chkCleanDate");
  o.publisher = on("chkCleanPublisher");
  o.genre = on("chkCleanGenre");
  o.rate = on("chkCleanRate");
  o.players = on("chkCleanPlayers");
  o.music = on("chkCleanMusic");
  o.posScr = on("chkCleanPosScr");
  o.video = on("chkCleanVideo");
  o.roms = on("chkCleanRoms");
  return o;
}

// Requires a ticked system and a confirmation, then builds the options. If no choice box is
// ticked, it returns after the question without starting anything. ShowControls(false) hides the
// controls until the callback restores them, on success and on failure alike.
void TabDatabase::btnInfoClearClick() {
  try {
    if (CountCheckedSystems(services()->windowWidget()) < 1) {
      ShowMsg(LangStr(34, QStringLiteral("Select systems")) + QStringLiteral(" !"),
              LangStr(172, QStringLiteral("Clearing information")), MB_ICONWARNING);
      return;
    }
    if (ShowMsg(LangStr(168, QStringLiteral("Clear information of selected systems")) + QStringLiteral(" ?"),
                LangStr(169, QStringLiteral("Clear info")), MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    const ClearInfoOptions options = clearOptions();
    if (!options.anything()) return;
    AbortFlag = false;
    ShowControls(false);
    const QPointer<TabDatabase> self(this);
    // The callback captures only self. The messages and ShowControls(true) run even if the page is
    // gone; the box reset and the signal need the page.
    StartClearInfo(options, [self](const ClearInfoResult& r) {
      if (!r.ok) {
        // The log shows what failed; the panel can be closed.
        const QString said = LangStr(1482, QStringLiteral("The games' data could not be cleared"));
        sMsg(said);
        AddErr(FailureLogLine(QStringLiteral("btnInfoClearClick"), said, r.error), QStringLiteral("error"));
        ShowControls(true);
        return;
      }
      // %S1% is replaced by r.codes: for codes X the text reads "Base X cleaned" with the English
      // fallback.
      const QString text = LangStr(170, QStringLiteral("Base %S1% cleaned")).replace(QStringLiteral("%S1%"), r.codes);
      AddLogInfo(text);
      sMsg(text);
      ShowControls(true);
      if (!self) return;
      // Every choice box is unticked and enabled again, which undoes chkCleanDB's disabling.
      // setChecked does not emit clicked, so chkCleanClick does not run.
      for (const char* n : kCleanBoxes)
        if (auto* b = self->findChild<QAbstractButton*>(QLatin1String(n))) {
          b->setChecked(false);
          b->setEnabled(true);
        }
      self->findChild<QWidget*>(QStringLiteral("btnInfoClear"))->setEnabled(false);
      // Emitted only after a successful clear, and only while the page exists.
      Q_EMIT self->catalogCleared();
    });
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnInfoClearClick"), e, LangStr(1482, QStringLiteral("The games' data could not be cleared")));
  }
}

void TabDatabase::platformRemoved(int platform) {
  // Switched on again while its data went: the box follows the switch.
  auto* on =
      FindNamedAs<QAbstractButton>(services()->windowWidget(), QStringLiteral("chkChoose") + PlatformCode(platform));
  if (on && on->isChecked()) return;
  // The matching box is unticked and enabled only for pack platforms. An id that is not in the
  // table, or a box that is not found, changes nothing.
  for (const auto& box : SysBoxes()) {
    if (box.id != platform) continue;
    auto* chk = findChild<QCheckBox*>(QLatin1String(box.name));
    if (!chk) return;
    // The blocker keeps toggled and stateChanged from firing for this programmatic change.
    const QSignalBlocker block(chk);
    chk->setChecked(false);
    chk->setEnabled(IsPackPlatform(platform));
    return;
  }
}

void TabDatabase::grpScarSysCheckBoxChanged() {
  // Example: with the NES box enabled and the DOS box disabled, ticking "all" ticks NES only, and
  // unticking it clears both.
  const bool on = m_groupCheck->isChecked();
  // "All" offers only the platforms that can be chosen; none clears them all.
  for (auto* box : findChild<QWidget*>(QStringLiteral("grpScarSys"))->findChildren<QCheckBox*>())
    if (box != m_groupCheck && (!on || box->isEnabled())) box->setChecked(on);
}

}  // namespace kv
