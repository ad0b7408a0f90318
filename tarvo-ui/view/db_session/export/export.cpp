// The export dialog, the extractor menu, and copying and saving a page. A page may hold 100,000
// rows of large cells: the text of a copy or a save is made on a database worker and a save is
// written there too, through a temporary file renamed over the target, so the window never
// waits and a failed write leaves the old file whole. Only the 10-row preview is made while
// drawing.

#include "tarvo-ui/view/db_session/export/export.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_export.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/dialog_parts.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

namespace tarvo_ui::view::db_session::export_ {

namespace {

    using components::col;
    using components::Look;
    namespace de = tarvo_state::db_export;

    // A preview line longer than this is cut before it reaches the text shaper.
    constexpr std::size_t PREVIEW_CHARS = 400;

    std::optional<std::string> home()
    {
        const char* h = std::getenv("HOME");
        return h ? std::optional<std::string>(h) : std::nullopt;
    }

    std::filesystem::path temp_folder()
    {
        std::error_code ec;
        auto p = std::filesystem::temp_directory_path(ec);
        return ec ? std::filesystem::path("/tmp") : p;
    }

    std::string default_path_of(const InnerTab& inner, std::uint8_t extractor)
    {
        return de::default_path(home(), temp_folder(), inner.caption(), inner.page, extractor);
    }

    // Everything an extraction needs, taken on the UI thread; the grid is shared, not copied.
    struct Job {
        SharedGrid grid;
        bool console = false;
        std::uint32_t page = 0;
        std::uint32_t page_size = 0;
        std::string name;
        std::vector<std::string> hidden;
        DbEngine engine = DbEngine::Postgres;
        std::uint8_t extractor = 3;
        tarvo_db::extract::ExtractOptions options;

        std::pair<std::string, std::size_t> run(std::size_t limit = SIZE_MAX) const
        {
            auto page_rows = de::page_grid(*grid, console, page, page_size, limit);
            const std::size_t rows = page_rows.row_count();
            return { tarvo_db::extract::extract(engine, name, std::move(page_rows), hidden,
                         static_cast<tarvo_db::extract::Extractor>(extractor), options),
                rows };
        }
    };

    // The page of the active inner tab (`db_extracted`'s source), with the hidden columns of the
    // open dialog when it shows that inner tab, else those of the inner tab's grid.
    std::optional<Job> job_for(const DbTab& tab)
    {
        const InnerTab* inner = tab.active();
        if (!inner || !inner->grid)
            return std::nullopt;
        Job j;
        j.grid = inner->grid;
        j.console = inner->kind.console() != nullptr;
        j.page = inner->page;
        j.page_size = inner->page_size;
        j.name = inner->caption();
        j.hidden = tab.export_dialog && tab.export_dialog->inner == inner->id
            ? tab.export_dialog->hidden_columns
            : inner->hidden_columns;
        j.engine = tab.engine;
        j.extractor = tab.extractor;
        j.options = de::effective_options(tab.extractor, tab.export_options.column_header,
            tab.export_options.row_header, tab.export_options.transpose);
        return j;
    }

