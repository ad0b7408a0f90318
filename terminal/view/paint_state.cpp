#include "terminal/view/paint_state.hpp"

#include "tarvo-base/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace terminal::view {

namespace {

    uint16_t clamp_u16(double v)
    {
        if (std::isnan(v) || v <= 0)
            return 0;
        return uint16_t(std::min(v, 65535.0));
    }

    constexpr uint64_t HASH_SEED = 0xcbf29ce484222325ull;

    /// Folds one word into the row's hash a word at a time (every step a bijection of the
    /// state, so two rows that differ in one word never meet): a byte-wise hash cost a frame
    /// in which the whole grid changed about a third of its build.
    void mix(uint64_t& h, uint64_t v)
    {
        v *= 0x9e3779b97f4a7c15ull;
        v ^= v >> 32;
        h = (h ^ v) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 29;
    }

    /// The colour's four bytes as one word: one load, not four.
    uint64_t color_bits(core::Color c)
    {
        static_assert(sizeof(core::Color) == sizeof(uint32_t));
        return std::bit_cast<uint32_t>(c);
    }

} // namespace

GridSize terminal_grid_size(float width, float height, const TerminalMetrics& grid)
{
    GridSize size;
    size.rows = grid.line_height > 0 ? clamp_u16(std::floor(double(height) / grid.line_height)) : 0;
    size.columns = grid.cell_width > 0 ? clamp_u16(std::floor(double(width) / grid.cell_width)) : 0;
    size.rows = std::max<uint16_t>(size.rows, 2);
    size.columns = std::max<uint16_t>(size.columns, 8);
    return size;
}

namespace {

    void append_cell_text(std::string& text, const core::Cell& cell)
    {
        if (cell.c == U' ' || cell.c == U'\0') {
            text.push_back(' ');
            return;
        }
        tarvo_base::utf8::append(text, cell.c);
        if (cell.zerowidth)
            for (char32_t z : *cell.zerowidth)
                tarvo_base::utf8::append(text, z);
    }

    /// The colour the cell's background shows, the inverse flag applied.
    core::Color effective_background(const core::Cell& cell)
    {
        return cell.flags & core::Flags::INVERSE ? cell.fg : cell.bg;
    }

    /// The columns a cell's background covers: both of a wide character's, within the row.
    uint64_t background_width(const core::IndexedCell& indexed, size_t columns)
    {
        return indexed.cell.flags & core::Flags::WIDE_CHAR && indexed.column + 1 < columns ? 2 : 1;
    }

    /// Extends the row's last background run by the `width` columns of the cell at `column`, or
    /// starts a new run.
    void add_background(
        std::vector<TerminalBackgroundRect>& rects, int32_t column, uint64_t width, ui::Rgba bg)
    {
        if (!rects.empty() && rects.back().line == 0
            && rects.back().column + int64_t(rects.back().columns) == column
            && rects.back().color == bg)
            rects.back().columns += width;
        else
            rects.push_back({ bg, width, 1, 0, column });
    }

    /// The style of a cell; a background other than the default one goes into the row's
    /// background runs.
    TerminalCellStyle cell_style(const core::IndexedCell& indexed, size_t columns,
        const TerminalAnsiPalette& palette, BuiltRow& row)
    {
        const core::Cell& cell = indexed.cell;
        const bool inverse = (cell.flags & core::Flags::INVERSE) != 0;
        ui::Rgba fg = color_to_rgba(cell.fg, palette);
        ui::Rgba bg = color_to_rgba(cell.bg, palette);
        if (inverse)
            std::swap(fg, bg);
        if (cell.flags & core::Flags::DIM)
            fg.a *= 0.7f;
        std::optional<ui::Rgba> background;
        if (effective_background(cell) != core::Color::named(core::NamedColor::Background)) {
            background = bg;
            add_background(
                row.backgrounds, int32_t(indexed.column), background_width(indexed, columns), bg);
        }
        return { background, fg, (cell.flags & core::Flags::BOLD) != 0,
            (cell.flags & core::Flags::ITALIC) != 0, (cell.flags & core::Flags::UNDERLINE) != 0 };
    }

} // namespace

