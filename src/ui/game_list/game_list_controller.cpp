#include "ui/game_list/game_list_controller.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/game_list/step_search_index.h"
#include "ui/image_lists.h"
#include "ui/main_form.h"
#include "ui/presentation/list_presentation.h"
#include "ui/presentation/name_column_fill.h"
#include "ui/presentation/platform_controls.h"
#include "ui/skin_manager.h"
#include "ui/tabs/tab_page.h"

namespace kv {

namespace {

const QString kSettings = QStringLiteral("settings");

const char* const kViewButtons[] = {"rbArchive", "rbFiles", "rbFav", "rbCat", "rbMultigame"};
const char* const kFilterCombos[] = {"cbbPublisher", "cbbGenre",     "cbbDateDay", "cbbDateMonth",
                                     "cbbDateYear",  "cbbNESMapper", "cbbNESPRG",  "cbbNESCHR"};
const char* const kNesControls[] = {"lblNESMapper", "lblNESPRG", "lblNESCHR", "cbbNESMapper", "cbbNESPRG", "cbbNESCHR"};

// The member games of one collection, read by position by the tree.
const QString kCollectionMembers = QStringLiteral(
    "SELECT [games].[name],[games_7z].[platform],[games_7z].[year],[games_7z].[genre],[games_7z].[publisher],"
    "[games_7z].[pos],[games].[rate],[games_7z].[id],[games_7z].[7z],[multigame_roms].[id],[multigame_roms].[name],"
    "[games_7z].[one],[games_7z].[irate],[games_7z].[players] FROM [multigame_roms] INNER JOIN [games] ON "
    "[multigame_roms].[id_rom] = [games].[id] INNER JOIN [games_7z] ON [games].[platform] = [games_7z].[platform] "
    "AND [games].[id_z7] = [games_7z].[id] WHERE [multigame_roms].[id_mg] = ? ORDER BY "
    "[multigame_roms].[sort],[multigame_roms].[id]");

FilterCombo comboState(const QComboBox* c) {
  FilterCombo f;
  if (c) {
    f.index = c->currentIndex();
    f.text = c->currentText();
  }
  return f;
}

void fillCombo(QComboBox* c, const QStringList& items) {
  if (!c) return;
  const QSignalBlocker block(c);
  c->clear();
  c->addItems(items);
  c->setCurrentIndex(items.isEmpty() ? -1 : 0);
}

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

GameListController::GameListController(TMainForm* form) : QObject(form), m_form(form) {
  setObjectName(QStringLiteral("gameListController"));
  m_lvGames = qobject_cast<QTableView*>(widget("lvGames"));
  m_lvFiles = qobject_cast<QTableView*>(widget("lvFiles"));
  m_vtCat = qobject_cast<QTreeView*>(widget("vtCat"));
  m_cbbPlatform = qobject_cast<QComboBox*>(widget("cbbPlatform"));
  m_cbbSearch = qobject_cast<QComboBox*>(widget("cbbSearch"));
  m_edtSize = qobject_cast<QLineEdit*>(widget("edtSize"));

  m_games = new GameListModel(this);
  m_files = new FileListModel(this);
  m_games->setRowStyleHook(MakeRowStyleHook(form));
  m_files->setRowStyleHook(MakeRowStyleHook(form));
  m_lvGames->setModel(m_games);
  m_lvFiles->setModel(m_files);
  // The name columns take the room the other columns leave.
  new NameColumnFill(m_lvGames, [] {
    return GameColumnWidth(GameListModel::WidthKey(GameColumn::Name), 300, SettingsIni);
  });
  new NameColumnFill(m_lvFiles, [] {
    return GameColumnWidth(FileListModel::WidthKey(FileColumn::Name), 300, SettingsIni);
  });

  for (QTableView* v : {m_lvGames, m_lvFiles}) {
    auto* h = v->horizontalHeader();
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    v->setSortingEnabled(false);
    watch(v);
    watch(v->viewport());
    // The header's mouse tells a user's resize from the program's.
    watch(h->viewport());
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

  // Step search turned on over a list already shown: its names index is
  // made while the user has yet to type.
  if (auto* b = qobject_cast<QAbstractButton*>(widget("chkStepSearch")))
    connect(b, &QAbstractButton::toggled, this, [this](bool on) {
      if (on) startStepIndex();
    });
}

GameListController::~GameListController() {
  releaseWidgets();
  m_stepBuild.waitForFinished();
  for (auto& build : m_stepBuildsReplaced) build.waitForFinished();
}

void GameListController::watch(QObject* o) {
  if (!o) return;
  o->installEventFilter(this);
  m_watched.append(o);
}

void GameListController::releaseWidgets() {
  for (const QPointer<QObject>& o : std::exchange(m_watched, {}))
    if (o) o->removeEventFilter(this);
  m_resizingHeader = nullptr;
  m_pendingWidths.clear();
}

QWidget* GameListController::widget(const char* name) const {
  const QString key = QLatin1String(name);
  auto it = m_named.constFind(key);
  if (it != m_named.constEnd() && *it) return *it;
  auto* w = qobject_cast<QWidget*>(m_form->control(key));
  const_cast<GameListController*>(this)->m_named.insert(key, w);
  return w;
}

bool GameListController::checked(const char* name, bool def) const {
  auto* b = qobject_cast<QAbstractButton*>(widget(name));
  return b ? b->isChecked() : def;
}

GameListController::View GameListController::view() const {
  for (int i = 0; i < 5; ++i)
    if (checked(kViewButtons[i])) return static_cast<View>(i);
  return View::Archive;
}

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

FileListOptions GameListController::fileOptions(int platform) const {
  FileListOptions o;
  o.platform = platform;
  o.showSize = checked("chkShowSize", o.showSize);
  o.showByte = checked("chkShowByte", o.showByte);
  o.showRate = checked("chkRate", o.showRate);
  return o;
}

void GameListController::setListReady(bool ready) { ListReady = ready; }

// ---------------------------------------------------------------------------
// Filters and search history

void GameListController::ResetFilters() {
  for (const char* n : {"cbbDateYear", "cbbDateMonth", "cbbDateDay", "cbbPublisher", "cbbGenre", "cbbNESPRG",
                        "cbbNESCHR", "cbbNESMapper"})
    if (auto* c = qobject_cast<QComboBox*>(widget(n)); c && c->count() > 0) c->setCurrentIndex(0);
  m_cbbSearch->setEditText(QString());
  m_edtSize->clear();
}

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

void GameListController::ShowLogSearch() {
  const QString kept = m_cbbSearch->currentText();
  const QSignalBlocker block(m_cbbSearch);
  m_cbbSearch->clear();
  m_cbbSearch->addItems(SearchHistory(checked("chkLogSearchSep"), std::max(0, selectedPlatform())));
  m_cbbSearch->setCurrentIndex(-1);
  m_cbbSearch->setEditText(checked("chkClearSearch") ? QString() : kept);
}

void GameListController::LogSearch(QComboBox* box) {
  if (!box) return;
  const int type = box->objectName() == QLatin1String("cbbSearch") ? 0 : 1;
  const QString text = box->currentText().trimmed();
  if (text.isEmpty()) return;
  const QString edit = box->currentText();
  if (LogSearchText(text, type, std::max(0, selectedPlatform()), checked("chkLogSearchSep"))) {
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
    if (checked("chkClearSearch")) {
      m_cbbSearch->setEditText(QString());
      m_lastSearchText.clear();
    }
    const View v = view();
    const bool tree = v == View::Cat || v == View::Multigame;
    if (tree) SetCatColumns(m_form, v == View::Cat);
    m_vtCat->setVisible(tree);
    m_lvGames->setVisible(!tree);
    QWidget* spnl2 = widget("spnl2");
    for (const char* n : {"spnl2", "spltr1"})
      if (QWidget* w = widget(n)) w->setVisible(v == View::Archive);
    for (const char* n : {"edtSize", "lblSize"})
      if (QWidget* w = widget(n)) w->setEnabled(!tree);
    SetFilterEnabled(m_form, v != View::Multigame, false);

    switch (static_cast<View>(sender ? Tag(sender) : static_cast<int>(v))) {
      case View::Archive:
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
        if (checked("chkCatShowAllSys")) {
          SetTag(m_cbbPlatform, 1);
          fillPlatformsAll();
        }
        break;
      case View::Multigame:
        m_vtCat->setProperty("popupMenu", QStringLiteral("pmMultigame"));
        break;
    }
    if (Tag(m_cbbPlatform) == 1 && v != View::Cat) {
      SetTag(m_cbbPlatform, 0);
      // Back to the platforms the user switched on.
      const QString caption = m_cbbPlatform->currentText();
      SyncPlatformLists(m_form);
      SelectPlatform(m_form, caption);
    }
    ShowFiles();
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("rbArchiveClick: ") + what(e));
  }
}

void GameListController::cbbPlatformSelect() {
  // The platform selector of the visible page follows first.
  QWidget* page = m_form->tpMain()->currentWidget();
  const QString pageName = page ? page->objectName() : QString();
  if (pageName == QLatin1String("tsGameGenie")) {
    SyncPl(m_form, qobject_cast<QComboBox*>(widget("cbbGGPlatform")));
  } else if (pageName == QLatin1String("tsEmuls")) {
    SyncPl2Emu(m_form);
  } else if (pageName == QLatin1String("tsYouTube")) {
    SyncPl(m_form, qobject_cast<QComboBox*>(widget("cbbYouTubePlaylist")));
  } else if (pageName == QLatin1String("tsOptions")) {
    auto* tabs = qobject_cast<QTabWidget*>(widget("tpOptions"));
    if (!tabs || (tabs->currentWidget() && tabs->currentWidget()->objectName() == QLatin1String("tsSystem")))
      SyncPl(m_form, qobject_cast<QComboBox*>(widget("cbbRomsPath")));
  }
  if (checked("chkClearSearch")) m_cbbSearch->setEditText(QString());
  m_games->setTable(nullptr);
  ShowFiles();
  if (checked("chkLogSearch") && checked("chkLogSearchSep")) ShowLogSearch();
}

// ---------------------------------------------------------------------------
// ShowFiles

int GameListController::showCollections() {
  CollectionRows rows;
  GamesSQL = QStringLiteral("SELECT name,pos,id FROM multigame ORDER BY name");
  rows.collections = MainDB->query(GamesSQL);
  const int idCol = 2;
  for (int r = 0; r < rows.collections->rowCount(); ++r)
    rows.members << MainDB->query(kCollectionMembers, {rows.collections->value(r, idCol)});
  const int count = rows.collections->rowCount();
  if (auto* grp = qobject_cast<QGroupBox*>(widget("grpGames")))
    grp->setTitle(LangStr(29, QStringLiteral("Multigames list")) + QStringLiteral(": ") + QString::number(count));
  Q_EMIT collectionRowsRead(rows);
  return count;
}

int GameListController::showTree(View, const SqlCondition& f, const QString& p, bool allSystems) {
  const QStringList regions = qobject_cast<QComboBox*>(widget("cbbCatRegSort"))
                                  ? qobject_cast<QComboBox*>(widget("cbbCatRegSort"))->currentText().split(QLatin1Char(','))
                                  : QStringList();
  SqlCondition sql;
  sql.append(QStringLiteral(
                 "SELECT name,platform,year,publisher,productid,genre,region,cname,pos,rate FROM catalog WHERE platform ") +
             p);
  sql += CatalogSearchSQL(m_cbbSearch->currentText());
  sql += f;
  sql.append(QStringLiteral(" ORDER BY platform,LOWER(cname), CASE WHEN region = ?"), regions.value(0).trimmed());
  sql.append(QStringLiteral(" THEN 1 WHEN region = ?"), regions.value(1).trimmed());
  sql.append(QStringLiteral(" THEN 2 WHEN region = ?"), regions.value(2).trimmed());
  sql.append(QStringLiteral(" THEN 3 ELSE region END ASC, CASE WHEN name = cname THEN 1 ELSE name END ASC"));
  // The filter conditions address the catalogue's own columns.
  sql.sql.replace(QStringLiteral("games_7z"), QStringLiteral("catalog"));
  sql.sql.replace(QStringLiteral("games"), QStringLiteral("catalog"));
  GamesSQL = sql.inlined();
  const ResultTablePtr rows = MainDB->query(sql.sql, sql.params);
  const int count = rows->rowCount();
  if (auto* grp = qobject_cast<QGroupBox*>(widget("grpGames")))
    grp->setTitle(LangStr(30, QStringLiteral("Games list")) + QStringLiteral(": ") + QString::number(count));
  Q_EMIT catalogRowsRead(rows, allSystems);
  return count;
}

void GameListController::warmFirstList() {
  const View v = view();
  if (!MainDB || m_cbbPlatform->currentIndex() != 0 || (v != View::Archive && v != View::Files)) return;
  const bool archive = v == View::Archive;
  const QString orderBy = GamesOrderBy.isEmpty() ? GameListModel::DefaultOrderBy(archive) : GamesOrderBy;
  const QString table = GameListModel::ScanTable(archive, 0, orderBy);
  if (!table.isEmpty()) MainDB->warmRowidRanges(table, GameListModel::ListSQL(archive, 0, QString(), orderBy, true));
}

void GameListController::ShowFiles() {
  try {
    const View v = view();
    const bool tree = v == View::Cat || v == View::Multigame;
    const int idx = m_cbbPlatform->currentIndex();
    const int id = selectedPlatform();
    for (const char* n : kNesControls)
      if (QWidget* w = widget(n)) w->setEnabled(id == 1 && idx > 0 && !tree);

    int count = 0;
    if (v == View::Multigame) {
      GamesOrderBy.clear();
      count = showCollections();
      if (count == 0) Q_EMIT noCollections();
    } else {
      if (idx < 0) {
        ShowMsg(LangStr(33, QStringLiteral("System not selected!")), LangStr(34, QStringLiteral("Select system")),
                MB_ICONWARNING);
        return;
      }
      // A new platform starts with every filter cleared; its value lists
      // are filled once its games are read (below).
      const bool platformChanged = id != m_shownPlatformImage;
      if (platformChanged) ResetFilters();
      const QString p = idx < 1 ? QStringLiteral(" < 38") : QStringLiteral(" = ") + QString::number(id);
      const FilterState s = filterState();

      SqlCondition f;
      if (v == View::Fav) f.append(QStringLiteral(" AND [games].[fav] = 1 "));
      for (auto [box, col] : {std::pair{FilterBox::Date, "year"}, std::pair{FilterBox::Publisher, "publisher"},
                              std::pair{FilterBox::Genre, "genre"}})
        f = BuildFilterSQL(f, s, box, QStringLiteral("games_7z"), QLatin1String(col));

      SqlCondition n = id == 1 ? NesFilterSQL(s) : SqlCondition{};
      // A size text that is not a size leaves the list as it is.
      const SizeFilter size = ParseSizeFilter(m_edtSize->text());
      if (size.kind == SizeFilter::Kind::NotASize) {
        AddLog(QStringLiteral("TMainForm.ShowFiles: ") + size.error);
        return;
      }
      n += SizeFilterSQL(size);

      const SqlCondition search =
          SearchSQL(s.search, {QStringLiteral("[games_7z].[name]"), QStringLiteral("[games].[name]")});
      // The file list of a game reuses the file half of each search
      // condition; built from the words, not cut out of the SQL text.
      m_filesFilter = SearchSQL(s.search, {QStringLiteral("[games].[name]")}) + n;
      FilesFilterSQL = (search + n).inlined();

      if (v == View::Cat) {
        count = showTree(v, f, p, idx < 1);
        if (platformChanged) fillFilterLists(id);
      } else {
        const bool archive = v == View::Archive;
        const SqlCondition others = f + n;
        const SqlCondition filtered = search + others;
        if (GamesOrderBy.isEmpty()) GamesOrderBy = GameListModel::DefaultOrderBy(archive);
        const int pid = std::max(0, id);
        // The list runs with its values bound; GamesSQL keeps the same query
        // as text for RefreshList.
        GamesSQL = GameListModel::ListSQL(archive, pid, filtered.inlined(), GamesOrderBy) + QStringLiteral(" ORDER BY ");
        if (platformChanged) applyGameColumns();
        setListReady(false);
        m_inShowFiles = true;
        // The rows without the search condition, kept for step search; the
        // text identifies them.
        const QString baseSql = GameListModel::ListSQL(archive, pid, others.inlined(), GamesOrderBy) +
                                QStringLiteral(" ORDER BY ") + GamesOrderBy;
        ResultTablePtr table;
        try {
          if (!MainDB) throw DatabaseError(QStringLiteral("database not open"));
          if (m_stepKey) table = stepSearchTable(baseSql, archive, pid, others, s.search);
          if (!table) {
            // The version is taken before the rows: a write during the read
            // shows as a newer version at the next key.
            const qint64 before = versionBeforeRead();
            table = queryList(archive, pid, filtered);
            if (search.isEmpty()) {
              keepStepBase(baseSql, table, versionAfterRead(before), archive, pid, others);
              if (checked("chkStepSearch")) startStepIndex();
            }
          }
        } catch (const std::exception& e) {
          AddLog(QStringLiteral("RefreshList: ") + what(e));
        }
        if (table) SetGamesTable(table);
        count = table ? table->rowCount() : 0;
        // The archive view's unfiltered rows are every game of the platform
        // with a file: the value lists come from them.
        if (platformChanged) fillFilterLists(id, archive && filtered.isEmpty() ? table.get() : nullptr);
        m_inShowFiles = false;
        m_games->setTable(count > 0 ? GamesTable() : nullptr);
        gamesTableReplaced(count);
        setListReady(true);
      }
    }

    Q_EMIT listRebuilt(count);
    if (QWidget* w = widget("lblEmpty")) w->setVisible(count == 0);
    if (QWidget* w = widget("MainPanel")) w->setVisible(count > 0);
    if (count > 0) {
      if (!tree) {
        if (checked("chkAutoSizeCol") && !(m_form->skinManager() && m_form->skinManager()->isActive()))
          m_lvGames->resizeColumnToContents(0);
        m_lvGames->selectionModel()->clearSelection();
        reselect(m_lvGames, 0);
      }
      sMsg(m_cbbPlatform->currentText() + QLatin1Char(' ') + LangStr(32, QStringLiteral("found")) +
           QStringLiteral(": ") + QString::number(count));
    } else {
      m_files->reset(nullptr, m_files->options(), TListRec{});
      sMsg(LangStr(31, QStringLiteral("Records not found")));
    }
    if (v != View::Multigame) {
      if (QWidget* w = widget("btnPlay")) w->setEnabled(count > 0 && v != View::Cat);
      if (QWidget* w = widget("btnYouTube")) w->setEnabled(count > 0);
      m_shownPlatformImage = id;
    }
  } catch (const std::exception& e) {
    m_inShowFiles = false;
    setListReady(true);
    AddLog(QStringLiteral("TMainForm.ShowFiles: ") + what(e));
  }
}

void GameListController::gamesTableReplaced(int rows) {
  if (m_inShowFiles) return;
  if (m_games->table() != GamesTable()) m_games->setTable(GamesTable());
  if (auto* grp = qobject_cast<QGroupBox*>(widget("grpGames")))
    grp->setTitle(LangStr(30, QStringLiteral("Games list")) + QStringLiteral(": ") + QString::number(rows));
}

ResultTablePtr GameListController::queryList(bool archive, int platform, const SqlCondition& conditions) const {
  // A name order is sorted here, which costs less than the engine's sort
  // of whole rows; any other order is the query's.
  bool desc = false;
  const int col = GameListModel::NameOrderColumn(GamesOrderBy, archive, &desc);
  const QString table = GameListModel::ScanTable(archive, platform, GamesOrderBy);
  if (col < 0 && !table.isEmpty()) {
    // All Systems in any other order: the rows are read in ranges at once
    // with the order's terms as extra columns, sorted by those on several
    // threads, and the extra columns left out again. One platform reads
    // through its index, where the engine's own sort is quick.
    const QVector<GameListModel::OrderTerm> terms = GameListModel::OrderTerms(GamesOrderBy);
    QStringList expressions;
    for (const auto& t : terms) expressions << t.expression;
    const ResultTablePtr rows = MainDB->queryByRowidRanges(
        table, GameListModel::ListSQL(archive, platform, conditions.sql, GamesOrderBy, true, expressions),
        conditions.params);
    const int base = rows ? rows->columnCount() - static_cast<int>(terms.size()) : -1;
    if (base < 0) return rows;
    std::vector<ResultTable::SortKey> keys;
    for (int i = 0; i < terms.size(); ++i) keys.push_back({base + i, terms[i].descending});
    return SortedBy(rows, keys, base);
  }
  if (col < 0)
    return MainDB->query(GameListModel::ListSQL(archive, platform, conditions.sql, GamesOrderBy) +
                             QStringLiteral(" ORDER BY ") + GamesOrderBy,
                         conditions.params);
  // All Systems reads the whole table in its own order: in ranges at once.
  const ResultTablePtr rows =
      table.isEmpty()
          ? MainDB->query(GameListModel::ListSQL(archive, platform, conditions.sql, GamesOrderBy), conditions.params)
          : MainDB->queryByRowidRanges(table, GameListModel::ListSQL(archive, platform, conditions.sql, GamesOrderBy, true),
                                       conditions.params);
  return SortedByText(rows, col, desc);
}

qint64 GameListController::versionBeforeRead() {
  // Rows read inside an open transaction may be taken back by its rollback,
  // which changes no version: such a read is never kept.
  if (!MainDB || MainDB->inTransaction()) return -1;
  return MainDB->dataVersion();
}

qint64 GameListController::versionAfterRead(qint64 before) {
  // A transaction that began during the read may hold rows the read saw.
  return before < 0 || !MainDB || MainDB->inTransaction() ? -1 : before;
}

void GameListController::keepStepBase(const QString& baseSql, const ResultTablePtr& table, qint64 version,
                                      bool archive, int platform, const SqlCondition& others) {
  // The same rows again: the names index over them still holds.
  if (version >= 0 && m_stepIndex && baseSql == m_stepBaseSql && version == m_stepVersion) return;
  m_stepBaseSql = baseSql;
  m_stepVersion = version;
  m_stepBase = table;
  m_stepArchive = archive;
  m_stepPlatform = platform;
  m_stepOthers = others;
  m_stepIndex.reset();
}

void GameListController::startStepIndex() {
  if (m_stepIndex || m_stepVersion < 0 || !m_stepBase || !MainDB) return;
  // Rows read before a later change have no index worth making.
  if (MainDB->dataVersion() != m_stepVersion) return;
  // Already made or being made for these rows.
  if (m_stepBuild.isValid() && m_stepBuildSql == m_stepBaseSql && m_stepBuildVersion == m_stepVersion) return;
  // The first key then finds the index ready instead of reading every name.
  m_stepBuildsReplaced.removeIf([](const auto& build) { return build.isFinished(); });
  if (m_stepBuild.isValid() && !m_stepBuild.isFinished()) m_stepBuildsReplaced.append(m_stepBuild);
  m_stepBuildSql = m_stepBaseSql;
  m_stepBuildVersion = m_stepVersion;
  m_stepBuild = QtConcurrent::run([base = m_stepBase, archive = m_stepArchive, platform = m_stepPlatform,
                                   others = m_stepOthers, version = m_stepVersion] {
    bool current = false;
    std::shared_ptr<StepSearchIndex> index = buildStepIndex(base, archive, platform, others, version, &current);
    return current ? index : nullptr;
  });
}

std::shared_ptr<StepSearchIndex> GameListController::buildStepIndex(const ResultTablePtr& base, bool archive,
                                                                    int platform, const SqlCondition& others,
                                                                    qint64 version, bool* current) {
  *current = false;
  try {
    if (!MainDB) return nullptr;
    const qint64 before = versionBeforeRead();
    // All Systems reads every file name: in ranges at once.
    const bool ranged = platform <= 0;
    const SqlCondition namesQuery = GameListModel::SearchNamesSQL(archive, platform, others, ranged);
    const ResultTablePtr names =
        ranged ? MainDB->queryByRowidRanges(archive ? QStringLiteral("games") : QStringLiteral("games_7z"),
                                            namesQuery.sql, namesQuery.params)
               : MainDB->query(namesQuery.sql, namesQuery.params);
    auto index = std::make_shared<StepSearchIndex>(base, archive, names);
    // Names read at another version than the rows, or inside a transaction,
    // do not belong to them.
    *current = version >= 0 && versionAfterRead(before) == version;
    return index;
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("StepSearch: ") + what(e));
  }
  return nullptr;
}

ResultTablePtr GameListController::stepSearchTable(const QString& baseSql, bool archive, int platform,
                                                   const SqlCondition& others, const QString& text) {
  // The list under the same filters without the search, from the last
  // refill when nothing changed since, with the names the search reads.
  if (m_stepVersion < 0 || baseSql != m_stepBaseSql || MainDB->dataVersion() != m_stepVersion || !m_stepBase) {
    const qint64 before = versionBeforeRead();
    const ResultTablePtr table = queryList(archive, platform, others);
    keepStepBase(baseSql, table, versionAfterRead(before), archive, platform, others);
  }
  if (text.trimmed().isEmpty()) return m_stepBase;
  if (!m_stepIndex && m_stepBuild.isValid() && m_stepBuildSql == baseSql && m_stepBuildVersion == m_stepVersion) {
    // Built since the refill (or nearly so): wait for it rather than start over.
    std::shared_ptr<StepSearchIndex> built = m_stepBuild.result();
    m_stepBuild = {};
    if (built && MainDB->dataVersion() == m_stepVersion) m_stepIndex = std::move(built);
  }
  if (!m_stepIndex) {
    bool current = false;
    std::shared_ptr<StepSearchIndex> index = buildStepIndex(m_stepBase, archive, platform, others, m_stepVersion, &current);
    if (!index) return nullptr;
    // Names read at another version than the rows, or inside a transaction,
    // serve this key only.
    if (!current) return index->filter(text);
    m_stepIndex = std::move(index);
  }
  return m_stepIndex->filter(text);
}

void GameListController::filesTableReplaced(int) {
  if (m_inShowFiles) return;
  if (m_files->table() != FilesTable()) m_files->setTable(FilesTable());
}

// ---------------------------------------------------------------------------
// Columns

void GameListController::applyGameColumns() { SetGameColumns(m_form); }

void GameListController::optionColumnsChanged(bool reselect) {
  m_filesColumnsPlatform = kNoPlatform;
  const View v = view();
  if (v == View::Cat || v == View::Multigame) {
    SetCatColumns(m_form, v == View::Cat);
    m_vtCat->viewport()->update();
    for (int c = 0; m_vtCat->model() && c < m_vtCat->model()->columnCount(); ++c) m_vtCat->resizeColumnToContents(c);
    return;
  }
  applyGameColumns();
  RefreshList(true);
  if (reselect) reselectGame();
}

void GameListController::reselectGame() {
  if (view() != View::Archive || m_gamesItemIndex < 0 || m_gamesItemIndex >= m_games->rowCount()) return;
  selectGame(m_gamesItemIndex);
}

void GameListController::applyFileColumns() {
  for (int c = 0; c < m_files->columnCount(); ++c) {
    const FileColumn kind = m_files->columnKind(c);
    int def = 28;
    switch (kind) {
      case FileColumn::Name: def = 300; break;
      case FileColumn::Mapper: def = 160; break;
      case FileColumn::Prg:
      case FileColumn::Chr: def = 50; break;
      case FileColumn::File: def = 100; break;
      case FileColumn::Size: def = 75; break;
      case FileColumn::Rate: def = 90; break;
      case FileColumn::Fav: def = 28; break;
    }
    const QString key = FileListModel::WidthKey(kind);
    int width = key.isEmpty() || !SettingsIni ? def : SettingsIni->ReadInteger(kSettings, key, def);
    if (kind == FileColumn::Size && m_files->options().showByte) width += 74;
    m_lvFiles->setColumnWidth(c, width);
  }
}

void GameListController::saveColumnWidth(bool fileList, int section, int width) {
  if (width <= 15 || !SettingsIni) return;
  const QString key = fileList ? FileListModel::WidthKey(m_files->columnKind(section))
                               : GameListModel::WidthKey(m_games->columnKind(section));
  if (key.isEmpty()) return;
  SettingsIni->WriteInteger(kSettings, key, width);
}

void GameListController::flushWidths() {
  const auto pending = std::exchange(m_pendingWidths, {});
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    const QStringList parts = it.key().split(QLatin1Char(':'));
    saveColumnWidth(parts.value(0) == QLatin1String("1"), parts.value(1).toInt(), it.value());
  }
}

