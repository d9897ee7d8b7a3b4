/*
 * Drives the add, edit and delete buttons of the codes tab, both for codes (a tree of game,
 * region, format and code) and for secrets, against the main catalog database. Each click first
 * reads the form and the selected node into a Click snapshot through collect, and the edit
 * button's image tells view mode from edit mode. startAdd and startEdit switch the form to edit
 * mode and fill its fields. A second Add click then saves through saveCode or saveSecret, while
 * Edit cancels. After each write the tree is rebuilt or patched, and SetGGViewMode(true) puts the
 * form back in view mode.
 */
#include "ui/dialogs/code_editor.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/code_store.h"
#include "core/feedback.h"
#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/tabs/codes_tree.h"
#include "ui/tabs/tab_codes.h"

namespace kv {

namespace {

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Gives the trimmed text of a line edit, plain text edit or combo box. Any other widget, or null,
// gives an empty string, so such a field reads as unfilled and fails the required checks.
QString textOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().trimmed();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText().trimmed();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().trimmed();
  return {};
}

// Combo boxes are left alone here; they are set through setFormat and setRegion.
void setFieldText(QWidget* w, const QString& s) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(s);
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setPlainText(s);
}

// HTML written into the text field when a secret is added, as a pattern of headers and a table to
// edit.
const QString kSample = QStringLiteral(
    "<h2>Header 1</h2>\r\n<h3>Header 2</h3>\r\n<table>\r\n<colgroup><col/><col/></colgroup>\r\n"
    "<thead><tr><th>Header cell 1</th><th>Header cell 2</th></tr></thead>\r\n"
    "<tbody><tr><td>Text cell 1</td><td>Text cell 2</td></tr></tbody>\r\n</table>");

}  // namespace

// Each of the three buttons passes its own object name, which btnGGClick compares to choose
// between add, edit and delete.
CodeEditor::CodeEditor(TabCodes* tab) : QObject(tab), m_tab(tab) {
  for (const char* n : {"btnAddGG", "btnEditGG", "btnDelGG"}) {
    const QString name = QLatin1String(n);
    connect(FindNamedAs<QToolButton>(tab, name), &QToolButton::clicked, this, [this, name] { btnGGClick(name); });
  }
}

// Every field is looked up by name in the tab on each use, through FindNamed and its per-root
// cache.
QWidget* CodeEditor::w(const char* name) const { return FindNamedAs<QWidget>(m_tab, QLatin1String(name)); }

// View mode gives the edit button image 15 and edit mode gives it 19 (see SetGGViewMode), so the
// image tells which mode the form is in.
bool CodeEditor::inViewState() const { return ImageIndex(w("btnEditGG")) == 15; }

// Matches case-insensitively. A format not yet listed is appended and chosen, while an empty one
// leaves index -1, so nothing is selected.
void CodeEditor::setFormat(const QString& format) {
  auto* c = qobject_cast<QComboBox*>(w("cbbGGFormat"));
  int i = c->findText(format, Qt::MatchFixedString);
  if (i < 0 && !format.isEmpty()) {
    c->addItem(format);
    i = c->count() - 1;
  }
  c->setCurrentIndex(i);
}

// An exact match is selected; otherwise the index goes to -1 and the text is still written into
// the edit field, so a region that is not listed is shown anyway.
void CodeEditor::setRegion(const QString& region) {
  auto* c = qobject_cast<QComboBox*>(w("cbbGGRegion"));
  const int i = c->findText(region, Qt::MatchExactly);
  c->setCurrentIndex(i);
  c->setEditText(region);
}

