// Opening the structure editor, its inputs and their observer, the editing actions and the apply.

#include "tarvo-ui/view/db_session/modify/modify.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/modify/parts.hpp"

namespace tarvo_ui::view::db_session::modify {

namespace dm = tarvo_state::db_modify;
using Kind = dm::Selection::Kind;

// Six engines share three dialects, so MariaDB is edited with MySQL's statements and Redshift with
// PostgreSQL's. No value means that the engine can't be edited here: both open functions then show
// a warning, and the collations aren't read.
std::optional<dm::SqlFlavor> dialect_of(DbEngine e)
{
    switch (e) {
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
        return dm::SqlFlavor::Mysql;
    case DbEngine::Postgres:
    case DbEngine::Redshift:
        return dm::SqlFlavor::Postgres;
    case DbEngine::Sqlite:
    case DbEngine::Turso:
        return dm::SqlFlavor::Sqlite;
    default:
        return std::nullopt;
    }
}

// Null when the tab is gone or has no editor open. The pointer leads into the tab's optional and
// dies with the dialog, so callbacks ask for it again instead of keeping it.
ModifyDialog* dialog_of(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    return tab && tab->modify_dialog ? &*tab->modify_dialog : nullptr;
}

void fill_fields(DbWindow& w, ModifyDialog& d)
{
    ui::App& app = w.app();
    auto put = [&](const Input& input, const std::string& text) {
        // An input that already holds the text isn't set again, which spares it a needless change
        // while the user may be typing in it.
        if (components::input_text(app, input) != text)
            components::set_input_text(app, input, text);
    };
    // The flag covers the whole series of writes. An observer running after the name was written,
    // but before the type, would otherwise copy the previous item's type from its input into the
    // newly selected column.
    d.filling = true;
    auto& f = d.fields;
    auto& s = d.state;
    // The table's name has an input only while a table is being created; an existing table's name
    // isn't edited here.
    if (s.selection.kind == Kind::Table && s.creating)
        put(f.table_name, s.table);
    if (const auto* c = dm::selected_column(s)) {
        put(f.column_name, c->spec.name);
        put(f.comment, c->spec.comment);
        put(f.data_type, c->spec.data_type);
        put(f.default_value, c->spec.default_expr);
        put(f.on_update, c->spec.on_update);
    }
    if (const auto* i = dm::selected_index(s)) {
        put(f.index_name, i->spec.name);
        put(f.index_columns, i->spec.columns);
    }
    d.filling = false;
}

namespace {

    // After every change of one of the eight inputs: Escape closes; a typed text goes into the
    // selected item of the plan (names and types trimmed, defaults and comments as typed).
    void field_changed(DbWindow& w, TabId id, const Input& input)
    {
        // The keys are taken before the `filling` test, so Escape closes the editor whatever state
        // the inputs are in.
        const auto keys = components::take_input_keys(w.app(), input);
        if (keys.escape) {
            close(w, id);
            // `close` has destroyed the dialog, so nothing below may run.
            return;
        }
        ModifyDialog* d = dialog_of(w, id);
        // While `fill_fields` writes, the plan is the source and the inputs the copy, so the texts
        // must not flow back.
        if (!d || d->filling) {
            w.redraw();
            return;
        }
        ui::App& app = w.app();
        auto text = [&](const Input& in) { return components::input_text(app, in); };
        // "  id " becomes "id" here, while a default or comment keeps its outer spaces, which may
        // be part of the value.
        auto trimmed
            = [&](const Input& in) { return std::string(tarvo_base::text::trim(text(in))); };
        auto& f = d->fields;
        auto& s = d->state;
        if (s.selection.kind == Kind::Table && s.creating)
            s.table = trimmed(f.table_name);
        if (auto* c = dm::selected_column(s)) {
            // All five inputs are copied, not just the one that changed. This relies on the inputs
            // holding the selected column's texts, which is why a change of selection has to
            // refill them.
            c->spec.name = trimmed(f.column_name);
            c->spec.data_type = trimmed(f.data_type);
            c->spec.comment = text(f.comment);
            c->spec.default_expr = text(f.default_value);
            c->spec.on_update = text(f.on_update);
        }
        if (auto* i = dm::selected_index(s)) {
            i->spec.name = trimmed(f.index_name);
            i->spec.columns = text(f.index_columns);
        }
        w.redraw();
    }