BuiltRow build_terminal_row(std::span<const core::IndexedCell> cells, size_t columns,
    const TerminalAnsiPalette& palette, const TerminalLayoutSnapshot& layout)
{
    BuiltRow row;
    row.text.reserve(columns);
    std::optional<TerminalCellStyle> open;
    size_t open_len = 0;
    // The cell before, when it stood in the previous column: a cell of its colours and flags
    // continues its style run and background run without their colours being worked out again
    // (most cells of a row are like the one before).
    const core::IndexedCell* before = nullptr;
    for (const auto& indexed : cells) {
        if (indexed.column >= columns)
            break;
        const core::Cell& cell = indexed.cell;
        if (cell.flags & core::Flags::WIDE_CHAR_SPACER)
            continue;
        const size_t start = row.text.size();
        append_cell_text(row.text, cell);
        const size_t len = row.text.size() - start;
        if (before && before->column + 1 == indexed.column && before->cell.fg == cell.fg
            && before->cell.bg == cell.bg && before->cell.flags == cell.flags) {
            if (open->background)
                row.backgrounds.back().columns += background_width(indexed, columns);
            open_len += len;
        } else {
            extend_style_run(
                row.runs, open, open_len, layout, cell_style(indexed, columns, palette, row), len);
        }
        before = &indexed;
    }
    if (open)
        row.runs.push_back(terminal_text_run(layout, *open, open_len));
    return row;
}

std::vector<TerminalBackgroundRect> terminal_row_backgrounds(
    std::span<const core::IndexedCell> cells, size_t columns, const TerminalAnsiPalette& palette)
{
    // The cells build_terminal_row styles, in its order: a spacer adds no background. A cell
    // of the colour of the one in the column before it continues that run without its colour
    // being worked out again.
    std::vector<TerminalBackgroundRect> rects;
    // The column after the last run while the cell before it had `last`; none: no column. The
    // colours are compared as words.
    constexpr uint64_t none = ~uint64_t(0);
    const uint64_t default_bg = color_bits(core::Color::named(core::NamedColor::Background));
    uint64_t next_column = none, last = 0;
    for (const auto& indexed : cells) {
        if (indexed.column >= columns)
            break;
        const core::Cell& cell = indexed.cell;
        if (cell.flags & core::Flags::WIDE_CHAR_SPACER)
            continue;
        const core::Color bg = effective_background(cell);
        const uint64_t bits = color_bits(bg);
        if (bits == default_bg) {
            next_column = none;
            continue;
        }
        const uint64_t width = background_width(indexed, columns);
        if (next_column == indexed.column && last == bits)
            rects.back().columns += width;
        else
            add_background(rects, int32_t(indexed.column), width, color_to_rgba(bg, palette));
        last = bits;
        next_column = indexed.column + width;
    }
    return rects;
}

