#pragma once
// TRateForm: the rating window. A row of eleven stars, 0 to 5 in half
// steps; hovering a star colours it and the stars left of it, a click rates
// every selected row of the list it was opened for (one transaction) and
// closes the window; any close sets the stop flag, which also ends a rating
// batch still running. Created by ShowRateForm (owned by the main window),
// shown modally and freed when closed; main thread only.
#include <QDialog>
#include <QString>
#include <QVector>

namespace kv {

class ImageLabel;

// One selected row: its record id and caption.
struct RateRow {
  QString id;
  QString name;
};

class TRateForm final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kStars = 11;

  explicit TRateForm(QWidget* parent = nullptr);

  // The rows the click rates; myRate: the own-rating option is ticked;
  // archiveView: the archive view is selected (the file list is then the
  // list refilled after a file is rated).
  void setTargets(QVector<RateRow> rows, bool myRate, bool archiveView);

  // True: rate the archive entries of the game list; false: single files.
  bool b = false;

  void imgStarMouseEnter(int index);
  void FormMouseLeave();
  void imgStarClick(int index);
  ImageLabel* star(int index) const { return m_stars.value(index); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  QVector<ImageLabel*> m_stars;
  QVector<RateRow> m_rows;
  bool m_myRate = false;
  bool m_archiveView = true;
};

}  // namespace kv
