#pragma once

// Table alteration as a connection offers it: the request naming the selected column changes
// and what the caller believes those columns look like now, the prepared alteration with its
// preview, and the outcome of running it.
// Threading: plain values; a planner follows its connection, and a prepared alteration is used
// by one thread at a time.

#include "db/core/core/error.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_core::core {

template <typename T> using DbResult = tarvo_base::Result<T, DbError>;

struct KeepDefault {
    bool operator==(KeepDefault const&) const = default;
};
struct RemoveDefault {
    bool operator==(RemoveDefault const&) const = default;
};
/// A default expression, as SQL text.
struct SetDefault {
    std::string text;
    bool operator==(SetDefault const&) const = default;
};
using DefaultChange = std::variant<KeepDefault, RemoveDefault, SetDefault>;

struct AlterColumn {
    std::string name;
    std::optional<std::string> new_type;
    DefaultChange new_default = KeepDefault {};
    std::optional<bool> nullable; // true = NULL allowed
};
struct DropColumn {
    std::string name;
};
/// A change of another kind; `text` names it.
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

/// What the caller believes one selected column is declared as now; absent parts are not
/// checked.
struct TableAlterExpectedColumn {
    std::string name;
    std::optional<std::string> declared_type;
    DefaultExpectation default_value = NoDefaultExpectation {};
    std::optional<bool> nullable; // true = NULL allowed
    bool operator==(TableAlterExpectedColumn const&) const = default;
};

struct TableAlterRequest {
    /// Unquoted, spelled as the catalog spells it.
    std::string table;
    std::optional<std::string> schema;
    std::vector<TableAlterChange> changes;
    std::vector<TableAlterExpectedColumn> expected_columns;
};

/// What a prepared alteration shows before it runs. The statements are illustrative: the
/// prepared plan is what runs.
struct TableAlterPreview {
    std::vector<std::string> statements;
    std::vector<std::string> notes;
    bool rebuilds_table = false;
    bool second_flag = false;
    bool third_flag = false;
};

struct TableAlterOutcome {
    /// The data-definition statements applied.
    std::uint64_t statements_applied = 0;
    bool committed = false;
};

class PreparedTableAlter {
public:
    virtual ~PreparedTableAlter() = default;
    /// The preview stored when the plan was prepared.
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

} // namespace tarvo_db_core::core
