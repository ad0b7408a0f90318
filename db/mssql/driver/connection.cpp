// Batches, cancellation and row writes of a SQL Server connection.

#include "db/mssql/driver/connection.hpp"

#include "db/core/core/text.hpp"
#include "db/core/driver/capabilities.hpp"
#include "db/core/query/language_service.hpp"
#include "db/core/query/semantic_filter.hpp"
#include "db/core/query/table_browser.hpp"
#include "db/core/sql/grid_edit.hpp"
#include "db/mssql/driver/catalogue.hpp"
#include "db/mssql/driver/code_generation.hpp"
#include "db/mssql/driver/dialect.hpp"
#include "db/mssql/driver/errors.hpp"
#include "db/mssql/driver/mssql_driver.hpp"
#include "db/mssql/driver/tds_types.hpp"
#include "db/mssql/driver/transactions.hpp"
#include "db/mssql/instance_catalog/instance_catalog.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace tarvo_db_mssql::driver {

namespace data = tarvo_db_core::data;
namespace schema = tarvo_db_core::schema;

namespace {

    constexpr const char* log_tag = "[tarvo_db_mssql::driver]";

    DbError text_error(std::string text)
    {
        return DbError::query(core::FormattedError::create(std::move(text)));
    }

    query::QueryResult as_result(BatchResult&& r)
    {
        query::QueryResult out;
        for (const auto& c : r.columns)
            out.columns.push_back(
                { c.name, c.type_name, c.nullable, false, tds_column_kind(c.wire_type) });
        out.rows = std::move(r.rows);
        if (r.truncated)
            out.set_rows_truncated(true);
        return out;
    }

} // namespace

namespace {

    // A count alone is no set; the sets with columns or rows stay in their order. A result
    // carries no affected count.
    std::vector<BatchResult> row_sets(BatchOutput& out)
    {
        std::vector<BatchResult> sets;
        for (auto& r : out.results)
            if (!r.columns.empty() || !r.rows.empty() || r.truncated)
                sets.push_back(std::move(r));
        return sets;
    }

} // namespace

query::QueryResult as_query_result(BatchOutput& out)
{
    auto sets = row_sets(out);
    query::QueryResult result;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i == 0)
            result = as_result(std::move(sets[i]));
        else
            result.push_additional_result(as_result(std::move(sets[i])));
    }
    return result;
}

query::QueryResult batch_query_result(BatchOutput& out)
{
    // The last set is the one the batch was run for; the others follow it in their order.
    auto sets = row_sets(out);
    query::QueryResult result;
    if (!sets.empty()) {
        result = as_result(std::move(sets.back()));
        for (std::size_t i = 0; i + 1 < sets.size(); ++i)
            result.push_additional_result(as_result(std::move(sets[i])));
    }
    return result;
}

DbResult<void> MssqlCancelHandle::cancel()
{
    auto& s = *state_;
    // Nothing runs: nothing is sent. A killed session's SPID may belong to someone else by now.
    if (!s.running.load() || s.recovery_armed.load())
        return {};
    s.cancelled = true;
    std::lock_guard kill(s.kill_lock);
    const int spid = s.spid.load();
    // Session 0 is no session: the server did not say which one is ours, and KILL 0 names
    // none. The batch is stopped by the attention alone.
    if (spid == 0) {
        s.recovery_armed = true;
        spdlog::info("{} [CANCEL] No KILL sent: the session id is not known", log_tag);
        std::lock_guard lock(s.attention_lock);
        if (s.attention)
            s.attention->store(true);
        return {};
    }
    LoginSettings login = s.settings;
    login.database.reset();
    auto killer = TdsSession::open(login);
    std::string failure;
    if (killer) {
        auto killed = (*killer)->run(fmt::format("KILL {}", spid));
        if (!killed)
            failure = killed.error().text;
    } else {
        failure = killer.error().text;
    }
    // Whatever the outcome, the session is replaced before the next statement: it was killed,
    // or an ATTENTION below may still be pending on it.
    s.recovery_armed = true;
    if (failure.empty()) {
        spdlog::info("{} [CANCEL] KILL {} sent successfully", log_tag, spid);
        return {};
    }
    spdlog::error(
        "{} [CANCEL] KILL {} transport failed (recovery armed): {}", log_tag, spid, failure);
    // Without the right to KILL the batch would run on: the session itself asks the server
    // to stop, and the batch reports "cancelled" only once the server confirms it.
    std::lock_guard lock(s.attention_lock);
    if (s.attention)
        s.attention->store(true);
    return {};
}