// Snapshot of the form and of the selected tree node, taken before any handler changes the fields.
// The node fields keep their defaults when nothing is selected.
CodeEditor::Click CodeEditor::collect() const {
  Click c;
  c.codes = m_tab->codesMode();
  c.typeWord = c.codes ? QLocale().toLower(LangStr(132, QStringLiteral("code"))) : LangStr(136, QStringLiteral("secret"));
  c.platform = m_tab->chosenPlatform();
  c.name = textOf(w("edtGGName"));
  c.text = textOf(w("mmoGGText"));
  c.format = textOf(w("cbbGGFormat"));
  c.region = textOf(w("cbbGGRegion"));
  c.code = textOf(w("mmoGGCode"));
  c.crc = textOf(w("edtGGCRC"));
  c.serial = textOf(w("edtGGSerial"));
  c.info = textOf(w("mmoGGInfo"));
  c.node = m_tab->selectedNode();
  if (c.node) {
    c.nodeText = c.node->text(0);
    const CodeRef ref = CodesTree::refOf(c.node);
    c.id = ref.id;
    c.shipped = ref.shipped;
    c.userOnShipped = ref.userOnShipped;
    c.level = CodesTree::levelOf(c.node);
  }
  return c;
}

void CodeEditor::btnGGClick(const QString& button) {
  try {
    const Click c = collect();
    const bool view = inViewState();
    if (button == QLatin1String("btnEditGG") && !view) {
      SetGGViewMode(true);  // cancel, whatever is selected
      return;
    }
    // Nothing happens until a platform is chosen.
    if (c.platform <= 0) return;
    // Adding needs no node: the first code of a platform, or of a search
    // that found nothing, starts a new game. Editing and deleting work on
    // the selected node.
    if (button == QLatin1String("btnAddGG")) {
      // From view mode, Add begins a new entry; in edit mode the same button saves. A save of an
      // existing entry needs its node still selected, so with m_editing set and no node the click
      // does nothing.
      if (view)
        startAdd(c);
      else if (!m_editing || c.node)
        save(c);
    } else if (!c.node) {
      return;
    } else if (button == QLatin1String("btnEditGG")) {
      // Reached only from view mode, because Edit in edit mode returned above.
      startEdit(c);
    } else if (button == QLatin1String("btnDelGG") && view) {
      remove(c);
    }
  } catch (const std::exception& e) {
    // Errors from collect, the database calls or the handlers are reported here instead of leaving
    // the slot.
    ReportError(QStringLiteral("btnGGClick"), e);
  }
}

void CodeEditor::SetGGViewMode(bool view) {
  auto* wbGG = w("wbGG");
  auto* btnAddGG = w("btnAddGG");
  auto* btnEditGG = w("btnEditGG");
  if (view) {
    // Leaving edit mode always clears the edit-of-existing flag. Entering it leaves the flag
    // alone, which is why startEdit and startAdd set it after calling this.
    m_editing = false;
    wbGG->show();
    w("spnlGGCode")->hide();
    btnEditGG->setToolTip(LangStr(126, QStringLiteral("Edit")));
    btnAddGG->setToolTip(LangStr(84, QStringLiteral("Add")));
    SetImageIndex(btnAddGG, 13);
    SetImageIndex(btnEditGG, 15);
    qobject_cast<QGroupBox*>(w("grpGGCode"))->setTitle(LangStr(132, QStringLiteral("Code")));
    // mmoGGCode and mmoGGInfo too: editing a game or region disabled them,
    // and the next code added needs them.
    for (const char* n : {"edtGGName", "btnEditGG", "cbbGGRegion", "cbbGGFormat", "edtGGSerial", "mmoGGText",
                          "edtGGCRC", "mmoGGCode", "mmoGGInfo"})
      w(n)->setEnabled(true);
    // Fields are cleared and the USA and GENIE defaults chosen, so every add starts from the same
    // form.
    for (const char* n : {"edtGGName", "edtGGSerial", "edtGGCRC", "mmoGGCode", "mmoGGInfo", "mmoGGText"})
      setFieldText(w(n), QString());
    setRegion(QStringLiteral("USA"));
    setFormat(QStringLiteral("GENIE"));
  } else {
    wbGG->hide();
    auto* label = qobject_cast<QLabel*>(w("lblGGText"));
    // Codes need the code panel and call their text the destination; secrets have only a name and
    // a text.
    if (m_tab->codesMode()) {
      label->setText(LangStr(133, QStringLiteral("Destination")) + QLatin1Char(':'));
      w("spnlGGCode")->show();
    } else {
      label->setText(LangStr(134, QStringLiteral("Text")) + QLatin1Char(':'));
      w("spnlGGCode")->hide();
    }
    // Images 18 and 19 mark edit mode, and 19 on the edit button is what inViewState reads as not
    // in view.
    SetImageIndex(btnAddGG, 18);
    SetImageIndex(btnEditGG, 19);
    btnEditGG->setToolTip(LangStr(135, QStringLiteral("Cancel")));
    btnEditGG->setEnabled(true);
  }
  w("spnlGGEdit")->setVisible(!view);
  // The tree and the filters stay locked while editing, so the selected node that a save relies on
  // cannot change under it.
  for (const char* n : {"tvGGList", "cbbGGType", "cbbGGPlatform", "edtGGSearch", "btnGGSearch"}) w(n)->setEnabled(view);
  w("btnDelGG")->setVisible(view);
  for (const char* n : {"btnTranslate", "btnTranslateOrig"}) w(n)->setVisible(view && TabCodes::translationOffered());
  // Back in view mode, the tab sets the edit buttons to suit the selected node.
  if (view) m_tab->syncEditButtons();
}

