// The search dialog's controller: opening and closing, "Open SQL in console", and the dialog's
// data and actions filled from the tab's dialog (the drawing is render.cpp's).

#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "tarvo-ui/view/db_session/fts/render.hpp"

#include <algorithm>

namespace tarvo_ui::view::db_session::fts {

namespace df = tarvo_state::db_fts;

namespace {

    // An action that finds the tab's open dialog again, changes it and redraws.
    FtsAction on_dialog(DbWindow& w, TabId id, std::function<void(FtsDialog&)> f)
    {
        // The action keeps the tab's id, not a pointer to the tab or its dialog, because either
        // may be gone by the time it runs. In that case `f` is not called and nothing is redrawn.
        return later(w, [id, f = std::move(f)](DbWindow& again) {
            if (DbTab* tab = again.db_tab(id); tab && tab->fts_dialog) {
                f(*tab->fts_dialog);
                again.redraw();
            }
        });
    }

    // The same with a value the control stands for.
    template <class T>
    std::function<void(ui::App&, T)> on_dialog_with(
        DbWindow& w, TabId id, std::function<void(FtsDialog&, T)> f)
    {
        // Holds the window weakly, so a control's handler does not keep it alive. T may be a
        // reference type, as for `flip_table`; the value is then used only during the call and
        // must be copied by `f` if it is to stay.
        return [ref = w.weak(), id, f = std::move(f)](ui::App& app, T value) {
            ref(app, [&](DbWindow& again) {
                if (DbTab* tab = again.db_tab(id); tab && tab->fts_dialog) {
                    f(*tab->fts_dialog, value);
                    again.redraw();
                }
            });
        };
    }

    // The result points into `d` (`term`, `limit`, `run`), so it is good for the current draw only
    // and must not be kept after the dialog changes or closes.
    FtsData dialog_data(DbWindow& w, const DbTab& tab, const FtsDialog& d)
    {
        FtsData data;
        // The connection may no longer be among the saved ones; its name and label are then left
        // empty.
        const auto* saved = saved_connection(w.vault_data(), tab.database_id);
        data.connection = saved ? saved->name : std::string();
        data.all_label = saved ? tarvo_state::db_tab::database_label(*saved) : "";
        data.chord = w.chord_label("db-full-text-search");
        data.tables = df::table_rows(tab.objects, d.details, d.excluded, d.all_columns, d.loading);
        data.ticked = static_cast<std::size_t>(
            std::ranges::count_if(data.tables, [](const df::FtsTableRow& r) { return r.ticked; }));
        data.mode = d.mode;
        data.mode_menu_open = d.mode_menu_open;
        data.term = &d.term;
        data.limit = &d.limit;
        data.match_case = d.match_case;
        data.all_columns = d.all_columns;
        // A null `run` means no search has been made: the hit count is then 0 and the preview is
        // shown even if `show_results` is set.
        const df::FtsRun* run = d.run ? &*d.run : nullptr;
        const std::size_t hits = run ? run->total_hits() : 0;
        data.status = df::status_line(run, d.running, d.loading, d.loaded, d.total);
        data.found = run && hits > 0;
        data.show_results = run && d.show_results;
        if (run)
            data.hits = std::to_string(hits);
        if (d.loading)
            data.progress = df::load_fraction(d.loaded, d.total);
        data.engine = tab.engine;
        data.grid = w.session().grid_look.theme;
        // The statements are planned only while the preview is on screen, since this function runs
        // for each draw. The inputs are the same as in `db_fts_console`, so the preview and the
        // console text come from the same plan.
        if (!data.show_results) {
            const auto options = fts_options(w.app(), d);
            const auto planned = df::plan(
                tab.engine, tab.objects, d.details, d.excluded, fts_term(w.app(), d), options);
            data.preview = df::preview_lines(tab.engine, planned, options);
        }
        data.run = run;
        data.running = d.running;
        return data;
    }

