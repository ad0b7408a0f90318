/*
 * Works out what a data grid shows and how it is laid out. shown ties the main steps together:
 * from a key it picks the visible columns and the filtered rows, counts the characters of the
 * cells in the page window and derives column widths, left edges and the total width. The counts
 * are shared with the next result as long as the grid and the window stay the same. A screen row
 * whose index is at or past the grid's row count stands for a new row, whose values come from
 * new_rows. The other functions serve sorting, filter lists, keyboard moves, scrolling, paging and
 * the list of pending changes.
 */
#include "tarvo-state/db_tab/db_grid.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>
#include <unordered_map>

namespace tarvo_state::db_grid {

namespace {

    // A page window measured as it is shown (a console's large result) is counted on this
    // many threads at once, as a browsed page is.
    constexpr unsigned SHOWN_COUNTING_THREADS = 4;

    using tarvo_db::Cell;
    using tarvo_db::GridColumn;
    using tarvo_db::Value;

    using tarvo_db_core::core::code_points_up_to;

    bool contains(std::string_view text, std::string_view word)
    {
        return text.find(word) != std::string_view::npos;
    }

    // The first rule that fits decides, so the order matters: a numeric key gets 90 before its
    // type is looked at. Types are found as parts of the text, so "nvarchar(2)" counts as
    // "char(2)", while "char(20)" does not because of the closing bracket.
    float base_width(const GridColumn& c)
    {
        const std::string type = tarvo_base::text::ascii_lower(c.type_text);
        if (c.key && c.numeric)
            return 90;
        for (const char* w : { "timestamp", "datetime", "date", "time" })
            if (contains(type, w))
                return 182;
        // "objectid" also contains "object"; it is kept out here so that it can reach its own
        // width of 130 further down.
        if (contains(type, "json") || (contains(type, "object") && !contains(type, "objectid"))
            || contains(type, "document") || type == "m")
            return 320;
        // These names and the ones below are tested before the numeric flag, which would otherwise
        // give such columns 100.
        for (const char* w : { "numeric", "decimal", "money" })
            if (contains(type, w))
                return 160;
        for (const char* w : { "bool", "float", "real", "double" })
            if (contains(type, w))
                return 90;
        if (c.numeric)
            return 100;
        if (contains(type, "uuid") || contains(type, "objectid"))
            return 130;
        if (contains(type, "char(2)") || contains(type, "char(3)"))
            return 90;
        return 140;
    }

} // namespace

// Returns a half-open range of grid rows. A browsed grid holds just its page, so all of it is in
// scope; a console grid holds the whole result and is cut here. With 250 rows and a page size of
// 100, page 2 gives 200 to 250, and page 3 gives the empty range 250 to 250.
std::pair<std::size_t, std::size_t> rows_in_scope(
    std::size_t rows, bool console, std::uint32_t page, std::uint32_t page_size)
{
    if (!console)
        return { 0, rows };
    // Widened first, so that page times page size cannot wrap in 32 bits.
    const std::uint64_t from = std::uint64_t(page) * page_size;
    if (from >= rows)
        return { rows, rows };
    return { static_cast<std::size_t>(from),
        static_cast<std::size_t>(std::min<std::uint64_t>(rows, from + page_size)) };
}

// Returns indexes into columns, in their order. Names are compared exactly, and columns that share
// a hidden name are hidden together.
std::vector<std::size_t> visible_columns(
    const std::vector<std::string>& hidden, const std::vector<GridColumn>& columns)
{
    std::vector<std::size_t> out;
    out.reserve(columns.size());
    const std::set<std::string_view> names(hidden.begin(), hidden.end());
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!names.contains(columns[i].name))
            out.push_back(i);
    return out;
}

// Gives the one text form used for filtering: filter_values lists these texts and screen_rows
// looks them up in the ticked sets, so both must keep using this function. A row too short to hold
// the column reads like a NULL.
std::optional<std::string> filter_text(const tarvo_db::Grid& g, std::size_t row, std::size_t column)
{
    if (column >= g.values.row_size(row))
        return std::nullopt;
    Cell cell = g.cell(row, column);
    switch (cell.kind) {
    case Cell::Kind::Null:
        return std::nullopt;
    case Cell::Kind::Bool:
        return std::string(cell.flag ? "true" : "false");
    case Cell::Kind::Number:
    case Cell::Kind::Text:
        break;
    }
    // The cell is made for this call: its text is taken, not copied.
    return std::move(cell.text);
}

