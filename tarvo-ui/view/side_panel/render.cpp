/*
 * Turns plain data about the side panel into element trees: the frame, the header, the Snippets,
 * History and Theme bodies, and the autocomplete popup over the terminal. The functions outside
 * the unnamed namespace take the look and, except for the bare frame, a data struct and callbacks;
 * they keep no state between calls, so a change shows once the caller gathers its data and builds
 * again. Control goes back through the callbacks. Handlers run after the builder has returned, so
 * they hold copies of the callback and of the id, index or text they report.
 */
#include "tarvo-ui/view/side_panel/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"

namespace tarvo_ui::view::side_panel {

namespace {

    namespace sp = tarvo_state::side_panel;
    namespace sn = tarvo_state::snippets;
    using components::click;
    using components::col;
    using components::Look;
    using theme::hex;

    // A header button without a click handler; it comes back as a Div so that render_header can
    // chain the handler onto it. The current tab wears the hover fill permanently, so pointing at
    // it changes nothing, and its icon takes the primary colour.
    ui::Div tab_button(const Look& l, const char* id, const char* icon, bool current)
    {
        // The hover colour below is worked out now and stored in the closure. The closure may run
        // after this call, when the references bound here can no longer be relied on.
        const auto& [t, sz] = l;
        return ui::div()
            .id(id)
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(28))
            .rounded(sz(7))
            .cursor_pointer()
            .when(current, [&](ui::Div d) { return d.bg(col(t.interaction.hover_background)); })
            .hover([bg = col(t.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
            .child(components::icon(
                l, icon, current ? t.foreground.primary : t.foreground.secondary, 15));
    }

    // The small square button of the find field. It always has a fill, and like tab_button it
    // leaves the handler to its caller, find_frame.
    ui::Div step_button(const Look& l, const char* id, const char* icon)
    {
        const auto& [t, sz] = l;
        return ui::div()
            .id(id)
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .size(sz(22))
            .rounded(sz(5))
            .cursor_pointer()
            .bg(col(t.interaction.hover_background))
            .child(components::icon(l, icon, t.foreground.secondary, 12));
    }

    // Heads a group in both the Snippets and the History list. The colour is a hex string parsed
    // here, and count is whatever total the caller passes, not the number of rows drawn. The line
    // takes 32 of the column, 26 of height plus 6 of top margin, so any code that reckons list
    // heights has to count both.
    ui::Div section_label(
        const Look& l, std::string_view label, std::string_view colour, std::size_t count)
    {
        const auto& [t, sz] = l;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(7))
            .h(sz(26))
            .mt(sz(6))
            .child(ui::div().flex_none().size(sz(7)).rounded_full().bg(col(hex(colour))))
            .child(ui::div()
                       .text_size(sz(11))
                       .font_weight(600)
                       .text_color(col(t.foreground.secondary))
                       .truncate()
                       .child(ui::text(tarvo_base::text::printable(label))))
            .child(ui::div()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(10.5f))
                       .text_color(col(t.foreground.placeholder))
                       .child(ui::text(std::to_string(count))));
    }

    // The single-line text shared by the history and theme rows. It is cut with truncate and
    // cleaned for display only: a caller that needs the exact text in a handler must capture the
    // original itself, as render_history does with its command.
    ui::Div row_text(const Look& l, const std::string& text)
    {
        const auto& [t, sz] = l;
        return ui::div()
            .text_size(sz(12.5f))
            .text_color(col(t.foreground.primary))
            .truncate()
            .child(ui::text(tarvo_base::text::printable(text)));
    }

    /// A filter input with its search icon, in the tab's margins.
    ui::Div filter_field(const Look& l, const ui::Entity<components::TextInput>& input)
    {
        const auto& [t, sz] = l;
        return ui::div().px(sz(10)).child(components::input_frame(l, input,
            ui::into_element(
                components::icon(l, "icons/search.svg", t.foreground.placeholder, 13))));
    }

