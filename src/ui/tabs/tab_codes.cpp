/*
 * Drives the codes and secrets page: the mode and platform lists and the search text decide what
 * CodesTree loads into tvGGList, and the selected node is rendered into wbGG. Each fill runs with
 * the tree's signals blocked and then sets the current item, so the node is rendered once through
 * tvGGListChange. m_shownCode, the tree's generation and m_translating tie the shown page to a
 * translation that runs on a pool thread and returns queued to the main thread. syncEditButtons
 * runs again after every fill, selection and deletion.
 */
#include "ui/tabs/tab_codes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextBrowser>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <utility>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/code_store.h"
#include "core/error_text.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/platforms.h"
#include "core/translator.h"
#include "ui/control_kinds.h"
#include "ui/dialogs/code_editor.h"
#include "ui/html_view.h"
#include "ui/image_lists.h"
#include "ui/lang_texts.h"
#include "ui/presentation/platform_controls.h"
#include "ui/tabs/codes_tree.h"
#include "ui/window_services.h"

namespace kv {

// The order matters: CodesTree wraps the tree that buildControls creates, and syncEditButtons asks
// the editor for its state, so the editor must exist before the first sync.
TabCodes::TabCodes(WindowServices* services) : TabPage(services, "tsGameGenie") {
  buildControls();
  m_tree = new CodesTree(m_tvGGList);
  m_editor = new CodeEditor(this);
  connectControls();
  syncEditButtons();
}

TabCodes::~TabCodes() = default;

void TabCodes::connectControls() {
  // A click makes the node current before it selects it: the page follows
  // the selection.
  connect(m_tvGGList, &QTreeWidget::itemSelectionChanged, this, [this] { tvGGListChange(m_tvGGList->currentItem()); });
  connect(m_tvGGList, &QTreeWidget::itemExpanded, this, &TabCodes::tvGGListExpanding);
  connect(m_cbbGGType, &QComboBox::activated, this, &TabCodes::cbbGGTypeSelect);
  connect(m_cbbGGPlatform, &QComboBox::activated, this, &TabCodes::cbbGGPlatformSelect);
  // Adding needs a platform, however it came to be chosen.
  connect(m_cbbGGPlatform, &QComboBox::currentIndexChanged, this, &TabCodes::syncEditButtons);
  connect(m_btnGGSearch, &QToolButton::clicked, this, &TabCodes::btnGGSearchClick);
  // Enter goes through the button, so it gets the same no-platform check as a click.
  connect(m_edtGGSearch, &QLineEdit::returnPressed, m_btnGGSearch, &QToolButton::click);
  connect(m_pmGG, &QMenu::aboutToShow, this, &TabCodes::pmGGPopup);
  connect(m_pmWBClip, &QMenu::aboutToShow, this, &TabCodes::pmWBClipPopup);
  // The menu items click the buttons they stand for.
  using Pair = std::pair<const char*, const char*>;
  for (const auto& [item, button] : {Pair{"mnuGGAdd", "btnAddGG"}, Pair{"mnuGGEdit", "btnEditGG"}, Pair{"mnuGGDel", "btnDelGG"}}) {
    auto* a = FindNamedAs<QAction>(this, QLatin1String(item));
    auto* b = FindNamedAs<QToolButton>(this, QLatin1String(button));
    connect(a, &QAction::triggered, b, &QToolButton::click);
  }
  // The title item leads to the game's node.
  connect(FindNamedAs<QAction>(this, QStringLiteral("mnuGGTitle")), &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* top = CodesTree::topOf(selectedNode())) m_tvGGList->scrollToItem(top);
  });
  // Tag 0 copies the selection; tag 1 forwards to the translate button.
  connect(FindNamedAs<QAction>(this, QStringLiteral("mnuGGCopy")), &QAction::triggered, this, [this] { mnuGGCopyClick(0); });
  connect(FindNamedAs<QAction>(this, QStringLiteral("mnuTranslate")), &QAction::triggered, this,
          [this] { mnuGGCopyClick(1); });
  // btnTranslate asks for a translation; btnTranslateOrig renders the node again in its original
  // text.
  connect(FindNamedAs<QToolButton>(this, QStringLiteral("btnTranslate")), &QToolButton::clicked, this,
          [this] { btnTranslateClick(false); });
  connect(FindNamedAs<QToolButton>(this, QStringLiteral("btnTranslateOrig")), &QToolButton::clicked, this,
          [this] { btnTranslateClick(true); });
}