void CodeEditor::startEdit(const Click& c) {
  if (c.shipped) return;  // shipped entries are never changed
  qobject_cast<QGroupBox*>(w("grpGGCode"))->setTitle(LangStr(81, QStringLiteral("Editing")) + QStringLiteral(": ") + c.nodeText);
  SetGGViewMode(false);
  m_editing = true;
  w("btnAddGG")->setToolTip(LangStr(126, QStringLiteral("Edit")));
  // A secret keeps only a name and a text, both loaded by its id.
  if (!c.codes) {
    if (const std::optional<EditedSecret> s = LoadSecret(*MainDB, c.id)) {
      setFieldText(w("edtGGName"), s->name);
      setFieldText(w("mmoGGText"), s->text);
    }
    return;
  }
  // Only a code (level 3) edits its format, text and code. For other levels the format is
  // deselected and the code fields are disabled.
  if (c.level != 3) {
    qobject_cast<QComboBox*>(w("cbbGGFormat"))->setCurrentIndex(-1);
    for (const char* n : {"cbbGGFormat", "mmoGGText", "mmoGGCode", "mmoGGInfo", "edtGGCRC", "edtGGSerial", "cbbGGType"})
      w(n)->setEnabled(false);
  }
  // Levels follow the tree: 0 is a game, 1 a region under it, 2 a format and 3 a code. A format
  // node gets no fields of its own here.
  switch (c.level) {
    case 0:
      setRegion(QString());
      w("cbbGGRegion")->setEnabled(false);
      setFieldText(w("edtGGName"), c.nodeText);
      break;
    case 1:
      // The game name comes from the parent node and is locked, so only the region can change.
      setFieldText(w("edtGGName"), c.node->parent()->text(0));
      w("edtGGName")->setEnabled(false);
      setRegion(c.nodeText);
      w("cbbGGRegion")->setFocus();
      break;
    // The code's parents give its format, region and game from bottom to top, and the database
    // gives the rest by id.
    case 3: {
      QTreeWidgetItem* format = c.node->parent();
      setFieldText(w("mmoGGText"), c.nodeText);
      setFormat(format->text(0));
      setRegion(format->parent()->text(0));
      w("cbbGGRegion")->setEnabled(false);
      setFieldText(w("edtGGName"), format->parent()->parent()->text(0));
      w("edtGGName")->setEnabled(false);
      if (const std::optional<EditedCode> e = LoadCode(*MainDB, c.platform, c.id)) {
        setFieldText(w("mmoGGCode"), e->code);
        setFieldText(w("mmoGGInfo"), e->info);
        setFieldText(w("edtGGSerial"), e->serial);
        setFieldText(w("edtGGCRC"), e->crc);
        // The serial and CRC of a shipped game are shown, not changed.
        w("edtGGSerial")->setEnabled(!e->onShippedGame);
        w("edtGGCRC")->setEnabled(!e->onShippedGame);
      }
      break;
    }
    default:
      break;
  }
}

