// The popups of the results grid, drawn in the window's overlay layer: the column menu, the
// page-size menu and the value-filter popup of the active inner tab.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "ui/overlay.hpp"
#include "ui/uniform_list.hpp"
#include "ui/view.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::grid {

namespace {

    using components::col;
    using components::Look;
    using Action = std::function<void(DbWindow&)>;

    InnerTab* active_inner(DbWindow& w, TabId id)
    {
        DbTab* tab = w.db_tab(id);
        return tab && tab->status.connected() ? tab->active() : nullptr;
    }

    std::int64_t as_id(std::size_t n)
    {
        return static_cast<std::int64_t>(n);
    }

    // A press inside goes no further; a press outside runs `close`.
    ui::Div popup(const Look& look, float width, std::function<void(DbWindow&)> close, DbWindow& w)
    {
        return components::menu_surface(look)
            .w(look.sz(width))
            .on_mouse_down(ui::MouseButton::Left,
                [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                    app.stop_propagation();
                })
            .on_mouse_down_out([f = later(w, std::move(close))](const ui::MouseDownEvent&,
                                   ui::Window&, ui::App& app) { f(app); });
    }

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

    ui::AnyElement divider(const Look& look)
    {
        return ui::into_element(
            ui::div().h(ui::px(1)).my(look.sz(2)).bg(col(look.theme.stroke.default_)));
    }

    // One menu row: the label, an optional hint, a checked look; a click closes the menu first
    // (through `close`), then runs the action.
    ui::AnyElement menu_row(DbWindow& w, ui::ElementId id, std::string label,
        std::optional<std::string> hint, bool checked, float opacity, ui::Hsla hover_fill,
        ui::Hsla hover_text, Action close, Action action)
    {
        const Look look = w.look();
        const auto& [t, sz] = look;
        auto row
            = ui::div()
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
                  .hover([hover_fill, hover_text](ui::Style& s) {
                      s.bg(hover_fill);
                      s.text_color(hover_text);
                  })
                  .on_click(
                      [f = later(w,
                           [close = std::move(close), action = std::move(action)](DbWindow& again) {
                               close(again);
                               action(again);
                               again.redraw();
                           })](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                          app.stop_propagation();
                          f(app);
                      })
                  .child(ui::div()
                             .flex_1()
                             .min_w(0)
                             .overflow_hidden()
                             .whitespace_nowrap()
                             .text_ellipsis()
                             .child(std::move(label)));
        if (hint)
            row.child(ui::div()
                          .flex_none()
                          .text_size(sz(11))
                          .text_color(col(t.foreground.placeholder))
                          .child(std::move(*hint)));
        if (checked)
            std::move(row).bg(col(t.interaction.selected_background));
        if (opacity < 1)
            std::move(row).opacity(opacity);
        return ui::into_element(std::move(row));
    }

} // namespace

