#include "ui/dialogs/picture_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include "core/lang.h"

namespace kv {

namespace {

const char* const kExtensions[] = {"jpg", "jpeg", "png", "gif"};

}  // namespace

QString PictureNameFilter() {
  QStringList patterns;
  for (const char* e : kExtensions) patterns << QStringLiteral("*.") + QLatin1String(e);
  return QStringLiteral("JPG/PNG/GIF files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString ChoosePicture(QWidget* owner, const QString& objectName) {
  if (qEnvironmentVariableIsSet("KV_NO_MODAL")) return {};
  QFileDialog dlg(owner, LangStr(274, QStringLiteral("Select JPG, PNG, GIF files")));
  dlg.setObjectName(objectName);
  // A desktop's own dialog may match the patterns letter for letter: the
  // widget dialog matches them in any case, as the filter below asks.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::ReadOnly, true);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setNameFilter(PictureNameFilter());
  dlg.setFilter(dlg.filter() & ~QDir::CaseSensitive);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().constFirst();
}

}  // namespace kv
