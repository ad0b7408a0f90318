#pragma once

// The rules of a database tab that need no window: labels, counts and the texts of the toolbar
// and console, the console's starter statement, page sizes and their prompt, run labels and
// summaries, completion lists, the statement geometry the console draws over its text, pane
// sizes, the object tree's expansion and menu selection, the History and Structure keys, and the
// palettes of the grid look.
// Threading: pure functions over plain values; any thread.

#include "db/core/core/value.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::db_tab {

using tarvo_core::model::ConnColor;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

// ---- counts and labels ----

/// The decimal digits with "," before every group of three from the right.
using tarvo_db_core::core::thousands;
/// "1 row", "0 rows", "12,345 rows".
std::string rows_text(std::uint64_t n);
/// The first non-empty of database name, bucket and log group; else the last "/" segment of
/// the file path; else the engine's display name.
std::string database_label(const Database& db);
/// The object tree's root caption in lower case ("tables", "collections", "keyspaces", ...).
std::string tree_root_word(DbEngine engine);
/// "{tool} · via {host}" for an engine reached on a host or a file through that host, else
/// "{tool} · direct".
std::string connection_line(DbEngine engine, const std::optional<std::string>& via_host);
/// "console" for the first console of a tab, then "console_2", "console_3", ...
std::string console_title(std::uint32_t n);
/// The first statement of a new console: a query of the first object for the engine's
/// language. `quote` spells a name as the engine's dialect quotes an identifier that needs it.
std::string console_template(DbEngine engine, const std::optional<std::string>& first_object,
    const std::optional<std::string>& first_column,
    const std::function<std::string(std::string_view)>& quote);

// ---- page sizes ----

/// 0 becomes 1, above 100000 becomes 100000.
std::uint32_t clamp_page_size(std::uint32_t size);
/// The answer of the page-size prompt: trimmed, commas and spaces removed, an optional "+",
/// decimal digits; only 1 to 100000 is a size.
std::optional<std::uint32_t> parse_page_size(std::string_view answer);
inline constexpr std::string_view PAGE_SIZE_REFUSED = "A page holds 1 to 100,000 rows";
/// In place of the rows of a table page whose read the user cancelled.
inline constexpr std::string_view PAGE_CANCELLED
    = "Cancelled: the page was not read. Reload reads it again.";

// ---- table browses ----

/// The placeholders of a table browse's two fields on an engine, as its browse reads them: a
/// WHERE condition (SQL, InfluxQL), a JSON filter (documents), a key pattern (Redis) or a prefix
/// (buckets); an order where the browse orders.
struct BrowseFields {
    std::string filter_placeholder;
    std::string order_placeholder;
};
BrowseFields browse_fields(DbEngine engine, std::string_view first_column);
/// The grid edits, adds and deletes rows of the engine's tables (the SQL engines'); the cells of
/// other engines' browses are read-only.
bool rows_editable(DbEngine engine);

// ---- console runs ----

/// The title of a run's result: the first known table the statement names, else its first
/// word (in lower case when it is a plain word, as SQL keywords are; a call such as
/// "db.orders.insertOne(...)" keeps its case up to its parenthesis), else "statement {n}".
std::string run_label(
    std::string_view statement, const std::vector<std::string>& known, std::size_t runs_so_far);
/// 1 plus the line feeds before `offset` (clamped to the text).
std::uint64_t line_of(std::string_view text, std::size_t offset);

struct RunFacts {
    std::string message;
    std::uint64_t elapsed_ms = 0;
    bool ok = true;
    /// Its connection ended before the server answered: not ok, yet no failure either.
    bool unanswered = false;
};
struct Summary {
    std::string text;
    bool failed = false;
    /// A statement's outcome is unknown.
    bool unknown = false;
};
/// One run: its message (the text of an unknown outcome for an unanswered one). More:
/// "{n} statements · {ms} ms", with " · stopped at a failure" or " · " and the text of an
/// unknown outcome. An unanswered statement is no failure.
Summary summarise(const std::vector<RunFacts>& runs);

/// "Running {k} of {n}…" while a run goes on.
std::string running_text(std::size_t runs_done, std::size_t queued);
/// The hint under an idle console that has not run: the picked count or the Run chord.
std::string console_hint(std::size_t targets);
/// "Running…", "Run {n}" for two or more targets, else "Run".
std::string run_button_label(bool running, std::size_t targets);
/// "{n} pending change{s}".
std::string pending_text(std::size_t n);
/// "{rows} rows · {ms} ms" ("1 row · {ms} ms" for one).
std::string result_status(std::uint64_t rows, std::uint64_t ms);
/// A SQL statement that changes what the object tree lists: one that begins (after blanks and
/// comments) with CREATE, DROP, ALTER or RENAME, in any case.
bool changes_schema(std::string_view statement);
/// A console statement after which the object tree is read again: on SQL engines and InfluxDB
/// one that changes the schema; on Redis and MongoDB any write, whose keys or documents the tree
/// counts.
bool changes_tree(DbEngine engine, std::string_view statement);

