// The drawing of the results grid's popups: the column menu, the page-size menu and the
// value-filter popup with its list of values (only the rows in view are built).

#include "tarvo-ui/view/db_session/grid/popups.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/components/tick_list.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::grid {

namespace {

    using components::col;
    using components::Look;

    // Builds the grid's three popups as element trees from a data struct and a set of action
    // callbacks, and holds no state of its own. Each public function starts with popup() for the
    // surface, fills it with a caption and rows, and ends in place(), which anchors it at the
    // given point. The column and page menus make their rows with menu_row, while the filter popup
    // has a search box, a list of value_row entries and a footer. Clicks do nothing but run the
    // caller's callbacks, so a tick or a check mark changes only when the popup is built again
    // from new data.
    std::int64_t as_id(std::size_t n)
    {
        return static_cast<std::int64_t>(n);
    }

    // A press inside goes no further; a press outside runs `close`.
    ui::Div popup(const Look& look, float width, PopupAction close)
    {
        return components::menu_surface(look)
            .w(look.sz(width))
            .on_mouse_down(ui::MouseButton::Left,
                [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    // Keeps a press on the menu's own surface from reaching the grid beneath it.
                    app.stop_propagation();
                })
            .on_mouse_down_out([close = std::move(close)](const ui::MouseDownEvent&, ui::Window&,
                                   ui::App& app) { close(app); });
    }

    // Takes the point at 100 % and scales it here: (100, 40) at factor 1.5 becomes (150, 60). With
    // `upward` the point is the popup's bottom left corner and the popup grows up from it. Near a
    // window edge it is pushed back inside with a margin of 8, also scaled. The deferred wrapper
    // draws it over the content around it.
    ui::AnyElement place(ui::Div surface, ui::Point at, float factor, bool upward)
    {
        return ui::into_element(
            ui::deferred(ui::anchored()
                             .position({ at.x * factor, at.y * factor })
                             .anchor(upward ? ui::Corner::BottomLeft : ui::Corner::TopLeft)
                             .fit(ui::Fit::SnapToWindowWithMargin)
                             .snap_margin(8 * factor)
                             .child(std::move(surface)))
                .priority(2));
    }

    // The line stays 1 px at each scale; only the space around it grows.
    ui::AnyElement divider(const Look& look)
    {
        return ui::into_element(
            ui::div().h(ui::px(1)).my(look.sz(2)).bg(col(look.theme.stroke.default_)));
    }

    // The look of a menu row besides its label.
    struct RowLook {
        // Small muted text at the right end of the row, such as "Default"; none leaves the label
        // the full width.
        std::optional<std::string> hint;
        bool checked = false;
        // Only a look: a dimmed row still takes clicks and runs its action.
        float opacity = 1;
        ui::Hsla hover_fill;
        ui::Hsla hover_text;
    };

