// The export's controller: it fills the dialog's and the extractor menu's data from the tab and
// the page (the drawing is render.cpp's), and copies and saves a page. A page may hold 100,000
// rows of large cells: the text of a copy or a save is made on a database worker and a save is
// written there too, through a temporary file renamed over the target, so the window never
// waits and a failed write leaves the old file whole. Only the 10-row preview is made while
// drawing.

#include "tarvo-ui/view/db_session/export/export.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_export.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/export/render.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

namespace tarvo_ui::view::db_session::export_ {

namespace {

    namespace de = tarvo_state::db_export;

    // A preview line longer than this is cut before it reaches the text shaper.
    constexpr std::size_t PREVIEW_CHARS = 400;
    // The bytes of a cell the preview reads, enough for its shown characters: the preview of
    // huge cells is made while drawing.
    constexpr std::size_t PREVIEW_CELL_BYTES = 4096;

    // Carries a page of a database tab from its grid to the clipboard, a file or the dialog's
    // preview. A copy or save gathers a Job on the UI thread, runs it on a worker and posts the
    // outcome back through the dispatcher; dialog_data fills the same Job type for the preview but
    // runs it at once. Handlers hold a tab id and a weak window reference instead of pointers, and
    // look the tab up again when they run, because the tab or its dialog may be gone by then. The
    // state they share is the tab's extractor, export options, menu flag and export_dialog, whose
    // saving flag holds off a second save until the first has reported back.
    std::optional<std::string> home()
    {
        // getenv gives null when the variable is unset, and a string must not be built from null.
        // The value is copied, as the pointer belongs to the environment.
        const char* h = std::getenv("HOME");
        return h ? std::optional<std::string>(h) : std::nullopt;
    }

    // The error_code overload reports a failure instead of throwing, so a missing temporary folder
    // ends in the fallback path and not in an exception while the dialog opens.
    std::filesystem::path temp_folder()
    {
        std::error_code ec;
        auto p = std::filesystem::temp_directory_path(ec);
        return ec ? std::filesystem::path("/tmp") : p;
    }

    // Used both when the dialog opens and when another extractor is chosen, so the suggested path
    // follows one rule in both places.
    std::string default_path_of(const InnerTab& inner, std::uint8_t extractor)
    {
        return de::default_path(home(), temp_folder(), inner.caption(), inner.page, extractor);
    }

    // Everything an extraction needs, taken on the UI thread; the grid is shared, not copied.
    struct Job {
        // Holding a share keeps the rows readable for the worker even if the tab moves on to
        // another grid meanwhile.
        SharedGrid grid;
        bool console = false;
        std::uint32_t page = 0;
        std::uint32_t page_size = 0;
        std::string name;
        /// The schema of the table shown, which the SQL extractors name.
        std::optional<std::string> schema;
        std::vector<std::string> hidden;
        DbEngine engine = DbEngine::Postgres;
        // The index the menu hands to choose_extractor. It is cast to the Extractor enum without a
        // range check, so it must be one of that enum's values.
        std::uint8_t extractor = 3;
        tarvo_db::extract::ExtractOptions options;

        /// The toast of a finished copy or export: `done`, or a warning when cells read in part
        /// went out as their first parts.
        static void report(DbWindow& w, TabId id, std::string done, std::uint64_t cut)
        {
            // With no shortened cells the toast is a plain success; with cut = 2 the same text is
            // followed by a full stop and the warning about 2 cells.
            if (cut == 0) {
                db_toast(w, id, std::move(done), ToastKind::Success);
                return;
            }
            db_toast(
                w, id, done + ". " + tarvo_db::ops::cut_cells_warning(cut), ToastKind::Warning);
        }