/// The statement and its line for the details of a failed run: the trimmed slice of the run
/// text and 1 plus the line feeds before it; empty and 1 when the range does not fit.
std::pair<std::string, std::uint64_t> failed_statement(
    std::string_view run_text, std::size_t start, std::size_t end);

/// What the console draws over a statement: first and last line (0-based), the column it starts
/// at and its width in characters (at least 1). A statement on one line is boxed from its first
/// character to its last, so that two statements sharing a line get a box each; one over several
/// lines is boxed from the line starts to its widest line.
struct StatementBox {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t columns = 1;
    std::size_t left = 0;
    bool operator==(const StatementBox&) const = default;
};
StatementBox statement_box(std::string_view text, std::size_t start, std::size_t end);

// ---- completion ----

enum class AcTarget : std::uint8_t { Console = 0, Filter = 1, Order = 2 };

struct AcItem {
    std::string label;
    /// (table name, column type text) for a column; none for an object name.
    std::optional<std::pair<std::string, std::string>> detail;
    bool operator==(const AcItem&) const = default;
};

struct Autocomplete {
    std::string prefix; // the typed word, lower-cased
    std::vector<AcItem> items;
    std::uint64_t inner = 0;
    std::size_t start = 0;
    std::size_t cursor = 0;
    std::size_t selected = 0;
    std::size_t line = 0;
    std::size_t column = 0;
    AcTarget target = AcTarget::Console;
};

struct ColumnFacts {
    std::string name;
    std::string type_text;
};

/// Object names that contain the word (any case), those that start with it first.
std::vector<AcItem> table_items(const std::vector<std::string>& names, std::string_view word);
/// Columns of the named objects that contain the word; `columns` answers the cached columns
/// of a name (null when not cached), and the uncached names are appended to `missing`.
std::vector<AcItem> column_items(const std::vector<std::string>& objects, std::string_view word,
    const std::function<const std::vector<ColumnFacts>*(const std::string&)>& columns,
    std::vector<std::string>& missing);
/// The list for the offers, or none (no offers, only the typed word itself, a bad start).
/// `known_line` is the line of `start` when the caller knows it (else the line feeds before it
/// are counted).
std::optional<Autocomplete> completion_list(std::uint64_t inner, AcTarget target,
    std::string_view text, std::size_t start, std::size_t caret, std::string_view word,
    std::vector<AcItem> items, std::optional<std::size_t> known_line = std::nullopt);
/// How a new list replaces the stored one.
enum class ListChange : std::uint8_t { Nothing, CursorOnly, PrefixAndCursor, Replaced };
ListChange compare_lists(
    const std::optional<Autocomplete>& old, const std::optional<Autocomplete>& now);
/// The matched part of a label for the popup: its first bytes when the label starts with the
/// prefix (ignoring case), else none.
std::size_t matched_prefix(std::string_view label, std::string_view prefix);

// ---- panes ----

float sidebar_width_at(float x);
float panel_width_at(float row_width, float x);
/// The console editor's height for a pointer `y` below the main column's top, in a column of
/// `height` (all logical pixels).
float editor_height_at(float y, float height);
/// A drag changes a size only by 0.5 or more.
bool size_changes(float current, float wanted);

// ---- environment badge ----

struct Badge {
    std::string label;
    std::string colour;
};
std::optional<Badge> environment_badge(ConnColor color);

// ---- object tree state ----

/// Expands or folds a tree node; a table node opens with its three folders. Returns true when
/// a table node was expanded (its details are then wanted).
bool toggle_expanded(std::set<std::string>& expanded, const std::string& key);
/// The tables a context menu on `name` acts on, and how the selection changes: the whole
/// selection when `name` is in it, else `name` alone (which becomes the selection).
std::vector<std::string> menu_tables(
    std::set<std::string>& selection, const std::string& name, bool& selection_replaced);

/// A cursor kept with the filter text it was set under.
using ListCursor = std::optional<std::pair<std::string, std::size_t>>;
enum class KeyAnswer : std::uint8_t { Pass, Taken };
/// The Structure panel's keys over `n` visible columns; `sort` receives the column index.
KeyAnswer structure_key(ListCursor& cursor, const std::string& filter, std::size_t n,
    std::string_view key, std::optional<std::size_t>& sort);
/// The History panel's keys over `n` visible statements; `run` receives the index to run.
KeyAnswer history_key(ListCursor& cursor, const std::string& search, std::size_t n,
    std::string_view key, std::optional<std::size_t>& run);

// ---- palettes of the grid look ----

/// The colour text of a highlight class (0 keyword ... 7 parameter) for the grid theme.
std::string_view highlight_colour(std::uint8_t span_class, databases::GridTheme theme);

struct EditorPalette {
    std::string_view background, gutter, gutter_border, text, muted;
};
EditorPalette editor_palette(databases::GridTheme theme);
struct DetailPalette {
    std::string_view canvas, code, border, text;
};
DetailPalette detail_palette(databases::GridTheme theme);

} // namespace tarvo_state::db_tab