    // One menu row: the label, an optional hint, a checked look; a click runs the action.
    ui::AnyElement menu_row(
        const Look& look, ui::ElementId id, std::string label, RowLook r, PopupAction action)
    {
        const auto& [t, sz] = look;
        auto row = ui::div()
                       .id(std::move(id))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(12))
                       .h(sz(30))
                       .px(sz(12))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.primary))
                       .hover([fill = r.hover_fill, text = r.hover_text](ui::Style& s) {
                           // The colours are captured by value, since this runs on hover, long
                           // after the RowLook is gone.
                           s.bg(fill);
                           s.text_color(text);
                       })
                       .on_click([action = std::move(action)](
                                     const ui::ClickEvent&, ui::Window&, ui::App& app) {
                           // Stopped before the action runs, so the click is not also taken by an
                           // element beneath the menu.
                           app.stop_propagation();
                           action(app);
                       })
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .child(std::move(label)));
        // The hint does not shrink, while the label may go down to width 0 and is cut with an
        // ellipsis, so a long label cannot push the hint out.
        if (r.hint)
            row.child(ui::div()
                          .flex_none()
                          .text_size(sz(11))
                          .text_color(col(t.foreground.placeholder))
                          .child(std::move(*r.hint)));
        // The row is changed in place and used again below, so the result of the call is not
        // needed; the opacity line works the same way.
        if (r.checked)
            std::move(row).bg(col(t.interaction.selected_background));
        if (r.opacity < 1)
            std::move(row).opacity(r.opacity);
        return ui::into_element(std::move(row));
    }

    // The muted caption at the top of a popup, cut to one line.
    ui::Div caption(const Look& look, std::string text, bool mono)
    {
        // Returned as a Div and not yet as a finished element, so that each popup can add its own
        // vertical padding. The mono font is meant for text such as column names and types.
        const auto& [t, sz] = look;
        auto d = ui::div()
                     .px(sz(10))
                     .text_size(sz(11))
                     .text_color(col(t.foreground.placeholder))
                     .whitespace_nowrap()
                     .overflow_hidden()
                     .text_ellipsis();
        if (mono)
            d.font_family(components::MONO_FAMILY);
        return std::move(d).child(std::move(text));
    }

    // One value of the filter popup: its check box, its text (<null> and (empty) muted) and
    // how many rows hold it.
    ui::AnyElement value_row(const Look& look, const FilterMenuData& d, std::size_t i,
        const std::function<void(ui::App&, const std::optional<std::string>&)>& toggle)
    {
        const auto& tm = look.theme;
        const auto& z = look.sz;
        const ui::Hsla hover
            = tm.dark ? col(theme::hex("#161b22")) : col(tm.interaction.hover_background);
        // The value is optional: no value stands for a database null, which is listed apart from
        // an empty text, each with its own count.
        const auto& [value, count] = d.listed->values[i];
        std::string label;
        ui::Hsla label_colour = col(tm.foreground.primary);
        // Null has to be tested first, because the next branch looks inside the value. The muted
        // colour tells these two labels from a real text that reads "<null>" or "(empty)".
        if (!value) {
            label = "<null>";
            label_colour = col(tm.foreground.placeholder);
        } else if (value->empty()) {
            label = "(empty)";
            label_colour = col(tm.foreground.placeholder);
        } else {
            // Only the label is cut to 200 characters. Ticking uses the full value, so two long
            // values with the same beginning look alike but are ticked separately.
            label = tarvo_base::text::printable(tarvo_base::text::first_chars(*value, 200));
        }
        auto r = components::tick_row(look, ui::ElementId("db_filter_value", as_id(i)),
            d.ticked->contains(value), std::move(label), label_colour, hover)
                     .on_click([toggle, value](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         // The click passes on its own copy of the value and not the row's index,
                         // which could name another value once the list has changed.
                         toggle(app, value);
                     })
                     .child(ui::div()
                                .flex_none()
                                .font_family(components::MONO_FAMILY)
                                .text_size(z(11))
                                .text_color(col(tm.foreground.placeholder))
                                .child(tarvo_state::db_tab::thousands(count)));
        // The cursor's fill is independent of the tick, so a row can show both.
        if (d.cursor == i)
            std::move(r).bg(col(tm.interaction.selected_background));
        return ui::into_element(std::move(r));
    }

    // The values of the filter popup, or "No values match".
    ui::AnyElement value_list(const Look& look, const FilterMenuData& d, const FilterMenuActions& a)
    {
        // The row builder handed to tick_list owns copies of the look, the data and the toggle,
        // because rows are built as they come into view and not during this call.
        const auto& [t, sz] = look;
        const auto& values = d.listed->values;
        // An empty list gets a line of text in its place, so the popup does not look broken when
        // the search finds nothing.
        if (values.empty())
            return ui::into_element(
                ui::div().px(sz(2)).child(ui::div()
                                              .p(sz(8))
                                              .text_size(sz(12))
                                              .text_color(col(t.foreground.secondary))
                                              .child("No values match")));
        // Only the rows in view are built: a column of a large page lists as many values as rows.
        return ui::into_element(components::tick_list(look,
            ui::ElementId("db_filter_values", d.inner), values.size(),
            [look, d, toggle = a.toggle](std::size_t i) { return value_row(look, d, i, toggle); }));
    }

    // The footer of the filter popup: how many values are ticked, and Clear while some are.
    ui::Div filter_footer(const Look& look, const FilterMenuData& d, const FilterMenuActions& a)
    {
        const auto& [t, sz] = look;
        // Counts the ticked set and not the listed rows, so ticks on values the list does not show
        // at the moment are included.
        const std::size_t ticked = d.ticked->size();
        auto footer = components::tick_footer(look).child(
            ui::div()
                .flex_1()
                .text_size(sz(11.5F))
                .text_color(col(t.foreground.secondary))
                .child(ticked == 0
                        ? std::string("Tick values to show only their rows")
                        : fmt::format("{} value{} ticked", ticked, ticked == 1 ? "" : "s")));
        // With nothing ticked the footer holds only its advice line, as there would be nothing to
        // clear.
        if (ticked > 0)
            footer.child(
                components::tick_footer_link(look, ui::ElementId("db_filter_clear", d.inner),
                    "Clear", [clear = a.clear](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        clear(app);
                    }));
        return footer;
    }

} // namespace