void TabCodes::pageShown() {
  // The list is filled only on the first showing; later showings keep it and the user's choice.
  if (m_cbbGGPlatform->count() == 0) {
    // Every platform but the last (which has no codes), sorted by name.
    QList<std::pair<QString, int>> items;
    // Ids start at 1, so id 0 is never offered. For example, with kPlatformCount 5 the list holds
    // ids 1 to 4.
    for (int id = 1; id < kPlatformCount; ++id) items.append({PlatformName(id), id});
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      return QString::localeAwareCompare(a.first, b.first) < 0;
    });
    for (const auto& [name, id] : items) m_cbbGGPlatform->addItem(PlatformIcon(id), name, id);
    // After the first fill no item is current, so chosenPlatform reads 0 until a platform is
    // chosen.
    m_cbbGGPlatform->setCurrentIndex(-1);
  }
  SyncPl(services()->windowWidget(), m_cbbGGPlatform);
  SearchSecret();
}

bool TabCodes::codesMode() const { return m_cbbGGType->currentIndex() == 0; }

int TabCodes::chosenPlatform() const {
  const int i = m_cbbGGPlatform->currentIndex();
  // For example, with nothing chosen the index is -1 and the result is 0, which reload and
  // syncEditButtons read as no platform.
  return i < 0 ? 0 : m_cbbGGPlatform->itemData(i).toInt();
}

QTreeWidgetItem* TabCodes::selectedNode() const {
  QTreeWidgetItem* node = m_tvGGList->currentItem();
  // Being current is not enough: a node can stay current after its selection was cleared, and then
  // null is returned.
  return node && node->isSelected() ? node : nullptr;
}

// Any language code other than en-US offers translation.
bool TabCodes::translationOffered() { return LanguageCode() != QLatin1String("en-US"); }

// gameUnselected clears these two, and after that SearchSecret returns early.
void TabCodes::gameSelected(const QString& title, int platform) {
  m_gameTitle = title;
  m_gamePlatform = platform;
  SearchSecret();
}

void TabCodes::gameUnselected() {
  m_gameTitle.clear();
  m_gamePlatform = 0;
}

QTreeWidgetItem* TabCodes::ShowSecrets(int platform, const QString& selectName) {
  QTreeWidgetItem* sel = nullptr;
  int rows = 0;
  try {
    WBLoadHTML(m_wbGG, QString());
    // The old page and its code are dropped first, so a failed fill leaves no stale text for a
    // translation.
    m_shownCode.reset();
    {
      // With the tree's signals blocked, items the filler inserts or selects do not trigger
      // tvGGListChange; the selection is set once the blocker is gone.
      const QSignalBlocker block(m_tvGGList);
      sel = m_tree->fillSecrets(platform, m_edtGGSearch->text().trimmed(), selectName);
    }
    rows = m_tvGGList->topLevelItemCount();
    m_lblGGLoad->setVisible(rows == 0);
    m_tvGGList->setVisible(rows > 0);
    if (rows == 0) m_lblGGLoad->setText(LangStr(259, QStringLiteral("Empty")));
    // Setting the current item now emits the selection change, so the chosen node is rendered.
    if (sel) m_tvGGList->setCurrentItem(sel);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("ShowSecrets"), e, LangStr(1474, QStringLiteral("The secrets could not be shown")));
  }
  // This runs outside the try, so the status line reports a count even after a failure, and then
  // the count is 0.
  sMsg(LangStr(258, QStringLiteral("Found secrets")) + QStringLiteral(": ") + QString::number(rows));
  syncEditButtons();
  return selectedNode();
}

QTreeWidgetItem* TabCodes::ShowGG(int platform, const QString& selectName) {
  QTreeWidgetItem* sel = nullptr;
  try {
    const QString search = m_edtGGSearch->text().trimmed();
    WBLoadHTML(m_wbGG, QString());
    m_shownCode.reset();
    // Until the fill ends, this disables the mode, platform and search controls and shows Loading
    // in place of the tree.
    ShowGGLoading(false);
    {
      const QSignalBlocker block(m_tvGGList);
      sel = m_tree->fillCodes(platform, search, selectName);
    }
    ShowGGLoading(true);
    const int rows = m_tvGGList->topLevelItemCount();
    m_lblGGLoad->setVisible(rows == 0);
    m_tvGGList->setVisible(rows > 0);
    if (rows == 0) m_lblGGLoad->setText(LangStr(259, QStringLiteral("Empty")));
    sMsg(LangStr(260, QStringLiteral("Found codes")) + QStringLiteral(": ") + QString::number(rows));
    if (sel) m_tvGGList->setCurrentItem(sel);
  } catch (const std::exception& e) {
    // The failure path must re-enable the controls that ShowGGLoading(false) disabled.
    ShowGGLoading(true);
    ReportError(QStringLiteral("ShowGG"), e, LangStr(1475, QStringLiteral("The codes could not be shown")));
  }
  syncEditButtons();
  return selectedNode();
}

