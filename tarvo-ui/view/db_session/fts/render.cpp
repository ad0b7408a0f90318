// The search dialog's builders: the tables column, the search row with the mode menu, the
// options, the status bar, the statement preview and the footer.

#include "tarvo-ui/view/db_session/fts/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-db/syntax/syntax.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/dialog_parts.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::fts {

namespace df = tarvo_state::db_fts;
using components::click;
using components::col;
using components::Look;

namespace {

    using components::stop_press;

    // Binds a fixed value to a two-argument action, which turns it into a plain click handler. T
    // is deduced from both arguments and the two must agree. The table rows therefore name T as
    // `const std::string&` themselves: `flip_table` would give that type, but the row's name plain
    // `std::string`. With the modes and the booleans both sides agree and T can be left out.
    template <class T>
    components::ClickHandler click_with(const std::function<void(ui::App&, T)>& action, T value)
    {
        // Both captures are copies. Even with T a reference, `value` is captured as a string of
        // its own, so the handler does not depend on the `FtsTableRow` it was made from, which may
        // be gone by the time of the click. An action left unset makes the click do nothing, where
        // calling an empty `std::function` would throw.
        return [action, value](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (action)
                action(app, value);
        };
    }

    // Has no click handler of its own: the row around it takes the click, so the whole row is the
    // target. The ticked box is filled and the unticked one bordered, but both measure 16, so
    // ticking does not shift the text beside it.
    ui::Div box(const Look& look, bool ticked)
    {
        const auto& [t, sz] = look;
        auto b = ui::div().flex().flex_none().items_center().justify_center().size(sz(16)).rounded(
            sz(4));
        if (ticked)
            return std::move(b)
                .bg(col(t.accent.foreground))
                .child(
                    components::icon(look, "icons/check.svg", col(theme::tints(t).on_accent), 11));
        return std::move(b).border(1).border_color(col(t.stroke.control));
    }

