#pragma once

// A verified rebuild of one main table: prepared read-only against a double observation of
// the schema, executed once under a transaction guard that copies, compares and proves.
// Threading: prepared and executed with the connection state's lock held by the caller
// (prepare) or by the plan itself (execute).

#include "db/sqlite/driver/connection_state.hpp"
#include "db/sqlite/table_rebuild/alter_types.hpp"
#include "db/sqlite/table_rebuild/capture.hpp"
#include "db/sqlite/table_rebuild/catalog_proof.hpp"
#include "db/sqlite/table_rebuild/preview.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct RebuildExpectedFacts {
    syntax::RebuildChanges changes;
    std::vector<std::string> retained_columns;
    std::string identity;
    std::vector<std::string> index_statements;
    std::vector<ResolvedForeignKeyRelationship> foreign_keys;
};

struct RebuildCapture {
    RebuildObservation observation;
    std::string replacement_sql;
    RebuildExpectedFacts expected;
    std::string replacement_name;
    RebuildCopyIntent copy_intent;
};

class RebuildPlan final : public PreparedTableAlter {
public:
    RebuildPlan(RebuildCapture capture, TableAlterPreview preview,
        std::shared_ptr<driver::SqliteConnectionState> state, CancelFlag cancel_flag)
        : capture_(std::move(capture))
        , preview_(std::move(preview))
        , state_(std::move(state))
        , cancel_flag_(std::move(cancel_flag))
    {
    }
    TableAlterPreview const& preview() const override { return preview_; }
    DbResult<TableAlterOutcome> execute(std::unique_ptr<PreparedTableAlter> self) override;

    RebuildCapture const& capture() const { return capture_; }
    CancelFlag const& cancel_flag() const { return cancel_flag_; }

private:
    RebuildCapture capture_;
    TableAlterPreview preview_;
    std::shared_ptr<driver::SqliteConnectionState> state_;
    CancelFlag cancel_flag_;
};

DbResult<std::unique_ptr<RebuildPlan>> prepare_rebuild_plan(sqlite3* db,
    std::shared_ptr<driver::SqliteConnectionState> state, CancelFlag cancel_flag,
    TableAlterRequest const& request, syntax::RebuildChanges changes);
/// Two passes that must agree.
DbResult<RebuildObservation> capture_rebuild_observation(sqlite3* db, std::string const& table);
DbResult<std::string> rebuild_identity(std::string const& table,
    std::vector<TableColumnCapture> const& target_columns, syntax::CreateTable const& parsed,
    std::vector<std::string> const& rowid_aliases);

/// Called after each statement of a rebuild with its step name; lets a test stop the
/// process at a chosen point of the transaction. Empty in production.
void set_rebuild_step_observer(std::function<void(std::string_view step)> observer);
void notify_rebuild_step(std::string_view step);

} // namespace tarvo_db_sqlite::table_rebuild
