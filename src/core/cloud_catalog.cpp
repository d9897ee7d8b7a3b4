/*
 * Reaches the shared catalogue through the MariaDB client functions that MariaDb() hands out.
 * CloudParamsFromSettings builds the parameters and open connects with them. query, exec,
 * platformRows and findByKey all go through one routine that prepares a statement, binds every
 * value and reads each result column back as text. The connection handle m_db is the only state:
 * it is null until open succeeds and null again after close. CloudLookupKey and kNormalisedName
 * must apply the same steps, or findByKey stops matching a typed name against the stored one.
 */
#include "core/cloud_catalog.h"

#include <memory>
#include <vector>

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/mariadb_library.h"

namespace kv {
namespace {

// The normalising expression of the look-up, applied to the name column
// inside the database: the same steps as CloudLookupKey, with double blanks
// folded three times.
const QString kNormalisedName = QStringLiteral(
    "REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE("
    "REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(LOWER(name),'the',' '),'.',' '),',',' '),'-',' '),':',' '),"
    "'/',' ')"
    ",'&','and'),'''',' '),' s ',' '),'  ',' '),'  ',' '),'  ',' ')");

// Deleter for StmtPtr, so the prepared statement is closed on every return and every throw of
// runStatement; a null handle is skipped.
struct StmtCloser {
  void operator()(MYSQL_STMT* s) const {
    if (s) MariaDb()->stmt_close(s);
  }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;

QString stmtError(MYSQL_STMT* s) { return QString::fromUtf8(MariaDb()->stmt_error(s)); }

// The server's or the client library's reason follows the address.
QString connectFailure(const QString& where, const QString& why) {
  // The language table's sentence carries %S% where the address goes, and the reason follows after
  // a colon.
  return LangStr(1114, QStringLiteral("cannot connect to the shared catalogue at %S%")).replace(QLatin1String("%S%"), where) +
         QStringLiteral(": ") + why;
}

}  // namespace

CloudParams CloudParamsFromSettings() {
  // Defaults come from the file shipped beside the program. A profile key wins over it when
  // SettingsIni exists; without SettingsIni the shipped value is used alone.
  IniFile shipped(AppDir() + QStringLiteral("CFG/cloud.ini"));
  auto read = [&](const char* key) {
    const QString k = QLatin1String(key);
    const QString def = shipped.ReadString(QStringLiteral("cloud"), k);
    return SettingsIni ? SettingsIni->ReadString(kSettings, k, def) : def;
  };
  CloudParams p;
  QString server = read("CloudServer").trimmed();
  // "host:port" or a host alone.
  const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
  // A port is taken from CloudServer only when at least one character comes before the last colon,
  // the value is not a socket path, and the text after the colon is a number. For example,
  // "name:3307" gives host "name" and port 3307, while "name:abc" is kept whole as the host.
  if (colon > 0 && !server.startsWith(QLatin1Char('/'))) {
    bool ok = false;
    const int port = server.mid(colon + 1).toInt(&ok);
    if (ok) {
      p.port = port;
      server.truncate(colon);
    }
  }
  // A leading slash marks a local socket path; host then stays empty and open connects through the
  // socket.
  if (server.startsWith(QLatin1Char('/')))
    p.socket = server;
  else
    p.host = server;
  bool ok = false;
  // CloudPort, when it is a positive number, overrides any port written into CloudServer;
  // otherwise the 3306 default or the CloudServer port stands.
  const int port = read("CloudPort").trimmed().toInt(&ok);
  if (ok && port > 0) p.port = port;
  p.database = read("CloudDatabase").trimmed();
  p.user = read("CloudUser").trimmed();
  // The password is the only value not trimmed, so blanks around it are kept.
  p.password = read("CloudPassword");
  p.charset = read("CloudCharset").trimmed();
  return p;
}

// "the" is removed inside words too, so "Other" becomes "o r". Trace for "The Legend: Zelda's":
// lowering and removing "the" gives " legend: zelda's". The colon and apostrophe become blanks,
// giving " legend  zelda s". " s " does not match at the end, and folding gives " legend zelda s",
// leading blank kept.
QString CloudLookupKey(const QString& name) {
  QString s = name.toLower();
  s.replace(QLatin1String("the"), QLatin1String(" "));
  for (const char* c : {".", ",", "-", "/", ":"}) s.replace(QLatin1String(c), QLatin1String(" "));
  s.replace(QLatin1String("&"), QLatin1String("and"));
  s.replace(QLatin1String("'"), QLatin1String(" "));
  s.replace(QLatin1String(" s "), QLatin1String(" "));
  while (s.contains(QLatin1String("  "))) s.replace(QLatin1String("  "), QLatin1String(" "));
  return s;
}

CloudConnection::CloudConnection() = default;

CloudConnection::~CloudConnection() { close(); }

// Can be called any number of times: the handle is cleared, so a later call finds nothing to
// close; open and the destructor both call it.
void CloudConnection::close() {
  if (m_db) MariaDb()->close(m_db);
  m_db = nullptr;
}

void CloudConnection::open(const CloudParams& p) {
  // m_where is set before the client library is even looked up, so every failure message below can
  // name the address.
  close();
  m_where = p.socket.isEmpty() ? p.host + QLatin1Char(':') + QString::number(p.port) : p.socket;
  QString missing;
  const MariaDbApi* api = MariaDb(&missing);
  // MariaDb reports through missing why the client library could not be used; that text becomes
  // the connect failure's reason.
  if (!api) throw CloudError(connectFailure(m_where, missing));
  MYSQL* db = api->init(nullptr);
  if (!db) throw CloudError(LangStr(1115, QStringLiteral("out of memory")));
  // A timeoutSec of 0 or less is sent as 1 second; the same value serves connect, read and write.
  const unsigned int timeout = static_cast<unsigned int>(qMax(1, p.timeoutSec));
  api->optionsv(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  api->optionsv(db, MYSQL_OPT_READ_TIMEOUT, &timeout);
  api->optionsv(db, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  const QByteArray charset = (p.charset.isEmpty() ? QStringLiteral("utf8") : p.charset).toUtf8();
  api->optionsv(db, MYSQL_SET_CHARSET_NAME, charset.constData());
  // No option file is read: the settings say everything.
  const QByteArray host = p.host.toUtf8(), user = p.user.toUtf8(), pass = p.password.toUtf8(),
                   database = p.database.toUtf8(), socket = p.socket.toUtf8();
  // With a socket the host goes as null; without one the socket goes as null and host and port are
  // used. Only data pointers are passed, so the QByteArrays above must live until this call
  // returns.
  if (!api->real_connect(db, p.socket.isEmpty() ? host.constData() : nullptr, user.constData(), pass.constData(),
                           database.constData(), static_cast<unsigned int>(p.port),
                           p.socket.isEmpty() ? nullptr : socket.constData(), 0)) {
    // The server's text names the account and host, never the password.
    const QString why = QString::fromUtf8(api->error(db));
    // The handle is closed before the throw, so a failed open leaves m_db null and isOpen false.
    api->close(db);
    throw CloudError(connectFailure(m_where, why));
  }
  m_db = db;
}

// 0 when no connection is open.
qint64 CloudConnection::lastInsertId() const { return m_db ? static_cast<qint64>(MariaDb()->insert_id(m_db)) : 0; }

namespace {

// Runs sql with params bound; fills rows when the statement gives any.
qint64 runStatement(MYSQL* db, const QString& sql, const QVector<QVariant>& params, QVector<QVector<QString>>* rows) {
  // When db is non-null, open already obtained the library before connecting.
  const MariaDbApi* api = MariaDb();  // opened with the connection
  if (!db) throw CloudError(LangStr(1116, QStringLiteral("the shared catalogue is not connected")));
  StmtPtr st(api->stmt_init(db));
  if (!st) throw CloudError(LangStr(1115, QStringLiteral("out of memory")));
  const QByteArray text = sql.toUtf8();
  if (api->stmt_prepare(st.get(), text.constData(), static_cast<unsigned long>(text.size())) != 0)
    throw CloudError(stmtError(st.get()));
  // The placeholder count must equal params.size(): three ? with two values throws before anything
  // is bound or sent.
  const unsigned long count = api->stmt_param_count(st.get());
  if (count != static_cast<unsigned long>(params.size()))
    throw CloudError(LangStr(1117, QStringLiteral("statement wants %1 values, %2 given")).arg(count).arg(params.size()));

  // The value buffers are sized once and never resized, so the pointers stored in each MYSQL_BIND
  // stay valid through execute.
  std::vector<MYSQL_BIND> binds(params.size());
  std::vector<QByteArray> texts(params.size());
  std::vector<unsigned long> lengths(params.size());
  std::vector<long long> ints(params.size());
  std::vector<double> reals(params.size());
  for (qsizetype i = 0; i < params.size(); ++i) {
    MYSQL_BIND& b = binds[static_cast<size_t>(i)];
    b = MYSQL_BIND{};
    const QVariant& v = params.at(i);
    const auto k = static_cast<size_t>(i);
    if (v.isNull()) {
      b.buffer_type = MYSQL_TYPE_NULL;
    } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool ||
               v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong) {
      // Every integer kind, bool included, is sent as a 64-bit integer; true becomes 1.
      ints[k] = v.toLongLong();
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &ints[k];
    } else if (v.typeId() == QMetaType::Double) {
      reals[k] = v.toDouble();
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &reals[k];
    } else {
      // Any other type, QString included, is sent as whatever its toString gives, encoded as
      // UTF-8.
      texts[k] = v.toString().toUtf8();
      lengths[k] = static_cast<unsigned long>(texts[k].size());
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = texts[k].data();
      b.buffer_length = lengths[k];
      b.length = &lengths[k];
    }
  }
  // A statement without placeholders binds nothing.
  if (!binds.empty() && api->stmt_bind_param(st.get(), binds.data())) throw CloudError(stmtError(st.get()));
  if (api->stmt_execute(st.get()) != 0) throw CloudError(stmtError(st.get()));

  MYSQL_RES* meta = api->stmt_result_metadata(st.get());
  // No result metadata means the statement made no rows, so the affected-row count is returned.
  if (!meta) return static_cast<qint64>(api->stmt_affected_rows(st.get()));
  const unsigned int columns = api->num_fields(meta);
  api->free_result(meta);
  // Result columns are bound with no storage. Each fetch only fills outLen and outNull, and each
  // column is then read with a buffer of exactly its length.
  std::vector<MYSQL_BIND> out(columns);
  std::vector<unsigned long> outLen(columns);
  std::vector<my_bool> outNull(columns);
  for (unsigned int c = 0; c < columns; ++c) {
    out[c] = MYSQL_BIND{};
    out[c].buffer_type = MYSQL_TYPE_STRING;
    out[c].length = &outLen[c];
    out[c].is_null = &outNull[c];
  }
  if (api->stmt_bind_result(st.get(), out.data())) throw CloudError(stmtError(st.get()));
  if (api->stmt_store_result(st.get())) throw CloudError(stmtError(st.get()));
  qint64 n = 0;
  for (;;) {
    const int rc = api->stmt_fetch(st.get());
    // Only 1 is an error. The truncation that the zero-length buffers cause still delivers the
    // lengths, so the row is read on.
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) throw CloudError(stmtError(st.get()));
    QVector<QString> row(static_cast<qsizetype>(columns));
    for (unsigned int c = 0; c < columns; ++c) {
      // A NULL column leaves the row's null QString; a zero-length value skips the column read.
      if (outNull[c]) continue;
      QByteArray buf(static_cast<qsizetype>(outLen[c]), Qt::Uninitialized);
      if (outLen[c] > 0) {
        MYSQL_BIND b{};
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = buf.data();
        b.buffer_length = outLen[c];
        unsigned long got = 0;
        b.length = &got;
        if (api->stmt_fetch_column(st.get(), &b, c, 0)) throw CloudError(stmtError(st.get()));
      }
      row[c] = QString::fromUtf8(buf);
    }
    // Rows are counted even when rows is null.
    if (rows) rows->append(row);
    ++n;
  }
  return n;
}

// Columns are read by position: with withId the id comes first, then the ten columns in the order
// of the SELECTs below. A missing column gives an empty value and a non-numeric id gives 0.
CloudRow rowFrom(const QVector<QString>& r, bool withId) {
  CloudRow row;
  int i = 0;
  if (withId) row.id = r.value(i++).toLongLong();
  row.name = r.value(i++);
  row.year = r.value(i++);
  row.publisher = r.value(i++);
  row.genre = r.value(i++);
  row.cname = r.value(i++);
  row.cover = r.value(i++);
  row.coverb = r.value(i++);
  row.screen = r.value(i++);
  row.players = r.value(i++);
  row.rate = r.value(i++);
  return row;
}

}  // namespace

QVector<QVector<QString>> CloudConnection::query(const QString& sql, const QVector<QVariant>& params) {
  QVector<QVector<QString>> rows;
  runStatement(m_db, sql, params, &rows);
  return rows;
}

qint64 CloudConnection::exec(const QString& sql, const QVector<QVariant>& params) {
  return runStatement(m_db, sql, params, nullptr);
}

QVector<CloudRow> CloudConnection::platformRows(int platform) {
  const auto rows = query(QStringLiteral("SELECT name,year,publisher,genre,cname,cover,coverb,screen,players,rate "
                                         "FROM gamesdb WHERE platform = ?"),
                          {platform});
  QVector<CloudRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.append(rowFrom(r, false));
  return out;
}

// key is a LIKE pattern matched against the normalised stored name; with LIMIT 1 the first match
// in the server's order is returned.
std::optional<CloudRow> CloudConnection::findByKey(int platform, const QString& key) {
  const auto rows = query(QStringLiteral("SELECT id,name,year,publisher,genre,cname,cover,coverb,screen,players,rate "
                                         "FROM gamesdb WHERE platform = ? AND ") +
                              kNormalisedName + QStringLiteral(" LIKE ? LIMIT 1"),
                          {platform, key});
  if (rows.isEmpty()) return std::nullopt;
  return rowFrom(rows.first(), true);
}

}  // namespace kv