    ui::Div label(const Look& look, std::string text, float size = 12.5F)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex_none()
            .text_size(sz(size))
            .text_color(col(t.foreground.secondary))
            .child(std::move(text));
    }

    // A preview line is drawn up to this many characters: a pasted term of a megabyte would
    // otherwise be coloured and shaped, once per column, on every frame.
    constexpr std::size_t PREVIEW_CHARS = 2000;

    // One line of the statement preview, coloured by the engine's syntax spans.
    ui::Div preview_line(const Look& look, const FtsData& d, std::string_view whole)
    {
        // The cut comes before the syntax pass, so colouring and shaping both work on the short
        // text. The cap counts characters while the check below compares bytes: a cut line is
        // shorter in bytes whatever characters it holds, and only then gets the ellipsis. A line
        // of 2000 characters stays as it is, one of 2001 shows 2000 and the ellipsis.
        std::string line(tarvo_base::text::first_chars(whole, PREVIEW_CHARS));
        if (line.size() < whole.size())
            line += "\u2026";
        const auto& sz = look.sz;
        auto row = ui::div().flex().flex_row().h(sz(21)).flex_none().whitespace_nowrap();
        // An empty line still returns the row with its height of 21, so blank lines keep their
        // space in the preview.
        if (line.empty())
            return row;
        // `at` is the offset up to which the line has been drawn. `plain` fills the gap from there
        // to the next span, the span is drawn, and `at` moves to its end, so the pieces add up to
        // the whole line. For "SELECT 1" with spans 0 to 6 and 7 to 8: nothing before 0, "SELECT"
        // coloured, the blank at 6 plain, "1" coloured, and nothing left for the closing call.
        std::size_t at = 0;
        auto plain = [&](std::size_t to) {
            if (to > at)
                row.child(ui::div().child(tarvo_base::text::printable(line.substr(at, to - at))));
        };
        for (const auto& s : tarvo_db::syntax::spans(d.engine, line)) {
            // A span that begins before `at` would draw text twice, one that ends past the line
            // reaches beyond its text, and an empty one adds nothing. Skipping loses no text: `at`
            // stays where it is, so the next `plain` call draws that part uncoloured.
            if (s.start < at || s.end > line.size() || s.end <= s.start)
                continue;
            plain(s.start);
            // The offsets belong to the raw line, so each piece is cut out first and passed
            // through `printable` afterwards. The other way round, a change in length would shift
            // the text under the spans.
            row.child(
                ui::div()
                    .text_color(ui::to_hsla(theme::hex(tarvo_state::db_tab::highlight_colour(
                        static_cast<std::uint8_t>(s.kind), d.grid))))
                    .child(tarvo_base::text::printable(line.substr(s.start, s.end - s.start))));
            at = s.end;
        }
        plain(line.size());
        return row;
    }

    ui::AnyElement preview(const Look& look, const FtsData& d)
    {
        const auto& sz = look.sz;
        // Text outside the syntax spans keeps the panel's colour.
        auto column = components::scroll_column(ui::ElementId("db_fts_queries"))
                          .flex()
                          .flex_col()
                          .flex_1()
                          .min_h(0)
                          .pt(sz(10))
                          .pb(sz(10))
                          .px(sz(16))
                          .font_family(components::MONO_FAMILY)
                          .text_size(sz(12.5F));
        for (const auto& line : d.preview)
            column.child(preview_line(look, d, line));
        return ui::into_element(std::move(column));
    }

    // The id carries the row's position, but the click passes the table's name, so the action
    // finds the table by name and not by where it is drawn. It gets the raw name; only the drawn
    // one goes through `printable`. The name is the one part that may shrink, so the box, the icon
    // and the column count stay whole.
    ui::Div table_row(
        const Look& look, std::size_t i, const df::FtsTableRow& row, const FtsActions& a)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(ui::ElementId("db_fts_table", static_cast<std::int64_t>(i)))
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(9))
            .h(sz(30))
            .px(sz(8))
            .rounded(sz(6))
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_click(click_with<const std::string&>(a.flip_table, row.name))
            .child(box(look, row.ticked))
            .child(components::icon(look, "icons/db_table.svg", col(t.foreground.secondary), 13))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .overflow_hidden()
                       .whitespace_nowrap()
                       .text_ellipsis()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.primary))
                       .child(tarvo_base::text::printable(row.name)))
            .child(ui::div()
                       .flex_none()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(10.5F))
                       .text_color(col(t.foreground.placeholder))
                       .child(row.columns));
    }

    // A column of fixed width in two parts: the "all tables" row stays put and the list below it
    // scrolls. `min_h(0)` on both the list and the column lets them become smaller than their
    // rows; without it a long list would push the body taller instead of scrolling.
    ui::Div tables_column(const Look& look, const FtsData& d, const FtsActions& a)
    {
        const auto& [t, sz] = look;
        // The box is ticked only when every listed table is: with 12 tables, 11 ticked gives an
        // empty box and "11 of 12". For an empty list 0 equals 0, so the box is drawn ticked
        // beside "0 of 0". The click is a single `flip_all`; which way it goes is up to the
        // action.
        auto all = ui::div()
                       .id("db_fts_all")
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(9))
                       .h(sz(40))
                       .px(sz(14))
                       .cursor_pointer()
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .on_click(click(a.flip_all))
                       .child(box(look, d.ticked == d.tables.size()))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .text_size(sz(12.5F))
                                  .font_weight(600)
                                  .text_color(col(t.foreground.primary))
                                  .child(tarvo_base::text::printable(d.all_label)))
                       .child(label(look, fmt::format("{} of {}", d.ticked, d.tables.size()), 11));
        auto list = components::scroll_column(ui::ElementId("db_fts_tables"))
                        .flex()
                        .flex_col()
                        .flex_1()
                        .min_h(0)
                        .p(sz(6));
        for (std::size_t i = 0; i < d.tables.size(); ++i)
            list.child(table_row(look, i, d.tables[i], a));
        return ui::div()
            .flex()
            .flex_col()
            .flex_none()
            .w(sz(300))
            .min_h(0)
            .border_r(1)
            .border_color(col(t.stroke.default_))
            .child(std::move(all))
            .child(std::move(list));
    }

    // Has one item per entry of `df::MODES`, in that order, so a mode added there shows up here as
    // well. An item calls `set_mode` alone and not `close_mode_menu`; closing the menu after a
    // pick rests with that action.
    ui::Div mode_menu(const Look& look, const FtsData& d, const FtsActions& a)
    {
        const auto& [t, sz] = look;
        auto menu = components::menu_surface(look)
                        .w(sz(180))
                        .on_mouse_down(ui::MouseButton::Left, stop_press)
                        .on_mouse_down_out([close = a.close_mode_menu](const ui::MouseDownEvent&,
                                               ui::Window&, ui::App& app) {
                            if (close)
                                close(app);
                        });
        for (std::size_t i = 0; i < std::size(df::MODES); ++i) {
            const df::FtsMode mode = df::MODES[i];
            auto item
                = ui::div()
                      .id(ui::ElementId("db_fts_mode_item", static_cast<std::int64_t>(i)))
                      .flex()
                      .flex_row()
                      .items_center()
                      .h(sz(32))
                      .px(sz(12))
                      .rounded(sz(6))
                      .cursor_pointer()
                      .text_size(sz(13))
                      .text_color(col(t.foreground.primary))
                      .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                      .on_click(click_with(a.set_mode, mode))
                      .child(ui::div().flex_1().child(df::mode_label(mode)));
            if (mode == d.mode)
                item.child(ui::div().text_size(sz(11)).child("\u2713"));
            menu.child(std::move(item));
        }
        return menu;
    }

    // The mode button (with its menu) and the term.
    ui::Div search_row(const Look& look, const FtsData& d, const FtsActions& a)
    {
        const auto& [t, sz] = look;
        auto mode_button = ui::div()
                               .id("db_fts_mode")
                               .flex()
                               .flex_row()
                               .items_center()
                               .h(sz(34))
                               .px(sz(11))
                               .rounded(sz(8))
                               .bg(col(t.surface.input))
                               .border(1)
                               .border_color(col(t.stroke.control))
                               .flex_none()
                               .gap(sz(8))
                               .cursor_pointer()
                               .on_mouse_down(ui::MouseButton::Left, stop_press)
                               .on_click(click(a.flip_mode_menu))
                               .child(ui::div()
                                          .text_size(sz(12.5F))
                                          .text_color(col(t.foreground.primary))
                                          .child(df::mode_label(d.mode)))
                               .child(components::icon(look, "icons/chevron_down.svg",
                                   col(t.foreground.secondary), 10));
        // The anchor is the positioned parent of the menu. Absolute placement takes the menu out
        // of the row, so opening it moves nothing. Its top of 36 is the button's height of 34 plus
        // a gap of 2, so the two numbers have to change together. `deferred` lets the menu lie
        // over the rows that follow in the column.
        auto anchor = ui::div().relative().flex_none().child(std::move(mode_button));
        if (d.mode_menu_open)
            anchor.child(
                ui::deferred(ui::div().absolute().top(sz(36)).left(0).child(mode_menu(look, d, a)))
                    .priority(3));
        // `d.term` is dereferenced here and `d.limit` in `options_row`, so both must be set before
        // drawing although they default to null. The anchor keeps its size and the term's box
        // takes the width that is left.
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(8))
            .pt(sz(14))
            .px(sz(16))
            .child(std::move(anchor))
            .child(components::input_frame(look, *d.term)
                       .flex_1()
                       .min_w(0)
                       .h(sz(34))
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(13)));
    }

    ui::Div options_row(const Look& look, const FtsData& d, const FtsActions& a)
    {
        const auto& sz = look.sz;
        auto options = ui::div()
                           .flex()
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .gap(sz(10))
                           .pt(sz(12))
                           .pb(sz(10))
                           .px(sz(16));
        options.child(
            check_box(look, "db_fts_case", "Match case", d.match_case, true, click(a.flip_case)));
        // The row's gap of 10 applies on both sides of this empty spacer of 8, which puts 28
        // between two groups and 10 between the parts of one.
        options.child(ui::div().w(sz(8)));
        options.child(label(look, "Search in"));
        // Both segments mirror one boolean, so exactly one is lit. Each click sets a fixed value
        // instead of flipping, so clicking the lit segment asks for the state that is already
        // there.
        options.child(segments(look, "db_fts_scope",
            { { "Text columns", std::nullopt, !d.all_columns, click_with(a.set_scope, false) },
                { "All columns", std::nullopt, d.all_columns, click_with(a.set_scope, true) } },
            26));
        options.child(ui::div().w(sz(8)));
        options.child(label(look, "Show first"));
        options.child(components::input_frame(look, *d.limit)
                          .flex_none()
                          .w(sz(52))
                          .h(sz(30))
                          .px(sz(8))
                          .rounded(sz(7))
                          .font_family(components::MONO_FAMILY)
                          .text_size(sz(12.5F)));
        options.child(label(look, "matches per table"));
        return options;
    }

    // The status text is cut with an ellipsis so that the switch at the right keeps its full
    // width. While `hits` holds no value, the Results segment has no badge.
    ui::Div status_bar(const Look& look, const FtsData& d, const FtsActions& a)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .h(sz(36))
            .px(sz(16))
            .border_t(1)
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(ui::div()
                       .id("db_fts_status")
                       .flex_1()
                       .min_w(0)
                       .overflow_hidden()
                       .whitespace_nowrap()
                       .text_ellipsis()
                       .text_size(sz(11.5F))
                       .text_color(col(d.found ? tints.success_text : t.foreground.secondary))
                       .child(d.status))
            .child(segments(look, "db_fts_view",
                { { "Queries", std::nullopt, !d.show_results, click_with(a.show_results, false) },
                    { "Results", d.hits, d.show_results, click_with(a.show_results, true) } },
                22));
    }

    ui::Div search_column(const Look& look, const FtsData& d, const FtsActions& a)
    {
        const auto& [t, sz] = look;
        auto column = ui::div()
                          .flex()
                          .flex_col()
                          .flex_1()
                          .min_w(0)
                          .min_h(0)
                          .child(search_row(look, d, a))
                          .child(options_row(look, d, a))
                          .child(status_bar(look, d, a));
        // The bar exists only while `progress` holds a value. It sits between the status bar and
        // the body, so the body moves up by 3 when the column load ends. The outer box is the
        // track, the inner one the part done.
        if (d.progress)
            column.child(
                ui::div()
                    .id("db_fts_progress")
                    .flex()
                    .flex_row()
                    .flex_none()
                    .w_full()
                    .h(sz(3))
                    .bg(col(t.stroke.subtle))
                    .child(
                        ui::div().h_full().w(ui::pct(*d.progress)).bg(col(t.accent.foreground))));
        // Only the chosen body is built, so no statement is coloured while the results show.
        // `d.run` may be null here, which `fts_results` draws as an empty list.
        if (d.show_results)
            column.child(fts_results(look, d.run, a.open_filtered));
        else
            column.child(preview(look, d));
        return column;
    }

    ui::Div header(const Look& look, const FtsData& d, const components::ClickHandler& close)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(10))
            .h(sz(46))
            .pl(sz(16))
            .pr(sz(10))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(components::icon(look, "icons/db_fts.svg", col(t.foreground.secondary), 15))
            .child(ui::div()
                       .flex_none()
                       .text_size(sz(13.5F))
                       .font_weight(600)
                       .text_color(col(t.foreground.primary))
                       .child("Full-text search"))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .overflow_hidden()
                       .whitespace_nowrap()
                       .text_ellipsis()
                       .text_size(sz(12))
                       .text_color(col(t.foreground.secondary))
                       .child("in " + tarvo_base::text::printable(d.connection)))
            .child(ui::div()
                       .flex_none()
                       .text_size(sz(11))
                       .text_color(col(t.foreground.placeholder))
                       .child(d.chord))
            .child(ui::div()
                       .id("db_fts_close")
                       .flex()
                       .flex_none()
                       .items_center()
                       .justify_center()
                       .size(sz(28))
                       .rounded(sz(7))
                       .cursor_pointer()
                       .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                       .on_mouse_down(ui::MouseButton::Left, stop_press)
                       .on_click(close)
                       .child(components::icon(
                           look, "icons/close.svg", col(t.foreground.secondary), 12)));
    }

} // namespace