void CodeEditor::startAdd(const Click& c) {
  SetGGViewMode(false);
  // SetGGViewMode(false) leaves m_editing as it was, so the flag is cleared here to make the next
  // Add click an insert.
  m_editing = false;
  if (c.codes) {
    // The selected node's own text fills in its field but stays editable.
    if (c.level == 1) setRegion(c.nodeText);
    if (c.level == 2) setFormat(c.nodeText);
    // Adding from a code node copies the serial and CRC of that code's game.
    if (c.level == 3) {
      const auto [serial, crc] =
          GameSerialCrcOfCode(*MainDB, c.platform, {c.id, c.shipped, c.userOnShipped});
      setFieldText(w("edtGGSerial"), serial);
      setFieldText(w("edtGGCRC"), crc);
    }
    // A new code lands under the selected game, region and format.
    for (QTreeWidgetItem* n = c.node; n && n->parent(); n = n->parent()) {
      switch (CodesTree::levelOf(n)) {
        case 1:
          setFieldText(w("edtGGName"), n->parent()->text(0));
          w("edtGGName")->setEnabled(false);
          w("mmoGGText")->setFocus();
          break;
        case 2:
          setRegion(n->parent()->text(0));
          w("cbbGGRegion")->setEnabled(false);
          break;
        case 3:
          setFormat(n->parent()->text(0));
          w("cbbGGFormat")->setEnabled(false);
          break;
        default:
          break;
      }
    }
  } else {
    setFieldText(w("mmoGGText"), kSample);
  }
  qobject_cast<QGroupBox*>(w("grpGGCode"))->setTitle(LangStr(84, QStringLiteral("Add")) + QLatin1Char(' ') + c.typeWord);
  // Focus goes to the name unless a parent node locked it; in that case the region step has
  // already focused the text.
  if (w("edtGGName")->isEnabled()) w("edtGGName")->setFocus();
}

void CodeEditor::warnRequired(int number, const char* def) {
  ShowMsg(LangStr(number, QString::fromUtf8(def)), LangStr(72, QStringLiteral("Required fields")), MB_ICONWARNING);
}

void CodeEditor::warnExists() {
  ShowMsg(LangStr(138, QStringLiteral("This record already exists")), LangStr(139, QStringLiteral("Record exists")),
          MB_ICONWARNING);
}

void CodeEditor::save(const Click& c) {
  if (c.codes)
    saveCode(c);
  else
    saveSecret(c);
}

