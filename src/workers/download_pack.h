#pragma once
// TDownloadThread: the system-pack download of the database tab. For every
// chosen platform that has a pack (a row of the table download) it fetches
// the pack with aria2c (an "https:" archive, or a .torrent file or magnet
// link over BitTorrent), unpacks an HTTPS archive, checks that every game
// archive of the pack arrived whole, and only then puts the archives into
// the platform's ROM folder (the one the synchroniser scans) in the chosen
// mode and empties the platform's catalogue rows; at the end one
// synchroniser run (fromDownload) catalogues the new files. A pack that did
// not arrive whole leaves the ROM folder and the catalogue as they were.
//
// Gets a plain DownloadPackOptions built on the main thread, touches no
// widget (the tab's button and the automatic platform choice go through
// DownloadPackView, whose functions run on the main thread) and reports
// through the feedback routines. Runs on a reserved thread of the global
// pool; server paths and links are checked before they name a folder or
// reach aria2c.
#include <QRunnable>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>

#include "workers/sync.h"

namespace kv {

struct Aria2Result;

enum class PackMode : std::uint8_t {
  Clean,      // rbDownloadClean: the platform's ROM files and art go first
  Replace,    // rbDownloadReplace: files of the same name are replaced
  NoReplace,  // rbDownloadNoReplace: files of the same name are kept
};

struct DownloadPackOptions {
  QVector<int> platforms;       // ticked bold boxes of grpScarSys, in the group's order
  PackMode mode = PackMode::Clean;
  bool keepDownloads = false;   // chkDownloadNoDelete: copy, and keep DOWNLOADS
  SyncOptions sync;             // the run that follows (its platform lists set by the tab)
  bool startSync = true;        // tests of the download alone leave it out
};

struct DownloadPackView {
  std::function<void(bool enabled)> setButtonEnabled;  // btnDownload
  std::function<void()> autoSelect;                    // AutoSelSys when chkAutoSelSys is ticked
};

// What happened to one platform's pack.
enum class PackOutcome : std::uint8_t { Installed, NoPack, Refused, Failed, Aborted };

struct DownloadPackResult {
  QVector<QPair<int, PackOutcome>> platforms;
  bool aborted = false;
  bool syncStarted = false;
};

// A server path ("Dir\\Sub" or "Dir/Sub") as a relative folder path whose
// every component is a plain single name; empty when refused.
QString CheckedPackPath(const QString& path);
// The download ended well by its exit code: started, not stopped, code 0.
// The completion text in the output is not proof (a magnet that fetched
// only its metadata prints it too).
bool PackDownloadCompleted(const Aria2Result& run);
// A game archive of a pack that is usable: a non-empty file whose every
// member reads to its end with the checksums right (VerifyArchive).
bool PackArchiveIsWhole(const QString& file);

class TDownloadThread final : public QRunnable {
 public:
  TDownloadThread(DownloadPackOptions options, DownloadPackView view);
  void run() override;
  // The job on the calling thread.
  DownloadPackResult Execute();

 private:
  PackOutcome onePlatform(int id, int index);
  void syncAct(bool enabled);

  DownloadPackOptions m_options;
  DownloadPackView m_view;
};

// Starts the job on a reserved thread of the global pool.
void StartDownloadThread(DownloadPackOptions options, DownloadPackView view);

}  // namespace kv
