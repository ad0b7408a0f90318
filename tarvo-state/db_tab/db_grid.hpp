#pragma once

// What the results grid shows of a page, computed without a window: the shown columns, the shown
// rows (paging window, client filters, then the rows being added) as indices, the column widths,
// the sorted column of an ORDER BY text and a header's next order, the value list of a column's
// filter, the keyboard moves over the shown rows and columns, the scroll offset that reveals a
// span, and the list of row changes that writes the pending edits.
// Nothing here draws or changes a tab; the grid view calls these once per change of what they
// read (page, page window, filters, hidden columns, new rows, look) and keeps the answer.
// Threading: pure functions over plain values; any thread.

#include "tarvo-db/ops/grid.hpp"
#include "tarvo-db/session.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_state::db_grid {

using Filters = std::map<std::size_t, std::set<std::optional<std::string>>>;
using Edits = std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>>;
using NewRows = std::vector<std::vector<std::optional<std::string>>>;

/// One shown row: its data index (the page row's index, or the page row count plus the index
/// among the new rows) and the number shown beside it (0 for a new row, drawn as "+").
struct ScreenRow {
    std::size_t data = 0;
    std::uint64_t number = 0;
    bool operator==(const ScreenRow&) const = default;
};

/// The window of rows one page shows: every page row of a table browse (the server sent one
/// page), or `page` × `page_size` on for `page_size` rows of a console result.
std::pair<std::size_t, std::size_t> rows_in_scope(
    std::size_t rows, bool console, std::uint32_t page, std::uint32_t page_size);

/// The indices of the columns whose name is not hidden (byte for byte), ascending.
std::vector<std::size_t> visible_columns(
    const std::vector<std::string>& hidden, const std::vector<tarvo_db::GridColumn>& columns);

/// The filter text of a cell: none for NULL and past the row's end, "true"/"false" for booleans.
std::optional<std::string> filter_text(
    const tarvo_db::Grid& g, std::size_t row, std::size_t column);

/// The rows the grid shows, in order: the page window's rows that pass every filter, then every
/// new row.
std::vector<ScreenRow> screen_rows(const tarvo_db::Grid& g, bool console, std::uint32_t page,
    std::uint32_t page_size, const Filters& filters, std::size_t new_rows);

/// The width of each visible column at 100 % scale, from its flags, type, name and the texts
/// on screen.
std::vector<float> column_widths(const std::vector<tarvo_db::GridColumn>& columns,
    const std::vector<std::size_t>& visible, const tarvo_db::Grid& g,
    const std::vector<ScreenRow>& rows, const NewRows& new_rows, bool types);

/// The character count of every cell of a page, by column then row, counted up to the point
/// where a column's width stops growing (NO_CELL for NULL and past a row's end): made once per
/// page, so that a change of the shown rows measures no text again. A large page is counted
/// on up to `threads` threads, each taking a run of its rows.
inline constexpr std::uint8_t NO_CELL = 255;
using PageLengths = std::vector<std::vector<std::uint8_t>>;
PageLengths page_lengths(const tarvo_db::Grid& g, unsigned threads = 1);
/// `column_widths` over the counts of `page_lengths`.
std::vector<float> column_widths(const std::vector<tarvo_db::GridColumn>& columns,
    const std::vector<std::size_t>& visible, const PageLengths& lengths, std::size_t page_rows,
    const std::vector<ScreenRow>& rows, const NewRows& new_rows, bool types);

/// The column an ORDER BY text sorts and whether descending; none when it names no column.
struct Sorted {
    std::size_t column = 0;
    bool descending = false;
};
std::optional<Sorted> sorted_column(
    const std::string& order, const std::vector<tarvo_db::GridColumn>& columns);
/// A header click's order: unsorted gives the name, ascending the name and " desc", descending
/// nothing.
std::string next_order(
    const std::string& order, const std::vector<tarvo_db::GridColumn>& columns, std::size_t column);

