#pragma once

// The full-text data search of a database tab, apart from drawing: its options and their reading,
// which tables and columns a search covers, the plan of one predicate per searched column, the
// run over a session (one statement per table, table after table), the hits decided on the
// returned rows, the status line, the highlighted part of a hit and the statement preview.
// Every term reaches the server as a literal made by the engine's quoting (fts_predicate), never
// pasted into the statement text as it was typed.
// Threading: pure functions, except `run_search`, which blocks on the session and is called on a
// database worker; `next_load_serial` is safe on any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/details/details.hpp"
#include "tarvo-db/ops/grid.hpp"
#include "tarvo-db/session.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::db_fts {

using tarvo_core::model::DbEngine;
using tarvo_db::ColumnDetail;
using tarvo_db::ObjectSummary;
using tarvo_db::TableDetail;

enum class FtsMode : std::uint8_t { Contains = 0, ExactMatch = 1, StartsWith = 2, EndsWith = 3 };
inline constexpr FtsMode MODES[]
    = { FtsMode::Contains, FtsMode::ExactMatch, FtsMode::StartsWith, FtsMode::EndsWith };
/// "Contains", "Exact match", "Starts with", "Ends with".
const char* mode_label(FtsMode mode);

struct FtsOptions {
    std::uint32_t limit = 10; // 1 to 100
    FtsMode mode = FtsMode::Contains;
    bool match_case = false;
    bool all_columns = false;
    bool operator==(const FtsOptions&) const = default;
};

/// The limit box's text as a row limit: trimmed, an optional "+" and decimal digits; anything
/// else (or above the u32 range) is 10, 0 is 1 and 100 or more is 100.
std::uint32_t parse_limit(std::string_view text);

/// One matching cell: the row's label (its key's text or its 1-based number), the column and the
/// cell's text as the server returned it.
struct FtsHit {
    std::string row;
    std::string column;
    std::string value;
    bool operator==(const FtsHit&) const = default;
};

/// One searched table: its predicate (empty when no column qualified) and either its hits with
/// the number of rows returned, or why its statement failed.
struct FtsTable {
    ObjectSummary object;
    std::string predicate;
    std::optional<std::string> error;
    std::vector<FtsHit> hits;
    std::size_t rows = 0;
};

/// The last completed run.
struct FtsRun {
    std::string term;
    std::vector<FtsTable> tables;
    FtsOptions options;
    std::uint64_t elapsed_ms = 0;
    /// Matches over the tables that did not fail.
    std::size_t total_hits() const;
};

/// One planned table: a predicate per searchable column, in column order; never empty.
struct Planned {
    ObjectSummary object;
    std::vector<std::string> predicates;
};

/// The table details loaded so far, by bare table name (two schemas' tables of one name share
/// an entry: the later one wins).
using DetailMap = std::map<std::string, TableDetail, std::less<>>;

/// The columns a search covers in a table: all of them, or only the text ones; none for a table
/// whose details are not loaded.
std::vector<const ColumnDetail*> columns(
    const DetailMap& details, std::string_view table, bool all_columns);

/// One table of a run: a copy of its searchable columns and the names of its primary-key
/// columns (from the details: the grid's own key marks miss tables whose names need quoting).
struct FtsWorkTable {
    ObjectSummary object;
    std::vector<ColumnDetail> columns;
    std::vector<std::string> keys;
};
/// The run's work order, moved to the worker: copies, so the dialog may change meanwhile.
struct FtsWork {
    DbEngine engine = DbEngine::Postgres; // the tab's
    std::vector<FtsWorkTable> tables;
    std::string term;
    FtsOptions options;
};
/// The searchable tables, in object-list order: not excluded and with at least one column.
std::vector<FtsWorkTable> searchable(const std::vector<ObjectSummary>& objects,
    const DetailMap& details, const std::set<std::string, std::less<>>& excluded, bool all_columns);

/// One column's condition, or the condition over every column ("… OR …"); none for no column
/// or an empty term.
std::optional<std::string> predicate(DbEngine engine, const std::vector<ColumnDetail>& columns,
    const std::string& term, const FtsOptions& options);

/// The plan for the preview and the console: an empty term plans with "…".
std::vector<Planned> plan(DbEngine engine, const std::vector<ObjectSummary>& objects,
    const DetailMap& details, const std::set<std::string, std::less<>>& excluded, std::string term,
    const FtsOptions& options);

/// A cell's text as the search compares it: none for NULL, "true"/"false" for a boolean.
std::optional<std::string> cell_text(const tarvo_db::Cell& cell);
/// Whether a cell's text matches the term under the mode (lower-cased both sides without match
/// case).
bool matches(std::string_view text, std::string_view term, FtsMode mode, bool match_case);
/// The hits of one returned grid: the searched columns by exact name, each row labelled by its
/// key column (the first primary-key column of the details, else the first column the grid marks
/// as a key), else by its number from 1.
std::vector<FtsHit> grid_hits(const tarvo_db::Grid& grid, const FtsWorkTable& table,
    const std::string& term, const FtsOptions& options);

/// Runs the work on the session, one table after another, and returns the tables with the
/// elapsed milliseconds. `stop`, when set, ends the run before the next table: the tables not
/// reached are left out.
std::pair<std::vector<FtsTable>, std::uint64_t> run_search(
    tarvo_db::DbSession& session, const FtsWork& work, const std::atomic<bool>* stop = nullptr);

/// The status line: "Searching…", "Preview of the queries that will run", "Reading columns · {}
/// of {} tables" or the run's "{} match{} in {} of {} tables · {} ms".
std::string status_line(
    const FtsRun* run, bool running, bool loading, std::size_t loaded, std::size_t total);
/// "{} match{}" for a table's hit count.
std::string match_count(std::size_t hits);

/// The shown parts of a hit's value: the text before the match (with "…" when cut), the match
/// and the rest; none when the term is empty or not found, or the match does not fall on
/// character boundaries of the value.
struct Highlight {
    std::string before;
    std::string match;
    std::string after;
    bool operator==(const Highlight&) const = default;
};
std::optional<Highlight> highlight(std::string_view value, std::string_view term, bool match_case);

/// The statement preview's lines: the header, then per planned table an empty line and its
/// statement with unquoted names and one predicate a line.
std::vector<std::string> preview_lines(
    DbEngine engine, const std::vector<Planned>& plan, const FtsOptions& options);
/// What "Open SQL in console" opens: each planned table's statement with quoted names, ";"
/// after each, one empty line between them; empty for an empty plan.
std::string console_text(
    DbEngine engine, const std::vector<Planned>& plan, const FtsOptions& options);

/// One row of the dialog's tables column: the table, how many columns a search covers in it
/// ("…" while the details load) and whether it is ticked.
struct FtsTableRow {
    std::string name;
    std::string columns;
    bool ticked = true;
    bool operator==(const FtsTableRow&) const = default;
};
std::vector<FtsTableRow> table_rows(const std::vector<ObjectSummary>& objects,
    const DetailMap& details, const std::set<std::string, std::less<>>& excluded, bool all_columns,
    bool loading);
/// The "all tables" tick: with every table ticked it unticks them all, else it ticks them all.
void flip_all(
    std::set<std::string, std::less<>>& excluded, const std::vector<ObjectSummary>& objects);
/// The share of the column load done, from 0 to 1 (0 with no table to load).
float load_fraction(std::size_t loaded, std::size_t total);

/// A fresh column-load serial: 1, 2, 3 … for the process.
std::uint64_t next_load_serial();

} // namespace tarvo_state::db_fts
