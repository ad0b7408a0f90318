/*
 * Runs the terminal find on one slot, window.find(), which holds the query input, the search state
 * and the tab searched. An observer in the slot marks a find drawn as a bar; without one the find
 * is bound to the side panel's input. Opening fills the slot, refresh_find searches a copy of the
 * grid, step_find moves the current match, and both show it through the terminal's selection.
 * Closing empties the slot, clears that selection and gives the focus back to the tab.
 */
#include "tarvo-ui/view/sessions/find_bar.hpp"

#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/sessions/session_area_view.hpp"
#include "tarvo-ui/view/sessions/stepping.hpp"

namespace tarvo_ui::view::sessions {

namespace tf = terminal::core::find;
using terminal::view::TerminalViewportView;

// Without a terminal the result is empty. The terminal stays locked until all rows are copied, so
// they belong to one state of the grid, and the search itself runs without the lock.
std::vector<tf::GridRow> grid_rows(const TerminalViewportView& view)
{
    std::vector<tf::GridRow> rows;
    const auto& handle = view.viewport.term;
    if (!handle)
        return rows;
    auto term = handle->lock();
    const auto& grid = term->grid();
    const int32_t screen = int32_t(term->screen_lines());
    const int32_t history = int32_t(term->history_size());
    const std::size_t columns = term->columns();
    rows.reserve(std::size_t(history + screen));
    // Scrollback lines have negative numbers and the screen starts at 0: with 2 lines of history
    // and 3 on screen this runs from -2 to 2.
    for (int32_t line = -history; line < screen; ++line) {
        const auto& row = grid.row(line);
        tf::GridRow out { line, {} };
        out.chars.reserve(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            const auto& cell = row[c];
            // The spacer cells around a wide character become blanks instead of being skipped, so
            // an index into chars is also the grid column. show_match relies on this when it uses
            // match positions as selection points.
            bool spacer = cell.flags
                & (terminal::core::Flags::WIDE_CHAR_SPACER
                    | terminal::core::Flags::LEADING_WIDE_CHAR_SPACER);
            out.chars.push_back(spacer ? U' ' : cell.c);
        }
        rows.push_back(std::move(out));
    }
    return rows;
}

namespace {

    /// Clears a selection (and the match highlight); true when there was one.
    bool clear_selection(TerminalViewportView& v)
    {
        // Clears any selection, also one the user made with the mouse or by selecting all.
        auto& vp = v.viewport;
        if (!vp.selection_start && !vp.selection_end && !vp.select_all && !vp.selection_dragging)
            return false;
        vp.selection_start.reset();
        vp.selection_end.reset();
        vp.match_highlight.reset();
        vp.select_all = false;
        vp.selection_dragging = false;
        return true;
    }

