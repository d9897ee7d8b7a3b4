#pragma once
// Small helpers shared by the filter query files (core/filter_sql.cpp,
// core/filter_values.cpp): a quoted column name and the "All" item.
#include <QString>

#include "core/lang.h"

namespace kv::filter_sql_detail {

inline QString column(const QString& table, const QString& col) {
  return QLatin1Char('[') + table + QStringLiteral("].[") + col + QLatin1Char(']');
}

inline QString allText() { return LangStr(69, QStringLiteral("All")); }

}  // namespace kv::filter_sql_detail
