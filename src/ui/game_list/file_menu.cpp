/*
 * Runs the context menu pmGames of the game and file lists: when the menu opens it shapes the
 * items for the first selected row, and when an item is clicked it runs that item, chosen by its
 * tag, on the selected rows. Each call checks the controller's current view to pick the list and
 * model: the archive view uses lvFiles and the files model, any other view uses lvGames and the
 * games model. For that reason rows are always read through model() and fileAt(). Actions write
 * the catalogue through MainDB and then refill the list. Long batches hide the controls with
 * ShowControls(false), and every exit path must show them again.
 */
#include "ui/game_list/file_menu.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <utility>

#include "core/aside_files.h"
#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/copied_games.h"
#include "core/database.h"
#include "core/durable_files.h"
#include "core/emulator_launch.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/filter_sql.h"
#include "core/globals.h"
#include "core/lang.h"
#include "core/member_path.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/rom_info_form.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/image_lists.h"
#include "ui/window_services.h"
#include "workers/extract_rom.h"

namespace kv {

namespace {

// One plain name inside a folder: no separator, not the folder itself or
// its parent. Names read from the catalogue must pass before they become a
// path that is deleted or written.
bool plainName(const QString& s) {
  // Example: "a/b", "..", "." and "" fail, and "game.nes" passes.
  return !s.isEmpty() && !s.contains(QLatin1Char('/')) && s != QLatin1String(".") && s != QLatin1String("..");
}

// Ids are kept as text. Text that is not a number gives 0, so it matches no row.
qint64 idOf(const QString& id) { return id.trimmed().toLongLong(); }

// The game's rows go: its entry and its files of that kind (0 stored, 1 archived).
void removeGameRows(const QString& id, int archived) {
  // Both deletes filter on the kind, so a game's rows of the other kind are left alone. The entry
  // is keyed by id and the files by id_z7.
  MainDB->exec(QStringLiteral("DELETE FROM games_7z WHERE [7z] = ? AND id = ?"), {archived, idOf(id)});
  MainDB->exec(QStringLiteral("DELETE FROM games WHERE [7z] = ? AND id_z7 = ?"), {archived, idOf(id)});
}

// A symbolic link to a folder counts as one file here, so deleteFiles treats it as a single item.
bool isFolder(const QString& path) {
  const QFileInfo fi(path);
  return fi.isDir() && !fi.isSymLink();
}

}  // namespace

// The object's parent is the main window widget, so Qt destroys it with the window. The menu may
// be missing, and every later use of it checks for that.
FileMenu::FileMenu(WindowServices* services, GameListController* list, QWidget* panel, ListOptions options)
    : QObject(services->windowWidget()), m_services(services), m_list(list), m_panel(panel), m_options(std::move(options)) {
  m_menu = FindNamedAs<QMenu>(panel, QStringLiteral("pmGames"));
  // Without a selected item the menu does not open.
  if (m_menu) m_menu->setProperty("needsSelection", true);
}

// This is checked on every call, so after a view switch later calls read the other list.
bool FileMenu::archiveView() const { return m_list->view() == GameListController::View::Archive; }

QTableView* FileMenu::list() const {
  return FindNamedAs<QTableView>(m_panel, archiveView() ? QStringLiteral("lvFiles") : QStringLiteral("lvGames"));
}

ListModelBase* FileMenu::model() const {
  return archiveView() ? static_cast<ListModelBase*>(m_list->filesModel())
                       : static_cast<ListModelBase*>(m_list->gamesModel());
}

QAction* FileMenu::action(const char* name) const {
  return FindNamedAs<QAction>(m_panel, QLatin1String(name));
}

// Rows past the model's current count are dropped, since a selection can outlive a refill. The
// result is sorted so that first() is the topmost row. Example: rows 7 and 2 selected with 5 rows
// in the model give [2].
QList<int> FileMenu::selectedRows() const {
  QList<int> rows;
  QTableView* v = list();
  if (!v || !v->selectionModel()) return rows;
  const int count = model()->rowCount();
  for (const QModelIndex& i : v->selectionModel()->selectedRows())
    if (i.row() < count) rows << i.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The record's b field is the archived flag, and its one field marks a file stored on its own
// rather than in a game folder or archive.
GameFile FileMenu::fileAt(int row) const {
  const ListModelBase* m = model();
  const TListRec rec = m->rec(row);
  GameFile f;
  f.name = m->caption(row);
  f.platform = m->platformOf(row);
  f.id = rec.id;
  f.archived = rec.b;
  f.single = rec.one;
  return f;
}

QString FileMenu::infoOf(int row) const {
  if (archiveView()) return m_list->filesModel()->table()->text(row, FileListModel::rInfo);
  return m_list->gamesModel()->table()->text(row, GameListModel::rInfo);
}

// The two models keep the flag in different columns. The files model uses rFav, and the games
// model uses the value 1 in rIcon.
bool FileMenu::isFav(int row) const {
  if (archiveView()) return m_list->filesModel()->table()->integer(row, FileListModel::rFav) == 1;
  return m_list->gamesModel()->table()->integer(row, GameListModel::rIcon) == 1;
}

// Without a selection the items keep their last state. Disc platforms swap the hex item for the
// structure item. PRG/CHR is offered only for kNes, and only when the platform combo is past its
// first entry.
void FileMenu::pmGamesPopup() {
  const QList<int> rows = selectedRows();
  if (rows.isEmpty()) return;
  const int row = rows.first();
  const GameFile f = fileAt(row);
  const int platform = f.platform;
  const bool disc = IsDiscPlatform(platform);
  if (QAction* a = action("mnuYouTube")) a->setVisible(archiveView());
  if (QAction* a = action("mnuHex")) a->setVisible(!disc);
  if (QAction* a = action("mnuCDVDStruct")) a->setVisible(disc);
  if (QAction* a = action("mnuPRGCHR")) {
    auto* cbb = FindNamedAs<QComboBox>(m_panel, QStringLiteral("cbbPlatform"));
    a->setVisible(platform == kNes && cbb && cbb->currentIndex() > 0);
  }
  if (QAction* a = action("mnuTitle")) {
    a->setText(f.name);
    a->setIcon(PlatformIcon(platform));
  }
  QAction* openAs = nullptr;
  // mnuOpenAs may be a submenu or a plain action. For a submenu, its menuAction is what gets shown
  // or hidden.
  if (QObject* o = FindNamed(m_panel, QStringLiteral("mnuOpenAs"))) {
    if (auto* m = qobject_cast<QMenu*>(o)) openAs = m->menuAction();
    if (!openAs) openAs = qobject_cast<QAction*>(o);
  }
  // For an .nfo file the Run item opens a text editor, so the emulator list is not requested.
  if (QFileInfo(f.name).suffix().toLower() == QLatin1String("nfo")) {
    if (openAs) openAs->setVisible(false);
    if (QAction* a = action("mnuEmu")) a->setText(LangStr(125, QStringLiteral("Open in notepad")));
  } else {
    if (openAs) openAs->setVisible(true);
    if (QAction* a = action("mnuEmu")) a->setText(LangStr(382, QStringLiteral("Run")));
    Q_EMIT emulatorsWanted(platform);
  }
  if (QAction* a = action("mnuExtractFile"))
    a->setText(f.archived ? LangStr(120, QStringLiteral("Extract in")) + QStringLiteral(" ...")
                          : LangStr(121, QStringLiteral("Copy in")) + QStringLiteral(" ..."));
  SetFavCaption(isFav(row));
}

void FileMenu::SetFavCaption(bool fav) {
  if (QAction* a = action("mnuFav"))
    a->setText(fav ? LangStr(253, QStringLiteral("Remove from favorites"))
                   : LangStr(254, QStringLiteral("Add to favourites")));
}

// The favourite item toggles each selected row on its own, so a mixed selection flips each row its
// own way; one refill follows. Any exception shows the controls again, because a batch may have
// hidden them.
void FileMenu::mnuGamesClick(QAction* sender) {
  const QList<int> rows = selectedRows();
  if (rows.isEmpty() || !sender) return;
  const int row = rows.first();
  try {
    switch (Tag(sender)) {
      case 1: openInHex(row); break;
      case 2: extractFiles(rows); break;
      case 3: {
        for (int r : rows.size() > 1 ? rows : QList<int>{row}) AddFav(r);
        if (archiveView())
          RefreshListFiles(true);
        else
          RefreshList(true);
        break;
      }
      case 4: copyName(row); break;
      case 5: splitPrgChr(rows); break;
      case 6: showDiscStructure(rows); break;
      case 7: deleteFiles(rows); break;
      case 8: showRomInfo(row); break;
      case 9: renameFile(row); break;
      case 11: copyForCollection(rows); break;
      default: break;
    }
  } catch (const std::exception& e) {
    ShowControls(true);
    ReportError(QStringLiteral("mnuGamesClick"), e);
  }
}

// The flag stored is the opposite of the row's current one. When the favourites filter rbFav is
// on, the caption is left as it is. A failed write is reported here, so the calling loop
// continues.
void FileMenu::AddFav(int row) {
  try {
    const bool fav = !isFav(row);
    const GameFile f = fileAt(row);
    MainDB->exec(QStringLiteral("UPDATE games SET fav = ? WHERE name = ? AND id_z7 = ?"),
                 {fav ? 1 : 0, f.name, idOf(f.id)});
    auto* rbFav = FindNamedAs<QAbstractButton>(m_panel, QStringLiteral("rbFav"));
    if (!rbFav || !rbFav->isChecked()) SetFavCaption(fav);
  } catch (const std::exception& e) {
    ReportCatalogWriteFailure(e, {}, QStringLiteral("AddFav"));
  }
}

// Rows without a matching catalogue entry are skipped. Ids are not checked for duplicates, and the
// count shown is the whole list's size. Example: 2 ids copied earlier plus 3 now show "Copied: 5".
void FileMenu::copyForCollection(const QList<int>& rows) {
  // The list keeps growing until the collections menu pastes it.
  for (int r : rows) {
    QCoreApplication::processEvents();
    const GameFile f = fileAt(r);
    const QVariant id = MainDB->scalar(
        QStringLiteral("SELECT id FROM games WHERE platform = ? AND id_z7 = ? AND name = ?"),
        {f.platform, idOf(f.id), f.name});
    if (id.isValid() && !id.isNull()) CopiedGameIds << id.toString();
  }
  sMsg(LangStr(198, QStringLiteral("Copied")) + QStringLiteral(": ") + QString::number(CopiedGameIds.size()));
}

void FileMenu::copyName(int row) { QApplication::clipboard()->setText(model()->caption(row)); }

// An empty name from RenameItem means nothing was renamed, and then the selection is left alone.
void FileMenu::renameFile(int row) {
  const GameFile old = fileAt(row);
  const QString name = RenameItem(old, 0, 0, archiveView());
  if (!name.isEmpty()) selectFile(old, name);
}

void FileMenu::selectFile(const GameFile& file, const QString& name) {
  // The refill after a change drops the selection; the file's row is found
  // again by its name, game and kind, wherever the list's order puts it.
  QTableView* v = list();
  const ListModelBase* m = model();
  if (!v || !v->selectionModel()) return;
  // Only the first row that matches on caption, platform, id and kind is selected.
  for (int r = 0; r < m->rowCount(); ++r) {
    if (m->caption(r) != name || m->platformOf(r) != file.platform) continue;
    const TListRec rec = m->rec(r);
    if (rec.id != file.id || rec.b != file.archived) continue;
    const QModelIndex i = m->index(r, 0);
    v->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    v->scrollTo(i);
    return;
  }
}

void FileMenu::showRomInfo(int row) {
  QTableView* v = list();
  const GameFile f = fileAt(row);
  // The list stays disabled while the file is extracted to the temp folder. The Enable guard turns
  // it back on for every return, including an exception.
  v->setEnabled(false);
  struct Enable {
    QTableView* v;
    ~Enable() { v->setEnabled(true); }
  } enableAgain{v};
  const QString file = ExtractRom(f, TempDir(), true);
  if (file.isEmpty()) return;
  ShowRomHeader(m_services->windowWidget(), file, f.name, f.platform);
}

void FileMenu::extractFiles(const QList<int>& rows) {
  QString folder;
  // BrowseFolder returning false means the user cancelled, so nothing is done.
  if (!BrowseFolder(LangStr(97, QStringLiteral("Select folder")), QString(), folder, false, false, true)) return;
  Bar1Max(rows.size());
  ShowControls(false);
  int placed = 0;
  // AbortFlag stops the batch between files. Only files found at their place afterwards are
  // counted. Example: 3 rows where one extraction returns empty give "2 of 3".
  for (int i = 0; i < rows.size() && !AbortFlag; ++i) {
    Bar1Pos(i);
    const GameFile f = fileAt(rows[i]);
    const QString path = ExtractRom(f, folder, false);
    if (path.isEmpty()) continue;
    // An archived file was extracted straight into the folder: there is
    // nothing to copy, and "Copy" would name the folder's own file as the
    // source.
    if (!f.archived) NoArchProc(false, path, folder);
    // A member of a sub-folder keeps its path in the archive under the
    // folder; a stored file is copied under its own file name.
    const QString placedAt = f.archived ? path : QDir(folder).filePath(QFileInfo(path).fileName());
    if (QFileInfo::exists(placedAt)) ++placed;
  }
  ShowControls(true);
  // The status line ends with what the batch did, not with its last step.
  sMsg(LangStr(1019, QStringLiteral("Put into \"%S%\": %S1% of %S2%"))
           .replace(QStringLiteral("%S%"), QDir::cleanPath(folder))
           .replace(QStringLiteral("%S1%"), QString::number(placed))
           .replace(QStringLiteral("%S2%"), QString::number(rows.size())));
}

void FileMenu::openInHex(int row) {
  // The editor must be an existing file. An empty path or a folder gets the settings hint instead.
  const QString editor = ListOptions::text(m_options.hexEditor).trimmed();
  if (editor.isEmpty() || !QFileInfo(editor).isFile()) {
    ShowMsg(LangStr(110, QStringLiteral("Configure HEX editor in settings")),
            LangStr(111, QStringLiteral("HEX editor is not configured")), MB_ICONINFORMATION);
    return;
  }
  const GameFile f = fileAt(row);
  const QString file = ExtractRom(f, TempDir(), true);
  if (file.isEmpty() || !QFileInfo::exists(file)) return;
  Run(editor, {file});
  // Only an archived file is offered saving back. Its edited temp copy then replaces the member
  // named f.name in gameName.7z.
  if (!f.archived) return;
  if (ShowMsg(f.name + kCrLf + LangStr(107, QStringLiteral("Save changes")) + QStringLiteral(" ?"),
              LangStr(82, QStringLiteral("Save")) + QStringLiteral(" ?"), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  ShowControls(false);
  const QString gameName = GetGameName(f.id);
  InfoTitle(LangStr(108, QStringLiteral("Saving")) + QStringLiteral(" \"") + f.name + QStringLiteral("\" ") +
                LangStr(774, QStringLiteral("in")) + QStringLiteral(" \"") +
                gameName + QLatin1Char('"'),
            false);
  const QString archive = PathNoCase(GetRomsPath(f.platform), gameName + QStringLiteral(".7z"));
  // A game name that could leave the roms folder becomes a failed result, which is logged like any
  // other failure.
  const ArchiveResult r = plainName(gameName) ? ReplaceArchiveMember(archive, f.name, file)
                                              : ArchiveResult{ArchiveStatus::Failed, gameName, {}};
  ShowControls(true);
  if (!r.ok()) {
    AddLog(QStringLiteral("mnuGamesClick: ") + r.error);
    return;
  }
  sMsg(LangStr(109, QStringLiteral("File \"%S1%\" saved in \"%S2%.7z\""))
           .replace(QStringLiteral("%S1%"), f.name)
           .replace(QStringLiteral("%S2%"), gameName));
}

void FileMenu::showDiscStructure(const QList<int>& rows) {
  // A selection of any other size is refused with a warning.
  if (rows.size() != 1) {
    ShowMsg(LangStr(117, QStringLiteral("Only one selection")), LangStr(117, QStringLiteral("Only one selection")),
            MB_ICONWARNING);
    return;
  }
  const GameFile f = fileAt(rows.first());
  const QString text = GetCDVDStruct(QString(), f.platform, GetGameName(f.id), f.name, f.archived);
  ShowMsg(text, LangStr(116, QStringLiteral("Files structure")) + QStringLiteral(": ") + f.name, MB_ICONINFORMATION);
}

void FileMenu::splitPrgChr(const QList<int>& rows) {
  // The temp folder is cleared first, so only this split's parts are joined.
  const QString temp = TempDir();
  ClearTemp();
  QStringList prgs, chrs, bases;
  const bool many = rows.size() > 1;
  if (many) ShowControls(false);
  for (int r : rows) {
    if (AbortFlag) break;
    const GameFile f = fileAt(r);
    // The info fields are separated by '|'. Field 0 equal to "247" is treated as FDS, and fields 1
    // and 2 are the PRG and CHR sizes in KiB.
    const QStringList info = infoOf(r).split(QLatin1Char('|'));
    const bool fds = info.value(0) == QLatin1String("247");
    if (!fds && QFileInfo(f.name).suffix().toLower() != QLatin1String("unf")) {
      const QString source = ExtractRom(f, temp, false);
      if (source.isEmpty()) continue;
      // Example: info "4|128|128" gives prg = 131072. PRG is then read from offset 16 for 131072
      // bytes, and CHR from offset 131088 for 131072 bytes.
      const qint64 prg = info.value(1).toLongLong() * 1024;
      const qint64 chr = info.value(2).toLongLong() * 1024;
      const QString base = QFileInfo(f.name).fileName();
      SeporatePRGCHR(source, temp + QLatin1Char('/') + base + QStringLiteral("_PRG.bin"), 16, prg);
      SeporatePRGCHR(source, temp + QLatin1Char('/') + base + QStringLiteral("_CHR.bin"), 16 + prg, chr);
      prgs << base + QStringLiteral("_PRG.bin");
      chrs << base + QStringLiteral("_CHR.bin");
      bases << base;
    } else {
      const QString text = LangStr(113, QStringLiteral("FDS mapper and .unf file cannot be divided into PRG and CHR"));
      if (!many)
        ShowMsg(text,
                QStringLiteral("FDS ") + LangStr(17, QStringLiteral("Mapper")).toLower() + QStringLiteral(", .unf ") +
                    LangStr(45, QStringLiteral("file")).toLower(),
                MB_ICONWARNING);
      else
        sMsg(text);
    }
  }
  if (many) ShowControls(true);
  if (AbortFlag || prgs.isEmpty()) return;
  QString base = bases.first();
  // Several parts are joined into "<N>in1" files, where N counts all selected rows, skipped ones
  // included. A single part keeps its file name.
  if (prgs.size() > 1) {
    base = QString::number(rows.size()) + QStringLiteral("in1");
    AppendFiles(prgs, base + QStringLiteral("_PRG.bin"));
    AppendFiles(chrs, base + QStringLiteral("_CHR.bin"));
  }
  QString folder;
  // If the folder choice is cancelled, the parts stay in the temp folder.
  if (!BrowseFolder(LangStr(114, QStringLiteral("Select folder")), AppDir(), folder, false, false, true)) return;
  for (const QString& part : {QStringLiteral("_PRG.bin"), QStringLiteral("_CHR.bin")}) {
    const QString target = folder + QLatin1Char('/') + base + part;
    // A part of an earlier split under this name stays until the new one
    // stands there synced: it is replaced by the rename, never removed first.
    if (!PlaceFileDurably(temp + QLatin1Char('/') + base + part, target, true))
      AddLog(QStringLiteral("mnuGamesClick: ") + target + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
  }
  sMsg(LangStr(115, QStringLiteral("Divide PRG and CHR")) + QStringLiteral(": ") + base);
}

void FileMenu::deleteFiles(const QList<int>& rows) {
  if (ShowMsg(LangStr(118, QStringLiteral("Delete selected files")) + QStringLiteral(" ?"),
              LangStr(88, QStringLiteral("Delete ?")), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  QTableView* v = list();
  // The topmost selected row is remembered so that a row near it can be selected after the refill.
  const int oldIndex = rows.first();
  ShowControls(false);
  Bar1Max(rows.size());
  // lastGone is reset for each item, and it marks whether the last item processed removed its
  // game's entry. In the archive view that also refreshes the games list.
  bool lastGone = false;
  // What could not be deleted, told once the window is the user's again.
  QStringList failedScreen, failedLog;
  // Each item's files and rows go together: the files are first moved
  // aside, the rows removed in a transaction of their own, and only once
  // that is saved are the files removed; rows that cannot be saved (the
  // catalogue's disk is full) bring the files back.
  const auto commit = [&](AsideFiles& aside, const QString& name, const std::function<void()>& change) {
    try {
      MainDB->BeginTrans();
      change();
      MainDB->CommitTrans();
    } catch (const std::exception& e) {
      // A failing rollback is ignored, so the files are still put back.
      try {
        MainDB->Rollback();
      } catch (const std::exception&) {
      }
      aside.restore();
      const QString subject =
          LangStr(1144, QStringLiteral("File \"%S%\" was not deleted")).replace(QStringLiteral("%S%"), name) +
          QStringLiteral(": ");
      failedScreen << subject + CatalogWriteText(e);
      failedLog << QStringLiteral("mnuGamesClick: ") + subject + CatalogWriteLogText(e);
      return false;
    }
    aside.drop();
    return true;
  };
  // The files of one archived game are removed from its archive together,
  // once the next item belongs to another game or the last one is done.
  QString pendingId;
  int pendingPlatform = 0;
  QStringList pendingNames;
  // The pending group is copied and cleared before any early return, so a group that fails is not
  // attempted again.
  const auto flushArchive = [&] {
    if (pendingNames.isEmpty()) return;
    const QString gameName = GetGameName(pendingId);
    const QString id = pendingId;
    const QStringList names = pendingNames;
    pendingNames.clear();
    if (!plainName(gameName)) return;
    const QString archive = PathNoCase(GetRomsPath(pendingPlatform), gameName + QStringLiteral(".7z"));
    QVector<ArchiveItem> items;
    if (const ArchiveResult r = ListArchive(archive, items); !r.ok()) {
      AddLog(QStringLiteral("mnuGamesClick: ") + r.error);
      return;
    }
    // A member is the file itself (at the top level) or lies in the file's
    // folder (the content of a disc game).
    const auto matches = [](const QString& member, const QString& name) {
      const QString clean = CleanMemberPath(member);
      if (!clean.contains(QLatin1Char('/'))) return clean.compare(name, Qt::CaseInsensitive) == 0;
      return FirstMemberComponent(clean).compare(name, Qt::CaseInsensitive) == 0;
    };
    QStringList remove;
    // left counts the members that stay, folders excluded. When it is 0, the whole archive is
    // moved aside and the game's archived rows are removed.
    int left = 0;
    for (const ArchiveItem& it : items) {
      bool hit = false;
      for (const QString& n : names) hit = hit || matches(it.name, n);
      if (hit)
        remove << it.name;
      else if (it.kind != MemberKind::Directory)
        ++left;
    }
    if (remove.isEmpty()) return;
    AsideFiles aside;
    if (left == 0) {
      if (aside.moveAside(archive) && commit(aside, names.join(QStringLiteral(", ")), [&] { removeGameRows(id, 1); }))
        lastGone = true;
      return;
    }
    // A copy is kept before the archive is changed, so that restore can bring back the original if
    // the rows cannot be saved.
    if (!aside.keepCopy(archive)) {
      AddLog(QStringLiteral("mnuGamesClick: ") + archive);
      return;
    }
    if (const ArchiveResult r = RemoveArchiveMembers(archive, remove); !r.ok()) {
      aside.drop();
      AddLog(QStringLiteral("mnuGamesClick: ") + r.error);
      return;
    }
    commit(aside, names.join(QStringLiteral(", ")), [&] {
      for (const QString& n : names)
        MainDB->exec(QStringLiteral("DELETE FROM games WHERE id_z7 = ? AND [7z] = 1 AND name = ?"), {idOf(id), n});
    });
  };

  for (int i = 0; i < rows.size(); ++i) {
    Bar1Pos(i);
    const GameFile f = fileAt(rows[i]);
    const QString gameName = GetGameName(f.id);
    const QString roms = GetRomsPath(f.platform);
    const QString what = LangStr(119, QStringLiteral("Delete \"%S1%\" from \"%S2%\""))
                             .replace(QStringLiteral("%S1%"), f.name)
                             .replace(QStringLiteral("%S2%"), gameName);
    InfoTitle(what, false);
    sMsg(what);
    lastGone = false;
    AsideFiles aside;
    // An unsafe name is only logged, and that row is left in place.
    if (!plainName(f.name)) {
      AddLog(QStringLiteral("mnuGamesClick: ") + f.name);
    } else if (f.single) {
      if (aside.moveAside(roms + f.name) && commit(aside, f.name, [&] { removeGameRows(f.id, 0); }))
        lastGone = true;
    } else if (f.archived && f.platform == kMame) {
      // For MAME the zip name is field 0 of the info. When that row is gone and no archived row of
      // the game is left inside the same transaction, the game's entry is removed too.
      const QString zip = infoOf(rows[i]).section(QLatin1Char('|'), 0, 0);
      bool gone = false;
      if (plainName(zip) && aside.moveAside(roms + zip + QStringLiteral(".zip")) && commit(aside, f.name, [&] {
            MainDB->exec(QStringLiteral("DELETE FROM games WHERE id_z7 = ? AND [7z] = 1 AND name = ?"),
                         {idOf(f.id), f.name});
            gone = MainDB->query(QStringLiteral("SELECT id FROM games WHERE id_z7 = ? AND [7z] = 1"), {idOf(f.id)})
                       ->rowCount() == 0;
            if (gone) removeGameRows(f.id, 1);
          }))
        lastGone = gone;
    } else if (f.archived) {
      // Archived files are grouped by consecutive rows of the same game. A change of game flushes
      // the earlier group.
      if (f.id != pendingId) flushArchive();
      pendingId = f.id;
      pendingPlatform = f.platform;
      pendingNames << f.name;
    } else if (plainName(gameName)) {
      // The game's folder as it is spelled on disk, in any letters.
      const QString folder = PathNoCase(roms, gameName) + QLatin1Char('/');
      const QString path = folder + f.name;
      const bool wasFolder = isFolder(path);
      const int files = wasFolder ? CountFilesInDir(path, QStringLiteral("*")) : 1;
      if (aside.moveAside(path)) {
        // The game's folder goes too when nothing else of it is left.
        const bool empty = CountFilesInDir(folder, QStringLiteral("*")) - files <= 0;
        const bool folderGone = empty && aside.moveAside(QDir::cleanPath(folder));
        if (commit(aside, f.name, [&] {
              MainDB->exec(QStringLiteral("DELETE FROM games WHERE [7z] = 0 AND id_z7 = ? AND name = ?"),
                           {idOf(f.id), f.name});
              if (folderGone) removeGameRows(f.id, 0);
            }))
          lastGone = folderGone;
      }
    }
    QCoreApplication::processEvents();
  }
  // The last pending archive group is handled here, and it can still set lastGone.
  flushArchive();

  if (archiveView()) {
    RefreshListFiles(false);
    if (lastGone) RefreshList(false);
  } else {
    RefreshList(false);
  }
  if (v && v->model()) {
    v->clearSelection();
    const int count = v->model()->rowCount();
    // The remembered row is clamped to the new size. Example: old row 9 with 5 rows left selects
    // row 4.
    if (count > 0) v->selectRow(std::min(oldIndex, count - 1));
  }
  ShowControls(true);
  // Every failure is reported once, after the controls are shown again.
  if (!failedScreen.isEmpty())
    ReportFailureText(failedScreen.join(QLatin1Char('\n')), failedLog.join(QStringLiteral("; ")));
}

}  // namespace kv