    // Creates the eight inputs and watches them. It works on a dialog that isn't in the tab yet:
    // the observers capture the tab's id and a copy of the input handle, not the address of `d`,
    // so they still work after the dialog has been moved into the tab.
    void make_fields(DbWindow& w, TabId id, ModifyDialog& d)
    {
        ui::App& app = w.app();
        const auto& theme = w.look().theme;
        auto& f = d.fields;
        const std::pair<Input*, const char*> inputs[] = { { &f.table_name, "table_name" },
            { &f.column_name, "column_name" }, { &f.comment, "" }, { &f.data_type, "integer" },
            { &f.default_value, "No default" }, { &f.on_update, "e.g. CURRENT_TIMESTAMP" },
            { &f.index_name, "idx_name" }, { &f.index_columns, "col_a, col_b" } };
        for (auto [input, placeholder] : inputs) {
            *input = db_input(app, theme, placeholder, false);
            // The subscriptions are kept in the dialog, so they last as long as the inputs they
            // watch.
            d.subscriptions.push_back(
                app.observe_raw(input->id(), [ref = w.weak(), id, input = *input](ui::App& a) {
                    ref(a, [&](DbWindow& again) { field_changed(again, id, input); });
                }));
        }
        // The data type reads in the colour of a key column's icon in the tree.
        f.data_type.update(app, [&](TextInput& in, ui::Context<TextInput>& cx) {
            in.style.text = components::col(theme.status.warning.foreground);
            cx.notify();
        });
    }

    // Takes the read table into the editor and carries out its follow-up.
    void take(DbWindow& w, TabId id, ModifyDialog& d, const tarvo_db::TableDetail& detail)
    {
        // The order counts: the follow-up selects or adds in the plan that `load` has just built,
        // the inputs are then filled from the resulting selection, and the focus goes by that
        // selection's kind.
        dm::load(d.state, detail);
        const bool added = dm::perform_follow_up(d.state);
        fill_fields(w, d);
        // The focus moves only when the follow-up added something; merely selecting a column
        // leaves it where the opening put it.
        if (added)
            focus_added(w, id);
    }

    // The details of the editor's table were cached: a waiting editor takes them, a failed apply
    // rebases its plan on them.
    void details_arrived(DbWindow& w, TabId id, const std::string& table)
    {
        DbTab* tab = w.db_tab(id);
        // The read may end after the editor was closed or opened on another table, so the key of
        // the present target is compared with the one the read was for.
        if (!tab || !tab->modify_dialog || tab->key_of(tab->modify_dialog->target) != table)
            return;
        auto it = tab->detail_cache.find(table);
        // Without cached details there is nothing to take, and the editor stays as it is.
        if (it == tab->detail_cache.end())
            return;
        ModifyDialog& d = *tab->modify_dialog;
        if (!d.state.loaded) {
            // `exchange` clears the flag as it reads it, so one failed apply leads to one rebase.
            // An editor that is loaded and has no rebase due keeps its plan, and with it the
            // user's edits, when details arrive for another reason.
            take(w, id, d, *it->second);
        } else if (std::exchange(d.rebase, false)) {
            dm::rebase(d.state, *it->second);
            fill_fields(w, d);
        }
    }