// A row must pass the filters of all filtered columns. Numbers are given by position before
// filtering, so rows that are left out leave gaps in the numbering.
std::vector<ScreenRow> screen_rows(const tarvo_db::Grid& g, bool console, std::uint32_t page,
    std::uint32_t page_size, const Filters& filters, std::size_t new_rows)
{
    const auto [from, to] = rows_in_scope(g.row_count(), console, page, page_size);
    std::vector<ScreenRow> out;
    out.reserve(to - from + new_rows);
    // A browsed grid starts at index 0 on each page, so its numbers need the page's offset: page 2
    // of size 50 starts at 101. Console indexes already count from the start of the result.
    const std::uint64_t first_number = console ? 1 : std::uint64_t(page) * page_size + 1;
    for (std::size_t r = from; r < to; ++r) {
        bool pass = true;
        // An empty optional in the ticked set stands for NULL, so NULL can be ticked like a text.
        for (const auto& [column, ticked] : filters)
            if (!ticked.contains(filter_text(g, r, column))) {
                pass = false;
                break;
            }
        if (pass)
            out.push_back({ r, console ? r + 1 : first_number + (r - from) });
    }
    // New rows bypass the filters and carry the number 0. Their indexes continue after the grid's:
    // with 50 rows in the grid, two new ones get 50 and 51.
    for (std::size_t i = 0; i < new_rows; ++i)
        out.push_back({ g.row_count() + i, 0 });
    return out;
}

namespace {

    // Past this many code points the content width is at its cap of 360.
    constexpr std::size_t ENOUGH = 46;

    // The header's width from the character counts of its name and, when types are shown, of
    // its type text as reported; a key column's icon makes it wider.
    float header_width(const GridColumn& col, bool types)
    {
        // Names are counted in full here, since ENOUGH is derived from the content width only;
        // width_of caps the result.
        constexpr auto all = std::numeric_limits<std::size_t>::max();
        float header = col.key ? 104.0F : 84.0F;
        header += 8.0F * static_cast<float>(code_points_up_to(col.name, all));
        if (types)
            header += 6.5F * static_cast<float>(code_points_up_to(col.type_text, all));
        return header;
    }

    // A cell that was not filled in gives none instead of 0, so that it is not taken for an empty
    // text.
    std::optional<std::size_t> new_row_length(const NewRows& new_rows, std::size_t i, std::size_t c)
    {
        if (i >= new_rows.size() || c >= new_rows[i].size() || !new_rows[i][c])
            return std::nullopt;
        return code_points_up_to(*new_rows[i][c], ENOUGH);
    }

    // The width of one column from its longest counted cell.
    float width_of(const GridColumn& col, bool types, std::optional<std::size_t> longest)
    {
        // 44 characters need 44 * 7.6 + 24 = 358.4 and 45 already pass 360, so counting beyond
        // ENOUGH could not change the width.
        const float content
            = longest ? std::min(static_cast<float>(*longest) * 7.6F + 24.0F, 360.0F) : 24.0F;
        // The largest of the three wins. A long name can push a column past the content cap of
        // 360, but not past 420.
        return std::min(std::max({ base_width(col), header_width(col, types), content }), 420.0F);
    }

    // Booleans count as the words shown, "true" or "false". A NULL is reported as no cell, so it
    // does not widen its column.
    std::size_t length_of(const Cell& cell)
    {
        if (cell.kind == Cell::Kind::Null)
            return NO_CELL;
        if (cell.kind == Cell::Kind::Bool)
            return cell.flag ? 4 : 5;
        return code_points_up_to(cell.text, ENOUGH);
    }

    std::size_t cell_length(const tarvo_db::Grid& g, std::size_t r, std::size_t c)
    {
        if (c >= g.values.row_size(r))
            return NO_CELL;
        return length_of(g.cell(r, c));
    }

} // namespace

