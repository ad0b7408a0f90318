// The main area of a connected database tab: the header with the pane toggles and the inner
// tab strip, and the selected inner tab (toolbar, then the filter row and results of a browse,
// or the console and its results or the details of its failed statement), or the empty state.

#include "tarvo-state/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::ClickHandler;
    using components::col;
    using components::Look;

    ui::Hsla hex(std::string_view text)
    {
        return col(theme::hex(text));
    }

    ClickHandler on(DbWindow& w, std::function<void(DbWindow&)> f)
    {
        return [f = later(w, std::move(f))](
                   const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); };
    }

    ui::Div stop_press(ui::Div d)
    {
        return std::move(d).on_mouse_down(ui::MouseButton::Left,
            [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { app.stop_propagation(); });
    }

    ui::AnyElement pane_toggle(const Look& look, ui::ElementId id, bool shown,
        std::string_view icon, bool left, ClickHandler click)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        const ui::Hsla icon_colour = col(shown ? tints.info_text : t.foreground.secondary);
        auto d = ui::div()
                     .id(std::move(id))
                     .flex()
                     .flex_none()
                     .items_center()
                     .justify_center()
                     .w(sz(28))
                     .h(sz(26))
                     .rounded(sz(6))
                     .border(1)
                     .cursor_pointer()
                     .border_color(col(shown ? tints.info_border : t.stroke.control))
                     .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                     .on_click(std::move(click))
                     .child(components::icon(look, icon, icon_colour, 14));
        if (shown)
            std::move(d).bg(col(tints.info_fill));
        if (left)
            std::move(d).mr(sz(4));
        else
            std::move(d).ml(sz(4));
        return ui::into_element(stop_press(std::move(d)));
    }

    ui::AnyElement strip(DbWindow& w, TabId id, const DbTab& tab)
    {
        const Look look = w.look();
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto row = ui::div()
                       .id(ui::ElementId("db_inner_strip", static_cast<std::int64_t>(id)))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(4))
                       .flex_1()
                       .min_w(0)
                       .h_full()
                       .overflow_x_scroll()
                       .track_scroll(tab.strip_scroll);
        for (const auto& inner : tab.inner_tabs) {
            const bool active = tab.active_inner == inner.id;
            const ui::Hsla colour = col(active ? t.foreground.emphasis : t.foreground.secondary);
            const InnerId inner_id = inner.id;
            auto close
                = ui::div()
                      .id(ui::ElementId("db_inner_close", static_cast<std::int64_t>(inner_id)))
                      .flex()
                      .flex_none()
                      .items_center()
                      .justify_center()
                      .size(sz(18))
                      .rounded(sz(4))
                      .cursor_pointer()
                      .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                      .on_click(on(w,
                          [id, inner_id](DbWindow& again) { db_close_inner(again, id, inner_id); }))
                      .child(components::icon(
                          look, "icons/close.svg", col(t.foreground.placeholder), 9));
            auto tab_el
                = ui::div()
                      .id(ui::ElementId("db_inner_tab", static_cast<std::int64_t>(inner_id)))
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(7))
                      .h(sz(28))
                      .pl(sz(10))
                      .pr(sz(4))
                      .rounded(sz(7))
                      .cursor_pointer()
                      .text_color(colour)
                      .on_click(on(w,
                          [id, inner_id](
                              DbWindow& again) { db_activate_inner(again, id, inner_id); }))
                      .on_mouse_down(ui::MouseButton::Middle,
                          [f = later(w,
                               [id, inner_id](DbWindow& again) {
                                   db_close_inner(again, id, inner_id);
                               })](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                              app.stop_propagation();
                              f(app);
                          })
                      .child(components::icon(look,
                          inner.kind.table() ? "icons/db_table.svg" : "icons/db_prompt.svg", colour,
                          12))
                      .child(ui::div()
                                 .font_family(components::MONO_FAMILY)
                                 .text_size(sz(12.5F))
                                 .whitespace_nowrap()
                                 .child(std::string(
                                     tarvo_state::text::first_chars(inner.caption(), 60))))
                      .child(stop_press(std::move(close)));
            if (active)
                std::move(tab_el)
                    .bg(col(tints.choice_fill))
                    .border(1)
                    .border_color(col(tints.accent_outline));
            row.child(std::move(tab_el));
        }
        row.child(
            ui::div()
                .id(ui::ElementId("db_inner_new", static_cast<std::int64_t>(id)))
                .flex()
                .flex_none()
                .items_center()
                .justify_center()
                .size(sz(26))
                .rounded(sz(6))
                .cursor_pointer()
                .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                .on_click(on(w, [id](DbWindow& again) { db_new_console(again, id, std::nullopt); }))
                .child(components::icon(look, "icons/plus.svg", col(t.foreground.secondary), 13)));
        return ui::into_element(std::move(row));
    }

    ui::Div copy_button(const Look& look, ui::ElementId id, std::string label, ClickHandler click)
    {
        const auto& [t, sz] = look;
        return stop_press(
            ui::div()
                .id(std::move(id))
                .flex()
                .flex_row()
                .flex_none()
                .items_center()
                .gap(sz(5))
                .h(sz(22))
                .px(sz(8))
                .rounded(sz(5))
                .cursor_pointer()
                .border(1)
                .border_color(col(t.stroke.control))
                .text_size(sz(11))
                .text_color(col(t.foreground.secondary))
                .hover([bg = col(t.interaction.hover_background)](ui::Style& s) { s.bg(bg); })
                .on_click(std::move(click))
                .child(components::icon(look, "icons/copy.svg", col(t.foreground.secondary), 11))
                .child(std::move(label)));
    }

    ui::AnyElement failed_run(
        DbWindow& w, TabId id, const InnerTab& inner, const InnerKind::Console& c)
    {
        const Look look = w.look();
        const auto& [t, sz] = look;
        const std::size_t i = *c.selected_run;
        const StatementRun& r = c.runs[i];
        auto [query, line] = tarvo_state::db_tab::failed_statement(c.run_text, r.start, r.end);
        const std::string error_key = fmt::format("db:{}:{}:error", id, inner.id);
        const std::string query_key = fmt::format("db:{}:{}:query", id, inner.id);
        const auto flash = w.copy_flash();
        const auto palette = tarvo_state::db_tab::detail_palette(w.session().grid_look.theme);
        // A cancelled statement is told in the warning tone: the user stopped it, nothing broke.
        const auto& tone = r.cancelled ? t.status.warning : t.status.danger;
        const ui::Hsla danger = col(tone.foreground);
        auto copy = [&](std::string text, std::string key) {
            return on(w, [text = std::move(text), key = std::move(key)](DbWindow& again) {
                again.copy_with_flash(text, key);
            });
        };
        return ui::into_element(
            components::scroll_column(
                ui::ElementId("db_failed_run", static_cast<std::int64_t>(inner.id)))
                .gap(sz(10))
                .pt(sz(16))
                .px(sz(18))
                .pb(sz(20))
                .bg(hex(palette.canvas))
                .child(
                    ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(10))
                        .child(ui::div().flex_none().size(sz(7)).rounded(9999).bg(danger))
                        .child(
                            ui::div().text_size(sz(13)).font_weight(600).text_color(danger).child(
                                fmt::format("Statement {} {}", r.number,
                                    r.cancelled ? "cancelled" : "failed")))
                        .child(ui::div().flex_1())
                        .child(copy_button(look,
                            ui::ElementId("db_copy_error", static_cast<std::int64_t>(inner.id)),
                            flash == error_key ? "Copied" : "Copy error",
                            copy(r.message, error_key))))
                .child(components::code_block(look,
                    std::string(tarvo_state::text::first_chars(r.message, 20000)), danger,
                    col(tone.background), col(tone.border)))
                .child(
                    ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(10))
                        .mt(sz(8))
                        .child(label_caps(look, "QUERY"))
                        .child(ui::div()
                                   .font_family(components::MONO_FAMILY)
                                   .text_size(sz(12))
                                   .text_color(col(t.foreground.secondary))
                                   .child(fmt::format("line {}", line)))
                        .child(ui::div().flex_1())
                        .child(copy_button(look,
                            ui::ElementId("db_copy_query", static_cast<std::int64_t>(inner.id)),
                            flash == query_key ? "Copied" : "Copy query", copy(query, query_key))))
                .child(components::code_block(look,
                    std::string(tarvo_state::text::first_chars(query, 20000)), hex(palette.text),
                    hex(palette.code), hex(palette.border))));
    }

    // A reply of several lines that came without rows (a Redis SCAN, for one): its text, as the
    // server's client prints it.
    ui::AnyElement reply_text(DbWindow& w, const InnerTab& inner, const std::string& message)
    {
        const Look look = w.look();
        const auto& sz = look.sz;
        const auto palette = tarvo_state::db_tab::detail_palette(w.session().grid_look.theme);
        // One row a line, a bounded number of them, each cut to a bounded width.
        auto block = ui::div()
                         .px(sz(12))
                         .py(sz(10))
                         .rounded(sz(7))
                         .bg(hex(palette.code))
                         .border(1)
                         .border_color(hex(palette.border))
                         .font_family(components::MONO_FAMILY)
                         .text_size(sz(12))
                         .line_height(ui::px(sz(19)))
                         .text_color(hex(palette.text));
        std::size_t at = 0;
        for (int n = 0; at <= message.size() && n < 2000; ++n) {
            const std::size_t end = std::min(message.find('\n', at), message.size());
            block.child(
                ui::div().whitespace_nowrap().child(std::string(tarvo_state::text::first_chars(
                    std::string_view(message).substr(at, end - at), 2000))));
            at = end + 1;
        }
        return ui::into_element(components::scroll_column(
            ui::ElementId("db_run_reply", static_cast<std::int64_t>(inner.id)))
                                    .pt(sz(16))
                                    .px(sz(18))
                                    .pb(sz(20))
                                    .bg(hex(palette.canvas))
                                    .child(std::move(block)));
    }

    ui::AnyElement content(DbWindow& w, TabId id, DbTab& tab, InnerTab& inner, float content_width)
    {
        const Look look = w.look();
        const auto& [t, sz] = look;
        auto column = ui::div().flex().flex_col().flex_1().min_h(0).min_w(0);
        column.child(render_db_toolbar(w, id));
        const auto& session = w.session();
        float main = content_width / sz.factor;
        if (session.db_sidebar_open)
            main -= session.db_sidebar_width + 5;
        if (w.side_panel())
            main -= session.db_panel_width + 5;
        if (auto* table = inner.kind.table()) {
            const Autocomplete* list = tab.autocomplete && tab.autocomplete->inner == inner.id
                ? &*tab.autocomplete
                : nullptr;
            // The fields say what the engine's browse reads; a browse that keeps its own order
            // (key spaces, buckets) has no order field.
            const auto fields = tarvo_state::db_tab::browse_fields(tab.engine, {});
            const float share = fields.order ? 0.5F : 1.0F;
            auto row = ui::div()
                           .flex()
                           .flex_row()
                           .flex_none()
                           .h(sz(36))
                           .bg(col(t.surface.panel))
                           .border_b(1)
                           .border_color(col(t.stroke.default_))
                           .child(ui::div()
                                      .flex()
                                      .flex_1()
                                      .min_w(0)
                                      .border_r(1)
                                      .border_color(col(t.stroke.default_))
                                      .child(render_db_field(w, id, fields.filter_caption,
                                          AcTarget::Filter, table->filter_input,
                                          fields.filter_caption_width, main * share, list)));
            if (fields.order)
                row.child(render_db_field(
                    w, id, "ORDER BY", AcTarget::Order, table->order_input, 62, main * 0.5F, list));
            column.child(std::move(row));
            if (inner.error)
                column.child(
                    ui::div()
                        .id(ui::ElementId("db_browse_error", static_cast<std::int64_t>(inner.id)))
                        .flex()
                        .flex_row()
                        .flex_none()
                        .items_center()
                        .gap(sz(8))
                        .min_h(sz(30))
                        .px(sz(12))
                        .text_size(sz(12))
                        .text_color(col(t.status.danger.foreground))
                        .bg(col(t.status.danger.background))
                        .border_b(1)
                        .border_color(col(t.status.danger.border))
                        .child(ui::div().flex_none().size(sz(7)).rounded(9999).bg(
                            col(t.status.danger.foreground)))
                        .child(std::string(tarvo_state::text::first_chars(*inner.error, 2000))));
            column.child(grid::render_db_grid(w, id, inner.id));
            return ui::into_element(std::move(column));
        }
        auto& c = *inner.kind.console();
        column.child(render_db_console(w, id, inner.id, main * sz.factor));
        const StatementRun* run = c.selected_run && *c.selected_run < c.runs.size()
            ? &c.runs[*c.selected_run]
            : nullptr;
        if (run && !run->ok)
            column.child(failed_run(w, id, inner, c));
        else if (run && !run->grid && run->message.find('\n') != std::string::npos)
            column.child(reply_text(w, inner, run->message));
        else
            column.child(grid::render_db_grid(w, id, inner.id));
        // ---- console: the lines under the status of a run with rows (a script's printed
        // text and its database calls) stand below the rows ----
        if (run && run->ok && run->grid)
            if (const auto nl = run->message.find('\n'); nl != std::string::npos)
                column.child(ui::div().flex().flex_col().flex_none().h(sz(170)).child(
                    reply_text(w, inner, run->message.substr(nl + 1))));
        return ui::into_element(std::move(column));
    }

} // namespace

