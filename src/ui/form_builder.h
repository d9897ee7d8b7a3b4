#pragma once
// Small helpers that create a named control with its design-time state, so
// that the pages read as a list of their controls. Each helper sets the
// object name and, where given, the Tag; the caller places the control in a
// layout. Main thread only.
#include <QString>
#include <QStringList>
#include <vector>

class QAction;
class QComboBox;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace kv {

class ImageLabel;

constexpr int kNoTag = -1;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int tag = kNoTag);
// A small button that shows a short caption or an icon.
QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& text, int tag = kNoTag);
QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, bool checked = false,
                     int tag = kNoTag);
QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& text, bool checked = false,
                        int tag = kNoTag);
QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items = {}, int index = -1,
                     bool editable = false);
// A combo box of the standard colours (the settings keep their VCL names).
QComboBox* MakeColorCombo(QWidget* parent, const char* name, int index);
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text = {});
QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max, int value, int tag = kNoTag);
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name);
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text);
ImageLabel* MakeImage(QWidget* parent, const char* name, int tag = kNoTag);
QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& title);
QFrame* MakePanel(QWidget* parent, const char* name);
// A report list with the given column captions (no header when empty).
QTreeWidget* MakeReportList(QWidget* parent, const char* name, const QStringList& columns);
QSlider* MakeTrackBar(QWidget* parent, const char* name, int min, int max, int position);
QProgressBar* MakeProgressBar(QWidget* parent, const char* name);
QTextBrowser* MakeWebView(QWidget* parent, const char* name);
QMenu* MakePopup(QWidget* owner, const char* name);
QAction* MakeItem(QMenu* menu, const char* name, const QString& text, int tag = kNoTag);
QMenu* MakeSubmenu(QMenu* menu, const char* name, const QString& text, int tag = kNoTag);

// The standard colour list: VCL names and their colours, in list order.
struct StandardColor {
  const char* name;
  unsigned rgb;
};
const std::vector<StandardColor>& StandardColors();

}  // namespace kv