    // The message a list shows in place of rows. Its side padding of 9 matches that of the snippet
    // and history rows, so the text starts where their text would.
    ui::Div empty_line(const Look& l, const std::string& text)
    {
        return ui::div().pt(l.sz(14)).px(l.sz(9)).child(components::caption(l, text));
    }

    // The input frame around the find field: its look, and its ring while the field has the
    // keys; the status and the step buttons sit inside it after the field.
    ui::Div find_frame(const Look& l, const ToolsData& d, const ToolsActions& a)
    {
        const auto& [t, sz] = l;
        auto frame
            = ui::div()
                  .id("side_find_frame")
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(8))
                  .min_h(sz(32))
                  .px(sz(10))
                  .rounded(sz(8))
                  .text_size(sz(13))
                  .bg(col(t.surface.input))
                  .border(1)
                  .border_color(col(t.stroke.control))
                  .focus_when(
                      [input = d.find_input](const ui::Window& w, const ui::App& app) {
                          // Focus is asked of the window whenever the predicate runs, through a
                          // captured copy of the input's handle. The ring therefore needs no flag
                          // in ToolsData that could fall behind the real focus.
                          return w.is_focused(input.read(app).focus_handle);
                      },
                      components::focus_ring(t))
                  .text_color(col(t.foreground.primary))
                  .child(components::icon(l, "icons/search.svg", t.foreground.placeholder, 13))
                  .child(ui::div()
                             .id("side_find")
                             .flex_1()
                             .min_w(0)
                             .h_full()
                             .child(ui::AnyView(d.find_input)));
        // Calling child changes frame in place, which is why its result can be dropped here. The
        // order of the calls is the order on screen: field, then status, then the two step
        // buttons. Without a status the buttons follow the field directly, and a search that found
        // nothing shows its status in the warning colour.
        if (d.find_status)
            frame.child(
                ui::div()
                    .id("side_find_status")
                    .flex_none()
                    .font_family(components::MONO_FAMILY)
                    .text_size(sz(11))
                    .text_color(col(d.found ? t.foreground.secondary : t.status.warning.foreground))
                    .child(ui::text(*d.find_status)));
        // Makes one step button with its handler. The direction is captured by value, so the two
        // buttons share this code and differ in the sign they hand to step_find: -1 for the
        // previous match, +1 for the next.
        auto step = [&](const char* id, const char* icon, int direction) {
            return step_button(l, id, icon)
                .on_click(
                    [f = a.step_find, direction](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        if (f)
                            f(direction, app);
                    });
        };
        // Both buttons are added whether or not there is a status or a match, so step_find has to
        // cope with being called when there is nothing to step through.
        frame.child(step("side_find_previous", "icons/chevron_up.svg", -1));
        frame.child(step("side_find_next", "icons/chevron_down.svg", +1));
        return frame;
    }

