#pragma once

// The object tree of a database tab as one flat list of rows: the connection and database rows,
// the tables and views folders with each expanded table's columns, keys and indexes, the users
// folder and the sessions row of server engines, and the notes for an empty, loading or failed
// list; the filter and the pins; each row's text key; the captions of keys and columns; and the
// tree's cursor, selection and keys over that list. The list is rebuilt from the tab's state
// whenever it is wanted and is never stored: rows are found again by key, never by position.
// Threading: pure functions over plain values; any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/details/details.hpp"
#include "tarvo-db/session.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::db_tree {

using tarvo_core::model::DbEngine;
using tarvo_db::ColumnDetail;
using tarvo_db::IndexDetail;
using tarvo_db::KeyDetail;
using tarvo_db::ObjectSummary;
using tarvo_db::TableDetail;

enum class RowKind : std::uint8_t {
    Connection,
    Database,
    RootFolder,
    Table,
    Folder,
    Column,
    Key,
    Index,
    User,
    Sessions,
    Note,
    Schema,
};

/// One row of the tree. Which fields mean something depends on the kind:
/// RootFolder: name ("tables", "views", "users"), count, open. Table: object, pinned, expanded,
/// after_pins. Folder: object (its table), name ("columns", "keys", "indexes"), count, open,
/// loading. Column: object (its table), column. Key: key. Index: index. User: name.
/// Note: name (the text), error. Schema: name (the schema, or the database of a server listed
/// whole), folder (the root folder it is in). `table` is the key of the row's table (Table,
/// Folder, Column); `grouped` marks rows under a Schema row.
struct TreeRow {
    RowKind kind = RowKind::Note;
    std::string name;
    std::string table;
    std::string folder;
    std::optional<std::size_t> count;
    ObjectSummary object;
    ColumnDetail column;
    KeyDetail key;
    IndexDetail index;
    bool open = false;
    bool expanded = false;
    bool pinned = false;
    bool after_pins = false;
    bool loading = false;
    bool error = false;
    bool grouped = false;
};

/// Whether the objects come from more than one schema (or database): the tree then shows each
/// table under its schema, and tables are known by their schema and name.
bool spans_schemas(const std::vector<ObjectSummary>& objects);
/// How the tab knows a table: its name, or "{schema}.{name}" while the objects span schemas.
std::string object_key(const ObjectSummary& object, bool qualified);

/// The row's identity across rebuilds: "~connection", "~database", "~folder/{name}",
/// "~schema/{folder}/{schema}", the table's key (object_key), "{table}/{folder}",
/// "{table}/columns/{column}", "~key/{name}", "~index/{name}",
/// "~user/{name}", "~sessions", "~note". Nothing is escaped, so two rows may share a key; the
/// first such row counts.
std::string row_key(const TreeRow& row);

/// What the list is made from: the tab's fields.
struct TreeInputs {
    std::string_view filter;
    const std::vector<ObjectSummary>& objects;
    bool objects_loading = false;
    const std::optional<std::string>& objects_error;
    const std::map<std::string, std::shared_ptr<const TableDetail>>& details;
    const std::set<std::string>& details_loading;
    const std::set<std::string>& expanded;
    const std::set<std::string>& open_folders;
    const std::vector<std::string>& users;
    bool users_loading = false;
    const std::optional<std::string>& users_error;
    DbEngine engine = DbEngine::Postgres;
    const std::vector<std::string>& pins;
};

/// The rows, top to bottom.
std::vector<TreeRow> tree_rows(const TreeInputs& in);

/// PostgreSQL, MySQL, MariaDB, SQL Server, Redshift and ClickHouse: the engines with server
/// accounts (a users folder and a sessions row).
bool has_accounts(DbEngine engine);
/// The "tables" root folder's caption ("TABLES", "COLLECTIONS", "KEYSPACES", ...).
std::string root_caption(DbEngine engine);
/// "(a, b)", and for a foreign key "(a) → users".
std::string key_meta(const KeyDetail& key);
/// The lower-cased type, with " (auto increment)" for a sequence or auto-increment default.
std::string column_meta(const ColumnDetail& column);
/// The structure panel's caption of a column: column_meta and ", nullable" ("nullable" alone
/// for a column without a type, as SQLite allows).
std::string column_row_meta(const ColumnDetail& column);
/// The Key row's caption: key_meta and " UNIQUE" or " FOREIGN".
std::string key_row_meta(const KeyDetail& key);
/// The Index row's caption: "(a, b)" and " UNIQUE".
std::string index_row_meta(const IndexDetail& index);

/// The account query of the users folder and the server's sessions query; empty for an engine
/// without accounts.
std::string_view users_query(DbEngine engine);
std::string_view sessions_query(DbEngine engine);

// ---- cursor, selection and keys ----

/// The tree's cursor (a row key), the anchor of range selection (a table key) and the
/// selected table keys.
struct TreeNav {
    std::optional<std::string> cursor;
    std::optional<std::string> anchor;
    std::set<std::string> selection;
};

/// What a key asks of the tab besides the cursor and selection it changed.
struct TreeKeyResult {
    bool consumed = false;
    /// The row to scroll into view.
    std::optional<std::size_t> reveal;
    std::optional<std::string> toggle_folder;
    std::optional<std::string> toggle_expanded;
    /// Tables to open, in list order.
    std::vector<ObjectSummary> open;
    /// Sort the table's browse by the column.
    std::optional<std::pair<ObjectSummary, std::string>> sort;
    bool sessions = false;
    /// Tables the user asks to drop (the confirmation decides).
    std::vector<ObjectSummary> drop;
};

/// Rows a page key moves: max(1, floor(viewport / (29 × scale))), or 10 before the viewport is
/// known.
std::size_t page_step(float viewport, float scale);

/// One key ("up", "down", "home", "end", "pageup", "pagedown", "left", "right", "enter",
/// "escape", "delete", "backspace") over the rows.
TreeKeyResult tree_key(const std::vector<TreeRow>& rows, TreeNav& nav, std::string_view key,
    bool shift, std::size_t step);

/// A plain, Shift or Ctrl click on a table row (a click count of 1).
void table_click(
    const std::vector<TreeRow>& rows, TreeNav& nav, const std::string& name, bool shift, bool ctrl);

} // namespace tarvo_state::db_tree
