// The art panel in the running program, with the error window opening for
// real: a cover that cannot be shown (an empty file, another kind of picture
// under the name "POS.jpg", bytes that are no picture) clears the large
// picture before the error is reported, so the previous game's cover is
// never left on screen behind it, and the panel offers no screenshots.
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

TEST_F(ArtWindowTest, ACoverThatCannotBeShownClearsThePanel) {
  const struct {
    const char* game;
    QByteArray cover;
  } cases[] = {
      {"Empty Cover", QByteArray()},
      {"Png Cover", pictureBytes("PNG")},
      {"Text Cover", QByteArray("not a picture at all")},
  };
  {
    Database db(root() + QStringLiteral("DB/GAMES.DB"));
    QStringList games{QStringLiteral("Contra")};
    for (const auto& c : cases) games << QLatin1String(c.game);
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
  for (const auto& c : cases) writeFile(nes + QLatin1String(c.game) + QStringLiteral("/POS.jpg"), c.cover);

  start();
  page("tsMain");
  auto* imgArt = named<ImageLabel>("imgArt");
  auto* games = named<QTableView>("lvGames");
  // What the user sees while the error window is open, and its text.
  QStringList errors;
  bool pictureBehindError = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible() || d->objectName() != QLatin1String("frmError")) continue;
      pictureBehindError = pictureBehindError || imgArt->hasImage();
      auto* memo = d->findChild<QPlainTextEdit*>();
      errors << (memo ? memo->toPlainText() : QString());
      d->accept();
    }
  });
  watch.start(20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game);
    clickRow(games, rowOf(QStringLiteral("Contra")));
    ASSERT_TRUE(waitUntil([&] { return imgArt->hasImage(); }));
    ASSERT_TRUE(named<QWidget>("btnImgNext")->isEnabled());
    errors.clear();
    pictureBehindError = false;
    clickRow(games, rowOf(QLatin1String(c.game)));
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith(QLatin1String("ShowArtProc: "))) << errors.first().toStdString();
    EXPECT_FALSE(pictureBehindError) << "the previous game's cover stayed behind the error window";
    EXPECT_FALSE(imgArt->hasImage());
    EXPECT_FALSE(named<QWidget>("btnImgNext")->isEnabled());
  }
  watch.stop();
}
