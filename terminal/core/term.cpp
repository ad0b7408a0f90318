/*
 * Carries out the screen operations of a terminal: printing, cursor motion, scrolling, erasing,
 * switching screens and resets. active_ selects the main grid, which has scrollback, or the
 * alternate grid, which has none; cursor_, mode_, the scroll region and the tab stops are shared
 * by both. Printing has quick paths for plain runs and leaves insert mode and other hard cases to
 * write_char(). A character put in the last column leaves the cursor there with input_needs_wrap
 * set, and the wrap happens when the next one is printed. Changes are recorded as damage, which is
 * read with damage() and cleared with reset_damage().
 */
#include "terminal/core/term.hpp"

#include "terminal/core/unicode.hpp"

#include <algorithm>
#include <utility>

namespace terminal::core {

namespace {

    // DEC Special Graphics for the bytes 0x5F to 0x7E.
    constexpr char32_t DEC_LINE_DRAWING[32] = {
        0x00A0,
        0x25C6,
        0x2592,
        0x2409,
        0x240C,
        0x240D,
        0x240A,
        0x00B0,
        0x00B1,
        0x2424,
        0x240B,
        0x2518,
        0x2510,
        0x250C,
        0x2514,
        0x253C,
        0x23BA,
        0x23BB,
        0x2500,
        0x23BC,
        0x23BD,
        0x251C,
        0x2524,
        0x2534,
        0x252C,
        0x2502,
        0x2264,
        0x2265,
        0x03C0,
        0x2260,
        0x00A3,
        0x00B7,
    };

} // namespace

Term::Term(Config config, size_t columns, size_t lines, std::unique_ptr<EventListener> listener)
    : config_(config)
    , listener_(std::move(listener))
    , main_(columns, lines, config.scrolling_history)
    , alt_(columns, lines, 0)
    , active_(&main_)
    , cursor_style_(config.default_cursor_style)
{
    // The scroll region is zero-based and includes both ends; 24 lines give 0 to 23.
    scroll_bottom_ = screen_lines() - 1;
    dirty_.assign(screen_lines(), 0);
    reset_tabs();
}

void Term::send(EventKind kind, std::string text)
{
    if (listener_)
        listener_->send_event(Event { kind, std::move(text), 0 });
}

// Erased and newly scrolled-in cells take the background colour in force now, and nothing else of
// the current attributes.
Cell Term::blank() const
{
    Cell c;
    c.bg = cursor_.templ.bg;
    return c;
}

CursorShape Term::cursor_shape() const
{
    if (!(mode_ & Mode::SHOW_CURSOR))
        return CursorShape::Hidden;
    return cursor_style_.shape;
}

bool Term::set_default_cursor_style(CursorStyle style)
{
    // The new default is stored even when the function returns false, so reset_state() uses it
    // later. A style chosen by the program stays on screen until then.
    config_.default_cursor_style = style;
    if (program_cursor_style_ || cursor_style_ == style)
        return false;
    const bool blink_changed = style.blinking != cursor_style_.blinking;
    cursor_style_ = style;
    damage_line(cursor_.line);
    if (blink_changed)
        send(EventKind::CursorBlinkingChange);
    return true;
}

void Term::scroll_display(Scroll scroll)
{
    send(EventKind::MouseCursorDirty);
    // The offset counts lines back from the newest output, 0 being the bottom. It is signed here
    // because a step down may pass zero: from 10, a page of 24 gives -14, which the clamp below
    // turns into 0.
    int64_t offset = int64_t(display_offset_);
    switch (scroll.kind) {
    case Scroll::Kind::Delta:
        offset += scroll.lines;
        break;
    case Scroll::Kind::PageUp:
        offset += int64_t(screen_lines());
        break;
    case Scroll::Kind::PageDown:
        offset -= int64_t(screen_lines());
        break;
    case Scroll::Kind::Top:
        offset = int64_t(history_size());
        break;
    case Scroll::Kind::Bottom:
        offset = 0;
        break;
    }
    auto next = size_t(std::clamp<int64_t>(offset, 0, int64_t(history_size())));
    if (next != display_offset_) {
        display_offset_ = next;
        damage_all();
    }
}

void Term::resize(size_t columns, size_t lines)
{
    columns = std::max<size_t>(columns, 1);
    lines = std::max<size_t>(lines, 1);
    if (columns == this->columns() && lines == screen_lines())
        return;
    bool alt = active_ == &alt_;
    // Each grid is resized around the line of its own cursor: the live one for the screen in use,
    // the saved one for the other.
    int32_t other_line = alt ? saved_main_.line : saved_alt_.line;
    main_.resize(columns, lines, alt ? other_line : cursor_.line, Cell {});
    alt_.resize(columns, lines, alt ? cursor_.line : other_line, Cell {});
    for (auto* saved : { &saved_main_, &saved_alt_ }) {
        saved->line = std::clamp<int32_t>(saved->line, 0, int32_t(lines) - 1);
        saved->col = std::min(saved->col, columns - 1);
    }
    cursor_.col = std::min(cursor_.col, columns - 1);
    cursor_.input_needs_wrap = false;
    // The old margins may not fit the new height, so the scroll region becomes the whole screen
    // again.
    scroll_top_ = 0;
    scroll_bottom_ = lines - 1;
    display_offset_ = std::min(display_offset_, history_size());
    // Tab stops in the columns that remain are kept, and every eighth column becomes a stop again.
    tabs_.resize(columns, false);
    for (size_t i = 0; i < columns; i += 8)
        tabs_[i] = true;
    // There must be one mark per screen line, as damage() takes its line numbers from the
    // positions in this array.
    dirty_.assign(lines, 0);
    damage_all();
}

// When everything is damaged the list of lines is left empty, so a caller has to look at full
// first.
TermDamage Term::damage() const
{
    TermDamage d;
    d.full = full_damage_;
    if (!d.full) {
        for (size_t i = 0; i < dirty_.size(); ++i)
            if (dirty_[i])
                d.lines.push_back(i);
    }
    return d;
}

// To be called once the damage has been read; marks not read by then are lost.
void Term::reset_damage()
{
    full_damage_ = false;
    std::fill(dirty_.begin(), dirty_.end(), 0);
}

// Printing --------------------------------------------------------------------------------

void Term::print_ascii(const uint8_t* begin, const uint8_t* end)
{
    // Mapped character sets and insert mode need work for each character, so they take the slow
    // way; the code below relies on neither being in force.
    if (cursor_.charsets[cursor_.active_charset] != Charset::Ascii || (mode_ & Mode::INSERT)) {
        for (auto* p = begin; p != end; ++p)
            print(char32_t(*p));
        return;
    }
    last_was_zwj_ = false;
    const size_t cols = columns();
    const bool wrap = mode_ & Mode::LINE_WRAP;
    while (begin != end) {
        if (cursor_.input_needs_wrap) {
            if (!wrap) {
                // Without autowrap only the last character of the run lands in the last column.
                begin = end - 1;
                cursor_.input_needs_wrap = false;
            } else {
                wrap_line();
            }
        }
        Row& row = active_->row(cursor_.line);
        size_t col = cursor_.col;
        // Writes no further than the end of the line. With 80 columns, the cursor at 78 and 5
        // bytes to print, this turn writes 2 and the next one wraps and writes 3.
        size_t n = std::min<size_t>(size_t(end - begin), cols - col);
        // Only the two ends of the run can cut a wide character in half; one lying inside the run
        // is overwritten whole.
        if ((row[col].flags & Flags::WIDE_CHAR_SPACER)
            || (row[col + n - 1].flags & Flags::WIDE_CHAR))
            fix_wide_before_write(row, col, n);
        const Color fg = cursor_.templ.fg;
        const Color bg = cursor_.templ.bg;
        const uint16_t flags = cursor_.templ.flags
            & ~(Flags::WIDE_CHAR | Flags::WIDE_CHAR_SPACER | Flags::WRAPLINE
                | Flags::LEADING_WIDE_CHAR_SPACER);
        const uint16_t link = cursor_.templ.link;
        // The last cell is indexed first, so the row is asked once for the whole run and the loop
        // can use a plain pointer.
        Cell* cells = &row[col + n - 1] - (n - 1);
        for (size_t i = 0; i < n; ++i) {
            Cell& cell = cells[i];
            cell.fg = fg;
            cell.bg = bg;
            cell.flags = flags;
            cell.link = link;
            cell.c = begin[i];
            cell.zerowidth.reset();
        }
        last_char_ = begin[n - 1];
        begin += n;
        damage_line(cursor_.line);
        // A filled line leaves the cursor on the last column instead of moving it past the end;
        // the wrap waits for another character.
        if (col + n >= cols) {
            cursor_.col = cols - 1;
            cursor_.input_needs_wrap = true;
        } else {
            cursor_.col = col + n;
        }
    }
}

void Term::print_chars(const char32_t* chars, size_t count)
{
    // Characters that fit on the current line are written with the row fetched once; any other
    // case (joining, wrapping, insert mode, a character set) goes through print().
    size_t i = 0;
    const bool plain
        = !(mode_ & Mode::INSERT) && cursor_.charsets[cursor_.active_charset] == Charset::Ascii;
    while (i < count) {
        // ASCII in the run is printed as print_ascii() prints it, which joins nothing to a
        // joiner before it.
        if (last_was_zwj_ && chars[i] < 0x80 && plain)
            last_was_zwj_ = false;
        if (cursor_.input_needs_wrap || !plain || last_was_zwj_) {
            print(chars[i++]);
            continue;
        }
        Row& row = active_->row(cursor_.line);
        const size_t cols = row.size();
        const Color fg = cursor_.templ.fg;
        const Color bg = cursor_.templ.bg;
        const uint16_t flags = cursor_.templ.flags
            & ~(Flags::WIDE_CHAR | Flags::WIDE_CHAR_SPACER | Flags::WRAPLINE
                | Flags::LEADING_WIDE_CHAR_SPACER);
        const uint16_t link = cursor_.templ.link;
        size_t col = cursor_.col;
        bool wrote = false;
        // The loop writes below col + 2 * (count - i) + 1 at most (a wide character's spacer
        // and the cell after it): the row's bound is raised once for all of it, and the cells
        // are written through a plain pointer.
        const size_t reach = std::min(cols, col + 2 * (count - i) + 1);
        Cell* cells = &row[reach - 1] - (reach - 1);
        // A narrow character writes its spacer here, so that no branch asks for its width.
        Cell scratch;
        for (; i < count; ++i) {
            const char32_t c = chars[i];
            const int width = char_width(c);
            if (width == 0 && c != 0x200D) {
                // A combining mark joins the character before it (a joiner goes through
                // print(), which joins the character after it too).
                if (col > 0)
                    attach_to(row, col - 1, c);
                wrote = true;
                continue;
            }
            // A character that would touch the last column is left to print(), which sets the
            // pending wrap. So the column after the character is always inside the row here.
            if (width == 0 || col + size_t(width) >= cols)
                break;
            const size_t w = size_t(width);
            const bool wide = w == 2;
            Cell& first = cells[col];
            Cell& spacer = *(wide ? &cells[col + 1] : &scratch);
            // Overwriting half of a wide character blanks its other half (as
            // fix_wide_before_write does, with the writes it need not make going to scratch).
            Cell& cut_before = *(
                (first.flags & Flags::WIDE_CHAR_SPACER) && col > 0 ? &cells[col - 1] : &scratch);
            Cell& cut_after
                = *((cells[col + w - 1].flags & Flags::WIDE_CHAR) ? &cells[col + w] : &scratch);
            cut_before.c = U' ';
            cut_before.flags &= ~Flags::WIDE_CHAR;
            cut_after.c = U' ';
            cut_after.flags &= ~Flags::WIDE_CHAR_SPACER;
            first.c = c;
            first.fg = fg;
            first.bg = bg;
            first.flags = uint16_t(flags | (wide ? Flags::WIDE_CHAR : 0));
            first.link = link;
            first.zerowidth.reset();
            spacer.c = U' ';
            spacer.fg = fg;
            spacer.bg = bg;
            spacer.flags = uint16_t(flags | Flags::WIDE_CHAR_SPACER);
            spacer.link = link;
            spacer.zerowidth.reset();
            col += w;
            last_char_ = c;
            wrote = true;
        }
        // The column is stored before print() takes the character that stopped the loop, since
        // print() works from cursor_.
        cursor_.col = col;
        if (wrote)
            damage_line(cursor_.line);
        if (i < count)
            print(chars[i++]);
    }
}

// Prints one character in any mode. Character sets are applied first, then joining, and only a
// character that stands by itself reaches the cells. What the quick path cannot place goes on to
// write_char().
void Term::print(char32_t c)
{
    if (c < 0x80) {
        const Charset set = cursor_.charsets[cursor_.active_charset];
        if (set == Charset::DecLineDrawing && c >= 0x5F)
            c = DEC_LINE_DRAWING[c - 0x5F];
        else if (set == Charset::British && c == U'#')
            c = U'\u00A3';
    }
    int width = char_width(c);
    // After a zero-width joiner the next character belongs to the same grapheme.
    if (width == 0 || (last_was_zwj_ && width > 0)) {
        attach_zerowidth(c);
        last_was_zwj_ = c == 0x200D;
        return;
    }
    last_was_zwj_ = false;
    // Fast path: the character fits on the line with room to spare, no wrap and no insert.
    const size_t col = cursor_.col;
    const size_t w = size_t(width);
    // The strict comparison leaves out a character that would end in the last column, because that
    // one needs a pending wrap.
    if (!cursor_.input_needs_wrap && !(mode_ & Mode::INSERT) && col + w < columns()) {
        Row& row = active_->row(cursor_.line);
        Cell& first = row[col];
        Cell& last = row[col + w - 1];
        if ((first.flags & Flags::WIDE_CHAR_SPACER) || (last.flags & Flags::WIDE_CHAR))
            fix_wide_before_write(row, col, w);
        const uint16_t flags = cursor_.templ.flags
            & ~(Flags::WIDE_CHAR | Flags::WIDE_CHAR_SPACER | Flags::WRAPLINE
                | Flags::LEADING_WIDE_CHAR_SPACER);
        first.c = c;
        first.fg = cursor_.templ.fg;
        first.bg = cursor_.templ.bg;
        first.flags = w == 2 ? uint16_t(flags | Flags::WIDE_CHAR) : flags;
        first.link = cursor_.templ.link;
        first.zerowidth.reset();
        if (w == 2) {
            last.c = U' ';
            last.fg = cursor_.templ.fg;
            last.bg = cursor_.templ.bg;
            last.flags = uint16_t(flags | Flags::WIDE_CHAR_SPACER);
            last.link = cursor_.templ.link;
            last.zerowidth.reset();
        }
        cursor_.col = col + w;
        last_char_ = c;
        damage_line(cursor_.line);
        return;
    }
    write_char(c, width);
}

void Term::attach_zerowidth(char32_t c)
{
    size_t col = cursor_.col;
    // Normally the cursor is one past the last character, so the mark belongs one column back.
    // With a wrap pending the cursor still sits on that character. At column 0 there is nothing to
    // attach to and the mark is dropped.
    if (!cursor_.input_needs_wrap) {
        if (col == 0)
            return;
        --col;
    }
    attach_to(active_->row(cursor_.line), col, c);
    damage_line(cursor_.line);
}

void Term::attach_to(Row& row, size_t col, char32_t c)
{
    // Marks go on the first half of a wide character, where the character itself is stored.
    if ((row[col].flags & Flags::WIDE_CHAR_SPACER) && col > 0)
        --col;
    // Bound what one cell can collect, whatever a program sends.
    Cell& cell = row[col];
    if (cell.zerowidth && cell.zerowidth.size() >= 32)
        return;
    cell.push_zerowidth(c);
}

void Term::wrap_line()
{
    Row& row = active_->row(cursor_.line);
    // Marks the line as continued on the next one, which tells a wrapped line from one ended by a
    // line feed.
    row.back().flags |= Flags::WRAPLINE;
    cursor_.input_needs_wrap = false;
    linefeed();
    cursor_.col = 0;
}

// Looks at both ends of the range about to be written. Writing one cell at column 5 over the
// second half of a wide character blanks column 4; writing over a first half at 5 blanks column 6.
// It must run before the new flags are stored.
void Term::fix_wide_before_write(Row& row, size_t col, size_t width)
{
    // Overwriting half of a wide character blanks its other half.
    if ((row[col].flags & Flags::WIDE_CHAR_SPACER) && col > 0) {
        row[col - 1].c = U' ';
        row[col - 1].flags &= ~Flags::WIDE_CHAR;
    }
    size_t last = col + width - 1;
    if (last < row.size() && (row[last].flags & Flags::WIDE_CHAR) && last + 1 < row.size()) {
        row[last + 1].c = U' ';
        row[last + 1].flags &= ~Flags::WIDE_CHAR_SPACER;
    }
}

// The general way to place a character of width 1 or 2: do a pending wrap, make a wide character
// fit, shift the line in insert mode, then write the cells and move the cursor.
void Term::write_char(char32_t c, int width)
{
    const size_t cols = columns();
    const bool wrap = mode_ & Mode::LINE_WRAP;
    if (cursor_.input_needs_wrap && wrap)
        wrap_line();
    // A wide character needs two columns. In the last column it is dropped if autowrap is off or
    // the screen has a single column.
    if (width == 2 && cursor_.col + 1 >= cols) {
        if (!wrap || cols < 2)
            return;
        // The wide character moves to the next line. The last column keeps what it holds; a
        // blank there is marked as left behind by the wide character.
        Row& row = active_->row(cursor_.line);
        Cell& last = row[cursor_.col];
        if (last.c == U' ' && !(last.flags & (Flags::WIDE_CHAR | Flags::WIDE_CHAR_SPACER)))
            last.flags |= Flags::LEADING_WIDE_CHAR_SPACER;
        wrap_line();
    }
    Row& row = active_->row(cursor_.line);
    size_t col = cursor_.col;
    if (mode_ & Mode::INSERT) {
        size_t shift = size_t(width);
        // Inserting between the halves of a wide character blanks it first.
        if ((row[col].flags & Flags::WIDE_CHAR_SPACER) && col > 0)
            clear_range(cursor_.line, col - 1, col);
        // Goes from right to left so that each cell is moved before it is overwritten. With 10
        // columns, the cursor at 3 and width 2, cell 7 goes to 9 first and cell 3 to 5 last; the
        // old 8 and 9 are lost.
        for (size_t i = cols - 1; i >= col + shift; --i)
            row[i] = std::move(row[i - shift]);
        // The cells being written are fresh: what they held has moved right.
        for (size_t i = col; i < col + shift && i < cols; ++i)
            row[i] = blank();
        // A first half that ends up in the last column has lost its second half over the edge, so
        // it is blanked.
        if (row[cols - 1].flags & Flags::WIDE_CHAR)
            row[cols - 1] = blank();
    }
    fix_wide_before_write(row, col, size_t(width));
    const uint16_t flags = cursor_.templ.flags
        & ~(Flags::WIDE_CHAR | Flags::WIDE_CHAR_SPACER | Flags::WRAPLINE
            | Flags::LEADING_WIDE_CHAR_SPACER);
    auto put = [&](Cell& cell, char32_t ch, uint16_t f) {
        cell.c = ch;
        cell.fg = cursor_.templ.fg;
        cell.bg = cursor_.templ.bg;
        cell.flags = f;
        cell.link = cursor_.templ.link;
        cell.zerowidth.reset();
    };
    put(row[col], c, width == 2 ? uint16_t(flags | Flags::WIDE_CHAR) : flags);
    if (width == 2) {
        put(row[col + 1], U' ', uint16_t(flags | Flags::WIDE_CHAR_SPACER));
        ++col;
    }
    last_char_ = c;
    damage_line(cursor_.line);
    // For a wide character col now names its second half, so one test serves both widths.
    if (col + 1 < cols)
        cursor_.col = col + 1;
    else {
        cursor_.col = cols - 1;
        cursor_.input_needs_wrap = true;
    }
}

// Cursor motion ---------------------------------------------------------------------------

void Term::goto_point(int32_t line, size_t col)
{
    int32_t top = 0;
    int32_t bottom = int32_t(screen_lines()) - 1;
    if (mode_ & Mode::ORIGIN) {
        top = int32_t(scroll_top_);
        bottom = int32_t(scroll_bottom_);
        line += top;
    }
    cursor_.line = std::clamp(line, top, bottom);
    cursor_.col = std::min(col, columns() - 1);
    cursor_.input_needs_wrap = false;
}

void Term::move_up(size_t n)
{
    int32_t limit = cursor_.line >= int32_t(scroll_top_) ? int32_t(scroll_top_) : 0;
    cursor_.line = std::max(cursor_.line - int32_t(std::min<size_t>(n, 65535)), limit);
    cursor_.input_needs_wrap = false;
}

void Term::move_down(size_t n)
{
    // The mirror of move_up(): the bottom margin holds a cursor at or above it, while one below it
    // can go down to the last line.
    int32_t limit = cursor_.line <= int32_t(scroll_bottom_) ? int32_t(scroll_bottom_)
                                                            : int32_t(screen_lines()) - 1;
    cursor_.line = std::min(cursor_.line + int32_t(std::min<size_t>(n, 65535)), limit);
    cursor_.input_needs_wrap = false;
}

void Term::linefeed()
{
    cursor_.input_needs_wrap = false;
    // Only the bottom margin scrolls. Below the region the cursor moves down and then stays on the
    // last line, scrolling nothing.
    if (cursor_.line != int32_t(scroll_bottom_)) {
        if (cursor_.line + 1 < int32_t(screen_lines()))
            ++cursor_.line;
        return;
    }
    if (scroll_top_ != 0 || scroll_bottom_ + 1 != screen_lines()) {
        scroll_up_region(scroll_top_, 1);
        return;
    }
    // Output scrolling the whole screen, the common case: one turn of the ring.
    Cell b;
    b.bg = cursor_.templ.bg;
    active_->rotate_up(b);
    // A view scrolled back by 5 lines moves to 6, so it keeps showing the same text. The limit
    // matters when the history is full and its oldest line has been dropped.
    if (display_offset_ > 0 && active_ == &main_)
        display_offset_ = std::min(display_offset_ + 1, active_->history_size());
    damage_all();
}

void Term::reverse_index()
{
    if (cursor_.line == int32_t(scroll_top_))
        scroll_down_region(scroll_top_, 1);
    else if (cursor_.line > 0)
        --cursor_.line;
    cursor_.input_needs_wrap = false;
}

void Term::carriage_return()
{
    cursor_.col = 0;
    cursor_.input_needs_wrap = false;
}

void Term::tab(size_t n)
{
    // At the last column a tab moves nowhere and a pending wrap stays pending.
    const size_t cols = columns();
    while (n-- > 0 && cursor_.col + 1 < cols) {
        // Steps at least once, so a cursor already on a stop goes on to the next. With the default
        // stops it moves from 3 to 8, then to 16; with none left it ends in the last column.
        do
            ++cursor_.col;
        while (cursor_.col + 1 < cols && !tabs_[cursor_.col]);
        cursor_.input_needs_wrap = false;
    }
}

void Term::back_tab(size_t n)
{
    while (n-- > 0 && cursor_.col > 0) {
        do
            --cursor_.col;
        while (cursor_.col > 0 && !tabs_[cursor_.col]);
    }
    cursor_.input_needs_wrap = false;
}

// Scrolling and erasing -------------------------------------------------------------------
// Erasing leaves a pending wrap in place: the next character still wraps first.

void Term::scroll_up_region(size_t top, size_t count)
{
    if (top > scroll_bottom_)
        return;
    // Lines go to the scrollback only when they leave the top of the main screen. A region that
    // starts lower down discards them.
    bool to_history = active_ == &main_ && top == 0;
    active_->scroll_up(top, scroll_bottom_, count, blank(), to_history);
    // A display scrolled back keeps showing the same lines while output arrives.
    if (display_offset_ > 0 && to_history)
        display_offset_ = std::min(display_offset_ + count, active_->history_size());
    damage_all();
}

void Term::scroll_down_region(size_t top, size_t count)
{
    if (top > scroll_bottom_)
        return;
    active_->scroll_down(top, scroll_bottom_, count, blank());
    damage_all();
}

// Blanks the columns from up to but not including to, and widens the range where it would split a
// wide character. Callers rely on that: clearing just the first half of one clears both.
void Term::clear_range(int32_t line, size_t from, size_t to)
{
    Row& row = active_->row(line);
    to = std::min(to, row.size());
    if (from >= to)
        return;
    if (from > 0 && (row[from].flags & Flags::WIDE_CHAR_SPACER))
        --from;
    if (to < row.size() && (row[to - 1].flags & Flags::WIDE_CHAR))
        ++to;
    // The blank is made once, and every cell of the range gets the same background.
    Cell b = blank();
    for (size_t i = from; i < to; ++i)
        row[i] = b;
    damage_line(line);
}

// Mode 0 erases from the cursor to the end, 1 from the start through the cursor, 2 the whole
// screen and 3 the scrollback; other values do nothing. The cursor does not move.
void Term::erase_display(uint16_t how)
{
    const auto lines = int32_t(screen_lines());
    const size_t cols = columns();
    switch (how) {
    case 0:
        clear_range(cursor_.line, cursor_.col, cols);
        for (int32_t l = cursor_.line + 1; l < lines; ++l)
            clear_range(l, 0, cols);
        break;
    case 1:
        for (int32_t l = 0; l < cursor_.line; ++l)
            clear_range(l, 0, cols);
        clear_range(cursor_.line, 0, cursor_.col + 1);
        break;
    case 2:
        // The lines are blanked where they are, so their text is not added to the scrollback.
        for (int32_t l = 0; l < lines; ++l)
            clear_range(l, 0, cols);
        break;
    case 3:
        if (active_ == &main_) {
            main_.clear_history();
            // With the history gone, the bottom is the only position the display can be in.
            display_offset_ = 0;
            damage_all();
        }
        break;
    default:
        break;
    }
}

void Term::erase_line(uint16_t how)
{
    const size_t cols = columns();
    if (how == 0)
        clear_range(cursor_.line, cursor_.col, cols);
    else if (how == 1)
        clear_range(cursor_.line, 0, cursor_.col + 1);
    else if (how == 2)
        clear_range(cursor_.line, 0, cols);
}

void Term::erase_chars(size_t n)
{
    // The count is limited first so that a huge value cannot overflow the sum; clear_range() then
    // cuts the range at the end of the line.
    clear_range(cursor_.line, cursor_.col, cursor_.col + std::min(n, columns()));
}

void Term::insert_blank(size_t n)
{
    Row& row = active_->row(cursor_.line);
    const size_t cols = row.size();
    size_t col = cursor_.col;
    n = std::min(n, cols - col);
    // The gap would open between the two halves of a wide character, so both are blanked first;
    // clear_range() extends to the second one.
    if ((row[col].flags & Flags::WIDE_CHAR_SPACER) && col > 0)
        clear_range(cursor_.line, col - 1, col);
    for (size_t i = cols - 1; i >= col + n && i < cols; --i)
        row[i] = std::move(row[i - n]);
    Cell b = blank();
    for (size_t i = col; i < col + n; ++i)
        row[i] = b;
    // Its second half was pushed off the line, and half a wide character must not remain.
    if (row[cols - 1].flags & Flags::WIDE_CHAR)
        row[cols - 1] = b;
    cursor_.input_needs_wrap = false;
    damage_line(cursor_.line);
}

void Term::delete_chars(size_t n)
{
    Row& row = active_->row(cursor_.line);
    const size_t cols = row.size();
    size_t col = cursor_.col;
    n = std::min(n, cols - col);
    if ((row[col].flags & Flags::WIDE_CHAR_SPACER) && col > 0)
        clear_range(cursor_.line, col - 1, col);
    // Goes from left to right, as the cells move left. With 10 columns, the cursor at 3 and n of
    // 2, cell 5 goes to 3 and cell 9 to 7; then 8 and 9 are blanked.
    for (size_t i = col; i + n < cols; ++i)
        row[i] = std::move(row[i + n]);
    Cell b = blank();
    for (size_t i = cols - n; i < cols; ++i)
        row[i] = b;
    // The deletion ended inside a wide character and its second half has moved to the cursor
    // without the first.
    if (row[col].flags & Flags::WIDE_CHAR_SPACER)
        row[col] = b;
    cursor_.input_needs_wrap = false;
    damage_line(cursor_.line);
}

void Term::insert_lines(size_t n)
{
    // Outside the scroll region the request is ignored. Inside it, the cursor's line acts as the
    // top of the scrolled part, so the lines above stay put.
    if (cursor_.line < int32_t(scroll_top_) || cursor_.line > int32_t(scroll_bottom_))
        return;
    scroll_down_region(size_t(cursor_.line), n);
    cursor_.col = 0;
    cursor_.input_needs_wrap = false;
}

void Term::delete_lines(size_t n)
{
    if (cursor_.line < int32_t(scroll_top_) || cursor_.line > int32_t(scroll_bottom_))
        return;
    active_->scroll_up(size_t(cursor_.line), scroll_bottom_, n, blank(), false);
    damage_all();
    cursor_.col = 0;
    cursor_.input_needs_wrap = false;
}

// Saved state, screens and resets ---------------------------------------------------------

void Term::save_cursor()
{
    // Each screen has its own slot, so a save made on the alternate screen leaves the main
    // screen's cursor alone.
    CursorState& saved = active_ == &alt_ ? saved_alt_ : saved_main_;
    saved = cursor_;
    // Origin mode lives in mode_ and not in the cursor, so it is copied by hand here and put back
    // by restore_cursor().
    saved.origin = mode_ & Mode::ORIGIN;
}

void Term::restore_cursor()
{
    const CursorState& saved = active_ == &alt_ ? saved_alt_ : saved_main_;
    cursor_ = saved;
    if (saved.origin)
        mode_ |= Mode::ORIGIN;
    else
        mode_ &= ~Mode::ORIGIN;
    cursor_.line = std::clamp<int32_t>(cursor_.line, 0, int32_t(screen_lines()) - 1);
    cursor_.col = std::min(cursor_.col, columns() - 1);
}

void Term::enter_alt_screen(bool save, bool clear)
{
    if (active_ != &alt_) {
        // Saving has to come before active_ changes, as save_cursor() picks its slot by the screen
        // in use.
        if (save)
            save_cursor();
        active_ = &alt_;
        mode_ |= Mode::ALT_SCREEN;
    }
    // Asked again while already there, the clearing forms still clear.
    if (clear) {
        Cell b = blank();
        for (int32_t l = 0; l < int32_t(screen_lines()); ++l)
            alt_.row(l).reset(b);
    }
    // The alternate screen has no history to scroll through, so the display goes to the bottom.
    display_offset_ = 0;
    damage_all();
}

void Term::leave_alt_screen(bool restore)
{
    if (active_ != &alt_)
        return;
    // The switch comes before the restore so that restore_cursor() reads the main screen's slot.
    // Without a restore, the cursor stays where the alternate screen left it.
    active_ = &main_;
    mode_ &= ~Mode::ALT_SCREEN;
    if (restore)
        restore_cursor();
    display_offset_ = 0;
    damage_all();
}

void Term::set_scroll_region(size_t top, size_t bottom)
{
    // Arguments are 1-based; 0 means the default.
    size_t t = top == 0 ? 0 : top - 1;
    // On 24 lines, the arguments 5 and 20 give 4 to 19, and a bottom of 99 is taken as 24, which
    // gives 23.
    size_t b = bottom == 0 ? screen_lines() - 1 : std::min(bottom, screen_lines()) - 1;
    // A region needs at least two lines; anything smaller or reversed leaves the old margins and
    // the cursor unchanged.
    if (t >= b)
        return;
    scroll_top_ = t;
    scroll_bottom_ = b;
    goto_point(0, 0);
}

void Term::reset_tabs()
{
    tabs_.assign(columns(), false);
    for (size_t i = 0; i < columns(); i += 8)
        tabs_[i] = true;
}

// Puts modes, margins, attributes, character sets and both saved cursors back to their defaults,
// while the text, the scrollback and the cursor's position stay.
void Term::soft_reset()
{
    mode_ &= ~(Mode::INSERT | Mode::ORIGIN | Mode::APP_CURSOR | Mode::APP_KEYPAD);
    mode_ |= Mode::SHOW_CURSOR | Mode::LINE_WRAP;
    scroll_top_ = 0;
    scroll_bottom_ = screen_lines() - 1;
    cursor_.templ = Cell {};
    cursor_.charsets = {};
    cursor_.active_charset = 0;
    saved_main_ = CursorState {};
    saved_alt_ = CursorState {};
}

// A full reset: both grids are built anew at the current size, which also drops the scrollback,
// and the rest of the state returns to its defaults. The settings in config_ survive.
void Term::reset_state()
{
    if (active_ == &alt_)
        leave_alt_screen(false);
    const size_t cols = columns();
    const size_t lines = screen_lines();
    // The grids are assigned in place, so active_ still points at valid objects.
    main_ = Grid(cols, lines, config_.scrolling_history);
    alt_ = Grid(cols, lines, 0);
    active_ = &main_;
    cursor_ = CursorState {};
    saved_main_ = CursorState {};
    saved_alt_ = CursorState {};
    hyperlinks_.clear();
    // The old state is kept so that the listener hears of blinking only if it really changes.
    bool was_blinking = cursor_style_.blinking;
    cursor_style_ = config_.default_cursor_style;
    program_cursor_style_ = false;
    if (was_blinking != cursor_style_.blinking)
        send(EventKind::CursorBlinkingChange);
    mode_ = Mode::DEFAULT;
    scroll_top_ = 0;
    scroll_bottom_ = lines - 1;
    display_offset_ = 0;
    title_stack_.clear();
    title_.clear();
    reset_tabs();
    damage_all();
    send(EventKind::ResetTitle);
}

void Term::decaln()
{
    for (int32_t l = 0; l < int32_t(screen_lines()); ++l)
        for (auto& cell : active_->row(l)) {
            // Starts from a default cell, so the pattern carries none of the colours or attributes
            // in force.
            cell = Cell {};
            cell.c = U'E';
        }
    damage_all();
}

} // namespace terminal::core