RowHash terminal_row_hash(std::span<const core::IndexedCell> cells, size_t columns)
{
    // Nearly every cell of a row continues the style of the one before it, so both hashes take
    // a word only where something changes. The glyphs' hash takes each cell's character (bit 31:
    // zero-width characters follow), a column (bit 63) where a cell does not stand in the column
    // after the one before, and a style (bit 62: flags and foreground, then the background of an
    // inverse cell, whose glyph is drawn in it) where that changes. The cells' hash takes the
    // column and colour where the background changes, then the glyphs' hash. The kinds of words
    // are told apart, so rows that differ in any field differ in the words.
    constexpr uint64_t COLUMN = uint64_t(1) << 63, STYLE = uint64_t(1) << 62;
    uint64_t glyphs = HASH_SEED, backs = HASH_SEED;
    mix(glyphs, columns);
    uint64_t next_column = ~uint64_t(0), style = ~uint64_t(0), inverse_bg = ~uint64_t(0),
             bg = ~uint64_t(0);
    for (const auto& indexed : cells) {
        const core::Cell& cell = indexed.cell;
        if (indexed.column != next_column) [[unlikely]]
            mix(glyphs, COLUMN | indexed.column);
        next_column = indexed.column + 1;
        const uint64_t cell_style = STYLE | cell.flags | (color_bits(cell.fg) << 16);
        const bool inverse = (cell.flags & core::Flags::INVERSE) != 0;
        if (cell_style != style || (inverse && color_bits(cell.bg) != inverse_bg)) [[unlikely]] {
            style = cell_style;
            mix(glyphs, style);
            if (inverse) {
                inverse_bg = color_bits(cell.bg);
                mix(glyphs, inverse_bg);
            }
        }
        const bool marks = bool(cell.zerowidth);
        mix(glyphs, uint64_t(cell.c) | (uint64_t(marks) << 31));
        if (marks) [[unlikely]] {
            mix(glyphs, cell.zerowidth.size());
            for (char32_t z : *cell.zerowidth)
                mix(glyphs, z);
        }
        if (color_bits(cell.bg) != bg) [[unlikely]] {
            bg = color_bits(cell.bg);
            mix(backs, (indexed.column << 32) | bg);
        }
    }
    mix(backs, glyphs);
    return { backs, glyphs };
}

std::vector<ColoredBounds> background_bounds(const std::vector<TerminalBackgroundRect>& rects,
    const TerminalMetrics& grid, PointF origin, float scale)
{
    std::vector<ColoredBounds> out;
    out.reserve(rects.size());
    for (const auto& r : rects) {
        const float left = snap(float(r.column) * grid.cell_width + origin.x, scale);
        const float top = snap(float(r.line) * grid.line_height + origin.y, scale);
        const float right = snap(
            float(int64_t(r.column) + int64_t(r.columns)) * grid.cell_width + origin.x, scale);
        const float bottom
            = snap(float(int64_t(r.line) + int64_t(r.rows)) * grid.line_height + origin.y, scale);
        out.push_back({ { left, top, right - left, bottom - top }, r.color });
    }
    return out;
}

std::vector<Bounds> selection_bounds(GridPoint a, GridPoint b, size_t display_offset, GridSize size,
    const TerminalMetrics& grid, PointF origin, float scale)
{
    if (b < a)
        std::swap(a, b);
    std::vector<Bounds> out;
    const int64_t offset = int64_t(display_offset);
    const int64_t first = std::max<int64_t>(a.line, -offset);
    const int64_t last = std::min<int64_t>(b.line, int64_t(size.rows) - 1 - offset);
    for (int64_t line = first; line <= last; ++line) {
        const uint64_t start = line == a.line ? a.column : 0;
        const uint64_t end = line == b.line
            ? std::min<uint64_t>(uint64_t(b.column) + 1, size.columns)
            : size.columns;
        if (start >= end)
            continue;
        out.push_back({ snap(float(start) * grid.cell_width + origin.x, scale),
            snap(float(line + offset) * grid.line_height + origin.y, scale),
            snap(float(end - start) * grid.cell_width, scale), snap(grid.line_height, scale) });
    }
    return out;
}

ui::Rgba selection_color(
    std::optional<ui::Rgba> match_highlight, const TerminalAnsiPalette& palette)
{
    if (match_highlight) {
        ui::Rgba c = *match_highlight;
        c.a = 0.55f;
        return c;
    }
    ui::Rgba c = palette.selection();
    c.a = 0.32f;
    return c;
}

namespace {

    /// Rows that wrapped into each other: grid lines `first` to `last`, cells [begin, end).
    struct LogicalLine {
        int32_t first = 0, last = 0;
        size_t begin = 0, end = 0;
    };

