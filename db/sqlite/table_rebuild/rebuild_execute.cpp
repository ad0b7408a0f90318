// Execution of a verified rebuild under its transaction guard.

#include "db/core/sql/dialect.hpp"
#include "db/sqlite/table_rebuild/rebuild_checks.hpp"
#include "db/sqlite/table_rebuild/rebuild_plan.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace tarvo_db_sqlite::table_rebuild {

using tarvo_base::fail;

namespace {

    // Guards step_observer. The lock is held only to swap or copy the function, not while an
    // observer runs.
    std::mutex observer_mutex;
    std::function<void(std::string_view)> step_observer;

    constexpr char const* kLogTarget = "tarvo_db_sqlite::table_rebuild";

    // Progress marker for the guard, used as text in the error that reports an unsafe end.
    enum class RebuildGuardStage {
        SavingForeignKeys,
        DisablingForeignKeys,
        Beginning,
        Active,
        Committing,
        RollingBack,
        RestoringForeignKeys,
        Finished
    };
    // What is known about the transaction's end. RolledBack means the connection is back in
    // autocommit after a failure. ConfirmedCommitted needs both a successful COMMIT and autocommit
    // restored. Uncertain makes finish() quarantine the connection, since neither outcome can be
    // claimed.
    enum class CommitCertainty { NotAttempted, RolledBack, ConfirmedCommitted, Uncertain };

    char const* stage_name(RebuildGuardStage stage)
    {
        switch (stage) {
        case RebuildGuardStage::SavingForeignKeys:
            return "SavingForeignKeys";
        case RebuildGuardStage::DisablingForeignKeys:
            return "DisablingForeignKeys";
        case RebuildGuardStage::Beginning:
            return "Beginning";
        case RebuildGuardStage::Active:
            return "Active";
        case RebuildGuardStage::Committing:
            return "Committing";
        case RebuildGuardStage::RollingBack:
            return "RollingBack";
        case RebuildGuardStage::RestoringForeignKeys:
            return "RestoringForeignKeys";
        case RebuildGuardStage::Finished:
            return "Finished";
        }
        return "";
    }

    char const* certainty_name(CommitCertainty c)
    {
        switch (c) {
        case CommitCertainty::NotAttempted:
            return "NotAttempted";
        case CommitCertainty::RolledBack:
            return "RolledBack";
        case CommitCertainty::ConfirmedCommitted:
            return "ConfirmedCommitted";
        case CommitCertainty::Uncertain:
            return "Uncertain";
        }
        return "";
    }

    SqliteResult<std::int64_t> read_foreign_keys(sqlite3* db)
    {
        return query_int(db, "PRAGMA foreign_keys");
    }

    DbError guard_error(std::string message, std::string detail, std::string hint,
        std::optional<std::string> code = {})
    {
        auto e = FormattedError::create(std::move(message));
        e.detail = std::move(detail);
        e.hint = std::move(hint);
        e.code = std::move(code);
        return DbError::query(main_located(std::move(e)));
    }

    // Turns the numeric extended code into decimal text, so 787 becomes "787"; a failure without a
    // code gives an empty optional.
    std::optional<std::string> code_of(SqliteFailure const& f)
    {
        return f.extended_code ? std::optional(std::to_string(*f.extended_code)) : std::nullopt;
    }

    DbError rebuild_guard_caller_owned_transaction_error()
    {
        return guard_error("SQLite rebuild transaction requires an autocommit connection",
            "caller-owned transaction is active; no foreign-key settings or transaction cleanup "
            "were attempted",
            "Finish or roll back the caller transaction before retrying");
    }

    DbError rebuild_guard_sqlite_error(std::string const& step, SqliteFailure const& failure)
    {
        return guard_error("SQLite rebuild transaction setup failed",
            step + ": " + sqlite_error_detail(failure),
            "Inspect the SQLite connection state before retrying", code_of(failure));
    }

    std::string restore_statement(std::int64_t saved)
    {
        return fmt::format("PRAGMA foreign_keys = {}", saved);
    }

