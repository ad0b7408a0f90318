/*
 * Turns query results into grids of displayable cells and decides how columns are marked as key,
 * numeric or boolean. Rows are packed into the grid's values by grid() or fetch_grid(), and a cell
 * is built from them when it is asked for. Type names drive the marks: merge_columns adds what the
 * table metadata knows, and boolify then has the last word, so boolean columns are not treated as
 * numbers.
 */
#include "tarvo-db/ops/grid.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <thread>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;

// No value stands for NULL, which keeps it apart from an empty text.
std::optional<std::string> Cell::edit_text() const
{
    switch (kind) {
    case Kind::Null:
        return std::nullopt;
    case Kind::Bool:
        return std::string(flag ? "true" : "false");
    default:
        return text;
    }
}

// Some engines deliver booleans as the numbers 0 and 1. Such a cell becomes true or false if its
// column has a boolean type; another number, such as 2, stays a number.
Cell Grid::cell(std::size_t row, std::size_t column) const
{
    Cell c = ops::cell(values.value(row, column));
    if (column < columns.size() && c.kind == Cell::Kind::Number && c.text.size() == 1
        && (c.text == "1" || c.text == "0") && ops::bool_type(columns[column].type_text))
        c = Cell::boolean(c.text == "1");
    return c;
}

// The length comes from the row itself and not from the column list, which is why cell() checks
// the column index before it reads the type.
std::vector<Cell> Grid::row_cells(std::size_t row) const
{
    const std::size_t n = values.row_size(row);
    std::vector<Cell> out;
    out.reserve(n);
    for (std::size_t c = 0; c < n; ++c)
        out.push_back(cell(row, c));
    return out;
}

// No value means there is nothing to refuse: either the result made no sort offer or the column is
// in it. Otherwise the offer's own reason is returned.
std::optional<std::string> Grid::sort_refusal(std::string_view column) const
{
    if (!sort_offer || std::ranges::find(sort_offer->columns, column) != sort_offer->columns.end())
        return std::nullopt;
    return sort_offer->refusal;
}

namespace ops {

    namespace {