        /// The text of the page, its row count and how many of the cells written hold only the
        /// first part of their values.
        struct Made {
            std::string text;
            std::size_t rows = 0;
            std::uint64_t shortened = 0;
            /// Why the page cannot be written exactly; nothing is written then.
            std::optional<std::string> refused;
        };
        // Both checks must come before extract, which takes the page by move and leaves nothing to
        // inspect. The method is const because the workers call it on a Job captured in a lambda
        // that is not mutable.
        Made run() const
        {
            auto page_rows = de::page_grid(*grid, console, page, page_size);
            Made made;
            made.rows = page_rows.row_count();
            made.shortened = tarvo_db::extract::shortened_cells(page_rows, hidden);
            made.refused = tarvo_db::extract::unwritable_cell(engine, page_rows, hidden);
            // The text stays empty here, so a caller has to look at refused before it uses text.
            if (made.refused)
                return made;
            made.text = tarvo_db::extract::extract(engine, name, std::move(page_rows), hidden,
                static_cast<tarvo_db::extract::Extractor>(extractor), options, schema);
            return made;
        }
        /// The text of the page's first `rows` rows for the preview.
        std::string preview(std::size_t rows) const
        {
            // Takes the same settings as run, but limits the rows and the bytes read of each cell,
            // since this runs on the UI thread.
            return tarvo_db::extract::preview(engine, name,
                de::page_grid(*grid, console, page, page_size, rows), hidden,
                static_cast<tarvo_db::extract::Extractor>(extractor), options, PREVIEW_CELL_BYTES,
                schema);
        }
    };

    // The page of the active inner tab (`db_extracted`'s source), with the hidden columns of the
    // open dialog when it shows that inner tab, else those of the inner tab's grid.
    std::optional<Job> job_for(const DbTab& tab)
    {
        const InnerTab* inner = tab.active();
        // No active inner tab, or one without a grid, gives no job; the callers turn that into a
        // toast or look for a console reply.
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
        // Only a table has a schema to name; for a console's result it stays unset.
        if (const auto* table = inner->kind.table())
            j.schema = table->object.schema;
        return j;
    }

    // Resetting the dialog also drops its path input and the observer on it. A save already
    // running is not stopped: its callback copes with a missing dialog and still shows its toast.
    void close_dialog(DbWindow& w, TabId id)
    {
        if (DbTab* tab = w.db_tab(id)) {
            tab->export_dialog.reset();
            tab->extractor_menu_open = false;
        }
        w.redraw();
    }

    // The menu can also be open without the dialog; then only the choice is stored. With the
    // dialog open, the default path for the new extractor replaces whatever the path input held.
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
                        // An empty selection at path.size() puts the cursor after the last
                        // character, whereas a freshly opened dialog has it at the start.
                        in.set_selected_range(path.size(), path.size(), false, cx);
                    });
        w.redraw();
    }

} // namespace

void open_export_dialog(
    DbWindow& w, TabId id, InnerId inner_id, std::vector<std::string> hidden_columns)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    const InnerTab* inner = tab->inner(inner_id);
    // Without a grid there is no page to preview or write, so the dialog does not open.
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
            // The tab and dialog are looked up anew on each notice, as either may have closed
            // since the observer was set.
            DbTab* tb = again.db_tab(id);
            if (!tb || !tb->export_dialog)
                return;
            const auto keys = components::take_input_keys(a, tb->export_dialog->path_input);
            // Escape is tested first: if both keys are reported together, the dialog closes and
            // nothing is saved.
            if (keys.escape)
                close_dialog(again, id);
            else if (keys.enter)
                db_export_save(again, id);
        });
    });
    tab->extractor_menu_open = false;
    // A dialog that is still open is dropped, with its input and observer, before the new one
    // takes its place.
    tab->export_dialog.reset();
    ExportDialog dialog;
    dialog.path_input = std::move(input);
    dialog.inner = inner_id;
    // The observer is kept beside the input it watches, so both end with the dialog; left as a
    // local it would be gone when this function returns.
    dialog.path_observer = std::move(observer);
    dialog.hidden_columns = std::move(hidden_columns);
    tab->export_dialog = std::move(dialog);
    w.redraw();
}