// ---------------------------------------------------------------------------
// Sorting

void GameListController::gamesColumnClick(int section) {
  try {
    if (section < 0 || section >= m_games->columnCount()) return;
    const QString orderBy = GameListModel::OrderBy(m_games->columnKind(section), view() == View::Archive,
                                                   m_games->options().myRate, section == m_gamesSortColumn && !m_gamesSortDesc);
    m_gamesSortDesc = section == m_gamesSortColumn ? !m_gamesSortDesc : false;
    m_gamesSortColumn = section;
    auto* h = m_lvGames->horizontalHeader();
    h->setSortIndicatorShown(true);
    h->setSortIndicator(section, m_gamesSortDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (orderBy.isEmpty()) return;
    GamesOrderBy = orderBy;
    setListReady(false);
    m_inShowFiles = true;
    const int rows = RefreshList(false);
    m_inShowFiles = false;
    m_games->setTable(rows > 0 ? GamesTable() : nullptr);
    setListReady(true);
    if (rows > 0) reselect(m_lvGames, 0);
  } catch (const std::exception& e) {
    m_inShowFiles = false;
    setListReady(true);
    AddLog(QStringLiteral("lv_ColumnClick: ") + what(e));
  }
}

void GameListController::filesColumnClick(int section) {
  try {
    if (section < 0 || section >= m_files->columnCount()) return;
    m_filesSortDesc = section == m_filesSortColumn ? !m_filesSortDesc : false;
    m_filesSortColumn = section;
    auto* h = m_lvFiles->horizontalHeader();
    h->setSortIndicatorShown(true);
    h->setSortIndicator(section, m_filesSortDesc ? Qt::DescendingOrder : Qt::AscendingOrder);
    const QString orderBy = FileListModel::OrderBy(m_files->columnKind(section), m_filesSortDesc);
    if (orderBy.isEmpty()) return;
    FilesOrderBy = orderBy;
    setListReady(false);
    m_inShowFiles = true;
    const int rows = RefreshListFiles(false);
    m_inShowFiles = false;
    m_files->setTable(rows > 0 ? FilesTable() : nullptr);
    setListReady(true);
  } catch (const std::exception& e) {
    m_inShowFiles = false;
    setListReady(true);
    AddLog(QStringLiteral("lv_ColumnClick: ") + what(e));
  }
}

// ---------------------------------------------------------------------------
// Selection, clicks and keys

void GameListController::reselect(QTableView* list, int row) {
  auto* model = list->model();
  if (row < 0 || row >= model->rowCount()) return;
  const QModelIndex idx = model->index(row, 0);
  list->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(idx);
}

void GameListController::gamesSelectionChanged() {
  if (!ListReady) return;
  const QModelIndexList rows = m_lvGames->selectionModel()->selectedRows();
  if (rows.size() == 1) selectGame(rows.first().row());
}

void GameListController::filesSelectionChanged() {
  if (!ListReady) return;
  const QModelIndexList rows = m_lvFiles->selectionModel()->selectedRows();
  if (rows.size() != 1) return;
  m_filesItemIndex = rows.first().row();
  Q_EMIT fileSelected(m_files->rec(m_filesItemIndex), m_filesItemIndex);
}

void GameListController::selectGame(int row) {
  try {
    m_gamesItemIndex = row;
    const TListRec rec = m_games->rec(row);
    const int platform = m_games->platformOf(row);
    const QString caption = m_games->caption(row);
    if (view() == View::Archive) {
      const FileListOptions opts = fileOptions(platform);
      FilesSQL = FileListModel::FilesSQL(platform, rec.id, opts.showSize,
                                         checked("chkFilterFiles") ? m_filesFilter.inlined() : QString());
      if (m_filesSortColumn > m_games->columnCount()) m_filesSortColumn = 0;
      if (FilesOrderBy.isEmpty()) FilesOrderBy = QStringLiteral("name");
      setListReady(false);
      m_inShowFiles = true;
      const int rows = RefreshListFiles(false);
      m_inShowFiles = false;
      m_files->reset(rows > 0 ? FilesTable() : nullptr, opts, rec);
      if (platform != m_filesColumnsPlatform) applyFileColumns();
      setListReady(true);
      if (rows > 0) {
        if (checked("chkAutoSizeCol") && !(m_form->skinManager() && m_form->skinManager()->isActive()))
          m_lvFiles->resizeColumnToContents(0);
        reselect(m_lvFiles, 0);
      }
      m_filesColumnsPlatform = platform;
    }
    Q_EMIT gameSelected(rec, platform, caption);
  } catch (const std::exception& e) {
    m_inShowFiles = false;
    setListReady(true);
    AddLog(QStringLiteral("lv_SelectItem: ") + what(e));
  }
}

void GameListController::gamesDblClick() {
  const QModelIndexList rows = m_lvGames->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    reselect(m_lvGames, m_gamesItemIndex);
    return;
  }
  const int row = rows.first().row();
  if (view() == View::Archive)
    Q_EMIT editGame(m_games->rec(row), m_games->platformOf(row), m_games->caption(row));
  else
    Q_EMIT startGame();
}