ui::AnyElement render_db_main(DbWindow& w, TabId id, float content_width)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return ui::into_element(ui::div());
    const Look look = w.look();
    const auto& [t, sz] = look;
    auto header
        = ui::div()
              .flex()
              .flex_row()
              .flex_none()
              .items_center()
              .h(sz(38))
              .px(sz(8))
              .bg(col(t.surface.panel))
              .border_b(1)
              .border_color(col(t.stroke.default_))
              .child(
                  pane_toggle(look, ui::ElementId("db_left_toggle", static_cast<std::int64_t>(id)),
                      w.session().db_sidebar_open, "icons/panel_left.svg", true,
                      on(w,
                          [](DbWindow& again) {
                              auto& s = again.session();
                              s.db_sidebar_open = !s.db_sidebar_open;
                              again.persist_session();
                              again.redraw();
                          })))
              .child(strip(w, id, *tab))
              .child(
                  pane_toggle(look, ui::ElementId("db_right_toggle", static_cast<std::int64_t>(id)),
                      w.side_panel(), "icons/panel_right.svg", false, on(w, [](DbWindow& again) {
                          again.side_panel() = !again.side_panel();
                          again.redraw();
                      })));
    auto ref = w.weak();
    auto main = ui::div()
                    .id(ui::ElementId("db_main", static_cast<std::int64_t>(id)))
                    .flex()
                    .flex_col()
                    .flex_1()
                    .min_w(0)
                    .min_h(0)
                    .on_drag_move<PaneDrag>([ref](const ui::DragMoveEvent<PaneDrag>& e, ui::Window&,
                                                ui::App& app) {
                        if (e.payload.side != 2)
                            return;
                        ref(app, [&](DbWindow& again) {
                            const float s = again.look().sz.factor;
                            const float v = tarvo_state::db_tab::editor_height_at(
                                (e.position.y - e.bounds.origin.y) / s, e.bounds.size.height / s);
                            auto& session = again.session();
                            if (tarvo_state::db_tab::size_changes(session.db_editor_height, v)) {
                                session.db_editor_height = v;
                                again.redraw();
                            }
                        });
                    })
                    .on_drop<PaneDrag>([ref](const PaneDrag&, ui::Window&, ui::App& app) {
                        ref(app, [](DbWindow& again) { again.persist_session(); });
                    })
                    .child(std::move(header));
    if (InnerTab* inner = tab->active()) {
        main.child(content(w, id, *tab, *inner, content_width));
    } else {
        main.child(ui::div()
                       .id(ui::ElementId("db_empty", static_cast<std::int64_t>(id)))
                       .flex()
                       .flex_col()
                       .flex_1()
                       .items_center()
                       .justify_center()
                       .gap(sz(8))
                       .child(ui::div()
                                  .text_size(sz(14))
                                  .font_weight(500)
                                  .text_color(col(t.foreground.primary))
                                  .child("Nothing open"))
                       .child(ui::div()
                                  .text_size(sz(12.5F))
                                  .text_color(col(t.foreground.secondary))
                                  .child("Pick a table on the left, or open a query console.")));
    }
    return ui::into_element(std::move(main));
}

} // namespace tarvo_ui::view::db_session::client
