// The CSV import dialog: the Table and File fields, a preview read off the UI thread once per
// change of either field or the header tick, and the run that reads the file again and writes
// its rows in one transaction (or in the user's open one), so a failure leaves nothing half
// written.

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_export.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/admin/render.hpp"

#include <cstdlib>

namespace tarvo_ui::view::db_session::admin {

namespace da = tarvo_state::db_admin;
using tarvo_db_core::core::SchemaObjectKind;

namespace {

    // Turns the two fields and the header tick into an ImportPreview on a worker, then into rows
    // in the table. An edit leads to db_import_preview, Enter or the button to db_import_run,
    // Escape to closing. The dialog's generation counter ties an answer to its question: both
    // paths raise it before starting work, and a preview is applied only while the number still
    // matches. Workers get copies of the values they need, and their answers look the tab and
    // dialog up again by id, since either may have gone meanwhile.
    std::optional<std::string> home()
    {
        const char* h = std::getenv("HOME");
        return h ? std::optional<std::string>(h) : std::nullopt;
    }

    const tarvo_db::ObjectSummary* named(const DbTab& tab, std::string_view text)
    {
        return da::import_table(tab.engine, tab.objects, text);
    }

    // Both caches are searched by the tab's key when the text finds an object, and by the text as
    // typed when it doesn't. The column cache wins; the details serve only if an entry exists and
    // isn't null. An empty list means that nothing is cached for the table, not that it has no
    // columns.
    std::vector<std::string> known_columns(const DbTab& tab, std::string_view text)
    {
        std::vector<std::string> out;
        const auto* o = named(tab, text);
        const std::string name = o ? tab.key_of(*o) : std::string(text);
        if (auto it = tab.column_cache.find(name); it != tab.column_cache.end()) {
            for (const auto& c : it->second)
                out.push_back(c.name);
        } else if (auto d = tab.detail_cache.find(name); d != tab.detail_cache.end() && d->second) {
            for (const auto& c : d->second->columns)
                out.push_back(c.name);
        }
        return out;
    }

    struct Asked {
        std::string table, path;
        bool header = true;
    };

    // Every path returns a value, and both callers dereference the result without a test, so a new
    // empty return here would need a check in each of them.
    std::optional<Asked> asked_now(DbWindow& w, const ImportDialog& d)
    {
        Asked a;
        a.table = std::string(tarvo_base::text::trim(components::input_text(w.app(), d.table)));
        const std::string typed(tarvo_base::text::trim(components::input_text(w.app(), d.file)));
        // An empty field stays an empty path instead of going through the home expansion.
        a.path = typed.empty() ? std::string {}
                               : tarvo_state::db_export::expand_home(typed, home()).string();
        a.header = d.header;
        return a;
    }

    // All four parts are replaced together, so a read without a problem also clears the error of
    // the one before. Callers compare the generation first; this function doesn't.
    void apply_preview(ImportDialog& d, da::ImportPreview p)
    {
        d.rows = std::move(p.rows);
        d.columns = std::move(p.columns);
        d.summary = std::move(p.summary);
        d.error = std::move(p.error);
    }

    void import_done(DbWindow& w, TabId id, const std::string& table, std::uint64_t generation,
        da::ImportPreview preview, std::optional<tarvo_db::Outcome<std::size_t>> run)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab)
            return;
        ImportDialog* d = tab->import_dialog ? &*tab->import_dialog : nullptr;
        // Counted before the preview is moved into the dialog below, because the toast at the end
        // still needs the number.
        const std::size_t rows = preview.rows.size();
        // The numbers differ if a field or the tick changed during the run, and then the dialog
        // keeps the newer preview. The outcome of the run is handled either way.
        if (d && d->generation == generation)
            apply_preview(*d, std::move(preview));
        if (!run) {
            // The fresh read left nothing to write (or a problem): the dialog shows why.
            if (d)
                d->busy = false;
            w.redraw();
            return;
        }
        // Two layers are tested in turn: an empty optional means no insert was tried, while an
        // Outcome holding an error means the transaction failed. Only past this point were the
        // rows written.
        if (!*run) {
            if (d) {
                d->busy = false;
                d->error = run->error();
            }
            db_failed(w, id, run->error());
            w.redraw();
            return;
        }
        const auto* o = named(*tab, table);
        // A copy, so that the fetch of the details below doesn't lean on a pointer held across the
        // browses in between.
        const std::optional<tarvo_db::ObjectSummary> imported
            = o ? std::optional(*o) : std::nullopt;
        // This must be taken before the caches are erased and the browses matched, as both go by
        // the key. If the table is no longer found, the typed text stands in for it.
        const std::string name = o ? tab->key_of(*o) : table;
        if (o && tab->session)
            tab->session->forget(*o);
        // Both caches may describe the table as it was before the import, and known_columns would
        // go on reading them.
        tab->detail_cache.erase(name);
        tab->column_cache.erase(name);
        tab->import_dialog.reset();
        db_toast(w, id, da::imported_text(rows, table), ToastKind::Success);
        // The ids are gathered first and the browses started afterwards, so that inner_tabs isn't
        // being walked while db_browse works on the window.
        std::vector<InnerId> browses;
        for (const auto& inner : tab->inner_tabs)
            if (const auto* t = inner.kind.table(); t && tab->key_of(t->object) == name)
                browses.push_back(inner.id);
        for (InnerId inner : browses)
            db_browse(w, id, inner);
        // The structure panel shows the table again, read anew.
        if (imported)
            db_fetch_details(w, id, *imported);
        db_load_objects(w, id);
        w.redraw();
    }

} // namespace