    // The collations a MySQL or MariaDB server has, read once per tab for the form's chips.
    // When they cannot be read, the two every such server has stand in.
    void load_collations(DbWindow& w, TabId id)
    {
        DbTab* tab = w.db_tab(id);
        // `server_collations` counts as read as soon as it has a value, even an empty list.
        // Together with the loading flag this stops a second read when the editor is opened again.
        if (!tab || dialect_of(tab->engine) != dm::SqlFlavor::Mysql || tab->server_collations
            || tab->collations_loading || !tab->session)
            return;
        // Set before the task starts, so that opening the editor again during the read doesn't
        // send the query twice.
        tab->collations_loading = true;
        using Answer = tarvo_db::Outcome<tarvo_db::RunOutcome>;
        db_task<Answer>(
            w, id, [](tarvo_db::DbSession& s) { return s.read_impl(dm::SERVER_COLLATIONS, 10000); },
            [id](DbWindow& again, Answer answer) {
                DbTab* tb = again.db_tab(id);
                if (!tb)
                    return;
                // Cleared on success and failure alike.
                tb->collations_loading = false;
                std::vector<std::string> names;
                if (!answer) {
                    activity_log::logger("tarvo_ui::view::db_session")
                        ->warn("collations not read: {}", answer.error());
                    names = { "utf8mb4_unicode_ci", "utf8mb4_bin" };
                } else if (const auto& grid = answer->grid) {
                    // The names come from the first column; rows without cells and NULL values are
                    // skipped.
                    for (std::size_t r = 0; r < grid->row_count(); ++r)
                        if (grid->values.row_size(r) > 0
                            && grid->cell(r, 0).kind != tarvo_db::Cell::Kind::Null)
                            names.push_back(grid->cell(r, 0).text);
                }
                tb->server_collations = std::move(names);
                again.redraw();
            });
    }

} // namespace

void open_modify_table(
    DbWindow& w, TabId id, const std::string& table, dm::ModifyFollowUp follow_up)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    const auto dialect = dialect_of(tab->engine);
    if (!dialect) {
        db_toast(w, id, "Modify table needs MySQL, PostgreSQL or SQLite", ToastKind::Warning);
        return;
    }
    const tarvo_db::ObjectSummary* object = tab->object(table);
    if (!object)
        return;
    // The dialog is built apart and moved into the tab once its inputs exist, so the early returns
    // above leave an open editor untouched.
    ModifyDialog d;
    d.state.dialect = *dialect;
    d.state.table = object->name;
    d.state.schema = object->schema;
    d.state.follow_up = std::move(follow_up);
    d.target = *object;
    make_fields(w, id, d);
    // The old dialog goes first, with its inputs and subscriptions; the new one is then built in
    // the empty slot instead of being assigned member by member over the old.
    tab->modify_dialog.reset();
    tab->modify_dialog = std::move(d);
    tab->tree_target.reset();
    // `d` has been moved from, so from here on the dialog is reached through the tab.
    ModifyDialog& open = *tab->modify_dialog;
    // Set before the details are taken, since a follow-up that adds an index has to be able to
    // replace this focus with the index's name.
    tab->pending_focus = components::input_focus(w.app(), open.fields.column_name);
    // Cached details fill the editor at once. Otherwise it opens unloaded and `details_arrived`
    // fills it later; the callback carries the table's key, not the dialog, which may be another
    // by then.
    if (auto it = tab->detail_cache.find(tab->key_of(open.target)); it != tab->detail_cache.end())
        take(w, id, open, *it->second);
    else
        db_await_details(
            w, id, open.target, [id, name = tab->key_of(open.target)](DbWindow& again) {
                details_arrived(again, id, name);
            });
    load_collations(w, id);
    w.redraw();
}

void open_create_table(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    const auto dialect = dialect_of(tab->engine);
    if (!dialect) {
        db_toast(w, id, "Create table needs MySQL, PostgreSQL or SQLite", ToastKind::Warning);
        return;
    }
    ModifyDialog d;
    // A new table has nothing to read from the server, so its plan is complete at once and no
    // details are awaited.
    d.state = dm::new_table(*dialect);
    d.target.name = d.state.table;
    make_fields(w, id, d);
    tab->modify_dialog.reset();
    tab->modify_dialog = std::move(d);
    tab->tree_target.reset();
    ModifyDialog& open = *tab->modify_dialog;
    // The proposed name has to be in the input before the next step selects its text, so that the
    // first key typed replaces it.
    fill_fields(w, open);
    open.fields.table_name.update(
        w.app(), [](TextInput& in, ui::Context<TextInput>& cx) { in.select_all_text(cx); });
    tab->pending_focus = components::input_focus(w.app(), open.fields.table_name);
    load_collations(w, id);
    w.redraw();
}

void close(DbWindow& w, TabId id)
{
    // Statements already running aren't stopped: the task owns copies of what it needs, and its
    // answer checks whether a dialog is there.
    if (DbTab* tab = w.db_tab(id))
        tab->modify_dialog.reset();
    w.redraw();
}

// Reads the plan's selection, so it must be called after the step that added the item and selected
// it.
void focus_added(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->modify_dialog)
        return;
    // An index has no column name to type: its own name input stands in.
    const auto& f = tab->modify_dialog->fields;
    const bool index = tab->modify_dialog->state.selection.kind == Kind::Index;
    tab->pending_focus = components::input_focus(w.app(), index ? f.index_name : f.column_name);
}

