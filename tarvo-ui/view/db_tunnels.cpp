/*
 * Gets a database its endpoint through an SSH host and shares that endpoint by counting users. A
 * request is answered at once from a hold, joins an opening that already runs, or starts one and
 * parks its callback in waiting. A coroutine then carries the result back to the view, where
 * database_hold_ready turns the parked callbacks into the hold's user count. Releases count it
 * down, and a forward that dies by itself is taken out by forward_closed. The maps in DbTunnels
 * are the shared state, so the order in which they change around callbacks matters.
 */
#include "tarvo-ui/view/db_tunnels.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/ssh/connect.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::db_tunnel {

namespace {

    namespace dbs = tarvo_state::databases;
    namespace tunnels = tarvo_db::tunnels;
    using tarvo_core::ssh::SshManager;
    using tunnels::Opened;

    // All that the waiting coroutine needs once the request has returned. The view is held weakly,
    // so a pending opening does not keep a closed window's view alive, and the manager is held
    // strongly, so cleanup can still run without the view.
    struct HoldWait {
        ui::WeakEntity<TarvoView> view;
        ui::App* app = nullptr;
        ui::Receiver<Opened> result;
        DatabaseId database;
        HostId host;
        std::shared_ptr<SshManager> manager;
        /// The session opened for the window's tunnels, when the forward rides one.
        std::optional<SessionId> own_session;
    };

    ui::Task<void> wait_for_hold(const std::shared_ptr<HoldWait>& kept)
    {
        // The parameter is only a reference, which a coroutine does not keep alive across a
        // suspension; this copy does.
        auto wait = kept;
        auto value = co_await wait->result.recv();
        // A channel that ends without a value becomes an error text, so the parked callbacks still
        // get an answer.
        Opened result = value ? std::move(*value)
                              : Opened { std::string(
                                  "The connection through the host stopped before it was ready.") };
        const bool applied
            = wait->view.update(*wait->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                  database_hold_ready(v, wait->database, wait->host, result, cx);
              });
        if (applied)
            co_return;
        // The window closed while the forward opened: nobody will release it.
        std::optional<tarvo_core::tunnel::TunnelId> tunnel;
        // Only a forward has a tunnel id to stop; for a local copy or an error text, tunnel stays
        // empty.
        if (const auto* held = std::get_if<Held>(&result); held && held->forward())
            tunnel = held->forward()->tunnel;
        std::vector<SessionId> sessions;
        // Empty when the forward rode a terminal tab's session, which must stay open.
        if (wait->own_session)
            sessions.push_back(*wait->own_session);
        tunnels::close_later(wait->manager, tunnel, std::move(sessions));
    }

    std::shared_ptr<SshManager> manager_of(const TarvoView& v)
    {
        // Null while the vault is locked even if the core runs, so no new session starts without
        // the vault.
        return v.core && v.vault ? v.core->manager : nullptr;
    }

    /// The via host, or why the database cannot go through it.
    std::variant<tarvo_core::model::Host, std::string> via_host(
        const TarvoView& v, const std::string& name, const HostId& via, bool for_sftp)
    {
        // The text alternative is handed to the user unchanged as the outcome, so each message
        // must read as a full sentence.
        if (!v.vault)
            return std::string("The vault is locked.");
        for (const auto& h : v.vault->data.hosts)
            if (h.id == via) {
                if (h.serial)
                    return fmt::format("\u201c{}\u201d is a serial connection, which has no {}.",
                        h.name, for_sftp ? "SFTP" : "port forwards");
                return h;
            }
        return fmt::format(
            "\u201c{}\u201d goes through a host that is no longer in the vault.", name);
    }

    /// The session a tunnel to the host rides: a terminal tab's that is up or coming up, the
    /// one this window opened for tunnels before, or a new one.
    std::optional<SessionId> host_session(
        TarvoView& v, const tarvo_core::model::Host& host, const std::string& connection)
    {
        auto manager = manager_of(v);
        if (!manager)
            return std::nullopt;
        // Tabs come first, so a host already connected in a terminal gets no second session. A tab
        // still connecting counts too; only failed and disconnected ones are passed over.
        for (const auto& t : v.tabs)
            if (const auto* ssh = t.kind.as<sessions::TabKind::Ssh>(); ssh && ssh->host == host.id
                && !std::holds_alternative<sessions::SshState::Failed>(ssh->state.value)
                && !std::holds_alternative<sessions::SshState::Disconnected>(ssh->state.value))
                return ssh->session;
        auto& tunnels = v.db_tunnels;
        if (auto it = tunnels.sessions.find(host.id); it != tunnels.sessions.end())
            return it->second;
        const SessionId fresh = SessionId::new_v4();
        auto spec = tarvo_core::ssh::connect::connect_spec(host, v.vault->data);
        spec.tunnels.clear(); // the host's own forwards do not start on this session
        manager->connect(fresh, std::move(spec), v.core->sink);
        tunnels.sessions.emplace(host.id, fresh);
        // Names of sessions that have left the sessions map are cleaned up only here. With
        // sessions holding s2 and opened_for holding s1 and s2, s1 goes. The fresh session must
        // already be in sessions when its name is added, or the next cleanup would drop it.
        std::erase_if(tunnels.opened_for, [&](const auto& e) {
            return std::none_of(tunnels.sessions.begin(), tunnels.sessions.end(),
                [&](const auto& s) { return s.second == e.first; });
        });
        tunnels.opened_for[fresh] = connection;
        return fresh;
    }

    /// Takes the sessions no hold needs any more, when no opening runs.
    std::vector<SessionId> idle_sessions(DbTunnels& t, bool all)
    {
        // A running opening may ride a session that no hold mentions yet, so nothing is taken now;
        // the sessions stay in the map for a later call.
        if (!t.waiting.empty())
            return {};
        return tunnels::idle_sessions(t.sessions, t.holds, all);
    }

} // namespace