MssqlConnection::MssqlConnection(std::unique_ptr<TdsSession> session, LoginSettings settings,
    int spid, std::optional<std::string> database)
    : slot_(std::make_shared<SessionSlot>())
    , cancel_(std::make_shared<CancelState>())
    , database_(std::move(database))
{
    cancel_->settings = std::move(settings);
    cancel_->spid = spid;
    slot_->session = std::move(session);
    cancel_->attention = slot_->session->attention_flag();
}

MssqlConnection::~MssqlConnection() = default;

const tarvo_db_core::driver::DriverMetadata& MssqlConnection::metadata() const
{
    return mssql_metadata();
}

const query::LanguageService& MssqlConnection::language_service() const
{
    return query::TSqlLanguageService::instance();
}

const tarvo_db_core::sql::SqlDialect& MssqlConnection::dialect() const
{
    return MssqlDialect::instance();
}

const tarvo_db_core::query::QueryGenerator* MssqlConnection::query_generator() const
{
    static const tarvo_db_core::query::SqlMutationGenerator generator(dialect());
    return &generator;
}

DbResult<std::string> MssqlConnection::version_query() const
{
    return std::string("SELECT @@VERSION");
}

std::optional<std::string> MssqlConnection::active_database() const
{
    std::lock_guard lock(database_lock_);
    return database_;
}

DbResult<TdsSession*> MssqlConnection::live_session()
{
    if (slot_->closed)
        return tarvo_base::fail(DbError::connection(
            core::FormattedError::create("SQL Server connection has been closed")));
    // Only a cancel (or a KILL) arms the clean-up: a session lost otherwise is not logged in
    // again behind the user's back, whose open transaction went with it; its next batch
    // reports the loss.
    if (slot_->session && !cancel_->recovery_armed.load())
        return slot_->session.get();
    spdlog::info("{} [CLEANUP] Reconnecting SQL Server connection after KILL", log_tag);
    {
        // A KILL still in flight names the old session: it stays open until the KILL is done.
        std::lock_guard kill(cancel_->kill_lock);
        slot_->session.reset();
    }
    // The login the connection was opened with; the active database is restored after it.
    const LoginSettings& login = cancel_->settings;
    auto failed = [&](const TdsError& e) {
        spdlog::error("{} [CLEANUP] Reconnect failed: {}", log_tag, e.text);
        // The real address, not a placeholder: it is what the user needs to see.
        return tarvo_base::fail(format_mssql_connect_error(e, login.host, login.port));
    };
    auto opened = TdsSession::open(login);
    if (!opened)
        return failed(opened.error());
    auto info = (*opened)->run("SELECT @@SPID, DB_NAME()");
    if (!info)
        return failed(info.error());
    int spid = 0;
    std::optional<std::string> reported;
    if (!info->results.empty() && !info->results.front().rows.empty()) {
        const auto& row = info->results.front().rows.front();
        if (const auto* n = row.empty() ? nullptr : row[0].get_if<std::int64_t>())
            spid = static_cast<int>(*n);
        if (const auto* t = row.size() < 2 ? nullptr : row[1].get_if<core::Text>())
            reported = t->text;
    }
    slot_->session = std::move(*opened);
    {
        std::lock_guard lock(cancel_->attention_lock);
        cancel_->attention = slot_->session->attention_flag();
    }
    cancel_->spid = spid;
    if (const auto database = active_database()) {
        // Still marked for replacement when this fails: the next statement logs in again and
        // tries the USE again.
        auto used = slot_->session->run("USE " + dialect().quote_identifier(*database));
        if (!used)
            return tarvo_base::fail(format_mssql_query_error(used.error()));
    } else if (reported) {
        std::lock_guard lock(database_lock_);
        database_ = std::move(reported);
    }
    cancel_->recovery_armed = false;
    cancel_->cancelled = false;
    spdlog::info("{} [CLEANUP] Reconnect complete, new SPID = {}", log_tag, spid);
    return slot_->session.get();
}

