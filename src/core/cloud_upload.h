#pragma once
// The user's contribution to the shared online catalogue from the game
// editor: UploadCloud looks the game up in cloud.gamesdb by its normalised
// name, inserts it or fills only the stored row's empty fields, and then,
// once the server has taken the record, sends the cover, back cover and
// screenshots with UploadArt as multipart forms to the maker's "/upload.php"
// and records in the row which of them arrived.
//
// CloudUploader is created by the game editor for one contribution and runs
// on the main thread (it blocks it, showing each step through the status
// callback, which lets window messages through). Everything sent to the
// database is bound; nothing here touches a widget.
#include <QString>
#include <functional>

#include "core/cloud_catalog.h"

namespace kv {

// The working values of one contribution, read from the editor.
struct CloudContribution {
  QString name;       // edtName, trimmed
  QString date;       // GetEditDate of the date boxes
  QString publisher;  // cbbPublisher, trimmed
  QString genre;      // edtGenre, trimmed
  QString players;    // cbbPlayers
  int platformId = 0;
  QString platformCode;
  QString artFolder;  // AppDir + "IMAGES/BASE/" + code + "/" + caption + "/"
  QString region;     // cbbCoverRegion: "US", "EU" or "JP"
  bool hasItem = false;  // the editor has its game row
  qint64 gameId = 0;
  bool ownRate = false;  // chkMyRate: the user's own rating instead of irate
};

enum class CloudOutcome : int { MissingFields, Added, Updated, AlreadyFilled, NoItem, Failed };

class CloudUploader final {
 public:
  using Status = std::function<void(const QString&)>;
  CloudUploader(CloudContribution c, Status status);

  // The whole contribution. Failures (connection, SQL, HTTP) are logged as
  // "UploadCloud: " + reason and give Failed.
  CloudOutcome UploadCloud(const CloudParams& params);
  // One picture of the art folder as a multipart form; true on the reply
  // "1", false when the file is missing or the reply is anything else.
  // Throws CloudError when no reply arrives.
  bool UploadArt(const QString& file);
  // Every screenshot of the art folder (POS.jpg and POS_BACK.jpg left out);
  // returns the number of attempts.
  int uploadScreenshots();

  // The look-up key and the local rating the last run used.
  QString rating() const { return m_rating; }

 private:
  void status(const QString& text) const;
  QString localRating() const;

  CloudContribution m_c;
  Status m_status;
  QString m_reg;  // the "reg" field of the next form
  QString m_rating;
};

}  // namespace kv
