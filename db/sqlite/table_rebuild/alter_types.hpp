#pragma once

// The table-alteration request, preview and outcome records and the planner interfaces
// as the SQLite alteration implements them.
// Threading: plain values; a prepared alteration is used by one thread at a time.

#include "db/sqlite/driver/errors.hpp"
#include "db/sqlite/table_rebuild/syntax/rewrite.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

using syntax::DefaultChange;
using syntax::KeepDefault;
using syntax::RemoveDefault;
using syntax::SetDefault;

struct AlterColumn {
    std::string name;
    std::optional<std::string> new_type;
    DefaultChange new_default = KeepDefault {};
    std::optional<bool> nullable; // true = NULL allowed
};
struct DropColumn {
    std::string name;
};
/// A change the SQLite alteration does not carry out; `text` names it.
struct OtherChange {
    std::string text;
};
using TableAlterChange = std::variant<AlterColumn, DropColumn, OtherChange>;

struct NoDefaultExpectation {
    bool operator==(NoDefaultExpectation const&) const = default;
};
struct ExpectNoDefault {
    bool operator==(ExpectNoDefault const&) const = default;
};
struct ExpectDefault {
    std::string text;
    bool operator==(ExpectDefault const&) const = default;
};
using DefaultExpectation = std::variant<NoDefaultExpectation, ExpectNoDefault, ExpectDefault>;

struct TableAlterExpectedColumn {
    std::string name;
    std::optional<std::string> declared_type;
    DefaultExpectation default_value = NoDefaultExpectation {};
    std::optional<bool> nullable;
    bool operator==(TableAlterExpectedColumn const&) const = default;
};

struct TableAlterRequest {
    std::string table;
    std::optional<std::string> schema;
    std::vector<TableAlterChange> changes;
    std::vector<TableAlterExpectedColumn> expected_columns;
};

struct TableAlterPreview {
    std::vector<std::string> statements;
    std::vector<std::string> notes;
    bool rebuilds_table = false;
    bool second_flag = false;
    bool third_flag = false;
};

struct TableAlterOutcome {
    std::uint64_t statements_applied = 0;
    bool committed = false;
};

class PreparedTableAlter {
public:
    virtual ~PreparedTableAlter() = default;
    virtual TableAlterPreview const& preview() const = 0;
    /// Runs the plan once; the plan is spent afterwards whatever the result.
    virtual DbResult<TableAlterOutcome> execute(std::unique_ptr<PreparedTableAlter> self) = 0;
};

class TableAlterPlanner {
public:
    virtual ~TableAlterPlanner() = default;
    /// Checks the request and prepares the alteration; changes nothing in the database.
    virtual DbResult<std::unique_ptr<PreparedTableAlter>> prepare(TableAlterRequest const& request)
        = 0;
};

/// Runs a prepared alteration, consuming it.
inline DbResult<TableAlterOutcome> execute_prepared(std::unique_ptr<PreparedTableAlter> plan)
{
    auto* raw = plan.get();
    return raw->execute(std::move(plan));
}

} // namespace tarvo_db_sqlite::table_rebuild