void database_endpoint(TarvoView& v, const tarvo_core::model::Database& saved,
    EndpointCallback done, ui::Context<TarvoView>& cx)
{
    // The empty outcome means a direct connection: nothing is counted and no hold is made.
    if (!saved.via || !dbs::can_tunnel(saved.engine)) {
        done(v, Outcome {}, cx);
        return;
    }
    auto& t = v.db_tunnels;
    if (auto it = t.holds.find(saved.id); it != t.holds.end()) {
        // Counted before the callback runs, because the callback may release at once. With one
        // user the count goes to 2 and back to 1, and the hold survives.
        ++it->second.users;
        done(v, Outcome { it->second.held.endpoint() }, cx);
        return;
    }
    if (auto it = t.waiting.find(saved.id); it != t.waiting.end()) {
        // No count is kept for waiting users; the length of this list becomes the user count when
        // the opening succeeds.
        it->second.push_back(std::move(done));
        return;
    }
    const bool for_sftp = dbs::engine(saved.engine).access == dbs::Access::File;
    auto host = via_host(v, saved.name, *saved.via, for_sftp);
    // Failures up to this point leave no entry in waiting, so there is nothing to undo.
    if (auto* failure = std::get_if<std::string>(&host)) {
        done(v, Outcome { std::move(*failure) }, cx);
        return;
    }
    const auto& h = std::get<tarvo_core::model::Host>(host);
    auto session = host_session(v, h, saved.name);
    auto manager = manager_of(v);
    if (!session || !manager) {
        done(v, Outcome { std::string("The vault is locked.") }, cx);
        return;
    }
    // Registered before the opening starts. From here on idle_sessions returns nothing, which
    // protects the session just chosen.
    t.waiting[saved.id].push_back(std::move(done));
    auto [tx, rx] = ui::oneshot<Opened>();
    // The shared pointer keeps the lambda copyable whatever the sender itself allows.
    auto report = [tx = std::make_shared<ui::Sender<Opened>>(std::move(tx))](
                      Opened opened) { tx->send(std::move(opened)); };
    if (for_sftp) {
        tunnels::open_copy(manager,
            { h.name, h.id, std::string(tarvo_base::text::trim(saved.file)), *session,
                !saved.read_only },
            std::move(report));
    } else {
        // The target is resolved from the SSH host's side: a saved host " db1 " with port 5432
        // gives "db1:5432".
        const std::string target = std::string(tarvo_base::text::trim(saved.host)) + ":"
            + std::to_string(dbs::port(saved.port, saved.engine));
        tunnels::open_forward(manager,
            { h.name, target, *session, dbs::local_port(saved.port, saved.engine) },
            std::move(report));
    }
    std::optional<SessionId> own;
    // The ids are compared because the map may hold an older session for this host while a
    // terminal tab's session was chosen; that one is not ours to close.
    if (auto it = t.sessions.find(h.id); it != t.sessions.end() && it->second == *session)
        own = *session;
    ui::App& app = cx;
    ui::spawn_job(app.dispatcher(), wait_for_hold,
        HoldWait { cx.weak_entity(), &app, std::move(rx), saved.id, h.id, manager, own });
}