    // The small menu under the autocomplete switch. The two options look alike and do not mark the
    // setting in force; that is shown by the switch's own text. Choosing one calls
    // set_autocomplete and nothing else, so closing the menu after a choice is up to that
    // callback.
    ui::Div autocomplete_menu(const Look& l, const ToolsActions& a)
    {
        const auto& [t, sz] = l;
        // The menu's fill, border and option hover are fixed pairs picked by this flag, not fields
        // of the theme. The popup repeats the same fill and border pair, and the BETA mark and the
        // popup's key badge repeat the border, so a change of these colours has to be made in all
        // four places.
        const bool dark = t.dark;
        auto option = [&](const char* label, bool value) {
            // Both options share one id name, so the number keeps them apart: 1 for Enabled and 0
            // for Disabled.
            return ui::div()
                .id(ui::ElementId("side_ac_option", value ? 1 : 0))
                .flex()
                .items_center()
                .justify_center()
                .h(sz(30))
                .rounded(sz(7))
                .cursor_pointer()
                .text_size(sz(12.5f))
                .font_weight(500)
                .text_color(col(t.foreground.primary))
                .bg(col(t.interaction.hover_background))
                .hover([bg = col(hex(dark ? "#3560a3" : "#2283e8"))](
                           ui::Style& st) { st.bg(bg).text_color(ui::rgb(0xffffff)); })
                .child(ui::text(label))
                .on_click([set = a.set_autocomplete, value](
                              const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (set)
                        set(value, app);
                });
        };
        auto menu = ui::div()
                        .id("side_ac_menu")
                        .flex()
                        .flex_col()
                        .gap(sz(7))
                        .p(sz(7))
                        .w(sz(240))
                        .rounded(sz(9))
                        .bg(col(hex(dark ? "#111820" : "#ffffff")))
                        .border(1)
                        .border_color(col(hex(dark ? "#3a4450" : "#bcc2ca")))
                        .shadow(components::large_shadow())
                        .child(ui::div()
                                   .text_size(sz(12.5f))
                                   .font_weight(600)
                                   .text_color(col(t.foreground.emphasis))
                                   .child(ui::text("Autocomplete")))
                        .child(ui::div()
                                   .text_size(sz(12))
                                   .line_height(sz(18))
                                   .text_color(col(t.foreground.secondary))
                                   .child(ui::text("Suggests your snippets and command history as "
                                                   "you type in the terminal. Press \u2193 to "
                                                   "choose one, Return to insert it; the key is "
                                                   "in Shortcuts.")))
                        .child(option("Enabled", true))
                        .child(option("Disabled", false));
        // A press outside the menu asks for it to close. The menu cannot hide itself: it goes when
        // the caller next builds the panel with menu_open false.
        menu.on_mouse_down_out(
            [close = a.close_menu](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                if (close)
                    close(app);
            });
        return menu;
    }

