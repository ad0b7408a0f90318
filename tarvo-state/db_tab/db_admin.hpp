#pragma once

// Text builders behind the database admin dialogs: quoting per engine, client tool command
// lines, DROP statements, starter templates, and CSV import statements.
// Threading: pure functions; any thread.

#include "db/core/core/traits.hpp"
#include "db/core/sql/ddl.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-db/quoting/quoting.hpp"
#include "tarvo-state/db_tab/db_modify.hpp"
#include "tarvo-state/db_tab/db_tools.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_state::db_admin {

using tarvo_core::model::DbEngine;

struct DropTarget {
    struct Table {
        std::optional<std::string> schema;
        std::string name;
    };
    struct View {
        std::optional<std::string> schema;
        std::string name;
    };
    struct Database {
        std::string name;
    };
    std::variant<Table, View, Database> target;
};

enum class ConsoleTemplateKind : std::uint8_t { View = 0, User = 1, Role = 2, Trigger = 3 };

using CsvRow = std::vector<std::optional<std::string>>;

using tarvo_db::quoting::quote_ident;
using tarvo_db::quoting::quote_text;
std::vector<std::string> drop_statements(tarvo_db_core::sql::ddl::SqlFlavor flavor,
    const std::vector<DropTarget>& targets, bool if_exists);
std::optional<std::string> console_template(
    ConsoleTemplateKind kind, DbEngine engine, std::string_view database, std::string_view table);
/// The rows of a CSV text, each with the line it begins on, or the first way in which the
/// text is not well formed ("Line 3 holds a NUL byte"): a quoted field never closed, a quote
/// inside or text after a quoted field, a carriage return that does not end a row. Rows end
/// with LF or CR LF; a line break inside quotes is part of its field; empty lines at the end
/// are no rows.
struct CsvTable {
    std::vector<CsvRow> rows;
    std::vector<std::size_t> lines;
    std::optional<std::string> problem;
};
CsvTable read_csv(std::string_view text);
std::vector<CsvRow> parse_csv(std::string_view text);

/// The statement a console opened on an object starts with, its name quoted for the engine
/// where it needs quotes.
std::string select_console(DbEngine engine, std::string_view name);

// ---- the Drop dialog and its run ----

/// The engines whose tables can be dropped and designed, and their statement dialect.
std::optional<tarvo_db_core::sql::ddl::SqlFlavor> drop_flavor(DbEngine engine);
/// The bare name of a target (its schema left out).
const std::string& target_name(const DropTarget& target);
/// The schema of a table or view target, where it has one.
std::optional<std::string> target_schema(const DropTarget& target);
/// "2 tables and 1 view", "1 table", "3 views", or "database {name}" for databases alone;
/// databases beside tables or views are not counted; empty for no target.
std::string count_targets(const std::vector<DropTarget>& targets);
/// What a finished drop run leaves: the refused targets with their "{name}: {error}" lines,
/// the dropped tables' and views' names, and the toast (a warning when anything was refused).
struct DropOutcome {
    std::vector<DropTarget> refused;
    std::vector<std::string> lines;
    /// The tables and views that went, in target order.
    std::vector<DropTarget> dropped_objects;
    std::string toast;
    bool warning = false;
};
/// `failures` pairs a statement's position (statement i belongs to target i) with its error.
DropOutcome drop_outcome(const std::vector<DropTarget>& targets,
    const std::vector<std::pair<std::size_t, std::string>>& failures);
/// The tree key names the object or one of its rows ("{name}/…").
bool key_of_object(std::string_view key, std::string_view name);

// ---- CSV import ----