void act(DbWindow& w, TabId id, const std::function<void(dm::ModifyState&)>& action, bool refill)
{
    ModifyDialog* d = dialog_of(w, id);
    if (!d)
        return;
    // The action gets the plan alone, not the window, so it can't close the dialog and `d` stays
    // valid for the refill. The refill comes second because it has to read the selection the
    // action leaves.
    action(d->state);
    if (refill)
        fill_fields(w, *d);
    w.redraw();
}

void apply(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    // `running` keeps a second OK from sending the same statements again while the first are on
    // their way.
    if (!tab || !tab->modify_dialog || tab->read_only || tab->modify_dialog->running)
        return;
    ModifyDialog& d = *tab->modify_dialog;
    auto statements = dm::statements(d.state).statements;
    if (statements.empty())
        return;
    if (!tab->session) {
        // `running` isn't set on this path, so OK can be pressed again after the tab has
        // reconnected.
        d.error = "The tab is not connected: nothing was run.";
        w.redraw();
        return;
    }
    d.running = true;
    d.error.reset();
    // These are copies because the dialog can be closed while the statements run on a worker.
    const tarvo_db::ObjectSummary target = d.target;
    const bool creating = d.state.creating;
    // For a new table the target still carries the name proposed at the opening, so the message
    // takes the name as typed.
    const std::string name = creating ? d.state.table : target.name;
    const bool self_committing = d.state.dialect == dm::SqlFlavor::Mysql;
    using Ran = tarvo_db::Outcome<std::size_t>;
    db_task<Ran>(
        w, id,
        [statements = std::move(statements), target](tarvo_db::DbSession& s) {
            auto ran = s.run_in_transaction(statements);
            // Runs whether or not the statements succeeded, since on a self-committing engine a
            // failed run may have changed the table too.
            s.forget(target);
            return ran;
        },
        [id, target, creating, name, self_committing](DbWindow& again, Ran ran) {
            DbTab* tb = again.db_tab(id);
            if (!tb)
                return;
            // The caches are dropped before the outcome is looked at, because even a failed run
            // may have altered the table. A rebase on the old details would bring back steps that
            // were already carried out.
            tb->detail_cache.erase(tb->key_of(target));
            tb->column_cache.erase(tb->key_of(target));
            if (!ran) {
                activity_log::logger("tarvo_ui::view::db_session")
                    ->warn("table structure not applied: {}", ran.error());
                // The editor stays open with the plan and the error, so the user can correct the
                // edit and press OK again.
                if (tb->modify_dialog) {
                    tb->modify_dialog->running = false;
                    tb->modify_dialog->error = ran.error();
                    // What ran before the failure stays on these engines: the table is read
                    // again and the plan rebased on it, so the preview shows what is left.
                    tb->modify_dialog->rebase = self_committing && !creating;
                }
                // A table that was being created may not exist after the failure, so there is
                // nothing to read again.
                if (!creating)
                    db_await_details(
                        again, id, target, [id, name = tb->key_of(target)](DbWindow& after) {
                            details_arrived(after, id, name);
                        });
                db_failed(again, id, ran.error());
                return;
            }
            activity_log::logger("tarvo_ui::view::db_session")
                ->info("table structure applied: {} statements", *ran);
            if (!tb->modify_dialog)
                return;
            tb->modify_dialog.reset();
            db_toast(again, id, dm::applied_message(creating, name, *ran), ToastKind::Success);
            if (!creating)
                db_fetch_details(again, id, target);
            // The object list is loaded again in both cases: this is how a created table gets into
            // the tree.
            db_load_objects(again, id);
            // The tab is looked up again after the calls above instead of trusting the earlier
            // pointer. Inner tabs that show this table then run their browse again, so that their
            // grid has the new columns.
            if ((tb = again.db_tab(id)))
                for (auto& inner : tb->inner_tabs)
                    if (const auto* t = inner.kind.table(); t && t->object.same_object(target))
                        db_browse(again, id, inner.id);
            again.redraw();
        });
    w.redraw();
}

} // namespace tarvo_ui::view::db_session::modify
