#pragma once

// The session facade that a database tab holds: one open connection, the read-only
// guard, manual transactions, statement runs, browse pages, object listing, table
// details and the writing of edited rows. Every operation gives its value or one
// user-readable error text; the writing of rows also says whether the database gave that text.
// Threading: shared by the tab's worker tasks; the transaction state, the column cache and the
// key scans' marks each have their own lock, never held together. Every operation reaches a
// connection through the session's work order (session/work_order.hpp), in the order asked:
// where the engine has transactions each operation is alone on the session's connection while
// it runs, and the tab's own reads run on a second connection while the user's transaction is
// open; a cancel names the unit of work it stops.

#include "db/core/core/traits.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-base/secret.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-db/details/details.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/ops/grid.hpp"
#include "tarvo-db/session/work_order.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db {

template <typename T> using Outcome = tarvo_base::Result<T, std::string>;

/// Why the grid's changes were not written. `kind` is the database's kind of error when the
/// server or its driver refused them: its message may quote the rows' values. None when the
/// session refused them itself, in words of its own that name no value.
struct WriteError {
    std::optional<tarvo_db_core::core::DbErrorKind> kind;
    std::string message;

    static WriteError refusal(std::string message) { return { std::nullopt, std::move(message) }; }
    static WriteError database(const tarvo_db_core::core::DbError& error)
    {
        return { error.kind(), error.text() };
    }
    /// The message holds no value of a row, so a log may keep it.
    bool loggable() const { return !kind; }
};
template <typename T> using WriteOutcome = tarvo_base::Result<T, WriteError>;

using tarvo_db_core::core::ObjectSummary;
/// What a cancel did to the unit of work it named.
using Cancelled = WorkOrder::Cancelled;

/// Why a statement of the user's gave no outcome: the text the tab shows, and whether the
/// connection ended before the server answered it, so that it may have run. Any other failure
/// (a refusal of the server's or the session's own) is known not to have run the statement.
struct RunFailure {
    std::string message;
    bool unanswered = false;

    RunFailure(std::string text, bool unanswered_ = false)
        : message(std::move(text))
        , unanswered(unanswered_)
    {
    }
};
template <typename T> using RunResult = tarvo_base::Result<T, RunFailure>;

struct RunOutcome {
    std::optional<Grid> grid;
    std::string status;
    std::uint64_t elapsed_ms = 0;
    /// A text reply without rows (a Redis string value) as the server sent it, where the status
    /// line shows it otherwise (trimmed, or its first part): what Copy copies.
    std::optional<std::string> reply;
    /// The notifications the session received since the statement before, oldest first (the
    /// newest the driver kept, one line each), and what it says of the older ones it dropped.
    std::vector<std::string> notifications;
    std::string notifications_dropped;
};

struct BrowseRequest {
    ObjectSummary object;
    std::string filter; // typed by the user: a WHERE condition
    std::string order; // typed by the user: an ORDER BY list
    std::uint32_t page = 0;
    std::uint32_t page_size = 200;
};

/// One pending change of the grid: a cell of a shown row set to a typed text (none for NULL), a
/// new row of typed texts, or a shown row deleted. Rows are positions in the shown page.
struct RowEdit {
    std::string column;
    std::optional<std::string> value;
    std::size_t row = 0;
};
struct RowInsertion {
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
};
struct RowDeletion {
    std::size_t row = 0;
};
struct RowChange {
    using Edit = RowEdit;
    using Insert = RowInsertion;
    using Delete = RowDeletion;
    std::variant<Edit, Insert, Delete> change;
};

/// What a console of a log or time-series source runs its statements over, as its source row
/// shows them. CloudWatch Logs: the log groups and the mode, "cwli" (Logs Insights QL), "ppl"
/// or "sql". InfluxDB: the database or bucket (the first of `groups`, none when empty), the
/// mode "influxql" or "flux", and the time window's ends in milliseconds since the Unix epoch,
/// each absent when not chosen.
struct LogSource {
    std::vector<std::string> groups;
    std::string mode = "cwli";
    std::optional<std::int64_t> start_ms {};
    std::optional<std::int64_t> end_ms {};
    bool operator==(const LogSource&) const = default;
};

