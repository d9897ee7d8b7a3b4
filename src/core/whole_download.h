#pragma once
// A download into a file that counts only when whole. The body goes through
// WholeFileWriter (the program's temporary name beside the file, every
// write's count compared, synced, renamed over the file), and it replaces
// the file only when every byte the server announced (Content-Length) was
// written and, for a picture, when it decodes. A refused reply, a transfer
// broken off, a full disk or a picture that does not decode leaves the file
// as it was (a cut leftover of an earlier run is replaced by the next whole
// download) and no temporary file behind. Any thread; the client serves
// one request at a time.
#include <QString>
#include <cstdint>

namespace kv {

class HttpClient;

// What a download must be besides whole.
enum class DownloadCheck : std::uint8_t {
  None,
  Picture,  // decodes as an image (covers and screenshots)
};

// How a download ended.
enum class DownloadOutcome : std::uint8_t {
  Ok,       // a 2xx reply whose whole body now stands under the file's name
  Refused,  // a reply that was not 2xx: nothing written
  Failed,   // broken off, cut short, not written whole or not a picture
};

struct WholeDownload {
  DownloadOutcome outcome = DownloadOutcome::Failed;
  QString reason;  // why it failed, in the user's language (NoSpaceText for a full disk)
  QString detail;  // the library's or the system's own words, for the log; may be empty
  bool ok() const { return outcome == DownloadOutcome::Ok; }
};

// GETs url into file through client (the shared client when null).
WholeDownload DownloadFileWhole(const QString& url, const QString& file, HttpClient* client = nullptr,
                                DownloadCheck check = DownloadCheck::None);

}  // namespace kv
