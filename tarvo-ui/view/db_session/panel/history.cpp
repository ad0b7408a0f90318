// The History panel: the search with its counter, the All / Reads / Writes / Failed chips with
// their counts, and the tab's runs newest first; a click reopens one unrun in a new console.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_panels.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/panel/panel.hpp"
#include "tarvo-ui/view/db_session/panel/views.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::panel {

using components::col;
using components::Look;
namespace dp = tarvo_state::db_panels;

namespace {

    // The All / Reads / Writes / Failed chips with their counts; a click picks one.
    ui::Div kind_chips(const Look& look, const HistoryData& d, const HistoryActions& a)
    {
        const auto& [t, sz] = look;
        // A label's position is its mode number: the same c is compared with d.mode, indexes
        // d.counts and is handed to pick_mode. Reordering these strings alone would put a count
        // and a filter under the wrong name.
        static constexpr std::array<const char*, 4> labels { "All", "Reads", "Writes", "Failed" };
        auto chips
            = ui::div().flex().flex_row().gap(sz(2)).p(sz(2)).rounded(sz(8)).border(1).border_color(
                col(t.stroke.control));
        // The bound repeats the length of `labels`, and d.counts must hold a number for each index
        // up to 3. The counter is a std::uint8_t because that is the type pick_mode takes.
        for (std::uint8_t c = 0; c < 4; ++c) {
            const bool on = d.mode == c;
            auto chip = ui::div()
                            .id(ui::ElementId("db_history_filter", c))
                            .flex()
                            .flex_row()
                            .flex_1()
                            .items_center()
                            .justify_center()
                            .gap(sz(6))
                            .h(sz(24))
                            .rounded(sz(6))
                            .cursor_pointer()
                            .text_size(sz(12))
                            .text_color(col(on ? t.foreground.emphasis : t.foreground.secondary))
                            .on_click([pick = a.pick_mode, c](
                                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                // The action is a copied std::function style callback and may be
                                // empty, in which case the click does nothing.
                                if (pick)
                                    pick(app, c);
                            })
                            .child(labels[c])
                            .child(ui::div()
                                       .font_family(components::MONO_FAMILY)
                                       .text_size(sz(10.5F))
                                       .text_color(col(t.foreground.placeholder))
                                       .child(std::to_string(d.counts[c])));
            // The picked chip already has the emphasis text colour, so it gets a background
            // instead, and the hover colour goes to the other chips.
            if (on)
                chip.bg(col(t.interaction.selected_background));
            else
                chip.hover([h = col(t.foreground.emphasis)](ui::Style& s) { s.text_color(h); });
            chips.child(std::move(chip));
        }
        return chips;
    }