void TabCodes::ShowGGLoading(bool done) {
  if (!done) m_lblGGLoad->setText(LangStr(257, QStringLiteral("Loading")));
  m_cbbGGType->setEnabled(done);
  m_cbbGGPlatform->setEnabled(done);
  m_btnGGSearch->setEnabled(done);
  m_tvGGList->setVisible(done);
  m_lblGGLoad->setVisible(!done);
}

void TabCodes::SearchSecret() {
  try {
    // The search options' "don't search secrets" box, as its handler stores it.
    if (SettingsIni && SettingsIni->ReadBool(QStringLiteral("settings"), QStringLiteral("chkNoSearchSecret"), false))
      return;
    // Nothing is searched while another page is current; pageShown calls this again.
    if (!isCurrentPage()) return;
    if (ImageIndex(FindNamed(this, QStringLiteral("btnAddGG"))) != 13) return;  // the editor is open
    // For example, after gameUnselected the title is empty and the platform is 0, so nothing
    // moves.
    if (m_gameTitle.isEmpty() || m_gamePlatform <= 0) return;
    if (m_gamePlatform != chosenPlatform()) {
      const int i = m_cbbGGPlatform->findText(PlatformName(m_gamePlatform), Qt::MatchExactly);
      if (i >= 0) {
        m_cbbGGPlatform->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, so the platform handler is called by hand to
        // clear the search and refill the tree.
        cbbGGPlatformSelect();
      }
    }
    // Titles are matched by their normalized form.
    if (QTreeWidgetItem* node = m_tree->findByTitleKey(NormalizeTitle(m_gameTitle))) {
      m_tvGGList->setCurrentItem(node);
      m_tvGGList->scrollToItem(node);
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("SearchSecret"), e, LangStr(1474, QStringLiteral("The secrets could not be shown")));
  }
}

QString TabCodes::pageColour() const {
  if (services()->skinActive()) return CurrentHtmlColors().text;
  return QStringLiteral("black");
}

void TabCodes::setTranslateEnabled(bool on) {
  for (const char* n : {"btnTranslate", "btnTranslateOrig"})
    if (auto* b = FindNamedAs<QWidget>(this, QLatin1String(n))) b->setEnabled(on);
}

void TabCodes::syncEditButtons() {
  if (!m_editor->inViewState()) return;  // save and cancel stay as they are
  QTreeWidgetItem* node = selectedNode();
  const bool add = chosenPlatform() > 0 && MainDB;
  const bool del = node && !CodesTree::refOf(node).shipped;
  // For example, a user entry at level 2 can be deleted but not edited, and a shipped entry of any
  // level allows neither.
  const bool edit = del && CodesTree::levelOf(node) != 2;
  using Pair = std::pair<const char*, bool>;
  for (const auto& [n, on] : {Pair{"btnAddGG", add}, Pair{"mnuGGAdd", add}, Pair{"btnDelGG", del},
                              Pair{"mnuGGDel", del}, Pair{"btnEditGG", edit}, Pair{"mnuGGEdit", edit}}) {
    // Each name matches either a button or a menu action, so one of the two lookups finds it.
    if (auto* w = FindNamedAs<QWidget>(this, QLatin1String(n))) w->setEnabled(on);
    if (auto* a = FindNamedAs<QAction>(this, QLatin1String(n))) a->setEnabled(on);
  }
}

void TabCodes::nodesDeleted() {
  if (!selectedNode()) {
    WBLoadHTML(m_wbGG, QString());
    m_shownCode.reset();
  }
  if (m_tvGGList->topLevelItemCount() == 0) {
    m_tvGGList->hide();
    m_lblGGLoad->setText(LangStr(259, QStringLiteral("Empty")));
    m_lblGGLoad->show();
  }
  syncEditButtons();
}

