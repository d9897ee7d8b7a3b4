#pragma once
// The open dialog in which the user picks a picture from disk for a game's
// cover, back cover or screenshot (the game editor) or a collection's cover
// (the collection editor). It lists JPEG, PNG and GIF files whatever the
// letter case of their extension (".Jpg", ".JPEG" and ".jpeg" too), as the
// pictures users keep are named by cameras, scanners and other systems. Its
// own widget dialog, so that the same files show on every desktop. Modal;
// main thread.
#include <QString>

class QWidget;

namespace kv {

// The dialog's filter line: "JPG/PNG/GIF files (*.jpg *.jpeg *.png *.gif)".
QString PictureNameFilter();
// Opens the dialog (named objectName, so that it can be told apart) over
// owner and returns the file the user chose; empty when the user cancelled.
// Unattended runs (KV_NO_MODAL) open nothing and choose nothing.
QString ChoosePicture(QWidget* owner, const QString& objectName);

}  // namespace kv