DbResult<BatchOutput> MssqlConnection::exchange(
    std::string_view sql, const BatchOptions& options, bool* unanswered)
{
    TdsSession* session = TRY(live_session());
    const bool was_alive = !session->dead();
    cancel_->cancelled = false;
    cancel_->running = true;
    auto out = session->run(sql, options);
    cancel_->running = false;
    const bool cancelled = cancel_->cancelled.exchange(false);
    if (out && out->attention_acknowledged)
        return tarvo_base::fail(DbError::cancelled());
    // A batch that ended as the cancel came is cancelled all the same: the user asked to stop
    // it, and the KILL sent for it ends the session (which is replaced before the next one).
    if (out && cancelled) {
        cancel_->recovery_armed = true;
        return tarvo_base::fail(DbError::cancelled());
    }
    if (!out) {
        // A kill ends the session with error 596 or a closed stream.
        if (cancelled
            && (session->dead() || (out.error().server && out.error().server->number == 596))) {
            // The killed session is gone; the next statement logs in again.
            slot_->session.reset();
            cancel_->recovery_armed = true;
            return tarvo_base::fail(DbError::cancelled());
        }
        if (unanswered)
            *unanswered = was_alive && session->dead() && !out.error().server;
        return tarvo_base::fail(format_mssql_query_error(out.error()));
    }
    return std::move(*out);
}

DbResult<void> MssqlConnection::switch_database(const std::optional<std::string>& database)
{
    if (!database || database->empty())
        return {};
    const auto current = active_database();
    if (current && *current == *database)
        return {};
    TRY(exchange("USE " + dialect().quote_identifier(*database)));
    std::lock_guard l(database_lock_);
    database_ = *database;
    return {};
}

std::shared_ptr<core::InstanceCatalog> MssqlConnection::instance_catalog()
{
    std::lock_guard lock(slot_->lock);
    const bool view_server_state = instance_catalog::probe_view_server_state(*slot_) == 1;
    return std::make_shared<instance_catalog::MssqlInstanceCatalog>(slot_, view_server_state);
}

DbResult<query::QueryResult> MssqlConnection::explain(const query::ExplainRequest& request)
{
    const std::string statement = request.statement
        ? *request.statement
        : "SELECT * FROM " + dialect().qualified_table(request.schema, request.table)
            + " ORDER BY (SELECT NULL) OFFSET 0 ROWS FETCH NEXT 100 ROWS ONLY";
    // One lock over the three batches: a statement of another thread sent while the setting
    // is on would be planned, not run, and yet reported done.
    std::lock_guard lock(slot_->lock);
    TRY(switch_database(request.database));
    TRY(exchange("SET SHOWPLAN_XML ON"));
    auto planned = exchange(statement);
    // A killed session took the setting with it; a new one starts without it.
    if (slot_->session) {
        if (auto off = exchange("SET SHOWPLAN_XML OFF"); !off) {
            spdlog::error("{} [EXPLAIN] SET SHOWPLAN_XML OFF failed, poisoning session: {}",
                log_tag, off.error().text());
            // A session that would plan every later statement is replaced before the next one.
            slot_->session.reset();
            cancel_->recovery_armed = true;
        }
    }
    if (!planned)
        return tarvo_base::fail(std::move(planned.error()));
    return as_query_result(*planned);
}

DbResult<std::vector<schema::RoutineInfo>> MssqlConnection::schema_routines()
{
    const auto db = active_database();
    const std::string prefix = db ? dialect().quote_identifier(*db) + "." : std::string();
    const std::string sql = fmt::format(
        "SELECT o.name, RTRIM(o.type) AS type_code, CAST(o.object_id AS VARCHAR(20)) AS "
        "object_id, s.name FROM {0}sys.objects o JOIN {0}sys.schemas s ON s.schema_id = "
        "o.schema_id WHERE o.type IN ('P ', 'FN', 'IF', 'TF', 'AF') ORDER BY s.name, o.name",
        prefix);
    std::lock_guard lock(slot_->lock);
    auto out = TRY(exchange(sql));
    return catalogue::routines_from_rows(
        out.results.empty() ? catalogue::Rows {} : out.results.front().rows, std::nullopt);
}

