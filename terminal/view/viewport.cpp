/*
 * Turns keys, pointer events, pastes, wheel turns and focus changes into bytes for the transport,
 * scrolling or a text selection, and keeps a snapshot of the visible grid with the links found in
 * it. Bytes for the program pass through queue_input, which also restarts the cursor's steady
 * period. Key, paste and focus handling read the program's modes from the last snapshot, while
 * mouse handling reads them live under the terminal's lock. Pointer hit tests need set_painted and
 * refresh_content to have run first. Delayed work, the blink and the drag autoscroll, carries a
 * counter value, and a tick whose number is out of date is ignored.
 */
#include "terminal/view/viewport.hpp"

#include "terminal/view/paint_state.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace terminal::view {

core::TerminalModes live_modes(const core::TerminalHandle& term)
{
    if (!term)
        return {};
    uint32_t mode = term->lock()->mode();
    return core::TerminalModes::from_mode(mode);
}

// Reads all four values under one lock, so they describe the same moment of the grid. Empty
// without a terminal; callers that have already checked the terminal dereference the result
// directly.
std::optional<GridGeometry> grid_geometry(const core::TerminalHandle& term)
{
    if (!term)
        return std::nullopt;
    auto t = term->lock();
    return GridGeometry { t->display_offset(), t->history_size(), t->columns(), t->screen_lines() };
}

float TerminalScrollbarDriver::max_offset(ScrollAxis axis) const
{
    if (axis != ScrollAxis::Vertical || !term)
        return 0;
    return scrollbar_max_offset(term->lock()->history_size(), line_height);
}

float TerminalScrollbarDriver::raw_offset(ScrollAxis axis) const
{
    if (axis != ScrollAxis::Vertical || !term)
        return 0;
    auto t = term->lock();
    return scrollbar_raw_offset(t->history_size(), t->display_offset(), line_height);
}

// Turns an absolute scrollbar position into a relative scroll. With no history there is nothing to
// scroll, so the call ends before the target is computed.
void TerminalScrollbarDriver::set_axis_offset(ScrollAxis axis, float offset)
{
    if (axis != ScrollAxis::Vertical || !term)
        return;
    auto t = term->lock();
    const size_t history = t->history_size();
    if (history == 0)
        return;
    const size_t target = scrollbar_target_display_offset(history, offset, line_height);
    // Both offsets are unsigned, so they are widened before the subtraction: target 3 with a
    // current offset of 10 gives -7, towards the live screen, instead of a huge positive number.
    scroll_display_lines(*t, int32_t(int64_t(target) - int64_t(t->display_offset())));
}

TerminalViewport::TerminalViewport(core::TerminalHandle terminal,
    std::shared_ptr<core::TerminalTransport> input, ViewportServices services,
    ViewClock::time_point now)
    : term(std::move(terminal))
    , transport(std::move(input))
    , blink_deadline(now)
    , services_(std::move(services))
{
    // The only service with a fallback here; the others are called without a check, so the caller
    // has to supply them. Messages bring their own newline because fputs adds none.
    if (!services_.report_error)
        services_.report_error = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
}

// Sends bytes to the program and holds the cursor steady until the new deadline. A redraw is asked
// for only if the blink had hidden the cursor. Without a transport the bytes are dropped and the
// blink state stays as it was.
void TerminalViewport::queue_input(std::string bytes, ViewClock::time_point now)
{
    if (!transport)
        return;
    transport->write(bytes);
    blink_deadline = now + CURSOR_STEADY_AFTER_INPUT;
    schedule_cursor_blink_tick();
    if (!std::exchange(cursor_visible, true))
        services_.redraw();
}

void TerminalViewport::clear_selection_for_typing()
{
    if (selection_start || selection_end || select_all || selection_dragging) {
        selection_start.reset();
        selection_end.reset();
        select_all = false;
        selection_dragging = false;
        // An autoscroll tick still on its way carries the old number, so autoscroll_tick answers
        // false to it and the scrolling stops.
        ++autoscroll_generation;
        services_.redraw();
    }
}