void TabCodes::tvGGListChange(QTreeWidgetItem* node) {
  try {
    // This runs first, so the buttons follow even when the node is null or no longer selected.
    syncEditButtons();
    if (!node || !node->isSelected()) return;
    const CodeRef ref = CodesTree::refOf(node);
    const int level = CodesTree::levelOf(node);
    // In secrets mode, a node of any level is rendered.
    if (!codesMode()) {
      WBLoadHTML(m_wbGG, GetSecretText(*MainDB, ref, m_tree->platform()));
      return;
    }
    // In codes mode only level 3 nodes are read as codes; other levels leave the page as it is and
    // disable translation.
    if (level != 3) {
      setTranslateEnabled(false);
      return;
    }
    const std::optional<CodePageData> code = ReadCode(*MainDB, m_tree->platform(), ref);
    // When no code is read, the page keeps its last content.
    if (!code) return;
    // The code is kept so that a later translation works on the code that is shown.
    m_shownCode = code;
    WBLoadHTML(m_wbGG, BuildCodePage(*code, pageColour()));
    setTranslateEnabled(true);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("tvGGListChange"), e, LangStr(1475, QStringLiteral("The codes could not be shown")));
  }
}

void TabCodes::tvGGListExpanding(QTreeWidgetItem* node) {
  try {
    m_tree->loadChildren(node);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("tvGGListExpanding"), e, LangStr(1475, QStringLiteral("The codes could not be shown")));
  }
}

void TabCodes::reload(const QString& selectName) {
  const int platform = chosenPlatform();
  if (platform <= 0 || !MainDB) return;  // no catalogue open: nothing to list
  // selectName names the node to select after the fill; by default none is named.
  if (codesMode())
    ShowGG(platform, selectName);
  else
    ShowSecrets(platform, selectName);
}

void TabCodes::cbbGGTypeSelect() {
  // In secrets mode translation is on at once, because a fragment can be selected; in codes mode
  // it waits until a code is rendered.
  setTranslateEnabled(!codesMode());
  m_tvGGList->setRootIsDecorated(codesMode());
  reload();
}

void TabCodes::cbbGGPlatformSelect() {
  // The old search text is cleared so that the new platform's list is not filtered by it.
  m_edtGGSearch->clear();
  reload();
  // Translation is offered only when the fill produced rows.
  setTranslateEnabled(m_tvGGList->topLevelItemCount() > 0);
}

void TabCodes::btnGGSearchClick() {
  if (m_cbbGGPlatform->currentIndex() < 0) {
    ShowMsg(LangStr(164, QStringLiteral("Select system")), LangStr(165, QStringLiteral("Codes and secrets")),
            MB_ICONINFORMATION);
    return;
  }
  reload();
}

void TabCodes::pmGGPopup() {
  auto* title = FindNamedAs<QAction>(this, QStringLiteral("mnuGGTitle"));
  QTreeWidgetItem* top = CodesTree::topOf(selectedNode());
  // The title item names the selected node's top-level node, or a generic word when nothing is
  // selected.
  title->setText(top ? top->text(0) : LangStr(484, QStringLiteral("Title")));
}

void TabCodes::pmWBClipPopup() {
  auto* copy = FindNamedAs<QAction>(this, QStringLiteral("mnuGGCopy"));
  auto* translate = FindNamedAs<QAction>(this, QStringLiteral("mnuTranslate"));
  const QString page = services()->currentPageName();
  if (page == objectName()) {
    // Copy shows only when the selection is not blank; translate also needs a language other than
    // en-US.
    const bool selected = !m_wbGG->textCursor().selectedText().trimmed().isEmpty();
    copy->setVisible(selected);
    translate->setVisible(selected && translationOffered());
  } else if (page == QLatin1String("tsOnline")) {
    QTextBrowser* chat = m_chatView;
    copy->setVisible(chat && !chat->textCursor().selectedText().trimmed().isEmpty());
    translate->setVisible(false);
  }
}

void TabCodes::mnuGGCopyClick(int tag) {
  if (tag == 1) {
    if (auto* b = FindNamedAs<QToolButton>(this, QStringLiteral("btnTranslate"))) b->click();
    return;
  }
  QTextBrowser* view = m_wbGG;
  // The chat view is used only while this page is not current and the chat view still exists;
  // otherwise the codes page is copied.
  if (!isCurrentPage() && m_chatView) view = m_chatView;
  view->copy();
}

