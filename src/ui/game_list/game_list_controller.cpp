/*
 * Wires the library panel's lists, view buttons, platform and filter combos and search box to this
 * controller, and handles the view switch, the platform choice, filter reset, search history and
 * catalogue changes. The constructor looks up the controls by object name, creates both list
 * models, connects header, selection and button signals, and installs its event filter on the
 * controls it must watch. releaseWidgets removes those filters, and the destructor also waits for
 * step-index builds still running. Most handlers end in ShowFiles, which rebuilds the current view
 * from the controls as filterState reads them. Controls are found on demand through widget(),
 * which caches them in m_named.
 */
#include "ui/game_list/game_list_controller.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <utility>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/game_list/game_list_helpers.h"
#include "ui/image_lists.h"
#include "ui/presentation/list_presentation.h"
#include "ui/presentation/name_column_fill.h"
#include "ui/presentation/platform_controls.h"
#include "ui/window_services.h"

namespace kv {

namespace {

// The order matches the View enum: view() returns the index of the first checked button as its
// View.
const char* const kViewButtons[] = {"rbArchive", "rbFiles", "rbFav", "rbCat", "rbMultigame"};
// Activating any of these reruns ShowFiles (see the constructor).
const char* const kFilterCombos[] = {"cbbPublisher", "cbbGenre",     "cbbDateDay", "cbbDateMonth",
                                     "cbbDateYear",  "cbbNESMapper", "cbbNESPRG",  "cbbNESCHR"};

// A missing combo yields a default FilterCombo, so filterState works when a filter control is
// absent.
FilterCombo comboState(const QComboBox* c) {
  FilterCombo f;
  if (c) {
    f.index = c->currentIndex();
    f.text = c->currentText();
  }
  return f;
}

}  // namespace

using game_list::fillCombo;

// lvGames, lvFiles, cbbPlatform and cbbSearch are used below without a null check, so the panel
// must hold them; vtCat and the buttons may be missing.
GameListController::GameListController(WindowServices* services, QWidget* panel, ListOptions options)
    : QObject(services->windowWidget()), m_services(services), m_panel(panel), m_options(std::move(options)) {
  setObjectName(QStringLiteral("gameListController"));
  m_lvGames = qobject_cast<QTableView*>(widget("lvGames"));
  m_lvFiles = qobject_cast<QTableView*>(widget("lvFiles"));
  m_vtCat = qobject_cast<QTreeView*>(widget("vtCat"));
  m_cbbPlatform = qobject_cast<QComboBox*>(widget("cbbPlatform"));
  m_cbbSearch = qobject_cast<QComboBox*>(widget("cbbSearch"));
  m_edtSize = qobject_cast<QLineEdit*>(widget("edtSize"));

  // Both models are children of this object and live as long as it does.
  m_games = new GameListModel(this);
  m_files = new FileListModel(this);
  m_games->setRowStyleHook(MakeRowStyleHook(m_services->windowWidget()));
  m_files->setRowStyleHook(MakeRowStyleHook(m_services->windowWidget()));
  m_lvGames->setModel(m_games);
  m_lvFiles->setModel(m_files);
  // The name columns take the room the other columns leave.
  new NameColumnFill(m_lvGames, m_lvGames->horizontalHeader(), [] {
    return GameColumnWidth(GameListModel::WidthKey(GameColumn::Name), 300, SettingsIni);
  });
  new NameColumnFill(m_lvFiles, m_lvFiles->horizontalHeader(), [] {
    return GameColumnWidth(FileListModel::WidthKey(FileColumn::Name), 300, SettingsIni);
  });
  if (m_vtCat) new NameColumnFill(m_vtCat, m_vtCat->header(), [] { return kCatNameWidth; });

  // The views' own sorting stays off: a header click re-queries the list through gamesColumnClick
  // or filesColumnClick instead.
  for (QTableView* v : {m_lvGames, m_lvFiles}) {
    auto* h = v->horizontalHeader();
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    v->setSortingEnabled(false);
    watch(v);
    watch(v->viewport());
    // The header's mouse tells a user's resize from the program's.
    watch(h->viewport());
    // The viewports are kept so that the event filter can tell which list or header an event came
    // from.
    const bool fileList = v == m_lvFiles;
    (fileList ? m_filesViewport : m_gamesViewport) = v->viewport();
    (fileList ? m_filesHeaderViewport : m_gamesHeaderViewport) = h->viewport();
    connect(h, &QHeaderView::sectionClicked, this, [this, fileList](int section) {
      fileList ? filesColumnClick(section) : gamesColumnClick(section);
    });
    connect(h, &QHeaderView::sectionResized, this, [this, fileList, h](int section, int, int width) {
      // Only the user's drag (or double-click on an edge) is kept; the
      // column builders, fitting to contents and the stretched name column
      // resize without the user. A drag sends many sizes: the last is written
      // when the button is released.
      if (m_resizingHeader != h->viewport() || h->sectionResizeMode(section) != QHeaderView::Interactive) return;
      // Keys look like "1:3" (file list, section 3); each new size of one drag overwrites the same
      // key, so only the last width is written when flushWidths parses the keys.
      m_pendingWidths.insert(QString::number(fileList) + QLatin1Char(':') + QString::number(section), width);
    });
    connect(v, &QAbstractItemView::doubleClicked, this, [this, fileList] {
      fileList ? filesDblClick() : gamesDblClick();
    });
  }
  connect(m_lvGames->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &GameListController::gamesSelectionChanged);
  connect(m_lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &GameListController::filesSelectionChanged);

  // Each view button passes itself as sender, so rbArchiveClick's switch picks the case by that
  // button's Tag.
  for (const char* n : kViewButtons)
    if (auto* rb = qobject_cast<QAbstractButton*>(widget(n)))
      connect(rb, &QAbstractButton::clicked, this, [this, rb] { rbArchiveClick(rb); });
  connect(m_cbbPlatform, &QComboBox::activated, this, &GameListController::cbbPlatformSelect);
  for (const char* n : kFilterCombos)
    if (auto* c = qobject_cast<QComboBox*>(widget(n))) connect(c, &QComboBox::activated, this, [this] { ShowFiles(); });
  if (auto* b = qobject_cast<QAbstractButton*>(widget("btnSearch")))
    connect(b, &QAbstractButton::clicked, this, [this] { btnSearchClick(false); });
  if (auto* b = qobject_cast<QAbstractButton*>(widget("btnSearchYouTube")))
    connect(b, &QAbstractButton::clicked, this, [this] { btnSearchClick(true); });
  if (auto* b = qobject_cast<QAbstractButton*>(widget("btnClear")))
    connect(b, &QAbstractButton::clicked, this, &GameListController::btnClearClick);
  // An editable combo box takes the keys first and hands them to its line
  // edit without passing that edit's filters: Enter and the key-up of step
  // search are watched on the box; a double-click lands on the edit.
  watch(m_cbbSearch);
  m_searchEdit = m_cbbSearch->lineEdit();
  watch(m_searchEdit);
  watch(m_edtSize);
  for (const char* n : {"cbbPlatform", "cbbGenre", "cbbPublisher"}) watch(widget(n));
}

// The builds read the catalogue on the thread pool, so this object must not go before they finish;
// the event filters are removed first.
GameListController::~GameListController() {
  releaseWidgets();
  m_stepBuild.waitForFinished();
  for (auto& build : m_stepBuildsReplaced) build.waitForFinished();
}

// Kept as QPointer, so a watched object freed earlier is skipped by releaseWidgets.
void GameListController::watch(QObject* o) {
  if (!o) return;
  o->installEventFilter(this);
  m_watched.append(o);
}

// Clearing the gesture state means a button release seen after this writes no width.
void GameListController::releaseWidgets() {
  for (const QPointer<QObject>& o : std::exchange(m_watched, {}))
    if (o) o->removeEventFilter(this);
  m_resizingHeader = nullptr;
  m_pendingWidths.clear();
}

// A cached pointer is used only while its widget is alive; otherwise the panel is searched again
// and the result stored, even when null. The cache is written from a const method through
// const_cast.
QWidget* GameListController::widget(const char* name) const {
  const QString key = QLatin1String(name);
  auto it = m_named.constFind(key);
  if (it != m_named.constEnd() && *it) return *it;
  auto* w = qobject_cast<QWidget*>(FindNamed(m_panel, key));
  const_cast<GameListController*>(this)->m_named.insert(key, w);
  return w;
}

bool GameListController::checked(const char* name, bool def) const {
  auto* b = qobject_cast<QAbstractButton*>(widget(name));
  return b ? b->isChecked() : def;
}

// With no view button checked, or none found, the view is Archive.
GameListController::View GameListController::view() const {
  for (int i = 0; i < 5; ++i)
    if (checked(kViewButtons[i])) return static_cast<View>(i);
  return View::Archive;
}

// -1 when nothing is selected, 0 for item 0 (All Systems), otherwise the platform id stored as the
// item's data; after fillPlatformsAll, index 3 gives id 3.
int GameListController::selectedPlatform() const {
  const int idx = m_cbbPlatform->currentIndex();
  if (idx < 0) return -1;
  if (idx == 0) return 0;
  return m_cbbPlatform->itemData(idx, Qt::UserRole).toInt();
}

FilterState GameListController::filterState() const {
  FilterState s;
  s.platform = selectedPlatform();
  s.catalogView = view() == View::Cat;
  s.day = comboState(qobject_cast<QComboBox*>(widget("cbbDateDay")));
  s.month = comboState(qobject_cast<QComboBox*>(widget("cbbDateMonth")));
  s.year = comboState(qobject_cast<QComboBox*>(widget("cbbDateYear")));
  s.publisher = comboState(qobject_cast<QComboBox*>(widget("cbbPublisher")));
  s.genre = comboState(qobject_cast<QComboBox*>(widget("cbbGenre")));
  s.mapper = comboState(qobject_cast<QComboBox*>(widget("cbbNESMapper")));
  s.prg = comboState(qobject_cast<QComboBox*>(widget("cbbNESPRG")));
  s.chr = comboState(qobject_cast<QComboBox*>(widget("cbbNESCHR")));
  s.search = m_cbbSearch->currentText();
  return s;
}

// Each option is read only when its getter is set; an unset getter leaves the FileListOptions
// default.
FileListOptions GameListController::fileOptions(int platform) const {
  FileListOptions o;
  o.platform = platform;
  if (m_options.showSize) o.showSize = m_options.showSize();
  if (m_options.showBytes) o.showByte = m_options.showBytes();
  if (m_options.showRate) o.showRate = m_options.showRate();
  return o;
}

void GameListController::setListReady(bool ready) { ListReady = ready; }

// ---------------------------------------------------------------------------
// Filters and search history

void GameListController::ResetFilters() {
  // Combos with no items are left alone.
  for (const char* n : {"cbbDateYear", "cbbDateMonth", "cbbDateDay", "cbbPublisher", "cbbGenre", "cbbNESPRG",
                        "cbbNESCHR", "cbbNESMapper"})
    if (auto* c = qobject_cast<QComboBox*>(widget(n)); c && c->count() > 0) c->setCurrentIndex(0);
  m_cbbSearch->setEditText(QString());
  m_edtSize->clear();
}

// Given rows, the value lists come from those rows without a query; otherwise GetInfo reads them.
// The NES combos change only when the lists hold NES values, and otherwise keep their old items.
void GameListController::fillFilterLists(int platform, const ResultTable* rows) {
  FilterState s;
  s.platform = platform;
  s.catalogView = view() == View::Cat;
  const FilterValueLists lists =
      rows ? GetInfoFromRows(s, *rows, GameListModel::rYear, GameListModel::rPublisher, GameListModel::rGenre)
           : GetInfo(s);
  fillCombo(qobject_cast<QComboBox*>(widget("cbbDateYear")), lists.years);
  fillCombo(qobject_cast<QComboBox*>(widget("cbbPublisher")), lists.publishers);
  fillCombo(qobject_cast<QComboBox*>(widget("cbbGenre")), lists.genres);
  if (lists.nes) {
    fillCombo(qobject_cast<QComboBox*>(widget("cbbNESMapper")), lists.nes->mappers);
    fillCombo(qobject_cast<QComboBox*>(widget("cbbNESPRG")), lists.nes->prg);
    fillCombo(qobject_cast<QComboBox*>(widget("cbbNESCHR")), lists.nes->chr);
  }
}

// Signals are blocked so that clearing and refilling does not fire activated and rebuild the list.
// A platform of -1 is passed as 0. The typed text is put back unless clearSearch is on.
void GameListController::ShowLogSearch() {
  const QString kept = m_cbbSearch->currentText();
  const QSignalBlocker block(m_cbbSearch);
  m_cbbSearch->clear();
  m_cbbSearch->addItems(SearchHistory(ListOptions::on(m_options.logSearchBySystem), std::max(0, selectedPlatform())));
  m_cbbSearch->setCurrentIndex(-1);
  m_cbbSearch->setEditText(ListOptions::on(m_options.clearSearch) ? QString() : kept);
}

// type is 0 for cbbSearch and 1 for any other box. The untrimmed text is put back after
// insertItem, so the user's edit stays as typed; the item is added at the top only when
// LogSearchText accepts the text.
void GameListController::LogSearch(QComboBox* box) {
  if (!box) return;
  const int type = box->objectName() == QLatin1String("cbbSearch") ? 0 : 1;
  const QString text = box->currentText().trimmed();
  if (text.isEmpty()) return;
  const QString edit = box->currentText();
  if (LogSearchText(text, type, std::max(0, selectedPlatform()), ListOptions::on(m_options.logSearchBySystem))) {
    const QSignalBlocker block(box);
    box->insertItem(0, text);
    box->setEditText(edit);
  }
}

// ---------------------------------------------------------------------------
// The view switch and the platform choice

void GameListController::fillPlatformsAll() {
  const QString caption = m_cbbPlatform->currentText();
  const QSignalBlocker block(m_cbbPlatform);
  m_cbbPlatform->clear();
  m_cbbPlatform->addItem(PlatformIcon(0), QStringLiteral("All Systems"), 0);
  for (int id = 1; id <= kPlatformCount; ++id) m_cbbPlatform->addItem(PlatformIcon(id), PlatformName(id), id);
  const int idx = m_cbbPlatform->findText(caption);
  m_cbbPlatform->setCurrentIndex(idx >= 0 ? idx : 0);
}

// Switching views drops both sort orders and indicators and resets the column and image platforms
// to kNoPlatform, so the columns and the platform image are rebuilt for the new view.
void GameListController::rbArchiveClick(QAbstractButton* sender) {
  try {
    setListReady(false);
    GamesOrderBy.clear();
    FilesOrderBy.clear();
    m_gamesSortColumn = -1;
    m_gamesSortDesc = false;
    m_filesSortColumn = 0;
    m_filesSortDesc = false;
    m_lvGames->horizontalHeader()->setSortIndicatorShown(false);
    m_lvFiles->horizontalHeader()->setSortIndicatorShown(false);
    m_filesColumnsPlatform = kNoPlatform;
    m_shownPlatformImage = kNoPlatform;
    if (ListOptions::on(m_options.clearSearch)) {
      m_cbbSearch->setEditText(QString());
      m_lastSearchText.clear();
    }
    const View v = view();
    // Tree views (Cat, Multigame) hide lvGames and disable the size field; spnl2 and spltr1 show
    // only in Archive; the filters are disabled only in Multigame.
    const bool tree = v == View::Cat || v == View::Multigame;
    if (tree) SetCatColumns(m_services->windowWidget(), v == View::Cat);
    m_vtCat->setVisible(tree);
    m_lvGames->setVisible(!tree);
    QWidget* spnl2 = widget("spnl2");
    for (const char* n : {"spnl2", "spltr1"})
      if (QWidget* w = widget(n)) w->setVisible(v == View::Archive);
    for (const char* n : {"edtSize", "lblSize"})
      if (QWidget* w = widget(n)) w->setEnabled(!tree);
    SetFilterEnabled(m_services->windowWidget(), v != View::Multigame, false);

    // The sender's Tag is taken as a View value; without a sender the current view decides.
    switch (static_cast<View>(sender ? Tag(sender) : static_cast<int>(v))) {
      case View::Archive:
        // spnl2's Tag holds a height to restore; 0 or less leaves the height as it is.
        if (spnl2 && Tag(spnl2) > 0) spnl2->setFixedHeight(Tag(spnl2));
        m_lvGames->setProperty("popupMenu", QStringLiteral("pmArchives"));
        break;
      case View::Files:
      case View::Fav:
        m_lvGames->setProperty("popupMenu", QStringLiteral("pmGames"));
        for (const char* n : {"cbbDateDay", "cbbDateMonth", "cbbDateYear"})
          if (auto* c = qobject_cast<QComboBox*>(widget(n)); c && c->count() > 0) c->setCurrentIndex(0);
        if (auto* c = qobject_cast<QComboBox*>(widget("cbbPublisher"))) {
          if (c->isEditable()) c->setEditText(QString());
          if (c->count() > 0) c->setCurrentIndex(0);
        }
        break;
      case View::Cat:
        m_vtCat->setProperty("popupMenu", QStringLiteral("pmCat"));
        if (ListOptions::on(m_options.catalogAllSystems)) {
          // Tag 1 on cbbPlatform marks that it lists every platform, so leaving Cat can restore
          // the user's list.
          SetTag(m_cbbPlatform, 1);
          fillPlatformsAll();
        }
        break;
      case View::Multigame:
        m_vtCat->setProperty("popupMenu", QStringLiteral("pmMultigame"));
        break;
    }
    // Tag 1 outside Cat means the all-platform list is still shown: the user's platforms are
    // restored and the same caption selected again.
    if (Tag(m_cbbPlatform) == 1 && v != View::Cat) {
      SetTag(m_cbbPlatform, 0);
      // Back to the platforms the user switched on.
      const QString caption = m_cbbPlatform->currentText();
      SyncPlatformLists(m_services->windowWidget());
      SelectPlatform(m_services->windowWidget(), caption);
    }
    // Failures while rebuilding are caught below and reported with a message instead of leaving
    // the handler.
    ShowFiles();
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("rbArchiveClick"), e, LangStr(1521, QStringLiteral("The game list could not be shown")));
  }
}