    void close_dialog(DbWindow& w, TabId id)
    {
        if (DbTab* tab = w.db_tab(id)) {
            tab->export_dialog.reset();
            tab->extractor_menu_open = false;
        }
        w.redraw();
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

    ui::Div ringed(const Look& look, ui::Div d)
    {
        const auto& [t, sz] = look;
        return std::move(d)
            .h(sz(34))
            .px(sz(11))
            .rounded(sz(8))
            .bg(col(t.surface.input))
            .border(1)
            .border_color(col(t.stroke.control));
    }

    void choose_extractor(DbWindow& w, TabId id, std::uint8_t index)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab)
            return;
        tab->extractor = index;
        tab->extractor_menu_open = false;
        if (tab->export_dialog)
            if (const InnerTab* inner = tab->inner(tab->export_dialog->inner))
                tab->export_dialog->path_input.update(
                    w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
                        const auto path = default_path_of(*inner, index);
                        in.set_text(path, cx);
                        in.set_selected_range(path.size(), path.size(), false, cx);
                    });
        w.redraw();
    }

    // The title with the close button.
    ui::Div dialog_header(const Look& look, const components::ClickHandler& close)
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
            .child(components::icon(look, "icons/db_download.svg", col(t.foreground.secondary), 14))
            .child(ui::div()
                       .flex_1()
                       .text_size(sz(13.5F))
                       .font_weight(600)
                       .text_color(col(t.foreground.emphasis))
                       .child("Export data"))
            .child(ui::div()
                       .id("db_export_close")
                       .flex()
                       .flex_none()
                       .items_center()
                       .justify_center()
                       .size(sz(28))
                       .rounded(sz(7))
                       .cursor_pointer()
                       .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                       .on_click(close)
                       .child(components::icon(
                           look, "icons/close.svg", col(t.foreground.secondary), 12)));
    }

    // The extractor field: a click opens or closes the menu of extractors under it.
    ui::Div extractor_field(
        DbWindow& w, TabId id, const ExportDialog& dialog, const std::string& label, bool menu_open)
    {
        const auto look = w.look();
        const auto& [t, sz] = look;
        auto field = ringed(look,
            ui::div()
                .id("db_export_extractor")
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(8))
                .cursor_pointer()
                .text_size(sz(12.5F))
                .text_color(col(t.foreground.emphasis))
                .on_click([f = w.weak(), id](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
                    f(app, [&](DbWindow& again) {
                        if (DbTab* tb = again.db_tab(id); tb && tb->export_dialog) {
                            tb->extractor_menu_open = !tb->extractor_menu_open;
                            tb->export_dialog->menu_at
                                = ui::Point { e.position.x - 120, e.position.y + 20 };
                        }
                        again.redraw();
                    });
                })
                .child(ui::div().flex_1().min_w(0).child(label))
                .child(components::icon(
                    look, "icons/chevron_down.svg", col(t.foreground.secondary), 10)));
        auto holder = ui::div().relative().child(std::move(field));
        if (menu_open)
            holder.child(ui::div().absolute().top(sz(36)).left(0).child(
                ui::deferred(ui::anchored()
                                 .position(dialog.menu_at)
                                 .fit(ui::Fit::SnapToWindowWithMargin)
                                 .snap_margin(8)
                                 .child(render_db_extractor_menu(w, id)))
                    .priority(3)));
        return holder;
    }

    // The output file's path and the button that puts the keyboard in it.
    ui::Div output_file(DbWindow& w, TabId id, const ExportDialog& dialog)
    {
        const auto look = w.look();
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(7))
            .child(section_caps(look, "OUTPUT FILE"))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .gap(sz(6))
                       .child(ringed(look,
                           ui::div()
                               .flex()
                               .flex_row()
                               .items_center()
                               .flex_1()
                               .min_w(0)
                               .font_family(components::MONO_FAMILY)
                               .text_size(sz(12))
                               .child(ui::div().flex_1().min_w(0).child(
                                   ui::AnyView(dialog.path_input)))))
                       .child(ui::div()
                                  .id("db_export_folder")
                                  .flex()
                                  .flex_none()
                                  .items_center()
                                  .justify_center()
                                  .size(sz(34))
                                  .rounded(sz(8))
                                  .cursor_pointer()
                                  .border(1)
                                  .border_color(col(t.stroke.control))
                                  .hover([h = col(t.interaction.hover_background)](
                                             ui::Style& s) { s.bg(h); })
                                  .on_click(on(w,
                                      [id](DbWindow& again) {
                                          DbTab* tb = again.db_tab(id);
                                          if (tb && tb->export_dialog)
                                              tb->pending_focus = components::input_focus(
                                                  again.app(), tb->export_dialog->path_input);
                                          again.redraw();
                                      }))
                                  .child(components::icon(
                                      look, "icons/folder.svg", col(t.foreground.secondary), 14))));
    }

    // The first rows as the extractor writes them, numbered.
    ui::Div preview_column(
        const Look& look, const std::vector<std::string_view>& lines, const std::string& label)
    {
        const auto& [t, sz] = look;
        auto preview_rows = ui::div()
                                .flex()
                                .flex_col()
                                .py(sz(8))
                                .font_family(components::MONO_FAMILY)
                                .text_size(sz(12))
                                .line_height(ui::px(sz(21)));
        for (std::size_t i = 0; i < lines.size(); ++i)
            preview_rows.child(
                ui::div()
                    .flex()
                    .flex_row()
                    .h(sz(21))
                    .child(ui::div()
                               .flex_none()
                               .w(sz(44))
                               .pr(sz(12))
                               .text_right()
                               .text_color(col(t.foreground.disabled))
                               .child(std::to_string(i + 1)))
                    .child(ui::div()
                               .pl(sz(12))
                               .pr(sz(16))
                               .whitespace_nowrap()
                               .text_color(col(t.foreground.emphasis))
                               .child(tarvo_base::text::printable(
                                   tarvo_base::text::first_chars(lines[i], PREVIEW_CHARS)))));
        return ui::div()
            .flex()
            .flex_col()
            .flex_1()
            .min_w(0)
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(10))
                       .h(sz(36))
                       .px(sz(14))
                       .border_b(1)
                       .border_color(col(t.stroke.default_))
                       .child(section_caps(look, "PREVIEW"))
                       .child(ui::div()
                                  .text_size(sz(11.5F))
                                  .text_color(col(t.foreground.secondary))
                                  .child(fmt::format("First {} rows", de::PREVIEW_ROWS)))
                       .child(ui::div().flex_1())
                       .child(ui::div()
                                  .font_family(components::MONO_FAMILY)
                                  .text_size(sz(11))
                                  .text_color(col(t.foreground.placeholder))
                                  .child(de::lines_caption(lines.size(), label))))
            .child(ui::div()
                       .id("db_export_preview")
                       .flex_1()
                       .min_h(0)
                       .overflow_scroll()
                       .bg(col(t.surface.canvas))
                       .child(std::move(preview_rows)));
    }

} // namespace