// Needs a terminal, which the caller checks. select_all wins over the end points and copies the
// whole buffer. A start without an end, as after a single click, copies nothing, and empty text
// leaves the clipboard as it was.
void TerminalViewport::copy_to_clipboard()
{
    std::string text;
    if (select_all) {
        text = whole_buffer_text(*term->lock());
    } else if (selection_start && selection_end) {
        text = selection_text(*term->lock(), *selection_start, *selection_end);
    } else {
        return;
    }
    if (!text.empty())
        services_.write_clipboard(text);
}

// Tries clipboard shortcuts, then scrollback keys, then the bytes for the program; the first match
// ends the search. False means that the key produced no bytes, and the selection and scroll
// position are then untouched.
bool TerminalViewport::handle_key_down(const Keystroke& key)
{
    if (auto action = terminal_clipboard_shortcut_action(key)) {
        switch (*action) {
        case TerminalClipboardAction::SelectAll:
            if (auto geo = grid_geometry(term); geo && geo->columns > 0 && geo->screen_lines > 0) {
                selection_start = GridPoint { -int32_t(geo->history_lines), 0 };
                selection_end = GridPoint { int32_t(geo->screen_lines) - 1,
                    uint16_t(std::min<size_t>(geo->columns - 1, 65535)) };
                select_all = true;
                services_.redraw();
            }
            break;
        case TerminalClipboardAction::Copy:
            if (term)
                copy_to_clipboard();
            break;
        case TerminalClipboardAction::Paste:
            // The answer may be handled through a callback that holds a bare this, so it must not
            // run once the viewport is gone.
            services_.read_clipboard(
                [this](ClipboardPaste paste) { finish_paste(std::move(paste)); });
            break;
        }
        return true;
    }

    if (auto scroll = scrollback_key(key); scroll && term) {
        {
            auto t = term->lock();
            switch (*scroll) {
            case ScrollbackKey::PageUp:
                t->scroll_display(core::Scroll::page_up());
                break;
            case ScrollbackKey::PageDown:
                t->scroll_display(core::Scroll::page_down());
                break;
            case ScrollbackKey::Top:
                t->scroll_display(core::Scroll::top());
                break;
            case ScrollbackKey::Bottom:
                t->scroll_display(core::Scroll::bottom());
                break;
            }
        }
        services_.redraw();
        return true;
    }

    const bool app_cursor = content && content->modes.app_cursor;
    auto bytes = terminal_key_bytes(key, app_cursor);
    if (!bytes)
        return false;
    clear_selection_for_typing();
    // Typing returns a scrolled-back view to the live screen, so the user sees the echo.
    if (term && core::scroll_to_live(term))
        services_.redraw();
    queue_input(std::move(*bytes));
    return true;
}

// Shares the path of typed input, back to the live screen and then queue_input, but leaves the
// selection alone. Bracketing follows the mode in the last snapshot; without a snapshot the text
// is sent unbracketed.
void TerminalViewport::paste_text(std::string_view text)
{
    const bool bracketed = content && content->modes.bracketed_paste;
    std::string bytes = paste_bytes(text, bracketed);
    if (term && core::scroll_to_live(term))
        services_.redraw();
    queue_input(std::move(bytes));
}

// Handles one outcome: a refusal goes before text, and text before an image. An image is saved and
// its quoted path is pasted like text, so it gets the same bracketing. A paste with none of the
// three does nothing.
void TerminalViewport::finish_paste(ClipboardPaste paste)
{
    if (paste.refusal) {
        services_.report_error(*paste.refusal + "\n");
    } else if (paste.text) {
        paste_text(*paste.text);
    } else if (paste.image) {
        auto saved = services_.save_image(*paste.image);
        if (saved)
            paste_text(shell_quoted_path(saved->string()));
        else
            services_.report_error(
                "Failed to save the pasted image for the terminal: " + saved.error() + "\n");
    }
}

// Maps a position to a cell with the snapshot's columns and scroll offset, the same snapshot the
// links were found in, so link_at compares like with like. Empty until there has been a paint and
// a snapshot.
std::optional<PointerCell> TerminalViewport::pointer_cell_at(PointF position) const
{
    if (!painted_bounds || !metrics || !content)
        return std::nullopt;
    return pointer_cell(*painted_bounds, position, metrics->cell_width, metrics->line_height,
        content->columns, content->display_offset);
}

void TerminalViewport::start_selection_autoscroll()
{
    ++autoscroll_generation;
    services_.start_autoscroll(autoscroll_generation);
}