// Builds each cell in order to count it and leaves a column as soon as one cell reaches ENOUGH.
// The overload that takes PageLengths reads counts made beforehand instead.
std::vector<float> column_widths(const std::vector<GridColumn>& columns,
    const std::vector<std::size_t>& visible, const tarvo_db::Grid& g,
    const std::vector<ScreenRow>& rows, const NewRows& new_rows, bool types)
{
    std::vector<float> out;
    out.reserve(visible.size());
    const std::size_t page_rows = g.row_count();
    for (std::size_t c : visible) {
        // An index without a column still gets a width, so that the result stays parallel to
        // visible.
        if (c >= columns.size()) {
            out.push_back(140);
            continue;
        }
        std::optional<std::size_t> longest;
        for (const auto& r : rows) {
            if (longest && *longest >= ENOUGH)
                break;
            const auto n = r.data < page_rows
                ? cell_length(g, r.data, c)
                : new_row_length(new_rows, r.data - page_rows, c).value_or(NO_CELL);
            if (n != NO_CELL)
                longest = std::max(longest.value_or(0), n);
        }
        out.push_back(width_of(columns[c], types, longest));
    }
    return out;
}

namespace {

    // The count of a cell as Grid::cell shows it, read where it is stored: a number, boolean,
    // null, date or short text is counted without building its value or its text.
    std::size_t stored_length(tarvo_db::PackedRows::CellRef ref, bool boolean)
    {
        using K = tarvo_db_core::core::ValueKind;
        if (!boolean) {
            // A NULL counts as its text "NULL" there; the kind is asked only of a count of 4.
            const std::size_t n = ref.display_code_points(ENOUGH);
            // The text "NULL" stored as a string also counts 4, but has another kind and keeps its
            // count.
            return n == 4 && ref.kind() == K::Null ? NO_CELL : n;
        }
        // As Grid::cell shows them: 1 and 0 of a boolean column are booleans.
        const K kind = ref.kind();
        if (kind == K::Null)
            return NO_CELL;
        // Other integers in a boolean column, such as 2, fall through to the length of their own
        // text.
        if (kind == K::Int && (ref.integer() == 0 || ref.integer() == 1))
            return ref.integer() == 1 ? 4 : 5;
        if (kind == K::Decimal && (ref.text() == "1" || ref.text() == "0"))
            return ref.text() == "1" ? 4 : 5;
        // ops::cell decides how a float is written, so its text is built here to see whether it
        // reads as "1" or "0".
        if (kind == K::Float) {
            const Cell cell = tarvo_db::ops::cell(ref.value());
            if (cell.text == "1" || cell.text == "0")
                return cell.text == "1" ? 4 : 5;
        }
        return ref.display_code_points(ENOUGH);
    }

    // Counts the rows in [from, to) into `out`, which holds every row of the page.
    void count_rows_into(
        const tarvo_db::Grid& g, std::size_t from, std::size_t to, PageLengths& out)
    {
        const std::size_t columns = g.columns.size();
        std::vector<char> boolean(columns); // not vector<bool>: read once a cell
        for (std::size_t c = 0; c < columns; ++c)
            boolean[c] = tarvo_db::ops::bool_type(g.columns[c].type_text);
        // A packed row is read from its start: each row is walked once, not once per column.
        for (std::size_t r = from; r < std::min(to, g.row_count()); ++r) {
            auto cells = g.values.walk(r);
            // The walk ends early on a short row, whose remaining columns keep the NO_CELL that
            // lengths_in filled in. Counts and NO_CELL must fit in a byte, because column_widths
            // compares the stored byte with NO_CELL.
            for (std::size_t c = 0; c < columns && cells.left() > 0; ++c)
                out[c][r] = static_cast<std::uint8_t>(stored_length(cells.next(), boolean[c]));
        }
    }

    // The counts of the rows in [from, to) on up to `threads` threads, each part writing its
    // own rows of every column; the other rows count nothing.
    PageLengths lengths_in(
        const tarvo_db::Grid& g, std::size_t from, std::size_t to, unsigned threads)
    {
        // Below this many rows a thread costs more than it saves.
        constexpr std::size_t ROWS_A_THREAD = 8192;
        to = std::min(to, g.row_count());
        from = std::min(from, to);
        // All vectors get their full size before a thread starts. The threads then write to
        // separate elements and nothing is reallocated under them, so no lock is needed.
        PageLengths out(g.columns.size(), std::vector<std::uint8_t>(g.row_count(), NO_CELL));
        // With 4 threads, 5000 rows give 0 and are raised to 1 part, 20000 rows give 2 and 100000
        // rows give 12, cut to 4. The upper bound is at least 1 because clamp requires it not to
        // be below the lower one.
        const std::size_t parts
            = std::clamp<std::size_t>((to - from) / ROWS_A_THREAD, 1, std::max(threads, 1U));
        // Rounded up so that the parts cover every row: 25001 rows in 3 parts give steps of 8334,
        // and the last part is cut to 8333.
        const std::size_t step = (to - from + parts - 1) / parts;
        std::vector<std::thread> helpers;
        for (std::size_t p = 1; p < parts; ++p)
            helpers.emplace_back([&g, &out, from, to, step, p] {
                count_rows_into(g, from + p * step, std::min(to, from + (p + 1) * step), out);
            });
        // The calling thread counts part 0 itself, which is why the helpers start at 1.
        count_rows_into(g, from, std::min(to, from + step), out);
        // The helpers hold references to the local out, so they must finish before it is returned.
        for (auto& h : helpers)
            h.join();
        return out;
    }

} // namespace

