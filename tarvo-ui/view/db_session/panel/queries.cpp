// The Queries panel: the search, the hint with the run chord, and the engine's groups of ready
// statements; a click opens the statement in a new console without running it. The controller
// lists the tab's tables with the columns it knows for the catalogue.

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

// Draws from the data it is handed and applies no search of its own: render_db_queries passes the
// filter text to the catalogue, so the count beside a group's title is the number of statements
// the catalogue returned for it. With no groups the list is simply empty, under the same search
// box and hint.
ui::AnyElement queries_panel(const Look& look, const QueriesData& data, const QueriesActions& a)
{
    const auto& [t, sz] = look;
    auto list = ui::div().flex().flex_col().gap(sz(6));
    // Runs on across the groups instead of restarting in each. Groups of 3 and 2 statements get
    // the ids 1 to 5; a restart would give the first statement of both groups the same element id.
    std::int64_t number = 0;
    for (const auto& g : data.groups) {
        auto group = ui::div().flex().flex_col().gap(sz(1)).child(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(8))
                .h(sz(28))
                .px(sz(8))
                .child(
                    ui::div().flex_none().size(sz(7)).rounded(sz(2)).bg(col(theme::hex(g.color))))
                .child(ui::div()
                           .text_size(sz(12))
                           .font_weight(600)
                           .text_color(col(t.foreground.emphasis))
                           .child(g.title))
                .child(ui::div()
                           .font_family(components::MONO_FAMILY)
                           .text_size(sz(11))
                           .text_color(col(t.foreground.placeholder))
                           .child(std::to_string(g.queries.size()))));
        // The second line of a row is a preview: the statement is joined to one line, then cut to
        // 300 characters, then made printable. The click handler captures the whole statement, so
        // what opens in the console is neither joined nor cut.
        for (const auto& [title, statement] : g.queries)
            group.child(
                ui::div()
                    .id(ui::ElementId("db_saved_query", ++number))
                    .flex()
                    .flex_col()
                    .gap(sz(3))
                    .px(sz(8))
                    .py(sz(7))
                    .rounded(sz(7))
                    .cursor_pointer()
                    .hover([h = col(theme::tints(t).row_hover_fill)](ui::Style& s) { s.bg(h); })
                    .on_click([open = a.open, statement](
                                  const ui::ClickEvent&, ui::Window&, ui::App& app) {
                        // The handler outlives the render's local data and actions, so it holds
                        // its own copies of the callback and the statement. Calling an empty
                        // std::function would throw, hence the test.
                        if (open)
                            open(app, statement);
                    })
                    .child(ui::div()
                               .text_size(sz(12.5F))
                               .text_color(col(t.foreground.emphasis))
                               .child(tarvo_base::text::printable(title)))
                    .child(ui::div()
                               .overflow_hidden()
                               .whitespace_nowrap()
                               .text_ellipsis()
                               .font_family(components::MONO_FAMILY)
                               .text_size(sz(11))
                               .text_color(col(t.foreground.secondary))
                               .child(tarvo_base::text::printable(tarvo_base::text::first_chars(
                                   tarvo_state::db_panels::one_line(statement), 300)))));
        list.child(std::move(group));
    }
    // The search box and the hint sit outside the scrolling column, so they stay in place while
    // the statements scroll. The zero minimum height lets the panel be shorter than its content.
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
                       .child(components::input_frame(look, data.filter,
                           ui::into_element(components::icon(
                               look, "icons/search.svg", col(t.foreground.placeholder), 13))))
                       .child(components::caption(look,
                           fmt::format(
                               "Click to open in a new console. {} runs it.", data.run_chord))))
            .child(components::scroll_column(ui::ElementId("db_queries", data.tab))
                       .pt(sz(6))
                       .px(sz(6))
                       .pb(sz(14))
                       .child(std::move(list))));
}

ui::AnyElement render_db_queries(DbWindow& w, TabId id)
{
    // Both the tab and its saved connection are looked up anew on each render; when either is gone
    // the panel is an empty element.
    DbTab* tab = w.db_tab(id);
    if (!tab || !saved_connection(w.vault_data(), tab->database_id))
        return ui::into_element(ui::div());
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    for (const auto& o : tab->objects) {
        std::vector<std::string> columns;
        // A table whose columns are not in the cache is still listed, with an empty column list.
        // Nothing here asks for the missing columns to be read.
        if (auto it = tab->column_cache.find(tab->key_of(o)); it != tab->column_cache.end())
            for (const auto& c : it->second)
                columns.push_back(c.name);
        tables.emplace_back(o.name, std::move(columns));
    }
    QueriesData data;
    data.tab = static_cast<std::int64_t>(id);
    data.filter = tab->queries_filter;
    // The filter text goes in as typed, without trimming or lower-casing it here.
    data.groups = tarvo_state::db_panels::query_catalogue(
        tab->engine, tables, *tab->queries_filter.read(w.app()).text());
    data.run_chord = w.chord_label("db-run");
    QueriesActions actions;
    // The click may come after the window or the tab has gone, so the action keeps a weak
    // reference and the tab's id, not pointers. The inner lambda captures by reference and so must
    // run before the outer call returns.
    actions.open = [ref = w.weak(), id](ui::App& app, const std::string& statement) {
        ref(app, [&](DbWindow& again) { db_new_console(again, id, statement); });
    };
    return queries_panel(w.look(), data, actions);
}

} // namespace tarvo_ui::view::db_session::panel
