// Connecting a database tab (directly or at the endpoint of an SSH tunnel), installing its
// session, loading its objects, reloading, and the tab's problems and toasts.

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/db_tab/db_tree.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace tarvo_ui::view::db_session {

namespace {

    namespace databases = tarvo_state::databases;
    using Session = std::shared_ptr<tarvo_db::DbSession>;
    using Connected = tarvo_db::Outcome<Session>;

    constexpr std::string_view lost_transaction_text
        = "The open transaction's changes were lost with the connection: nothing of it was "
          "committed.";

    void apply_connect(DbWindow& w, TabId id,
        const tarvo_db_core::connection::ConnectAbortPtr& abort, Connected result)
    {
        DbTab* tab = w.db_tab(id);
        // A connect that was cancelled, or replaced by a newer one, lands nowhere.
        if (!tab || tab->connecting != abort) {
            if (result)
                release_session(std::move(*result));
            return;
        }
        tab->connecting.reset();
        if (!result) {
            // The reason is shown in the tab; the log only marks the attempt's end.
            activity_log::logger("tarvo_ui::view::db_session")
                ->info("database tab did not connect");
            tab->console_on_connect = false;
            tab->status.value = DbTabStatus::Failed { result.error() };
            db_failed(w, id, result.error());
        } else {
            tab->server_label = (*result)->server();
            activity_log::logger("tarvo_ui::view::db_session")
                ->info("database tab connected: {}", tab->server_label);
            // The session a reconnect replaces may wait on its server while it closes.
            release_session(std::exchange(tab->session, std::move(*result)));
            tab->status.value = DbTabStatus::Connected {};
            // A new session: nothing of a lost one's state is carried over but the user's
            // transaction mode, which the new session is asked for once it is in place.
            tab->connection_lost = false;
            tab->lost_reason.reset();
            tab->reads_refused.reset();
            const bool manual = std::exchange(tab->manual_tx, false);
            if (manual)
                db_toggle_tx(w, id);
            if (std::exchange(tab->transaction_lost, false))
                db_toast(w, id, std::string(lost_transaction_text), ToastKind::Warning);
            tab->connected_at = static_cast<std::uint64_t>(tarvo_core::model::now_ms());
            // Pages that failed only because the connection dropped: one that kept its pending
            // changes shows them again without the stale error, the others are read again.
            std::vector<InnerId> reread;
            for (auto& inner : tab->inner_tabs) {
                if (!inner.kind.table() || !inner.error || !tarvo_db::connection_lost(*inner.error))
                    continue;
                inner.error.reset();
                if (inner.pending_count() == 0)
                    reread.push_back(inner.id);
            }
            for (const InnerId inner : reread)
                db_browse(w, id, inner);
            // The structure panel of the table in front, which the lost session may have
            // failed to read.
            if (const InnerTab* front = tab->active(); front && front->kind.table())
                db_fetch_details(w, id, front->kind.table()->object);
            db_load_objects(w, id);
            if (std::exchange(tab->console_on_connect, false))
                db_new_console(w, id, std::string());
        }
        w.redraw();
    }

    // Connects on a database worker; the session comes back to the tab on the UI thread.
    void start_connect(DbWindow& w, TabId id, tarvo_core::model::Database record,
        std::optional<tarvo_db::Endpoint> endpoint)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab || !tab->connecting)
            return;
        ui::App* app = &w.app();
        run_blocking([record = std::move(record), endpoint = std::move(endpoint), ref = w.weak(),
                         app, dispatcher = app->dispatcher_ptr(), id, abort = tab->connecting,
                         before = tab->session]() mutable {
            // A reconnect carries over the page the lost session read last, so that edits made
            // on it are submitted on the new session against the rows the user saw.
            auto last = before ? before->current() : std::nullopt;
            before.reset();
            auto result = std::make_shared<Connected>(tarvo_db::connect(record, endpoint, abort));
            if (*result && last)
                (**result)->set_current(std::move(last->first), std::move(last->second));
            dispatcher->post([result, ref, app, id, abort]() {
                const bool ran = ref(*app,
                    [&](DbWindow& again) { apply_connect(again, id, abort, std::move(*result)); });
                if (!ran && *result)
                    release_session(std::move(**result));
            });
        });
    }

    void continue_connect(DbWindow& w, TabId id, tarvo_core::model::Database record,
        const tarvo_db_core::connection::ConnectAbortPtr& abort, EndpointOutcome outcome)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab || tab->connecting != abort) {
            // The tab closed, or its connect was cancelled, while the tunnel opened.
            if (std::holds_alternative<tarvo_db::Endpoint>(outcome))
                w.release_database_endpoint(record.id);
            return;
        }
        if (auto* failure = std::get_if<std::string>(&outcome)) {
            tab->connecting.reset();
            tab->console_on_connect = false;
            tab->status.value = DbTabStatus::Failed { *failure };
            w.redraw();
            return;
        }
        if (std::holds_alternative<std::monostate>(outcome)) {
            start_connect(w, id, std::move(record), std::nullopt);
            return;
        }
        auto endpoint = std::get<tarvo_db::Endpoint>(std::move(outcome));
        tab->endpoint = endpoint;
        start_connect(w, id, std::move(record), std::move(endpoint));
    }

} // namespace

