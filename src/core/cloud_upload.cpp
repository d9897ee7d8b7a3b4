/*
 * Sends one user contribution to the shared catalogue. UploadCloud connects, finds the game by its
 * look-up key, and either inserts a new gamesdb row or fills the stored row's blank columns. It
 * then uploads pictures through UploadArt and writes into the row which ones arrived. m_reg is
 * shared between steps: it is the "reg" field of the next form. It must be set to the region
 * before a cover goes, because uploadScreenshots leaves it at SCR. Any exception inside
 * UploadCloud is reported once and turned into Failed.
 */
#include "core/cloud_upload.h"

#include <QDir>
#include <QFileInfo>

#include "core/catalog_db.h"
#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/server_urls.h"

namespace kv {

CloudUploader::CloudUploader(CloudContribution c, Status status) : m_c(std::move(c)), m_status(std::move(status)) {}

void CloudUploader::status(const QString& text) const {
  if (m_status) m_status(text);
}

bool CloudUploader::UploadArt(const QString& file) {
  const QString path = m_c.artFolder + file;
  // A missing file is not an error; the caller just records no picture for it.
  if (!QFileInfo::exists(path)) return false;
  HttpClient client;
  SetupIdHTTP(client);
  QList<FormPart> parts;
  parts.append({QStringLiteral("reg"), m_reg.toUtf8(), {}});
  // Screenshots carry no "back" field and get no status line here; uploadScreenshots shows its
  // own.
  if (m_reg != QLatin1String("SCR")) {
    // "_BACK" is matched with its case, so POS_BACK.jpg counts as a back cover.
    if (file.contains(QLatin1String("_BACK"))) {
      parts.append({QStringLiteral("back"), QByteArrayLiteral("_BACK"), {}});
      status(LangStr(215, QStringLiteral("Loading back cover")));
    } else {
      status(LangStr(216, QStringLiteral("Loading cover")));
    }
  }
  parts.append({QStringLiteral("name"), m_c.name.toUtf8(), {}});
  parts.append({QStringLiteral("platform"), m_c.platformCode.toUtf8(), {}});
  parts.append({QStringLiteral("userfile"), {}, path});
  const HttpReply reply = client.postMultipart(MakerServerUrl() + QStringLiteral("/upload.php"), parts);
  // A transport failure throws and so ends the whole contribution in UploadCloud; a reply other
  // than "1" only gives false.
  if (!reply.error.isEmpty()) throw CloudError(QStringLiteral("upload of ") + file + QStringLiteral(": ") + reply.error);
  return reply.ok() && reply.body == "1";
}

int CloudUploader::uploadScreenshots() {
  m_reg = QStringLiteral("SCR");
  int count = 0;
  // Every .jpg of the folder, sorted by name regardless of case.
  const QStringList files =
      QDir(m_c.artFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QString& f : files) {
    const QString lower = f.toLower();
    if (lower == QLatin1String("pos.jpg") || lower == QLatin1String("pos_back.jpg")) continue;
    // The number shown is taken before counting, so the first screenshot reads "Loading screenshot
    // 0".
    status(LangStr(217, QStringLiteral("Loading screenshot")) + QLatin1Char(' ') + QString::number(count));
    ++count;
    // The result is not checked: count is the number of attempts, and that is what the screen
    // column receives.
    UploadArt(f);
  }
  return count;
}

QString CloudUploader::localRating() const {
  if (!MainDB) return QStringLiteral("0");
  const QString column = m_c.ownRate ? QStringLiteral("rate") : QStringLiteral("irate");
  QString r = MainDB->scalar(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM games_7z WHERE id = ?"),
                             {m_c.gameId})
                  .toString()
                  .trimmed();
  r.replace(QLatin1Char(','), QLatin1Char('.'));
  if (r.isEmpty()) r = QStringLiteral("0");
  return r;
}

CloudOutcome CloudUploader::UploadCloud(const CloudParams& params) {
  // Checked before connecting, so a missing field shows a warning and nothing is sent.
  if (m_c.name.isEmpty() || m_c.players.isEmpty() || m_c.genre.isEmpty()) {
    ShowMsg(LangStr(221, QStringLiteral("Fields \"Name\", \"Genre\", \"Number of players\" must be filled.")),
            LangStr(72, QStringLiteral("Attention")), MB_ICONWARNING);
    return CloudOutcome::MissingFields;
  }
  try {
    status({});
    CloudConnection db;
    // Opened before the hasItem test, so a connection failure is reported even without an item.
    // The connection closes when db leaves scope on any return or throw.
    db.open(params);
    if (!m_c.hasItem) return CloudOutcome::NoItem;
    m_rating = localRating();
    // A rating of 0, or one that is not a number, counts as not set.
    const bool ratingSet = m_rating.toDouble() != 0.0;
    m_reg = m_c.region;
    const std::optional<CloudRow> row = db.findByKey(m_c.platformId, CloudLookupKey(m_c.name));
    // The record goes first and the pictures only once the server has
    // taken it: a refused record (a value too long for its column, say)
    // leaves no pictures on the server without their record.
    if (!row) {
      // A new row starts with no cover regions and screen 0; those columns are filled only after
      // the uploads.
      db.exec(QStringLiteral("INSERT INTO gamesdb(name,year,publisher,genre,platform,cover,coverb,screen,players,rate)"
                             "VALUES(?,?,?,?,?,?,?,?,?,?)"),
              {m_c.name, m_c.date, m_c.publisher, m_c.genre, m_c.platformId, QVariant(), QVariant(), 0, m_c.players,
               m_rating});
      const qint64 id = db.lastInsertId();
      const QVariant cover = UploadArt(QStringLiteral("POS.jpg")) ? QVariant(m_c.region) : QVariant();
      m_reg = m_c.region;
      const QVariant back = UploadArt(QStringLiteral("POS_BACK.jpg")) ? QVariant(m_c.region) : QVariant();
      const int screens = uploadScreenshots();
      // The second write happens only when at least one picture arrived.
      if (!cover.isNull() || !back.isNull() || screens > 0)
        db.exec(QStringLiteral("UPDATE gamesdb SET cover = ?, coverb = ?, screen = ? WHERE platform = ? AND id = ?"),
                {cover, back, screens, m_c.platformId, id});
      status(LangStr(220, QStringLiteral("Information added")));
      return CloudOutcome::Added;
    }
    QStringList sets;
    QVector<QVariant> values;
    // Only columns stored blank are filled; a stored value is never overwritten.
    auto fillEmpty = [&](const QString& stored, const QString& local, const char* column) {
      if (stored.trimmed().isEmpty() && !local.isEmpty()) {
        sets << QLatin1String(column) + QStringLiteral(" = ?");
        values << local;
      }
    };
    fillEmpty(row->year, m_c.date, "year");
    fillEmpty(row->publisher, m_c.publisher, "publisher");
    fillEmpty(row->genre, m_c.genre, "genre");
    fillEmpty(row->players, m_c.players, "players");
    // A stored rate of 0, or one that is not a number, is replaced when a local rating is set.
    if (row->rate.trimmed().toDouble() == 0.0 && ratingSet) {
      sets << QStringLiteral("rate = ?");
      values << m_rating;
    }
    // Runs the UPDATE of the columns gathered so far; false when there were none.
    const auto update = [&] {
      if (sets.isEmpty()) return false;
      values << m_c.platformId << row->id;
      db.exec(QStringLiteral("UPDATE gamesdb SET ") + sets.join(QStringLiteral(", ")) +
                  QStringLiteral(" WHERE platform = ? AND id = ?"),
              values);
      sets.clear();
      values.clear();
      return true;
    };
    // The text columns are written before any picture goes up.
    bool changed = update();
    // cover and coverb list, comma-separated, the regions that have a picture: stored "US" plus
    // region "EU" becomes "US,EU". A region already contained is skipped without an upload.
    auto addRegion = [&](const QString& stored, const QString& file, const char* column) {
      if (stored.contains(m_c.region)) return;
      m_reg = m_c.region;
      if (!UploadArt(file)) return;
      sets << QLatin1String(column) + QStringLiteral(" = ?");
      values << (stored.isEmpty() ? m_c.region : stored + QLatin1Char(',') + m_c.region);
    };
    addRegion(row->cover, QStringLiteral("POS.jpg"), "cover");
    addRegion(row->coverb, QStringLiteral("POS_BACK.jpg"), "coverb");
    const QString screen = row->screen.trimmed();
    // Screenshots go only when the row records none and 0.jpg exists in the folder.
    if ((screen.isEmpty() || screen == QLatin1String("0")) && QFileInfo::exists(m_c.artFolder + QStringLiteral("0.jpg"))) {
      const int n = uploadScreenshots();
      sets << QStringLiteral("screen = ?");
      values << n;
    }
    // update() stands first so it always runs; with changed first, a true value would skip it.
    changed = update() || changed;
    if (!changed) {
      status(LangStr(219, QStringLiteral("Record is already filled")));
      return CloudOutcome::AlreadyFilled;
    }
    status(LangStr(218, QStringLiteral("Information updated")));
    return CloudOutcome::Updated;
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("UploadCloud"), e,
                LangStr(1552, QStringLiteral("The record was not sent to the shared catalogue")));
    return CloudOutcome::Failed;
  }
}

}  // namespace kv