// Inserts when m_editing is false; otherwise it updates the selected node, with the work chosen by
// the node's level.
void CodeEditor::saveCode(const Click& c) {
  const CodeFields f{c.name, c.region, c.serial, c.crc, c.text, c.format, c.code, c.info};
  const QString edited = LangStr(137, QStringLiteral("Edited")) + QLatin1Char(' ') + c.typeWord + QStringLiteral(": ");
  if (!m_editing) {
    // An insert needs every field except serial, CRC and info.
    if (c.name.isEmpty() || c.text.isEmpty() || c.format.isEmpty() || c.region.isEmpty() || c.code.isEmpty()) {
      warnRequired(143, "\"Name\",\"Region\",\"Format\",\"Purpose\" and \"Code\" must be filled");
      return;
    }
    // With a game node selected, startAdd leaves the name free, so the name must be new to the
    // platform and a whole game is inserted along with its code.
    if (c.level == 0) {
      if (!GameNameIsNew(*MainDB, c.platform, c.name)) {
        warnExists();
        return;
      }
      InsertGameAndCode(*MainDB, c.platform, f);
      RefreshGGTree(c);
      SetGGViewMode(true);
      sMsg(LangStr(141, QStringLiteral("Added")) + QLatin1Char(' ') + c.typeWord + QStringLiteral(": ") + c.name);
      return;
    }
    // Under a region, format or code node the game already exists, and the code is added to it.
    AddCode(*MainDB, c.platform, f);
    RefreshGGTree(c);
    SetGGViewMode(true);
    sMsg(LangStr(142, QStringLiteral("Filled")) + QLatin1Char(' ') + c.typeWord + QStringLiteral(": ") + c.name);
    return;
  }
  switch (c.level) {
    case 0: {
      // A name equal to the old one under FoldName skips the uniqueness check and keeps the node's
      // text. An empty name is refused with the exists warning.
      const bool same = FoldName(c.nodeText) == FoldName(c.name);
      if (c.name.isEmpty() || !(same || GameNameIsNew(*MainDB, c.platform, c.name))) {
        warnExists();
        return;
      }
      RenameGame(*MainDB, c.platform, c.nodeText, c.name);
      SetGGViewMode(true);
      if (!same) c.node->setText(0, c.name);
      sMsg(edited + c.name);
      return;
    }
    case 1:
      if (c.region.isEmpty()) {
        warnRequired(143, "\"Name\",\"Region\",\"Format\",\"Purpose\" and \"Code\" must be filled");
        return;
      }
      // The old region is the node's text, and the game is its parent's text.
      ChangeRegion(*MainDB, c.platform, c.node->parent()->text(0), c.nodeText, c.region);
      c.node->setText(0, c.region);
      SetGGViewMode(true);
      sMsg(edited + c.name);
      return;
    case 3: {
      if (c.text.isEmpty() || c.format.isEmpty() || c.code.isEmpty()) {
        warnRequired(140, "\"Format\", \"Purpose\" and \"Code\" must be filled");
        return;
      }
      UpdateCode(*MainDB, c.platform, c.id, f);
      // A different format, compared through FoldName, moves the code, so the tree is rebuilt and
      // reselected. Otherwise the node is patched in place and the detail view refreshed.
      if (FoldName(c.node->parent()->text(0)) != FoldName(c.format)) {
        RefreshGGTree(c);  // the code moves to another format node
      } else {
        if (FoldName(c.nodeText) != FoldName(c.text)) c.node->setText(0, c.text);
        m_tab->tvGGListChange(c.node);
      }
      SetGGViewMode(true);
      sMsg(edited + c.name);
      return;
    }
    default:
      return;
  }
}

void CodeEditor::saveSecret(const Click& c) {
  if (c.name.isEmpty() || c.text.isEmpty()) {
    warnRequired(144, "\"Name\" and \"Text\" must be filled");
    return;
  }
  if (!m_editing) {
    if (!SecretNameIsNew(*MainDB, c.platform, c.name)) {
      warnExists();
      return;
    }
    AddSecret(*MainDB, c.platform, c.name, c.text);
    SetGGViewMode(true);
    RefreshGGTree(c);
    sMsg(LangStr(141, QStringLiteral("Added")) + QLatin1Char(' ') + c.typeWord + QStringLiteral(": ") + c.name);
    return;
  }
  // A secret may keep its own name; any other name must be new to the platform.
  const bool same = FoldName(c.nodeText) == FoldName(c.name);
  if (!same && !SecretNameIsNew(*MainDB, c.platform, c.name)) {
    warnExists();
    return;
  }
  UpdateSecret(*MainDB, c.id, c.name, c.text);
  SetGGViewMode(true);
  // With an unchanged name the node stays and its detail is refreshed; a new name rebuilds the
  // list through ShowSecrets with that name.
  if (same)
    m_tab->tvGGListChange(c.node);
  else
    RefreshGGTree(c);
  sMsg(LangStr(137, QStringLiteral("Edited")) + QLatin1Char(' ') + c.typeWord + QStringLiteral(": ") + c.name);
}