// Counts every row of the grid, whereas shown counts only the rows of its window. The result is
// indexed by column, then by row.
PageLengths page_lengths(const tarvo_db::Grid& g, unsigned threads)
{
    return lengths_in(g, 0, g.row_count(), threads);
}

// The lengths must cover the rows passed in: a row outside the counted range holds NO_CELL and is
// treated as if it had nothing to show.
std::vector<float> column_widths(const std::vector<GridColumn>& columns,
    const std::vector<std::size_t>& visible, const PageLengths& lengths, std::size_t page_rows,
    const std::vector<ScreenRow>& rows, const NewRows& new_rows, bool types)
{
    std::vector<float> out;
    out.reserve(visible.size());
    for (std::size_t c : visible) {
        if (c >= columns.size() || c >= lengths.size()) {
            out.push_back(140);
            continue;
        }
        const auto& column = lengths[c];
        std::size_t longest = 0;
        bool counted = false;
        for (const auto& r : rows) {
            if (counted && longest >= ENOUGH)
                break;
            // Grid rows read their stored count, with a bounds check in case the counts cover
            // fewer rows; indexes from page_rows on are new rows and are counted on the spot.
            const std::size_t n = r.data < page_rows
                ? (r.data < column.size() ? column[r.data] : NO_CELL)
                : new_row_length(new_rows, r.data - page_rows, c).value_or(NO_CELL);
            if (n != NO_CELL) {
                longest = std::max(longest, n);
                counted = true;
            }
        }
        out.push_back(width_of(columns[c], types, counted ? std::optional(longest) : std::nullopt));
    }
    return out;
}

// Reads the first two words of the order: "Name DESC" means the column Name, descending, whatever
// the ASCII case. A second word other than "desc" means ascending. A first word that names no
// column gives none, and of several columns with that name the first is taken.
std::optional<Sorted> sorted_column(
    const std::string& order, const std::vector<GridColumn>& columns)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < order.size() && words.size() < 2) {
        while (i < order.size() && std::isspace(static_cast<unsigned char>(order[i])))
            ++i;
        const std::size_t start = i;
        while (i < order.size() && !std::isspace(static_cast<unsigned char>(order[i])))
            ++i;
        // Trailing blanks leave nothing between start and i, and must not add an empty word.
        if (i > start)
            words.push_back(std::string_view(order).substr(start, i - start));
    }
    if (words.empty())
        return std::nullopt;
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (tarvo_base::text::iequals_ascii(columns[c].name, words[0]))
            return Sorted { c,
                words.size() > 1 && tarvo_base::text::iequals_ascii(words[1], "desc") };
    return std::nullopt;
}

// Each call moves one step round a cycle: "name", then "name desc", then no order. A column that
// is not the sorted one starts at ascending. The index is not checked, so it must be valid for
// columns.
std::string next_order(
    const std::string& order, const std::vector<GridColumn>& columns, std::size_t column)
{
    const auto sorted = sorted_column(order, columns);
    if (!sorted || sorted->column != column)
        return columns[column].name;
    return sorted->descending ? std::string() : columns[column].name + " desc";
}

