// Row edits of a ClickHouse table: the server has no UPDATE or DELETE statement but the
// ALTER TABLE mutations, which it applies in the background; a write waits until the table has
// no mutation left to apply, so that the rows read next show it.

#include "db/clickhouse/driver/connection.hpp"
#include "db/core/sql/query_builder.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace tarvo_db_clickhouse::driver::connection {

namespace data = tarvo_db_core::data;
using core::DbError;
using tarvo_db_core::sql::SqlQueryBuilder;

namespace {

    // Limits the polling only: the clock starts once the ALTER statement has returned.
    constexpr auto mutation_wait = std::chrono::seconds(30);
    constexpr auto mutation_poll = std::chrono::milliseconds(50);

    DbError refused(const char* text)
    {
        return DbError::not_supported(text);
    }

} // namespace

// Sends the statement, then polls until the table has no unfinished mutation. The count is not
// limited to the mutation just sent, so another one pending on the same table prolongs the wait
// and can use up the time limit.
DbResult<data::CrudResult> ClickHouseConnection::run_mutation(
    const std::optional<std::string>& schema, const std::string& table,
    const std::string& statement)
{
    TRY(execute_sql(statement, std::nullopt, false));
    const std::string database = schema ? *schema : TRY(current_database());
    const std::string pending = fmt::format(
        "SELECT count() FROM system.mutations WHERE database = {} AND table = {} AND is_done = 0",
        literal(database), literal(table));
    const auto deadline = std::chrono::steady_clock::now() + mutation_wait;
    for (;;) {
        const auto r = TRY(execute_sql(pending, std::nullopt, true));
        // No row counts as nothing pending. A count that cannot be read leaves `left` empty, which
        // is not taken as done, so polling goes on.
        const auto left = r.rows.empty() ? std::optional<std::uint64_t>(0) : u64_at(r.rows[0], 0);
        // The 1 is a constant, not a number of rows reported by the server.
        if (left && *left == 0)
            return data::CrudResult { 1, std::nullopt, statement };
        // Checked after the query, so the state is read at least once. Running out of time cancels
        // nothing: the change may still be applied after this error.
        if (std::chrono::steady_clock::now() >= deadline)
            return tarvo_base::fail(DbError::query(tarvo_db_core::core::FormattedError::create(
                fmt::format("ClickHouse has not finished applying the change to {}.{} after {} "
                            "s; system.mutations lists it",
                    database, table, mutation_wait.count()))));
        std::this_thread::sleep_for(mutation_poll);
    }
}

DbResult<data::CrudResult> ClickHouseConnection::update_row(const data::RowPatch& patch)
{
    const auto where = SqlQueryBuilder::build_where_clause(dialect(), patch.identity);
    // Refused before anything is sent. The condition is the only thing that limits the mutation to
    // the row, and an empty SET list would make no valid statement.
    if (patch.assignments.empty() || !where)
        return tarvo_base::fail(refused("Row updates need a key and at least one value"));
    return run_mutation(patch.schema, patch.table,
        "ALTER TABLE " + dialect().qualified_table(patch.schema, patch.table) + " UPDATE "
            + SqlQueryBuilder::build_set_clause(dialect(), patch.assignments) + " WHERE " + *where);
}

DbResult<data::CrudResult> ClickHouseConnection::delete_row(const data::RowDelete& del)
{
    const auto where = SqlQueryBuilder::build_where_clause(dialect(), del.identity);
    // Without a condition there is nothing to pick out the row, so no statement is built.
    if (!where)
        return tarvo_base::fail(refused("Row deletes need a key"));
    return run_mutation(del.schema, del.table,
        "ALTER TABLE " + dialect().qualified_table(del.schema, del.table) + " DELETE WHERE "
            + *where);
}

} // namespace tarvo_db_clickhouse::driver::connection