/// The most log groups one Logs Insights or PPL query reads (the service's bound).
inline constexpr std::size_t max_query_log_groups = 50;

/// The mode a statement runs in: "sql" for one that begins with SELECT or WITH, which only
/// OpenSearch SQL has and which names its log groups itself; else the chosen mode.
std::string log_query_mode(std::string_view statement, std::string_view chosen);

/// The value a typed text is written as for a column: "yes", "no", "t", "1" and the like of a
/// boolean column as booleans; of a numeric column, integers, floats that print back as typed in
/// at most 15 digits (1.5, nan), and every other number as its exact decimal (1.50, 1e3, more
/// digits); every other text unchanged. No column, no typing; none is NULL.
Value typed_cell(const GridColumn* column, const std::optional<std::string>& text);

/// What a connection test found: the server label and how long opening took.
struct TestReport {
    std::string server;
    std::uint64_t elapsed_ms = 0;
};

/// Whether a failure's text says the server dropped the connection (a restarted or stopped
/// server, an ended session): PostgreSQL's lost-connection and termination messages, and the
/// MySQL and MariaDB driver's errors that end a session (2006, 2013, 2026 and the like). Such a
/// session cannot run anything again.
bool connection_lost(std::string_view error);

/// What a Commit or Rollback of the toolbar did: `acted` when it ended a transaction that was
/// open on the server, else why there was nothing to end (the statement that had committed it,
/// or the server's rollback). `message` is what the tab says.
struct TxEnded {
    bool acted = false;
    std::string message;
};

class DbSession {
public:
    /// Connects to a saved connection (directly, at `endpoint` after a tunnel, or on the
    /// endpoint's local copy of a database file).
    static Outcome<std::shared_ptr<DbSession>> open(const tarvo_core::model::Database& saved,
        const std::optional<Endpoint>& endpoint = std::nullopt,
        tarvo_db_core::connection::ConnectAbortPtr abort = nullptr);
    DbSession(tarvo_core::model::Database saved,
        std::unique_ptr<tarvo_db_core::core::Connection> connection, std::string server = {},
        std::optional<LocalCopy> local = std::nullopt);

    tarvo_db_core::core::Connection& connection() { return *connection_; }
    tarvo_core::model::DbEngine engine() const { return saved_.engine; }
    /// The engine's facts as its driver registered them.
    const tarvo_db_core::driver::EngineDescriptor& descriptor() const { return *engine_; }
    /// The server's product and version as reported at connect time.
    const std::string& server() const { return server_; }
    const std::optional<LocalCopy>& local() const { return local_; }
    /// The page last shown for an object, kept for the views; the session itself never reads it.
    std::optional<std::pair<ObjectSummary, Grid>> current() const
    {
        std::lock_guard lock(current_lock_);
        return current_;
    }
    void set_current(ObjectSummary object, Grid page)
    {
        std::lock_guard lock(current_lock_);
        fetched_.emplace(object.name, object.schema);
        current_ = std::make_pair(std::move(object), std::move(page));
    }
    /// A page of the object was fetched on this session (or taken over from the session a
    /// reconnect replaced): its rows, as a view shows them, can be written here, whatever other
    /// object was browsed since.
    bool fetched(const ObjectSummary& object) const
    {
        std::lock_guard lock(current_lock_);
        return fetched_.contains({ object.name, object.schema });
    }
    /// After a committed write: saves a local database copy back to where it came from.
    Outcome<void> written();