DbResult<std::string> MssqlConnection::routine_definition(const core::RoutineRef& routine)
{
    const auto parsed = parse_integer(routine.signature);
    if (!parsed)
        return tarvo_base::fail(
            text_error("Invalid routine specific_name (expected object_id): " + routine.signature));
    const std::int64_t id = *parsed;
    std::lock_guard lock(slot_->lock);
    auto out = TRY(exchange(fmt::format("SELECT OBJECT_DEFINITION({}) AS definition", id)));
    if (!out.results.empty() && !out.results.front().rows.empty()
        && !out.results.front().rows.front().empty())
        if (const auto* t = out.results.front().rows.front().front().get_if<core::Text>())
            return t->text;
    // CLR routines and encrypted objects have no T-SQL source.
    return fmt::format("-- Definition not available for this routine (object_id: {}).\n-- CLR "
                       "routines, encrypted objects, and CLR aggregates have no T-SQL "
                       "definition.\n",
        id);
}

const tarvo_db_core::sql::CodeGenerator& MssqlConnection::code_generator() const
{
    return MSSQL_CODE_GENERATOR;
}

DbResult<query::QueryResult> MssqlConnection::describe_table(const core::ObjectSummary& table)
{
    return execute(query::QueryRequest::from_statement(describe_table_sql(
        active_database().value_or("master"), table.schema.value_or("dbo"), table.name)));
}

DbResult<std::optional<core::TableCreationMetadata>> MssqlConnection::table_creation_metadata(
    const core::ObjectSummary& table)
{
    const auto statements = creation_metadata_statements(
        active_database().value_or("master"), table.schema, table.name);
    std::vector<std::vector<query::Row>> rows;
    std::lock_guard lock(slot_->lock);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        auto out = TRY(exchange(statements[i]));
        rows.push_back(
            out.results.empty() ? std::vector<query::Row> {} : std::move(out.results.front().rows));
        // A table that is not found needs no further statement.
        if (i == 0 && rows.back().empty())
            return std::optional<core::TableCreationMetadata>();
    }
    return creation_metadata_from_rows(table.schema, table.name, rows);
}

DbResult<std::string> MssqlConnection::generate_code(
    const std::string& generator, const core::ObjectSummary& object)
{
    const std::string table = dialect().qualified_table(object.schema, object.name);
    if (generator == "truncate")
        return "TRUNCATE TABLE " + table + ";";
    if (generator == "drop_table")
        return "DROP TABLE " + table + ";";
    if (generator == "select_star")
        return "SELECT TOP 100 * FROM " + table + ";";
    if (generator == "create_table")
        return tarvo_base::fail(DbError::not_supported(
            "CREATE TABLE generation for SQL Server requires reference creation metadata "
            "(identity seed/increment, primary-key order, blockers) that a plain TableInfo "
            "cannot carry; use generate_code_with_creation_metadata with metadata captured from "
            "the reference connection"));
    if (generator == "insert" || generator == "update" || generator == "delete") {
        tarvo_db_core::schema::TableInfo info;
        info.name = object.name;
        info.schema = object.schema;
        info.columns = TRY(table_details(object)).columns;
        if (generator == "insert")
            return tarvo_db_core::sql::generate_insert_template(dialect(), info);
        if (generator == "update")
            return tarvo_db_core::sql::generate_update_template(dialect(), info);
        return tarvo_db_core::sql::generate_delete_template(dialect(), info);
    }
    return tarvo_base::fail(
        DbError::not_supported("Code generator '" + generator + "' not supported"));
}

DbResult<std::string> MssqlConnection::generate_code_with_creation_metadata(
    const std::string& generator, const core::ObjectSummary& object,
    const core::TableCreationMetadata& metadata)
{
    if (generator != "create_table")
        return generate_code(generator, object);
    auto columns = TRY(table_details(object)).columns;
    return faithful_create_table(
        object.schema, object.name, std::optional(std::move(columns)), std::optional(metadata));
}