// Opens the dialog for the active inner tab, starting from the columns hidden in its grid.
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
        // A console's result without rows: the text of its reply (a Redis value, a server's
        // text answer), or of its error.
        const InnerTab* inner = tab->active();
        const auto* c = inner ? inner->kind.console() : nullptr;
        // selected_run is an optional index into runs. With 3 runs, an index of 3 fails this test
        // and ends in the warning below instead of reading past the end.
        if (c && c->selected_run && *c->selected_run < c->runs.size()) {
            const StatementRun& r = c->runs[*c->selected_run];
            if (!r.grid) {
                widget_kit::clipboard::write_text(r.ok && r.reply ? *r.reply : r.message,
                    widget_kit::clipboard::CopySource::ContextMenu);
                db_toast(w, id, r.ok ? "Copied the reply" : "Copied the error", ToastKind::Success);
                return;
            }
        }
        db_toast(w, id, "Open a table or run a query first", ToastKind::Warning);
        return;
    }
    ui::App* app = &w.app();
    // The worker uses only the job and the dispatcher, which is fetched here on the UI thread. The
    // app pointer and the weak reference are merely carried along for the posted callback.
    run_blocking([job = std::move(*job), id, ref = w.weak(), app,
                     dispatcher = app->dispatcher_ptr()] {
        // Sharing the result lets the callback be copied without copying a large text, and lets it
        // move the text out although its own captures are const.
        auto made = std::make_shared<Job::Made>(job.run());
        const std::string label(de::extractor_label(job.extractor));
        dispatcher->post([made, label, id, ref, app] {
            ref(*app, [&](DbWindow& again) {
                // A refused page leaves the clipboard as it was and the dialog open.
                if (made->refused) {
                    db_toast(again, id, *made->refused + "; nothing was copied", ToastKind::Error);
                    again.redraw();
                    return;
                }
                // Only the text is moved out; the row count and the number of shortened cells are
                // separate fields and still valid for the toast.
                widget_kit::clipboard::write_text(
                    std::move(made->text), widget_kit::clipboard::CopySource::ContextMenu);
                Job::report(again, id, tarvo_state::db_export::copied_text(made->rows, label),
                    made->shortened);
                // A successful copy closes the export dialog if one is open, since the copy may
                // have been started from there.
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
    // The button and the Enter key both end here, so this one test of saving is enough to ignore a
    // second request while a file is being written.
    if (!tab || !tab->export_dialog || tab->export_dialog->saving)
        return;
    // Trimming turns a path of spaces into an empty one, which the check further down rejects.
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
    // Set only after every early return: the worker's callback is what clears it, so a return past
    // this point would leave the dialog unable to save again. The old error goes at the same time,
    // so it does not stand beside a new attempt.
    tab->export_dialog->saving = true;
    tab->export_dialog->error.reset();
    ui::App* app = &w.app();
    run_blocking(
        [job = std::move(*job), path, id, ref = w.weak(), app, dispatcher = app->dispatcher_ptr()] {
            // The names bind to Made's fields by position (text, rows, shortened, refused), so
            // reordering that struct would change their meaning here.
            auto [text, rows, cut, refused] = job.run();
            std::optional<std::string> error;
            // Tested before save_text is reached, because a refused page has empty text and
            // writing it would replace the user's file with nothing.
            if (refused) {
                error = *refused + "; nothing was written";
            } else if (auto written = de::save_text(path, text); !written) {
                error = written.error();
            }
            // The callback needs no text, so the page's memory is given up on the worker before
            // posting. clear alone would keep the capacity.
            text.clear();
            text.shrink_to_fit();
            dispatcher->post([error, rows, cut, name = de::file_name(path), id, ref, app] {
                ref(*app, [&](DbWindow& again) {
                    DbTab* tb = again.db_tab(id);
                    // Cleared on success and on failure alike, so that after an error the user can
                    // correct the path and save again.
                    if (tb && tb->export_dialog)
                        tb->export_dialog->saving = false;
                    if (error) {
                        // Said where the user acted (the dialog stays open on it) and in the
                        // status bar, besides the activity panel.
                        const std::string why = fmt::format("Could not save {}: {}", name, *error);
                        if (tb && tb->export_dialog)
                            tb->export_dialog->error = why;
                        again.set_status_error(id, why);
                        db_toast(again, id, why, ToastKind::Error);
                        again.redraw();
                        return;
                    }
                    // cut decides the kind of toast: the file is written either way, but shortened
                    // cells turn the success into a warning.
                    Job::report(again, id, tarvo_state::db_export::exported_text(rows, name), cut);
                    close_dialog(again, id);
                });
            });
        });
}

namespace {

    // Serves both the standalone menu and the one inside the dialog, so the two show the same
    // choice and header switch.
    ExtractorMenuData menu_data(DbWindow& w, TabId id, const DbTab& tab)
    {
        ExtractorMenuData d;
        d.window_height = w.window().viewport_size().height;
        d.tab = static_cast<std::int64_t>(id);
        d.chosen = tab.extractor;
        d.header_applies = de::header_applies(tab.extractor);
        d.header = tab.export_options.column_header;
        return d;
    }

    ExtractorMenuActions menu_actions(DbWindow& w, TabId id)
    {
        ExtractorMenuActions a;
        a.choose = [ref = w.weak(), id](ui::App& app, std::uint8_t index) {
            ref(app, [&](DbWindow& again) { choose_extractor(again, id, index); });
        };
        a.flip_header = later(w, [id](DbWindow& again) {
            // Tested again at the click, because the extractor may have changed since the menu was
            // drawn.
            if (DbTab* tb = again.db_tab(id); tb && de::header_applies(tb->extractor))
                tb->export_options.column_header = !tb->export_options.column_header;
            again.redraw();
        });
        a.close = later(w, [id](DbWindow& again) {
            // Closing a menu that is already closed costs no redraw.
            if (DbTab* tb = again.db_tab(id); tb && tb->extractor_menu_open) {
                tb->extractor_menu_open = false;
                again.redraw();
            }
        });
        return a;
    }

    // The page's numbers, the source line and the preview of the dialog over `inner`.
    ExportData dialog_data(
        DbWindow& w, TabId id, const DbTab& tab, const InnerTab& inner, const ExportDialog& dialog)
    {
        ExportData d;
        const std::uint8_t extractor = tab.extractor;
        const std::string label(de::extractor_label(extractor));
        const bool console = inner.kind.console() != nullptr;
        std::size_t rows = 0;
        std::uint64_t total = 0;
        std::string preview;
        // Without a grid the counts stay 0 and the preview empty, and the dialog is still drawn.
        if (inner.grid) {
            const auto& g = *inner.grid;
            rows = de::page_rows(g, console, inner.page, inner.page_size);
            // A console's total is the rows its grid holds. A table prefers the total known for
            // it: a grid of 500 rows with a total of 12,000 gives 12,000, and 500 while no total
            // is known.
            total = console ? g.row_count() : g.total.value_or(g.row_count());
            Job j;
            j.grid = inner.grid;
            j.console = console;
            j.page = inner.page;
            j.page_size = inner.page_size;
            j.name = inner.caption();
            j.hidden = dialog.hidden_columns;
            j.engine = tab.engine;
            j.extractor = extractor;
            j.options = de::effective_options(extractor, tab.export_options.column_header,
                tab.export_options.row_header, tab.export_options.transpose);
            // Made anew at every drawing of the dialog, so a flipped option shows at once; the row
            // limit keeps that affordable.
            preview = j.preview(de::PREVIEW_ROWS);
        }
        bool where_or_order = false;
        // Only a table carries filter and order texts; either one being set is enough for the
        // summary line to take it into account.
        if (const auto* table = inner.kind.table())
            where_or_order = !table->filter_text.empty() || !table->order_text.empty();
        std::string database;
        if (const auto* saved = saved_connection(w.vault_data(), tab.database_id))
            database = tarvo_state::db_tab::database_label(*saved);
        d.source = database + "." + inner.caption();
        d.summary = de::summary_line(rows, total, where_or_order);
        d.extractor = label;
        d.menu_open = tab.extractor_menu_open;
        d.menu_at = dialog.menu_at;
        d.menu = menu_data(w, id, tab);
        const auto& o = tab.export_options;
        d.transpose = o.transpose;
        d.transpose_applies = de::transpose_applies(extractor);
        d.column_header = o.column_header;
        d.header_applies = de::header_applies(extractor);
        d.row_header = o.row_header;
        d.row_header_applies = de::row_header_applies(extractor);
        // Points into the tab's dialog rather than owning the input, so this data is valid only
        // while that dialog stays in place.
        d.path = &dialog.path_input;
        // A line of 1,000 characters goes on as its first 400.
        for (const auto line : de::preview_lines(preview))
            d.preview.emplace_back(tarvo_base::text::first_chars(line, PREVIEW_CHARS));
        // Counts the lines collected just above, so it has to come after the loop.
        d.lines_caption = de::lines_caption(d.preview.size(), label);
        d.rows_caption = de::rows_caption(rows);
        d.error = dialog.error;
        return d;
    }

    ExportActions dialog_actions(DbWindow& w, TabId id)
    {
        ExportActions a;
        const auto ref = w.weak();
        a.close = later(w, [id](DbWindow& again) { close_dialog(again, id); });
        a.toggle_menu = [ref, id](ui::App& app, ui::Point at) {
            ref(app, [&](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id); tb && tb->export_dialog) {
                    // The point is stored in the dialog because the menu is not drawn here but by
                    // the next drawing, which reads it as menu_at.
                    tb->extractor_menu_open = !tb->extractor_menu_open;
                    tb->export_dialog->menu_at = at;
                }
                again.redraw();
            });
        };
        a.menu = menu_actions(w, id);
        a.flip = [ref, id](ui::App& app, ExportOption option) {
            ref(app, [&](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id)) {
                    auto& o = tb->export_options;
                    // Binds to one of the three flags so that a single line can flip it. Anything
                    // other than Transpose or ColumnHeader lands on row_header, so a new
                    // ExportOption needs its own case here.
                    bool& field = option == ExportOption::Transpose ? o.transpose
                        : option == ExportOption::ColumnHeader      ? o.column_header
                                                                    : o.row_header;
                    field = !field;
                }
                again.redraw();
            });
        };
        a.focus_path = later(w, [id](DbWindow& again) {
            DbTab* tb = again.db_tab(id);
            // The focus is only recorded on the tab here, as pending_focus, and a redraw is
            // requested.
            if (tb && tb->export_dialog)
                tb->pending_focus
                    = components::input_focus(again.app(), tb->export_dialog->path_input);
            again.redraw();
        });
        a.copy = later(w, [id](DbWindow& again) { db_copy_page(again, id); });
        a.save = later(w, [id](DbWindow& again) { db_export_save(again, id); });
        return a;
    }

} // namespace

ui::AnyElement render_db_extractor_menu(DbWindow& w, TabId id)
{
    // This function must return an element, so a missing tab gives a menu with default data; its
    // handlers look the tab up again and leave the state alone when there is none.
    const DbTab* tab = w.db_tab(id);
    return extractor_menu(
        w.look(), tab ? menu_data(w, id, *tab) : ExtractorMenuData {}, menu_actions(w, id));
}

std::optional<ui::AnyElement> render_db_export_dialog(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->export_dialog)
        return std::nullopt;
    const InnerTab* inner = tab->inner(tab->export_dialog->inner);
    // The inner tab may have been closed under the open dialog. Nothing is drawn then, although
    // export_dialog is still set.
    if (!inner)
        return std::nullopt;
    return export_dialog(
        w.look(), dialog_data(w, id, *tab, *inner, *tab->export_dialog), dialog_actions(w, id));
}

} // namespace tarvo_ui::view::db_session::export_