void open_export_dialog(
    DbWindow& w, TabId id, InnerId inner_id, std::vector<std::string> hidden_columns)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    const InnerTab* inner = tab->inner(inner_id);
    if (!inner || !inner->grid) {
        db_toast(w, id, "Open a table or run a query first", ToastKind::Warning);
        return;
    }
    ui::App& app = w.app();
    Input input = db_input(app, w.look().theme, "Where to write the file", false);
    const std::string path = default_path_of(*inner, tab->extractor);
    input.update(app, [&](TextInput& in, ui::Context<TextInput>& cx) {
        in.set_text(path, cx);
        in.set_selected_range(0, 0, false, cx);
    });
    // Enter in the path saves; an Escape that reaches the input closes the dialog.
    auto observer = app.observe_raw(input.id(), [ref = w.weak(), id](ui::App& a) {
        ref(a, [&](DbWindow& again) {
            DbTab* tb = again.db_tab(id);
            if (!tb || !tb->export_dialog)
                return;
            const auto keys = components::take_input_keys(a, tb->export_dialog->path_input);
            if (keys.escape)
                close_dialog(again, id);
            else if (keys.enter)
                db_export_save(again, id);
        });
    });
    tab->extractor_menu_open = false;
    tab->export_dialog.reset();
    ExportDialog dialog;
    dialog.path_input = std::move(input);
    dialog.inner = inner_id;
    dialog.path_observer = std::move(observer);
    dialog.hidden_columns = std::move(hidden_columns);
    tab->export_dialog = std::move(dialog);
    w.redraw();
}