DbResult<core::WritePrivilege> MssqlConnection::probe_write_privilege()
{
    using core::WritePrivilege;
    std::lock_guard lock(slot_->lock);
    // The first cell of the first row, when the probe answered one.
    auto first_row = [&](std::string_view sql) -> std::optional<query::Row> {
        auto out = exchange(sql);
        if (!out || out->results.empty() || out->results.front().rows.empty())
            return std::nullopt;
        return std::move(out->results.front().rows.front());
    };
    if (auto state
        = first_row("SELECT CAST(DATABASEPROPERTYEX(DB_NAME(), 'Updateability') AS NVARCHAR(60))");
        state && !state->empty())
        if (const auto* t = state->front().get_if<core::Text>();
            t && tarvo_db_core::text::ascii_lower(t->text) == "read_only")
            return WritePrivilege::ReadOnly;
    auto tables = first_row(
        "SELECT CASE WHEN EXISTS (SELECT 1 FROM sys.tables t WHERE t.is_ms_shipped = 0) THEN 1 "
        "ELSE 0 END, CASE WHEN EXISTS ( SELECT 1 FROM sys.tables t JOIN sys.schemas s ON "
        "t.schema_id = s.schema_id WHERE t.is_ms_shipped = 0 AND ( "
        "HAS_PERMS_BY_NAME(QUOTENAME(s.name) + '.' + QUOTENAME(t.name), 'OBJECT', 'INSERT') = 1 "
        "OR HAS_PERMS_BY_NAME(QUOTENAME(s.name) + '.' + QUOTENAME(t.name), 'OBJECT', 'UPDATE') = "
        "1 OR HAS_PERMS_BY_NAME(QUOTENAME(s.name) + '.' + QUOTENAME(t.name), 'OBJECT', 'DELETE') "
        "= 1 ) ) THEN 1 ELSE 0 END");
    if (!tables || tables->size() < 2)
        return WritePrivilege::Unknown;
    const auto* any = (*tables)[0].get_if<std::int64_t>();
    if (!any || *any != 1)
        return WritePrivilege::Unknown;
    const auto* writable = (*tables)[1].get_if<std::int64_t>();
    if (!writable)
        return WritePrivilege::Unknown;
    return *writable == 1 ? WritePrivilege::Writable : WritePrivilege::ReadOnly;
}

DbResult<std::int32_t> MssqlConnection::transaction_count()
{
    auto out = TRY(exchange("SELECT @@TRANCOUNT"));
    if (out.results.empty() || out.results.front().rows.empty()
        || out.results.front().rows.front().empty())
        return tarvo_base::fail(
            DbError::query(core::FormattedError::create("SELECT @@TRANCOUNT returned no value")));
    const auto& cell = out.results.front().rows.front().front();
    if (const auto* n = cell.get_if<std::int64_t>())
        return static_cast<std::int32_t>(*n);
    return tarvo_base::fail(
        DbError::query(core::FormattedError::create("SELECT @@TRANCOUNT returned no value")));
}

