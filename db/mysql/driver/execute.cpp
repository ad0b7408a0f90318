// Statement runs of a MySQL or MariaDB connection: the refusals made before anything is
// sent, the single, batched, row-limited, read-only and streamed paths, and cancellation
// by KILL QUERY from a second connection.

#include "db/core/connection/peer_closed.hpp"
#include "db/core/query/language_service.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/mysql/driver/connection.hpp"
#include "db/mysql/driver/errors.hpp"
#include "db/mysql/driver/mysql_driver.hpp"
#include "db/mysql/driver/statement.hpp"
#include "db/mysql/instance_catalog/instance_catalog.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <sys/socket.h>

namespace tarvo_db_mysql::driver {

namespace {

    using Clock = std::chrono::steady_clock;
    using query::QueryResult;
    constexpr const char* log_tag = "[tarvo_db_mysql::driver]";

    // The wording ends in "rejected before execution", so this is only for refusals made while
    // nothing of the request has been sent.
    DbError refused(core::DriverKind kind, std::string_view what)
    {
        return DbError::not_supported(
            fmt::format("{}: {}; rejected before execution", engine_label(kind), what));
    }

    DbError no_match()
    {
        return DbError::query(core::FormattedError::create("No matching active query to cancel"));
    }

    // Marks the running statement on entry and clears it on every way out; `end` says
    // whether a KILL QUERY reached the server for it.
    class ActiveStatement {
    public:
        // Sets the id and clears any kill mark under the slot's lock, so a cancel sees either the
        // whole new statement or none. The caller must already hold the client mutex: the slot has
        // room for one statement, and a second would overwrite its id.
        ActiveStatement(ActiveQuery& slot, std::string id)
            : slot_(slot)
        {
            std::lock_guard lock(slot_.lock);
            slot_.id = std::move(id);
            slot_.killed = false;
        }
        ~ActiveStatement() { end(); }
        // The first call takes the kill mark and empties the slot; later calls, the destructor's
        // among them, return the remembered answer. The lock makes this wait while a cancel is
        // sending its KILL, so the mark read here is already settled.
        bool end()
        {
            if (ended_)
                return killed_;
            std::lock_guard lock(slot_.lock);
            killed_ = slot_.killed;
            slot_.id.reset();
            slot_.killed = false;
            ended_ = true;
            return killed_;
        }

    private:
        ActiveQuery& slot_;
        bool ended_ = false;
        bool killed_ = false;
    };

    Endpoint cancel_endpoint(const CancelTarget& t)
    {
        Endpoint e = t.endpoint;
        // A shorter configured timeout is kept and a longer one is cut: 5 stays 5, 30 becomes 10.
        e.connect_timeout_seconds = std::min(e.connect_timeout_seconds, 10u);
        e.read_timeout_seconds = 10; // a KILL never waits on a silent server for long
        return e;
    }

    // Uses the same service that language_service() hands out. The result is compared by its
    // numeric value, so the order of the ExecutionClassification enumerators is part of the
    // refusal rules here and in run().
    query::ExecutionClassification classify(std::string_view text)
    {
        return query::classify_query_for_language_with_service(
            tarvo_db_core::driver::QueryLanguage::sql(), text,
            &query::TSqlLanguageService::instance());
    }

    // KILL QUERY ends the statement that the session is running and leaves the session open. It
    // names a session and not a statement, so the caller must make sure that the right statement
    // is still the current one.
    DbResult<void> send_kill(const CancelTarget& target, MysqlClient& killer)
    {
        auto sent = killer.exec(fmt::format("KILL QUERY {}", target.thread_id));
        // A KILL lost on its way did not reach the server; one the server refused did.
        if (!sent && session_lost(sent.error()))
            return tarvo_base::fail(DbError::connection(
                core::FormattedError::create("Failed to cancel query: " + sent.error().message)));
        if (!sent)
            return tarvo_base::fail(DbError::query(
                core::FormattedError::create("Failed to cancel query: " + sent.error().message)));
        return {};
    }

