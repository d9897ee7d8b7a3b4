#pragma once
// CodeEditor: adds, edits and deletes the user's own cheat codes and game
// secrets on the codes tab, in the edit panels spnlGGEdit and spnlGGCode of
// grpGGCode. One handler serves btnAddGG, btnEditGG and btnDelGG (and the
// tree menu's items, which click them): in the view state they mean add,
// edit and delete; in the edit state add means save and edit means cancel.
// Writes go to the user's tables through code_store.h; after a save the tree
// is filled again and the entry selected. Owned by TabCodes; main thread.
#include <QObject>
#include <QString>

class QTreeWidgetItem;

namespace kv {

class TabCodes;

class CodeEditor final : public QObject {
  Q_OBJECT
 public:
  explicit CodeEditor(TabCodes* tab);

  // The shared click handler; button is btnAddGG, btnEditGG or btnDelGG.
  void btnGGClick(const QString& button);
  // The view state (true) or the edit state.
  void SetGGViewMode(bool view);
  bool inViewState() const;

 private:
  // What a click works on, collected before it acts.
  struct Click {
    bool codes = false;
    QString typeWord;
    int platform = 0;
    QString name, text, format, region, code, crc, serial, info;
    QTreeWidgetItem* node = nullptr;
    QString nodeText;
    qint64 id = 0;
    bool shipped = false;
    bool userOnShipped = false;
    int level = 0;
  };
  Click collect() const;
  void startEdit(const Click& c);
  void startAdd(const Click& c);
  void save(const Click& c);
  void saveCode(const Click& c);
  void saveSecret(const Click& c);
  void remove(const Click& c);
  // Fills the tree again and selects the entry named by the texts.
  void RefreshGGTree(const Click& c);
  QWidget* w(const char* name) const;
  void setFormat(const QString& format);
  void setRegion(const QString& region);
  void warnRequired(int number, const char* def);
  void warnExists();

  TabCodes* m_tab;
  bool m_editing = false;  // the edit state edits an entry (else it adds one)
};

}  // namespace kv