void db_import_preview(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->import_dialog)
        return;
    ImportDialog& d = *tab->import_dialog;
    const auto a = asked_now(w, d);
    auto key = std::make_tuple(a->table, a->path, a->header);
    // An input can notify without its trimmed text having changed. The same table, path and tick
    // as last time therefore start no second read.
    if (d.asked == key)
        return;
    d.asked = key;
    // If one edit takes generation 5 and the next takes 6 before the first read ends, the answer
    // carrying 5 finds 6 in the dialog and is dropped, however late it comes.
    const std::uint64_t generation = ++d.generation;
    auto known = known_columns(*tab, a->table);
    ui::App* app = &w.app();
    run_blocking([ref = w.weak(), app, dispatcher = app->dispatcher_ptr(), id, generation,
                     path = a->path, header = a->header, known = std::move(known)] {
        // Held by a shared pointer so that the posted closure can be copied without copying the
        // rows; the contents are moved out once, on the UI thread.
        auto preview = std::make_shared<da::ImportPreview>(da::import_preview(path, header, known));
        dispatcher->post([ref, app, id, generation, preview] {
            ref(*app, [&](DbWindow& again) {
                DbTab* tb = again.db_tab(id);
                if (!tb || !tb->import_dialog || tb->import_dialog->generation != generation)
                    return;
                apply_preview(*tb->import_dialog, std::move(*preview));
                again.redraw();
            });
        });
    });
}

void db_open_import(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // The target is sought in three steps: the tree's selection, the table open in the active
    // inner tab, then the first plain table of the list. The first two take whatever isn't a view;
    // the last insists on a table.
    const tarvo_db::ObjectSummary* target = nullptr;
    // The tree's selection holds the tab's keys: "{schema}.{name}" where the objects span schemas.
    for (const auto& key : tab->tree_selection)
        if (const auto* o = tab->object(key); o && o->kind != SchemaObjectKind::View) {
            target = o;
            break;
        }
    // The open table is looked up again by its key, so one that has left the object list gives
    // null and the search goes on to the last step.
    if (!target)
        if (const InnerTab* inner = tab->active())
            if (const auto* t = inner->kind.table(); t && t->object.kind != SchemaObjectKind::View)
                target = tab->object(tab->key_of(t->object));
    if (!target)
        for (const auto& o : tab->objects)
            if (o.kind == SchemaObjectKind::Table) {
                target = &o;
                break;
            }
    if (!target) {
        db_toast(w, id, "No table to import into yet", ToastKind::Warning);
        return;
    }
    ui::App& app = w.app();
    ImportDialog d;
    d.table = db_input(app, w.look().theme, "table_name", false);
    d.file = db_input(app, w.look().theme, "~/Downloads/rows.csv", false);
    components::set_input_text(app, d.table, da::import_table_text(tab->engine, *target));
    for (const Input* input : { &d.table, &d.file }) {
        // The closure holds its own copy of the input, not the loop's pointer, which refers to the
        // local dialog that is moved into the tab further down.
        d.subscriptions.push_back(
            app.observe_raw(input->id(), [ref = w.weak(), id, input = *input](ui::App& a) {
                ref(a, [&](DbWindow& again) {
                    DbTab* tb = again.db_tab(id);
                    if (!tb || !tb->import_dialog)
                        return;
                    // Whatever isn't Escape or Enter counts as a possible edit; db_import_preview
                    // sorts out the notifications that changed nothing.
                    const auto keys = components::take_input_keys(a, input);
                    if (keys.escape)
                        db_close_import(again, id);
                    else if (keys.enter)
                        db_import_run(again, id);
                    else
                        db_import_preview(again, id);
                });
            }));
    }
    d.summary = "Name a CSV file to see what it holds";
    tab->transfer_menu.reset();
    // The focus is taken from the File input before the dialog is moved away on the next line.
    tab->pending_focus = components::input_focus(app, d.file);
    tab->import_dialog = std::move(d);
    w.redraw();
}

