#pragma once

// Running statement text on a locked session and reading every result set it gives:
// rows decoded as they stream in, a shared row budget, the first set handed to a sink in
// chunks (as value rows or packed), warnings read back as server notices, and the row-limit cut.
// Threading: called only with the connection's client mutex held.

#include "db/core/core/traits.hpp"
#include "db/mysql/driver/client.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo_db_mysql::driver {

using tarvo_db_core::core::DbResult;
using tarvo_db_core::query::QueryResult;

struct RunOptions {
    /// The most rows kept over all result sets, in order; absent keeps every row.
    std::optional<std::uint64_t> row_limit;
    /// Receives the rows of the first result set in chunks; they are then not in the result.
    const tarvo_db_core::core::Connection::RowChunkSink* sink = nullptr;
    /// The rows of the run's first set (when it has rows) packed as they are read, with no
    /// value object per cell; used instead of `sink` when set.
    const tarvo_db_core::core::Connection::PackedSink* packed_sink = nullptr;
    /// Set when stopping the statement early is safe (one reading statement): called once,
    /// when the budget is spent and rows keep coming. The interruption it causes ends the
    /// read without an error.
    std::function<void()> stop_early;
    /// Text, bytes and JSON cells longer than this keep their first part and their size
    /// (core::Value::cut_size); 0 keeps every cell whole.
    std::size_t cell_bytes = 0;
};

struct RunOutput {
    /// One entry per result set or statement outcome, in execution order.
    std::vector<QueryResult> sets;
    std::vector<tarvo_db_core::query::ServerNotice> notices;
};

/// Rows decoded per chunk handed to a sink.
inline constexpr std::size_t chunk_rows = 65536;

DbResult<RunOutput> run_statements(
    MysqlClient& client, std::string_view text, const RunOptions& options);
/// The sets of a run as one result: the first with the others as its additional results.
QueryResult combine(RunOutput output);

/// `text` with each "?" outside quotes and comments replaced by the literal of the next
/// value; a count that does not match is an error and nothing is built.
DbResult<std::string> bind_parameters(std::string_view text,
    const std::vector<tarvo_db_core::core::Value>& params, bool no_backslash_escapes);

/// Whether a statement starts, ends or shapes a transaction (START TRANSACTION, BEGIN,
/// COMMIT, ROLLBACK, SAVEPOINT, RELEASE, XA, LOCK/UNLOCK TABLES, SET TRANSACTION, SET
/// autocommit). A compound BEGIN NOT ATOMIC block is not.
bool is_transaction_control(std::string_view statement);

} // namespace tarvo_db_mysql::driver