    Outcome<void> check_read_only(std::string_view statement) const;
    /// A request of the tab's own; a CloudWatch Logs statement runs over `source`, or without
    /// one over the log groups the saved entry's prefix names.
    tarvo_db_core::query::QueryRequest request(
        std::string statement, const LogSource* source = nullptr) const;
    /// What a new console of a CloudWatch Logs entry reads: of the listed log groups, those
    /// whose names begin with the saved prefix (all of them without one), in Logs Insights
    /// QL. Of an InfluxDB entry: the connection's default database or bucket, in InfluxQL,
    /// with no time window. None on another engine.
    std::optional<LogSource> console_log_source(const std::vector<ObjectSummary>& listed) const;
    Outcome<void> ensure_transaction();
    Outcome<void> exec_plain(std::string statement);
    bool in_manual_transaction();
    /// The user's transaction is open on the server: statements ran since its BEGIN and neither
    /// a commit nor a rollback ended it (in manual mode, or one the user's own BEGIN opened).
    /// Read without waiting for a statement in flight.
    bool transaction_open() const
    {
        return tx_open_.load(std::memory_order_acquire)
            || typed_tx_.load(std::memory_order_acquire);
    }
    /// Why the user's manual transaction cannot go on, until Commit or Rollback ends it: a
    /// statement of theirs aborted it (the server refuses the next ones) or the server rolled it
    /// back. Read without waiting for a statement in flight.
    std::optional<std::string> transaction_trouble() const;
    /// What stops the user's transaction from going on.
    struct TxTrouble {
        /// The transaction is gone on the server (not only aborted).
        bool rolled_back = false;
        /// The first failure.
        std::string cause;
    };
    std::optional<TxTrouble> trouble() const;
    Outcome<void> set_manual_transactions(bool on);
    /// Ends the open transaction. A commit that the server answers by rolling back (after a
    /// failure aborted the transaction, or a check at commit time) fails with "The transaction
    /// was rolled back: {}" and the first failure; the transaction is then closed. With no
    /// transaction open on the server nothing is sent, and the answer says what ended it (the
    /// statement that committed it, where known). A connection lost with the transaction open
    /// fails with the loss of its changes.
    Outcome<TxEnded> finish_transaction(const std::string& statement);
    /// The connection was lost while the user's transaction was open: its changes are gone.
    bool transaction_lost() const { return tx_lost_.load(std::memory_order_acquire); }
    /// Why the last of the tab's own reads (objects, columns, structures) could not run: the
    /// second connection they need while a transaction is open was refused. None once a read
    /// of theirs runs again.
    std::optional<std::string> reads_refused() const;