    std::vector<LogicalLine> logical_lines(std::span<const core::IndexedCell> cells, size_t columns)
    {
        std::vector<LogicalLine> out;
        bool open = false;
        size_t i = 0;
        while (i < cells.size()) {
            const int32_t line = cells[i].line;
            // A whole row (as the view's snapshot holds them) ends `columns` cells on.
            size_t row_end = i + columns;
            const bool whole_row = row_end <= cells.size() && cells[row_end - 1].line == line
                && (row_end == cells.size() || cells[row_end].line != line);
            if (!whole_row) {
                row_end = i;
                while (row_end < cells.size() && cells[row_end].line == line)
                    ++row_end;
            }
            // A row continues the previous logical line only when it wrapped into this very line.
            if (open && int64_t(out.back().last) + 1 == line) {
                out.back().last = line;
                out.back().end = row_end;
            } else {
                out.push_back({ line, line, i, row_end });
            }
            const auto& last = cells[row_end - 1];
            open = last.column == columns - 1 && (last.cell.flags & core::Flags::WRAPLINE) != 0;
            i = row_end;
        }
        return out;
    }

    const std::string& target_of(const HyperlinkTargets& targets, uint16_t id)
    {
        static const std::string none;
        auto it = std::lower_bound(targets.begin(), targets.end(), id,
            [](const auto& entry, uint16_t key) { return entry.first < key; });
        return it != targets.end() && it->first == id ? it->second : none;
    }

    // Adds a cell to a link's ranges: the next column of its last range extends it.
    void add_cell(TerminalLink& link, int32_t line, uint64_t column)
    {
        auto& ranges = link.ranges;
        if (!ranges.empty() && ranges.back().line == line && ranges.back().end_column == column)
            ++ranges.back().end_column;
        else
            ranges.push_back({ column, column + 1, line });
    }

    /// Calls `f(line, column, cell)` for every grid cell of `logical` in order; `cell` is null
    /// where the snapshot holds none (read as a space).
    template <class F>
    void each_cell(
        std::span<const core::IndexedCell> cells, size_t columns, const LogicalLine& logical, F&& f)
    {
        size_t k = logical.begin;
        for (int32_t line = logical.first; line <= logical.last; ++line)
            for (size_t col = 0; col < columns; ++col) {
                while (k < logical.end
                    && (cells[k].line < line || (cells[k].line == line && cells[k].column < col)))
                    ++k;
                const bool here
                    = k < logical.end && cells[k].line == line && cells[k].column == col;
                f(line, col, here ? &cells[k].cell : nullptr);
            }
    }

    // Whether a line may hold a link at all: a URL needs the ':' of "://", a program's own
    // hyperlink a cell that carries one. Most lines (a key's echo among them) hold neither, and
    // their text is then not built.
    bool may_hold_links(std::span<const core::IndexedCell> cells, const LogicalLine& logical)
    {
        for (size_t k = logical.begin; k < logical.end; ++k)
            if (cells[k].cell.c == U':' || cells[k].cell.link != 0)
                return true;
        return false;
    }

