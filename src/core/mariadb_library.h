#pragma once
// MariaDbLibrary: the MariaDB client entry points the shared catalogue uses,
// resolved by name from the library, which is opened (dlopen) by the first
// connection rather than at start-up: the client and the TLS libraries it
// links are mapped by every start otherwise, and most sessions never reach
// the shared catalogue. Once opened it stays mapped for the life of the
// process. Any thread; the first call opens the library under a lock, later
// calls only read the table.
#include <mysql.h>

#include <QString>

namespace kv {

struct MariaDbApi {
  decltype(&mysql_init) init = nullptr;
  decltype(&mysql_optionsv) optionsv = nullptr;
  decltype(&mysql_real_connect) real_connect = nullptr;
  decltype(&mysql_error) error = nullptr;
  decltype(&mysql_close) close = nullptr;
  decltype(&mysql_insert_id) insert_id = nullptr;
  decltype(&mysql_num_fields) num_fields = nullptr;
  decltype(&mysql_free_result) free_result = nullptr;
  decltype(&mysql_stmt_init) stmt_init = nullptr;
  decltype(&mysql_stmt_prepare) stmt_prepare = nullptr;
  decltype(&mysql_stmt_param_count) stmt_param_count = nullptr;
  decltype(&mysql_stmt_bind_param) stmt_bind_param = nullptr;
  decltype(&mysql_stmt_execute) stmt_execute = nullptr;
  decltype(&mysql_stmt_result_metadata) stmt_result_metadata = nullptr;
  decltype(&mysql_stmt_affected_rows) stmt_affected_rows = nullptr;
  decltype(&mysql_stmt_bind_result) stmt_bind_result = nullptr;
  decltype(&mysql_stmt_store_result) stmt_store_result = nullptr;
  decltype(&mysql_stmt_fetch) stmt_fetch = nullptr;
  decltype(&mysql_stmt_fetch_column) stmt_fetch_column = nullptr;
  decltype(&mysql_stmt_error) stmt_error = nullptr;
  decltype(&mysql_stmt_close) stmt_close = nullptr;
};

// The entry points, opening the library on the first call; nullptr (with the
// reason in error) when the library or one of its entry points is missing.
// A failed open is not retried.
const MariaDbApi* MariaDb(QString* error = nullptr);

}  // namespace kv