    // The block above the snippet filter: the find field, the autocomplete line and, while open,
    // the menu. The menu is a child of this block so that it can be placed against it, though it
    // hangs out over what follows.
    ui::AnyElement render_tools(const Look& l, const ToolsData& d, const ToolsActions& a)
    {
        const auto& [t, sz] = l;
        const bool dark = t.dark;
        auto ac_switch
            = ui::div()
                  .id("side_ac_switch")
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(5))
                  .h(sz(24))
                  .px(sz(6))
                  .rounded(sz(6))
                  .cursor_pointer()
                  .text_size(sz(12))
                  .hover([bg = col(t.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
                  .text_color(
                      col(d.autocomplete ? t.status.success.foreground : t.foreground.secondary))
                  .child(ui::text(d.autocomplete ? "Enabled" : "Disabled"))
                  .child(components::icon(l, "icons/chevron_down.svg", t.foreground.secondary, 10))
                  .on_click(click(a.toggle_menu));
        // The empty flexible div between the BETA mark and the switch takes up the free width and
        // so pushes the switch to the right edge.
        auto ac_row = ui::div()
                          .flex()
                          .flex_row()
                          .items_center()
                          .gap(sz(8))
                          .child(ui::div()
                                     .text_size(sz(12.5f))
                                     .text_color(col(t.foreground.primary))
                                     .child(ui::text("Autocomplete")))
                          .child(ui::div()
                                     .px(sz(5))
                                     .py(sz(1))
                                     .rounded(sz(4))
                                     .border(1)
                                     .border_color(col(hex(dark ? "#3a4450" : "#bcc2ca")))
                                     .text_size(sz(9.5f))
                                     .font_weight(600)
                                     .text_color(col(t.foreground.secondary))
                                     .child(ui::text("BETA")))
                          .child(ui::div().flex_1())
                          .child(std::move(ac_switch));
        // The relative position makes this box the origin for the menu's absolute top and right.
        // Without it the menu would be placed against some element further out.
        auto box = ui::div()
                       .relative()
                       .flex()
                       .flex_col()
                       .flex_none()
                       .gap(sz(10))
                       .p(sz(10))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .child(find_frame(l, d, a))
                       .child(std::move(ac_row));
        // The top of 84 follows from the box above: 10 of padding, 32 for the find field, a gap of
        // 10 and 24 for the switch make 76, which leaves 8 between the switch and the menu. It
        // must be changed along with any of these. The menu reaches below the box, over the filter
        // and the list that come later in the tree, hence the deferred.
        if (d.menu_open)
            box.child(ui::deferred(
                ui::div().absolute().top(sz(84)).right(sz(12)).child(autocomplete_menu(l, a))));
        return ui::into_element(std::move(box));
    }

    // One snippet with its name over its first line. The height is the fixed SNIPPET_ROW_HEIGHT
    // and both texts are truncated, so a long name cannot make a row taller and upset a list whose
    // spacers are reckoned from row heights. The handler captures the snippet's id instead of the
    // row, since the row belongs to the caller's data and may be gone by the time of the click.
    ui::Div snippet_row(const Look& l, const SnippetRow& row, std::int64_t id, bool selected,
        const std::function<void(tarvo_core::model::SnippetId, ui::App&)>& paste)
    {
        const auto& [t, sz] = l;
        const ui::Hsla selected_fill = col(hex(t.dark ? "#141d27" : "#e6effc"));
        return ui::div()
            .id(ui::ElementId("side_snippet", id))
            .flex()
            .flex_col()
            .flex_none()
            .h(sz(SNIPPET_ROW_HEIGHT))
            .gap(sz(2))
            .px(sz(9))
            .py(sz(6))
            .rounded(sz(7))
            .cursor_pointer()
            .when(selected, [&](ui::Div d) { return d.bg(selected_fill); })
            .hover([bg = col(t.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
            .child(ui::div()
                       .text_size(sz(12.5f))
                       .text_color(col(t.foreground.primary))
                       .truncate()
                       .child(ui::text(tarvo_base::text::printable(row.name))))
            .child(ui::div()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11))
                       .text_color(col(t.foreground.secondary))
                       .truncate()
                       .child(ui::text(tarvo_base::text::printable(row.first_line))))
            .on_click([paste, snippet = row.id](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                // Calling an empty std::function throws, so a list built without a paste action
                // simply ignores the click.
                if (paste)
                    paste(snippet, app);
            });
    }

    /// The popup's row `i`: its glyph, the label with the typed part marked, the key when
    /// selected.
    ui::Div popup_row(const Look& l, const PopupData& d, std::size_t i,
        const std::function<void(std::size_t, ui::App&)>& insert)
    {
        const auto& [t, sz] = l;
        const bool dark = t.dark;
        const auto& item = d.items[i];
        // An empty selection equals no index, so as long as nothing is chosen no row gets the fill
        // or the key badge.
        const bool selected = d.selected == i;
        // Selection and hover share this fill. A row under the pointer can therefore look like the
        // selected one, and the key badge is what tells them apart.
        const ui::Hsla fill = dark ? col(hex("#1d252f")) : col(t.interaction.hover_background);
        // The fixed width of 16 keeps the labels in one column, whether the row shows the braces
        // of a snippet or the narrower history icon.
        auto glyph = ui::div().flex().flex_none().items_center().justify_center().w(sz(16));
        if (item.snippet)
            glyph.child(ui::div()
                            .text_size(sz(12))
                            .font_weight(600)
                            .text_color(col(t.status.success.foreground))
                            .child(ui::text("{}")));
        else
            glyph.child(components::icon(l, "icons/history.svg", t.foreground.secondary, 13));
        // The label is made printable before it is split, so the three pieces need no further
        // cleaning and belong to the text really shown. With the pieces "git ", "stat" and "us",
        // the row reads "git status" with "stat" marked.
        const auto h = sn::highlight(tarvo_base::text::printable(item.label), d.query);
        auto label = ui::div()
                         .flex()
                         .flex_row()
                         .flex_1()
                         .min_w(0)
                         .font_family(components::MONO_FAMILY)
                         .text_size(sz(12))
                         .text_color(col(t.foreground.primary))
                         .whitespace_nowrap();
        // Empty pieces are left out. The first two keep their full width and the last alone may
        // shrink, so a label too long for the row loses its tail before the marked part suffers.
        if (!h.before.empty())
            label.child(ui::div().flex_none().child(ui::text(h.before)));
        if (!h.match.empty())
            label.child(ui::div()
                            .flex_none()
                            .rounded(sz(2))
                            .bg(col(t.status.success.background))
                            .text_color(col(t.foreground.emphasis))
                            .child(ui::text(h.match)));
        if (!h.after.empty())
            label.child(ui::div().min_w(0).truncate().child(ui::text(h.after)));
        auto r = ui::div()
                     .id(ui::ElementId("term_ac_row", std::int64_t(i)))
                     .flex()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .gap(sz(9))
                     .h(sz(28))
                     .px(sz(8))
                     .rounded(sz(5))
                     .cursor_pointer()
                     .when(selected, [&](ui::Div dv) { return dv.bg(fill); })
                     .hover([fill](ui::Style& st) { st.bg(fill); })
                     .child(std::move(glyph))
                     .child(std::move(label));
        // Added after the label, which takes the free width, so the badge sits at the right end of
        // the row. It names the key that inserts this row.
        if (selected)
            r.child(ui::div()
                        .flex_none()
                        .px(sz(5))
                        .py(sz(1))
                        .rounded(sz(4))
                        .border(1)
                        .border_color(col(hex(dark ? "#3a4450" : "#bcc2ca")))
                        .text_size(sz(11))
                        .text_color(col(t.foreground.secondary))
                        .child(ui::text(d.key_label)));
        // Acts on the press, without waiting for a full click. The event is stopped first, even if
        // there is no insert action, so that the terminal under the popup does not handle the same
        // press as its own.
        r.on_mouse_down(ui::MouseButton::Left,
            [insert, i](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                app.stop_propagation();
                if (insert)
                    insert(i, app);
            });
        return r;
    }

} // namespace

// An empty column to which the caller adds the header and the body of the shown tab, which is why
// it comes back as a Div. The width is fixed and may not shrink, and the minimum height of 0 lets
// a long list scroll inside the panel instead of stretching it.
ui::Div render_frame(const Look& l)
{
    const auto& [t, sz] = l;
    return ui::div()
        .id("side_panel")
        .flex()
        .flex_col()
        .flex_none()
        .w(sz(300))
        .min_h(0)
        .bg(col(t.surface.panel))
        .border_l(1)
        .border_color(col(t.stroke.default_));
}

// The row of tab buttons on the left and the subject, a coloured dot with a label, on the right.
// It keeps no record of the shown tab: d.tab decides which button is marked, and a click reports
// the wanted tab through show_tab, also when that tab is already shown.
ui::Div render_header(
    const Look& l, const HeaderData& d, const std::function<void(SidePanelTab, ui::App&)>& show_tab)
{
    const auto& [t, sz] = l;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(2))
                      .h(sz(44))
                      .px(sz(10))
                      .border_b(1)
                      .border_color(col(t.stroke.default_));
    struct Button {
        const char* id;
        const char* icon;
        SidePanelTab tab;
    };
    // The order here is the order on screen. The Button values live just for this loop, so the
    // handler copies the tab out of b; the id and icon point to string literals and stay valid.
    for (const Button& b :
        { Button { "side_tab_snippets", "icons/braces.svg", SidePanelTab::Snippets },
            Button { "side_tab_history", "icons/history.svg", SidePanelTab::History },
            Button { "side_tab_theme", "icons/palette.svg", SidePanelTab::Theme } })
        header.child(
            tab_button(l, b.id, b.icon, d.tab == b.tab)
                .on_click([show_tab, to = b.tab](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (show_tab)
                        show_tab(to, app);
                }));
    // Takes up the free width, so the subject is pushed to the right edge.
    header.child(ui::div().flex_1());
    // The group and its label may shrink while the dot may not, so a long name is cut at its end
    // and neither the dot nor the tab buttons lose room.
    header.child(ui::div()
                     .id("side_subject")
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(6))
                     .min_w(0)
                     .text_size(sz(12))
                     .text_color(col(t.foreground.secondary))
                     .child(ui::div()
                                .id("side_subject_dot")
                                .flex_none()
                                .size(sz(8))
                                .rounded_full()
                                .bg(col(hex(d.subject.colour))))
                     .child(ui::div().min_w(0).truncate().child(
                         ui::text(tarvo_base::text::printable(d.subject.label)))));
    return header;
}

// The Snippets body: tools, filter, hint and list. What the list draws is decided by d.pieces,
// from top to bottom, while d.sections holds the content the pieces point into. The indices are
// used unchecked, so both must come from the same gathering of data; pieces kept from an earlier
// filter could point past the end of a section.
ui::AnyElement render_snippets(const Look& l, const SnippetsData& d, const SnippetsActions& a)
{
    const auto& [t, sz] = l;
    auto list = components::scroll_column("side_snippets").flex_col().px(sz(8)).pb(sz(10));
    // The scroll handle is optional. With one, the caller can follow the list's position, which it
    // needs if the pieces are to depend on what is in view.
    if (d.scroll)
        list.track_scroll(d.scroll);
    for (const sp::ListPiece& p : d.pieces) {
        switch (p.kind) {
        case sp::ListPiece::Kind::Spacer:
            // Blank height in place of rows. The value is used as given, without the sz applied to
            // the row height, so whoever builds the pieces must supply it in the unit that h
            // takes.
            list.child(ui::div().flex_none().h(p.height));
            break;
        case sp::ListPiece::Kind::Header: {
            const auto& sec = d.sections[p.section];
            // The count is that of the whole section, so it stays right even when the pieces
            // include just some of its rows.
            list.child(section_label(l, sec.label, sec.colour, sec.rows.size()));
            break;
        }
        case sp::ListPiece::Kind::Row:
            // The id joins both indices, so section 2, row 15 becomes 2015. Ids stay distinct
            // while a section before the last holds at most 1000 rows, as row 1000 of section 0
            // would give the same number as row 0 of section 1. The selection is compared with
            // p.flat, not with this id.
            list.child(snippet_row(l, d.sections[p.section].rows[p.row],
                std::int64_t(1000 * p.section + p.row), d.selected == p.flat, a.paste));
            break;
        }
    }
    // The message does not depend on the pieces: it is drawn whenever it is set, below anything
    // already in the list, so the caller sets it when there are no rows to show.
    if (d.empty)
        list.child(empty_line(l, *d.empty));
    // The body fills the height left under the header. The minimum height of 0 lets it become
    // smaller than its content, so the list scrolls while the tools, filter and hint stay in
    // place.
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .gap(sz(8))
                                .child(render_tools(l, d.tools, a.tools))
                                .child(filter_field(l, d.filter))
                                .child(ui::div().px(sz(10)).child(components::caption(
                                    l, "Click to paste into the prompt. Return runs it.")))
                                .child(std::move(list)));
}