void db_close_import(DbWindow& w, TabId id)
{
    // A running import goes on without the dialog: its toast or problem tells how it ended.
    if (DbTab* tab = w.db_tab(id))
        tab->import_dialog.reset();
    w.redraw();
}

void db_import_run(DbWindow& w, TabId id)
{
    // Enter comes here without passing the button, so its dimmed state is no protection: read-only
    // and busy are tested again. The busy test also keeps a second Enter from writing the rows
    // twice.
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->import_dialog || tab->read_only || tab->import_dialog->busy)
        return;
    ImportDialog& d = *tab->import_dialog;
    const auto a = asked_now(w, d);
    if (a->table.empty())
        return;
    // Tested before busy is set, so the dialog stays usable after the refusal.
    if (!tab->session) {
        d.error = "Not connected: no rows were written";
        w.redraw();
        return;
    }
    d.busy = true;
    d.error.reset();
    // Raising the number drops previews still being read, and noting the question as asked keeps a
    // mere notification from starting a new one, which would raise it again and make this run's
    // own preview stale.
    const std::uint64_t generation = ++d.generation;
    d.asked = std::make_tuple(a->table, a->path, a->header);
    auto known = known_columns(*tab, a->table);
    using Answer = std::pair<da::ImportPreview, std::optional<tarvo_db::Outcome<std::size_t>>>;
    // The file is read again on the worker, so the rows written are those it holds now.
    db_task<Answer>(
        w, id,
        [engine = tab->engine, table = a->table, path = a->path, header = a->header,
            known = std::move(known)](tarvo_db::DbSession& s) -> Answer {
            auto preview = da::import_preview(path, header, known);
            // The empty second half tells import_done that nothing was attempted. A file emptied
            // since its preview ends here, before any statement is built.
            if (preview.error || preview.rows.empty() || preview.columns.empty())
                return { std::move(preview), std::nullopt };
            const auto statements = da::csv_inserts(engine, table, preview.columns, preview.rows);
            auto run = s.run_in_transaction(statements);
            return { std::move(preview), std::move(run) };
        },
        [id, table = a->table, generation](DbWindow& again, Answer answer) {
            import_done(
                again, id, table, generation, std::move(answer.first), std::move(answer.second));
        });
    w.redraw();
}

std::optional<ui::AnyElement> render_db_import_dialog(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->import_dialog)
        return std::nullopt;
    const ImportDialog& d = *tab->import_dialog;
    ImportData data;
    // These point into the tab's open dialog, so the data serves only for the drawing call below.
    data.table = &d.table;
    data.file = &d.file;
    data.header = d.header;
    data.busy = d.busy;
    data.summary = d.summary;
    data.note = da::import_note(d.error, tab->read_only, d.busy);
    data.ready = da::import_ready(tab->read_only, d.busy, !d.rows.empty(), d.error.has_value());
    ImportActions actions;
    actions.close = later(w, [id](DbWindow& again) { db_close_import(again, id); });
    actions.flip_header = later(w, [id](DbWindow& again) {
        // The tick can't change under a run. Otherwise the flip alters the question, so the
        // preview is read again even though both fields are the same.
        if (DbTab* tb = again.db_tab(id); tb && tb->import_dialog && !tb->import_dialog->busy) {
            tb->import_dialog->header = !tb->import_dialog->header;
            db_import_preview(again, id);
        }
        again.redraw();
    });
    actions.import = later(w, [id](DbWindow& again) { db_import_run(again, id); });
    return import_dialog(w.look(), data, actions);
}

} // namespace tarvo_ui::view::db_session::admin
