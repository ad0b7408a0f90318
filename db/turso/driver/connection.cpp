// Statement execution of a Turso connection: batches under one row budget, the results of
// a script, the two client calls, and the constant answers of the connection.

#include "db/turso/driver/connection.hpp"

#include "db/core/core/text.hpp"
#include "db/core/query/generator.hpp"
#include "db/core/schema/query_parser.hpp"
#include "db/turso/driver/dialect.hpp"
#include "db/turso/driver/errors.hpp"
#include "db/turso/driver/metadata.hpp"
#include "db/turso/driver/session.hpp"

#include <charconv>

namespace tarvo_db_turso::driver::connection {

using core::DbError;
using core::FormattedError;
using tarvo_base::fail;

namespace {

    // Added to a cancellation only when a transaction was open on the stream that gets abandoned,
    // so the user learns that earlier statements are lost too.
    constexpr std::string_view lost_transaction_text
        = "The open transaction's changes were lost with the connection: nothing of it was "
          "committed.";

    DbError query_error(std::string text)
    {
        return DbError::query(FormattedError::create(std::move(text)));
    }

    // Expects the declared type in upper case and looks for fragments anywhere in it, so
    // VARCHAR(40) is found through CHAR. The first matching group wins, which makes the order part
    // of the result: CHARINT is Integer, not Text. A type with no known fragment, such as BLOB, is
    // Unknown.
    query::ColumnKind kind_of_declared(const std::string& upper)
    {
        auto has = [&upper](std::initializer_list<const char*> words) {
            for (const auto* w : words)
                if (upper.find(w) != std::string::npos)
                    return true;
            return false;
        };
        if (has({ "INT" }))
            return query::ColumnKind::Integer;
        if (has({ "REAL", "FLOA", "DOUB", "NUMERIC", "DECIMAL" }))
            return query::ColumnKind::Float;
        if (has({ "DATE", "TIME", "STAMP" }))
            return query::ColumnKind::Timestamp;
        if (has({ "CHAR", "TEXT", "CLOB" }))
            return query::ColumnKind::Text;
        return query::ColumnKind::Unknown;
    }