/// The listed values of a column's filter over the rows in scope: NULL first, then texts in
/// byte order, each with its row count; a search keeps the texts containing it (NULL as "null").
std::vector<std::pair<std::optional<std::string>, std::size_t>> filter_values(
    const tarvo_db::Grid& g, std::pair<std::size_t, std::size_t> scope, std::size_t column,
    std::string_view search);

/// A grid position: a data index and, for a cell, a column index.
struct GridPos {
    std::size_t data = 0;
    std::optional<std::size_t> column;
    bool operator==(const GridPos&) const = default;
};

/// A navigation key's outcome: where the selection goes (the screen row's position and the
/// visible column's position when a column is current); none when the key is not one of the
/// grid's moves or there is nothing to move over.
struct Move {
    std::size_t row = 0;
    std::optional<std::size_t> column;
};
std::optional<Move> grid_move(const std::vector<ScreenRow>& rows,
    const std::vector<std::size_t>& visible, const GridPos& start, const std::string& key,
    std::size_t page_step);

/// The scrolled distance that shows [start, start + size) in a viewport of extent `extent`
/// scrolled by `scrolled`, all in device pixels: the span's start at the viewport's start when it
/// lies before, its end at the viewport's end when it lies after; none when it is in view already
/// or the viewport has no size yet.
std::optional<float> reveal_offset(float scrolled, float extent, float start, float size);

/// The row changes of the pending edits, deletion marks and new rows of a table's page, in the
/// order edits, deletes, inserts, with the texts as typed; the session finds the rows by the
/// table's key and types the texts by its columns.
std::vector<tarvo_db::RowChange> row_changes(const tarvo_db::Grid& page, const Edits& edits,
    const std::set<std::size_t>& deleted, const NewRows& new_rows);

/// What the grid shows of a page, with what it was computed from: made again only when one of
/// these changes, never per frame.
struct ShownKey {
    std::shared_ptr<const tarvo_db::Grid> grid;
    bool console = false;
    std::uint32_t page = 0;
    std::uint32_t page_size = 0;
    Filters filters;
    std::vector<std::string> hidden;
    NewRows new_rows;
    bool types = true;
    bool operator==(const ShownKey&) const = default;
};
/// The row-number column is at least this wide, px at 100 %.
inline constexpr float NUMBER_MIN_WIDTH = 52;
/// What the row-number column adds to its widest number: 10 px of padding a side and its 1 px
/// border.
inline constexpr float NUMBER_MARGIN = 21;
/// The width at 100 % of the row-number column that holds the number `widest` in digits of
/// `digit_width` each.
float number_width(std::uint64_t widest, float digit_width);

struct Shown {
    ShownKey key;
    std::vector<std::size_t> visible;
    std::vector<ScreenRow> rows;
    std::vector<float> widths;
    /// The row-number column's width at 100 %: it holds the widest number of the rows shown.
    float number_width = NUMBER_MIN_WIDTH;
    /// The left edge of each visible column past the row numbers, and the whole width (both at
    /// 100 %, the row-number column included).
    std::vector<float> lefts;
    float content_width = 0;
    std::shared_ptr<const PageLengths> lengths;
};
/// `previous` lends its page's character counts when it showed the same page; `digit_width` is
/// the width at 100 % of a digit of the row numbers (0: the column keeps its least width).
std::shared_ptr<const Shown> shown(
    ShownKey key, const Shown* previous = nullptr, float digit_width = 0);

/// The page count for a row count (at least 1) and the "{first}–{last}" of a page.
std::uint32_t page_count(std::uint64_t rows, std::uint32_t page_size);
std::string shown_range(std::uint64_t rows, std::uint32_t page, std::uint32_t page_size);
/// The rows of the page-size menu: the fixed sizes and the current one when it is another.
std::vector<std::uint32_t> page_size_rows(std::uint32_t current);

} // namespace tarvo_state::db_grid