void db_open_export(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    const InnerTab* inner = tab->active();
    if (!inner || !inner->grid) {
        db_toast(w, id, "Open a table or run a query first", ToastKind::Warning);
        return;
    }
    open_export_dialog(w, id, inner->id, inner->hidden_columns);
}

void db_copy_page(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    auto job = job_for(*tab);
    if (!job) {
        db_toast(w, id, "Open a table or run a query first", ToastKind::Warning);
        return;
    }
    ui::App* app = &w.app();
    run_blocking(
        [job = std::move(*job), id, ref = w.weak(), app, dispatcher = app->dispatcher_ptr()] {
            auto made = std::make_shared<std::pair<std::string, std::size_t>>(job.run());
            const std::string label(de::extractor_label(job.extractor));
            dispatcher->post([made, label, id, ref, app] {
                ref(*app, [&](DbWindow& again) {
                    widget_kit::clipboard::write_text(
                        std::move(made->first), widget_kit::clipboard::CopySource::ContextMenu);
                    db_toast(again, id,
                        fmt::format(
                            "Copied {} as {}", tarvo_state::db_tab::rows_text(made->second), label),
                        ToastKind::Success);
                    if (DbTab* tb = again.db_tab(id))
                        tb->export_dialog.reset();
                    again.redraw();
                });
            });
        });
}

void db_export_save(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->export_dialog || tab->export_dialog->saving)
        return;
    const std::string typed(
        tarvo_base::text::trim(components::input_text(w.app(), tab->export_dialog->path_input)));
    auto job = job_for(*tab);
    if (!job) {
        db_toast(w, id, "Nothing to export", ToastKind::Warning);
        return;
    }
    if (typed.empty()) {
        db_toast(w, id, "Give the file a path", ToastKind::Warning);
        return;
    }
    const auto path = de::expand_home(typed, home());
    tab->export_dialog->saving = true;
    ui::App* app = &w.app();
    run_blocking([job = std::move(*job), path, id, ref = w.weak(), app,
                     dispatcher = app->dispatcher_ptr()] {
        auto [text, rows] = job.run();
        auto written = de::save_text(path, text);
        text.clear();
        text.shrink_to_fit();
        std::optional<std::string> error;
        if (!written)
            error = written.error();
        dispatcher->post([error, rows, name = de::file_name(path), id, ref, app] {
            ref(*app, [&](DbWindow& again) {
                DbTab* tb = again.db_tab(id);
                if (tb && tb->export_dialog)
                    tb->export_dialog->saving = false;
                if (error) {
                    db_toast(again, id, fmt::format("Could not save {}: {}", name, *error),
                        ToastKind::Error);
                    again.redraw();
                    return;
                }
                db_toast(again, id,
                    fmt::format("Exported {} to {}", tarvo_state::db_tab::rows_text(rows), name),
                    ToastKind::Success);
                close_dialog(again, id);
            });
        });
    });
}