    // One run: its statement on one line with the search's match marked, its time and outcome; a
    // click reopens it in a new console.
    ui::Div history_entry(const Look& look, const HistoryActions& a, const HistoryLine& h,
        std::size_t i, const std::string& search)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        const std::string& preview = h.preview;
        auto line = ui::div()
                        .flex()
                        .flex_row()
                        .overflow_hidden()
                        .whitespace_nowrap()
                        .font_family(components::MONO_FAMILY)
                        .text_size(sz(11.5F))
                        .text_color(col(t.foreground.emphasis));
        // The search is looked for in a lower-cased copy of the preview, so it has to arrive in
        // lower case itself or capitals in it would not match. For the preview "SELECT * FROM
        // Users" and the search "users", `at` is 14. An empty search is turned into npos here,
        // because find would otherwise report a match at 0.
        const auto at
            = search.empty() ? std::string::npos : tarvo_base::text::lower(preview).find(search);
        // The offset was measured in the lower-cased copy but is used to cut the original, so the
        // end of the match is checked against the original's length first. In the example 14 + 5 =
        // 19 equals the length and is accepted. Without a usable match the whole preview is drawn
        // unmarked.
        if (at == std::string::npos || at + search.size() > preview.size()) {
            line.child(ui::div().min_w(0).overflow_hidden().text_ellipsis().child(
                tarvo_base::text::printable(preview)));
        } else {
            // The preview is cut into before, match and after first, and each piece goes through
            // printable afterwards. Doing it the other way round could shift the offsets, which
            // belong to the raw text. The marked piece keeps its width through flex_none, while
            // the text after it may shrink and end in an ellipsis.
            line.child(tarvo_base::text::printable(preview.substr(0, at)))
                .child(ui::div()
                           .flex_none()
                           .rounded(sz(2))
                           .bg(col(t.status.warning.foreground))
                           .text_color(col(t.surface.canvas))
                           .child(tarvo_base::text::printable(preview.substr(at, search.size()))))
                .child(ui::div().min_w(0).overflow_hidden().text_ellipsis().child(
                    tarvo_base::text::printable(preview.substr(at + search.size()))));
        }
        // The element id is the position in the visible list, not in the tab's history. In the
        // line of details `ok` is tested before `unanswered`, for the dot and the text alike: a
        // run that is neither reads as failed. `cut` is zero for a statement that was kept,
        // otherwise its size: 2500000 adds "2.5 MB, not kept".
        return ui::div()
            .id(ui::ElementId("db_history", static_cast<std::int64_t>(i)))
            .flex()
            .flex_col()
            .gap(sz(4))
            .p(sz(8))
            .rounded(sz(7))
            .cursor_pointer()
            .hover([h = col(tints.row_hover_fill)](ui::Style& s) { s.bg(h); })
            .on_click([open = a.open, refuse = a.refuse_cut, statement = h.statement, cut = h.cut](
                          const ui::ClickEvent&, ui::Window&, ui::App& app) {
                // The handler captures the statement and `cut` by value, since `h` belongs to data
                // that is gone once the frame is built. A cut run takes the refusal path, and if
                // that callback is empty the click does nothing rather than open a console.
                if (cut && refuse)
                    refuse(app);
                else if (!cut && open)
                    open(app, std::string(statement.view()));
            })
            .child(std::move(line))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(7))
                       .text_size(sz(11))
                       .text_color(col(t.foreground.placeholder))
                       .child(ui::div().flex_none().size(sz(6)).rounded(9999).bg(
                           col(h.ok               ? t.status.success.foreground
                                   : h.unanswered ? t.status.warning.foreground
                                                  : t.status.danger.foreground)))
                       .child(tarvo_base::text::printable(
                           fmt::format("{} \u00b7 {} ms{}{}", h.at, h.elapsed_ms,
                               h.ok               ? ""
                                   : h.unanswered ? " \u00b7 outcome unknown"
                                                  : " \u00b7 failed",
                               h.cut ? fmt::format(
                                   " \u00b7 {:.1f} MB, not kept", static_cast<double>(h.cut) / 1e6)
                                     : std::string()))));
    }

} // namespace

// Draws purely from the data and callbacks it is given and does not touch the window, so what it
// shows is decided in render_db_history.
ui::AnyElement history_panel(const Look& look, const HistoryData& d, const HistoryActions& a)
{
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    // The counter stands inside the search frame and stays blank without a search. Its first
    // number is the count of lines left to show and its second the whole history, for example "3
    // of 40".
    auto frame
        = components::input_frame(look, d.filter,
            ui::into_element(
                components::icon(look, "icons/search.svg", col(t.foreground.placeholder), 13)))
              .min_h(sz(32))
              .child(ui::div()
                         .flex_none()
                         .whitespace_nowrap()
                         .font_family(components::MONO_FAMILY)
                         .text_size(sz(11))
                         .text_color(col(t.foreground.placeholder))
                         .child(d.search.empty() ? std::string()
                                                 : fmt::format("{} of {}", d.lines.size(), d.all)));
    auto chips = kind_chips(look, d, a);
    auto list = ui::div().flex().flex_col().gap(sz(1)).child(
        ui::div()
            .pt(sz(4))
            .px(sz(8))
            .pb(sz(8))
            .text_size(sz(11.5F))
            .text_color(col(t.foreground.secondary))
            .child(tarvo_base::text::printable(fmt::format(
                "Statements run on {}. Click one to reopen it in a console.", d.connection))));
    if (d.lines.empty())
        list.child(ui::div()
                       .py(sz(10))
                       .px(sz(8))
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.placeholder))
                       .child(tarvo_base::text::printable(d.empty_text)));
    // The cursor is compared with the position in d.lines, so it has to be a place in the filtered
    // list and not an index into the tab's history.
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
        auto entry = history_entry(look, a, d.lines[i], i, d.search);
        if (d.cursor == i)
            entry.bg(col(tints.row_selected_fill));
        list.child(std::move(entry));
    }
    // The search and chips are flex_none and stay in place while the list below them scrolls;
    // min_h(0) lets the column become shorter than its content. The list's element id carries the
    // tab, which keeps the lists of two tabs apart.
    return ui::into_element(
        ui::div()
            .flex()
            .flex_col()
            .flex_1()
            .min_h(0)
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .flex_none()
                       .gap(sz(8))
                       .pt(sz(12))
                       .px(sz(12))
                       .pb(sz(10))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .child(std::move(frame))
                       .child(std::move(chips)))
            .child(components::scroll_column(ui::ElementId("db_history_list", d.tab))
                       .pt(sz(8))
                       .px(sz(6))
                       .pb(sz(14))
                       .child(std::move(list))));
}

