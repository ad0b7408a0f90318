// The Drop dialog (its preview, the if-exists form and the refusals of the last run) and the
// run that sends its statements one at a time, keeps going past refusals and then cleans the
// tab of what was dropped.

#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/admin/render.hpp"

#include <algorithm>

namespace tarvo_ui::view::db_session::admin {

namespace da = tarvo_state::db_admin;

namespace {

    // The finishing step of a drop run: the tab forgets what went, the dialog closes or keeps
    // the refused targets, every refusal becomes a problem, and the objects are read again.
    void finish_drop(DbWindow& w, TabId id, const std::vector<DropTarget>& targets,
        const std::vector<std::pair<std::size_t, std::string>>& failures)
    {
        auto outcome = da::drop_outcome(targets, failures);
        // What went, as the tab's objects: by schema and name, so that a table of that name in
        // another schema keeps its tab and its caches.
        std::vector<tarvo_db::ObjectSummary> gone;
        if (const DbTab* tab = w.db_tab(id))
            for (const auto& target : outcome.dropped_objects)
                for (const auto& o : tab->objects)
                    if (o.name == da::target_name(target) && o.schema == da::target_schema(target))
                        gone.push_back(o);
        auto went = [&](const tarvo_db::ObjectSummary& object) {
            return std::ranges::any_of(gone, [&](const tarvo_db::ObjectSummary& o) {
                return o.name == object.name && o.schema == object.schema;
            });
        };
        if (DbTab* tab = w.db_tab(id)) {
            std::vector<InnerId> closing;
            for (const auto& inner : tab->inner_tabs)
                if (const auto* t = inner.kind.table(); t && went(t->object))
                    closing.push_back(inner.id);
            for (InnerId inner : closing)
                db_close_inner(w, id, inner);
        }
        if (DbTab* tab = w.db_tab(id)) {
            for (const auto& o : gone) {
                const std::string key = tab->key_of(o);
                tab->tree_selection.erase(key);
                tab->detail_cache.erase(key);
                tab->column_cache.erase(key);
                std::erase_if(
                    tab->expanded, [&](const std::string& k) { return da::key_of_object(k, key); });
                if (tab->session)
                    tab->session->forget(o);
            }
            tab->tree_anchor.reset();
            tab->tree_cursor.reset();
            if (!outcome.refused.empty()) {
                const bool if_exists = tab->drop_dialog && tab->drop_dialog->if_exists;
                std::string joined;
                for (const auto& line : outcome.lines)
                    joined += (joined.empty() ? "" : "\n") + line;
                tab->drop_dialog
                    = DropDialog { outcome.refused, std::move(joined), if_exists, false };
            } else {
                tab->drop_dialog.reset();
            }
        }
        for (const auto& line : outcome.lines)
            db_failed(w, id, "Drop failed. " + line);
        db_toast(w, id, outcome.toast, outcome.warning ? ToastKind::Warning : ToastKind::Success);
        if (w.db_tab(id))
            db_load_objects(w, id);
        w.redraw();
    }

} // namespace

void db_close_drop(DbWindow& w, TabId id)
{
    if (DbTab* tab = w.db_tab(id))
        tab->drop_dialog.reset();
    w.redraw();
}

void db_run_all_from(DbWindow& w, TabId id, std::size_t total, std::deque<std::string> queue,
    std::vector<std::pair<std::size_t, std::string>> failures, RunFinish finish)
{
    if (queue.empty()) {
        finish(w, std::move(failures));
        return;
    }
    const std::size_t index = total - queue.size();
    std::string statement = std::move(queue.front());
    queue.pop_front();
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->session) {
        // The tab lost its session: what is left is not run, and is reported as such, so that
        // the dialog does not stay busy.
        failures.emplace_back(index, "Not connected");
        for (std::size_t i = index + 1; i < total; ++i)
            failures.emplace_back(i, "Not connected");
        finish(w, std::move(failures));
        return;
    }
    using Answer = tarvo_db::Outcome<tarvo_db::RunOutcome>;
    // The rest of the run rides along with the statement in flight.
    auto rest = std::make_shared<std::tuple<std::deque<std::string>,
        std::vector<std::pair<std::size_t, std::string>>, RunFinish>>(
        std::move(queue), std::move(failures), std::move(finish));
    db_task<Answer>(
        w, id,
        [statement = std::move(statement)](
            tarvo_db::DbSession& s) { return s.run_impl(statement, 1); },
        [id, total, index, rest](DbWindow& again, Answer result) {
            auto& [left, failed, done] = *rest;
            if (!result)
                failed.emplace_back(index, result.error());
            db_run_all_from(again, id, total, std::move(left), std::move(failed), std::move(done));
            again.redraw();
        });
}

void db_drop_run(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    const auto flavor = tab ? da::drop_flavor(tab->engine) : std::nullopt;
    if (!flavor || !tab->drop_dialog || tab->read_only || tab->drop_dialog->busy)
        return;
    if (!tab->session) {
        db_toast(w, id, "Not connected: nothing was dropped", ToastKind::Warning);
        return;
    }
    DropDialog& dialog = *tab->drop_dialog;
    auto statements = da::drop_statements(*flavor, dialog.targets, dialog.if_exists);
    auto targets = dialog.targets;
    dialog.busy = true;
    dialog.refused.reset();
    w.redraw();
    const std::size_t total = statements.size();
    db_run_all_from(w, id, total, std::deque<std::string>(statements.begin(), statements.end()), {},
        [id, targets = std::move(targets)](
            DbWindow& again, std::vector<std::pair<std::size_t, std::string>> failures) {
            finish_drop(again, id, targets, failures);
        });
}

std::optional<ui::AnyElement> render_db_drop_dialog(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    const auto flavor = tab ? da::drop_flavor(tab->engine) : std::nullopt;
    if (!flavor || !tab->drop_dialog)
        return std::nullopt;
    const DropDialog& dialog = *tab->drop_dialog;
    DropData data;
    data.summary = da::count_targets(dialog.targets);
    data.statements = da::drop_statements(*flavor, dialog.targets, dialog.if_exists);
    data.refused = da::text_lines(dialog.refused);
    data.if_exists = dialog.if_exists;
    data.busy = dialog.busy;
    data.dimmed = tab->read_only || dialog.busy;
    data.note = da::drop_note(!data.refused.empty(), tab->read_only, dialog.busy);
    DropActions actions;
    actions.close = later(w, [id](DbWindow& again) { db_close_drop(again, id); });
    actions.flip_if_exists = later(w, [id](DbWindow& again) {
        if (DbTab* tb = again.db_tab(id); tb && tb->drop_dialog && !tb->drop_dialog->busy)
            tb->drop_dialog->if_exists = !tb->drop_dialog->if_exists;
        again.redraw();
    });
    actions.drop = later(w, [id](DbWindow& again) { db_drop_run(again, id); });
    return drop_dialog(w.look(), data, actions);
}

} // namespace tarvo_ui::view::db_session::admin