    // Cleans up after a failed setup step of begin(); always returns the setup error.
    DbError rebuild_guard_setup_failure(driver::StateContents& contents, std::int64_t saved,
        std::string const& step, std::string const& cause_detail, std::optional<std::string> code)
    {
        sqlite3* db = contents.connection;
        // Collects the setup failure first and cleanup problems after it, so the joined detail
        // reads in the order things happened. A separate reason is set only when the connection
        // can no longer be reused.
        std::vector<std::string> lines { step + ": " + cause_detail };
        std::optional<std::string> reason;
        if (!in_autocommit(db)) {
            auto rolled = exec_batch(db, "ROLLBACK");
            if (rolled && !in_autocommit(db)) {
                lines.push_back("setup rollback did not restore autocommit");
                reason = "setup cleanup left an active transaction";
            } else if (!rolled) {
                lines.push_back("setup rollback: " + sqlite_error_detail(rolled.error()));
                // A failed ROLLBACK that still ended in autocommit is reported in the detail but
                // does not by itself condemn the connection.
                if (!in_autocommit(db))
                    reason = "setup cleanup rollback failed";
            }
        }
        if (in_autocommit(db)) {
            auto restored = exec_batch(db, restore_statement(saved));
            if (!restored) {
                lines.push_back(
                    "foreign_keys restoration: " + sqlite_error_detail(restored.error()));
                reason = "setup cleanup could not restore foreign_keys";
            } else if (auto value = read_foreign_keys(db); !value) {
                lines.push_back(
                    "foreign_keys restoration readback: " + sqlite_error_detail(value.error()));
                reason = "setup cleanup could not read foreign_keys";
            } else if (*value != saved) {
                // The statement succeeded but the setting did not take, so later users would run
                // with the wrong enforcement.
                lines.push_back(fmt::format(
                    "foreign_keys restoration readback was {}, expected {}", *value, saved));
                reason = "setup cleanup foreign_keys readback disagreed";
            }
        } else {
            lines.push_back(
                "foreign_keys restoration was skipped because the transaction remains active");
            // Replaces any reason set by the rollback branch; the rollback text is still kept in
            // lines.
            reason = "setup cleanup could not restore foreign_keys";
        }
        // Quarantine happens only when a transaction or the foreign_keys value could not be put
        // back. A clean recovery returns just the setup error.
        if (reason)
            driver::mark_unusable(contents, *reason);
        return guard_error("SQLite rebuild transaction setup failed",
            fmt::format("{}", fmt::join(lines, "; ")),
            "Reconnect and inspect the SQLite connection state before retrying", std::move(code));
    }

    // Owns the rebuild transaction from BEGIN IMMEDIATE to its confirmed end, with
    // PRAGMA foreign_keys off in between; quarantines the connection when the end is in doubt.
    class RebuildTransactionGuard {
    public:
        static DbResult<RebuildTransactionGuard> begin(driver::StateContents& contents)
        {
            sqlite3* db = contents.connection;
            if (!in_autocommit(db))
                return fail(rebuild_guard_caller_owned_transaction_error());
            // Failures of this read and of the OFF statement return directly. From the readback
            // onward the setting may already be off, so later failures go through
            // rebuild_guard_setup_failure to restore it.
            auto saved = read_foreign_keys(db);
            if (!saved)
                return fail(rebuild_guard_sqlite_error("save foreign_keys", saved.error()));
            if (auto off = exec_batch(db, "PRAGMA foreign_keys = OFF"); !off)
                return fail(rebuild_guard_sqlite_error("disable foreign_keys", off.error()));
            auto const step = std::string("verify disabled foreign_keys");
            auto check = read_foreign_keys(db);
            if (!check)
                return fail(rebuild_guard_setup_failure(contents, *saved, step,
                    sqlite_error_detail(check.error()), code_of(check.error())));
            // Any value but 0 means enforcement is still active, and dropping the source table
            // could then affect child rows.
            if (*check != 0)
                return fail(rebuild_guard_setup_failure(contents, *saved, step,
                    fmt::format("foreign_keys readback was {}, expected 0", *check), {}));
            // IMMEDIATE takes the write lock now instead of at the first write. No other
            // connection can then change the database between the second revalidation and the
            // commit.
            if (auto began = exec_batch(db, "BEGIN IMMEDIATE"); !began)
                return fail(
                    rebuild_guard_setup_failure(contents, *saved, "begin immediate transaction",
                        sqlite_error_detail(began.error()), code_of(began.error())));
            return RebuildTransactionGuard(contents, *saved);
        }