    // What is refused before anything reaches the server.
    DbResult<void> refuse_before_sending(core::DriverKind kind, const query::QueryRequest& request,
        const std::vector<std::string>& statements)
    {
        if (request.statement_timeout)
            return tarvo_base::fail(refused(kind, "requested statement timeout is unsupported"));
        // The order of these checks matters: a catalogue request is turned away for a row limit or
        // read-only enforcement first, and a plain one without a read-only ceiling leaves before
        // the statement checks. Below that point the ceiling is known to be set, which the
        // dereference relies on.
        const bool read_only = request_is_read_only(request);
        const bool catalogue = request.context && request.context->operation;
        if (catalogue && request.row_limit)
            return tarvo_base::fail(
                refused(kind, "row limits on instance catalog queries are unsupported"));
        if (catalogue && read_only)
            return tarvo_base::fail(DbError::not_supported(
                fmt::format("{}: read-only enforcement cannot be applied to an instance catalog "
                            "query; the request was rejected before execution",
                    engine_label(kind))));
        if (!read_only || catalogue)
            return {};
        // A COMMIT or a new START TRANSACTION inside the batch would end the read-only transaction
        // that run_read_only() opens, and the statements after it would run without its guard. One
        // such statement refuses the whole request.
        for (const auto& s : statements)
            if (is_transaction_control(s))
                return tarvo_base::fail(refused(kind,
                    "a read-only request cannot run transaction-control statements (START "
                    "TRANSACTION, BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE, XA, LOCK TABLES, "
                    "SET autocommit)"));
        // DDL commits implicitly and then runs outside any transaction, so the read-only
        // transaction is no guard for it: anything above the ceiling stops here.
        const auto cls = classify(request.statement);
        if (static_cast<std::uint8_t>(cls) > static_cast<std::uint8_t>(*request.ceiling))
            return tarvo_base::fail(refused(kind,
                fmt::format("this read-only connection cannot run a statement classified as {}",
                    query::execution_classification_name(cls))));
        return {};
    }

