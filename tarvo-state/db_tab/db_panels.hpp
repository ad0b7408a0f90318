#pragma once

// What the database tab's side panels show, apart from drawing: the Structure panel's filtered
// columns, keys and indexes with their badges, its copy items, and the Queries panel's catalogue
// of ready statements for an engine, narrowed by a search, and the Look panel's choices: the grid
// look's labels and preview colours, and the colour tag of the tab's saved connection.
// Threading: pure functions; any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/details/details.hpp"
#include "tarvo-state/databases/databases.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_state::db_panels {

using tarvo_core::model::DbEngine;
using CopyItems = std::vector<std::pair<std::string, std::string>>; // (label, text copied)

/// One shown column of the Structure panel with its badges.
struct ShownColumn {
    std::size_t index = 0; // in the table's columns
    bool pk = false, uq = false, fk = false;
};

/// The Structure panel's rows for a filter (trimmed and lower-cased here): a column passes on
/// its name or type, a key or an index on its name or any of its columns.
struct StructureRows {
    std::vector<ShownColumn> columns;
    std::vector<std::size_t> keys, indexes;
    std::size_t total = 0; // columns, keys and indexes before filtering
    std::size_t matched() const { return columns.size() + keys.size() + indexes.size(); }
};
StructureRows structure_rows(const tarvo_db::TableDetail& detail, std::string_view filter);

/// "Copy name" (the column) and "Copy {table}.{column}".
CopyItems column_copy_items(std::string_view table, std::string_view column);
/// "Copy name", and "Copy columns" (joined by ", ") when there are any.
CopyItems columns_copy_items(std::string_view name, const std::vector<std::string>& columns);

/// The Queries panel's groups for the engine over the loaded (table, cached columns) pairs;
/// entries whose "title statement" does not contain the search (trimmed, lower-cased) are left
/// out, and so are groups left empty.
std::vector<databases::QueryGroup> query_catalogue(DbEngine engine,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& tables,
    std::string_view search);

/// One run as the History panel filters it.
struct HistoryRun {
    std::string_view statement;
    bool ok = true;
    /// What the caller already knows of the statement, so that a long one is not read again
    /// for every list: whether it only reads, and whether it holds the search.
    std::optional<bool> read {};
    std::optional<bool> matches {};
};
/// The History panel's list for a search (trimmed, lower-cased, on the statement only) and a
/// chip (0 All, 1 Reads, 2 Writes, 3 Failed; a failed run is neither a read nor a write): the
/// visible positions in history order, and each chip's count over the searched runs.
struct HistoryRows {
    std::string search;
    std::vector<std::size_t> visible;
    std::array<std::size_t, 4> counts {};
};
HistoryRows history_rows(DbEngine engine, const std::vector<HistoryRun>& runs,
    std::string_view search, std::uint8_t chip);
/// The empty list's message: "Nothing run yet.", "Nothing matches “{}”" or "No {} yet.".
std::string history_empty(bool no_runs, const std::string& search, std::uint8_t chip);

/// A statement on one line for the entry's preview: outer white space dropped and every inner
/// run of white space one space.
std::string one_line(std::string_view statement);
/// The first `chars` characters of `one_line`, reading no more of the statement than they need.
std::string one_line_preview(std::string_view statement, std::size_t chars);

// ---- the Look panel ----

using databases::Density;
using databases::GridLook;
using databases::GridTheme;
using databases::NullDisplay;
using tarvo_core::model::ConnColor;
using tarvo_core::model::Database;

/// "Marro", "Midnight", "Graphite", "Paper"; "Compact", "Regular", "Roomy". The NULL choices show
/// the text a NULL cell gets (`null_display_json`).
const char* grid_theme_label(GridTheme theme);
const char* density_label(Density density);

/// What a switch of the panel flips.
struct FlipZebra { };
struct FlipTypes { };
using LookPick = std::variant<GridTheme, Density, NullDisplay, FlipZebra, FlipTypes>;
/// The grid look after a click: the chosen value written (even when it is the current one), or
/// the switch's field flipped.
GridLook picked(GridLook look, const LookPick& pick);

/// The eight colours of a theme card's miniature grid ("#rrggbb").
struct ThemePreview {
    const char *background, *border, *header, *header_text, *number, *text, *null_cell, *stripe;
};
ThemePreview theme_preview(GridTheme theme);

/// A colour chip: its label and its dot ("#rrggbb"; none for the hollow dot of None).
struct ColourChip {
    ConnColor colour;
    const char* label;
    const char* dot;
};
/// The six chips in their order: None, Production, Staging, Development, Testing, Local.
const std::array<ColourChip, 6>& colour_chips();

/// The saved connection whose colour a chip changes: the copy with the new colour, or none when
/// the vault is locked (no records), no record has the id, or it has that colour already (then
/// nothing is written).
std::optional<Database> colour_change(
    const std::vector<Database>* saved, const tarvo_core::model::DatabaseId& id, ConnColor colour);

} // namespace tarvo_state::db_panels