std::optional<ui::AnyElement> render_db_column_menu(DbWindow& w, TabId id)
{
    InnerTab* inner = active_inner(w, id);
    if (!inner || inner->grid_menu != 1 || !inner->grid
        || inner->grid_menu_column >= inner->grid->columns.size())
        return std::nullopt;
    const Look look = w.look();
    const auto& [t, sz] = look;
    const InnerId inner_id = inner->id;
    const std::size_t c = inner->grid_menu_column;
    const auto& column = inner->grid->columns[c];
    const std::string name = column.name;
    const ui::Point at = inner->grid_menu_at;
    const ui::Hsla fill = col(theme::hex(t.dark ? "#3560a3" : "#2283e8"));
    const ui::Hsla text = col(theme::hex("#ffffff"));
    Action close = [id, inner_id](DbWindow& again) {
        DbTab* tb = again.db_tab(id);
        if (InnerTab* i = tb ? tb->inner(inner_id) : nullptr; i && i->grid_menu == 1)
            i->grid_menu = 0;
        again.redraw();
    };
    auto row = [&](const char* element, std::string label, Action action) {
        return menu_row(w, ui::ElementId(element, as_id(c)), std::move(label), std::nullopt, false,
            1, fill, text, close, std::move(action));
    };
    auto menu = popup(look, 236, close, w);
    menu.child(
        ui::div()
            .px(sz(10))
            .pt(sz(6))
            .pb(sz(4))
            .font_family(components::MONO_FAMILY)
            .text_size(sz(11))
            .text_color(col(t.foreground.placeholder))
            .whitespace_nowrap()
            .overflow_hidden()
            .text_ellipsis()
            .child(tarvo_base::text::printable(std::string(tarvo_base::text::first_chars(name, 200))
                + " \u00b7 " + std::string(tarvo_base::text::first_chars(column.type_text, 100)))));
    menu.child(row("db_menu_copy", "Copy column name", [id, name](DbWindow& again) {
        widget_kit::clipboard::write_text(name, widget_kit::clipboard::CopySource::ContextMenu);
        db_toast(again, id, "Copied " + name, ToastKind::Success);
    }));
    menu.child(divider(look));
    menu.child(row("db_menu_hide", "Hide column", [id, inner_id, name](DbWindow& again) {
        db_hide_column(again, id, inner_id, name, true);
    }));
    menu.child(
        row("db_menu_hide_others", "Hide other columns", [id, inner_id, name](DbWindow& again) {
            DbTab* tb = again.db_tab(id);
            InnerTab* i = tb ? tb->inner(inner_id) : nullptr;
            if (!i)
                return;
            i->hidden_columns.clear();
            if (i->grid)
                for (const auto& col : i->grid->columns)
                    if (col.name != name
                        && std::find(i->hidden_columns.begin(), i->hidden_columns.end(), col.name)
                            == i->hidden_columns.end())
                        i->hidden_columns.push_back(col.name);
        }));
    if (!inner->hidden_columns.empty())
        menu.child(row("db_menu_show_all",
            fmt::format("Show all columns ({} hidden)", inner->hidden_columns.size()),
            [id, inner_id](DbWindow& again) {
                DbTab* tb = again.db_tab(id);
                if (InnerTab* i = tb ? tb->inner(inner_id) : nullptr)
                    i->hidden_columns.clear();
            }));
    menu.child(divider(look));
    menu.child(row("db_menu_filter", "Filter values\u2026", [id, inner_id, c, at](DbWindow& again) {
        db_open_filter_menu(again, id, inner_id, c, at.x, at.y);
    }));
    if (inner->column_filters.contains(c))
        menu.child(row("db_menu_clear_filter", "Clear filter",
            [id, inner_id, c](DbWindow& again) { db_clear_filter(again, id, inner_id, c); }));
    if (inner->kind.table()) {
        menu.child(divider(look));
        menu.child(row("db_menu_asc", "Sort ascending",
            [id, inner_id, name](DbWindow& again) { db_set_order(again, id, inner_id, name); }));
        menu.child(row("db_menu_desc", "Sort descending", [id, inner_id, name](DbWindow& again) {
            db_set_order(again, id, inner_id, name + " desc");
        }));
        menu.child(row("db_menu_clear_sort", "Clear sorting",
            [id, inner_id](DbWindow& again) { db_set_order(again, id, inner_id, ""); }));
    }
    return place(std::move(menu), at, sz.factor, false);
}

