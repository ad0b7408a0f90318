// Statement execution with row limits, read-only enforcement and cancellation.

#include "db/sqlite/driver/connection.hpp"
#include "db/sqlite/driver/query_error.hpp"
#include "db/sqlite/driver/statement_split.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace tarvo_db_sqlite::driver {

using tarvo_base::fail;
using Clock = std::chrono::steady_clock;

namespace {

    // Runs one request against a locked SQLite connection and turns the rows or change count into
    // a QueryResult. SqliteConnection::execute rejects what it cannot honour, takes the lock,
    // installs the cancellation handler and picks a route: a guarded read-only run, a batch, or a
    // single statement. Each route ends in execute_one_statement, which fills rows through
    // rows_result and sqlite_value_to_value. RunContext carries the handle, start time, cancel
    // flag and cell limit between them. The transaction state read before the first statement
    // decides how a failure is settled.
    constexpr int kProgressInstructions = 1000;

    // SQLite calls this about once per kProgressInstructions virtual machine instructions while a
    // statement runs. A non-zero return makes the running step fail as interrupted, which
    // cancelled_or_formatted reports as a cancellation when it finds the same flag set.
    int progress_callback(void* flag)
    {
        return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
    }

    // Keeps the cancellation progress handler installed for one request.
    class CancelProgressHandler {
    public:
        // Keeps its own share of the flag, since SQLite stores only the raw pointer passed here
        // and the atomic must outlive the installed handler.
        CancelProgressHandler(sqlite3* db, std::shared_ptr<std::atomic<bool>> flag)
            : db_(db)
            , flag_(std::move(flag))
        {
            sqlite3_progress_handler(db_, kProgressInstructions, progress_callback, flag_.get());
        }
        // A count of zero with a null callback removes the handler, so SQLite has dropped the
        // pointer before the flag_ member is released.
        ~CancelProgressHandler() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
        // The destructor of a copy would remove the handler while the original request still
        // relies on it.
        CancelProgressHandler(CancelProgressHandler const&) = delete;
        CancelProgressHandler& operator=(CancelProgressHandler const&) = delete;

    private:
        sqlite3* db_;
        std::shared_ptr<std::atomic<bool>> flag_;
    };

    // Read-only requests also refuse what PRAGMA query_only lets through: ATTACH (which
    // creates files, and backs VACUUM INTO) and PRAGMAs that change settings or files.
    int read_only_authorizer(
        void*, int action, char const* arg1, char const* arg2, char const*, char const*)
    {
        if (action == SQLITE_ATTACH)
            return SQLITE_DENY;
        if (action != SQLITE_PRAGMA || arg1 == nullptr)
            return SQLITE_OK;
        std::string const name = arg1;
        static constexpr std::array with_argument { "table_info", "table_xinfo", "index_list",
            "index_info", "index_xinfo", "foreign_key_list", "foreign_key_check", "integrity_check",
            "quick_check", "query_only" };
        // These do work on the database or its memory even without an argument, so the argument
        // test further down would not catch them.
        static constexpr std::array side_effects { "wal_checkpoint", "optimize",
            "incremental_vacuum", "shrink_memory" };
        const auto lower = tarvo_base::text::ascii_lower(name);
        if (std::ranges::find(side_effects, lower) != side_effects.end())
            return SQLITE_DENY;
        if (arg2 != nullptr && std::ranges::find(with_argument, lower) == with_argument.end())
            return SQLITE_DENY;
        return SQLITE_OK;
    }

    // SQLite consults the authorizer while it compiles a statement, so this object must exist
    // before Statement::prepare sees the text it is to restrict. A connection has one authorizer
    // slot, and the destructor empties it rather than putting back an earlier callback.
    class ReadOnlyAuthorizer {
    public:
        explicit ReadOnlyAuthorizer(sqlite3* db)
            : db_(db)
        {
            sqlite3_set_authorizer(db_, read_only_authorizer, nullptr);
        }
        ~ReadOnlyAuthorizer() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
        ReadOnlyAuthorizer(ReadOnlyAuthorizer const&) = delete;
        ReadOnlyAuthorizer& operator=(ReadOnlyAuthorizer const&) = delete;