    /// Runs a statement of the user's: in the user's transaction in manual mode, alone on the
    /// connection while it runs where the engine has transactions. `source` is the console's
    /// log groups and mode on a CloudWatch Logs entry; more log groups than one query reads are
    /// refused, never cut.
    Outcome<RunOutcome> run_impl(
        std::string_view statement, std::uint32_t row_limit, const LogSource* source = nullptr);
    /// As `run_impl`, with a failure that says whether the connection ended before the server
    /// answered.
    RunResult<RunOutcome> run(
        std::string_view statement, std::uint32_t row_limit, const LogSource* source = nullptr);
    /// Runs a reading statement of the tab's own (a search, a list of users): never inside the
    /// user's transaction nor between a script's statements, and it opens none.
    Outcome<RunOutcome> read_impl(std::string_view statement, std::uint32_t row_limit);
    Outcome<std::vector<GridColumn>> columns_impl(const ObjectSummary& table);
    /// A page of a table with the table's key and type information merged in.
    Outcome<Grid> browse(const BrowseRequest& request);
    /// A page as the driver describes it: rows of a table or view, a collection, a Redis key
    /// space, an InfluxDB measurement or an S3 bucket. It is read inside the user's open
    /// transaction, so that it shows their own changes; where a failure would abort that
    /// transaction it runs under a savepoint, rolled back to when it failed.
    Outcome<Grid> browse_page(const BrowseRequest& request);
    /// The rows of a browsed object under the request's filter, where the engine counts them;
    /// none when it does not or the count failed. Read as the page is.
    std::optional<std::uint64_t> count(const BrowseRequest& request);
    /// The database and collection names of a document object.
    std::pair<std::string, std::string> collection(const ObjectSummary& object) const;
    /// The database the tab's statements run in: the saved name, for Redis database 0 when
    /// none is saved, else the connection's current one.
    std::optional<std::string> default_database() const;
    /// The objects a tab can browse, with row counts where they are cheap. Like the columns,
    /// details and point counts below, a read of the tab's own: never in the user's
    /// transaction.
    Outcome<std::vector<ObjectSummary>> objects_impl();
    /// Which of `objects` a tab opens first: a Redis connection's saved database index, else
    /// the first object. Only called with at least one object.
    std::size_t object_to_open(const std::vector<ObjectSummary>& objects) const;
    /// The points of an InfluxDB measurement under a browse's filter: the largest of its
    /// fields' count(*); none on another engine or when the server does not say.
    std::optional<std::uint64_t> count_points(const BrowseRequest& request);
    Outcome<tarvo_db_core::core::TableDetails> table_detail(const ObjectSummary& table);
    /// Columns, keys and indexes of an object; made once per object and session.
    Outcome<TableDetail> details(const ObjectSummary& object);
    /// Forgets the details and columns read for the object (same name and schema), so that
    /// the next read after a change of its structure or rows asks the server again.
    void forget(const ObjectSummary& object);
    /// Runs the statements in order inside one transaction: the user's open one in manual mode,
    /// else one of its own that is committed after the last statement and rolled back at the
    /// first failure. The error names the failed statement's position from 1: "Statement {}
    /// failed: {}". Engines whose DDL commits itself (MySQL, MariaDB) keep what ran before the
    /// failure; their callers read the table again. Every statement passes the read-only guard
    /// before the first is sent.
    Outcome<std::size_t> run_in_transaction(const std::vector<std::string>& statements);
    /// Writes the grid's changes to the object shown in `shown`: all edits of one row as one
    /// `update_row` of the driver, each new row an `insert_row`, each deleted row a
    /// `delete_row`, rows found by the key columns of the table with the values shown. Where
    /// the engine has transactions and the user is not in one, the list runs in one that is
    /// committed at the end and rolled back at the first failure. A change that does not match
    /// exactly one row is refused. Gives the rows written.
    WriteOutcome<std::uint64_t> write_changes(
        const ObjectSummary& object, const Grid& shown, const std::vector<RowChange>& changes);
    /// A name for a new unit of the tab's work (a page read, a console statement, an import).
    WorkId new_work() { return order_.new_work(); }
    /// The running thread works for `work` until the scope ends: what the session does on it
    /// meanwhile belongs to that unit.
    WorkOrder::Scope working(WorkId work) { return WorkOrder::Scope(order_, work); }
    /// Stops one unit of the tab's work and no other: one waiting for its turn gives it up
    /// with nothing sent, one that runs has its statement cancelled by the engine's own cancel
    /// (unless it shares the connection with other units: it then ends with its statement),
    /// and one between two statements sends no more. Unit 0 names none. From any thread.
    /// Says whether the server was asked, the statement was left running beside other work,
    /// or the request did not reach the server.
    Outcome<Cancelled> cancel(WorkId work);
    /// Stops every unit of the tab's work.
    Outcome<Cancelled> cancel();
    /// Whether the unit's statement shares its connection with other work of the tab, which
    /// `sever` would end as well. From any thread.
    bool shares_connection(WorkId work) const { return order_.shares_connection(work); }
    /// Ends the connection at once, from any thread, for a statement its server did not stop
    /// after a cancel: the statement fails as a lost connection, and a transaction open on it
    /// is lost.
    void sever();

private:
    struct TxState {
        bool manual = false;
        bool open = false;
    };
    /// The connection an operation uses, held for as long as it runs: the session's own
    /// connection under the gate, or the second connection of the tab's own reads.
    class Held {
    public:
        tarvo_db_core::core::Connection& operator*() const { return *connection_; }
        tarvo_db_core::core::Connection* operator->() const { return connection_; }