// Builds the dialog anew from `d` and `a` and keeps nothing between calls, so whatever is to
// change on screen has to change in the caller's data first. `min_h(0)` keeps the body within the
// dialog's height, which the scrolling lists inside it rely on.
ui::AnyElement fts_dialog(const Look& look, const FtsData& d, const FtsActions& a)
{
    const auto& t = look.theme;
    auto close = click(a.close);
    auto body = ui::div()
                    .flex()
                    .flex_row()
                    .flex_1()
                    .min_h(0)
                    .child(tables_column(look, d, a))
                    .child(search_column(look, d, a));
    // While a search runs only the label of the Search button changes. It keeps its action, and a
    // second start is turned away in `db_fts_run`, not here.
    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_fts_console", .label = "Open SQL in console",
                    .on_click = click(a.console) },
                { .id = "db_fts_cancel", .label = "Cancel", .on_click = close },
                { .id = "db_fts_run", .label = d.running ? "Searching\u2026" : "Search",
                    .kind = components::FooterButtonKind::Primary, .on_click = click(a.search), .hint = "\u21b5" },
            },
            .message = components::FooterMessage { .text = "Matches open as a filtered table.",
                .colour = col(t.foreground.secondary), .size = 12 },
        });
    return dialog_shell(look, "db_fts", 1120, 660, header(look, d, close), std::move(body),
        std::move(footer), std::move(close));
}

} // namespace tarvo_ui::view::db_session::fts