    FtsActions dialog_actions(DbWindow& w, TabId id)
    {
        FtsActions a;
        a.close = later(w, [id](DbWindow& again) { db_close_fts(again, id); });
        // Looks the dialog up itself instead of using `on_dialog`, because flipping needs the
        // tab's object list as well and `on_dialog` hands over just the dialog.
        a.flip_all = later(w, [id](DbWindow& again) {
            DbTab* tb = again.db_tab(id);
            if (!tb || !tb->fts_dialog)
                return;
            df::flip_all(tb->fts_dialog->excluded, tb->objects);
            again.redraw();
        });
        a.flip_table
            = on_dialog_with<const std::string&>(w, id, [](FtsDialog& dd, const std::string& name) {
                  // `excluded` holds the unticked tables. For a ticked "orders", erase removes
                  // nothing and returns 0, so the name is inserted; the next click erases it and
                  // the table is ticked again.
                  if (!dd.excluded.erase(name))
                      dd.excluded.insert(name);
              });
        a.flip_mode_menu
            = on_dialog(w, id, [](FtsDialog& dd) { dd.mode_menu_open = !dd.mode_menu_open; });
        a.close_mode_menu = later(w, [id](DbWindow& again) {
            if (DbTab* tb = again.db_tab(id); tb && tb->fts_dialog) {
                tb->fts_dialog->mode_menu_open = false;
                again.redraw();
            }
        });
        a.set_mode = on_dialog_with<df::FtsMode>(w, id, [](FtsDialog& dd, df::FtsMode mode) {
            dd.mode = mode;
            dd.mode_menu_open = false;
        });
        a.flip_case = on_dialog(w, id, [](FtsDialog& dd) { dd.match_case = !dd.match_case; });
        a.set_scope
            = on_dialog_with<bool>(w, id, [](FtsDialog& dd, bool all) { dd.all_columns = all; });
        a.show_results = on_dialog_with<bool>(w, id, [](FtsDialog& dd, bool results) {
            // Switching to the results is ignored until there is a run to show; switching back to
            // the preview is accepted at any time.
            if (!results || dd.run)
                dd.show_results = results;
        });
        a.open_filtered = [ref = w.weak(), id](ui::App& app, std::size_t table) {
            ref(app, [&](DbWindow& again) { db_fts_open_filtered(again, id, table); });
        };
        a.console = later(w, [id](DbWindow& again) { db_fts_console(again, id); });
        a.search = later(w, [id](DbWindow& again) { db_fts_run(again, id); });
        return a;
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
    // The test comes before any state is touched, so a refused request leaves the tab as it was.
    if (!tarvo_state::databases::is_sql(tab->engine)) {
        db_toast(w, id, "Full-text search needs an SQL engine", ToastKind::Warning);
        return;
    }
    ui::App& app = w.app();
    // A dialog already open keeps its text, ticks and results; opening it again just moves the
    // keyboard to the search term.
    if (tab->fts_dialog) {
        tab->pending_focus = components::input_focus(app, tab->fts_dialog->term);
        w.redraw();
        return;
    }
    FtsDialog d;
    d.term = db_input(app, w.look().theme, "Text to find in every selected table", false);
    d.limit = db_input(app, w.look().theme, "10", false);
    // The "10" passed above does not replace this call, which puts the actual text into the field
    // that `fts_options` later works from.
    components::set_input_text(app, d.limit, "10");
    // The loop goes by pointer to the two inputs, but each handler captures a copy: `d` is a local
    // that is moved into the tab below, so a pointer to its members would not survive this
    // function.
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
    // The loader gets its own copy of the object list to work through, and `total` is taken from
    // the same list, so the progress fraction starts from a matching count.
    std::deque<tarvo_db::ObjectSummary> queue(tab->objects.begin(), tab->objects.end());
    d.total = tab->objects.size();
    d.serial = df::next_load_serial();
    tab->extractor_menu_open = false;
    // Copied out before `d` is moved from.
    const std::uint64_t serial = d.serial;
    // The dialog has to be in the tab before the load starts, because `db_fts_load` is given the
    // tab's id and the serial, not the dialog.
    tab->fts_dialog = std::move(d);
    db_fts_load(w, id, serial, std::move(queue));
    w.redraw();
}

void db_fts_console(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->fts_dialog)
        return;
    // A reference into the dialog, which `close_fts` destroys. The text is therefore built in full
    // before closing, and neither `d` nor anything read through it is used afterwards.
    const FtsDialog& d = *tab->fts_dialog;
    const auto options = fts_options(w.app(), d);
    const auto planned
        = df::plan(tab->engine, tab->objects, d.details, d.excluded, fts_term(w.app(), d), options);
    std::string text = df::console_text(tab->engine, planned, options);
    // With nothing to search the dialog stays open, so the term and the ticks can still be
    // changed.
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
    return fts_dialog(w.look(), dialog_data(w, *tab, *tab->fts_dialog), dialog_actions(w, id));
}

} // namespace tarvo_ui::view::db_session::fts