// Builds the menu of one column. Copying, hiding and filtering are offered for each column, while
// showing all columns, clearing the filter and sorting depend on the state passed in `d`.
ui::AnyElement column_menu(const Look& look, const ColumnMenuData& d, const ColumnMenuActions& a)
{
    const auto& [t, sz] = look;
    // Shared by all rows of this menu: no hint, no check, full opacity, and a blue hover fill with
    // white text whose shade follows the theme.
    const RowLook row_look { std::nullopt, false, 1,
        col(theme::hex(t.dark ? "#3560a3" : "#2283e8")), col(theme::hex("#ffffff")) };
    // The column number is part of each element id, so the same entry has a different id in
    // another column's menu.
    auto row = [&](const char* element, std::string label, const PopupAction& action) {
        return menu_row(
            look, ui::ElementId(element, as_id(d.column)), std::move(label), row_look, action);
    };
    auto menu = popup(look, 236, a.close);
    // Name and type are cut separately before they are joined, which bounds the length of both: a
    // column `id` of type `bigint` reads "id · bigint". printable() runs on the joined text, so it
    // covers both parts.
    menu.child(caption(look,
        tarvo_base::text::printable(std::string(tarvo_base::text::first_chars(d.name, 200))
            + " \u00b7 " + std::string(tarvo_base::text::first_chars(d.type_text, 100))),
        true)
                   .pt(sz(6))
                   .pb(sz(4)));
    menu.child(row("db_menu_copy", "Copy column name", a.copy));
    menu.child(divider(look));
    menu.child(row("db_menu_hide", "Hide column", a.hide));
    menu.child(row("db_menu_hide_others", "Hide other columns", a.hide_others));
    // Offered only while something is hidden, for example "Show all columns (3 hidden)".
    if (d.hidden > 0)
        menu.child(row(
            "db_menu_show_all", fmt::format("Show all columns ({} hidden)", d.hidden), a.show_all));
    menu.child(divider(look));
    menu.child(row("db_menu_filter", "Filter values\u2026", a.filter));
    if (d.filtered)
        menu.child(row("db_menu_clear_filter", "Clear filter", a.clear_filter));
    // Three cases: a sortable column with a refusal shows the reason as plain text without a click
    // action, one without a refusal gets the three sort rows, and a column that is not sortable
    // gets neither these nor the divider.
    if (d.sortable && d.sort_refusal) {
        menu.child(divider(look));
        menu.child(ui::div()
                       .id(ui::ElementId("db_menu_no_sort", as_id(d.column)))
                       .px(sz(10))
                       .py(sz(6))
                       .text_size(sz(11.5F))
                       .text_color(col(t.foreground.secondary))
                       .child(tarvo_base::text::printable(*d.sort_refusal)));
    } else if (d.sortable) {
        menu.child(divider(look));
        menu.child(row("db_menu_asc", "Sort ascending", a.sort_asc));
        menu.child(row("db_menu_desc", "Sort descending", a.sort_desc));
        menu.child(row("db_menu_clear_sort", "Clear sorting", a.clear_sort));
    }
    return place(std::move(menu), d.at, sz.factor, false);
}