std::optional<ui::AnyElement> render_db_page_menu(DbWindow& w, TabId id)
{
    InnerTab* inner = active_inner(w, id);
    if (!inner || inner->grid_menu != 2)
        return std::nullopt;
    const Look look = w.look();
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    const InnerId inner_id = inner->id;
    const std::uint32_t current = inner->page_size;
    const std::uint32_t fallback = std::min<std::uint32_t>(w.session().db_page_size, 100000);
    Action close = [id, inner_id](DbWindow& again) {
        DbTab* tb = again.db_tab(id);
        if (InnerTab* i = tb ? tb->inner(inner_id) : nullptr; i && i->grid_menu == 2)
            i->grid_menu = 0;
        again.redraw();
    };
    auto row = [&](ui::ElementId element, std::string label, bool is_default, bool checked,
                   float opacity, Action action) {
        return menu_row(w, std::move(element), std::move(label),
            is_default ? std::optional<std::string>("Default") : std::nullopt, checked, opacity,
            col(tints.menu_highlight_fill), col(tints.menu_highlight_text), close,
            std::move(action));
    };
    auto menu = popup(look, 200, close, w);
    menu.child(ui::div()
                   .px(sz(10))
                   .pt(sz(6))
                   .pb(sz(4))
                   .text_size(sz(11))
                   .font_weight(600)
                   .text_color(col(t.foreground.placeholder))
                   .child("PAGE SIZE"));
    const auto sizes = page_size_rows(current);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::uint32_t n = sizes[i];
        menu.child(row(ui::ElementId("db_page_size_item", as_id(i)),
            tarvo_state::db_tab::thousands(n), n == fallback, n == current, 1,
            [id, inner_id, n](DbWindow& again) { db_set_page_size(again, id, inner_id, n); }));
    }
    menu.child(row(ui::ElementId("db_page_size_all", as_id(inner_id)), "All",
        w.session().db_page_size >= 100000, current == 100000, 1,
        [id, inner_id](DbWindow& again) { db_set_page_size(again, id, inner_id, 100000); }));
    menu.child(row(ui::ElementId("db_page_size_custom", as_id(inner_id)), "Custom\u2026", false,
        false, 1, [id, inner_id](DbWindow& again) {
            again.open_text_prompt("Rows a page",
                "How many rows each page shows, from 1 to 100,000.",
                [id, inner_id](DbWindow& later, std::string answer) {
                    if (auto size = tarvo_state::db_tab::parse_page_size(answer))
                        db_set_page_size(later, id, inner_id, *size);
                    else
                        db_toast(later, id, std::string(tarvo_state::db_tab::PAGE_SIZE_REFUSED),
                            ToastKind::Warning);
                });
        }));
    menu.child(divider(look));
    menu.child(row(ui::ElementId("db_page_size_default", as_id(inner_id)), "Set as default", false,
        false, current == fallback ? 0.5F : 1.0F,
        [id, inner_id](DbWindow& again) { db_set_default_page_size(again, id, inner_id); }));
    return place(std::move(menu), inner->grid_menu_at, sz.factor, true);
}