    void links_of_line(std::span<const core::IndexedCell> cells, size_t columns,
        const LogicalLine& logical, const HyperlinkTargets& targets, std::vector<TerminalLink>& out)
    {
        if (!may_hold_links(cells, logical))
            return;
        std::string text;
        text.reserve(size_t(logical.last - logical.first + 1) * columns);
        // The program's own hyperlinks, in the order they start, and the cells they cover.
        std::vector<std::pair<uint16_t, TerminalLink>> own;
        std::vector<std::pair<int32_t, uint64_t>> own_cells;
        std::vector<uint16_t> refused;
        each_cell(cells, columns, logical, [&](int32_t line, size_t col, const core::Cell* cell) {
            if (!cell) {
                text.push_back(' ');
                return;
            }
            if (cell->link != 0) {
                auto it = std::find_if(
                    own.begin(), own.end(), [&](const auto& o) { return o.first == cell->link; });
                // A target that may not open (no target included) leaves the cells plain text.
                if (it == own.end()
                    && std::find(refused.begin(), refused.end(), cell->link) == refused.end()) {
                    const std::string& target = target_of(targets, cell->link);
                    if (opens_as_link(target))
                        it = own.insert(own.end(), { cell->link, TerminalLink { target, {} } });
                    else
                        refused.push_back(cell->link);
                }
                if (it != own.end()) {
                    add_cell(it->second, line, col);
                    own_cells.emplace_back(line, col);
                }
            }
            if (!(cell->flags & core::Flags::WIDE_CHAR_SPACER))
                tarvo_base::utf8::append(text, cell->c);
        });
        for (auto& [id, link] : own)
            out.push_back(std::move(link));
        // Most lines hold no URL: their cell map (a part of every echo's frame) is not built.
        if (!may_hold_link(text))
            return;
        std::vector<LinkCell> map;
        map.reserve(text.size());
        each_cell(cells, columns, logical, [&](int32_t line, size_t col, const core::Cell* cell) {
            if (!cell || !(cell->flags & core::Flags::WIDE_CHAR_SPACER))
                map.push_back({ line, col });
        });
        // A URL in the text of a hyperlink is that hyperlink, not a second link.
        auto covered = [&](const TerminalLink& l) {
            for (const auto& r : l.ranges)
                for (const auto& [line, col] : own_cells)
                    if (line == r.line && col >= r.start_column && col < r.end_column)
                        return true;
            return false;
        };
        for (auto& found : links_in_line(text, map))
            if (own_cells.empty() || !covered(found))
                out.push_back(std::move(found));
    }

} // namespace

std::vector<TerminalLink> detect_terminal_links(
    std::span<const core::IndexedCell> cells, size_t columns, const HyperlinkTargets& targets)
{
    std::vector<TerminalLink> links;
    if (columns == 0)
        return links;
    for (const auto& logical : logical_lines(cells, columns))
        links_of_line(cells, columns, logical, targets, links);
    return links;
}

std::vector<TerminalLink> detect_terminal_links(std::span<const core::IndexedCell> cells,
    size_t columns, const std::vector<TerminalLink>& previous,
    std::span<const int32_t> changed_lines, const HyperlinkTargets& targets)
{
    std::vector<TerminalLink> links;
    if (columns == 0)
        return links;
    auto kept = previous.begin();
    for (const auto& logical : logical_lines(cells, columns)) {
        // The row above decides by its wrapped-line flag whether this line began there.
        const auto touched = std::lower_bound(
            changed_lines.begin(), changed_lines.end(), int64_t(logical.first) - 1);
        if (touched != changed_lines.end() && *touched <= logical.last) {
            links_of_line(cells, columns, logical, targets, links);
            continue;
        }
        auto first_line = [](const TerminalLink& l) { return l.ranges.front().line; };
        while (
            kept != previous.end() && (kept->ranges.empty() || first_line(*kept) < logical.first))
            ++kept;
        for (; kept != previous.end() && !kept->ranges.empty() && first_line(*kept) <= logical.last;
             ++kept)
            links.push_back(*kept);
    }
    return links;
}

std::vector<ColoredBounds> link_underlines(const std::vector<TerminalLink>& links,
    std::optional<size_t> hovered, size_t display_offset, uint16_t rows,
    const TerminalMetrics& grid, PointF origin, float scale, const TerminalAnsiPalette& palette)
{
    std::vector<ColoredBounds> out;
    ui::Rgba plain = palette.foreground();
    plain.a = 0.4f;
    const ui::Rgba hover = palette[TerminalAnsiPalette::NORMAL + 4];
    for (size_t k = 0; k < links.size(); ++k) {
        for (const auto& r : links[k].ranges) {
            const int64_t row = int64_t(r.line) + int64_t(display_offset);
            if (row < 0 || row >= rows)
                continue;
            out.push_back(
                { { snap(float(r.start_column) * grid.cell_width + origin.x, scale),
                      snap(float(row) * grid.line_height + origin.y, scale) + grid.line_height - 2,
                      snap(float(r.end_column - r.start_column) * grid.cell_width, scale),
                      snap(1, scale) },
                    hovered == k ? hover : plain });
        }
    }
    return out;
}

} // namespace terminal::view
