// The art panel in the running program: a cover that cannot be shown (an
// empty file, another kind of picture under the name "POS.jpg", bytes that
// are no picture) leaves the panel in its no-picture state, so the previous
// game's cover is never left on screen, and the panel offers no
// screenshots. No error window stops a user who goes over the list with the
// arrow keys: each such cover is logged once, however often it is passed.
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/database.h"
#include "support/test_files.h"
#include "ui/program_session.h"
#include "ui/widgets/image_label.h"

using namespace kv;
using namespace kv::test;

namespace {

QByteArray pictureBytes(const char* format) {
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(Qt::blue);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return out;
}

class ArtWindowTest : public ProgramSession {
 protected:
  // The error window is read and closed here, not by the session's watcher.
  bool awaitedDialog(const QDialog* d) const override { return d->objectName() == QLatin1String("frmError"); }
  int rowOf(const QString& caption) {
    auto* view = named<QTableView>("lvGames");
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (view->model()->index(r, 0).data().toString() == caption) return r;
    return -1;
  }
};

}  // namespace

TEST_F(ArtWindowTest, BrowsingPastCoversThatCannotBeShownLogsEachOnce) {
  const struct {
    const char* game;
    QByteArray cover;
  } cases[] = {
      {"Empty Cover", QByteArray()},
      {"Png Cover", pictureBytes("PNG")},
      {"Text Cover", QByteArray("not a picture at all")},
  };
  // Listed by name: Contra first, then the three, then Zeta with a cover.
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    QStringList games{QStringLiteral("Contra")};
    for (const auto& c : cases) games << QLatin1String(c.game);
    games << QStringLiteral("Zeta");
    int id = 1;
    for (const QString& name : games) {
      db.exec(QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z]) VALUES(?,?,1,100,1)"), {id, name});
      db.exec(QStringLiteral("INSERT INTO games(id,id_z7,name,platform,info,size,[7z]) VALUES(?,?,?,1,'',100,1)"),
              {id, id, name + QStringLiteral(".nes")});
      ++id;
    }
  }
  const QString nes = root() + QStringLiteral("IMAGES/BASE/NES/");
  writeFile(nes + QStringLiteral("Contra/POS.jpg"), pictureBytes("JPG"));
  writeFile(nes + QStringLiteral("Contra/0.jpg"), pictureBytes("JPG"));
  writeFile(nes + QStringLiteral("Zeta/POS.jpg"), pictureBytes("JPG"));
  for (const auto& c : cases) writeFile(nes + QLatin1String(c.game) + QStringLiteral("/POS.jpg"), c.cover);

  start();
  page("tsMain");
  auto* imgArt = named<ImageLabel>("imgArt");
  auto* games = named<QTableView>("lvGames");
  auto* log = named<QPlainTextEdit>("mmoLog");
  ASSERT_NE(log, nullptr);
  // Any error window that opens is counted and closed, and what the panel
  // showed behind it kept.
  QStringList errors;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible() || d->objectName() != QLatin1String("frmError")) continue;
      auto* memo = d->findChild<QPlainTextEdit*>();
      errors << (memo ? memo->toPlainText() : QString());
      d->accept();
    }
  });
  watch.start(20);
  auto logLinesOf = [&](const char* game) {
    return log->toPlainText().count(QStringLiteral("/NES/") + QLatin1String(game) + QStringLiteral("/POS.jpg"));
  };
  clickRow(games, rowOf(QStringLiteral("Contra")));
  ASSERT_TRUE(waitUntil([&] { return imgArt->hasImage(); }));
  games->setFocus();
  // Down over the three and on to Zeta, then back up to Contra, twice.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.game);
      QTest::keyClick(games, Qt::Key_Down);
      ASSERT_EQ(games->currentIndex().data().toString(), QLatin1String(c.game));
      ASSERT_TRUE(waitUntil([&] { return !imgArt->hasImage() && logLinesOf(c.game) >= 1; }))
          << log->toPlainText().toStdString();
      EXPECT_FALSE(named<QWidget>("btnImgNext")->isEnabled());
    }
    QTest::keyClick(games, Qt::Key_Down);
    ASSERT_EQ(games->currentIndex().data().toString(), QStringLiteral("Zeta"));
    ASSERT_TRUE(waitUntil([&] { return imgArt->hasImage(); }));
    for (int k = 0; k < 4; ++k) QTest::keyClick(games, Qt::Key_Up);
    ASSERT_EQ(games->currentIndex().data().toString(), QStringLiteral("Contra"));
    ASSERT_TRUE(waitUntil([&] { return imgArt->hasImage() && named<QWidget>("btnImgNext")->isEnabled(); }));
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  for (const auto& c : cases) {
    EXPECT_EQ(logLinesOf(c.game), 1) << c.game << "\n" << log->toPlainText().toStdString();
  }
  EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("ShowArtProc: "))) << log->toPlainText().toStdString();
  // The error log on disk holds the same lines, once each.
  const QString errorLog = QString::fromUtf8(readFile(root() + QStringLiteral("LOG/error.log")));
  for (const auto& c : cases)
    EXPECT_EQ(errorLog.count(QStringLiteral("/NES/") + QLatin1String(c.game) + QStringLiteral("/POS.jpg")), 1)
        << c.game << "\n" << errorLog.toStdString();
  watch.stop();
}
