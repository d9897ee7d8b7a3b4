/*
 * Builds the row of star labels and turns hovering and clicking them into a rating. The event
 * filter passes each star's Enter event to imgStarMouseEnter, and leaving the window resets the
 * stars. A click writes index / 2 to every row given to setTargets, then closes the window. The
 * shared AbortFlag links the two halves: closeEvent and done set it, and the rating loop checks it
 * between rows.
 */
#include "ui/dialogs/rate_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/catalog_db.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/lang.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

constexpr int kStarPixels = 16;

// Star 0 is the empty star (no rating), odd stars half stars, even stars full ones.
QPixmap starPicture(int index) {
  // Example: index 3 picks kind 1, a half star, and index 4 picks kind 2, a full star.
  const int kind = index == 0 ? 0 : (index % 2 == 1 ? 1 : 2);
  const QPixmap strip = ListIcon(ImageList::Rate, kind).pixmap(ListIconSize(ImageList::Rate));
  // Only the top-left 16 by 16 pixels of the list icon are used.
  return strip.copy(0, 0, kStarPixels, kStarPixels);
}

// Example: index 7 gives "3.5", index 10 gives "5" and index 0 gives "0".
QString ratingText(int index) { return QString::number(index / 2.0, 'g', 2); }

}  // namespace

TRateForm::TRateForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmRate"));
  setWindowTitle(LangStr(775, QStringLiteral("Rate")) + QLatin1Char(':'));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 6, 6, 6);
  row->setSpacing(2);
  for (int i = 0; i < kStars; ++i) {
    auto* s = new ImageLabel(this);
    s->setObjectName(QStringLiteral("imgStar") + QString::number(i));
    s->setFixedPictureSize(kStarPixels + 4, kStarPixels + 4);
    s->setImage(starPicture(i));
    s->setCursor(Qt::PointingHandCursor);
    s->setToolTip(ratingText(i));
    SetTag(s, i);
    // At rest only the empty star is coloured, which is the state FormMouseLeave returns to.
    s->setGreyed(i != 0);
    s->setAttribute(Qt::WA_Hover, true);
    s->installEventFilter(this);
    connect(s, &ImageLabel::clicked, this, [this, i] { imgStarClick(i); });
    row->addWidget(s);
    m_stars << s;
  }
  // The window is fixed to the size of the eleven stars and their margins.
  setFixedSize(sizeHint());
}

void TRateForm::setTargets(QVector<RateRow> rows, bool myRate, bool archiveView) {
  m_rows = std::move(rows);
  m_myRate = myRate;
  m_archiveView = archiveView;
}

bool TRateForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter)
    if (const int i = m_stars.indexOf(static_cast<ImageLabel*>(watched)); i >= 0) imgStarMouseEnter(i);
  return QDialog::eventFilter(watched, event);
}

void TRateForm::imgStarMouseEnter(int index) {
  // Example: hovering star 6 colours stars 0 to 6 and greys stars 7 to 10.
  for (int k = 0; k < m_stars.size(); ++k) m_stars[k]->setGreyed(k > index);
}

void TRateForm::FormMouseLeave() {
  for (int k = 1; k < m_stars.size(); ++k) m_stars[k]->setGreyed(true);
  if (!m_stars.isEmpty()) m_stars[0]->setGreyed(false);
}

void TRateForm::leaveEvent(QEvent* event) {
  FormMouseLeave();
  QDialog::leaveEvent(event);
}

void TRateForm::imgStarClick(int index) {
  const QString v = ratingText(index);
  AbortFlag = false;
  const QString column = m_myRate ? QStringLiteral("rate") : QStringLiteral("irate");
  try {
    BeginTrans();
    for (const RateRow& r : std::as_const(m_rows)) {
      // Lets a close of the window be handled between rows. The close sets AbortFlag, and the loop
      // then stops before the next row.
      QApplication::processEvents();
      if (AbortFlag) break;
      const qint64 id = r.id.trimmed().toLongLong();
      // b picks the table. games_7z rows are matched by id and take the chosen column; games rows
      // are matched by id_z7 and name and always take rate.
      if (b) {
        MainDB->exec(QStringLiteral("UPDATE games_7z SET ") + column + QStringLiteral(" = ? WHERE id = ?"),
                     {index / 2.0, id});
        RefreshList(true);
      } else {
        MainDB->exec(QStringLiteral("UPDATE games SET rate = ? WHERE id_z7 = ? AND name = ?"), {index / 2.0, id, r.name});
        if (m_archiveView)
          RefreshListFiles(true);
        else
          RefreshList(true);
      }
      sMsg(LangStr(294, QStringLiteral("Rating set: %S1% for \"%S2%\""))
               .replace(QStringLiteral("%S1%"), v)
               .replace(QStringLiteral("%S2%"), r.name));
    }
    // The commit also runs after an abort, so the rows rated before it keep their rating.
    CommitTrans();
  } catch (const std::exception& e) {
    // Any failure undoes the whole batch.
    RollbackTrans();
    ReportCatalogWriteFailure(e, {}, QStringLiteral("imgStarClick"));
  }
  close();
}

void TRateForm::closeEvent(QCloseEvent* event) {
  AbortFlag = true;
  QDialog::closeEvent(event);
}

void TRateForm::done(int result) {
  // Escape and every other way out count as a close.
  AbortFlag = true;
  QDialog::done(result);
}

}  // namespace kv