// Builds the page-size menu: the listed sizes, then "All" and "Custom…", then the row that makes
// the current size the default.
ui::AnyElement page_menu(const Look& look, const PageMenuData& d, const PageMenuActions& a)
{
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    auto row = [&](ui::ElementId element, std::string label, bool is_default, bool checked,
                   float opacity, PopupAction action) {
        // The hint and the check mark answer different questions. With a default of 500 and a
        // current size of 1000, the 500 row carries "Default" and the 1000 row is checked; when
        // both are the same size, one row shows both.
        return menu_row(look, std::move(element), std::move(label),
            RowLook { is_default ? std::optional<std::string>("Default") : std::nullopt, checked,
                opacity, col(tints.menu_highlight_fill), col(tints.menu_highlight_text) },
            std::move(action));
    };
    auto menu = popup(look, 200, a.close);
    menu.child(ui::div()
                   .px(sz(10))
                   .pt(sz(6))
                   .pb(sz(4))
                   .text_size(sz(11))
                   .font_weight(600)
                   .text_color(col(t.foreground.placeholder))
                   .child("PAGE SIZE"));
    for (std::size_t i = 0; i < d.sizes.size(); ++i) {
        const std::uint32_t n = d.sizes[i];
        // The size is captured by value, since the click comes after the loop has ended.
        menu.child(row(ui::ElementId("db_page_size_item", as_id(i)),
            tarvo_state::db_tab::thousands(n), n == d.fallback, n == d.current, 1,
            [set = a.set_size, n](ui::App& app) { set(app, n); }));
    }
    // "All" is an ordinary page size of 100000 rows and not the absence of a limit, so a larger
    // table still has more than one page. The check here and the size set by the click have to
    // stay the same number.
    menu.child(row(ui::ElementId("db_page_size_all", d.inner), "All", d.all_default,
        d.current == 100000, 1, [set = a.set_size](ui::App& app) { set(app, 100000); }));
    // Never checked, so when the current size is not in the list and is not 100000, no row carries
    // the check mark.
    menu.child(row(
        ui::ElementId("db_page_size_custom", d.inner), "Custom\u2026", false, false, 1, a.custom));
    menu.child(divider(look));
    // Drawn at half opacity when the current size already is the default. This is only a sign: a
    // click still runs the action.
    menu.child(row(ui::ElementId("db_page_size_default", d.inner), "Set as default", false, false,
        d.current == d.fallback ? 0.5F : 1.0F, a.set_default));
    // Opens upward from its point, unlike the other two popups.
    return place(std::move(menu), d.at, sz.factor, true);
}

// Puts together the filter popup of one column. The search input, the listed values and the ticked
// set are reached through handles in `d` without a check, so the caller must have set all three
// before drawing.
ui::AnyElement filter_menu(const Look& look, const FilterMenuData& d, const FilterMenuActions& a)
{
    const auto& [t, sz] = look;
    auto menu = popup(look, 300, a.close);
    menu.child(caption(look,
        tarvo_base::text::printable(
            "Filter " + std::string(tarvo_base::text::first_chars(d.column_name, 200))),
        true)
                   .py(sz(6)));
    // The input belongs to the caller and is only framed here, so the typed text outlives each
    // redraw of the popup. Narrowing the values to the search is done before `d.listed` arrives.
    menu.child(ui::div().px(sz(4)).pb(sz(4)).child(components::input_frame(look, *d.search,
        ui::into_element(
            components::icon(look, "icons/search.svg", col(t.foreground.placeholder), 12)))
                                                       .min_h(sz(30))));
    // The list draws its own message when it is empty, and the footer follows in either case, so
    // ticks can still be cleared while the search matches nothing.
    menu.child(value_list(look, d, a));
    menu.child(filter_footer(look, d, a));
    return place(std::move(menu), d.at, sz.factor, false);
}

} // namespace tarvo_ui::view::db_session::grid
