#pragma once
// The shared online catalogue: a MariaDB (MySQL) database "cloud" on the
// maker's server whose table gamesdb has the columns of the reference
// catalogue. CloudConnection opens one connection with the parameters of
// the settings (host, port, database, account, character set; time-outs on
// connect, read and write) and runs prepared statements only: every value
// that goes to the server is a bound parameter.
//
// A CloudConnection is used by one thread at a time (the scraper's worker,
// or the game editor on the main thread) and lives for one contribution or
// one scraper step. Errors are thrown as CloudError, whose text never holds
// the password.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>
#include <stdexcept>

struct st_mysql;

namespace kv {

class CloudError final : public std::runtime_error {
 public:
  explicit CloudError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Where and how to reach the shared catalogue.
struct CloudParams {
  QString host;
  int port = 3306;
  QString socket;         // a local socket instead of host:port, when set
  QString database;       // "cloud"
  QString user;
  QString password;       // never logged
  QString charset;        // "utf8"
  int timeoutSec = 10;    // connect, read and write
};

// The settings keys of the connection ([settings] of the profile; the
// shipped CFG/cloud.ini [cloud] holds the defaults).
inline constexpr const char* kCloudKeys[] = {"CloudServer", "CloudPort", "CloudDatabase",
                                             "CloudUser",   "CloudPassword", "CloudCharset"};
// Reads the parameters: the profile's [settings] first, then the shipped
// CFG/cloud.ini. Safe from any thread.
CloudParams CloudParamsFromSettings();

// One gamesdb row as the program reads it (every column as text; NULL is
// empty).
struct CloudRow {
  qint64 id = 0;
  QString name, year, publisher, genre, cname, cover, coverb, screen, players, rate;
};

// The look-up key of a typed name: lower case; "the" removed; ".", ",",
// "-", "/", ":" and "'" made blanks; "&" made "and"; " s " made a blank;
// double blanks folded.
QString CloudLookupKey(const QString& name);

class CloudConnection final {
 public:
  CloudConnection();
  ~CloudConnection();
  CloudConnection(const CloudConnection&) = delete;
  CloudConnection& operator=(const CloudConnection&) = delete;

  // Connects; throws CloudError with the server's reason (host and port
  // named, the password never).
  void open(const CloudParams& params);
  bool isOpen() const { return m_db != nullptr; }
  void close();

  // Runs a prepared statement with the values bound in order (QString as
  // UTF-8 text, integers, doubles, a null QVariant as NULL); returns the
  // rows of a SELECT, every column as text (NULL: a null QString).
  QVector<QVector<QString>> query(const QString& sql, const QVector<QVariant>& params = {});
  // The same for a statement without rows; returns the affected row count.
  qint64 exec(const QString& sql, const QVector<QVariant>& params = {});
  qint64 lastInsertId() const;

  // Every row of a platform (name, year, publisher, genre, cname, cover,
  // coverb, screen, players, rate).
  QVector<CloudRow> platformRows(int platform);
  // The first row of the platform whose normalised name is LIKE key.
  std::optional<CloudRow> findByKey(int platform, const QString& key);

 private:
  st_mysql* m_db = nullptr;
  QString m_where;  // "host:port" for messages
};

}  // namespace kv