        // Lets begin() hand the guard out through a result. Both objects briefly point to the same
        // connection contents, so exactly one may remain responsible for the transaction.
        RebuildTransactionGuard(RebuildTransactionGuard&& other) noexcept
            : primary_failure_(std::move(other.primary_failure_))
            , rollback_failure_(std::move(other.rollback_failure_))
            , foreign_key_failure_(std::move(other.foreign_key_failure_))
            , contents_(other.contents_)
            , saved_foreign_keys_(other.saved_foreign_keys_)
            , finished_(other.finished_)
            , certainty_(other.certainty_)
            , stage_(other.stage_)
        {
            // Disarms the source; otherwise its destructor would roll back the transaction the new
            // guard now owns.
            other.finished_ = true;
        }
        // Assigning over a live guard would lose track of the transaction it still has to end.
        RebuildTransactionGuard& operator=(RebuildTransactionGuard&&) = delete;

        // Fallback for leaving the scope without finish(), for example when an exception unwinds.
        // It rolls back and restores foreign_keys as far as possible, and can only log failures
        // because a destructor has no result to return.
        ~RebuildTransactionGuard()
        {
            if (finished_)
                return;
            sqlite3* db = contents_->connection;
            auto log = [](std::string const& line) { spdlog::error("[{}] {}", kLogTarget, line); };
            log("SQLite rebuild transaction guard dropped without explicit finish");
            if (!in_autocommit(db)) {
                if (auto r = exec_batch(db, "ROLLBACK"); !r)
                    log("SQLite rebuild transaction guard drop rollback failed: "
                        + r.error().message);
            }
            if (in_autocommit(db)) {
                if (auto r = exec_batch(db, restore_statement(saved_foreign_keys_)); !r)
                    log("SQLite rebuild transaction guard drop foreign-key restoration failed: "
                        + r.error().message);
            } else {
                log("SQLite rebuild transaction guard drop left an active transaction");
            }
            // Applies even when the cleanup above succeeded, since this path does not read
            // foreign_keys back.
            driver::mark_unusable(
                *contents_, "rebuild transaction guard dropped without explicit completion");
        }

        // Ends the transaction: a successful result is committed, an error is rolled back, and
        // foreign_keys is restored either way. The result passes through unchanged only if every
        // part of that is confirmed. Callable only on an rvalue, since the guard is spent
        // afterwards.
        DbResult<TableAlterOutcome> finish(DbResult<TableAlterOutcome> result) &&
        {
            sqlite3* db = contents_->connection;
            bool withheld = false;
            if (result) {
                stage_ = RebuildGuardStage::Committing;
                auto committed = exec_batch(db, "COMMIT");
                if (committed) {
                    // Success from COMMIT is checked against autocommit, which is on only when no
                    // transaction remains open.
                    certainty_ = in_autocommit(db) ? CommitCertainty::ConfirmedCommitted
                                                   : CommitCertainty::Uncertain;
                    withheld = certainty_ != CommitCertainty::ConfirmedCommitted;
                } else {
                    withheld = true;
                    primary_failure_ = rebuild_guard_sqlite_error("commit", committed.error());
                    // COMMIT failed yet no transaction is open, so whether the changes were kept
                    // cannot be told from here. If the transaction is still open, as after a busy
                    // COMMIT, it can be rolled back and the outcome becomes definite.
                    if (in_autocommit(db))
                        certainty_ = CommitCertainty::Uncertain;
                    else
                        rollback_after_failure();
                }
            } else {
                // Kept before the rollback so that the original cause survives any later cleanup
                // failure.
                primary_failure_ = std::move(result).error();
                rollback_after_failure();
            }
            restore_foreign_keys();
            // From here the destructor does nothing; without this it would log a dropped guard and
            // quarantine a connection that ended well.
            finished_ = true;
            stage_ = RebuildGuardStage::Finished;
            if (!rollback_failure_ && certainty_ == CommitCertainty::ConfirmedCommitted && !withheld
                && !foreign_key_failure_)
                return result;
            // A rollback error alone does not lead here if autocommit came back and foreign_keys
            // was restored; the caller still gets the unsafe completion error in that case.
            if (foreign_key_failure_ || certainty_ == CommitCertainty::Uncertain)
                driver::mark_unusable(*contents_,
                    "rebuild transaction cleanup did not establish a reusable connection");
            // After a full recovery the caller sees the plain cause. For example, a failed row
            // comparison followed by a good ROLLBACK and a matching foreign_keys readback returns
            // the comparison error itself.
            if (!rollback_failure_ && !foreign_key_failure_
                && certainty_ == CommitCertainty::RolledBack && primary_failure_)
                return fail(std::move(*primary_failure_));
            return fail(unsafe_completion_error());
        }

