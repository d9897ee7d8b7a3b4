/*
 * Gives the MariaDB client entry points through one table built on the first call to MariaDb. The
 * table gets the library's file name, the failure message and a lambda that fills each field of
 * MariaDbApi with the exported function of the same client name. Later calls reuse that same
 * table, whose get returns the entry points and reports through error.
 */
#include "core/mariadb_library.h"

#include "core/shared_library.h"

namespace kv {

const MariaDbApi* MariaDb(QString* error) {
  // A function-local static, so C++ builds it once, on the first call, even when several threads
  // make that call at the same moment.
  static LibraryTable<MariaDbApi> table("libmariadb.so.3", QStringLiteral("Load libmariadb failed"),
                                        [](SharedLibrary& lib, MariaDbApi& a) {
                                          // Each field is looked up by the name of the C function
                                          // whose decltype gives the field its type, so a call
                                          // through the field has that function's signature.
                                          lib.resolve(a.init, "mysql_init");
                                          lib.resolve(a.optionsv, "mysql_optionsv");
                                          lib.resolve(a.real_connect, "mysql_real_connect");
                                          lib.resolve(a.error, "mysql_error");
                                          lib.resolve(a.close, "mysql_close");
                                          lib.resolve(a.insert_id, "mysql_insert_id");
                                          lib.resolve(a.num_fields, "mysql_num_fields");
                                          lib.resolve(a.free_result, "mysql_free_result");
                                          lib.resolve(a.stmt_init, "mysql_stmt_init");
                                          lib.resolve(a.stmt_prepare, "mysql_stmt_prepare");
                                          lib.resolve(a.stmt_param_count, "mysql_stmt_param_count");
                                          lib.resolve(a.stmt_bind_param, "mysql_stmt_bind_param");
                                          lib.resolve(a.stmt_execute, "mysql_stmt_execute");
                                          lib.resolve(a.stmt_result_metadata, "mysql_stmt_result_metadata");
                                          lib.resolve(a.stmt_affected_rows, "mysql_stmt_affected_rows");
                                          lib.resolve(a.stmt_bind_result, "mysql_stmt_bind_result");
                                          lib.resolve(a.stmt_store_result, "mysql_stmt_store_result");
                                          lib.resolve(a.stmt_fetch, "mysql_stmt_fetch");
                                          lib.resolve(a.stmt_fetch_column, "mysql_stmt_fetch_column");
                                          lib.resolve(a.stmt_error, "mysql_stmt_error");
                                          lib.resolve(a.stmt_close, "mysql_stmt_close");
                                        });
  // error is passed through unchanged and may be nullptr, the header's default.
  return table.get(error);
}

}  // namespace kv