// Three uses compete for a press, in this order: Ctrl with the left button on a link, a report to
// a program in mouse mode, and a selection. Shift skips the report, so text can be selected while
// a program has the mouse. Ctrl beside a link falls through to the other two.
bool TerminalViewport::mouse_down(
    MouseButton button, PointF position, const Modifiers& mods, int click_count)
{
    // Focusing and the blink restart are the entity's (they need the window).
    if (button == MouseButton::Left && mods.control) {
        if (auto cell = pointer_cell_at(position)) {
            if (auto k = link_at(links, cell->line, cell->column)) {
                services_.open_url(links[*k].url);
                return true;
            }
        }
    }
    const auto modes = live_modes(term);
    if (mouse_reporting(modes) && !mods.shift) {
        if (auto cell = pointer_cell_at(position))
            if (auto report
                = terminal_mouse_button_report(cell->line, cell->column, button, mods, true, modes))
                queue_input(std::move(*report));
        // Remembered even when no report was sent; mouse_up compares the released button with it
        // to decide whether the release belongs to the program.
        pressed_button = button;
        return true;
    }
    if (button != MouseButton::Left)
        return false;

    select_all = false;
    selection_dragging = true;
    // Until the pointer moves, autoscroll_tick must not extend the selection; otherwise the first
    // tick after a double click would pull the end of the word back to the cell under the pointer.
    selection_moved = false;
    drag_position = position;
    std::optional<GridPoint> point;
    std::optional<GridGeometry> geo = grid_geometry(term);
    if (painted_bounds && metrics && geo)
        point = terminal_selection_grid_point(*painted_bounds, geo->display_offset,
            geo->history_lines, geo->columns, geo->screen_lines, position, metrics->cell_width,
            metrics->line_height);
    bool done = false;
    if (click_count == 2 && point) {
        if (auto word = word_at(*term->lock(), *point)) {
            selection_start = word->start;
            selection_end = word->end;
            done = true;
        }
    } else if (click_count >= 3 && point) {
        // A point exists only if the geometry was read, so geo can be dereferenced. In an
        // 80-column grid the row runs from column 0 to 79.
        selection_start = GridPoint { point->line, 0 };
        selection_end
            = GridPoint { point->line, uint16_t(std::min<size_t>(geo->columns - 1, 65535)) };
        done = true;
    }
    // A single click, or a double click where no word was found, replaces the old selection with a
    // bare start; end_drag removes it again if no end is ever set.
    if (!done) {
        selection_start = point;
        selection_end.reset();
    }
    start_selection_autoscroll();
    services_.redraw();
    return true;
}

// The hovered link is updated in every mode; motion reports go out only when the program asked for
// them and no selection drag is running.
void TerminalViewport::mouse_move(PointF position, const Modifiers& mods)
{
    update_hovered_link(mods, position);
    const auto modes = live_modes(term);
    if (!(modes.mouse_drag || modes.mouse_motion) || selection_dragging)
        return;
    auto cell = pointer_cell_at(position);
    if (!cell) {
        // Forgetting the cell lets a pointer that leaves the grid and comes back to the same cell
        // be reported again. Within one cell, repeated moves give at most one report.
        last_motion_cell.reset();
        return;
    }
    if (last_motion_cell == cell)
        return;
    last_motion_cell = cell;
    auto code = motion_report_code(pressed_button, modes);
    if (!code)
        return;
    if (auto report = encode_mouse_report(cell->line, cell->column, *code, mods, true, modes))
        queue_input(std::move(*report));
}

void TerminalViewport::window_mouse_move(PointF position, bool left_held)
{
    if (!selection_dragging)
        return;
    // The button is already up, so its release never reached the drag; end it here rather than let
    // the selection follow a free pointer.
    if (!left_held) {
        end_drag();
        return;
    }
    selection_moved = true;
    if (extend_selection_to(position))
        services_.redraw();
}

void TerminalViewport::end_drag()
{
    selection_dragging = false;
    ++autoscroll_generation;
    if (!selection_end)
        selection_start.reset();
    services_.redraw();
}