    private:
        sqlite3* db_;
    };

    using query::ColumnKind;

    // Derives a column's kind from its declared type by substring, and the first match wins.
    // VARCHAR(20) fails the integer, float and date tests and becomes Text, DATETIME becomes
    // Timestamp, and BLOB matches nothing and stays Unknown. The kind describes the declaration
    // only; a cell may hold another type, and sqlite_value_to_value goes by the cell.
    query::ColumnMeta describe_column(sqlite3_stmt* stmt, int i)
    {
        query::ColumnMeta meta;
        if (char const* name = sqlite3_column_name(stmt, i))
            meta.name = name;
        char const* declared = sqlite3_column_decltype(stmt, i);
        // SQLite reports no declared type for expressions such as count(*).
        if (declared == nullptr || *declared == 0) {
            meta.type_name = "TEXT";
            meta.kind = ColumnKind::Unknown;
            return meta;
        }
        const std::string upper = tarvo_base::text::ascii_upper(declared);
        meta.type_name = upper;
        auto has = [&](char const* part) { return upper.find(part) != std::string::npos; };
        if (has("INT"))
            meta.kind = ColumnKind::Integer;
        else if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL"))
            meta.kind = ColumnKind::Float;
        else if (has("DATE") || has("TIME") || has("STAMP"))
            meta.kind = ColumnKind::Timestamp;
        else if (has("CHAR") || has("TEXT") || has("CLOB"))
            meta.kind = ColumnKind::Text;
        else
            meta.kind = ColumnKind::Unknown;
        return meta;
    }

    // Looks only at the start of the trimmed text, ignoring case. It is used when the request has
    // no row limit; with one, the prepared statement's column count decides.
    bool returns_rows_by_text(std::string_view text)
    {
        auto const t = tarvo_base::text::trim_ascii(text);
        auto starts = [&](std::string_view word) {
            // substr stops at the end of the text, so a text shorter than the word compares
            // unequal.
            return tarvo_base::text::iequals_ascii(t.substr(0, word.size()), word);
        };
        return starts("SELECT") || starts("PRAGMA") || starts("EXPLAIN");
    }

    // What the steps of one request share. db is null until execute holds the lock, and cancel
    // refers to the connection's own flag, so a cancellation is seen while the request runs.
    struct RunContext {
        sqlite3* db;
        Clock::time_point start;
        std::atomic<bool> const& cancel;
        // Text and blob cells longer than this are read in part (0: whole).
        std::size_t cell_bytes = 0;
    };

    // Chooses by the flag and not by the SQLite error: once cancellation has been asked for, any
    // failure to prepare or step is reported as cancelled and its detail is dropped. log_line is
    // written only in that case.
    DbError cancelled_or_formatted(
        RunContext const& run, SqliteFailure const& failure, char const* log_line)
    {
        if (run.cancel.load()) {
            spdlog::info("[tarvo_db_sqlite::driver] {}", log_line);
            return DbError::cancelled();
        }
        return format_sqlite_query_error(failure);
    }

    std::chrono::nanoseconds since(Clock::time_point start)
    {
        auto const d = Clock::now() - start;
        return d.count() < 0 ? std::chrono::nanoseconds(0)
                             : std::chrono::duration_cast<std::chrono::nanoseconds>(d);
    }