void db_connect(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    const auto* saved = saved_connection(w.vault_data(), tab->database_id);
    if (!saved) {
        tab->status.value = DbTabStatus::Failed { "This connection is no longer in the vault." };
        w.redraw();
        return;
    }
    tarvo_core::model::Database record = *saved;
    if (auto before
        = std::exchange(tab->connecting, tarvo_db_core::connection::ConnectAbort::make()))
        before->trip();
    tab->status.value = DbTabStatus::Connecting {};
    tab->connected_at.reset();
    tab->read_only = record.read_only;
    // Loads of details started on the old session are not waited for: the names may load again.
    tab->details_loading.clear();
    if (auto held = std::exchange(tab->endpoint, std::nullopt))
        w.release_database_endpoint(tab->database_id);
    w.redraw();
    if (record.via && databases::can_tunnel(record.engine)) {
        w.database_endpoint(record,
            [id, record, abort = tab->connecting](DbWindow& again, EndpointOutcome outcome) {
                continue_connect(again, id, record, abort, std::move(outcome));
            });
        return;
    }
    start_connect(w, id, std::move(record), std::nullopt);
}

std::size_t db_tunnel_closed(DbWindow& w, const DatabaseId& database, const std::string& text)
{
    std::size_t held = 0;
    for (TabId id : w.db_tab_ids()) {
        DbTab* tab = w.db_tab(id);
        // Only the tabs that reach the database at the tunnel's port.
        if (!tab || tab->database_id != database || !tab->endpoint || tab->endpoint->local)
            continue;
        // The tunnel is gone with its hold: nothing is left for this tab to release.
        tab->endpoint.reset();
        ++held;
        if (!tab->status.connected())
            continue;
        tab->connection_lost = true;
        tab->lost_reason = text;
        w.record_problem(w.tab_title(id), text, std::nullopt);
    }
    w.redraw();
    return held;
}

std::string db_connection_severed(DbWindow& w, TabId id, const std::string& text)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return text;
    std::string said = text;
    if (tab->session && tab->session->transaction_open()) {
        tab->transaction_lost = true;
        said = fmt::format("{}. {}", text, lost_transaction_text);
    }
    // The session is closed at once, off the UI thread: its statement then fails as a lost
    // connection, and Reconnect replaces it.
    if (auto session = tab->session)
        run_blocking([session] { session->sever(); });
    tab->connection_lost = true;
    tab->lost_reason = said;
    w.record_problem(w.tab_title(id), said, std::nullopt);
    w.redraw();
    return said;
}

void db_cancel_connect(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->status.connecting())
        return;
    if (auto abort = std::exchange(tab->connecting, nullptr))
        abort->trip();
    tab->console_on_connect = false;
    tab->status.value = DbTabStatus::Failed { tarvo_db::drivers::CANCELLED };
    w.redraw();
}

