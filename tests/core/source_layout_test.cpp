// The program's sources keep their floors: every include points down
// (app -> ui -> workers/media -> core -> version), no file below the window
// code uses a widget, and only the start-up code and the main window itself
// include the main window's header; its parts get what they need when it
// creates them.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// The checks walk the program's own sources, located through KV_SOURCE_DIR.
const QString kSrc = QStringLiteral(KV_SOURCE_DIR "/src");

struct Include {
  QString file;  // relative to src/
  int line;
  QString target;  // as written between the quotes or brackets
  bool system;     // <...>
};

// Records each #include of every .h and .cpp under src with its 1-based line; files that cannot be
// opened are skipped. The pattern allows blanks around '#', captures the opening bracket or quote
// and the path, and accepts either closing mark.
std::vector<Include> programIncludes() {
  static const QRegularExpression re(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
  std::vector<Include> out;
  QDirIterator it(kSrc, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    // Drops src and its slash, so a path reads like ui/main_form.cpp.
    const QString rel = path.mid(kSrc.size() + 1);
    int n = 0;
    while (!f.atEnd()) {
      ++n;
      const auto m = re.match(QString::fromUtf8(f.readLine()));
      if (m.hasMatch()) out.push_back({rel, n, m.captured(2), m.captured(1) == QLatin1String("<")});
    }
  }
  return out;
}

// First path segment; for a file directly in src this is the file name itself, which no rule
// lists.
QString folderOf(const QString& rel) { return rel.section(QLatin1Char('/'), 0, 0); }

QString where(const Include& i) {
  return QStringLiteral("%1:%2 includes %3").arg(i.file).arg(i.line).arg(i.target);
}

TEST(SourceLayout, EveryIncludePointsDownTheFloors) {
  // What each folder may include besides itself.
  const QMap<QString, QSet<QString>> below{
      {QStringLiteral("version"), {}},
      {QStringLiteral("core"), {QStringLiteral("version")}},
      {QStringLiteral("workers"), {QStringLiteral("core"), QStringLiteral("version")}},
      {QStringLiteral("media"), {QStringLiteral("core"), QStringLiteral("version")}},
      {QStringLiteral("ui"),
       {QStringLiteral("workers"), QStringLiteral("media"), QStringLiteral("core"), QStringLiteral("version")}},
      {QStringLiteral("app"),
       {QStringLiteral("ui"), QStringLiteral("workers"), QStringLiteral("media"), QStringLiteral("core"),
        QStringLiteral("version")}},
  };
  const auto includes = programIncludes();
  // Guards against a wrong source path, where an empty scan would find nothing wrong and pass.
  ASSERT_GT(includes.size(), 1000u) << "the sources were not found under " << kSrc.toStdString();
  QStringList wrong;
  for (const Include& i : includes) {
    // Only quoted includes with a folder part are judged; a bare "x.h" is taken as the same
    // folder, and folders outside the map are skipped on the next line.
    if (i.system || !i.target.contains(QLatin1Char('/'))) continue;
    const QString from = folderOf(i.file), to = folderOf(i.target);
    if (!below.contains(from) || !below.contains(to)) continue;
    // The same folder is always allowed; otherwise core including ui/... is reported, since core
    // lists only version.
    if (from != to && !below[from].contains(to)) wrong << where(i);
  }
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

TEST(SourceLayout, NothingBelowTheWindowCodeUsesWidgets) {
  // Whole-name match on angle-bracket includes, so <QWidget> and <QtWidgets/QLabel> are caught but
  // <QWidgetFoo> is not.
  static const QRegularExpression widgetHeader(QStringLiteral(
      R"(^(QtWidgets/.*|QWidget|QDialog|QMainWindow|QApplication|QMessageBox|QAbstractButton|QPushButton|QLabel|)"
      R"(QLineEdit|QComboBox|QCheckBox|QTableView|QTreeView|QTreeWidget|QListWidget|QMenu|QProgressBar|)"
      R"(QStatusBar|QTabWidget|QFileDialog|QSystemTrayIcon|QLayout|QBoxLayout|QVBoxLayout|QHBoxLayout)$)"));
  QStringList wrong;
  for (const Include& i : programIncludes()) {
    const QString from = folderOf(i.file);
    if (from == QLatin1String("ui") || from == QLatin1String("app")) continue;
    if (i.system && widgetHeader.match(i.target).hasMatch()) wrong << where(i);
  }
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

TEST(SourceLayout, OnlyTheStartAndTheWindowItselfIncludeTheMainWindow) {
  QStringList wrong;
  int seen = 0;
  for (const Include& i : programIncludes()) {
    if (i.system || i.target != QLatin1String("ui/main_form.h")) continue;
    ++seen;
    const bool start = folderOf(i.file) == QLatin1String("app");
    // Any ui/main_form*.cpp counts as the window itself.
    const bool itself = i.file.startsWith(QLatin1String("ui/main_form")) && i.file.endsWith(QLatin1String(".cpp"));
    if (!start && !itself) wrong << where(i);
  }
  // Fails if the header was never seen, which would otherwise let a rename pass unnoticed.
  EXPECT_GT(seen, 0) << "the main window's header was not found included anywhere";
  EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " files reach back into the main window:\n"
                               << wrong.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
