#pragma once

#include "terminal/core/cell.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace terminal::core {

/// One grid row. It remembers how far its cells may differ from a default blank (an upper
/// bound kept by every mutable access), so clearing a scrolled-in row touches only that part.
class Row {
public:
    Row() = default;
    Row(size_t n, const Cell& c)
        : cells_(n, c)
        , occupied_(is_default(c) ? 0 : n)
    {
    }

    size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    Cell& operator[](size_t i)
    {
        if (i >= occupied_)
            occupied_ = i + 1;
        return cells_[i];
    }
    const Cell& operator[](size_t i) const { return cells_[i]; }
    /// All cells, read-only (a mutable view would have to count them all as occupied).
    std::span<const Cell> cells() const { return cells_; }
    Cell& back() { return (*this)[cells_.size() - 1]; }
    const Cell& back() const { return cells_.back(); }
    std::vector<Cell>::iterator begin()
    {
        occupied_ = cells_.size();
        return cells_.begin();
    }
    std::vector<Cell>::iterator end() { return cells_.end(); }
    std::vector<Cell>::const_iterator begin() const { return cells_.begin(); }
    std::vector<Cell>::const_iterator end() const { return cells_.end(); }

    void assign(size_t n, const Cell& c)
    {
        cells_.assign(n, c);
        occupied_ = is_default(c) ? 0 : n;
    }
    void resize(size_t n, const Cell& c)
    {
        cells_.resize(n, c);
        occupied_ = n;
    }
    /// Asks the cache for the cells a write at the line start touches first.
    void prefetch() const
    {
        if (!cells_.empty()) {
            __builtin_prefetch(cells_.data(), 1);
            __builtin_prefetch(reinterpret_cast<const char*>(cells_.data()) + 64, 1);
        }
    }
    /// Every cell becomes `blank`.
    void reset(const Cell& blank)
    {
        if (is_default(blank)) {
            std::fill(cells_.begin(), cells_.begin() + ptrdiff_t(occupied_), blank);
            occupied_ = 0;
        } else {
            std::fill(cells_.begin(), cells_.end(), blank);
            occupied_ = cells_.size();
        }
    }

private:
    static bool is_default(const Cell& c)
    {
        return c.c == U' ' && c.flags == 0 && c.fg == Color::named(NamedColor::Foreground)
            && c.bg == Color::named(NamedColor::Background) && !c.zerowidth;
    }

    std::vector<Cell> cells_;
    size_t occupied_ = 0;
};

/// The screen lines and the scrollback above them, kept in one ring buffer. Line 0 is the top
/// screen line; lines -1, -2, ... are scrollback, -1 the newest. Scrolling the whole screen up
/// rotates the ring by one row, so output that scrolls costs no copying.
/// Threading: owned by one Term, under its lock.
class Grid {
public:
    Grid(size_t columns, size_t lines, size_t max_scrollback);

    size_t columns() const { return columns_; }
    size_t screen_lines() const { return lines_; }
    size_t history_size() const { return history_; }
    size_t max_scrollback() const { return max_scrollback_; }

    /// A row by line number, -history_size() <= line < screen_lines().
    Row& row(int32_t line) { return raw_[index(line)]; }
    const Row& row(int32_t line) const { return raw_[index(line)]; }

    /// Moves the lines top..bottom up by `count`; blank lines enter at the bottom. With
    /// `to_history` and a region starting at the top line, the lines leaving it go into the
    /// scrollback (when the grid keeps one).
    void scroll_up(size_t top, size_t bottom, size_t count, const Cell& blank, bool to_history);
    /// Scrolls the whole screen up by one line by turning the ring one row: the top line becomes
    /// the newest scrollback line (without scrollback, the recycled bottom line), and the row
    /// that enters at the bottom is cleared to `blank`. No row is copied or moved.
    void rotate_up(const Cell& blank)
    {
        top_ = top_ + 1 == raw_.size() ? 0 : top_ + 1;
        if (history_ < max_scrollback_)
            ++history_;
        Row& r = raw_[index(int32_t(lines_) - 1)];
        if (r.size() != columns_)
            r.assign(columns_, blank);
        else
            r.reset(blank);
        // The next turns recycle the oldest scrollback rows, last touched a whole scrollback
        // ago: start fetching the next row's first cells, and the row handles a few ahead.
        raw_[index(int32_t(lines_))].prefetch();
        if (raw_.size() > lines_ + 4)
            __builtin_prefetch(&raw_[index(int32_t(lines_) + 4)], 1);
    }
    /// Moves the lines top..bottom down by `count`; blank lines enter at the top.
    void scroll_down(size_t top, size_t bottom, size_t count, const Cell& blank);
    void clear_history();
    /// Changes the size. Lines removed at the bottom go into the scrollback (blank lines below
    /// the cursor are dropped first), lines added come back out of it; `cursor_line` follows.
    void resize(size_t columns, size_t lines, int32_t& cursor_line, const Cell& blank);

private:
    size_t index(int32_t line) const
    {
        // top_ < capacity and |line| < capacity, so one correction wraps it (no division).
        auto i = static_cast<int64_t>(top_) + line;
        auto cap = static_cast<int64_t>(raw_.size());
        if (i >= cap)
            i -= cap;
        else if (i < 0)
            i += cap;
        return static_cast<size_t>(i);
    }
    void reset_row(int32_t line, const Cell& blank);

    std::vector<Row> raw_;
    size_t top_ = 0;
    size_t columns_;
    size_t lines_;
    size_t history_ = 0;
    size_t max_scrollback_;
};

} // namespace terminal::core