    private:
        RebuildTransactionGuard(driver::StateContents& contents, std::int64_t saved)
            : contents_(&contents)
            , saved_foreign_keys_(saved)
        {
        }

        // Establishes certainty_ by looking at autocommit as well as the result of ROLLBACK.
        void rollback_after_failure()
        {
            sqlite3* db = contents_->connection;
            stage_ = RebuildGuardStage::RollingBack;
            // SQLite rolls back by itself on some errors, such as a full disk or an I/O error. A
            // further ROLLBACK would then fail with no transaction active.
            if (in_autocommit(db)) {
                certainty_ = CommitCertainty::RolledBack;
                return;
            }
            auto rolled = exec_batch(db, "ROLLBACK");
            if (!rolled) {
                // Recorded even if autocommit is back. Certainty may then be RolledBack, but
                // finish() will not return the plain cause while this text is set.
                rollback_failure_ = sqlite_error_detail(rolled.error());
                certainty_
                    = in_autocommit(db) ? CommitCertainty::RolledBack : CommitCertainty::Uncertain;
            } else if (!in_autocommit(db)) {
                rollback_failure_ = "SQLite rollback did not restore autocommit";
                certainty_ = CommitCertainty::Uncertain;
            } else {
                certainty_ = CommitCertainty::RolledBack;
            }
        }

        // Runs once per finish(), after commit or rollback. Sets the saved value and reads it
        // back; any failure is stored for the final error and also quarantines the connection.
        void restore_foreign_keys()
        {
            sqlite3* db = contents_->connection;
            stage_ = RebuildGuardStage::RestoringForeignKeys;
            if (!in_autocommit(db)) {
                foreign_key_failure_
                    = "foreign_keys restoration was skipped because the transaction remains active";
                // Overrides what was concluded earlier: a transaction that is still open
                // contradicts both a commit and a rollback.
                certainty_ = CommitCertainty::Uncertain;
                driver::mark_unusable(
                    *contents_, "transaction state is uncertain during foreign-key restoration");
                return;
            }
            if (auto set = exec_batch(db, restore_statement(saved_foreign_keys_)); !set) {
                foreign_key_failure_ = "set foreign_keys: " + sqlite_error_detail(set.error());
                driver::mark_unusable(*contents_, "foreign_keys restoration failed");
            } else if (auto value = read_foreign_keys(db); !value) {
                foreign_key_failure_ = "read foreign_keys: " + sqlite_error_detail(value.error());
                driver::mark_unusable(*contents_, "foreign_keys restoration readback failed");
            } else if (*value != saved_foreign_keys_) {
                foreign_key_failure_ = fmt::format(
                    "foreign_keys readback was {}, expected {}", *value, saved_foreign_keys_);
                driver::mark_unusable(*contents_, "foreign_keys restoration readback disagreed");
            }
        }

