#pragma once

// The table structure editor's plan and its editing actions, apart from any view: the plan read
// from a table's details, the selection, adding, flag toggles, moves, duplicates and removals,
// and the statements the plan gives. The editor view holds one `ModifyState` and draws it.
// Threading: plain data and pure functions; any thread.

#include "db/core/sql/ddl.hpp"
#include "tarvo-db/details/details.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_state::db_modify {

using tarvo_db_core::sql::ddl::SqlFlavor;

/// What the editor's tree has selected: the table, one of its four groups (0 columns, 1 keys,
/// 2 foreign keys, 3 indexes), a column or index by id, or a key by name.
struct Selection {
    enum class Kind : std::uint8_t { Table, Group, Column, Key, Index } kind = Kind::Table;
    std::size_t id = 0; // group number, or the column's or index's id
    std::string key; // the key's name
    bool operator==(const Selection&) const = default;
};

/// What the editor does once its table is read: nothing more, select a column by its name, add a
/// column at the end, or add an index (made unique when asked).
struct ModifyFollowUp {
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    struct SelectColumn {
        std::string name;
        bool operator==(const SelectColumn&) const = default;
    };
    struct AddColumn {
        bool operator==(const AddColumn&) const = default;
    };
    struct AddIndex {
        bool unique = false;
        bool operator==(const AddIndex&) const = default;
    };
    using Value = std::variant<Nothing, SelectColumn, AddColumn, AddIndex>;
    Value value;
    bool operator==(const ModifyFollowUp&) const = default;
};

struct ModifyState {
    SqlFlavor dialect = SqlFlavor::Postgres;
    std::string table;
    std::optional<std::string> schema;
    std::vector<tarvo_db::KeyDetail> keys;
    tarvo_db_core::sql::ddl::TablePlan plan;
    Selection selection;
    std::size_t next_id = 0;
    std::array<bool, 4> expanded { true, true, true, true };
    bool creating = false;
    bool loaded = false;
    /// Waits for the table's details; taken when performed.
    std::optional<ModifyFollowUp> follow_up;
};

/// The plan of a table as read: every column, then every index but the primary key's, numbered
/// from 0 in that order; index columns are listed as an index statement names them.
tarvo_db_core::sql::ddl::TablePlan plan_from_detail(
    SqlFlavor dialect, const tarvo_db::TableDetail& detail);
/// Takes the table's details into the editor and selects its second column (its only one, or
/// the table when it has none).
void load(ModifyState& s, const tarvo_db::TableDetail& detail);

/// The editor of a table to create: named "table_name", with one column "id" (its type by the
/// dialect: "int unsigned", "bigint" or "integer") that is not null, auto-numbered and the
/// primary key; the table selected, every group open, nothing to read.
ModifyState new_table(SqlFlavor dialect);

tarvo_db_core::sql::ddl::ColumnEdit* selected_column(ModifyState& s);
tarvo_db_core::sql::ddl::IndexEdit* selected_index(ModifyState& s);

/// Adds an index when the indexes group or an index is selected, else a column after the
/// selected one (at the end without one); the new item is selected.
void add(ModifyState& s);
/// Performs the follow-up of a read table and takes it; a table not read yet keeps it. True when
/// it added a column or an index (then selected).
bool perform_follow_up(ModifyState& s);
/// Flips "not_null", "auto" or "primary" of the selected column, or "unique" of the selected
/// index; anything else changes nothing.
void toggle(ModifyState& s, std::string_view flag);
/// Moves the selected column one place up (-1) or down (+1) within the table.
void move(ModifyState& s, int step);
void duplicate(ModifyState& s);
/// Takes out the selected column or index; an existing one is dropped by the statements.
void remove(ModifyState& s);

/// Rebases the plan on the table as it is now, after part of an apply committed itself: what
/// took effect becomes the existing definition (columns and indexes found under their planned
/// names), what did not keeps its old one, and dropped items that are gone leave the drop lists.
/// The selection and the ids stay.
void rebase(ModifyState& s, const tarvo_db::TableDetail& detail);

/// The statements of the plan: CREATE TABLE for a new table (its name may be "schema.table"),
/// else the changes of the existing one. An existing table not read yet gives nothing.
tarvo_db_core::sql::ddl::Ddl statements(const ModifyState& s);
/// The statements of an editor's state with the preview's lines and the Copy SQL text, made
/// again only when what they are made from changed (the plan, the table and its schema, the
/// dialect, whether the table is read or created). A redraw that changed none of these (a caret
/// blink, a hover, another selection) gets the kept ones.
class StatementCache {
public:
    struct Made {
        tarvo_db_core::sql::ddl::TablePlan plan; // what they were made from
        tarvo_db_core::sql::ddl::Ddl ddl;
        std::vector<std::string> lines; // ddl.lines()
        std::string copy; // the statements, one after the other on their own lines
    };
    /// Shared, so that a drawing may hold it past the next change.
    std::shared_ptr<const Made> of(const ModifyState& s);
    /// How often the statements were made.
    std::size_t made() const { return made_; }

private:
    struct Source {
        SqlFlavor dialect = SqlFlavor::Postgres;
        std::string table;
        std::optional<std::string> schema;
        bool creating = false, loaded = false;
        bool operator==(const Source&) const = default;
    };
    std::optional<Source> source_;
    std::shared_ptr<const Made> kept_;
    std::size_t made_ = 0;
};

/// Lists a MySQL or MariaDB server's utf8mb4 collations.
inline constexpr std::string_view SERVER_COLLATIONS
    = "SELECT COLLATION_NAME FROM information_schema.COLLATIONS WHERE CHARACTER_SET_NAME = "
      "'utf8mb4' ORDER BY COLLATION_NAME";
/// The collation chips of a column as (value, label): first the dialect's default ("Table
/// default", "Database default", "Default"; the empty value), then its usual collations. For
/// MySQL and MariaDB, once the server's list (`server`, as SERVER_COLLATIONS reads it) is
/// known, the usual ones it lacks are left out.
std::vector<std::pair<std::string, std::string>> collation_chips(
    SqlFlavor dialect, const std::optional<std::vector<std::string>>& server);

/// "Altered t · 3 statements", "Created t · 1 statement".
std::string applied_message(bool creating, std::string_view table, std::size_t count);

/// What colour a piece of a preview line takes.
enum class PreviewTone : std::uint8_t { Plain, Keyword, String, Punctuation };
/// One piece of a preview line: `length` bytes from `start`.
struct PreviewToken {
    std::size_t start = 0, length = 0;
    PreviewTone tone = PreviewTone::Plain;
    bool operator==(const PreviewToken&) const = default;
};
/// A preview line cut into its pieces, left to right: runs of (Unicode) white space, strings
/// from an apostrophe to the next one, single parentheses, commas and semicolons, and the words
/// between them; a word that is a DDL keyword in any letter case is a keyword.
std::vector<PreviewToken> preview_tokens(std::string_view line);

} // namespace tarvo_state::db_modify