// True means that the release belonged to a press taken in mouse mode. If the program has left
// that mode since the press, no report is sent. Ending a selection drag returns false, so the
// event may travel on.
bool TerminalViewport::mouse_up(MouseButton button, PointF position, const Modifiers& mods)
{
    bool stop = false;
    const auto modes = live_modes(term);
    if (mouse_reporting(modes) && pressed_button == button) {
        if (auto cell = pointer_cell_at(position))
            if (auto report = terminal_mouse_button_report(
                    cell->line, cell->column, button, mods, false, modes))
                queue_input(std::move(*report));
        stop = true;
    } else if (button == MouseButton::Left && selection_dragging) {
        end_drag();
    }
    pressed_button.reset();
    return stop;
}

// Clears the press and drag state without reporting to the program. After mouse_up has run it
// finds nothing left to do.
void TerminalViewport::window_mouse_up()
{
    pressed_button.reset();
    if (selection_dragging)
        end_drag();
}

// Stores the position before any check, since later ticks extend to it again. True only if the end
// moved: while there is no end yet, staying in the starting cell creates none, so a plain click
// does not become a one-cell selection.
bool TerminalViewport::extend_selection_to(PointF position)
{
    drag_position = position;
    if (!painted_bounds || !metrics || !term)
        return false;
    auto geo = grid_geometry(term);
    auto point
        = terminal_selection_grid_point(*painted_bounds, geo->display_offset, geo->history_lines,
            geo->columns, geo->screen_lines, position, metrics->cell_width, metrics->line_height);
    if (!point || point == selection_end || (!selection_end && point == selection_start))
        return false;
    selection_end = point;
    return true;
}

// The result says whether the ticking should go on, not whether anything scrolled. When the view
// scrolls under a pointer held still, a different line lies below it, so the selection is extended
// to the same position again.
bool TerminalViewport::autoscroll_tick(uint64_t generation)
{
    if (generation != autoscroll_generation || !selection_dragging)
        return false;
    bool moved = false;
    if (painted_bounds && metrics && metrics->line_height > 0 && term) {
        const int32_t n = autoscroll_lines(*painted_bounds, drag_position.y, metrics->line_height);
        if (n != 0) {
            auto t = term->lock();
            const size_t before = t->display_offset();
            scroll_display_lines(*t, n);
            // At either end of the history the offset stays the same, and no redraw is needed for
            // the scroll. This block's lock is released before extend_selection_to takes its own.
            moved = t->display_offset() != before;
        }
        if (moved)
            selection_moved = true;
    }
    bool changed = selection_moved && extend_selection_to(drag_position);
    if (moved || changed)
        services_.redraw();
    return true;
}

// Converts the delta to whole lines, then picks one receiver: a program in mouse mode, a program
// on the alternate screen through arrow keys, or the scrollback. False means the delta gave no
// line count.
bool TerminalViewport::wheel(float delta_y_pixels, PointF position, const Modifiers& mods)
{
    const float line_height = metrics ? metrics->line_height : 0;
    auto count = wheel_line_count(delta_y_pixels, line_height);
    if (!count)
        return false;
    const uint32_t n = *count;
    // Scrolling changes the text below the pointer, so the next autoscroll tick may extend the
    // selection even though the pointer itself has not moved.
    if (selection_dragging)
        selection_moved = true;
    const bool up = delta_y_pixels > 0;
    const auto modes = live_modes(term);
    if (mouse_reporting(modes)) {
        if (painted_bounds && metrics && position.x >= painted_bounds->x
            && position.y >= painted_bounds->y
            && position.x < painted_bounds->x + painted_bounds->width
            && position.y < painted_bounds->y + painted_bounds->height) {
            const size_t columns = content ? content->columns : 1;
            const size_t offset = content ? content->display_offset : 0;
            auto cell = pointer_cell(*painted_bounds, position, metrics->cell_width,
                metrics->line_height, columns, offset);
            if (cell) {
                // Each line is one press report with code 64 for up or 65 for down, and no release
                // follows. Three lines give the same report three times in a single write.
                if (auto report = encode_mouse_report(
                        cell->line, cell->column, up ? 64 : 65, mods, true, modes)) {
                    // Capped like the arrows: a huge delta must not build a huge input.
                    std::string all;
                    for (uint32_t i = 0; i < std::min(n, MAX_WHEEL_REPEATS); ++i)
                        all += *report;
                    queue_input(std::move(all));
                }
            }
        }
        // Taken even when the pointer is outside the painted area, so the scrollback never moves
        // while a program has the mouse.
        return true;
    }
    if (content && content->modes.alt_screen) {
        queue_input(wheel_arrows(up, n, content->modes.app_cursor));
        return true;
    }
    if (term) {
        // Positive counts go back into history. The count is unsigned and is capped before the
        // cast, since a value above INT32_MAX would not fit the signed type.
        scroll_display_lines(*term->lock(),
            up ? int32_t(std::min<uint32_t>(n, INT32_MAX))
               : -int32_t(std::min<uint32_t>(n, INT32_MAX)));
        services_.redraw();
    }
    return true;
}

