// The search dialog: opening and closing, its tables column, the search row with the mode menu,
// the options, the status bar, the statement preview and the footer, and "Open SQL in console".

#include "tarvo-base/text.hpp"
#include "tarvo-db/syntax/syntax.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/dialog_parts.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_session::fts {

namespace df = tarvo_state::db_fts;
using components::col;

namespace {

    // A click listener that finds the tab's open dialog again and notifies the view after `f`.
    components::ClickHandler on_dialog(DbWindow& w, TabId id, std::function<void(FtsDialog&)> f)
    {
        return [f = later(w, [id, f = std::move(f)](DbWindow& again) {
            if (DbTab* tab = again.db_tab(id); tab && tab->fts_dialog) {
                f(*tab->fts_dialog);
                again.redraw();
            }
        })](const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); };
    }

    components::ClickHandler on(DbWindow& w, std::function<void(DbWindow&)> f)
    {
        return [f = later(w, std::move(f))](
                   const ui::ClickEvent&, ui::Window&, ui::App& app) { f(app); };
    }

    void stop_press(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    ui::Div box(const components::Look& look, bool ticked)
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

    ui::Div label(const components::Look& look, std::string text, float size = 12.5F)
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
    ui::Div preview_line(const components::Look& look, DbEngine engine, std::string line,
        tarvo_state::databases::GridTheme grid)
    {
        if (const auto head = tarvo_base::text::first_chars(line, PREVIEW_CHARS);
            head.size() < line.size())
            line = std::string(head) + "\u2026";
        const auto& sz = look.sz;
        auto row = ui::div().flex().flex_row().h(sz(21)).flex_none().whitespace_nowrap();
        if (line.empty())
            return row;
        std::size_t at = 0;
        auto plain = [&](std::size_t to) {
            if (to > at)
                row.child(ui::div().child(tarvo_base::text::printable(line.substr(at, to - at))));
        };
        for (const auto& s : tarvo_db::syntax::spans(engine, line)) {
            if (s.start < at || s.end > line.size() || s.end <= s.start)
                continue;
            plain(s.start);
            row.child(
                ui::div()
                    .text_color(ui::to_hsla(theme::hex(tarvo_state::db_tab::highlight_colour(
                        static_cast<std::uint8_t>(s.kind), grid))))
                    .child(tarvo_base::text::printable(line.substr(s.start, s.end - s.start))));
            at = s.end;
        }
        plain(line.size());
        return row;
    }

    ui::AnyElement render_preview(DbWindow& w, const DbTab& tab, const FtsDialog& d)
    {
        const auto look = w.look();
        const auto& sz = look.sz;
        const auto options = fts_options(w.app(), d);
        const auto planned = df::plan(
            tab.engine, tab.objects, d.details, d.excluded, fts_term(w.app(), d), options);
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
        // Drawn on the query console's editor colours, whose syntax palette it shares.
        const auto grid = w.session().grid_look.theme;
        const auto editor = tarvo_state::db_tab::editor_palette(grid);
        column.bg(ui::to_hsla(theme::hex(editor.background)))
            .text_color(ui::to_hsla(theme::hex(editor.text)));
        for (const auto& line : df::preview_lines(tab.engine, planned, options))
            column.child(preview_line(look, tab.engine, line, grid));
        return ui::into_element(std::move(column));
    }

    ui::Div tables_column(
        DbWindow& w, TabId id, const DbTab& tab, const FtsDialog& d, const std::string& all_label)
    {
        const auto look = w.look();
        const auto& [t, sz] = look;
        const std::size_t total = tab.objects.size();
        const std::size_t selected = std::ranges::count_if(
            tab.objects, [&](const auto& o) { return !d.excluded.contains(o.name); });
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
                       .on_click(on(w,
                           [id](DbWindow& again) {
                               DbTab* tb = again.db_tab(id);
                               if (!tb || !tb->fts_dialog)
                                   return;
                               auto& ex = tb->fts_dialog->excluded;
                               if (ex.empty())
                                   for (const auto& o : tb->objects)
                                       ex.insert(o.name);
                               else
                                   ex.clear();
                               again.redraw();
                           }))
                       .child(box(look, selected == total))
                       .child(ui::div()
                                  .flex_1()
                                  .min_w(0)
                                  .overflow_hidden()
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .text_size(sz(12.5F))
                                  .font_weight(600)
                                  .text_color(col(t.foreground.primary))
                                  .child(tarvo_base::text::printable(all_label)))
                       .child(label(look, fmt::format("{} of {}", selected, total), 11));
        auto list = components::scroll_column(ui::ElementId("db_fts_tables"))
                        .flex()
                        .flex_col()
                        .flex_1()
                        .min_h(0)
                        .p(sz(6));
        for (std::size_t i = 0; i < tab.objects.size(); ++i) {
            const auto& name = tab.objects[i].name;
            const std::string count = d.loading
                ? std::string("\u2026")
                : std::to_string(df::columns(d.details, name, d.all_columns).size());
            list.child(
                ui::div()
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
                    .on_click(on_dialog(w, id,
                        [name](FtsDialog& dd) {
                            if (!dd.excluded.erase(name))
                                dd.excluded.insert(name);
                        }))
                    .child(box(look, !d.excluded.contains(name)))
                    .child(components::icon(
                        look, "icons/db_table.svg", col(t.foreground.secondary), 13))
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .overflow_hidden()
                               .whitespace_nowrap()
                               .text_ellipsis()
                               .font_family(components::MONO_FAMILY)
                               .text_size(sz(12.5F))
                               .text_color(col(t.foreground.primary))
                               .child(tarvo_base::text::printable(name)))
                    .child(ui::div()
                               .flex_none()
                               .font_family(components::MONO_FAMILY)
                               .text_size(sz(10.5F))
                               .text_color(col(t.foreground.placeholder))
                               .child(count)));
        }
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

    ui::Div mode_menu(DbWindow& w, TabId id, const FtsDialog& d)
    {
        const auto look = w.look();
        const auto& [t, sz] = look;
        auto menu = components::menu_surface(look)
                        .w(sz(180))
                        .on_mouse_down(ui::MouseButton::Left, stop_press)
                        .on_mouse_down_out([f = later(w, [id](DbWindow& again) {
                            if (DbTab* tb = again.db_tab(id); tb && tb->fts_dialog) {
                                tb->fts_dialog->mode_menu_open = false;
                                again.redraw();
                            }
                        })](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { f(app); });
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
                      .on_click(on_dialog(w, id,
                          [mode](FtsDialog& dd) {
                              dd.mode = mode;
                              dd.mode_menu_open = false;
                          }))
                      .child(ui::div().flex_1().child(df::mode_label(mode)));
            if (mode == d.mode)
                item.child(ui::div().text_size(sz(11)).child("\u2713"));
            menu.child(std::move(item));
        }
        return menu;
    }

    ui::Div search_column(DbWindow& w, TabId id, const DbTab& tab, const FtsDialog& d)
    {
        const auto look = w.look();
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto ringed = [&](ui::Div inner) {
            return std::move(inner)
                .flex()
                .flex_row()
                .items_center()
                .h(sz(34))
                .px(sz(11))
                .rounded(sz(8))
                .bg(col(t.surface.input))
                .border(1)
                .border_color(col(t.stroke.control));
        };
        auto mode_button = ringed(ui::div().id("db_fts_mode"))
                               .flex_none()
                               .gap(sz(8))
                               .cursor_pointer()
                               .on_mouse_down(ui::MouseButton::Left, stop_press)
                               .on_click(on_dialog(w, id,
                                   [](FtsDialog& dd) { dd.mode_menu_open = !dd.mode_menu_open; }))
                               .child(ui::div()
                                          .text_size(sz(12.5F))
                                          .text_color(col(t.foreground.primary))
                                          .child(df::mode_label(d.mode)))
                               .child(components::icon(look, "icons/chevron_down.svg",
                                   col(t.foreground.secondary), 10));
        auto anchor = ui::div().relative().flex_none().child(std::move(mode_button));
        if (d.mode_menu_open)
            anchor.child(
                ui::deferred(ui::div().absolute().top(sz(36)).left(0).child(mode_menu(w, id, d)))
                    .priority(3));
        auto search_row = ui::div()
                              .flex()
                              .flex_row()
                              .flex_none()
                              .items_center()
                              .gap(sz(8))
                              .pt(sz(14))
                              .px(sz(16))
                              .child(std::move(anchor))
                              .child(components::input_frame(look, d.term)
                                         .flex_1()
                                         .min_w(0)
                                         .h(sz(34))
                                         .font_family(components::MONO_FAMILY)
                                         .text_size(sz(13)));

        auto options = ui::div()
                           .flex()
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .gap(sz(10))
                           .pt(sz(12))
                           .pb(sz(10))
                           .px(sz(16));
        options.child(check_box(look, "db_fts_case", "Match case", d.match_case, true,
            on_dialog(w, id, [](FtsDialog& dd) { dd.match_case = !dd.match_case; })));
        options.child(ui::div().w(sz(8)));
        options.child(label(look, "Search in"));
        options.child(segments(look, "db_fts_scope",
            { { "Text columns", std::nullopt, !d.all_columns,
                  on_dialog(w, id, [](FtsDialog& dd) { dd.all_columns = false; }) },
                { "All columns", std::nullopt, d.all_columns,
                    on_dialog(w, id, [](FtsDialog& dd) { dd.all_columns = true; }) } },
            26));
        options.child(ui::div().w(sz(8)));
        options.child(label(look, "Show first"));
        options.child(components::input_frame(look, d.limit)
                          .flex_none()
                          .w(sz(52))
                          .h(sz(30))
                          .px(sz(8))
                          .rounded(sz(7))
                          .font_family(components::MONO_FAMILY)
                          .text_size(sz(12.5F)));
        options.child(label(look, "matches per table"));

        const df::FtsRun* run = d.run ? &*d.run : nullptr;
        const bool results = run && d.show_results;
        const std::size_t hits = run ? run->total_hits() : 0;
        auto status
            = ui::div()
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
                             .text_color(
                                 col(run && hits > 0 ? tints.success_text : t.foreground.secondary))
                             .child(df::status_line(run, d.running, d.loading, d.loaded, d.total)))
                  .child(segments(look, "db_fts_view",
                      { { "Queries", std::nullopt, !results,
                            on_dialog(w, id, [](FtsDialog& dd) { dd.show_results = false; }) },
                          { "Results",
                              run ? std::optional<std::string>(std::to_string(hits)) : std::nullopt,
                              results,
                              on_dialog(w, id,
                                  [](FtsDialog& dd) {
                                      if (dd.run)
                                          dd.show_results = true;
                                  }) } },
                      22));
        auto column = ui::div()
                          .flex()
                          .flex_col()
                          .flex_1()
                          .min_w(0)
                          .min_h(0)
                          .child(std::move(search_row))
                          .child(std::move(options))
                          .child(std::move(status));
        if (d.loading) {
            const float part = d.total == 0
                ? 0.0F
                : static_cast<float>(std::min(d.loaded, d.total)) / static_cast<float>(d.total);
            column.child(
                ui::div()
                    .id("db_fts_progress")
                    .flex()
                    .flex_row()
                    .flex_none()
                    .w_full()
                    .h(sz(3))
                    .bg(col(t.stroke.subtle))
                    .child(ui::div().h_full().w(ui::pct(part)).bg(col(t.accent.foreground))));
        }
        if (results)
            column.child(render_fts_results(w, id, d));
        else
            column.child(render_preview(w, tab, d));
        return column;
    }

    void close_fts(DbWindow& w, TabId id)
    {
        if (DbTab* tab = w.db_tab(id))
            tab->fts_dialog.reset();
        w.redraw();
    }

} // namespace