// Rebuilds the platform's tree and reselects the saved entry. ShowGG gives the game node, then
// region, format and text are looked up one level at a time, and a found node with no children
// becomes current. The walk stops at the first level not found.
void CodeEditor::RefreshGGTree(const Click& c) {
  if (!c.codes) {
    m_tab->ShowSecrets(c.platform, c.name);
    return;
  }
  QTreeWidgetItem* node = m_tab->ShowGG(c.platform, c.name);
  CodesTree* tree = m_tab->tree();
  for (const QString& text : {c.region, c.format, c.text}) {
    if (!node) return;
    node = tree->findChildText(node, text);
    if (node && node->childCount() == 0) tree->widget()->setCurrentItem(node);
  }
}

// Shipped nodes are never deleted. The user confirms first, and the prompt names the node's level.
void CodeEditor::remove(const Click& c) {
  if (c.shipped) return;
  CodesTree* tree = m_tab->tree();
  const QString what = quoted(c.nodeText);
  if (!c.codes) {
    if (ShowMsg(LangStr(88, QStringLiteral("Delete")) + QLatin1Char(' ') + c.typeWord + QLatin1Char(' ') + what,
                LangStr(150, QStringLiteral("Deleting")), MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    DeleteSecret(*MainDB, c.platform, c.id);
    tree->deleteNode(c.node);
    m_tab->nodesDeleted();
    sMsg(LangStr(149, QStringLiteral("Deleted")) + QLatin1Char(' ') + c.typeWord + QLatin1Char(' ') + what);
    return;
  }
  static const struct {
    int number;
    const char* def;
  } kinds[] = {{145, "all branch"}, {146, "region"}, {147, "format"}, {148, "code with purpose"}};
  // c.level indexes the four labels, 0 to 3.
  const QString kind = LangStr(kinds[c.level].number, QString::fromUtf8(kinds[c.level].def));
  if (ShowMsg(LangStr(88, QStringLiteral("Delete")) + QLatin1Char(' ') + kind + QLatin1Char(' ') + what,
              LangStr(88, QStringLiteral("Delete")), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  switch (c.level) {
    case 0:
      // An empty region deletes the whole game; level 1 passes the game from the parent node
      // together with the region to delete.
      DeleteGameOrRegion(*MainDB, c.platform, c.nodeText, QString());
      tree->deleteNode(c.node);
      break;
    case 1:
      DeleteGameOrRegion(*MainDB, c.platform, c.node->parent()->text(0), c.nodeText);
      tree->deleteBranch(c.node);
      break;
    case 2: {
      QTreeWidgetItem* region = c.node->parent();
      if (DeleteFormat(*MainDB, c.platform, region->parent()->text(0), region->text(0), c.nodeText)) {
        // Shipped codes of that format stay, and so does their node.
        tree->dropUserChildren(c.node);
        // Marking the node shipped makes startEdit and remove ignore it from now on, and its
        // buttons are turned off at once.
        CodeRef ref = CodesTree::refOf(c.node);
        ref.shipped = true;
        CodesTree::setRef(c.node, ref);
        w("btnDelGG")->setEnabled(false);
        w("btnEditGG")->setEnabled(false);
      } else {
        tree->deleteBranch(c.node);
      }
      break;
    }
    case 3:
      DeleteCode(*MainDB, c.platform, c.id);
      tree->deleteBranch(c.node);
      break;
    default:
      break;
  }
  // The tab is told of the deletion after any level.
  m_tab->nodesDeleted();
  sMsg(LangStr(149, QStringLiteral("Deleted")) + QLatin1Char(' ') + kind + QLatin1Char(' ') + what);
}

}  // namespace kv