void db_load_objects(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    tab->objects_loading = true;
    if (!tab->session) {
        tab->objects_loading = false;
        return;
    }
    using Objects = tarvo_db::Outcome<std::vector<tarvo_db::ObjectSummary>>;
    db_task<Objects>(
        w, id, [](tarvo_db::DbSession& s) { return s.objects_impl(); },
        [id](DbWindow& again, Objects result) {
            DbTab* tb = again.db_tab(id);
            if (!tb)
                return;
            tb->objects_loading = false;
            const bool console = std::exchange(tb->console_on_load, false);
            if (!result) {
                tb->objects_error = result.error();
                db_failed(again, id, result.error());
                if (console)
                    db_new_console(again, id, std::nullopt);
                again.redraw();
                return;
            }
            tb->objects = std::move(*result);
            tb->objects_span_schemas = tarvo_state::db_tree::spans_schemas(tb->objects);
            tb->objects_error.reset();
            // Consoles whose log groups are still the saved prefix's take those listed now.
            for (auto& inner : tb->inner_tabs)
                if (auto* c = inner.kind.console(); c && c->source_follows_prefix && tb->session)
                    c->source = tb->session->console_log_source(tb->objects);
            if (tb->session && tb->session->descriptor().sql)
                for (auto& inner : tb->inner_tabs) {
                    // A table that is gone (dropped from a console) shows no rows of its own.
                    const auto* t = inner.kind.table();
                    if (!t
                        || std::any_of(tb->objects.begin(), tb->objects.end(), [&](const auto& o) {
                               return o.name == t->object.name && o.schema == t->object.schema;
                           }))
                        continue;
                    inner.grid.reset();
                    inner.clear_pending();
                    inner.error = fmt::format("{} is no longer in the database.", t->object.name);
                }
            std::erase_if(
                tb->tree_selection, [&](const std::string& name) { return !tb->object(name); });
            if (console)
                db_new_console(again, id, std::nullopt);
            else if (!tb->objects.empty() && tb->inner_tabs.empty() && tb->session)
                db_open_object(again, id, tb->objects.at(tb->session->object_to_open(tb->objects)));
            tb = again.db_tab(id);
            if (!tb)
                return;
            // Completion and the console's first statement want the columns of the first few.
            std::vector<tarvo_db::ObjectSummary> first(tb->objects.begin(),
                tb->objects.begin()
                    + static_cast<std::ptrdiff_t>(std::min<std::size_t>(6, tb->objects.size())));
            for (auto& o : first)
                db_fetch_columns(again, id, std::move(o));
            again.redraw();
        });
}

void db_reload(DbWindow& w, TabId id)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    if (InnerTab* inner = tab->active()) {
        // "Reloaded" shows once what was read again has come: a table's rows, or the end of a
        // console's run with no statement failed or cancelled. A failure shows itself instead.
        const InnerId inner_id = inner->id;
        if (inner->kind.table()) {
            inner->announce_reload = true;
            db_browse(w, id, inner_id);
            return;
        }
        // A console already running starts no run: nothing is read again.
        if (const auto* c = inner->kind.console(); !c || c->running)
            return;
        inner->announce_reload = true;
        db_run(w, id);
        // Nothing to run, or a statement waiting to be confirmed: no run has started.
        if (DbTab* again = w.db_tab(id))
            if (InnerTab* i = again->inner(inner_id);
                i && i->kind.console() && !i->kind.console()->running)
                i->announce_reload = false;
        return;
    }
    db_load_objects(w, id);
}

void db_failed(
    DbWindow& w, TabId id, std::string text, std::optional<tarvo_state::activity::QueryLine> query)
{
    // The server dropped the connection: the tab says so and offers to connect again. A
    // second connection for the tab's own reads that could not be opened is no loss of the
    // tab's own; its strip says why.
    if (DbTab* tab = w.db_tab(id); tab && tab->status.connected() && tarvo_db::connection_lost(text)
        && tab->reads_refused != text) {
        tab->connection_lost = true;
        if (tab->session && tab->session->transaction_lost() && !tab->transaction_lost) {
            tab->transaction_lost = true;
            tab->lost_reason = std::string(lost_transaction_text);
        }
    }
    w.record_problem(w.tab_title(id), std::move(text), std::move(query));
    w.redraw();
}

void db_toast(DbWindow& w, TabId id, std::string text, ToastKind kind)
{
    if (kind == ToastKind::Error)
        db_failed(w, id, text);
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    const std::uint64_t generation = ++tab->toast_generation;
    tab->toast = DbToast { std::move(text), generation, kind };
    ui::App* app = &w.app();
    auto& d = app->dispatcher();
    d.post_at(d.now() + std::chrono::milliseconds(2600), [ref = w.weak(), app, id, generation] {
        ref(*app, [&](DbWindow& again) {
            DbTab* t = again.db_tab(id);
            if (t && t->toast && t->toast->generation == generation) {
                t->toast.reset();
                again.redraw();
            }
        });
    });
    w.redraw();
}

} // namespace tarvo_ui::view::db_session