void db_close_fts(DbWindow& w, TabId id)
{
    close_fts(w, id);
}

void db_open_fts(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->status.connected())
        return;
    if (!tarvo_state::databases::is_sql(tab->engine)) {
        db_toast(w, id, "Full-text search needs an SQL engine", ToastKind::Warning);
        return;
    }
    ui::App& app = w.app();
    if (tab->fts_dialog) {
        tab->pending_focus = components::input_focus(app, tab->fts_dialog->term);
        w.redraw();
        return;
    }
    FtsDialog d;
    d.term = db_input(app, w.look().theme, "Text to find in every selected table", false);
    d.limit = db_input(app, w.look().theme, "10", false);
    components::set_input_text(app, d.limit, "10");
    for (const Input* input : { &d.term, &d.limit })
        d.subscriptions.push_back(
            app.observe_raw(input->id(), [ref = w.weak(), id, input = *input](ui::App& a) {
                ref(a, [&](DbWindow& again) {
                    DbTab* tb = again.db_tab(id);
                    if (!tb || !tb->fts_dialog)
                        return;
                    // Enter is the window router's (it runs the search); the input's own flag
                    // is only cleared here.
                    if (components::take_input_keys(a, input).escape)
                        tb->fts_dialog.reset();
                    again.redraw();
                });
            }));
    tab->pending_focus = components::input_focus(app, d.term);
    std::deque<tarvo_db::ObjectSummary> queue(tab->objects.begin(), tab->objects.end());
    d.total = tab->objects.size();
    d.serial = df::next_load_serial();
    tab->extractor_menu_open = false;
    const std::uint64_t serial = d.serial;
    tab->fts_dialog = std::move(d);
    db_fts_load(w, id, serial, std::move(queue));
    w.redraw();
}