    // Infers a column's kind from its values when the server declared no type. NULLs and rows too
    // short for the column are skipped, and the rest must agree: 1, NULL, 2 gives Integer, while
    // 1, 'a' gives Unknown. A column without a single value is Unknown as well.
    query::ColumnKind kind_of_values(const std::vector<query::Row>& rows, std::size_t column)
    {
        std::optional<core::ValueKind> seen;
        for (const auto& row : rows) {
            if (column >= row.size() || row[column].is_null())
                continue;
            const auto k = row[column].kind();
            if (seen && *seen != k)
                return query::ColumnKind::Unknown;
            seen = k;
        }
        if (!seen)
            return query::ColumnKind::Unknown;
        switch (*seen) {
        case core::ValueKind::Int:
            return query::ColumnKind::Integer;
        case core::ValueKind::Float:
            return query::ColumnKind::Float;
        case core::ValueKind::Text:
            return query::ColumnKind::Text;
        default:
            return query::ColumnKind::Unknown;
        }
    }

} // namespace

// The stream is built from the member database_, as the parameter has already been moved from.
// This relies on database_ being declared before stream_ in the class, because members are
// initialised in declaration order.
TursoConnection::TursoConnection(
    std::shared_ptr<const Database> database, std::shared_ptr<Worker> worker, bool with_sessions)
    : database_(std::move(database))
    , worker_(std::move(worker))
    , stream_(database_)
{
    // A child's statements stop on its own cancel, not on its parent's; the parent's stop on
    // the database's flag, the connect's, until `stop_requests_with` names another.
    if (!with_sessions)
        stream_.stop_with(stop_->flag());
    // The factory shares this connection's database and worker. A child gets none and so cannot
    // open further sessions.
    if (with_sessions)
        session_factory_ = std::make_unique<session::TursoSessionFactory>(database_, worker_);
}

TursoConnection::~TursoConnection() = default;

// Runs the batch on the worker and waits for its result, which is why the lambda may capture the
// statements by reference. Without keep_rows the client gets no row limit. SDK errors are mapped
// here, so callers see only DbError.
DbResult<std::vector<StatementResult>> TursoConnection::run_batch(
    const std::vector<Statement>& statements, std::optional<std::uint32_t> keep_rows)
{
    auto result = worker_->block_on([this, &statements, keep_rows] {
        return stream_.batch(
            statements, keep_rows ? std::optional<std::uint64_t>(*keep_rows) : std::nullopt);
    });
    if (!result)
        return fail(map_sdk_error(result.error()));
    return std::move(*result);
}

DbResult<void> TursoConnection::close_stream()
{
    auto result = worker_->block_on([this] { return stream_.close(); });
    if (!result)
        return fail(map_sdk_error(result.error()));
    return {};
}

// Converts one statement's result and takes its rows out of the caller's budget, which the next
// statement then continues with. With a budget of 100, a first result of 60 rows leaves 40; a
// second with 70 rows keeps 40, is marked truncated and leaves 0.
QueryResult batch_result_to_query_result(StatementResult&& result,
    std::optional<std::uint32_t>& budget, std::chrono::steady_clock::time_point start)
{
    QueryResult out;
    // The client already left out the rows past the budget it was given; they still count.
    const std::uint64_t n = result.rows.size() + result.rows_dropped;
    bool truncated = false;
    std::size_t keep = result.rows.size();
    if (budget) {
        // The kept count is never above the budget, so it fits 32 bits and the subtraction cannot
        // wrap. Truncation compares against all rows, including dropped ones: 60 rows on a budget
        // of 60 are complete, 61 are not.
        keep = static_cast<std::size_t>(std::min<std::uint64_t>(*budget, keep));
        truncated = *budget < n;
        *budget -= static_cast<std::uint32_t>(keep);
    }
    result.rows.resize(keep);
    out.rows = std::move(result.rows);
    out.columns.reserve(result.columns.size());
    for (std::size_t i = 0; i < result.columns.size(); ++i) {
        query::ColumnMeta meta;
        meta.name = std::move(result.columns[i].name);
        // Three cases: a declared type decides name and kind; an empty one gives TEXT with an
        // Unknown kind; a missing one gives TEXT with a kind inferred from values. The inference
        // reads out.rows, so it sees only rows that were kept.
        const auto& declared = result.columns[i].decltype_;
        if (declared && !declared->empty()) {
            meta.type_name = tarvo_db_core::text::ascii_upper(*declared);
            meta.kind = kind_of_declared(meta.type_name);
        } else {
            meta.type_name = "TEXT";
            meta.kind = declared ? query::ColumnKind::Unknown : kind_of_values(out.rows, i);
        }
        meta.nullable = true;
        out.columns.push_back(std::move(meta));
    }
    // A result with columns is a row set, so the affected count is reported only for statements
    // that return none.
    if (out.columns.empty())
        out.affected_rows = result.affected_row_count;
    // Measured from the start the caller passed in, so in a script each result shows the time
    // since the script began, not its own duration.
    out.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
    out.set_rows_truncated(truncated);
    return out;
}

// The first result becomes the main one and carries the others in statement order. With no results
// at all, it returns an empty one with zero affected rows instead of failing.
QueryResult assemble_script_results(
    std::vector<QueryResult>&& results, std::chrono::steady_clock::time_point start)
{
    if (results.empty()) {
        QueryResult empty;
        empty.affected_rows = 0;
        empty.elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
        return empty;
    }
    QueryResult first = std::move(results.front());
    for (std::size_t i = 1; i < results.size(); ++i)
        first.push_additional_result(std::move(results[i]));
    return first;
}

// NULL becomes nullopt, which keeps it apart from an empty text. Kinds without a plain text form
// fall back to the dialect's SQL literal.
std::optional<std::string> value_to_string(const Value& value)
{
    switch (value.kind()) {
    case core::ValueKind::Null:
        return std::nullopt;
    case core::ValueKind::Int:
        return std::to_string(*value.get_if<std::int64_t>());
    case core::ValueKind::Float:
        return core::format_float_positional(*value.get_if<double>());
    case core::ValueKind::Text:
        return value.get_if<core::Text>()->text;
    default:
        return dialect::TursoDialect::instance().value_to_literal(value);
    }
}

// Accepts integers, booleans as 1 or 0, and text that is an integer from end to end. Floats and
// other kinds give nullopt, even when the number is whole.
std::optional<std::int64_t> value_to_i64(const Value& value)
{
    if (const auto* i = value.get_if<std::int64_t>())
        return *i;
    if (const auto* b = value.get_if<bool>())
        return *b ? 1 : 0;
    if (const auto* t = value.get_if<core::Text>()) {
        // One sign at most: after a "+", a further sign ("+-5", "++5") makes no integer.
        std::string_view s = t->text;
        // from_chars does not accept a leading plus sign, so it is removed first: "+5" gives 5.
        if (s.starts_with('+')) {
            s.remove_prefix(1);
            if (s.starts_with('-'))
                return std::nullopt;
        }
        if (s.empty() || s.front() == '+' || (s.front() == '-' && s.size() == 1))
            return std::nullopt;
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // The first test catches text that is no number or lies outside 64 bits, the second
        // catches leftovers: "12a" stops after 12 and is refused.
        if (ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

DbResult<QueryResult> TursoConnection::execute(const QueryRequest& request)
{
    // A cancel stops the statement's request itself, its connection closed; the stream it ran
    // on is left, as its state after a request stopped halfway is not known. A transaction
    // open on that stream is gone with it: the server rolls it back when the stream expires.
    // A server that keeps no streams (it gives no baton) keeps what its connection holds, a
    // transaction too: nothing is left then.
    const tarvo_db_core::connection::RequestStop::Statement statement(stop_);
    // Both facts are read before the request runs, because the request can itself begin or end a
    // transaction or change the stream.
    const bool held = stream_.holds_stream();
    const bool in_transaction = held && !stream_.is_autocommit();
    auto result = run_statement(request);
    // The stop is checked before the result, so a cancelled statement reports the cancellation
    // even if run_statement returned something else.
    if (statement.stopped()) {
        if (held)
            stream_.abandon();
        if (in_transaction)
            return fail(DbError::cancelled(std::string(lost_transaction_text)));
        return fail(DbError::cancelled());
    }
    return result;
}

// Refuses the guarantees it cannot give before anything is sent, then runs the text as one
// statement or as a batch. Callers go through execute, which adds the cancellation handling.
DbResult<QueryResult> TursoConnection::run_statement(const QueryRequest& request)
{
    if (request.statement_timeout)
        return fail(
            DbError::not_supported("Turso cannot enforce statement timeouts before execution"));
    if (request.enforce_ceiling)
        return fail(
            DbError::not_supported("Turso: database-enforced read-only execution is "
                                   "unsupported; the request was rejected before execution"));
    // A working copy of the limit. run_batch receives it by value so the client can leave rows out
    // early, and the conversion afterwards takes it by reference and counts it down.
    std::optional<std::uint32_t> budget = request.row_limit;
    const auto start = std::chrono::steady_clock::now();
    std::vector<Value> params;
    params.reserve(request.params.size());
    for (const auto& p : request.params)
        params.push_back(TRY(dialect::value_to_param(p)));
    auto pieces = tarvo_db_core::driver::QueryLanguage::split_statements(request.statement);
    if (pieces.size() > 1) {
        // Nothing says which statement of a script a parameter would belong to, so the combination
        // is refused before any part runs.
        if (!params.empty())
            return fail(
                query_error("Bound parameters are only supported for single-statement queries"));
        std::vector<Statement> statements;
        statements.reserve(pieces.size());
        for (auto& p : pieces)
            statements.push_back(Statement { std::move(p), {} });
        auto results = TRY(run_batch(statements, budget));
        std::vector<QueryResult> converted;
        converted.reserve(results.size());
        for (auto& r : results)
            converted.push_back(batch_result_to_query_result(std::move(r), budget, start));
        return assemble_script_results(std::move(converted), start);
    }
    // A single statement is sent as the caller wrote it, not as the split piece.
    auto results = TRY(run_batch({ Statement { request.statement, std::move(params) } }, budget));
    if (results.empty())
        return fail(query_error("Turso returned no result for statement"));
    return batch_result_to_query_result(std::move(results.back()), budget, start);
}

// Used for the connection's own queries: no row limit, and no stop handling as in execute, so a
// stream is not abandoned here.
DbResult<QueryResult> TursoConnection::run(const std::string& sql, std::vector<Value> params)
{
    const auto start = std::chrono::steady_clock::now();
    auto results = TRY(run_batch({ Statement { sql, std::move(params) } }));
    if (results.empty())
        return fail(query_error("Turso returned no result for statement"));
    std::optional<std::uint32_t> no_budget;
    return batch_result_to_query_result(std::move(results.back()), no_budget, start);
}

// The whole result is fetched before the first row is taken, so a LIMIT in the SQL is what keeps
// it small. No row is a success holding an empty optional, distinct from a failed query.
DbResult<std::optional<std::vector<Value>>> TursoConnection::select_first_row(
    const std::string& sql)
{
    auto result = TRY(run(sql));
    if (result.rows.empty())
        return std::optional<std::vector<Value>>();
    return std::optional<std::vector<Value>>(std::move(result.rows.front()));
}

DbResult<void> TursoConnection::ping()
{
    TRY(run("SELECT 1"));
    return {};
}

// Sessions are shut down before this connection's own stream. A shutdown failure does not skip
// closing the stream, but it is the error reported when both fail.
DbResult<void> TursoConnection::close()
{
    std::optional<DbError> shutdown_error;
    if (session_factory_)
        if (auto done = session_factory_->shutdown(); !done)
            shutdown_error = std::move(done.error());
    auto closed = close_stream();
    if (shutdown_error)
        return fail(std::move(*shutdown_error));
    return closed;
}

// Null for a connection created without sessions; the connection keeps ownership of the factory.
core::ExecutionSessionFactory* TursoConnection::execution_session_factory()
{
    return session_factory_.get();
}

// Only signals the shared stop and reports success at once. The outcome shows up in the running
// execute, which returns the cancelled error.
DbResult<void> TursoConnection::cancel()
{
    stop_->cancel();
    return {};
}

std::shared_ptr<core::QueryCancelHandle> TursoConnection::cancel_handle()
{
    return std::make_shared<tarvo_db_core::connection::RequestStopHandle>(stop_);
}

const tarvo_db_core::driver::DriverMetadata& TursoConnection::metadata() const
{
    return driver::turso_metadata();
}

const tarvo_db_core::sql::SqlDialect& TursoConnection::dialect() const
{
    return dialect::TursoDialect::instance();
}

// Built once on first use and shared by all connections, which works because it depends only on
// the dialect instance.
const query::QueryGenerator* TursoConnection::query_generator() const
{
    static const query::SqlMutationGenerator generator(dialect::TursoDialect::instance());
    return &generator;
}

// A given statement takes precedence; otherwise the plan is for reading the first 100 rows of the
// table, with its name quoted. EXPLAIN QUERY PLAN describes the statement without executing it.
DbResult<QueryResult> TursoConnection::explain(const query::ExplainRequest& request)
{
    const auto statement = request.statement
        ? *request.statement
        : "SELECT * FROM " + dialect().quote_identifier(request.table) + " LIMIT 100";
    return run("EXPLAIN QUERY PLAN " + statement);
}

std::optional<std::vector<schema::QueryTableRef>> TursoConnection::referenced_tables(
    std::string_view sql)
{
    return schema::extract_referenced_tables(sql);
}

} // namespace tarvo_db_turso::driver::connection
