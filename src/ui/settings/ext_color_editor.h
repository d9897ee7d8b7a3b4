#pragma once
// ExtColorEditor: the editor of the file-extension highlight rules on the
// view options page (group grpExtColor): add a rule (edtExtColor,
// cbbExtColorColor, chkExtColorBold, btnExtColor), edit or delete the
// selected one through lbExtColor's pop-up menu, each line drawn in its
// rule's colour and weight. The rules (ExtColors) and [settings] extcolor
// always hold the same rules in the list's order. Created and connected by
// TMainForm, over the controls under the window's root widget; main thread
// only.
#include <QObject>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QWidget;

namespace kv {

// One rule, "extension|colour|y" (or "n"): empty when the extension is empty
// or either part holds "|" or "*", which would break the stored list.
QString MakeExtColorRule(const QString& extension, const QString& colour, bool bold);
// The stored list (rules joined by "*") and back; empty rules are dropped.
QString JoinExtColors(const QStringList& rules);
QStringList SplitExtColors(const QString& stored);
// Gives btnExtColor its look for adding a rule (image index 19): the add
// picture, not the list's picture 19, which is the cancel cross elsewhere.
void ShowExtColorAddButton(QAbstractButton* button);

class ExtColorEditor final : public QObject {
  Q_OBJECT
 public:
  // root: the main window (the parent of this object).
  explicit ExtColorEditor(QWidget* root);
  void connectControls();

  void btnExtColorClick();
  void mnuExtColorClick(QObject* item);
  // The list refilled from ExtColors, each line in its rule's looks.
  void fillList();

 Q_SIGNALS:
  // The game and file lists are to be drawn again.
  void listsRepaint();

 private:
  template <typename T>
  T* named(const char* name) const;
  void store();
  void endEdit();

  QWidget* m_root;
  int m_editing = -1;  // index of the rule being edited, -1 when adding
};

}  // namespace kv