void db_fts_console(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->fts_dialog)
        return;
    const FtsDialog& d = *tab->fts_dialog;
    const auto options = fts_options(w.app(), d);
    const auto planned
        = df::plan(tab->engine, tab->objects, d.details, d.excluded, fts_term(w.app(), d), options);
    std::string text = df::console_text(tab->engine, planned, options);
    if (text.empty()) {
        db_toast(w, id, "Nothing to search yet", ToastKind::Warning);
        return;
    }
    close_fts(w, id);
    db_new_console(w, id, std::move(text));
}

std::optional<ui::AnyElement> render_db_fts_dialog(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->fts_dialog)
        return std::nullopt;
    const FtsDialog& d = *tab->fts_dialog;
    const auto look = w.look();
    const auto& [t, sz] = look;
    const auto* saved = saved_connection(w.vault_data(), tab->database_id);
    const std::string name = saved ? saved->name : std::string();
    const std::string all_label = saved ? tarvo_state::db_tab::database_label(*saved) : "";
    auto close = on(w, [id](DbWindow& again) { close_fts(again, id); });

    auto header
        = ui::div()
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
                         .child("in " + tarvo_base::text::printable(name)))
              .child(ui::div()
                         .flex_none()
                         .text_size(sz(11))
                         .text_color(col(t.foreground.placeholder))
                         .child(w.chord_label("db-full-text-search")))
              .child(
                  ui::div()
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

    auto body = ui::div()
                    .flex()
                    .flex_row()
                    .flex_1()
                    .min_h(0)
                    .child(tables_column(w, id, *tab, d, all_label))
                    .child(search_column(w, id, *tab, d));

    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_fts_console", .label = "Open SQL in console",
                    .on_click = on(w, [id](DbWindow& again) { db_fts_console(again, id); }),
                    .tab_stop = false },
                { .id = "db_fts_cancel", .label = "Cancel", .on_click = close, .tab_stop = false },
                { .id = "db_fts_run", .label = d.running ? "Searching\u2026" : "Search",
                    .kind = components::FooterButtonKind::Primary,
                    .on_click = on(w, [id](DbWindow& again) { db_fts_run(again, id); }),
                    .tab_stop = false, .hint = "\u21b5" },
            },
            .message = components::FooterMessage { .text = "Matches open as a filtered table.",
                .colour = col(t.foreground.secondary), .size = 12 },
        });

    return dialog_shell(look, "db_fts", 1120, 660, std::move(header), std::move(body),
        std::move(footer), std::move(close));
}

} // namespace tarvo_ui::view::db_session::fts