        bool is_space(char c)
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        }

    } // namespace

    Cell cell(const Value& value)
    {
        switch (value.kind()) {
        case core::ValueKind::Null:
            return Cell::null();
        case core::ValueKind::Bool:
            return Cell::boolean(*value.get_if<bool>());
        case core::ValueKind::Int:
        case core::ValueKind::Float:
        case core::ValueKind::Decimal:
            return Cell::number(core::as_display_string_truncated(value));
        default: {
            Cell c = Cell::of_text(core::as_display_string_truncated(value));
            // Display text may be cut short. The size kept here is what lets a cut value be told
            // from a whole one.
            c.full_size = value.cut_size();
            return c;
        }
        }
    }

    std::string cut_cell_refusal(std::uint64_t full_size)
    {
        return "Only the first part of this " + core::byte_count_text(full_size)
            + " value was read, so it can't be edited here";
    }

    std::string cut_cells_warning(std::uint64_t cut)
    {
        // The singular has its own sentence because the verb and pronouns change too, not just the
        // noun.
        return cut == 1 ? std::string("1 cell holds only the first part of its value, and only "
                                      "that part was written")
                        : core::thousands(cut)
                + " cells hold only the first part of their values, and only those parts were "
                  "written";
    }

    // Takes the result by value and empties it on the way, so a caller that still needs it must
    // pass a copy.
    Grid grid(query::QueryResult result)
    {
        Grid g;
        g.columns.reserve(result.columns.size());
        for (const auto& c : result.columns)
            g.columns.push_back(
                { c.name, c.type_name, c.primary_key, numeric_type(c.kind, c.type_name) });
        g.values.reserve(result.rows.size());
        for (auto& row : result.rows) {
            g.values.append(row);
            // Each row is released as soon as it is packed, so the rows are not held twice in
            // full.
            row = {};
        }
        // Seconds that would overflow when multiplied by 1000 give the largest value instead of
        // wrapping. In the normal case 2 s and 500000000 ns give 2000 + 500 = 2500 ms.
        const std::uint64_t ms
            = result.elapsed.seconds > std::numeric_limits<std::uint64_t>::max() / 1000
            ? std::numeric_limits<std::uint64_t>::max()
            : result.elapsed.seconds * 1000 + result.elapsed.nanos / 1'000'000;
        g.elapsed_ms = ms;
        g.sort_offer = result.sort_offer();
        boolify(g);
        return g;
    }

    // Returns the grid together with the result, which still has its columns and counts but no
    // rows. Rows may arrive in packed batches through the callback, in the result itself, or both.
    core::DbResult<std::pair<Grid, query::QueryResult>> fetch_grid(
        core::Connection& connection, const query::QueryRequest& request)
    {
        PackedRows packed;
        auto result = TRY(connection.execute_packed(
            request, [&packed](PackedRows&& rows) -> core::DbResult<void> {
                packed.splice(std::move(rows));
                return {};
            }));
        // Taken out before grid() is called, because the result is copied into it and the rows
        // would be copied along.
        std::vector<query::Row> left = std::move(result.rows);
        result.rows.clear();
        Grid g = grid(
            result); // the result keeps its columns and counts for the caller; its rows are gone
        // Rows left in the result go behind the packed batches, and the grid gets its values once
        // both are together.
        for (const auto& row : left)
            packed.append(row);
        g.values = std::move(packed);
        return std::make_pair(std::move(g), std::move(result));
    }

    // Tells whether a SELECT list holds nothing but column names, so that result columns can be
    // matched to table columns by name. "select id, o.total from o" passes; "select count(*) from
    // o" fails at the parenthesis.
    bool selects_own_columns(std::string_view statement)
    {
        // Pieces between Unicode white space, joined by one blank each, in full lower case.
        std::string norm;
        std::string piece;
        for (std::size_t at = 0; at < statement.size();) {
            if (const std::size_t blank = tarvo_base::text::white_space_length(statement, at)) {
                if (!piece.empty())
                    norm += (norm.empty() ? "" : " ") + piece;
                piece.clear();
                at += blank;
            } else {
                piece.push_back(statement[at++]);
            }
        }
        if (!piece.empty())
            norm += (norm.empty() ? "" : " ") + piece;
        tarvo_base::text::lower_in_place(norm);
        if (norm.size() <= 6 || !norm.starts_with("select "))
            return false;
        std::string list = norm.substr(7);
        // Without a FROM the whole remaining text is checked as the list.
        if (auto from = list.find(" from "); from != std::string::npos)
            list = list.substr(0, from);
        if (list.empty())
            return false;
        // "top 10 id" is reduced to "id". If no digits follow, the text stays, and its inner blank
        // makes the check below refuse it.
        if (list.starts_with("top ")) {
            auto blank = list.find(' ', 4);
            if (blank != std::string::npos) {
                auto digits = list.substr(4, blank - 4);
                if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
                        return c >= '0' && c <= '9';
                    }))
                    list = list.substr(blank + 1);
            }
        }
        std::size_t start = 0;
        while (start <= list.size()) {
            auto comma = list.find(',', start);
            std::string item = list.substr(
                start, comma == std::string::npos ? std::string::npos : comma - start);
            while (!item.empty() && is_space(item.front()))
                item.erase(item.begin());
            while (!item.empty() && is_space(item.back()))
                item.pop_back();
            // An empty item, as in "a,,b" or after a trailing comma, is not a column.
            if (item.empty())
                return false;
            // Letters and digits of any script, and the marks of a qualified or quoted name.
            for (std::size_t at = 0; at < item.size();) {
                const auto d = tarvo_base::utf8::decode(item, at);
                const char32_t c = d.code_point;
                const bool ok = tarvo_base::text::is_alphanumeric(c) || c == U'_' || c == U'.'
                    || c == U'*' || c == U'"' || c == U'`' || c == U'[' || c == U']';
                // A blank inside an item ends up here too, so "total t" is refused along with
                // expressions and literals in single quotes.
                if (!ok)
                    return false;
                at += d.length;
            }
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return true;
    }

    bool bool_type(std::string_view type_text)
    {
        const std::string t = tarvo_base::text::lower(tarvo_base::text::trim(type_text));
        return t == "boolean" || t == "bool" || t.starts_with("tinyint(1)");
    }

    // The driver's kind is trusted first. If it says neither integer nor float, a piece of the
    // type name decides: "bigint" matches "int" and "decimal(10,2)" matches "dec".
    bool numeric_type(query::ColumnKind kind, std::string_view type_text)
    {
        if (kind == query::ColumnKind::Float || kind == query::ColumnKind::Integer)
            return true;
        const std::string t = tarvo_base::text::ascii_lower(type_text);
        for (const char* piece :
            { "int", "num", "dec", "real", "double", "float", "money", "serial" })
            if (t.find(piece) != std::string::npos)
                return true;
        return false;
    }

    // Needed because "tinyint(1)" contains "int" and so passes numeric_type, although its cells
    // are shown as true or false.
    void boolify(Grid& grid)
    {
        for (auto& c : grid.columns)
            if (bool_type(c.type_text))
                c.numeric = false;
    }

    // Matches by exact name and leaves a grid column without a counterpart as it is. Key and
    // numeric marks are only added, not taken away, by the merge itself.
    void merge_columns(Grid& grid, const std::vector<GridColumn>& columns)
    {
        for (auto& gc : grid.columns) {
            auto it = std::find_if(columns.begin(), columns.end(),
                [&](const GridColumn& c) { return c.name == gc.name; });
            if (it == columns.end())
                continue;
            gc.key = gc.key || it->key;
            // A type the driver reported is kept, unless the table declares a boolean: Grid::cell
            // needs that type to show 0 and 1 as false and true.
            if (gc.type_text.empty() || bool_type(it->type_text))
                gc.type_text = it->type_text;
            gc.numeric = gc.numeric || it->numeric;
        }
        // Has to come last, since the merge above may have marked a boolean column as numeric
        // again.
        boolify(grid);
    }

} // namespace ops
} // namespace tarvo_db