/// The largest file an import reads: 64 MiB (a file of exactly this size is still read).
inline constexpr std::uint64_t IMPORT_LIMIT = 64ULL << 20;
/// What a file holds for an import: the data rows, their target columns, the summary line and
/// a problem with the file or the column list.
struct ImportPreview {
    std::vector<CsvRow> rows;
    std::vector<std::string> columns;
    std::string summary;
    std::optional<std::string> error;
    bool operator==(const ImportPreview&) const = default;
};
/// Reads and parses the file at `path` (already expanded; empty for none). With `header` the
/// first row names the columns, otherwise `known` (the table's columns) does. Blocking: it reads
/// the file, so it runs off the UI thread.
ImportPreview import_preview(
    const std::string& path, bool header, const std::vector<std::string>& known);
/// The import dialog's Table text for an object: its name quoted for the engine, after its
/// quoted schema when it has one.
std::string import_table_text(DbEngine engine, const tarvo_db_core::core::ObjectSummary& object);
/// The object a typed Table text names, by its bare name or its quoted (qualified) name; the
/// first in list order, none when no object matches.
const tarvo_db_core::core::ObjectSummary* import_table(DbEngine engine,
    const std::vector<tarvo_db_core::core::ObjectSummary>& objects, std::string_view text);
/// "Imported {} row{} into {}".
std::string imported_text(std::size_t rows, std::string_view table);

// ---- the footer lines of the admin dialogs ----

enum class NoteTone : std::uint8_t { Plain = 0, Warning = 1, Danger = 2 };
/// A dialog's footer line and how it is coloured.
struct DialogNote {
    std::string text;
    NoteTone tone = NoteTone::Plain;
    bool operator==(const DialogNote&) const = default;
};
/// The Drop dialog's line: the last run's refusals first, then a read-only connection, then a
/// run under way, else the warning that a drop cannot be undone.
DialogNote drop_note(bool refused, bool read_only, bool busy);
/// The import dialog's line: the problem (made printable) first, then a read-only connection,
/// then a run under way, else how cells are sent.
DialogNote import_note(const std::optional<std::string>& error, bool read_only, bool busy);
/// Import can write: a writable connection, no run under way, rows read and no problem.
bool import_ready(bool read_only, bool busy, bool has_rows, bool has_error);
/// The tool dialog's footer line: the problem (made printable), else "Reading the tables…"
/// while the DDL is read, else nothing.
DialogNote tool_note(const std::optional<std::string>& error, bool running);
/// The tool dialog's footer line while Run (or Save) would replace an existing file: "{name}
/// is already there: Replace overwrites it", as a warning.
DialogNote replace_note(std::string_view name);
/// The lines of a multi-line text (none for no text), "\r\n" read as "\n", trailing empty
/// lines left out.
std::vector<std::string> text_lines(const std::optional<std::string>& text);

// ---- New items of the object tree ----

struct NewAction {
    struct QueryConsole { };
    struct Template {
        std::string text;
    };
    struct CreateTable { };
    /// The structure editor on a table, taking its first step once the table is read.
    struct ModifyTable {
        std::string table;
        db_modify::ModifyFollowUp follow_up;
    };
    std::variant<QueryConsole, Template, CreateTable, ModifyTable> value;
};
struct NewItem {
    std::string label;
    NewAction action;
};
/// Where the New items are asked for.
enum class NewPlace : std::uint8_t {
    Database = 0,
    TablesFolder = 1,
    ViewsFolder = 2,
    OtherFolder = 3,
    User = 4,
    Objects = 5,
    Column = 6
};
bool structure_engine(DbEngine engine);
/// The items in menu order. `first_table` is the first object that is not a view (empty for
/// none), `database` the saved database name (trimmed by the caller), `column_table` the table of
/// a column row.
std::vector<NewItem> new_items(NewPlace place, DbEngine engine, bool read_only,
    std::string_view first_table, std::string_view database, std::string_view column_table);
/// INSERT statements of at most 100 rows each; every cell a text literal, absent cells NULL.
std::vector<std::string> csv_inserts(DbEngine engine, std::string_view table,
    const std::vector<std::string>& columns, const std::vector<CsvRow>& rows);

} // namespace tarvo_state::db_admin