void TabCodes::shareCopyMenu(QTextBrowser* view) {
  m_chatView = view;
  if (!view) return;
  QMenu* menu = m_pmWBClip;
  // The menu is the connection's context, so the connection ends with the menu. The point is
  // mapped from the viewport, because scroll areas report it there.
  connect(view, &QWidget::customContextMenuRequested, menu,
          [view, menu](const QPoint& p) { menu->popup(view->viewport()->mapToGlobal(p)); });
}

void TabCodes::btnTranslateClick(bool original) {
  try {
    if (original) {
      // The original text comes back by rendering the node again.
      tvGGListChange(selectedNode());
      return;
    }
    QTreeWidgetItem* node = selectedNode();
    // m_translating allows only one request at a time.
    if (!node || m_translating) return;
    const bool codes = codesMode();
    QString sel, orig;
    if (codes) {
      if (!m_shownCode || CodesTree::levelOf(node) != 3) return;
      sel = CodeTranslateText(*m_shownCode);
    } else {
      // QTextCursor marks line breaks with the paragraph separator, so these become newlines
      // before the text is sent.
      sel = m_wbGG->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')).trimmed();
      if (sel.isEmpty()) {
        ShowMsg(LangStr(771, QStringLiteral("In secrets only a selected fragment can be translated")),
                LangStr(772, QStringLiteral("Translation")),
                MB_ICONWARNING);
        return;
      }
      // The whole secret text is kept so that the answer can replace the fragment inside it.
      orig = GetSecretText(*MainDB, CodesTree::refOf(node), m_tree->platform());
    }
    // Everything the request needs is copied now; the pool thread touches
    // no widget and hands its result back to this page, if it still exists.
    const TranslateOptions options = TranslateRequestOptions(sel, LanguageCode());
    // The generation and the node id let translationDone tell whether the page still shows this
    // node.
    const quint64 generation = m_tree->generation();
    const qint64 nodeId = CodesTree::refOf(node).id;
    m_translating = true;
    QPointer<TabCodes> self(this);
    QThreadPool::globalInstance()->start([self, options, generation, nodeId, codes, orig, sel] {
      TranslateResult r;
      // If the heartbeat fails, the request is skipped and the error reads no connection.
      if (OneBeat(true))
        r = RunTranslation(options);
      else
        r.error = QStringLiteral("no connection");
      // Queued on qApp, the callback runs on the main thread and drops the result if the page is
      // gone.
      QMetaObject::invokeMethod(
          qApp,
          [self, r, generation, nodeId, codes, orig, sel] {
            if (self) self->translationDone(generation, nodeId, codes, orig, sel, r.translation, r.error);
          },
          Qt::QueuedConnection);
    });
  } catch (const std::exception& e) {
    // The flag is cleared here because a throw in this method happens before the job starts.
    m_translating = false;
    ReportError(QStringLiteral("btnTranslateClick"), e, LangStr(1476, QStringLiteral("The text could not be translated")));
  }
}

void TabCodes::translationDone(quint64 generation, qint64 nodeId, bool codes, const QString& orig,
                               const QString& sel, const std::optional<QString>& translation,
                               const QString& error) {
  // The flag is cleared before any check, so even a stale answer frees the translate button.
  m_translating = false;
  try {
    QTreeWidgetItem* node = selectedNode();
    // The user moved on meanwhile: the answer belongs to a page no longer shown.
    if (!node || generation != m_tree->generation() || CodesTree::refOf(node).id != nodeId || codes != codesMode())
      return;
    QString fail = error;
    if (translation) {
      if (codes) {
        if (m_shownCode)
          if (const std::optional<CodePageData> t = TranslatedCode(*m_shownCode, *translation)) {
            WBLoadHTML(m_wbGG, BuildCodePage(*t, pageColour()));
            return;
          }
      } else {
        // The translated fragment is put in place of the selection inside the stored original
        // secret text.
        WBLoadHTML(m_wbGG, ReplaceInHtmlText(orig, sel, *translation).trimmed());
        return;
      }
      fail = QStringLiteral("the reply holds no translation");
    }
    // The page shows its original text again.
    tvGGListChange(node);
    // The error goes to the status line, not to a dialog.
    sMsg(LangStr(163, QStringLiteral("ERROR")) + QStringLiteral(": ") + fail);
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("btnTranslateClick"), e, LangStr(1476, QStringLiteral("The text could not be translated")));
  }
}

}  // namespace kv