ui::AnyElement render_db_extractor_menu(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    const auto look = w.look();
    const auto& [t, sz] = look;
    const auto tints = theme::tints(t);
    auto menu = components::menu_surface(look)
                    .id(ui::ElementId("db_extractor_menu", static_cast<std::int64_t>(id)))
                    .w(sz(248))
                    .max_h(sz(560))
                    .overflow_y_scroll()
                    .p(sz(6))
                    .gap(sz(1))
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_mouse_down_out([f = later(w, [id](DbWindow& again) {
                        if (DbTab* tb = again.db_tab(id); tb && tb->extractor_menu_open) {
                            tb->extractor_menu_open = false;
                            again.redraw();
                        }
                    })](const ui::MouseDownEvent&, ui::Window&, ui::App& app) { f(app); });
    if (!tab)
        return ui::into_element(std::move(menu));
    menu.child(ui::div()
                   .py(sz(6))
                   .px(sz(10))
                   .text_size(sz(12.5F))
                   .font_weight(600)
                   .text_color(col(t.foreground.emphasis))
                   .child("Data extractors"));
    auto section = [&](std::string_view caption) {
        menu.child(ui::div()
                       .mt(sz(4))
                       .pt(sz(8))
                       .px(sz(10))
                       .pb(sz(4))
                       .border_t(1)
                       .border_color(col(t.stroke.default_))
                       .text_size(sz(11))
                       .font_weight(600)
                       .text_color(col(t.foreground.placeholder))
                       .child(tarvo_base::text::upper(caption)));
    };
    auto item = [&](ui::ElementId eid, std::string_view label, std::string hint, bool checked,
                    bool chosen, bool enabled, components::ClickHandler click) {
        auto slot = ui::div().flex_none().w(sz(14));
        if (checked)
            slot.child(components::icon(look, "icons/check.svg", col(t.accent.foreground), 13));
        auto row = ui::div()
                       .id(std::move(eid))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(28))
                       .px(sz(10))
                       .rounded(sz(6))
                       .cursor_pointer()
                       .text_size(sz(12.5F))
                       .text_color(col(!enabled ? t.foreground.disabled
                               : chosen         ? t.foreground.emphasis
                                                : t.foreground.primary))
                       .hover([h = col(tints.chip_fill), e = col(t.foreground.emphasis)](
                                  ui::Style& s) { s.bg(h).text_color(e); })
                       .on_click(std::move(click))
                       .child(std::move(slot))
                       .child(ui::div().flex_1().min_w(0).child(std::string(label)));
        if (chosen)
            row.bg(col(t.interaction.selected_background));
        if (!hint.empty())
            row.child(ui::div()
                          .font_family(components::MONO_FAMILY)
                          .text_size(sz(10.5F))
                          .text_color(col(t.foreground.placeholder))
                          .child(std::move(hint)));
        menu.child(std::move(row));
    };
    std::string_view last_section;
    for (std::uint8_t i = 0; i < de::EXTRACTOR_COUNT; ++i) {
        if (de::extractor_section(i) != last_section) {
            last_section = de::extractor_section(i);
            section(last_section);
        }
        const bool chosen = tab->extractor == i;
        item(ui::ElementId("db_extractor_item", i), de::extractor_label(i),
            fmt::format(".{}", de::extractor_extension(i)), chosen, chosen, true,
            on(w, [id, i](DbWindow& again) { choose_extractor(again, id, i); }));
    }
    section("Options");
    const bool applies = de::header_applies(tab->extractor);
    item(ui::ElementId("db_extractor_header"), "Add column header", {},
        applies && tab->export_options.column_header, false, applies, on(w, [id](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id); tb && de::header_applies(tb->extractor))
                tb->export_options.column_header = !tb->export_options.column_header;
            again.redraw();
        }));
    return ui::into_element(std::move(menu));
}

