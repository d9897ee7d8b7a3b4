#pragma once
// TabCodes (tsGameGenie): cheat codes and game secrets of one platform. The
// upper group grpGGList holds the mode and platform lists, the search and
// the tree tvGGList; the lower group grpGGCode the page wbGG, the edit
// panels of the code editor and the button bar. Owns the pop-up menus pmGG
// and pmWBClip (shared with the chat page), the tree's filler and the code
// editor. It renders the selected node, loads deeper levels on expansion,
// finds the game selected on the main page and sends the translation
// request to the thread pool. The copy menu also serves the chat's message
// page, which the window hands over (shareCopyMenu). Owned by tpMain; main
// thread.
#include <QPointer>
#include <optional>

#include "core/code_texts.h"
#include "ui/tabs/tab_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class CodeEditor;
class CodesTree;

class TabCodes final : public TabPage {
  Q_OBJECT
 public:
  explicit TabCodes(WindowServices* services);
  ~TabCodes() override;
  void pageShown() override;

  // The game selected on the main page (title, platform id); SearchSecret
  // looks for it now and whenever the page is shown.
  void gameSelected(const QString& title, int platform);
  void gameUnselected();

  // Fill the tree for a platform; the node selected (and rendered), or null.
  QTreeWidgetItem* ShowSecrets(int platform, const QString& selectName);
  QTreeWidgetItem* ShowGG(int platform, const QString& selectName);
  void ShowGGLoading(bool done);
  // Selects the node of the game selected on the main page.
  void SearchSecret();
  // Renders the node (the selection's handler).
  void tvGGListChange(QTreeWidgetItem* node);
  // In the view state, the add, edit and delete buttons and their menu
  // items show what a click would do: add once a platform is chosen (an
  // empty tree too), edit and delete for a selected entry of the user's
  // (a format node is not edited).
  void syncEditButtons();
  // After the editor deleted nodes: with no node selected the page shows
  // no deleted entry; an empty tree gives way to the "Empty" label.
  void nodesDeleted();

  bool codesMode() const;
  // The platform id of cbbGGPlatform's item, 0 when none is chosen.
  int chosenPlatform() const;
  QTreeWidgetItem* selectedNode() const;
  CodesTree* tree() const { return m_tree; }
  // The language's code says whether translation is offered.
  static bool translationOffered();
  // The copy menu pmWBClip opens over view (the chat's message page) too,
  // and copies its selection while the codes page is not the current page.
  void shareCopyMenu(QTextBrowser* view);

 private:
  void buildControls();
  void connectControls();
  void reload(const QString& selectName = QString());
  void tvGGListExpanding(QTreeWidgetItem* node);
  void cbbGGTypeSelect();
  void cbbGGPlatformSelect();
  void btnGGSearchClick();
  void pmGGPopup();
  void pmWBClipPopup();
  void mnuGGCopyClick(int tag);
  void btnTranslateClick(bool original);
  void translationDone(quint64 generation, qint64 nodeId, bool codes, const QString& orig, const QString& sel,
                       const std::optional<QString>& translation, const QString& error);
  void setTranslateEnabled(bool on);
  QString pageColour() const;

  CodesTree* m_tree = nullptr;
  CodeEditor* m_editor = nullptr;
  QTreeWidget* m_tvGGList = nullptr;
  QComboBox* m_cbbGGType = nullptr;
  QComboBox* m_cbbGGPlatform = nullptr;
  QLineEdit* m_edtGGSearch = nullptr;
  QToolButton* m_btnGGSearch = nullptr;
  QLabel* m_lblGGLoad = nullptr;
  QTextBrowser* m_wbGG = nullptr;
  QMenu* m_pmGG = nullptr;
  QMenu* m_pmWBClip = nullptr;
  QPointer<QTextBrowser> m_chatView;
  // The code rendered last (GGTranslateText is its purpose and note).
  std::optional<CodePageData> m_shownCode;
  bool m_translating = false;
  QString m_gameTitle;
  int m_gamePlatform = 0;
};

}  // namespace kv
