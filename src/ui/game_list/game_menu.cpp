/*
 * Builds the pop-up menu of the archive view's game list and carries out its items.
 * pmArchivesPopup captions the title, extract and move items from the game the art shows.
 * mnuArchivesClick picks a command by the clicked action's Tag, asks for confirmation or options,
 * and for batch commands hands the selected rows to StartArchiveAct through startWorker. The
 * worker calls back through closures that hold a QPointer to the menu, so once the menu is gone
 * the list refill falls back to RefreshList. The constructor installs the shared rating hook and
 * the destructor clears it.
 */
#include "ui/game_list/game_menu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/file_utils.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/roms_path.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/extract_form.h"
#include "ui/dialogs/rate_form.h"
#include "ui/game_list/game_list_controller.h"
#include "ui/image_lists.h"
#include "ui/lang_texts.h"
#include "ui/models/list_model_base.h"
#include "ui/presentation/list_presentation.h"
#include "ui/secondary_windows.h"
#include "ui/settings/read_params.h"
#include "ui/window_services.h"
#include "workers/archive_act.h"

namespace kv {

namespace {

// Copies each selected game into the worker's row form, keeping the selection's order.
QVector<ArchiveActRow> actRows(const QVector<SelectedGame>& games) {
  QVector<ArchiveActRow> rows;
  rows.reserve(games.size());
  for (const SelectedGame& g : games) rows.push_back({g.name, g.platform, g.id, g.archived, g.single});
  return rows;
}

}  // namespace

GameMenu::GameMenu(WindowServices* services, GameListController* list, QWidget* panel, ListOptions options)
    : QObject(services->windowWidget()), m_services(services), m_list(list), m_panel(panel), m_options(std::move(options)) {
  // The menu acts on the selected games: without one it does not open.
  if (auto* menu = FindNamedAs<QMenu>(panel, QStringLiteral("pmArchives")))
    menu->setProperty("needsSelection", true);
  // The hook holds only a QPointer: a call after the menu is destroyed does nothing.
  const QPointer<GameMenu> self(this);
  rateFormHook() = [self](const QString& name, bool b) {
    if (self) self->showRateForm(name, b);
  };
}

// Resets the hook set in the constructor, so no call reaches this menu after it is gone.
GameMenu::~GameMenu() { rateFormHook() = nullptr; }

QTableView* GameMenu::gamesList() const { return FindNamedAs<QTableView>(m_panel, QStringLiteral("lvGames")); }

void GameMenu::pmArchivesPopup() {
  QTableView* lv = gamesList();
  const auto item = m_list->artSelection();
  // Without the list or a current game the items keep the captions they already had.
  if (!lv || !item) return;
  auto action = [this](const char* n) { return FindNamedAs<QAction>(m_panel, QLatin1String(n)); };
  // The list the user works in, even while its window waits to be made
  // active again (a closed editor leaves the desktop to choose).
  if (lv->hasFocus() || lv->window()->focusWidget() == lv) {
    if (QAction* title = action("mnuArchiveTitle")) {
      title->setText(item->name);
      SetMenuItemBitmap(ImageList::Consoles, item->platform, title);
    }
  }
  // When rbCat is checked only the title is set; extract and move keep their previous captions and
  // visibility.
  auto* rbCat = FindNamedAs<QRadioButton>(m_panel, QStringLiteral("rbCat"));
  if (rbCat && rbCat->isChecked()) return;
  QAction* extract = action("mnuArchExtract");
  QAction* move = action("mnuArchMove");
  // Move is hidden for kMame and kDos games and shown for every other platform.
  if (move) move->setVisible(item->platform != kMame && item->platform != kDos);
  // A packed game offers extraction with button picture 17; an unpacked one offers a copy with
  // picture 10.
  if (item->archived) {
    if (extract) {
      SetMenuItemBitmap(ImageList::Buttons, 17, extract);
      extract->setText(LangStr(120, QStringLiteral("Extract in")) + QStringLiteral(" ..."));
    }
    if (move) move->setText(LangStr(122, QStringLiteral("Move to non-compressed")));
  } else {
    if (extract) {
      SetMenuItemBitmap(ImageList::Buttons, 10, extract);
      extract->setText(LangStr(121, QStringLiteral("Copy in")) + QStringLiteral(" ..."));
    }
    if (move) move->setText(LangStr(123, QStringLiteral("Move to compressed")));
  }
}

void GameMenu::mnuArchivesClick(QAction* sender) {
  const QVector<SelectedGame> selected = m_list->selectedArchiveGames();
  auto current = m_list->artSelection();
  // With no selected row or no sender nothing runs. Single-game commands act on the game the art
  // shows, or on the first selected row when there is none.
  if (selected.isEmpty() || !sender) return;
  const SelectedGame item = current ? *current : selected.first();
  const int tag = Tag(sender);
  try {
    // Cleared here so that prepareExtract sees only a cancel made in this run's options window.
    AbortFlag = false;
    const QString name = item.name;
    const int platform = item.platform;
    const QString roms = GetRomsPath(platform);
    Bar1Max(selected.size());
    bool start = false;
    ArchiveActOptions options;
    options.command = tag;
    options.rows = actRows(selected);
    switch (tag) {
      // Every deletion tag asks yes/no first, and the worker starts only on IDYES. Tag 11 adds no
      // subject word to the question.
      case 5: case 6: case 7: case 8: case 11: case 20: {
        QString what;
        switch (tag) {
          case 5: what = LangStr(92, QStringLiteral("record in database")); break;
          case 6:
            what = LangStr(92, QStringLiteral("record in database")) + QLatin1Char(' ') +
                   LangStr(90, item.archived ? QStringLiteral("and archive") : QStringLiteral("and folder"));
            break;
          case 7: what = LangStr(93, QStringLiteral("cover and back")); break;
          case 8: what = LangStr(94, QStringLiteral("screenshots")); break;
          case 20: what = LangStr(623, QStringLiteral("music")); break;
          default: break;
        }
        // With three rows selected the question names "3 records". With one row it names the game.
        const QString subject = selected.size() > 1
                                    ? QString::number(selected.size()) + QLatin1Char(' ') + LangStr(95, QStringLiteral("records"))
                                    : name;
        InfoTitle(LangStr(96, QStringLiteral("Deleting")) + QLatin1Char(' ') + what, false);
        const QString del = LangStr(88, QStringLiteral("Delete"));
        start = ShowMsg(del + QLatin1Char(' ') + what + QStringLiteral(" ?\r\n") + subject,
                        del + QLatin1Char(' ') + what + QStringLiteral(" ?"), MB_YESNO | MB_ICONQUESTION) == IDYES;
        break;
      }
      // True only when a folder was chosen and the options window was not aborted.
      case 12: start = prepareExtract(item, options); break;
      case 13: CopyToClipboard(name); break;
      case 14: {
        QString path;
        // For a packed MAME game the zip is named by the info column of its games record, matched
        // by platform 23, the trimmed id and the name. With info "abc" the path is the ROM
        // folder's "abc.zip".
        if (item.archived && platform == kMame) {
          const QString info = MainDB->scalar(QStringLiteral("SELECT info FROM games WHERE platform = 23 AND id_z7 = ? AND name = ?"),
                                              {item.id.trimmed().toLongLong(), name})
                                   .toString();
          path = ChildPath(roms, info + QStringLiteral(".zip"));
        } else if (item.archived) {
          path = ChildPath(roms, name + QStringLiteral(".7z"));
        } else {
          path = ChildPath(roms, name);
        }
        // ChildPath returns empty for a refused path: it is logged and nothing is opened.
        if (path.isEmpty())
          AddLog(QStringLiteral("mnuArchivesClick: refused path ") + roms + name);
        else
          QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        break;
      }
      case 15:
        InfoTitle(LangStr(100, QStringLiteral("Movement")), false);
        start = ShowMsg(LangStr(101, QStringLiteral("Move")) + QStringLiteral(" ?"), LangStr(100, QStringLiteral("Movement")),
                        MB_YESNO | MB_ICONQUESTION) == IDYES;
        break;
      // Rates through the shared ShowRateForm with b true, so the game list's selected rows are
      // rated.
      case 17: ShowRateForm(name, true); break;
      case 19: Q_EMIT editRequested(); break;
      default: break;
    }
    QApplication::processEvents();
    // Only deletion, extraction and move set start. The other tags finish within this switch.
    if (start) startWorker(options);
  } catch (const std::exception& e) {
    ShowControls(true);
    ReportError(QStringLiteral("mnuArchivesClick"), e, LangStr(1521, QStringLiteral("The game list could not be shown")));
  }
}

bool GameMenu::prepareExtract(const SelectedGame& item, ArchiveActOptions& options) {
  QString folder;
  // Cancelling the folder dialog returns false before any window opens.
  if (!BrowseFolder(LangStr(97, QStringLiteral("Choose a destination folder")), QString(), folder, false, false, true))
    return false;
  {
    TExtractForm form(m_services->windowWidget());
    RegisterSecondaryWindow(SecondaryWindow::Extract, &form);
    form.loadSettings();
    form.setWindowTitle(LangStr(98, QStringLiteral("Extracting")) + QStringLiteral(" \"") + item.name + QLatin1Char('"'));
    SetExtractLang(&form);
    // The first option is shown for NES games only. The second is shown when the chosen folder
    // already holds something.
    form.setOptionsShown(item.platform == kNes, DirSize(folder, 1) > 0);
    form.exec();
    // AbortFlag set while the options window was open cancels the extraction.
    if (AbortFlag) return false;
    // The worker empties the folder only once the new games are complete
    // beside its old content: an extraction that fails leaves it as it was.
    options.deleteFirst = form.deleteFirst();
  }
  // The five boxes and the divide value are read from the settings file after the window closes.
  // Without a settings file every box is false and the divide is 254.
  TCFG cfg;
  for (int i = 0; i < 5; ++i)
    cfg.b[i] = SettingsIni && SettingsIni->ReadBool(kSettings, QLatin1String(TExtractForm::kOptionBoxes[i]), false);
  cfg.n = SettingsIni ? SettingsIni->ReadInteger(kSettings, QStringLiteral("ExtractDivide"), 254) : 254;
  options.cfg = cfg;
  options.folder = folder;
  InfoTitle(LangStr(99, QStringLiteral("Extracting in")) + QStringLiteral(" \r\n") + folder, false);
  return true;
}

void GameMenu::startWorker(const ArchiveActOptions& options) {
  ArchiveActView view;
  const QPointer<GameMenu> self(this);
  // Returns false once the menu is gone, as if records remained.
  view.recordsDeleted = [self] { return self && self->refillKeepingRow(true); };
  view.showArt = [self] {
    if (self) Q_EMIT self->artChanged();
  };
  // Without the menu the list is still refreshed, only without restoring the selected row.
  view.refreshList = [self] {
    if (self)
      self->refillKeepingRow(false);
    else
      RefreshList(true);
  };
  StartArchiveAct(options, view);
}

// The lowest selected row is remembered before the refill. Example: rows 7 and 4 selected and five
// rows afterwards selects row 4; with three rows afterwards it selects row 2.
bool GameMenu::refillKeepingRow(bool recordsDeleted) {
  QTableView* lv = gamesList();
  int row = 0;
  if (lv && lv->selectionModel()) {
    QModelIndexList rows = lv->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    if (!rows.isEmpty()) row = rows.first().row();
  }
  const bool hadSelection = lv && lv->selectionModel() && lv->selectionModel()->hasSelection();
  // After a deletion RefreshList gets false, otherwise true.
  RefreshList(!recordsDeleted);
  const int count = lv && lv->model() ? lv->model()->rowCount() : 0;
  // Deleting every record switches to the file list, shows a message and returns true.
  if (recordsDeleted && count == 0) {
    m_list->ShowFiles();
    sMsg(LangStr(349, QStringLiteral("All records sucessfully deleted")));
    return true;
  }
  // A refill not caused by a deletion selects nothing when nothing was selected before.
  if (!lv || count == 0 || (!recordsDeleted && !hadSelection)) return false;
  lv->selectRow(std::min(row, count - 1));
  return false;
}

// A modal window that deletes itself on close.
void GameMenu::showRateForm(const QString& gameName, bool b) {
  auto* form = new TRateForm(m_services->windowWidget());
  form->setAttribute(Qt::WA_DeleteOnClose);
  RegisterSecondaryWindow(SecondaryWindow::Rate, form);
  form->setWindowTitle(LangStr(775, QStringLiteral("Rate")) + QStringLiteral(": ") + gameName);
  form->b = b;
  const bool archiveView = m_list->view() == GameListController::View::Archive;
  // With b set, or outside the archive view, the game list's rows are rated; otherwise the file
  // list's rows are.
  const bool games = b || !archiveView;
  auto* lv = FindNamedAs<QTableView>(m_panel, games ? QStringLiteral("lvGames") : QStringLiteral("lvFiles"));
  const ListModelBase* model = games ? static_cast<const ListModelBase*>(m_list->gamesModel())
                                     : static_cast<const ListModelBase*>(m_list->filesModel());
  QVector<RateRow> rows;
  if (lv && lv->selectionModel()) {
    QModelIndexList sel = lv->selectionModel()->selectedRows();
    std::sort(sel.begin(), sel.end());
    // Rows are taken in list order, each with its record id and caption from the matching model.
    for (const QModelIndex& i : sel) rows.push_back({model->rec(i.row()).id, model->caption(i.row())});
  }
  form->setTargets(rows, ListOptions::on(m_options.ownRating), archiveView);
  // Opens 80 pixels left of and 20 pixels above the cursor.
  form->move(QCursor::pos() - QPoint(80, 20));
  form->exec();
}

}  // namespace kv
