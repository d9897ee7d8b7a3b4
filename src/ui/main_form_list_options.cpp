/*
 * Builds a ListOptions whose members are callables that look up named controls of the main window
 * each time they run. Every read therefore returns the control's current state rather than a copy
 * taken when the options were built.
 */
#include "ui/main_form_list_options.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "ui/control_kinds.h"
#include "ui/models/file_list_model.h"

namespace kv {

namespace {

// A box's state; def when the window has no such box.
ListOptions::Flag box(QWidget* window, const char* name, bool def = false) {
  // Capturing a QPointer leaves no dangling pointer once the window is destroyed. The button is
  // looked up by object name on every call, and a missing button yields def.
  return [window = QPointer<QWidget>(window), name, def] {
    const auto* b = FindNamedAs<QAbstractButton>(window.data(), QLatin1String(name));
    return b ? b->isChecked() : def;
  };
}

}  // namespace

ListOptions WindowListOptions(QWidget* window) {
  const FileListOptions files;
  ListOptions o;
  o.logSearch = box(window, "chkLogSearch");
  o.logSearchBySystem = box(window, "chkLogSearchSep");
  o.clearSearch = box(window, "chkClearSearch");
  o.stepSearch = box(window, "chkStepSearch");
  o.autoSizeFirstColumn = box(window, "chkAutoSizeCol");
  // These three file-list boxes fall back to FileListOptions' own defaults (size and rate shown,
  // bytes not), so a window without them matches the file model's starting state.
  o.showSize = box(window, "chkShowSize", files.showSize);
  o.showBytes = box(window, "chkShowByte", files.showByte);
  o.showRate = box(window, "chkRate", files.showRate);
  o.ownRating = box(window, "chkMyRate");
  o.catalogAllSystems = box(window, "chkCatShowAllSys");
  o.catalogExpand = box(window, "chkCatExpand");
  o.catalogRegionOrder = [window = QPointer<QWidget>(window)] {
    const auto* c = FindNamedAs<QComboBox>(window.data(), QStringLiteral("cbbCatRegSort"));
    return c ? c->currentText() : QString();
  };
  o.hexEditor = [window = QPointer<QWidget>(window)] {
    const auto* e = FindNamedAs<QLineEdit>(window.data(), QStringLiteral("edtHex"));
    return e ? e->text() : QString();
  };
  return o;
}

}  // namespace kv