// The History body. Unlike the snippets it has no pieces: each command handed in becomes an
// element, so the cost of a build grows with the length of the history and any limit has to be set
// by the caller.
ui::AnyElement render_history(const Look& l, const HistoryData& d,
    const std::function<void(const std::string&, ui::App&)>& paste)
{
    const auto& [t, sz] = l;
    auto list = components::scroll_column("side_history").flex_col().px(sz(8)).pb(sz(10));
    if (d.empty)
        list.child(empty_line(l, *d.empty));
    for (const HistorySection& sec : d.sections) {
        // History sections carry no colour of their own, so they share the plain one.
        list.child(section_label(l, sec.title, sp::PLAIN_COLOUR, sec.commands.size()));
        for (std::size_t i = 0; i < sec.commands.size(); ++i) {
            const std::string& command = sec.commands[i];
            // The id pairs the section's own id with the row index, so two sections need different
            // ids for their first rows to be told apart. The handler keeps a full copy of the
            // command: the row shows a cleaned and shortened form, but the paste gets the original
            // text.
            list.child(
                ui::div()
                    .id(ui::ElementId(sec.id, std::int64_t(i)))
                    .flex()
                    .flex_col()
                    .gap(sz(2))
                    .px(sz(9))
                    .py(sz(6))
                    .rounded(sz(7))
                    .cursor_pointer()
                    .hover([bg = col(t.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
                    .child(row_text(l, command))
                    .on_click([paste, command](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        if (paste)
                            paste(command, app);
                    }));
        }
    }
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .gap(sz(8))
                                .pt(sz(10))
                                .child(filter_field(l, d.filter))
                                .child(ui::div().px(sz(10)).child(components::caption(
                                    l, "Click to paste a command into the prompt.")))
                                .child(std::move(list)));
}

// The Theme body: a card with the theme in force and where it comes from, a button to keep it on
// the host when that is offered, and the list of themes to choose from. The card and button stay
// in place while the list scrolls.
ui::AnyElement render_theme(const Look& l, const ThemeData& d, const ThemeActions& a)
{
    const auto& [t, sz] = l;
    // Dereferenced without a test, so the caller must always supply a current theme, even when
    // d.themes is empty.
    const auto& current = *d.current;
    auto top = ui::div().flex().flex_col().flex_none().gap(sz(10)).px(sz(10)).pt(sz(10)).child(
        ui::div()
            .id("side_theme_current")
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(10))
            .p(sz(10))
            .rounded(sz(9))
            .bg(col(t.surface.raised))
            .border(1)
            .border_color(col(t.stroke.default_))
            .child(components::theme_swatch(l, current))
            .child(ui::div()
                       .flex()
                       .flex_col()
                       .gap(sz(2))
                       .min_w(0)
                       .child(ui::div()
                                  .text_size(sz(13))
                                  .font_weight(500)
                                  .text_color(col(t.foreground.emphasis))
                                  .child(ui::text(std::string(current.name))))
                       .child(components::caption(l, d.source))));
    // The offer is the button's own text, and its presence is what makes the button appear. The
    // decision whether saving on the host makes sense is thus made by whoever fills ThemeData.
    if (d.offer) {
        const auto tints = theme::tints(t);
        top.child(
            ui::div()
                .id("theme_for_host")
                .flex()
                .items_center()
                .justify_center()
                .w_full()
                .min_w(0)
                .py(sz(7))
                .px(sz(12))
                .rounded(sz(8))
                .border(1)
                .cursor_pointer()
                .bg(col(tints.primary_fill))
                .text_color(col(tints.primary_text))
                .border_color(col(tints.primary_border))
                .hover([bg = col(tints.primary_hover)](ui::Style& st) { st.bg(bg); })
                .text_size(sz(12.5f))
                .font_weight(500)
                .child(ui::div().truncate().child(ui::text(tarvo_base::text::printable(*d.offer))))
                .on_click(click(a.save_on_host)));
    }
    auto list = components::scroll_column("side_themes").flex_col().px(sz(8)).pb(sz(10));
    for (std::size_t i = 0; i < d.themes.size(); ++i) {
        const auto& th = d.themes[i];
        // Compared by id, so the mark is right even if d.current and the list hold separate copies
        // of the same theme. If the current theme is not in the list, no row is marked.
        const bool chosen = th.id == current.id;
        auto r
            = ui::div()
                  .id(ui::ElementId("side_theme", std::int64_t(i)))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(10))
                  .px(sz(9))
                  .py(sz(6))
                  .rounded(sz(7))
                  .cursor_pointer()
                  .when(chosen,
                      [&](ui::Div dv) { return dv.bg(col(t.interaction.selected_background)); })
                  .hover([bg = col(t.interaction.hover_background)](ui::Style& st) { st.bg(bg); })
                  .child(components::theme_swatch(l, th))
                  .child(ui::div()
                             .flex()
                             .flex_col()
                             .flex_1()
                             .min_w(0)
                             .child(row_text(l, std::string(th.name)))
                             .child(components::caption(l, th.source)));
        if (chosen)
            r.child(components::icon(l, "icons/check.svg", t.accent.foreground, 13));
        // The id is copied into a string of its own, so the handler does not depend on the theme
        // list after the build. The row already chosen keeps its handler too, so choose may be
        // called with the current id.
        list.child(std::move(r).on_click([choose = a.choose, id = std::string(th.id)](
                                             const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (choose)
                choose(id, app);
        }));
    }
    return ui::into_element(ui::div()
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(0)
                                .gap(sz(8))
                                .child(std::move(top))
                                .child(std::move(list)));
}

