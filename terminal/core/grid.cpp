#include "terminal/core/grid.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace terminal::core {

Grid::Grid(size_t columns, size_t lines, size_t max_scrollback)
    : columns_(std::max<size_t>(columns, 1))
    , lines_(std::max<size_t>(lines, 1))
    , max_scrollback_(max_scrollback)
{
    // Rows of the scrollback part stay empty vectors until output scrolls into them.
    raw_.resize(lines_ + max_scrollback_);
    for (size_t i = 0; i < lines_; ++i)
        raw_[i].assign(columns_, Cell {});
}

void Grid::reset_row(int32_t line, const Cell& blank)
{
    auto& r = row(line);
    if (r.size() != columns_)
        r.assign(columns_, blank);
    else
        r.reset(blank);
}

void Grid::scroll_up(size_t top, size_t bottom, size_t count, const Cell& blank, bool to_history)
{
    assert(top <= bottom && bottom < lines_);
    count = std::min(count, bottom - top + 1);
    if (top == 0 && (to_history || max_scrollback_ == 0)) {
        // Rotate the ring: the top line becomes the newest scrollback line (or, with no
        // scrollback, the recycled bottom line). Lines below the region then move back down.
        for (size_t n = 0; n < count; ++n) {
            rotate_up(blank);
            // The cleared row entered at the bottom line; lines below the region move back
            // down over it, which lifts it to the region's bottom.
            for (size_t i = lines_ - 1; i > bottom; --i)
                std::swap(row(int32_t(i)), row(int32_t(i - 1)));
        }
        return;
    }
    for (size_t i = top; i + count <= bottom; ++i)
        std::swap(row(int32_t(i)), row(int32_t(i + count)));
    for (size_t i = bottom + 1 - count; i <= bottom; ++i)
        reset_row(int32_t(i), blank);
}

void Grid::scroll_down(size_t top, size_t bottom, size_t count, const Cell& blank)
{
    assert(top <= bottom && bottom < lines_);
    count = std::min(count, bottom - top + 1);
    for (size_t i = bottom; i >= top + count; --i)
        std::swap(row(int32_t(i)), row(int32_t(i - count)));
    for (size_t i = top; i < top + count; ++i)
        reset_row(int32_t(i), blank);
}

void Grid::clear_history()
{
    for (size_t i = 1; i <= history_; ++i)
        row(-int32_t(i)) = Row();
    history_ = 0;
}

namespace {

    void fit_row(Row& r, size_t columns, const Cell& blank)
    {
        if (r.size() == columns)
            return;
        bool wrapped = !r.empty() && (r.back().flags & Flags::WRAPLINE);
        if (!r.empty())
            r.back().flags &= ~Flags::WRAPLINE;
        r.resize(columns, blank);
        // A wide character cut in half by the new edge becomes a blank.
        if (r.back().flags & Flags::WIDE_CHAR)
            r.back() = blank;
        if (wrapped)
            r.back().flags |= Flags::WRAPLINE;
    }

    bool is_blank(const Row& r)
    {
        return std::all_of(r.begin(), r.end(), [](const Cell& c) {
            return c.c == U' ' && c.flags == 0 && c.bg == Color::named(NamedColor::Background)
                && !c.zerowidth;
        });
    }

} // namespace

void Grid::resize(size_t columns, size_t lines, int32_t& cursor_line, const Cell& blank)
{
    columns = std::max<size_t>(columns, 1);
    lines = std::max<size_t>(lines, 1);
    std::vector<Row> all;
    all.reserve(history_ + lines_);
    for (int32_t l = -int32_t(history_); l < int32_t(lines_); ++l)
        all.push_back(std::move(row(l)));
    size_t history = history_;

    if (lines < lines_) {
        size_t remove = lines_ - lines;
        // Blank lines below the cursor go first, then the top lines move into the scrollback.
        while (
            remove > 0 && int32_t(all.size() - history) - 1 > cursor_line && is_blank(all.back())) {
            all.pop_back();
            --remove;
        }
        history += remove;
        cursor_line -= int32_t(remove);
    } else if (lines > lines_) {
        size_t add = lines - lines_;
        size_t pulled = std::min(add, history);
        history -= pulled;
        cursor_line += int32_t(pulled);
        for (size_t i = pulled; i < add; ++i)
            all.emplace_back(columns, blank);
    }
    cursor_line = std::clamp<int32_t>(cursor_line, 0, int32_t(lines) - 1);

    size_t drop = history > max_scrollback_ ? history - max_scrollback_ : 0;
    history -= drop;
    columns_ = columns;
    lines_ = lines;
    history_ = history;
    raw_.assign(lines_ + max_scrollback_, Row());
    top_ = history_;
    for (size_t i = drop; i < all.size(); ++i) {
        fit_row(all[i], columns_, blank);
        raw_[i - drop] = std::move(all[i]);
    }
}

} // namespace terminal::core