        // Joins the end state with whichever failures were recorded, so one error tells the whole
        // course. Only the primary failure supplies the code, as the other two are stored as text.
        DbError unsafe_completion_error()
        {
            std::vector<std::string> lines { fmt::format(
                "stage={}; commit_certainty={}", stage_name(stage_), certainty_name(certainty_)) };
            std::optional<std::string> code;
            if (primary_failure_) {
                lines.push_back("primary failure: " + primary_failure_->text());
                // Not each DbError carries formatted data, so the pointer is tested before its
                // code is read.
                if (auto const* f = primary_failure_->formatted(); f != nullptr)
                    code = f->code;
            }
            if (rollback_failure_)
                lines.push_back("rollback failure: " + *rollback_failure_);
            if (foreign_key_failure_)
                lines.push_back("foreign-key restoration failure: " + *foreign_key_failure_);
            return guard_error("SQLite rebuild transaction did not complete safely",
                fmt::format("{}", fmt::join(lines, "; ")),
                "Reconnect and inspect the database before retrying the table alteration",
                std::move(code));
        }

        // The reason for not committing: the error of a rebuild step or that of COMMIT itself.
        // Empty if COMMIT succeeded.
        std::optional<DbError> primary_failure_;
        std::optional<std::string> rollback_failure_;
        std::optional<std::string> foreign_key_failure_;
        // Borrowed, not owned. The state lock must be held for as long as the guard lives,
        // including during its destructor.
        driver::StateContents* contents_;
        std::int64_t saved_foreign_keys_ = 0;
        // Set by finish() and on a moved-from guard; it tells the destructor that no cleanup is
        // owed.
        bool finished_ = false;
        CommitCertainty certainty_ = CommitCertainty::NotAttempted;
        // A guard is constructed only after BEGIN IMMEDIATE succeeded, so it starts as Active.
        RebuildGuardStage stage_ = RebuildGuardStage::Active;
    };

    // Captures the schema again and compares it as a whole with the one the plan was built on.
    // Runs before the transaction to fail early and again inside it, where the answer can no
    // longer go out of date.
    DbResult<void> revalidate_rebuild_plan(sqlite3* db, RebuildCapture const& capture)
    {
        auto const table = TRY(rebuild_table_name(capture));
        auto fresh = TRY(capture_rebuild_observation(db, table));
        // Inside the transaction the guard has turned enforcement off. With 1 captured and 0 now,
        // the comparison would call each such plan stale, so this one setting is taken from the
        // capture.
        fresh.settings.foreign_keys = capture.observation.settings.foreign_keys;
        if (!(fresh == capture.observation))
            return fail(
                DbError::not_supported("SQLite rebuild plan is stale or its private replacement "
                                       "name now collides; refresh the preview"));
        return {};
    }

    // Checks for cancellation before the statement, and notifies the observer only after it
    // succeeded. A returned error makes the guard roll back the steps already done.
    DbResult<void> run_step(sqlite3* db, std::atomic<bool> const& cancel, std::string const& sql,
        std::string const& step)
    {
        if (cancel.load())
            return fail(DbError::cancelled());
        if (auto done = exec_batch(db, sql); !done)
            return fail(rebuild_sqlite_execution_error(step, done.error()));
        notify_rebuild_step(step);
        return {};
    }

