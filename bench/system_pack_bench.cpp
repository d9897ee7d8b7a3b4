// The driver of system_pack_bench.sh: the database tab's jobs in a fresh app
// folder made from the schema, on the main thread, with a sink that keeps
// the times of the job's log lines.
//
//   system_pack_bench pack DIR LINK PATH
//     A system pack of NES (LINK and PATH as the table download holds them)
//     fetched by TDownloadThread in Clean mode into DIR/app, then the one
//     synchroniser run (fromDownload) that catalogues it. Prints
//       RESULT <download s> <install s> <sync s> <outcome> <games catalogued>
//     download: from the job's "Downloading" line to "Files received" (the
//     aria2c run); install: from there to "Complete" (unpacking, the test of
//     every archive, the move into the ROM folder).
//     KV_BENCH_TORRENT_OPTS sets the torrent options (Aria2Torrent).
//
//   system_pack_bench clear DIR N
//     N NES games (one games_7z and one games row each) with a cover in
//     IMAGES/BASE/NES/<game>/, cleared by TClearInfo (database rows, covers
//     and screenshots). Prints
//       RESULT <clear s> <rows left> <files left> <log lines> <bar updates>
//
//   system_pack_bench tree DIR N
//     Only the N cover folders, for the floor (rm -rf of the same tree).
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <memory>

#include "catalog_fixture.h"
#include "core/app_folders.h"
#include "core/catalog_db.h"
#include "core/database.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/heartbeat.h"
#include "core/ini_file.h"
#include "core/prepared_statement.h"
#include "workers/clear_info.h"
#include "workers/download_pack.h"
#include "workers/sync.h"

namespace {

// Keeps the time of the log lines that mark the job's steps.
class TimingSink final : public kv::FeedbackSink {
 public:
  QElapsedTimer clock;
  qint64 downloading = -1, received = -1, complete = -1;
  int logLines = 0, barCalls = 0;
  bool running = false;
  bool longTaskRunning() const override { return running; }
  void showErrorWindow(const QString& t) override { std::fprintf(stderr, "error window: %s\n", qPrintable(t)); }
  void addLogLine(const QString& line, bool) override {
    ++logLines;
    if (downloading < 0 && line.contains(QLatin1String("Downloading"))) downloading = clock.nsecsElapsed();
    if (line.contains(QLatin1String("Files received"))) received = clock.nsecsElapsed();
    if (line.contains(QLatin1String("Complete"))) complete = clock.nsecsElapsed();
    if (qEnvironmentVariableIsSet("KV_BENCH_VERBOSE"))
      std::fprintf(stderr, "%8.3f %s\n", clock.isValid() ? static_cast<double>(clock.nsecsElapsed()) / 1e9 : 0.0,
                   qPrintable(line));
  }
  void setInfoTitle(const QString&) override {}
  int messageBox(const QString& s, const QString&, int, bool) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(s));
    return kv::IDYES;
  }
  void setStatusText(const QString&) override {}
  void setDbVersionCaption(const QString&) override {}
  void setBar(int, int, int) override { ++barCalls; }
  void showControls(bool back) override { running = !back; }
  void requestClose() override {}
};

struct App {
  QString path;
  std::unique_ptr<kv::IniFile> ini;
  explicit App(const QString& dir) {
    QDir().mkpath(dir + QStringLiteral("/CFG"));
    QDir().mkpath(dir + QStringLiteral("/TEMP"));
    QDir().mkpath(dir + QStringLiteral("/DOWNLOADS"));
    path = kv::bench::MakeSchemaAppDir(dir, QStringLiteral(KV_SOURCE_DIR));
    kv::setAppDir(path);
    kv::MainDB = kv::OpenMainDB(path);
    ini = std::make_unique<kv::IniFile>(path + QStringLiteral("CFG/Default.ini"));
    kv::SettingsIni = ini.get();
  }
  ~App() {
    kv::SettingsIni = nullptr;
    delete kv::MainDB;
    kv::MainDB = nullptr;
  }
};

double seconds(qint64 ns) { return static_cast<double>(ns) / 1e9; }