DbError MssqlConnection::resolve_failed_batch_transaction(
    DbError error, bool begins_transaction, std::int32_t count_before)
{
    // A session that was lost took its transaction with it; the next statement replaces it.
    if (cancel_->recovery_armed.load())
        return error;
    auto after = transaction_count();
    if (!after) {
        spdlog::warn(
            "[QUERY] @@TRANCOUNT probe after failed batch failed: {}", after.error().text());
        return error;
    }
    if (*after <= 0)
        return error;
    if (begins_transaction && count_before == 0) {
        // The batch opened the transaction itself: it goes with the batch.
        auto rolled = exchange("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
        if (rolled)
            return std::move(error).with_transaction_note(core::TransactionNote::RolledBack);
        spdlog::warn("[QUERY] Rolling back the transaction a failed batch opened failed: {}",
            rolled.error().text());
    }
    return std::move(error).with_transaction_note(core::TransactionNote::StillOpen);
}

DbResult<query::QueryResult> MssqlConnection::run(
    const query::QueryRequest& request, const RowChunkSink* sink)
{
    if (request.statement_timeout)
        return tarvo_base::fail(DbError::not_supported(
            "SQL Server: the requested statement timeout cannot be honored safely by this "
            "driver; the request was rejected before execution"));
    if (request.enforce_ceiling)
        return tarvo_base::fail(
            DbError::not_supported("SQL Server: database-enforced read-only execution is "
                                   "unsupported; the request was rejected before execution"));
    const auto* instance
        = request.context && request.context->operation ? &*request.context->operation : nullptr;
    if (instance && request.row_limit)
        return tarvo_base::fail(DbError::not_supported(fmt::format(
            "SQL Server: a row limit cannot be applied to an instance {} query; the request was "
            "rejected before execution",
            instance->kind == query::ExecutionContext::InstanceQuery::Kind::MetricSeries
                ? "metric"
                : "inspector")));
    if (!instance && spdlog::should_log(spdlog::level::debug)) {
        const auto chars = tarvo_base::utf8::decode_all(request.statement);
        std::string preview;
        for (std::size_t i = 0; i < chars.size() && i < 80; ++i)
            tarvo_base::utf8::append(preview, chars[i] == U'\n' ? U' ' : chars[i]);
        if (chars.size() > 80)
            preview += "...";
        spdlog::debug("[QUERY] Executing: {}", preview);
    }
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard lock(slot_->lock);
    BatchOptions options;
    if (request.row_limit)
        options.row_budget = *request.row_limit;
    // A run with a row limit keeps at most that many rows, so its sets are collected whole
    // and its last set with columns is the result, as for `execute`; only a run without one
    // hands its first set to the sink as the rows come.
    const bool stream = sink && !request.row_limit;
    std::function<tarvo_base::Result<void, std::string>(std::vector<query::Row> &&)> forward;
    if (stream) {
        forward = [sink](std::vector<query::Row>&& rows) -> tarvo_base::Result<void, std::string> {
            auto r = (*sink)(std::move(rows));
            if (!r)
                return tarvo_base::fail(r.error().text());
            return {};
        };
        options.first_result_sink = &forward;
    }
    TRY(switch_database(request.database));
    if (instance) {
        // Answered by the catalogue, on a session logged in again when the last one was killed.
        if (!slot_->closed)
            TRY(live_session());
        using Kind = query::ExecutionContext::InstanceQuery::Kind;
        return instance->kind == Kind::MetricSeries
            ? instance_catalog::dispatch_metric_series(*slot_, instance->id)
            : instance_catalog::dispatch_inspector_snapshot(*slot_, instance->id);
    }
    bool begins_transaction = false;
    std::int32_t count_before = 0;
    if (opens_transaction(request.statement)) {
        if (auto count = transaction_count()) {
            begins_transaction = true;
            count_before = *count;
        } else {
            spdlog::warn("[QUERY] @@TRANCOUNT probe before batch failed: {}", count.error().text());
        }
    }
    bool unanswered = false;
    auto ran = exchange(request.statement, options, &unanswered);
    if (!ran) {
        if (ran.error().kind() == core::DbErrorKind::Cancelled)
            return tarvo_base::fail(std::move(ran.error()));
        // The session ended under the batch before the server answered: it may have run.
        if (unanswered && ran.error().formatted())
            return tarvo_base::fail(DbError::unanswered(*ran.error().formatted()));
        if (is_kill_error(ran.error())) {
            slot_->session.reset();
            cancel_->recovery_armed = true;
            return tarvo_base::fail(DbError::cancelled());
        }
        return tarvo_base::fail(resolve_failed_batch_transaction(
            std::move(ran.error()), begins_transaction, count_before));
    }
    BatchOutput out = std::move(*ran);
    // A run whose first set went to the sink as it came keeps that set first.
    query::QueryResult result = stream ? as_query_result(out) : batch_query_result(out);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    result.elapsed = query::Elapsed::from(elapsed);
    spdlog::debug("{} [QUERY] Completed in {:.2f}ms, primary={}r/{}c, additional_sets={}", log_tag,
        std::chrono::duration<double, std::milli>(elapsed).count(), result.rows.size(),
        result.columns.size(), result.additional_results.size());
    if (sink && !stream) {
        std::vector<query::Row> rows = std::move(result.rows);
        result.rows.clear();
        TRY((*sink)(std::move(rows)));
    }
    return result;
}

namespace {

    // " WHERE …" of a page or a count: a semantic filter wins over the condition text, and a
    // blank text is no condition.
    DbResult<std::string> row_filter(const std::optional<query::SemanticFilter>& filter,
        const std::optional<std::string>& condition)
    {
        if (filter)
            return " WHERE "
                + TRY(query::render_semantic_filter_sql(*filter, MssqlDialect::instance()));
        if (condition) {
            const auto trimmed = tarvo_db_core::driver::trim_unicode(*condition);
            if (!trimmed.empty())
                return " WHERE " + std::string(trimmed);
        }
        return std::string();
    }

} // namespace

DbResult<query::QueryResult> MssqlConnection::browse_table(const query::TableBrowseRequest& request)
{
    const auto& d = MssqlDialect::instance();
    const query::QuoteFn quote = [&](std::string_view name) { return d.quote_identifier(name); };
    std::string sql = "SELECT "
        + query::TableBrowseRequest::select_list_with(request.columns, quote) + " FROM "
        + d.qualified_table_in(request.database, request.schema, request.table)
        + TRY(row_filter(request.filter, request.where_clause));
    // OFFSET needs an ORDER BY; a constant one leaves the order to the server.
    sql += request.order_by.empty() ? " ORDER BY (SELECT NULL)"
                                    : " ORDER BY " + query::order_by_items(request.order_by, quote);
    sql += fmt::format(" OFFSET {} ROWS FETCH NEXT {} ROWS ONLY", request.offset, request.limit);
    // The page's rows and no more, whatever the server sends.
    auto q = query::QueryRequest::from_statement(std::move(sql));
    if (request.limit > 0)
        q.row_limit = request.limit;
    return execute(q);
}

DbResult<std::int64_t> MssqlConnection::count_table(const query::TableCountRequest& request)
{
    const std::string filter = TRY(row_filter(request.filter, request.where_clause));
    auto result = TRY(execute(query::QueryRequest::from_statement("SELECT COUNT(*) FROM "
        + MssqlDialect::instance().qualified_table_in(
            request.database, request.schema, request.table)
        + filter)));
    if (result.rows.empty() || result.rows.front().empty())
        return std::int64_t { 0 };
    const auto* n = result.rows.front().front().get_if<std::int64_t>();
    return n ? *n : std::int64_t { 0 };
}

DbResult<query::QueryResult> MssqlConnection::execute(const query::QueryRequest& request)
{
    return run(request, nullptr);
}

DbResult<query::QueryResult> MssqlConnection::execute_chunked(
    const query::QueryRequest& request, const RowChunkSink& sink)
{
    return run(request, &sink);
}

DbResult<void> MssqlConnection::ping()
{
    std::lock_guard lock(slot_->lock);
    TRY(exchange("SELECT 1"));
    return {};
}

DbResult<void> MssqlConnection::close()
{
    std::lock_guard lock(slot_->lock);
    slot_->session.reset();
    slot_->closed = true;
    return {};
}

DbResult<void> MssqlConnection::cancel()
{
    return MssqlCancelHandle(cancel_).cancel();
}

DbResult<void> MssqlConnection::cancel_active()
{
    return cancel();
}

std::shared_ptr<core::QueryCancelHandle> MssqlConnection::cancel_handle()
{
    return std::make_shared<MssqlCancelHandle>(cancel_);
}

DbResult<std::vector<std::string>> MssqlConnection::list_databases()
{
    std::lock_guard lock(slot_->lock);
    // Every user database, whatever its state or whether this login may open it.
    auto out = TRY(exchange("SELECT name FROM sys.databases WHERE name NOT IN "
                            "('master','tempdb','model','msdb') ORDER BY name"));
    std::vector<std::string> names;
    if (!out.results.empty())
        for (const auto& r : out.results.front().rows)
            if (const auto* t = r.empty() ? nullptr : r.front().get_if<core::Text>())
                names.push_back(t->text);
    return names;
}

DbResult<void> MssqlConnection::set_active_database(const std::string& database)
{
    std::lock_guard lock(slot_->lock);
    // No name forgets the remembered one; the session stays where it is.
    if (database.empty()) {
        std::lock_guard l(database_lock_);
        database_.reset();
        return {};
    }
    // The same name as the remembered one sends nothing.
    return switch_database(database);
}

DbResult<schema::DbSchemaInfo> MssqlConnection::load_schema(const std::optional<std::string>& db)
{
    // The user tables, then the user views, of every schema, each in the server's order of
    // schema and name. A row whose names are not both text is left out.
    const std::string prefix = db ? dialect().quote_identifier(*db) + "." : std::string();
    const std::string tables = fmt::format(
        "SELECT s.name AS schema_name, t.name AS table_name FROM {0}sys.tables t JOIN "
        "{0}sys.schemas s ON s.schema_id = t.schema_id WHERE t.is_ms_shipped = 0 ORDER BY "
        "s.name, t.name",
        prefix);
    const std::string views = fmt::format(
        "SELECT s.name AS schema_name, v.name AS view_name FROM {0}sys.views v JOIN "
        "{0}sys.schemas s ON s.schema_id = v.schema_id WHERE v.is_ms_shipped = 0 ORDER BY "
        "s.name, v.name",
        prefix);
    std::lock_guard lock(slot_->lock);
    schema::DbSchemaInfo info;
    for (const bool view : { false, true }) {
        auto out = TRY(exchange(view ? views : tables));
        if (out.results.empty())
            continue;
        for (const auto& r : out.results.front().rows) {
            const auto* schema_name
                = r.size() > 0 ? r[0].get_if<tarvo_db_core::core::Text>() : nullptr;
            const auto* name = r.size() > 1 ? r[1].get_if<tarvo_db_core::core::Text>() : nullptr;
            if (!schema_name || !name)
                continue;
            schema::TableInfo t;
            t.schema = schema_name->text;
            t.name = name->text;
            t.kind = view ? schema::TableKind::View : schema::TableKind::Table;
            if (std::find(info.schemas.begin(), info.schemas.end(), *t.schema)
                == info.schemas.end())
                info.schemas.push_back(*t.schema);
            info.tables.push_back(std::move(t));
        }
    }
    return info;
}

DbResult<schema::DbSchemaInfo> MssqlConnection::schema()
{
    // A snapshot of the server: its databases and the one the session works in. The tables
    // of a database come from schema_for_database.
    const auto start = std::chrono::steady_clock::now();
    const bool debug = spdlog::should_log(spdlog::level::debug);
    if (debug)
        spdlog::debug("{} [SCHEMA] Starting schema fetch", log_tag);
    auto entries = TRY(list_database_entries());
    schema::DbSchemaInfo info;
    info.current_database = active_database();
    for (auto& e : entries)
        info.databases.push_back({ std::move(e.name), e.active });
    if (debug) {
        const auto took = std::chrono::steady_clock::now() - start;
        spdlog::debug("{} [SCHEMA] Fetched {} databases in {:.2f}ms", log_tag,
            info.databases.size(),
            std::chrono::duration<double, std::milli>(std::max(took, took.zero())).count());
    }
    return info;
}

DbResult<schema::DbSchemaInfo> MssqlConnection::schema_for_database(const std::string& database)
{
    if (spdlog::should_log(spdlog::level::debug))
        spdlog::debug("{} [SCHEMA] Fetching schema for database: {}", log_tag, database);
    return load_schema(database);
}

DbResult<std::string> MssqlConnection::build_truncate_sql(const core::ObjectSummary& table) const
{
    // The schema is always named: [t] alone may resolve to dbo.t rather than sales.t.
    return "TRUNCATE TABLE " + dialect().qualified_table(table.schema, table.name);
}

DbResult<std::string> MssqlConnection::build_drop_index_sql(
    const schema::SchemaIndexInfo& index, bool if_exists) const
{
    // A table in a schema is named with it: [t] alone would be the default schema's t.
    const std::string table = index.table.empty() ? std::string("[table_name]")
        : index.schema ? dialect().qualified_table(index.schema, index.table)
                       : dialect().quote_identifier(index.table);
    return fmt::format("DROP INDEX {}{} ON {}", if_exists ? "IF EXISTS " : "",
        dialect().quote_identifier(index.name), table);
}

} // namespace tarvo_db_mssql::driver