    // Runs inside the guard's transaction and neither commits nor rolls back; finish() decides
    // that from the result. The replacement is built and compared while the source still exists,
    // then takes over its name.
    DbResult<TableAlterOutcome> execute_rebuild(
        sqlite3* db, RebuildCapture const& capture, std::atomic<bool> const& cancel)
    {
        if (cancel.load())
            return fail(DbError::cancelled());
        // Another connection could have altered the schema between the first check and BEGIN
        // IMMEDIATE.
        TRY(revalidate_rebuild_plan(db, capture));
        TRY(run_step(db, cancel, capture.replacement_sql, "create replacement table"));
        auto const source = TRY(rebuild_table_name(capture));
        // One column list serves both INSERT and SELECT, so values are matched by name and not by
        // position. With identity id and retained columns a and b, it covers id, a, b. Copying the
        // identity keeps each row's rowid.
        auto const projection = quoted_projection(capture.copy_intent.source_projection);
        auto const quoted_source = tarvo_db_core::sql::quote_double_quoted_identifier(source);
        auto const quoted_replacement
            = tarvo_db_core::sql::quote_double_quoted_identifier(capture.replacement_name);
        TRY(run_step(db, cancel,
            "INSERT INTO main." + quoted_replacement + " (" + projection + ") SELECT " + projection
                + " FROM main." + quoted_source,
            "copy retained rows"));
        // Must come before the DROP, while both tables can still be read.
        TRY(compare_rebuild_rows(db, capture, cancel));
        notify_rebuild_step("compare copied rows");
        // Frees the original name for the rename. The table's indexes disappear with it.
        TRY(run_step(db, cancel, "DROP TABLE main." + quoted_source, "drop source table"));
        // The new name carries no schema prefix because RENAME TO accepts only a bare name.
        TRY(run_step(db, cancel,
            "ALTER TABLE main." + quoted_replacement + " RENAME TO " + quoted_source,
            "rename replacement table"));
        // The captured statements refer to the original table name, so they can run only after the
        // rename. Before the DROP their index names would still be taken.
        for (auto const& statement : capture.expected.index_statements)
            TRY(run_step(db, cancel, statement, "restore explicit index"));
        // Checks the schema while a mismatch can still be rolled back.
        TRY(validate_rebuild_final_state(db, capture));
        notify_rebuild_step("validate final state");
        // Last point at which a cancel request is honoured; after this the guard goes on to
        // COMMIT.
        if (cancel.load())
            return fail(DbError::cancelled());
        // Four fixed statements are create, copy, drop and rename; each explicit index adds one. A
        // table with two such indexes reports 6.
        return TableAlterOutcome { 4 + capture.expected.index_statements.size(), true };
    }

} // namespace

// Replaces the observer for the whole process; an empty function turns notification off.
void set_rebuild_step_observer(std::function<void(std::string_view step)> observer)
{
    std::lock_guard lock(observer_mutex);
    step_observer = std::move(observer);
}

void notify_rebuild_step(std::string_view step)
{
    // Works on a copy so that the call happens outside the lock. An observer may then replace
    // itself without deadlock, but a copy already taken can still run after a replacement.
    std::function<void(std::string_view)> observer;
    {
        std::lock_guard lock(observer_mutex);
        observer = step_observer;
    }
    if (observer)
        observer(step);
}

// Takes ownership of the plan, so it can run once. Locals are destroyed before the parameter, so
// the guard and the lock are gone before the plan is.
DbResult<TableAlterOutcome> RebuildPlan::execute(
    [[maybe_unused]] std::unique_ptr<PreparedTableAlter> self)
{
    auto lock = TRY(driver::lock_checked(state_));
    sqlite3* db = lock.db();
    if (!in_autocommit(db))
        return fail(rebuild_guard_caller_owned_transaction_error());
    // This comparison includes foreign_keys, which revalidate_rebuild_plan masks, so a change of
    // that setting since preparation is caught here.
    auto const settings = TRY(capture_native_connection_settings(db));
    if (!(settings == capture_.observation.settings))
        return fail(DbError::not_supported(
            "SQLite rebuild plan connection settings changed; refresh the preview"));
    // Rejects a stale plan before foreign_keys is changed or the write lock is taken.
    TRY(revalidate_rebuild_plan(db, capture_));
    // Clears a request left from earlier; only a cancel set after this line stops the rebuild.
    cancel_flag_->store(false);
    // Declared after lock, so the guard is destroyed first and its cleanup still runs under the
    // state lock.
    auto guard = TRY(RebuildTransactionGuard::begin(lock.contents()));
    auto result = execute_rebuild(db, capture_, *cancel_flag_);
    // The plan is spent when `self` goes at the end of this call.
    return std::move(guard).finish(std::move(result));
}

} // namespace tarvo_db_sqlite::table_rebuild