    private:
        friend class DbSession;
        tarvo_db_core::core::Connection* connection_ = nullptr;
        WorkOrder::Turn turn_;
        std::shared_ptr<tarvo_db_core::core::Connection> second_;
    };
    /// The connection for a statement of the user's: alone on it where the engine has
    /// transactions (the statement may open or end one). Fails when the unit was cancelled
    /// while it waited for its turn.
    Outcome<Held> users();
    /// The connection alone, for a unit of statements that must not be split (a script's
    /// transaction, BEGIN, COMMIT, ROLLBACK, a read under a savepoint).
    Outcome<Held> alone();
    /// Where the engine has no transactions: the connection beside the other operations.
    Outcome<Held> shared();
    /// The connection for a read of the tab's own: the session's own while it holds no
    /// transaction, else the second connection (opened on first need, through the same
    /// endpoint), else, where no second connection sees the same database (an in-memory
    /// database), the session's own once the transaction has ended.
    Outcome<Held> own();
    Outcome<std::shared_ptr<tarvo_db_core::core::Connection>> second_connection();
    /// Closes the second connection once no read uses it.
    void drop_second_connection();
    bool can_open_second() const;
    /// The connection holds a transaction block of the user's.
    bool holds_transaction() const { return transaction_open(); }
    /// Runs a read of a page the user opened (see browse_page).
    template <typename T>
    Outcome<T> page_reading(
        const std::function<Outcome<T>(tarvo_db_core::core::Connection&)>& read);
    /// For a plain SELECT of one table's own columns: the table's keys and types in the grid.
    void merge_table_columns(std::string_view text, RunOutcome& outcome);
    /// After a statement of the user's (the gate held alone): follows where the server's
    /// transaction stands. `failure` is the statement's error, if it failed; `statement` the
    /// user's text, named later when it turns out to have ended the transaction.
    void observe_transaction(const std::string* failure, std::string_view statement = {});
    /// Marks the open transaction lost with the connection; false when none was open.
    bool lose_transaction();
    void set_trouble(std::optional<TxTrouble> trouble);
    /// Refuses a write while the user's transaction cannot go on.
    Outcome<void> refuse_in_trouble() const;
    /// Wakes the reads waiting for the transaction to end.
    void transaction_ended();
    /// Cancels a unit of work (0: every unit).
    Outcome<Cancelled> stop_work(WorkId work);

    RunResult<RunOutcome> run_on(tarvo_db_core::core::Connection& connection, std::string_view text,
        std::uint32_t row_limit, bool users, const LogSource* source);
    Outcome<std::vector<ObjectSummary>> objects_on(tarvo_db_core::core::Connection& connection);
    Outcome<std::vector<GridColumn>> columns_on(
        tarvo_db_core::core::Connection& connection, const ObjectSummary& table);
    Outcome<Grid> page_on(
        tarvo_db_core::core::Connection& connection, const BrowseRequest& request);
    std::optional<std::uint64_t> count_on(
        tarvo_db_core::core::Connection& connection, const BrowseRequest& request);
    std::optional<std::uint64_t> count_points_on(
        tarvo_db_core::core::Connection& connection, const BrowseRequest& request);
    Outcome<TableDetail> details_on(
        tarvo_db_core::core::Connection& connection, const ObjectSummary& object);
    /// Opens the user's transaction when manual mode has none open yet; the gate is held alone.
    WriteOutcome<void> open_manual_transaction_alone();
    tarvo_db_core::driver::QueryLanguage query_language() const;
    tarvo_db_core::query::ExecutionClassification classify(std::string_view text) const;

    bool writes(std::string_view text) const;
    /// Runs a statement whose rows are not read, keeping the database's error as it is.
    tarvo_base::Result<void, tarvo_db_core::core::DbError> exec_statement(std::string statement);
    Outcome<Grid> browse_key_space(tarvo_db_core::core::Connection& connection,
        const BrowseRequest& request, std::uint32_t size, std::uint64_t offset);
    Outcome<Grid> browse_bucket(tarvo_db_core::core::Connection& connection,
        const BrowseRequest& request, std::uint32_t size, std::uint64_t offset);
    /// Gives a measurement's field columns the types its SHOW FIELD KEYS reports.
    void type_fields(
        tarvo_db_core::core::Connection& connection, const ObjectSummary& measurement, Grid& grid);
    /// The changes in list order, one row operation each; the rows written.
    WriteOutcome<std::uint64_t> walk_changes(const ObjectSummary& object, const Grid& shown,
        const std::vector<GridColumn>& table, const std::vector<RowChange>& changes);
    /// Refuses a change whose key does not match exactly one row of the table.
    WriteOutcome<void> check_single_row(
        const ObjectSummary& object, const tarvo_db_core::data::RecordIdentity& identity);
    /// The edits of a document collection, one document operation each, by its "_id".
    WriteOutcome<std::uint64_t> write_documents(
        const ObjectSummary& object, const Grid& shown, const std::vector<RowChange>& changes);
    void count_rows(tarvo_db_core::core::Connection& connection, std::vector<ObjectSummary>& list);

