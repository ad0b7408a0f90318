#pragma once

// Row walks of the catalog reads, with the fixed error prefixes of each read.

#include "db/sqlite/driver/client.hpp"
#include "db/sqlite/driver/errors.hpp"

#include <string>

namespace tarvo_db_sqlite::table_rebuild::detail {

// Propagates the failure of a row walk whose callback itself uses TRY.
#define CHECK_ROWS(expr)                                                                           \
    do {                                                                                           \
        auto rows_result_ = (expr);                                                                \
        if (!rows_result_)                                                                         \
            return ::std::unexpected(::std::move(rows_result_).error());                           \
    } while (0)

struct Prefixes {
    std::string prepare;
    std::string start;
    std::string row;
};

inline Prefixes same(std::string const& prefix)
{
    return { prefix, prefix, prefix };
}

inline DbError read_failure(std::string const& prefix, SqliteFailure const& failure)
{
    return query_message(prefix + failure.message);
}

// Runs one statement and hands every row (or only the first, with `first_only`) to `on_row`;
// the statement is finalized either way.
template <typename OnRow>
DbResult<void> for_each_row(sqlite3* db, std::string const& sql, Prefixes const& prefixes,
    OnRow&& on_row, bool first_only = false)
{
    auto prepared = Statement::prepare(db, sql);
    if (!prepared)
        return tarvo_base::fail(read_failure(prefixes.prepare, prepared.error()));
    auto& stmt = *prepared;
    if (stmt.parameter_count() != 0)
        return tarvo_base::fail(
            read_failure(prefixes.start, SqliteFailure::library("statement expects parameters")));
    while (true) {
        auto stepped = stmt.step();
        if (!stepped)
            return tarvo_base::fail(read_failure(prefixes.row, stepped.error()));
        if (!*stepped)
            return {};
        SqliteResult<void> handled = on_row(stmt);
        if (!handled)
            return tarvo_base::fail(read_failure(prefixes.row, handled.error()));
        if (first_only)
            return {};
    }
}

} // namespace tarvo_db_sqlite::table_rebuild::detail