void GameListController::cbbPlatformSelect() {
  // The platform selector of the visible page follows first.
  Q_EMIT platformChosen();
  if (ListOptions::on(m_options.clearSearch)) m_cbbSearch->setEditText(QString());
  // The old platform's rows are dropped before ShowFiles, so they are not shown while the new list
  // is built.
  m_games->setTable(nullptr);
  ShowFiles();
  // The history is reloaded only when it is kept per platform, because only then does it change
  // with the platform.
  if (ListOptions::on(m_options.logSearch) && ListOptions::on(m_options.logSearchBySystem)) ShowLogSearch();
}

// ---------------------------------------------------------------------------
// The search box and its buttons

void GameListController::btnSearchClick(bool youTube) {
  // The video search shows its page and emits the text; the list is not rebuilt.
  if (youTube) {
    m_services->showPage(QStringLiteral("tsYouTube"));
    Q_EMIT searchYouTube(m_cbbSearch->currentText());
    return;
  }
  if (m_cbbPlatform->currentIndex() < 0) {
    ShowMsg(LangStr(33, QStringLiteral("System is not selected!")), LangStr(164, QStringLiteral("Select system")),
            MB_ICONINFORMATION);
    return;
  }
  ShowFiles();
  // The search is logged after the list is rebuilt, and only when its trimmed text is not empty.
  if (ListOptions::on(m_options.logSearch) && !m_cbbSearch->currentText().trimmed().isEmpty()) LogSearch(m_cbbSearch);
}