    // Members drop in reverse order: the connection closes before the copy's folder goes.
    tarvo_core::model::Database saved_;
    /// The engine's facts, registered by its driver.
    const tarvo_db_core::driver::EngineDescriptor* engine_ = nullptr;
    std::optional<LocalCopy> local_;
    std::unique_ptr<tarvo_db_core::core::Connection> connection_;
    std::string server_;
    std::shared_ptr<tarvo_db_core::core::QueryCancelHandle> cancel_;
    /// Where the connection was opened: a second connection goes the same way (the same tunnel,
    /// the same local copy).
    std::optional<Endpoint> endpoint_;
    /// Gives each operation its turn on the connections; taken before `tx_lock_`.
    WorkOrder order_;
    std::mutex tx_lock_;
    TxState tx_;
    /// `tx_.open` as the UI thread reads it.
    std::atomic<bool> tx_open_ { false };
    /// A transaction the user's own BEGIN opened outside manual mode's.
    std::atomic<bool> typed_tx_ { false };
    /// The statement of the user's that ended the last transaction (empty when none is known or
    /// a Commit or Rollback of the toolbar ended it), and whether it committed; under
    /// `tx_lock_`.
    std::optional<std::string> ended_by_;
    bool ended_committed_ = false;
    std::atomic<bool> tx_lost_ { false };
    /// Taken inside `tx_lock_` when both are taken.
    mutable std::mutex trouble_lock_;
    std::optional<TxTrouble> trouble_;
    /// The second connection of the tab's own reads, kept while manual mode is on (its lock is
    /// held while it opens), and why the last attempt to open it failed (under a lock of its
    /// own, so that asking never waits for a connect).
    std::mutex second_lock_;
    std::shared_ptr<tarvo_db_core::core::Connection> second_;
    mutable std::mutex refused_lock_;
    std::optional<std::string> second_refused_;
    std::mutex ended_lock_;
    std::condition_variable ended_;
    Outcome<TableDetail> sql_details(
        tarvo_db_core::core::Connection& connection, const ObjectSummary& object);
    mutable std::mutex current_lock_;
    std::optional<std::pair<ObjectSummary, Grid>> current_;
    std::set<std::pair<std::string, std::optional<std::string>>> fetched_;
    std::mutex details_lock_;
    std::vector<std::pair<ObjectSummary, TableDetail>> details_;
    std::mutex columns_lock_;
    std::map<std::pair<std::string, std::string>, std::vector<GridColumn>> columns_;
    /// Where the scan of a key space under a pattern stood after a page read of it, for the page
    /// that follows: the keys its SCAN calls returned past that page, and the cursor after them.
    struct KeyScanMark {
        std::optional<std::uint32_t> database;
        std::string pattern;
        /// How many keys of the scan came before `ahead`.
        std::uint64_t position = 0;
        std::vector<tarvo_db_core::core::KeyEntry> ahead;
        /// The cursor of the next SCAN call; none at the start.
        std::optional<std::string> cursor;
        /// The scan has returned every key.
        bool done = false;
    };
    /// The marks of the pages read last, a few at most, one for each key space, pattern and
    /// position.
    std::mutex key_scans_lock_;
    std::vector<KeyScanMark> key_scans_;
};

/// Opens a session; the same as `DbSession::open`. Blocking, at most the engine's connect
/// time-out; a tripped `abort` ends it with `drivers::CANCELLED`.
Outcome<std::shared_ptr<DbSession>> connect(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint = std::nullopt,
    tarvo_db_core::connection::ConnectAbortPtr abort = nullptr);
/// Opens a session only to prove that the connection works, and times it. Blocking, at most
/// the engine's connect time-out and one read time-out; `abort` as for `connect`.
Outcome<TestReport> test(const tarvo_core::model::Database& saved,
    const std::optional<Endpoint>& endpoint = std::nullopt,
    tarvo_db_core::connection::ConnectAbortPtr abort = nullptr);

} // namespace tarvo_db