    // The statements inside a read-only transaction that is rolled back afterwards.
    DbResult<RunOutput> run_read_only(
        MysqlClient& c, core::DriverKind kind, std::string_view text, const RunOptions& options)
    {
        // START TRANSACTION implicitly commits a transaction that is already open, so going on
        // here would commit the user's pending work.
        if (c.in_transaction())
            return tarvo_base::fail(DbError::not_supported(fmt::format(
                "{}: read-only execution cannot run inside an open transaction; end it with "
                "COMMIT or ROLLBACK first. The request was rejected before execution",
                engine_label(kind))));
        if (auto begin = c.exec("START TRANSACTION READ ONLY"); !begin)
            return tarvo_base::fail(query_error(begin.error()));
        auto out = run_statements(c, text, options);
        // Sent after failed statements as well, or the session would stay inside the read-only
        // transaction. If the statements succeeded but the rollback failed, the rollback's error
        // is returned; if both failed, the statements' error wins and the rollback is only logged.
        if (auto rb = c.exec("ROLLBACK"); !rb) {
            spdlog::warn("{} [QUERY] ROLLBACK of a read-only request failed: {}", log_tag,
                rb.error().message);
            if (out)
                return tarvo_base::fail(query_error(rb.error()));
        }
        return out;
    }

} // namespace

// Needs both the enforcement flag and a ceiling of Read or Metadata; a higher ceiling, or one that
// is not enforced, gives false. A true result guarantees that request.ceiling holds a value.
bool request_is_read_only(const query::QueryRequest& request)
{
    return request.enforce_ceiling && request.ceiling
        && (*request.ceiling == query::ExecutionClassification::Read
            || *request.ceiling == query::ExecutionClassification::Metadata);
}

// The target, the statement slot and the cancel flag are held by shared pointers so that a cancel
// handle can outlive the connection. The kind is read from target_ and not from the parameter,
// which has been moved from by then; target_ must therefore be initialised before kind_.
MysqlConnection::MysqlConnection(std::unique_ptr<MysqlClient> client, CancelTarget target)
    : client_mutex_(std::make_shared<std::mutex>())
    , client_(std::move(client))
    , target_(std::make_shared<const CancelTarget>(std::move(target)))
    , active_(std::make_shared<ActiveQuery>())
    , cancelled_(std::make_shared<std::atomic<bool>>(false))
    , kind_(target_->kind)
{
    database_ = client_->current_database();
    // Kept as a plain number in the shared slot so that sever() can reach the socket without the
    // client mutex, which a stuck statement would be holding.
    active_->socket.store(static_cast<int>(mysql_get_socket(client_->raw())));
}

MysqlConnection::~MysqlConnection()
{
    // A sever after this must not reach a socket that another connection reuses.
    active_->socket.store(-1);
}

const tarvo_db_core::driver::DriverMetadata& MysqlConnection::metadata() const
{
    return mysql_metadata(kind_);
}

const query::LanguageService& MysqlConnection::language_service() const
{
    // The same answers as the SQL Server service: dangerous-statement detection, no
    // diagnostics from the generic parser, no code actions.
    return query::TSqlLanguageService::instance();
}

const tarvo_db_core::sql::SqlDialect& MysqlConnection::dialect() const
{
    return tarvo_db_core::sql::MysqlDialect::instance();
}

const tarvo_db_core::query::QueryGenerator* MysqlConnection::query_generator() const
{
    // One generator serves every connection: it is built on the first call from the dialect
    // singleton, so it depends on nothing in a particular connection.
    static const tarvo_db_core::query::SqlMutationGenerator generator(dialect());
    return &generator;
}

// The caller holds the client mutex, since the client is read here. The separate database lock
// covers just the stored name, which lets active_database() answer while a long statement runs.
void MysqlConnection::remember_database(MysqlClient& client)
{
    auto db = client.current_database();
    std::lock_guard lock(database_lock_);
    database_ = std::move(db);
}

std::optional<std::string> MysqlConnection::active_database() const
{
    std::lock_guard lock(database_lock_);
    return database_;
}

// Waits for the client mutex, so a ping made during a statement returns only after that statement
// has ended.
DbResult<void> MysqlConnection::ping()
{
    std::lock_guard lock(*client_mutex_);
    if (mysql_ping(client_->raw()) != 0)
        return tarvo_base::fail(query_error(client_error(client_->raw())));
    return {};
}

// Unknown means that even the empty statement failed after an earlier error, so no current status
// could be had. Without an earlier error the status of the last reply is used and nothing is sent.
core::TransactionState MysqlConnection::transaction_state()
{
    std::lock_guard lock(*client_mutex_);
    // An error packet has no status: a statement that does nothing brings a fresh one (a
    // deadlock, for one, has rolled the whole transaction back).
    if (mysql_errno(client_->raw()) != 0 && !client_->exec("DO 0"))
        return core::TransactionState::Unknown;
    return client_->in_transaction() ? core::TransactionState::Open : core::TransactionState::Idle;
}

// Puts the session into a known state for the driver's own writes: backslash escapes on and, if
// the zone is known and not UTC, time zone +00:00. Pair each call with end_own_writes(); a second
// call in between would store the changed values as the user's.
DbResult<void> MysqlConnection::begin_own_writes()
{
    std::lock_guard lock(*client_mutex_);
    // The assignments run in order: the user's values are kept before they change.
    std::string set = "SET @torvane_sql_mode = @@session.sql_mode, @torvane_time_zone = "
                      "@@session.time_zone, sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', "
                      "@@session.sql_mode, ','), ',NO_BACKSLASH_ESCAPES,', ','))";
    const auto zone = client_->zone_offset();
    const bool shift = zone && *zone != 0;
    if (shift)
        set += ", time_zone = '+00:00'";
    if (auto done = client_->exec(set); !done)
        return tarvo_base::fail(query_error(done.error()));
    // Set only once the server has accepted the change, so that end_own_writes() does not restore
    // from variables that were never filled.
    own_modes_ = true;
    if (shift)
        client_->learn_time_zone();
    return {};
}

void MysqlConnection::end_own_writes()
{
    std::lock_guard lock(*client_mutex_);
    // Reads and clears the flag in one step, which makes a call without a successful begin, or a
    // repeated one, do nothing.
    if (!std::exchange(own_modes_, false))
        return;
    if (auto back
        = client_->exec("SET sql_mode = @torvane_sql_mode, time_zone = @torvane_time_zone");
        !back)
        spdlog::warn("[tarvo_db_mysql::driver] the session's sql_mode and time zone were not put "
                     "back: {}",
            back.error().message);
    // Asks for the zone again even if the restore failed, so that the client's idea of it follows
    // what the session really has.
    client_->learn_time_zone();
}

DbResult<QueryResult> MysqlConnection::execute(const query::QueryRequest& request)
{
    return run(request, nullptr);
}

DbResult<QueryResult> MysqlConnection::execute_chunked(
    const query::QueryRequest& request, const RowChunkSink& sink)
{
    return run(request, &sink);
}

DbResult<QueryResult> MysqlConnection::execute_packed(
    const query::QueryRequest& request, const PackedSink& sink)
{
    return run(request, nullptr, &sink);
}

// Runs from inside run(), which holds the client mutex, so it must not take that mutex: it would
// deadlock. It uses a session of its own and does not set the slot's killed mark, as reaching a
// row limit is not a cancel by the user. Failures are only logged.
void MysqlConnection::stop_running_statement()
{
    auto killer = open_session(cancel_endpoint(*target_));
    if (!killer) {
        spdlog::warn(
            "{} [QUERY] Could not stop a limited read early: {}", log_tag, killer.error().message);
        return;
    }
    MysqlClient k(std::move(*killer), kind_);
    if (auto sent = send_kill(*target_, k); !sent)
        spdlog::warn(
            "{} [QUERY] Could not stop a limited read early: {}", log_tag, sent.error().text());
}

// The common path of the three execute calls. Refusals come first, before any lock; then the
// client mutex is held to the end, so statements on one connection run one after another. The
// sinks are borrowed pointers that must stay valid for the whole call.
DbResult<QueryResult> MysqlConnection::run(
    const query::QueryRequest& request, const RowChunkSink* sink, const PackedSink* packed)
{
    const auto statements
        = tarvo_db_core::driver::QueryLanguage::split_statements(request.statement);
    TRY(refuse_before_sending(kind_, request, statements));
    const bool read_only = request_is_read_only(request);
    const bool catalogue = request.context && request.context->operation;

    cancelled_->store(false);
    // Taken before the wait for the client mutex, so the elapsed time includes time spent queued
    // behind another statement.
    const auto start = Clock::now();
    const std::string id = core::new_uuid_v4();
    std::lock_guard client_lock(*client_mutex_);
    MysqlClient& c = *client_;
    // A connection already closed (by the server, or here after a reply that could not be read)
    // takes no statement: it is refused unsent, so that it is known not to have run.
    if (tarvo_db_core::connection::peer_closed(static_cast<int>(mysql_get_socket(c.raw()))))
        return tarvo_base::fail(DbError::connection(core::FormattedError::create(
            "The connection to the server was lost before the statement was sent; reconnect to "
            "go on")));
    // Declared after the client lock and therefore destroyed before it: the slot is empty again
    // before the next statement can enter, on early returns too.
    ActiveStatement active(*active_, id);

    std::string text = request.statement;
    // The values are written into the text, and how a backslash must be written depends on the
    // session's current sql_mode. That is why binding happens under the client lock and not
    // earlier.
    if (!request.params.empty())
        text = TRY(bind_parameters(text, request.params, c.no_backslash_escapes()));
    std::string shown = tarvo_db_core::truncate_string_safe(text, 80);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    spdlog::debug("{} [QUERY] Executing (id={}): {}", log_tag, id, shown);

    // A catalogue request is answered from its operation's kind and id; its statement text is not
    // sent. Each kind other than MetricSeries goes to the inspector snapshot.
    if (catalogue) {
        const auto& op = *request.context->operation;
        using Kind = query::ExecutionContext::InstanceQuery::Kind;
        return op.kind == Kind::MetricSeries
            ? instance_catalog::dispatch_metric_series(c, op.id)
            : instance_catalog::dispatch_inspector_snapshot(c, op.id);
    }

    RunOptions options;
    options.row_limit = request.row_limit;
    options.sink = sink;
    options.packed_sink = packed;
    options.cell_bytes = cell_bytes();
    bool stopped_early = false;
    // Early stopping needs a single statement, because a KILL could otherwise hit the next one of
    // the batch. It also needs a class no higher than Read, because a killed write would be
    // undone. The callback refers to a local variable and must not be kept beyond this call.
    if (request.row_limit && statements.size() == 1) {
        const auto cls = classify(text);
        if (static_cast<std::uint8_t>(cls)
            <= static_cast<std::uint8_t>(query::ExecutionClassification::Read))
            options.stop_early = [this, &stopped_early] {
                stopped_early = true;
                stop_running_statement();
            };
    }

    DbResult<RunOutput> output
        = read_only ? run_read_only(c, kind_, text, options) : run_statements(c, text, options);
    // Must come before the absorbing statement below: once the slot is empty no further cancel can
    // aim at this id, so a single DO 0 is enough.
    const bool killed = active.end();
    if (killed || stopped_early) {
        // A kill that reached the server just after the statement ended must not touch the
        // next one; a statement of its own absorbs it.
        if (auto absorb = c.exec("DO 0"); !absorb && session_lost(absorb.error()))
            spdlog::warn("{} [CANCEL] The session ended after a cancel: {}", log_tag,
                absorb.error().message);
    }
    // Done for failed runs as well, since an earlier statement of the batch may have changed
    // session settings or switched the database with USE.
    c.keep_utf8();
    remember_database(c);
    if (killed || (!output && output.error().kind() == core::DbErrorKind::Cancelled)) {
        // SLEEP and BENCHMARK end early without an error; the kill is the answer.
        spdlog::info("{} [QUERY] Query {} was cancelled", log_tag, id);
        // A kill turns a seemingly successful result into Cancelled, and so does an interruption
        // from elsewhere that the slot knows nothing of. A killed statement that failed for
        // another reason falls through and reports that error.
        if (output || output.error().kind() == core::DbErrorKind::Cancelled)
            return tarvo_base::fail(DbError::cancelled());
    }
    if (!output)
        return tarvo_base::fail(std::move(output.error()));
    // Taken out first because combine() consumes the output.
    auto notices = std::move(output->notices);
    QueryResult result = combine(std::move(*output));
    result.set_server_notices(std::move(notices));
    result.elapsed = query::Elapsed::from(Clock::now() - start);
    spdlog::debug("{} [QUERY] Completed in {:.2f}ms, {} rows, {} cols", log_tag,
        std::chrono::duration<double, std::milli>(Clock::now() - start).count(), result.rows.size(),
        result.columns.size());
    return result;
}

// Without a wanted id it cancels whatever is running, and an idle connection counts as success;
// with one, a missing or different statement is an error. It does not take the client mutex, which
// run() holds for the whole statement.
DbResult<void> MysqlCancelHandle::kill(const std::optional<std::string>& wanted)
{
    std::string id;
    {
        std::lock_guard lock(active_->lock);
        if (!active_->id) {
            if (wanted)
                return tarvo_base::fail(no_match());
            spdlog::debug("{} [CANCEL] No query is running, no cancel request sent", log_tag);
            return {};
        }
        if (wanted && *wanted != *active_->id)
            return tarvo_base::fail(no_match());
        // Copied so that it can be compared again after the slow login, when the slot may hold
        // another statement.
        id = *active_->id;
    }
    spdlog::info("{} [CANCEL] Sending KILL QUERY for query {}", log_tag, id);
    // The second login happens outside the lock; the statement may end meanwhile.
    auto opened = open_session(cancel_endpoint(*target_));
    if (!opened) {
        spdlog::error("{} [CANCEL] Failed to cancel query: {}", log_tag, opened.error().message);
        // No session for the KILL: the request never reached the server.
        return tarvo_base::fail(DbError::connection(
            core::FormattedError::create("Failed to cancel query: " + opened.error().message)));
    }
    MysqlClient killer(std::move(*opened), target_->kind);
    std::lock_guard lock(active_->lock);
    // The KILL would hit whatever the session runs now. If query A ended during the login and B
    // has started, the ids differ and nothing is sent, so B goes on.
    if (active_->id != id) {
        spdlog::debug("{} [CANCEL] Query {} ended before the cancel reached it", log_tag, id);
        if (wanted)
            return tarvo_base::fail(no_match());
        return {};
    }
    // Marked before sending, with the slot's lock held until the answer is in. The statement's
    // end() waits for that lock, so it cannot finish unaware of a KILL already on its way.
    active_->killed = true;
    cancelled_->store(true);
    if (auto sent = send_kill(*target_, killer); !sent) {
        // Taken back so that run() reports the statement's own result and not a cancel that did
        // not happen.
        active_->killed = false;
        spdlog::error("{} [CANCEL] {}", log_tag, sent.error().text());
        return sent;
    }
    spdlog::info("{} [CANCEL] Cancel request sent successfully", log_tag);
    return {};
}

// Needs no second login, so it works where a KILL cannot get through. shutdown() wakes a read
// blocked on the socket but leaves the descriptor open, so its owner still closes it. A value of
// -1 means that the connection is gone and nothing is done.
void MysqlCancelHandle::sever()
{
    if (const int fd = active_->socket.load(); fd >= 0) {
        spdlog::info(
            "{} [CANCEL] Closing the connection of a statement the server did not stop", log_tag);
        ::shutdown(fd, SHUT_RDWR);
    }
}

DbResult<void> MysqlCancelHandle::cancel()
{
    return kill(std::nullopt);
}

DbResult<void> MysqlCancelHandle::cancel_query(const std::string& query_id)
{
    return kill(query_id);
}

DbResult<void> MysqlConnection::cancel()
{
    return cancel_active();
}

// Goes through a temporary handle on the shared state and so can be called from another thread
// while run() is busy.
DbResult<void> MysqlConnection::cancel_active()
{
    return MysqlCancelHandle(target_, active_, cancelled_).cancel();
}

DbResult<void> MysqlConnection::cancel_query(const std::string& query_id)
{
    return MysqlCancelHandle(target_, active_, cancelled_).cancel_query(query_id);
}

// The handle shares ownership of the target, slot and flag, and stays usable after the connection
// is destroyed: the slot then has no statement and no socket.
std::shared_ptr<core::QueryCancelHandle> MysqlConnection::cancel_handle()
{
    return std::make_shared<MysqlCancelHandle>(target_, active_, cancelled_);
}

// A copy taken under the lock. The statement may end right afterwards, so cancel_query() checks
// the id again.
std::optional<std::string> MysqlConnection::running_query() const
{
    std::lock_guard lock(active_->lock);
    return active_->id;
}

} // namespace tarvo_db_mysql::driver