void TerminalViewport::update_hovered_link(const Modifiers& mods, PointF position)
{
    std::optional<size_t> over;
    if (mods.control)
        if (auto cell = pointer_cell_at(position))
            over = link_at(links, cell->line, cell->column);
    if (over != hovered_link) {
        hovered_link = over;
        services_.redraw();
    }
}

// Keeps at most one live tick per epoch; without the flag each key press would start another chain
// of ticks and the cursor would blink faster.
void TerminalViewport::schedule_cursor_blink_tick()
{
    if (!blink_enabled || blink_scheduled)
        return;
    blink_scheduled = true;
    services_.schedule_blink(blink_epoch);
}

void TerminalViewport::blink_tick(uint64_t epoch, ViewClock::time_point now)
{
    // A tick from an older epoch must not clear blink_scheduled, which now speaks for the current
    // epoch's tick.
    if (epoch != blink_epoch)
        return;
    blink_scheduled = false;
    if (!blink_enabled) {
        cursor_visible = true;
        return;
    }
    // The last blink was never painted: the view is off screen (another page or tab shows).
    // It stops blinking until it is painted again, rather than wake the program for nothing
    // twice a second.
    if (blink_awaits_paint) {
        blink_awaits_paint = false;
        blink_enabled = false;
        ++blink_epoch;
        cursor_visible = true;
        return;
    }
    // Past the deadline each tick flips the cursor; before it, a hidden cursor is shown and then
    // stays. Each change waits for a paint, which update_blink acknowledges by clearing
    // blink_awaits_paint.
    if (now >= blink_deadline) {
        cursor_visible = !cursor_visible;
        blink_awaits_paint = true;
        services_.redraw();
    } else if (!cursor_visible) {
        cursor_visible = true;
        blink_awaits_paint = true;
        services_.redraw();
    }
    schedule_cursor_blink_tick();
}

void TerminalViewport::update_blink(bool focused, ViewClock::time_point now)
{
    blink_awaits_paint = false;
    if (focused && term && transport) {
        if (!blink_enabled) {
            blink_enabled = true;
            ++blink_epoch;
        }
        // Does nothing while a tick is outstanding, so calling this repeatedly is harmless to the
        // rhythm.
        schedule_cursor_blink_tick();
    } else if (blink_enabled || !cursor_visible) {
        // The outstanding tick is disowned by the new epoch, so the flag can be cleared at once
        // and a later focus can schedule its own. The condition above keeps repeated calls on an
        // unfocused view from changing anything.
        blink_scheduled = false;
        ++blink_epoch;
        cursor_visible = true;
        blink_enabled = false;
        blink_deadline = now;
    }
}

// Skips the work when the snapshot already has this size. The grid is resized before the transport
// is told, so output drawn for the new size meets a grid of that size.
void TerminalViewport::resize_to(GridSize size)
{
    if (!term || !transport)
        return;
    if (content && content->columns == size.columns && content->screen_lines == size.rows)
        return;
    {
        auto t = term->lock();
        if (t->columns() != size.columns || t->screen_lines() != size.rows)
            t->resize(size.columns, size.rows);
    }
    transport->resize(size.columns, size.rows);
    if (selection_start) {
        // After a resize the stored lines and columns may name different text, so the selection is
        // dropped and any drag with it.
        selection_start.reset();
        selection_end.reset();
        match_highlight.reset();
        select_all = false;
        selection_dragging = false;
        ++autoscroll_generation;
    }
}