std::optional<ui::AnyElement> render_db_filter_menu(DbWindow& w, TabId id)
{
    InnerTab* inner = active_inner(w, id);
    if (!inner || !inner->filter_menu || !inner->grid
        || inner->filter_menu->column >= inner->grid->columns.size())
        return std::nullopt;
    const Look look = w.look();
    const auto& [t, sz] = look;
    const InnerId inner_id = inner->id;
    const FilterMenu& fm = *inner->filter_menu;
    const std::size_t column = fm.column;
    const auto listed = db_filter_listed(w, id, inner_id);
    if (!listed)
        return std::nullopt;
    const auto& values = listed->values;
    const auto ticked_it = inner->column_filters.find(column);
    const std::size_t ticked
        = ticked_it == inner->column_filters.end() ? 0 : ticked_it->second.size();
    Action close = [id, inner_id](DbWindow& again) { db_close_filter_menu(again, id, inner_id); };
    auto menu = popup(look, 300, close, w);
    menu.child(ui::div()
                   .px(sz(10))
                   .py(sz(6))
                   .font_family(components::MONO_FAMILY)
                   .text_size(sz(11))
                   .text_color(col(t.foreground.placeholder))
                   .whitespace_nowrap()
                   .overflow_hidden()
                   .text_ellipsis()
                   .child(tarvo_base::text::printable("Filter "
                       + std::string(tarvo_base::text::first_chars(
                           inner->grid->columns[column].name, 200)))));
    menu.child(ui::div().px(sz(4)).pb(sz(4)).child(components::input_frame(look, fm.search,
        ui::into_element(
            components::icon(look, "icons/search.svg", col(t.foreground.placeholder), 12)))
                                                       .min_h(sz(30))));
    const ui::Hsla hover
        = t.dark ? col(theme::hex("#161b22")) : col(t.interaction.hover_background);
    const auto set = std::make_shared<const std::set<std::optional<std::string>>>(
        ticked_it == inner->column_filters.end() ? std::set<std::optional<std::string>> {}
                                                 : ticked_it->second);
    // Only the rows in view are built: a column of a large page lists as many values as rows.
    auto value_row = [look, hover, listed, set, cursor = fm.cursor, ref = w.weak(), id, inner_id,
                         column](std::size_t i) {
        const auto& tm = look.theme;
        const auto& z = look.sz;
        const auto& [value, count] = listed->values[i];
        auto box = ui::div().flex().flex_none().items_center().justify_center().size(z(15)).rounded(
            z(4));
        if (set->contains(value))
            std::move(box)
                .bg(col(tm.accent.foreground))
                .child(components::icon(
                    look, "icons/check.svg", col(theme::hex(tm.dark ? "#0d0f12" : "#ffffff")), 10));
        else
            std::move(box).border(1).border_color(col(tm.stroke.control));
        std::string label;
        ui::Hsla label_colour = col(tm.foreground.primary);
        if (!value) {
            label = "<null>";
            label_colour = col(tm.foreground.placeholder);
        } else if (value->empty()) {
            label = "(empty)";
            label_colour = col(tm.foreground.placeholder);
        } else {
            label = tarvo_base::text::printable(tarvo_base::text::first_chars(*value, 200));
        }
        auto r = ui::div()
                     .id(ui::ElementId("db_filter_value", as_id(i)))
                     .flex()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .gap(z(10))
                     .h(z(28))
                     .px(z(8))
                     .rounded(z(6))
                     .cursor_pointer()
                     .hover([hover](ui::Style& s) { s.bg(hover); })
                     .on_click([ref, id, inner_id, column, value](
                                   const ui::ClickEvent&, ui::Window&, ui::App& app) {
                         ref(app, [&](DbWindow& again) {
                             db_toggle_filter_value(again, id, inner_id, column, value);
                         });
                     })
                     .child(std::move(box))
                     .child(ui::div()
                                .flex_1()
                                .min_w(0)
                                .overflow_hidden()
                                .whitespace_nowrap()
                                .text_ellipsis()
                                .font_family(components::MONO_FAMILY)
                                .text_size(z(12))
                                .text_color(label_colour)
                                .child(std::move(label)))
                     .child(ui::div()
                                .flex_none()
                                .font_family(components::MONO_FAMILY)
                                .text_size(z(11))
                                .text_color(col(tm.foreground.placeholder))
                                .child(tarvo_state::db_tab::thousands(count)));
        if (cursor == i)
            std::move(r).bg(col(tm.interaction.selected_background));
        return ui::into_element(std::move(r));
    };
    if (values.empty())
        menu.child(ui::div().px(sz(2)).child(ui::div()
                                                 .p(sz(8))
                                                 .text_size(sz(12))
                                                 .text_color(col(t.foreground.secondary))
                                                 .child("No values match")));
    else
        menu.child(
            ui::uniform_list(ui::ElementId("db_filter_values", as_id(inner_id)), values.size(),
                [value_row](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                    std::vector<ui::AnyElement> out;
                    out.reserve(end - first);
                    for (std::size_t i = first; i < end; ++i)
                        out.push_back(value_row(i));
                    return out;
                })
                .h(sz(std::min(320.0F, 28.0F * static_cast<float>(values.size()))))
                .px(sz(2)));
    auto footer
        = ui::div()
              .flex()
              .flex_row()
              .items_center()
              .gap(sz(8))
              .px(sz(10))
              .pt(sz(6))
              .pb(sz(4))
              .border_t(1)
              .border_color(col(t.stroke.default_))
              .child(ui::div()
                         .flex_1()
                         .text_size(sz(11.5F))
                         .text_color(col(t.foreground.secondary))
                         .child(ticked == 0 ? std::string("Tick values to show only their rows")
                                            : fmt::format("{} value{} ticked", ticked,
                                                ticked == 1 ? "" : "s")));
    if (ticked > 0)
        footer.child(
            ui::div()
                .id(ui::ElementId("db_filter_clear", as_id(inner_id)))
                .text_size(sz(11.5F))
                .text_color(col(theme::hex(t.dark ? "#6cb6e8" : "#1f7ae0")))
                .cursor_pointer()
                .on_click([f = later(w,
                               [id, inner_id, column](DbWindow& again) {
                                   db_clear_filter(again, id, inner_id, column);
                               })](const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); })
                .child("Clear"));
    menu.child(std::move(footer));
    return place(std::move(menu), fm.position, sz.factor, false);
}

} // namespace tarvo_ui::view::db_session::grid