    // Steps the statement to its end and keeps at most limit rows. The columns are described
    // before the first step, so an empty result still carries them. A failed step discards the
    // rows gathered so far and returns only the error.
    DbResult<query::QueryResult> rows_result(
        RunContext const& run, Statement& stmt, std::optional<std::uint32_t> limit)
    {
        query::QueryResult result;
        int const n = stmt.column_count();
        for (int i = 0; i < n; ++i)
            result.columns.push_back(describe_column(stmt.raw(), i));
        bool truncated = false;
        while (true) {
            auto step = stmt.step();
            if (!step)
                return fail(cancelled_or_formatted(
                    run, step.error(), "[QUERY] SQLite query was interrupted during iteration"));
            if (!*step)
                break;
            // Tested only once another row has arrived, so a result of exactly limit rows is not
            // marked truncated. With a limit of 2 and five rows, two are kept and three are
            // stepped over; an error raised by one of those three still fails the call.
            if (limit && result.rows.size() >= *limit) {
                truncated = true;
                continue; // stepped through and dropped, never kept
            }
            query::Row row;
            row.reserve(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                row.push_back(sqlite_value_to_value(stmt.raw(), i, run.cell_bytes));
            result.rows.push_back(std::move(row));
        }
        // Measured from the start of the whole request, so in a batch each later result includes
        // the time of the statements before it.
        result.elapsed = query::Elapsed::from(since(run.start));
        result.set_rows_truncated(truncated);
        return result;
    }

    // Compiles and runs exactly one statement. The text behind it is examined before the first
    // step, so a text holding two statements is refused before either has run.
    DbResult<query::QueryResult> execute_one_statement(
        RunContext const& run, std::string const& text, std::optional<std::uint32_t> limit)
    {
        std::string_view tail;
        auto prepared = Statement::prepare(run.db, text, &tail);
        if (!prepared)
            return fail(cancelled_or_formatted(
                run, prepared.error(), "[QUERY] SQLite query was interrupted"));
        // Anything after the first statement must be white space or comments.
        if (auto rest = tarvo_base::text::trim_ascii(tail); !rest.empty()) {
            // Compiling the remainder shows whether it is a second statement or only comments:
            // "SELECT 1; -- done" passes, "SELECT 1; SELECT 2" is refused.
            auto next = Statement::prepare(run.db, rest);
            if (next)
                return fail(format_sqlite_query_error(
                    SqliteFailure::library("Multiple statements provided")));
            // The comments-only case is recognised by the exact wording of the message from
            // Statement::prepare. If that wording changes there, it must change here, or a
            // trailing comment becomes an error.
            if (next.error().message != "the statement text holds no statement")
                return fail(cancelled_or_formatted(
                    run, next.error(), "[QUERY] SQLite query was interrupted"));
        }
        auto& stmt = *prepared;
        // With a limit, INSERT ... RETURNING counts as returning rows because it has columns;
        // without one, only the leading keyword counts.
        bool const with_rows = limit ? stmt.column_count() > 0 : returns_rows_by_text(text);
        if (with_rows)
            return rows_result(run, stmt, limit);
        // Nothing on this path binds values, and SQLite would read unbound placeholders as NULL,
        // so the statement is refused instead.
        if (int const params = stmt.parameter_count(); params > 0)
            return fail(format_sqlite_query_error(SqliteFailure::library(fmt::format(
                "Wrong number of parameters passed to query. Got 0, needed {}", params))));
        auto step = stmt.step();
        if (!step)
            return fail(
                cancelled_or_formatted(run, step.error(), "[QUERY] SQLite query was interrupted"));
        if (*step)
            return fail(format_sqlite_query_error(
                SqliteFailure::library("Execute returned results - did you mean to call query?")));
        query::QueryResult result;
        result.affected_rows = static_cast<std::uint64_t>(sqlite3_changes64(run.db));
        result.elapsed = query::Elapsed::from(since(run.start));
        return result;
    }

    // Runs the statements in order under one shared row budget: with a limit of 100, a first
    // result of 60 rows leaves 40 for the next. A budget of zero does not end the batch; later
    // statements still run, but their rows are dropped and marked truncated. The first result
    // becomes the main one and the others are attached to it. The first failure ends the batch and
    // discards the results collected so far.
    DbResult<query::QueryResult> run_statements(RunContext const& run,
        std::vector<std::string> const& statements, std::optional<std::uint32_t> limit)
    {
        std::optional<query::QueryResult> main;
        std::optional<std::uint32_t> budget = limit;
        for (auto const& statement : statements) {
            auto result = TRY(execute_one_statement(run, statement, budget));
            // The min keeps the unsigned budget from wrapping below zero.
            if (budget)
                *budget -= std::min<std::uint32_t>(
                    *budget, static_cast<std::uint32_t>(result.rows.size()));
            if (!main)
                main = std::move(result);
            else
                main->push_additional_result(std::move(result));
        }
        if (!main)
            return fail(query_message("SQLite: the bounded batch held no statements"));
        return std::move(*main);
    }

    SqliteResult<bool> read_query_only(sqlite3* db)
    {
        auto value = TRY(query_int(db, "PRAGMA query_only"));
        return value != 0;
    }

    DbResult<void> set_query_only(sqlite3* db, bool on)
    {
        if (auto done = exec_batch(db, on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF");
            !done)
            return fail(format_sqlite_query_error(done.error()));
        return {};
    }

    // Settles the transaction after a failed unguarded run. started_outside means that none was
    // open when the request began, so one that is open now was opened by the request and is rolled
    // back. One that was open before belongs to the caller and stays open. The note on the error
    // says which of the two happened.
    DbError settle_failed_transaction(sqlite3* db, bool started_outside, DbError error)
    {
        // Autocommit means no transaction is left to settle, so the error goes back unchanged, as
        // a cancellation does.
        if (error.kind() == DbErrorKind::Cancelled || in_autocommit(db))
            return error;
        if (!started_outside)
            return std::move(error).with_transaction_note(TransactionNote::StillOpen);
        // A failed rollback is only logged; the caller still receives the original error, marked
        // as leaving the transaction open.
        if (auto rolled = exec_batch(db, "ROLLBACK"); !rolled) {
            spdlog::warn("[tarvo_db_sqlite::driver] SQLite could not roll back the transaction "
                         "opened by a failed "
                         "execution: {}",
                rolled.error().message);
            return std::move(error).with_transaction_note(TransactionNote::StillOpen);
        }
        return std::move(error).with_transaction_note(TransactionNote::RolledBack);
    }

    // A read-only request is one whose enforced ceiling allows reading at most.
    bool read_only(query::QueryRequest const& request)
    {
        using query::ExecutionClassification;
        // A ceiling that is present but not enforced leaves the request unguarded.
        return request.enforce_ceiling && request.ceiling
            && (*request.ceiling == ExecutionClassification::Metadata
                || *request.ceiling == ExecutionClassification::Read);
    }

    // The instance catalogue's own queries, as the request's context marks them.
    enum class ContextKind : std::uint8_t { Ordinary, InstanceMetric, InstanceInspector };

    ContextKind context_of(query::QueryRequest const& request)
    {
        if (!request.context || !request.context->operation)
            return ContextKind::Ordinary;
        using Kind = query::ExecutionContext::InstanceQuery::Kind;
        return request.context->operation->kind == Kind::MetricSeries
            ? ContextKind::InstanceMetric
            : ContextKind::InstanceInspector;
    }

    DbResult<query::QueryResult> run_read_only(RunContext const& run,
        query::QueryRequest const& request, std::vector<std::string> const& split,
        bool started_outside)
    {
        // The clean-up below rolls back whatever transaction is open, which would throw away the
        // caller's earlier work if one could already be open here.
        if (!started_outside)
            return fail(DbError::not_supported(
                "SQLite: read-only execution cannot run inside an open transaction; end it "
                "with COMMIT or ROLLBACK first. The request was rejected before execution"));
        auto previous = read_query_only(run.db);
        if (!previous)
            return fail(format_sqlite_query_error(previous.error()));
        TRY(set_query_only(run.db, true));
        // With a row limit the caller's split is used; without one the text is split here. Fewer
        // than two parts means the original text is run unaltered.
        std::vector<std::string> statements;
        if (request.row_limit)
            statements = split.size() >= 2 ? split : std::vector<std::string> { request.statement };
        else if (auto parts = split_sql_statements(request.statement); parts.size() >= 2)
            statements = std::move(parts);
        else
            statements = { request.statement };
        std::optional<DbError> failure;
        std::optional<query::QueryResult> main;
        std::optional<std::uint32_t> budget = request.row_limit;
        {
            // Confined to this block, so it is gone before the rollback and the restoring of
            // query_only.
            ReadOnlyAuthorizer authorizer(run.db);
            for (auto const& statement : statements) {
                auto on = read_query_only(run.db);
                if (!on) {
                    failure = format_sqlite_query_error(on.error());
                    break;
                }
                if (!*on) {
                    failure = DbError::not_supported(
                        "SQLite: a read-only request cannot turn off PRAGMA query_only; the "
                        "remaining statements were not run");
                    break;
                }
                auto result = execute_one_statement(run, statement, budget);
                if (!result) {
                    failure = std::move(result).error();
                    break;
                }
                if (budget)
                    *budget -= std::min<std::uint32_t>(
                        *budget, static_cast<std::uint32_t>(result->rows.size()));
                if (!main)
                    main = std::move(*result);
                else
                    main->push_additional_result(std::move(*result));
            }
        }
        // Ensures that main holds a value whenever failure is empty, which the dereference at the
        // end relies on.
        if (!failure && !main)
            failure = query_message("SQLite: the request held no statements");
        std::optional<DbError> rollback_failure;
        // A BEGIN among the statements can leave a transaction open. There was none at the start,
        // so anything open now came from this request.
        if (!in_autocommit(run.db)) {
            if (auto rolled = exec_batch(run.db, "ROLLBACK"); !rolled)
                rollback_failure = format_sqlite_query_error(rolled.error());
        }
        // Puts back the earlier setting, which may have been ON, after success and failure alike.
        // Only then are errors returned: the statement's own first, then the rollback's, then this
        // one.
        auto restored = set_query_only(run.db, *previous);
        if (failure)
            return fail(std::move(*failure));
        if (rollback_failure)
            return fail(std::move(*rollback_failure));
        if (!restored)
            return fail(std::move(restored).error());
        return std::move(*main);
    }

} // namespace

// The refusals come before the lock is taken, so a rejected request never touches the database.
// After an unguarded failure the transaction is settled while the lock is still held.
DbResult<query::QueryResult> SqliteConnection::execute(query::QueryRequest const& request)
{
    auto const rejected = " the request was rejected before execution";
    if (request.statement_timeout)
        return fail(DbError::not_supported(
            std::string("SQLite: the requested statement timeout cannot be honored "
                        "safely by this driver;")
            + rejected));
    auto const context = context_of(request);
    if (request.row_limit && context == ContextKind::InstanceMetric)
        return fail(DbError::not_supported(
            std::string("SQLite: a row limit cannot be applied to an instance metric "
                        "query;")
            + rejected));
    if (request.row_limit && context == ContextKind::InstanceInspector)
        return fail(DbError::not_supported(
            std::string("SQLite: a row limit cannot be applied to an instance inspector "
                        "query;")
            + rejected));
    std::vector<std::string> split;
    if (request.row_limit) {
        std::string_view text = request.statement;
        // Leading byte order marks are removed from this view only, for the split;
        // request.statement keeps them if it is later run whole.
        while (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        if (text.find('\0') != std::string_view::npos)
            return fail(DbError::not_supported(
                std::string("SQLite: a row-limited request containing a NUL character "
                            "is not supported;")
                + rejected));
        split = split_complete_statements(text);
    }
    cancel_flag_->store(false);
    // The clock starts before the lock is requested, so waiting for it counts towards the elapsed
    // time.
    RunContext run { nullptr, Clock::now(), *cancel_flag_, cell_bytes() };
    auto lock = TRY(lock_checked(state_));
    run.db = lock.db();
    // Must be read before any statement runs, since afterwards an open transaction could no longer
    // be told apart from one the request opened.
    bool const started_outside = in_autocommit(run.db);
    bool const guarded = read_only(request);
    // The lambda bounds the handler's life. It is removed on every return path, so a rollback in
    // settle_failed_transaction cannot be interrupted by a cancel flag that is set.
    DbResult<query::QueryResult> outcome = [&]() -> DbResult<query::QueryResult> {
        CancelProgressHandler handler(run.db, cancel_flag_);
        if (guarded)
            return run_read_only(run, request, split, started_outside);
        if (request.row_limit && split.size() >= 2)
            return run_statements(run, split, request.row_limit);
        if (request.row_limit)
            return execute_one_statement(run, request.statement, request.row_limit);
        auto parts = split_sql_statements(request.statement);
        if (parts.size() >= 2)
            return run_statements(run, parts, std::nullopt);
        return execute_one_statement(run, request.statement, std::nullopt);
    }();
    // A guarded run has already done its own clean-up in run_read_only.
    if (!outcome && !guarded)
        return fail(settle_failed_transaction(run.db, started_outside, std::move(outcome).error()));
    return outcome;
}

// Converts one cell by the storage type it has in the current row. A cell_bytes of 0 means no
// limit; otherwise longer text and blobs are cut and carry their full size.
core::Value sqlite_value_to_value(sqlite3_stmt* stmt, int index, std::size_t cell_bytes)
{
    using core::Value;
    // SQLite leaves reading a column outside the result undefined, so the index is checked first
    // and answered with an unsupported value instead of an error.
    if (index < 0 || index >= sqlite3_column_count(stmt)) {
        spdlog::info("[tarvo_db_sqlite::driver] Unsupported SQLite value at column index {}: "
                     "Invalid column index",
            index);
        return Value::unsupported("sqlite-value");
    }
    switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER:
        return Value::integer(static_cast<std::int64_t>(sqlite3_column_int64(stmt, index)));
    case SQLITE_FLOAT:
        return Value::floating(sqlite3_column_double(stmt, index));
    case SQLITE_TEXT: {
        auto const* data = reinterpret_cast<char const*>(sqlite3_column_text(stmt, index));
        // Asked for after sqlite3_column_text, which may convert the stored encoding; the count
        // then matches the UTF-8 bytes at data.
        auto const size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, index));
        // With cell_bytes at 4, a text of 4 bytes is kept whole, while one of 10 is cut and passes
        // 10 along as its full length.
        if (cell_bytes > 0 && data != nullptr && size > cell_bytes)
            return Value::cut_text(
                tarvo_base::utf8::to_valid(core::utf8_prefix({ data, size }, cell_bytes)), size);
        return Value::text(tarvo_base::utf8::to_valid(
            std::string_view(data != nullptr ? data : "", data != nullptr ? size : 0)));
    }
    case SQLITE_BLOB: {
        auto const* data = static_cast<unsigned char const*>(sqlite3_column_blob(stmt, index));
        auto const size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, index));
        if (cell_bytes > 0 && data != nullptr && size > cell_bytes)
            return Value::cut_bytes(std::vector<std::uint8_t>(data, data + cell_bytes), size);
        // SQLite gives a null pointer for a zero-length blob. The size is then taken as 0, and the
        // result is empty bytes rather than NULL.
        return Value::bytes(std::vector<std::uint8_t>(data, data + (data != nullptr ? size : 0)));
    }
    default:
        return Value::null();
    }
}

} // namespace tarvo_db_sqlite::driver