void database_hold_ready(TarvoView& v, const DatabaseId& database, const HostId& host,
    Opened result, ui::Context<TarvoView>& cx)
{
    auto& t = v.db_tunnels;
    std::vector<EndpointCallback> callbacks;
    // The list is moved out and its entry erased before any callback runs. A callback that asks
    // for the same database again then starts a new opening instead of growing the list being
    // walked.
    if (auto it = t.waiting.find(database); it != t.waiting.end()) {
        callbacks = std::move(it->second);
        t.waiting.erase(it);
    }
    if (auto* failure = std::get_if<std::string>(&result)) {
        // Callbacks run before the idle sessions are taken: if one retries, waiting is filled
        // again and its session is kept.
        for (auto& c : callbacks)
            c(v, Outcome { *failure }, cx);
        // The sessions no hold rides are dropped even while the vault is locked; they are
        // closed where there is a manager to close them.
        auto idle = idle_sessions(v.db_tunnels, false);
        if (auto manager = v.core ? v.core->manager : nullptr)
            tunnels::close_later(manager, std::nullopt, std::move(idle));
        cx.notify();
        return;
    }
    const Held held = std::get<Held>(result);
    const auto endpoint = held.endpoint();
    // Stored with the full count before the first callback. With three users, one that releases
    // inside its callback leaves 2, so the others still get a working endpoint.
    t.holds.insert_or_assign(database, DbHold { held, callbacks.size(), host });
    for (auto& c : callbacks)
        c(v, Outcome { endpoint }, cx);
    // Nobody is left to release a hold with zero users, so one release is made for it; zero is
    // treated there like the last user.
    if (callbacks.empty())
        release_database_endpoint(v, database, cx);
    cx.notify();
}

std::optional<ForwardClosed> forward_closed(
    TarvoView& v, const tarvo_core::tunnel::TunnelStatus& status, ui::Context<TarvoView>& cx)
{
    if (status.live())
        return std::nullopt;
    auto& t = v.db_tunnels;
    // Holds are keyed by database, so the tunnel id has to be searched for. Local copies have no
    // forward and never match.
    auto it = std::find_if(t.holds.begin(), t.holds.end(), [&](const auto& h) {
        const auto* f = h.second.held.forward();
        return f && f->tunnel == status.id;
    });
    if (it == t.holds.end())
        return std::nullopt;
    const DatabaseId database = it->first;
    const std::size_t users = it->second.users;
    // This wording stays when the vault is locked or the host has been deleted from it; a host
    // without a name is shown by its address.
    std::string host = "the SSH host";
    if (v.vault)
        for (const auto& h : v.vault->data.hosts)
            if (h.id == it->second.host)
                host = fmt::format("\u201c{}\u201d", h.name.empty() ? h.addr : h.name);
    // Erased only after the host was looked up through the iterator, and before idle_sessions
    // runs, which would otherwise still count this hold as needing its session.
    t.holds.erase(it);
    const std::string why = status.last_error ? *status.last_error : "its SSH session ended";
    ForwardClosed closed { database,
        fmt::format("The SSH tunnel {} \u2192 {} through {} closed: {} Reconnect opens a new one.",
            status.listen, status.target, host, tarvo_base::text::with_full_stop(why)),
        users };
    // The forward is stopped for good (a reconnect of its session does not bring it back), and
    // a session opened for it that nothing else rides is closed rather than reconnected.
    if (auto manager = manager_of(v))
        tunnels::close_later(manager, status.id, idle_sessions(t, false));
    cx.notify();
    return closed;
}

void expect_stale_releases(TarvoView& v, const DatabaseId& database, std::size_t count)
{
    // A zero entry must not be stored: the release below decrements first, so 0 would wrap to a
    // huge number and swallow the releases of later holds.
    if (count > 0)
        v.db_tunnels.stale_users[database] += count;
}

void release_database_endpoint(TarvoView& v, const DatabaseId& database, ui::Context<TarvoView>& cx)
{
    auto& t = v.db_tunnels;
    // Late releases are used up first. With one stale user and a new hold of 2 users, the first
    // release removes the stale entry and leaves 2; the next one makes it 1.
    if (auto stale = t.stale_users.find(database); stale != t.stale_users.end()) {
        if (--stale->second == 0)
            t.stale_users.erase(stale);
        return;
    }
    auto it = t.holds.find(database);
    if (it == t.holds.end())
        return;
    const std::size_t before = it->second.users;
    it->second.users = before > 0 ? before - 1 : 0;
    if (before > 1)
        return;
    std::optional<tarvo_core::tunnel::TunnelId> tunnel;
    if (const auto* f = it->second.held.forward())
        tunnel = f->tunnel;
    t.holds.erase(it); // a copy's folder goes with its last user
    // Taken from the core directly and not through manager_of, so a tunnel can also be stopped
    // while the vault is locked.
    auto manager = v.core ? v.core->manager : nullptr;
    if (!manager)
        return;
    std::vector<SessionId> sessions;
    // While another hold or opening exists, no session is closed here, not even one that only this
    // forward used.
    if (t.holds.empty() && t.waiting.empty())
        sessions = idle_sessions(t, true);
    tunnels::close_later(manager, tunnel, std::move(sessions));
    cx.notify();
}

} // namespace tarvo_ui::view::db_tunnel
