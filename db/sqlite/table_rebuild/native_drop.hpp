#pragma once

// Column drops made with SQLite's own ALTER TABLE ... DROP COLUMN, planned against a
// captured table state and executed only while that state still holds.
// Threading: prepared with the state lock held by the caller; executed under the plan's own lock.

#include "db/sqlite/driver/connection_state.hpp"
#include "db/sqlite/table_rebuild/alter_types.hpp"
#include "db/sqlite/table_rebuild/capture.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

inline constexpr int NATIVE_DROP_MIN_VERSION = 3035000;

struct NativePlanCapture {
    std::string source_sql;
    std::vector<std::string> selected_columns;
    std::vector<TableAlterExpectedColumn> expected_columns;
    std::vector<CatalogEntry> catalog;
    std::vector<SchemaVersion> schema_versions;
    ConnectionSettingsCapture settings;
    bool operator==(NativePlanCapture const&) const = default;
};

class NativeDropPlan final : public PreparedTableAlter {
public:
    NativeDropPlan(std::string table, std::vector<std::string> dropped, NativePlanCapture capture,
        TableAlterPreview preview, std::shared_ptr<driver::SqliteConnectionState> state)
        : table_(std::move(table))
        , dropped_columns_(std::move(dropped))
        , capture_(std::move(capture))
        , preview_(std::move(preview))
        , state_(std::move(state))
    {
    }
    TableAlterPreview const& preview() const override { return preview_; }
    DbResult<TableAlterOutcome> execute(std::unique_ptr<PreparedTableAlter> self) override;

private:
    std::string table_;
    std::vector<std::string> dropped_columns_;
    NativePlanCapture capture_;
    TableAlterPreview preview_;
    std::shared_ptr<driver::SqliteConnectionState> state_;
};

DbResult<std::unique_ptr<NativeDropPlan>> prepare_native_drop(driver::StateLock& lock,
    std::string const& table, std::vector<std::string> const& dropped,
    std::vector<TableAlterExpectedColumn> const& expected);
std::string native_drop_statement(std::string const& table, std::string const& column);
DbResult<void> reject_known_native_dependencies(
    sqlite3* db, std::string const& table, std::vector<std::string> const& dropped);

} // namespace tarvo_db_sqlite::table_rebuild