std::optional<ui::AnyElement> render_db_export_dialog(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->export_dialog)
        return std::nullopt;
    const InnerTab* inner = tab->inner(tab->export_dialog->inner);
    if (!inner)
        return std::nullopt;
    const auto look = w.look();
    const auto& [t, sz] = look;
    const ExportDialog& dialog = *tab->export_dialog;
    const std::uint8_t extractor = tab->extractor;
    const std::string label(de::extractor_label(extractor));
    const bool console = inner->kind.console() != nullptr;

    // The numbers of the summary, the preview and the footer.
    std::size_t rows = 0;
    std::uint64_t total = 0;
    std::string preview;
    if (inner->grid) {
        const auto& g = *inner->grid;
        rows = de::page_rows(g, console, inner->page, inner->page_size);
        total = console ? g.row_count() : g.total.value_or(g.row_count());
        Job j;
        j.grid = inner->grid;
        j.console = console;
        j.page = inner->page;
        j.page_size = inner->page_size;
        j.name = inner->caption();
        j.hidden = dialog.hidden_columns;
        j.engine = tab->engine;
        j.extractor = extractor;
        j.options = de::effective_options(extractor, tab->export_options.column_header,
            tab->export_options.row_header, tab->export_options.transpose);
        preview = j.run(de::PREVIEW_ROWS).first;
    }
    bool where_or_order = false;
    if (const auto* table = inner->kind.table())
        where_or_order = !table->filter_text.empty() || !table->order_text.empty();
    std::string database;
    if (const auto* saved = saved_connection(w.vault_data(), tab->database_id))
        database = tarvo_state::db_tab::database_label(*saved);
    const auto lines = de::preview_lines(preview);

    auto close = on(w, [id](DbWindow& again) { close_dialog(again, id); });
    auto flip = [&](bool DbTab::ExportOptions::*field, bool applies) {
        return check_box(look,
            field == &DbTab::ExportOptions::transpose           ? "db_export_transpose"
                : field == &DbTab::ExportOptions::column_header ? "db_export_header"
                                                                : "db_export_row_header",
            field == &DbTab::ExportOptions::transpose           ? "Transpose"
                : field == &DbTab::ExportOptions::column_header ? "Add column header"
                                                                : "Add row header",
            applies && tab->export_options.*field, applies, on(w, [id, field](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id))
                    tb->export_options.*field = !(tb->export_options.*field);
                again.redraw();
            }));
    };

    auto options
        = ui::div()
              .id("db_export_options")
              .flex()
              .flex_col()
              .flex_none()
              .w(sz(300))
              .gap(sz(16))
              .p(sz(16))
              .border_r(1)
              .border_color(col(t.stroke.default_))
              .overflow_y_scroll()
              .child(ui::div()
                         .flex()
                         .flex_col()
                         .gap(sz(7))
                         .child(section_caps(look, "SOURCE"))
                         .child(ringed(look,
                             ui::div().flex().flex_row().items_center().overflow_hidden().child(
                                 ui::div()
                                     .min_w(0)
                                     .overflow_hidden()
                                     .whitespace_nowrap()
                                     .text_ellipsis()
                                     .font_family(components::MONO_FAMILY)
                                     .text_size(sz(12))
                                     .text_color(col(t.foreground.primary))
                                     .child(tarvo_base::text::printable(
                                         database + "." + inner->caption())))))
                         .child(components::caption(
                             look, de::summary_line(rows, total, where_or_order))))
              .child(ui::div()
                         .flex()
                         .flex_col()
                         .gap(sz(7))
                         .child(section_caps(look, "EXTRACTOR"))
                         .child(extractor_field(w, id, dialog, label, tab->extractor_menu_open)))
              .child(ui::div()
                         .flex()
                         .flex_col()
                         .gap(sz(10))
                         .child(flip(
                             &DbTab::ExportOptions::transpose, de::transpose_applies(extractor)))
                         .child(flip(
                             &DbTab::ExportOptions::column_header, de::header_applies(extractor)))
                         .child(flip(
                             &DbTab::ExportOptions::row_header, de::row_header_applies(extractor))))
              .child(output_file(w, id, dialog));

    using components::FooterButtonKind;
    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_export_cancel", .label = "Cancel", .on_click = close,
                    .tab_stop = false },
                { .id = "db_export_copy", .label = "Copy to clipboard",
                    .on_click = on(w, [id](DbWindow& again) { db_copy_page(again, id); }),
                    .tab_stop = false },
                { .id = "db_export_save", .label = "Export to file",
                    .kind = FooterButtonKind::Primary,
                    .on_click = on(w, [id](DbWindow& again) { db_export_save(again, id); }),
                    .tab_stop = false },
            },
            .message = components::FooterMessage {
                .text = de::rows_caption(rows), .colour = col(t.foreground.secondary), .size = 12 },
            .size = components::FooterButtonSize::Large,
        });

    return dialog_shell(look, "db_export", 1080, 600, dialog_header(look, close),
        ui::div()
            .flex()
            .flex_row()
            .child(std::move(options))
            .child(preview_column(look, lines, label)),
        std::move(footer), close);
}

} // namespace tarvo_ui::view::db_session::export_