// Acts only on a change of focus. The state is recorded even when the program wants no reports, so
// a program that turns them on later hears first of the next change.
void TerminalViewport::update_focus(bool focused)
{
    const bool reports = content && content->modes.focus_reports;
    if (focused && !focus_reported) {
        if (reports)
            queue_input(std::string(FOCUS_IN_REPORT));
        focus_reported = true;
    } else if (!focused && focus_reported) {
        if (selection_dragging) {
            selection_dragging = false;
            ++autoscroll_generation;
            if (!selection_end)
                selection_start.reset();
            services_.redraw();
        }
        if (reports)
            queue_input(std::string(FOCUS_OUT_REPORT));
        focus_reported = false;
    }
}

// Takes a new snapshot, reusing the old cells and copying only the damaged rows when the size and
// scroll offset are the same. Without a terminal the old snapshot stays.
void TerminalViewport::refresh_content()
{
    if (!term)
        return;
    std::optional<core::TerminalContent> previous = std::move(content);
    content.reset();
    bool any_damage = false;
    // The grid lines changed since the last snapshot, when only some are.
    std::optional<std::vector<int32_t>> changed_lines;
    {
        auto t = term->lock();
        const core::TermDamage damage = t->damage();
        // Read and cleared under the same lock as the copy below, so output arriving later marks
        // fresh damage for the next call.
        t->reset_damage();
        const size_t columns = t->columns();
        const size_t lines = t->screen_lines();
        const size_t offset = t->display_offset();
        std::optional<std::vector<size_t>> damaged_rows;
        if (!damage.full) {
            std::vector<size_t> rows;
            for (size_t line : damage.lines)
                rows.push_back(line + offset);
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            damaged_rows = std::move(rows);
        }
        any_damage = damage.full || !damaged_rows->empty();
        std::vector<core::IndexedCell> cells;
        const bool incremental = previous && damaged_rows && previous->columns == columns
            && previous->screen_lines == lines && previous->display_offset == offset
            && previous->cells.size() == columns * lines;
        if (incremental) {
            changed_lines.emplace();
            for (size_t r : *damaged_rows)
                if (r < lines)
                    changed_lines->push_back(int32_t(r) - int32_t(offset));
            // Only the cells are moved out; the previous snapshot's hyperlinks are still read
            // further down.
            cells = std::move(previous->cells);
            // The same grid at the same offset: each slot already holds its column and line.
            for (size_t r : *damaged_rows) {
                if (r >= lines)
                    continue;
                const auto row = t->line_cells(int32_t(r) - int32_t(offset)).first(columns);
                // Cells lie row by row: with 80 columns, row 2 starts at index 160.
                core::IndexedCell* out = cells.data() + r * columns;
                for (size_t c = 0; c < columns; ++c)
                    out[c].cell = row[c];
            }
        } else {
            // Scrolling can change the visible lines with no damage reported, so the old links
            // must not be kept.
            any_damage = true; // a rebuilt grid is detected again
            cells.reserve(columns * lines);
            for (size_t r = 0; r < lines; ++r) {
                const auto line = int32_t(r) - int32_t(offset);
                const auto row = t->line_cells(line).first(columns);
                for (size_t c = 0; c < columns; ++c)
                    cells.push_back({ c, line, row[c] });
            }
        }
        content = core::terminal_content_around(*t, std::move(cells), std::move(damaged_rows),
            incremental && previous->hyperlinks.empty());
    }
    if (any_damage) {
        // Only the logical lines around changed rows are searched again: a key's echo changes
        // a row or two of a screen that took a good part of the frame to search whole.
        links = changed_lines
            ? detect_terminal_links(
                content->cells, content->columns, links, *changed_lines, content->hyperlinks)
            : detect_terminal_links(content->cells, content->columns, content->hyperlinks);
        // The hovered link is an index into links, so it is dropped when the new list is too short
        // for it.
        if (hovered_link && *hovered_link >= links.size())
            hovered_link.reset();
    }
}

// Gives the pointer code the geometry it measures against; until the first call clicks select
// nothing and no cell is found.
void TerminalViewport::set_painted(Bounds bounds, TerminalMetrics m)
{
    painted_bounds = bounds;
    metrics = m;
}

void TerminalViewport::discard_cached_text()
{
    services_.redraw();
}

} // namespace terminal::view
