/*
 * Turns a table alteration request into a prepared plan without changing the table. The request is
 * checked first, with no database access, and split into dropped and altered columns. That split
 * and the library version pick the path: a native column drop or a full rebuild. Only then is the
 * state lock taken, autocommit required and the chosen preparation run under that same lock.
 */
#include "db/sqlite/table_rebuild/planner.hpp"

#include "db/sqlite/driver/client.hpp"
#include "db/sqlite/table_rebuild/native_drop.hpp"
#include "db/sqlite/table_rebuild/rebuild_plan.hpp"

#include <set>

namespace tarvo_db_sqlite::table_rebuild {

using tarvo_base::fail;

namespace {

    DbError refuse(std::string text)
    {
        return DbError::not_supported(std::move(text));
    }

    // Stops at the first bad entry, so the caller gets either the full split or one refusal. Order
    // within each of the two lists follows the request.
    DbResult<syntax::RebuildChanges> check_request(TableAlterRequest const& request)
    {
        if (request.table.empty())
            return fail(refuse("SQLite table alteration planning requires a non-empty table name"));
        // An absent schema passes as main, and so does "MAIN", since the comparison ignores ASCII
        // case.
        if (request.schema && !syntax::ascii_iequals(*request.schema, "main"))
            return fail(refuse("SQLite table alteration planning supports the main schema only"));
        if (request.changes.empty())
            return fail(
                refuse("SQLite table alteration planning requires at least one selected column"));
        syntax::RebuildChanges changes;
        std::set<std::string> seen;
        // One set serves drops and alterations alike, so dropping "Age" and altering "age" in the
        // same request is refused as a duplicate.
        auto claim = [&](std::string const& name) {
            return !name.empty() && seen.insert(syntax::ascii_lower(name)).second;
        };
        std::string const not_unique
            = "SQLite rebuild planning requires unique non-empty selected column names";
        for (auto const& change : request.changes) {
            if (auto const* other = std::get_if<OtherChange>(&change))
                return fail(refuse(
                    "SQLite table alteration request contains an unsupported selected change: "
                    + other->text));
            if (auto const* drop = std::get_if<DropColumn>(&change)) {
                if (!claim(drop->name))
                    return fail(refuse(not_unique));
                changes.dropped_columns.push_back(drop->name);
                continue;
            }
            auto const& alter = std::get<AlterColumn>(change);
            if (!claim(alter.name))
                return fail(refuse(not_unique));
            // An entry with no new type, a kept default and no nullable setting would change
            // nothing, so it is refused rather than planned as a costly no-op.
            if (!alter.new_type && std::holds_alternative<KeepDefault>(alter.new_default)
                && !alter.nullable)
                return fail(
                    refuse("SQLite rebuild planning requires a selected alteration for main column "
                        + alter.name));
            changes.column_changes.push_back(
                { alter.name, alter.new_type, alter.new_default, alter.nullable });
        }
        return changes;
    }

    // SQLite ignores a foreign_keys change and rejects BEGIN while a transaction is open, so a
    // plan could not run its own transaction there.
    DbResult<void> require_autocommit(driver::StateLock& lock)
    {
        if (!in_autocommit(lock.db()))
            return fail(
                refuse("SQLite table alteration planning requires an autocommit connection"));
        return {};
    }

} // namespace

SqliteTableAlterPlanner::SqliteTableAlterPlanner(
    std::shared_ptr<driver::SqliteConnectionState> state,
    std::shared_ptr<std::atomic<bool>> cancel_flag, VersionSource library_version)
    : state_(std::move(state))
    , cancel_flag_(std::move(cancel_flag))
    , library_version_(std::move(library_version))
{
    // Calling an empty std::function throws, so prepare relies on this fallback being set.
    if (!library_version_)
        library_version_ = [] { return sqlite3_libversion_number(); };
}

DbResult<std::unique_ptr<PreparedTableAlter>> SqliteTableAlterPlanner::prepare(
    TableAlterRequest const& request)
{
    auto changes = TRY(check_request(request));
    // One altered column is enough to force the rebuild, even when the other changes are drops.
    // With drops only, version 3034001 still rebuilds, while 3035000 goes native.
    bool const native
        = changes.column_changes.empty() && library_version_() >= NATIVE_DROP_MIN_VERSION;
    // Held until return, so no other holder of the lock can open a transaction between the
    // autocommit check and the planning reads.
    auto lock = TRY(driver::lock_checked(state_));
    TRY(require_autocommit(lock));
    if (native) {
        auto plan = TRY(prepare_native_drop(
            lock, request.table, changes.dropped_columns, request.expected_columns));
        return std::unique_ptr<PreparedTableAlter>(std::move(plan));
    }
    auto plan
        = TRY(prepare_rebuild_plan(lock.db(), state_, cancel_flag_, request, std::move(changes)));
    return std::unique_ptr<PreparedTableAlter>(std::move(plan));
}

} // namespace tarvo_db_sqlite::table_rebuild