// The autocomplete popup: the typed text on top, then the rows, a preview of the selected one and
// a line of key hints. It handles the mouse on its rows alone; the query is drawn as plain text,
// not as an input, and the hinted keys have to be dealt with by the terminal's key handling.
ui::AnyElement render_popup(
    const Look& l, const PopupData& d, const std::function<void(std::size_t, ui::App&)>& insert)
{
    const auto& [t, sz] = l;
    const bool dark = t.dark;
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(8))
                      .h(sz(32))
                      .px(sz(10))
                      .bg(col(t.surface.input))
                      .border_b(1)
                      .border_color(col(t.stroke.default_))
                      .child(components::icon(l, "icons/search.svg", t.foreground.placeholder, 12))
                      .child(ui::div()
                                 .flex_1()
                                 .min_w(0)
                                 .truncate()
                                 .text_size(sz(12.5f))
                                 .text_color(col(t.foreground.primary))
                                 .child(ui::text(tarvo_base::text::printable(d.query))))
                      .child(components::caption(l, "Esc back"));
    // Five rows fit: 5 times 28 plus twice the padding of 4 is 148, within 156. A sixth would need
    // 176 and be cut off, because the list hides its overflow and does not scroll. The limit must
    // grow with the row height or the number of items passed in.
    auto list = ui::div().flex().flex_col().p(sz(4)).max_h(sz(156)).overflow_hidden();
    for (std::size_t i = 0; i < d.items.size(); ++i)
        list.child(popup_row(l, d, i, insert));
    auto popup = ui::div()
                     .id("term_ac")
                     .flex()
                     .flex_col()
                     .w(sz(320))
                     .rounded(sz(8))
                     .overflow_hidden()
                     .bg(col(hex(dark ? "#111820" : "#ffffff")))
                     .border(1)
                     .border_color(col(hex(dark ? "#3a4450" : "#bcc2ca")))
                     .shadow(components::large_shadow())
                     .child(std::move(header))
                     .child(std::move(list));
    // The preview needs both the flag and a selection. The index is not checked again, so it must
    // lie within d.items; a selection kept while the items shrink has to be adjusted before this
    // call. It shows the item's text, where the row shows its label, and is cut at a height of 84.
    if (d.preview && d.selected)
        popup.child(ui::div()
                        .px(sz(10))
                        .py(sz(8))
                        .max_h(sz(84))
                        .overflow_hidden()
                        .border_t(1)
                        .border_color(col(t.stroke.default_))
                        .font_family(components::MONO_FAMILY)
                        .text_size(sz(12))
                        .italic()
                        .text_color(col(t.foreground.secondary))
                        .child(ui::text(d.items[*d.selected].text)));
    auto footer_text = [&](std::string text) {
        return ui::div()
            .text_size(sz(11))
            .text_color(col(t.foreground.placeholder))
            .child(ui::text(std::move(text)));
    };
    // The footer takes the same key_label as the badge on the selected row, so a changed shortcut
    // shows in both. With the label "Tab" it reads "Tab insert".
    popup.child(ui::div()
                    .flex()
                    .flex_row()
                    .gap(sz(14))
                    .px(sz(10))
                    .py(sz(6))
                    .border_t(1)
                    .border_color(col(t.stroke.default_))
                    .child(footer_text("\u2191\u2193 choose"))
                    .child(footer_text(d.key_label + " insert"))
                    .child(footer_text("Esc close")));
    // The place is used as given, without sz, and counts from the nearest positioned element
    // around the popup, so the caller has to compute it for that box. Being deferred, the popup
    // lies over the terminal and takes no room in its layout.
    return ui::into_element(ui::deferred(
        ui::div().absolute().left(d.place.left).top(d.place.top).child(std::move(popup))));
}

} // namespace tarvo_ui::view::side_panel