// Lists the distinct values of a column with their row counts, NULL first and the texts in byte
// order. The cells a, NULL, b, a give NULL with 1, a with 2 and b with 1. The scope is a half-open
// range as rows_in_scope returns it, and the search narrows the list.
std::vector<std::pair<std::optional<std::string>, std::size_t>> filter_values(
    const tarvo_db::Grid& g, std::pair<std::size_t, std::size_t> scope, std::size_t column,
    std::string_view search)
{
    const std::string needle = tarvo_base::text::needle(search);
    // Counted in a hash table and sorted once: a column of distinct values is as long as the page.
    std::unordered_map<std::string, std::size_t> counts;
    std::size_t nulls = 0;
    for (std::size_t r = scope.first; r < scope.second; ++r) {
        auto text = filter_text(g, r, column);
        // A NULL has no text, so it is searched as the word "null".
        if (!needle.empty() && !tarvo_base::text::contains_lower(text ? *text : "null", needle))
            continue;
        if (text)
            ++counts[std::move(*text)];
        else
            ++nulls;
    }
    std::vector<std::pair<std::optional<std::string>, std::size_t>> out;
    out.reserve(counts.size() + 1);
    if (nulls > 0)
        out.emplace_back(std::nullopt, nulls);
    // This is 1 when a NULL entry leads the list, else 0. Sorting starts behind that entry because
    // the comparison dereferences the optional.
    const std::size_t texts = out.size();
    for (auto& [text, n] : counts)
        out.emplace_back(text, n);
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(texts), out.end(),
        [](const auto& a, const auto& b) { return *a.first < *b.first; });
    return out;
}

// The result holds positions in rows and visible, not grid indexes, so the caller has to map them
// back. Moves stop at the edges instead of wrapping round, and an unknown key gives none.
std::optional<Move> grid_move(const std::vector<ScreenRow>& rows,
    const std::vector<std::size_t>& visible, const GridPos& start, const std::string& key,
    std::size_t page_step)
{
    if (rows.empty() || visible.empty())
        return std::nullopt;
    // Filters leave gaps between the grid indexes, so the position has to be searched. A start row
    // that is no longer listed counts as the first row, from which "down" goes to position 1.
    std::size_t row = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].data == start.data) {
            row = i;
            break;
        }
    // Stays empty when the start has no column or a hidden one. Left and right then go to the
    // first column, while the vertical keys leave it empty.
    std::optional<std::size_t> column;
    if (start.column)
        if (auto it = std::find(visible.begin(), visible.end(), *start.column); it != visible.end())
            column = static_cast<std::size_t>(it - visible.begin());
    const std::size_t last = rows.size() - 1;
    // A page step of 0 would make the page keys do nothing, so at least one row is used.
    const std::size_t step = std::max<std::size_t>(page_step, 1);
    if (key == "up")
        row = row == 0 ? 0 : row - 1;
    else if (key == "down")
        row = std::min(row + 1, last);
    else if (key == "pageup")
        row = row > step ? row - step : 0;
    else if (key == "pagedown")
        row = std::min(row + step, last);
    else if (key == "left")
        column = column ? (*column == 0 ? 0 : *column - 1) : 0;
    else if (key == "right")
        column = column ? std::min(*column + 1, visible.size() - 1) : 0;
    else if (key == "home")
        column = 0;
    else if (key == "end")
        column = visible.size() - 1;
    else
        return std::nullopt;
    return Move { row, column };
}

// Gives the scroll offset that just brings an item into view, or none when it is already fully
// visible. With an extent of 100 scrolled to 50, an item from 140 to 160 gives 60, and an item
// starting at 30 gives 30.
std::optional<float> reveal_offset(float scrolled, float extent, float start, float size)
{
    if (extent <= 0)
        return std::nullopt;
    const float end = start + size;
    if (start < scrolled)
        return start;
    if (end > scrolled + extent)
        return end - extent;
    return std::nullopt;
}

// The list holds edits first, then deletes, then inserts. Row indexes refer to positions in this
// page, so the changes belong to exactly this grid.
std::vector<tarvo_db::RowChange> row_changes(const tarvo_db::Grid& page, const Edits& edits,
    const std::set<std::size_t>& deleted, const NewRows& new_rows)
{
    using tarvo_db::RowChange;
    const auto& columns = page.columns;
    const std::size_t rows = page.row_count();
    std::vector<RowChange> out;
    // One edit per changed cell, as the pending count counts them; the edits of a row marked
    // for delete are not sent.
    for (const auto& [at, value] : edits) {
        const auto [row, column] = at;
        // Edits may point at rows or columns the page does not have; they are dropped, because
        // columns[column] below is not checked.
        if (row >= rows || deleted.contains(row) || column >= columns.size())
            continue;
        out.emplace_back().change.emplace<RowChange::Edit>(columns[column].name, value, row);
    }
    for (std::size_t row : deleted)
        if (row < rows)
            out.emplace_back().change.emplace<RowChange::Delete>(row);
    for (const auto& r : new_rows) {
        // The reference points into out and holds only until the next element is added, so each
        // insert is filled before the loop goes on.
        auto& insert = out.emplace_back().change.emplace<RowChange::Insert>();
        // Cells left unset are not named in the insert at all. A new row with nothing filled in
        // still gives an insert, with no values.
        for (std::size_t c = 0; c < r.size() && c < columns.size(); ++c)
            if (r[c])
                insert.values.emplace_back(columns[c].name, r[c]);
    }
    return out;
}