int pack(TimingSink& sink, const QString& dir, const QString& link, const QString& path) {
  App app(dir);
  if (qEnvironmentVariableIsSet("KV_BENCH_TORRENT_OPTS"))
    kv::SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("Aria2Torrent"),
                                 qEnvironmentVariable("KV_BENCH_TORRENT_OPTS"));
  kv::MainDB->exec(QStringLiteral("INSERT INTO download(platform,link,path,info) VALUES(1,?,?,'')"), {link, path});
  kv::DownloadPackOptions o;
  o.platforms = {1};
  o.mode = kv::PackMode::Clean;
  o.startSync = false;  // started below, as the job starts it, and timed apart
  kv::TDownloadThread job(o, {});
  sink.clock.start();
  const kv::DownloadPackResult r = job.Execute();
  const qint64 jobEnd = sink.clock.nsecsElapsed();
  const int outcome = r.platforms.isEmpty() ? -1 : static_cast<int>(r.platforms.first().second);

  kv::SyncOptions sync = kv::ReadSyncOptions({}, false);
  sync.checkedPlatforms = {1};
  sync.fromDownload = true;
  QElapsedTimer t;
  t.start();
  auto run = kv::StartSync(sync);
  while (!run->done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  QCoreApplication::processEvents();
  const double syncS = seconds(t.nsecsElapsed());
  const int games = kv::MainDB->scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 1")).toInt();
  const qint64 received = sink.received >= 0 ? sink.received : jobEnd;
  const qint64 complete = sink.complete >= 0 ? sink.complete : jobEnd;
  std::printf("RESULT %.3f %.3f %.3f %d %d\n", seconds(received - std::max<qint64>(sink.downloading, 0)),
              seconds(complete - received), syncS, outcome, games);
  return outcome == static_cast<int>(kv::PackOutcome::Installed) ? 0 : 1;
}

QString gameName(int i) { return QStringLiteral("Game %1").arg(i, 6, 10, QLatin1Char('0')); }

// One folder per game with its cover, as the art tree holds them.
void makeArtTree(const QString& art, int n) {
  const QByteArray jpeg(2048, 'j');
  for (int i = 0; i < n; ++i) {
    const QString name = gameName(i);
    QDir().mkpath(art + name);
    QFile cover(art + name + QStringLiteral("/POS.jpg"));
    if (!cover.open(QIODevice::WriteOnly) || cover.write(jpeg) != jpeg.size()) qFatal("cannot write %s", qPrintable(name));
  }
}

int clear(TimingSink& sink, const QString& dir, int n) {
  App app(dir);
  kv::Database& db = *kv::MainDB;
  kv::BeginTrans();
  kv::PreparedStatement g(db, QStringLiteral("INSERT INTO games_7z(id,name,platform,size,[7z],pos) VALUES(?,?,1,10,0,1)"));
  kv::PreparedStatement f(db, QStringLiteral("INSERT INTO games(id,id_z7,name,platform,size,[7z]) VALUES(?,?,?,1,10,0)"));
  const QString art = app.path + QStringLiteral("IMAGES/BASE/NES/");
  for (int i = 0; i < n; ++i) {
    g.exec({i + 1, gameName(i)});
    f.exec({i + 1, i + 1, gameName(i) + QStringLiteral(".nes")});
  }
  kv::CommitTrans();
  makeArtTree(art, n);
  // Other platforms' rows stay.
  db.exec(QStringLiteral("INSERT INTO games_7z(name,platform,size,[7z]) VALUES('Zelda',2,10,0)"));

  kv::ClearInfoOptions o;
  o.platforms = {1};
  o.db = true;
  o.posScr = true;
  kv::TClearInfo job(o, {});
  sink.logLines = 0;
  sink.barCalls = 0;
  QElapsedTimer t;
  t.start();
  sink.clock.start();
  const kv::ClearInfoResult r = job.Execute();
  const double s = seconds(t.nsecsElapsed());
  const int rows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM games_7z WHERE platform = 1")).toInt() +
                   db.scalar(QStringLiteral("SELECT COUNT(*) FROM games WHERE platform = 1")).toInt();
  int files = 0;
  for (QDirIterator it(art, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++files;
  if (!r.ok || db.inTransaction()) std::fprintf(stderr, "clear failed: %s\n", qPrintable(r.error));
  std::printf("RESULT %.3f %d %d %d %d\n", s, rows, files, sink.logLines, sink.barCalls);
  return r.ok && rows == 0 && files == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  TimingSink sink;
  kv::setFeedbackSink(&sink);
  kv::HeartBeat.Online = false;  // the synchroniser downloads nothing
  const QStringList args = qapp.arguments();
  if (args.size() == 5 && args.at(1) == QLatin1String("pack")) return pack(sink, args.at(2), args.at(3), args.at(4));
  if (args.size() == 4 && args.at(1) == QLatin1String("clear")) return clear(sink, args.at(2), args.at(3).toInt());
  if (args.size() == 4 && args.at(1) == QLatin1String("tree")) {
    makeArtTree(args.at(2) + QLatin1Char('/'), args.at(3).toInt());
    return 0;
  }
  std::fprintf(stderr, "usage: %s pack DIR LINK PATH | clear DIR N | tree DIR N\n", argv[0]);
  return 2;
}