void GameListController::filesDblClick() {
  if (m_lvFiles->selectionModel()->selectedRows().isEmpty())
    reselect(m_lvFiles, m_filesItemIndex);
  else
    Q_EMIT startGame();
}

bool GameListController::handleListKey(QTableView* list, QEvent* event) {
  auto* k = static_cast<QKeyEvent*>(event);
  if (k->matches(QKeySequence::SelectAll)) {
    // Selecting every row must not load each one's files and art.
    setListReady(false);
    list->selectAll();
    setListReady(true);
    return true;
  }
  if (list != m_lvGames) return false;
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
    gamesDblClick();
    return true;
  }
  if (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right) {
    auto* b = qobject_cast<QAbstractButton*>(widget(k->key() == Qt::Key_Left ? "btnImgPrev" : "btnImgNext"));
    if (b && b->isEnabled()) b->click();
    return true;
  }
  return false;
}

bool GameListController::eventFilter(QObject* watched, QEvent* event) {
  // Only watched itself is read here: the window frees its controls one by
  // one, and the others may be gone while watched still gets events.
  const QEvent::Type t = event->type();
  if (t == QEvent::KeyPress && (watched == m_lvGames || watched == m_lvFiles))
    return handleListKey(static_cast<QTableView*>(watched), event);
  if (watched == m_gamesHeaderViewport || watched == m_filesHeaderViewport) {
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
      m_resizingHeader = watched;
    } else if (t == QEvent::MouseButtonRelease) {
      m_resizingHeader = nullptr;
      flushWidths();
    }
    return false;
  }
  if (t == QEvent::MouseButtonRelease) {
    // A click into empty space keeps the current game.
    if (watched == m_gamesViewport || watched == m_filesViewport) {
      QTableView* list = watched == m_gamesViewport ? m_lvGames : m_lvFiles;
      if (list->selectionModel()->selectedRows().isEmpty())
        reselect(list, list == m_lvGames ? m_gamesItemIndex : m_filesItemIndex);
    }
    return false;
  }
  if (watched == m_cbbSearch || watched == m_searchEdit) {
    if (t == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        btnSearchClick(false);
        return true;
      }
    } else if (t == QEvent::KeyRelease) {
      cbbSearchKeyUp();
    } else if (t == QEvent::MouseButtonDblClick && watched == m_searchEdit) {
      m_cbbSearch->showPopup();
      return true;
    }
    return false;
  }
  if (watched == m_edtSize && t == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      btnSearchClick(false);
      return true;
    }
    const QString text = k->text();
    if (text.isEmpty() || k->key() == Qt::Key_Backspace || !text.at(0).isPrint()) return false;
    static const QString kAllowed = QStringLiteral("0123456789<>BKMbkm");
    return !kAllowed.contains(text.at(0));
  }
  if (t == QEvent::Resize) {
    // The drop-down lists are wider than their boxes.
    if (auto* c = qobject_cast<QComboBox*>(watched)) {
      const int extra = c->objectName() == QLatin1String("cbbPublisher") ? 50 : 20;
      c->view()->setMinimumWidth(c->width() + extra);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Search box and buttons

void GameListController::btnSearchClick(bool youTube) {
  if (youTube) {
    if (QWidget* page = m_form->page(QStringLiteral("tsYouTube"))) m_form->tpMain()->setCurrentWidget(page);
    Q_EMIT searchYouTube(m_cbbSearch->currentText());
    return;
  }
  if (m_cbbPlatform->currentIndex() < 0) {
    ShowMsg(LangStr(33, QStringLiteral("System is not selected!")), LangStr(164, QStringLiteral("Select system")),
            MB_ICONINFORMATION);
    return;
  }
  ShowFiles();
  if (checked("chkLogSearch") && !m_cbbSearch->currentText().trimmed().isEmpty()) LogSearch(m_cbbSearch);
}

void GameListController::btnClearClick() {
  ResetFilters();
  ShowFiles();
}

void GameListController::cbbSearchKeyUp() {
  if (!checked("chkStepSearch")) return;
  const QString text = m_cbbSearch->currentText().trimmed();
  if (!text.isEmpty() || !m_lastSearchText.isEmpty()) {
    // Typing narrows the rows already read rather than querying again.
    m_stepKey = true;
    ShowFiles();
    m_stepKey = false;
  }
  m_lastSearchText = text;
}

}  // namespace kv

namespace kv {

namespace {

SelectedGame selectionOf(const ListModelBase& model, int row, SelectedGame::View view) {
  const TListRec rec = model.rec(row);
  SelectedGame g;
  g.view = view;
  g.platform = model.platformOf(row);
  g.id = rec.id;
  g.name = model.caption(row);
  g.archived = rec.b;
  g.single = rec.one;
  return g;
}

int selectedRow(const QTableView* list) {
  if (!list || !list->selectionModel()) return -1;
  const QModelIndexList rows = list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

}  // namespace

std::optional<SelectedGame> GameListController::artSelection() const {
  const View v = view();
  if (v == View::Cat || v == View::Multigame || !ListReady) return std::nullopt;
  const int row = selectedRow(m_lvGames);
  if (row < 0 || row >= m_games->rowCount()) return std::nullopt;
  const auto kind = v == View::Archive ? SelectedGame::View::Archives
                    : v == View::Fav   ? SelectedGame::View::Favourites
                                       : SelectedGame::View::Files;
  return selectionOf(*m_games, row, kind);
}

QVector<SelectedGame> GameListController::selectedArchiveGames() const {
  QVector<SelectedGame> out;
  if (view() != View::Archive || !m_lvGames || !m_lvGames->selectionModel()) return out;
  QList<int> rows;
  for (const QModelIndex& i : m_lvGames->selectionModel()->selectedRows()) rows << i.row();
  std::sort(rows.begin(), rows.end());
  for (int row : rows)
    if (row >= 0 && row < m_games->rowCount()) out << selectionOf(*m_games, row, SelectedGame::View::Archives);
  return out;
}

std::optional<SelectedGame> GameListController::startSelection() const {
  const View v = view();
  if (v == View::Cat || v == View::Multigame) return std::nullopt;
  if (v == View::Archive) {
    const int row = selectedRow(m_lvFiles);
    if (row < 0 || row >= m_files->rowCount()) return std::nullopt;
    return selectionOf(*m_files, row, SelectedGame::View::Archives);
  }
  const int row = selectedRow(m_lvGames);
  if (row < 0 || row >= m_games->rowCount()) return std::nullopt;
  return selectionOf(*m_games, row, v == View::Fav ? SelectedGame::View::Favourites : SelectedGame::View::Files);
}

}  // namespace kv

namespace kv {

void GameListController::catalogChanged(bool nesSynced) {
  if (nesSynced)
    if (const std::optional<NesValueLists> nes = GetNesMapper(filterState())) {
      fillCombo(qobject_cast<QComboBox*>(widget("cbbNESMapper")), nes->mappers);
      fillCombo(qobject_cast<QComboBox*>(widget("cbbNESPRG")), nes->prg);
      fillCombo(qobject_cast<QComboBox*>(widget("cbbNESCHR")), nes->chr);
    }
  ShowFiles();
}

}  // namespace kv