// Runs for each frame: it looks the tab up, copies what the panel needs into HistoryData and ties
// the callbacks to the window. A tab that is gone gives an empty element.
ui::AnyElement render_db_history(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return ui::into_element(ui::div());
    // `visible` holds indices into tab->history, which are resolved below before anything can
    // change the history. The `search` of this same result is passed on too, so the marking in
    // each line uses the string the filtering used.
    const auto rows = history_rows_of(w, *tab);
    // This may be null, for instance when no record matches the tab's database id, so the name is
    // read through a check further down.
    const auto* saved = saved_connection(w.vault_data(), tab->database_id);
    HistoryData d;
    d.tab = static_cast<std::int64_t>(id);
    d.filter = tab->history_filter;
    // The braces fill HistoryLine by position, so this order must follow the order of its members;
    // `ok` and `unanswered` stand side by side and are easy to swap.
    for (auto i : rows.visible) {
        const auto& h = tab->history[i];
        d.lines.push_back(
            { h.preview, h.statement, h.at, h.elapsed_ms, h.ok, h.unanswered, h.cut });
    }
    // Counts every run of the tab, whatever the chip or search, as the counter's second number.
    d.all = tab->history.size();
    d.search = rows.search;
    d.mode = tab->history_mode;
    d.counts = rows.counts;
    // The keys' place holds only for the search it was taken in.
    if (tab->history_cursor && tab->history_cursor->first == rows.search)
        d.cursor = tab->history_cursor->second;
    d.connection = saved ? saved->name : std::string();
    // The text is chosen from three facts: whether the tab has no runs at all, the search, and the
    // chip in force.
    if (rows.visible.empty())
        d.empty_text = dp::history_empty(tab->history.empty(), rows.search, tab->history_mode);
    HistoryActions a;
    // The callbacks outlive this frame, so they hold the weak way back and the tab's id instead of
    // `w` or `tab`, and look both up again at the click. The inner lambdas capture by reference,
    // which relies on `ref` calling them before it returns.
    const auto ref = w.weak();
    a.pick_mode = [ref, id](ui::App& app, std::uint8_t mode) {
        ref(app, [&](DbWindow& again) {
            // The tab may have been closed between the frame and the click; then nothing is
            // written, and the redraw still follows.
            if (DbTab* tb = again.db_tab(id))
                tb->history_mode = mode;
            again.redraw();
        });
    };
    a.open = [ref, id](ui::App& app, const std::string& statement) {
        // No log source is passed on, so the new console gets the statement's text and the default
        // source.
        ref(app, [&](DbWindow& again) { db_new_console(again, id, statement); });
    };
    a.refuse_cut = [ref, id](ui::App& app) {
        ref(app, [&](DbWindow& again) { db_history_refuse_cut(again, id); });
    };
    return history_panel(w.look(), d, a);
}

} // namespace tarvo_ui::view::db_session::panel
