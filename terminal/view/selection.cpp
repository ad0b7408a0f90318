/*
 * Reads text out of the terminal grid for copying and for double clicks. Lines run from minus the
 * history size up to the last screen line, and the functions here bring points into that range or
 * reject them before touching a row. Row text is gathered by append_row_text, and the wrap flag on
 * a row's last cell decides whether the next row continues the same line or starts after a
 * newline. Nothing is cached, so each call reads the grid as it stands.
 */
#include "terminal/view/selection.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "terminal/core/cell.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace terminal::view {

namespace {

    bool row_wraps(const core::Row& row)
    {
        return !row.empty() && (row.back().flags & core::Flags::WRAPLINE) != 0;
    }

    // ASCII is settled by ranges without a table lookup. Beyond it, letters and numbers count but
    // combining marks do not.
    bool is_word_char(char32_t c)
    {
        if (c == U'-' || c == U'.' || c == U'/' || c == U'_' || c == U'~')
            return true;
        if (c < 0x80)
            return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
        // Letters and numbers of every script, by their Unicode category.
        switch (utf8proc_category(utf8proc_int32_t(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
        }
    }

} // namespace

// There is no bounds check: `end` must not exceed the row's size, which is why callers pass the
// smaller of the column count and the row size.
void append_row_text(const core::Row& row, size_t first, size_t end, std::string& out)
{
    for (size_t col = first; col < end; ++col) {
        const core::Cell& cell = row[col];
        if (cell.flags & core::Flags::WIDE_CHAR_SPACER)
            continue;
        tarvo_base::utf8::append(out, cell.c == U'\0' ? U' ' : cell.c);
    }
}

size_t history_of(const core::Term& term)
{
    return term.history_size();
}

std::string whole_buffer_text(const core::Term& term)
{
    const size_t columns = term.columns();
    const size_t lines = term.screen_lines();
    if (columns == 0 || lines == 0)
        return {};
    // Signed, because negating a size_t would wrap to a huge number instead of giving the first
    // scrollback line.
    const auto history = int32_t(history_of(term));
    std::string all;
    for (int32_t line = -history; line < int32_t(lines); ++line) {
        const core::Row& row = term.grid().row(line);
        append_row_text(row, 0, std::min(columns, row.size()), all);
        // A wrapped row gets no newline, so its continuation follows directly. The last screen
        // line has nothing after it to separate.
        if (line != int32_t(lines) - 1 && !row_wraps(row))
            all.push_back('\n');
    }

    // Trimming is a second pass over the joined lines, so blanks at a wrap point inside a long
    // line survive and only those at its real end go. Blank lines are skipped until the first text
    // and kept after it: "\n a \n\nb\n" becomes " a\n\nb", the final newline being removed by the
    // last loop.
    std::string out;
    bool seen_text = false;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t nl = all.find('\n', pos);
        if (nl == std::string::npos)
            nl = all.size();
        std::string line = all.substr(pos, nl - pos);
        line.resize(tarvo_base::text::trim_ascii_end(line).size());
        if (!line.empty() || seen_text) {
            if (seen_text)
                out.push_back('\n');
            out += line;
            seen_text = true;
        }
        pos = nl + 1;
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string selection_text(const core::Term& term, GridPoint a, GridPoint b)
{
    const size_t columns = term.columns();
    const size_t lines = term.screen_lines();
    if (columns == 0 || lines == 0)
        return {};
    if (b < a)
        std::swap(a, b);
    const auto history = int32_t(history_of(term));
    // Points beyond the buffer are pulled to its first or last line, so each row read below
    // exists.
    const int32_t first = std::clamp(a.line, -history, int32_t(lines) - 1);
    const int32_t last = std::clamp(b.line, -history, int32_t(lines) - 1);
    std::string out;
    for (int32_t line = first; line <= last; ++line) {
        const core::Row& row = term.grid().row(line);
        const size_t width = std::min(columns, row.size());
        size_t from = line == first ? std::min<size_t>(a.column, width) : 0;
        // The end column is inclusive, hence the +1. A start column past the row's width leaves
        // from == to: the row adds no text but can still add its newline.
        size_t to = line == last ? std::min<size_t>(size_t(b.column) + 1, width) : width;
        if (from < to) {
            std::string segment;
            append_row_text(row, from, to, segment);
            // Blanks are trimmed only when the selection reaches the row's end, where they are
            // mostly padding. In a 5-column row "ab   ", columns 0 to 3 copy "ab" and two blanks,
            // columns 0 to 4 just "ab".
            if (to == width)
                segment.resize(tarvo_base::text::trim_ascii_end(segment).size());
            out += segment;
        }
        if (line != last && !row_wraps(row))
            out.push_back('\n');
    }
    return out;
}

std::optional<WordSpan> word_at(const core::Term& term, GridPoint point)
{
    const size_t columns = term.columns();
    const auto history = int32_t(history_of(term));
    if (columns == 0 || point.line < -history || point.line >= int32_t(term.screen_lines()))
        return std::nullopt;
    const core::Row& row = term.grid().row(point.line);
    const size_t width = std::min(columns, row.size());
    if (point.column >= width)
        return std::nullopt;
    // A wide character's spacer reads as a space, so it ends a word and a click on it selects
    // nothing.
    auto ch = [&](size_t col) {
        const core::Cell& cell = row[col];
        return (cell.flags & core::Flags::WIDE_CHAR_SPACER) ? U' ' : cell.c;
    };
    if (!is_word_char(ch(point.column)))
        return std::nullopt;
    // Both walks stay within this row, even if it wraps. In "cd ~/src-1 ok" a click on column 5
    // extends to columns 3 through 9, "~/src-1". Testing left > 0 first keeps the unsigned index
    // from wrapping.
    size_t left = point.column;
    while (left > 0 && is_word_char(ch(left - 1)))
        --left;
    size_t right = point.column;
    while (right + 1 < width && is_word_char(ch(right + 1)))
        ++right;
    return WordSpan { { point.line, uint16_t(left) }, { point.line, uint16_t(right) } };
}

} // namespace terminal::view