void GameListController::btnClearClick() {
  ResetFilters();
  ShowFiles();
}

void GameListController::stepSearchSwitched(bool on) {
  if (on) startStepIndex();
}

void GameListController::cbbSearchKeyUp() {
  if (!ListOptions::on(m_options.stepSearch)) return;
  const QString text = m_cbbSearch->currentText().trimmed();
  // When both the new and the previous text are empty, nothing is rebuilt; otherwise clearing the
  // box (old "ab", new "") still rebuilds once so the full list returns.
  if (!text.isEmpty() || !m_lastSearchText.isEmpty()) {
    // Typing narrows the rows already read rather than querying again.
    m_stepKey = true;
    ShowFiles();
    m_stepKey = false;
  }
  m_lastSearchText = text;
}

// ---------------------------------------------------------------------------
// A batch changed the catalogue

void GameListController::catalogChanged(bool nesSynced) {
  // The NES combos are refilled only when NES games changed and GetNesMapper returns lists;
  // otherwise they keep their items.
  if (nesSynced)
    if (const std::optional<NesValueLists> nes = GetNesMapper(filterState())) {
      fillCombo(qobject_cast<QComboBox*>(widget("cbbNESMapper")), nes->mappers);
      fillCombo(qobject_cast<QComboBox*>(widget("cbbNESPRG")), nes->prg);
      fillCombo(qobject_cast<QComboBox*>(widget("cbbNESCHR")), nes->chr);
    }
  ShowFiles();
}

}  // namespace kv