    void with_view(
        SessionWindow& window, TabId id, const std::function<void(TerminalViewportView&)>& f)
    {
        // The job is dropped when the tab or its view is gone; otherwise the view is notified, so
        // that it redraws with the changed selection.
        if (auto* t = window.tab(id); t && t->view)
            t->view.update(window.app(), [&](TerminalViewportView& v, auto& vcx) {
                f(v);
                vcx.notify();
            });
    }

} // namespace

void show_match(TerminalViewportView& view, const FindMatch& m, ui::Rgba colour)
{
    auto& vp = view.viewport;
    vp.selection_start = terminal::view::GridPoint { m.line, m.start };
    vp.selection_end = terminal::view::GridPoint { m.line, m.end };
    vp.match_highlight = colour;
    vp.select_all = false;
    // The selection is set even without a terminal; only scrolling needs one.
    if (!vp.term)
        return;
    auto term = vp.term->lock();
    const long rows = long(term->screen_lines());
    const long history = long(term->history_size());
    const long offset = long(term->display_offset());
    // Grid line plus display offset gives the screen row: line -100 at offset 0 is row -100, above
    // the screen. A match already on screen causes no scrolling.
    const long on_screen = m.line + offset;
    if (on_screen >= 0 && on_screen < rows)
        return;
    long wanted = std::clamp(rows / 2 - long(m.line), 0L, history);
    if (wanted != offset)
        term->scroll_display(terminal::core::Scroll::delta(int32_t(wanted - offset)));
}

bool open_find_bar(SessionWindow& window)
{
    auto target = target_terminal(window);
    if (!target)
        return false;
    const TabId id = target->first;
    auto& find = window.find();
    auto panel = window.side_panel_search();
    // The side panel's field serves only the session tab being shown; for any other target, or
    // without a panel search, a bar is made. A bar already open on the same tab is kept with its
    // query.
    if (panel && window.shown() == Shown::session(id)) {
        window.side_panel() = true;
        panel_find_for(window, id, *panel);
    } else if (!find || find->tab != id || !find->observer) {
        auto input = components::new_input(window.app(), window.app_theme(), "Find in terminal");
        auto ref = window.weak();
        // The bar follows its input: Escape closes, Enter steps on, any other edit searches.
        ui::Subscription sub
            = window.app().observe_raw(input.id(), [ref, weak = input.downgrade()](ui::App& app) {
                  // The input is held weakly because this observer is stored beside it in the
                  // find; a strong reference would let the input's own observer keep it alive.
                  auto in = weak.upgrade();
                  if (!in)
                      return;
                  const auto keys = components::take_input_keys(app, *in);
                  ref(app, [&](SessionWindow& w) {
                      if (keys.escape)
                          close_find_bar(w);
                      else if (keys.enter)
                          step_find(w, +1);
                      else
                          refresh_find(w);
                  });
              });
        find = TerminalFind { input, {}, std::move(sub), id };
    }
    // find refers to the window's slot, so it also sees what panel_find_for has just stored there.
    if (find) {
        // Typing replaces an earlier query.
        find->input.update(
            window.app(), [](components::TextInput& in, auto& icx) { in.select_all(icx); });
        window.window().focus(components::input_focus(window.app(), find->input));
    }
    window.redraw();
    return true;
}

void refresh_find(SessionWindow& window, bool always)
{
    auto& find = window.find();
    if (!find)
        return;
    std::string text = components::input_text(window.app(), find->input);
    // The input also notifies for changes that leave the text alone. Skipping those keeps the
    // match reached by stepping, where a new search would replace it.
    if (!always && text == find->state.query)
        return;
    SessionTab* tab = window.tab(find->tab);
    if (!tab)
        return;
    find->state = tf::search(std::move(text), grid_rows(tab->view.read(window.app())));
    const auto state = find->state;
    const ui::Rgba colour = window.highlight_colour();
    with_view(window, tab->id, [&](TerminalViewportView& v) {
        // A query without a match removes the old mark, so no earlier result stays highlighted.
        if (state.current)
            show_match(v, state.matches[*state.current], colour);
        else
            clear_selection(v);
    });
    window.redraw();
}

void step_find(SessionWindow& window, int direction)
{
    auto& find = window.find();
    if (!find)
        return;
    // Steps through the matches of the last search without reading the grid again. With no current
    // match the terminal's selection is left as it is.
    find->state.current = tf::stepped(find->state, direction);
    if (find->state.current) {
        const FindMatch m = find->state.matches[*find->state.current];
        const ui::Rgba colour = window.highlight_colour();
        with_view(window, find->tab, [&](TerminalViewportView& v) { show_match(v, m, colour); });
    }
    window.redraw();
}

void close_find_bar(SessionWindow& window)
{
    auto& slot = window.find();
    if (!slot)
        return;
    // Moved out before the slot is emptied, because the tab id is still needed to clear the
    // selection and return the focus.
    TerminalFind find = std::move(*slot);
    slot.reset();
    if (SessionTab* tab = window.tab(find.tab)) {
        with_view(window, find.tab, [](TerminalViewportView& v) { clear_selection(v); });
        window.window().focus(tab->focus);
    }
    window.redraw();
}

void panel_find_for(
    SessionWindow& window, TabId tab, ui::Entity<widget_kit::kit::text_input::TextInput> input)
{
    auto& find = window.find();
    // Already bound to this tab and input: returning here keeps the query and current match
    // instead of starting over.
    if (find && find->tab == tab && find->input.id() == input.id())
        return;
    // Replaces any open bar. The fresh state carries no query over from another tab, so text
    // already in the input is searched for this one.
    find = TerminalFind { std::move(input), {}, std::nullopt, tab };
    refresh_find(window);
}

} // namespace tarvo_ui::view::sessions

namespace tarvo_ui::view::sessions {

std::optional<ui::AnyElement> render_find_bar(SessionWindow& window, TabId tab)
{
    auto& find = window.find();
    // A find without an observer lives in the side panel's field and gets no bar.
    if (!find || find->tab != tab || !find->observer)
        return std::nullopt;
    const auto theme = window.app_theme();
    const components::Look look { theme, components::Zoom { window.zoom() } };
    // The last value is true only when something was typed and nothing matched; an empty query
    // does not count as a failed search.
    FindBarData data { find->input, tf::count_text(find->state),
        !find->state.query.empty() && !find->state.current };
    FindBarActions actions;
    // The buttons fire after this render, so they hold the window weakly and reach it through a
    // new update.
    actions.step = [ref = window.weak()](ui::App& app, int direction) {
        ref(app, [&](SessionWindow& w) { step_find(w, direction); });
    };
    actions.close = [ref = window.weak()](
                        ui::App& app) { ref(app, [](SessionWindow& w) { close_find_bar(w); }); };
    return render_find_bar(look, std::move(data), actions);
}

} // namespace tarvo_ui::view::sessions