// Counts the decimal digits of the largest row number: 1250 takes three divisions and gives 4.
// Starting at 1 leaves room for one digit when there are no rows.
float number_width(std::uint64_t widest, float digit_width)
{
    int digits = 1;
    for (; widest >= 10; widest /= 10)
        ++digits;
    return std::max(NUMBER_MIN_WIDTH, std::ceil(digits * digit_width + NUMBER_MARGIN));
}

// Builds a complete new result; previous is only read and may be null. Without a grid there are no
// columns, and the content is as wide as the number column.
std::shared_ptr<const Shown> shown(ShownKey key, const Shown* previous, float digit_width)
{
    auto out = std::make_shared<Shown>();
    if (key.grid) {
        const auto& g = *key.grid;
        out->visible = visible_columns(key.hidden, g.columns);
        out->rows = screen_rows(
            g, key.console, key.page, key.page_size, key.filters, key.new_rows.size());
        // Only the page window's rows are shown: a console's other pages are measured when
        // they are shown.
        const auto scope = rows_in_scope(g.row_count(), key.console, key.page, key.page_size);
        // The counts depend on the grid and the window alone and cover hidden columns too. Hiding
        // a column, filtering, adding new rows or switching types can therefore reuse them, and
        // only the widths are worked out again.
        const bool same_window = previous && previous->key.grid == key.grid && previous->lengths
            && rows_in_scope(g.row_count(), previous->key.console, previous->key.page,
                   previous->key.page_size)
                == scope;
        out->lengths = same_window ? previous->lengths
                                   : std::make_shared<const PageLengths>(lengths_in(
                                       g, scope.first, scope.second, SHOWN_COUNTING_THREADS));
        out->widths = column_widths(g.columns, out->visible, *out->lengths, g.row_count(),
            out->rows, key.new_rows, key.types);
    }
    // New rows carry the number 0, so they do not widen the number column.
    std::uint64_t widest = 0;
    for (const auto& r : out->rows)
        widest = std::max(widest, r.number);
    out->number_width = number_width(widest, digit_width);
    // Columns start right of the row numbers: a number width of 40 with columns of 90 and 140
    // gives left edges 40 and 130 and a content width of 270.
    float x = out->number_width;
    out->lefts.reserve(out->widths.size());
    for (float w : out->widths) {
        out->lefts.push_back(x);
        x += w;
    }
    out->content_width = x;
    // The key is moved last, since the steps above still read from it.
    out->key = std::move(key);
    return out;
}

// Rounds up, so 101 rows at 50 a page give 3 pages. No rows still give one page, a page size of 0
// counts as 1, and the result is capped at what 32 bits can hold.
std::uint32_t page_count(std::uint64_t rows, std::uint32_t page_size)
{
    const std::uint64_t size = std::max<std::uint32_t>(page_size, 1);
    const std::uint64_t n = (rows + size - 1) / size;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(n, 1, std::numeric_limits<std::uint32_t>::max()));
}

// Pages count from 0: page 2 of size 50 over 120 rows runs from 101 to 120, the end being cut to
// the row count.
std::string shown_range(std::uint64_t rows, std::uint32_t page, std::uint32_t page_size)
{
    const std::uint64_t first = std::uint64_t(page) * page_size + 1;
    const std::uint64_t last = std::min<std::uint64_t>((std::uint64_t(page) + 1) * page_size, rows);
    return fmt::format("{}\u2013{}", db_tab::thousands(first), db_tab::thousands(last));
}

std::vector<std::uint32_t> page_size_rows(std::uint32_t current)
{
    std::vector<std::uint32_t> out { 10, 50, 100, 250, 500, 1000 };
    // A current size that is missing from the list is put in its sorted place, so 75 lands between
    // 50 and 100. The one exception is 100000, which is not added.
    if (current != 100000 && std::find(out.begin(), out.end(), current) == out.end()) {
        out.push_back(current);
        std::sort(out.begin(), out.end());
    }
    return out;
}

} // namespace tarvo_state::db_grid
