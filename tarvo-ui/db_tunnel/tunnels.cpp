#include "tarvo-ui/db_tunnel/tunnels.hpp"

#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-state/connect.hpp"
#include "tarvo-state/databases.hpp"
#include "tarvo-state/text.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo_ui::db_tunnel {

namespace {

    namespace dbs = tarvo_state::databases;
    using tarvo_core::ssh::SshManager;
    using view::TarvoView;
    using Opened = std::variant<Held, std::string>;
    using Clock = std::chrono::steady_clock;

    constexpr int CONNECT_WAIT_SECONDS = 30;
    constexpr auto CONNECT_POLL = std::chrono::milliseconds(250);

    /// Resolves to nothing once the session is connected, else to the text of the wait given up.
    asio::awaitable<std::optional<std::string>> connected(
        SshManager* manager, const std::string* host_name, const SessionId* session)
    {
        const auto began = Clock::now();
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            if (manager->is_connected(*session))
                co_return std::nullopt;
            if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count()
                > CONNECT_WAIT_SECONDS - 1)
                co_return fmt::format(
                    "{} did not connect within {} seconds.", *host_name, CONNECT_WAIT_SECONDS);
            timer.expires_after(CONNECT_POLL);
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
    }

    struct ForwardRun {
        std::shared_ptr<SshManager> manager;
        std::string host_name;
        std::string target;
        SessionId session;
        std::uint16_t preferred = 0;
        ui::Sender<Opened> result;
    };

    asio::awaitable<void> open_forward(ForwardRun* raw)
    {
        std::unique_ptr<ForwardRun> run(raw);
        auto waited = co_await connected(run->manager.get(), &run->host_name, &run->session);
        if (waited) {
            run->result.send(Opened { std::move(*waited) });
            co_return;
        }
        auto port = free_port(run->preferred);
        if (!port) {
            run->result.send(Opened { std::move(port.error()) });
            co_return;
        }
        tarvo_core::tunnel::TunnelSpec spec {
            "127.0.0.1:" + std::to_string(*port),
            run->target,
            tarvo_core::tunnel::TunnelKind::Local,
        };
        auto started = co_await run->manager->start_tunnel(run->session, spec);
        if (!started) {
            run->result.send(Opened { fmt::format(
                "The forward through {} failed: {}", run->host_name, started.error().text()) });
            co_return;
        }
        run->result.send(Opened { Held { Held::Forward { *started, *port } } });
    }

    struct CloseRun {
        std::shared_ptr<SshManager> manager;
        std::optional<tarvo_core::tunnel::TunnelId> tunnel;
        std::vector<SessionId> sessions;
    };

    asio::awaitable<void> close_on_core(CloseRun* raw)
    {
        std::unique_ptr<CloseRun> run(raw);
        if (run->tunnel) [[maybe_unused]]
            auto stopped = co_await run->manager->stop_tunnel(*run->tunnel);
        for (const auto& s : run->sessions)
            run->manager->disconnect(s);
    }

    void close_later(const std::shared_ptr<SshManager>& manager,
        std::optional<tarvo_core::tunnel::TunnelId> tunnel, std::vector<SessionId> sessions)
    {
        if (!tunnel && sessions.empty())
            return;
        manager->runtime().spawn(
            close_on_core(new CloseRun { manager, tunnel, std::move(sessions) }));
    }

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

    ui::Task<void> wait_for_hold(HoldWait* raw)
    {
        std::unique_ptr<HoldWait> wait(raw);
        auto value = co_await wait->result.recv();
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
        if (const auto* held = std::get_if<Held>(&result))
            tunnel = held->forward.tunnel;
        std::vector<SessionId> sessions;
        if (wait->own_session)
            sessions.push_back(*wait->own_session);
        close_later(wait->manager, tunnel, std::move(sessions));
    }

    std::shared_ptr<SshManager> manager_of(const TarvoView& v)
    {
        return v.core && v.vault ? v.core->manager : nullptr;
    }

    /// The via host, or why the database cannot go through it.
    std::variant<tarvo_core::model::Host, std::string> via_host(
        const TarvoView& v, const std::string& name, const HostId& via, bool for_sftp)
    {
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
    std::optional<SessionId> host_session(TarvoView& v, const tarvo_core::model::Host& host)
    {
        auto manager = manager_of(v);
        if (!manager)
            return std::nullopt;
        for (const auto& t : v.tabs)
            if (const auto* ssh = t.kind.as<view::sessions::TabKind::Ssh>(); ssh
                && ssh->host == host.id
                && !std::holds_alternative<view::sessions::SshState::Failed>(ssh->state.value)
                && !std::holds_alternative<view::sessions::SshState::Disconnected>(
                    ssh->state.value))
                return ssh->session;
        auto& tunnels = v.db_tunnels;
        if (auto it = tunnels.sessions.find(host.id); it != tunnels.sessions.end())
            return it->second;
        const SessionId fresh = SessionId::new_v4();
        auto spec = tarvo_state::connect::connect_spec(host, v.vault->data);
        spec.tunnels.clear(); // the host's own forwards do not start on this session
        manager->connect(fresh, std::move(spec), v.core->sink);
        tunnels.sessions.emplace(host.id, fresh);
        return fresh;
    }

    /// Takes the sessions no hold needs any more, when no opening runs.
    std::vector<SessionId> idle_sessions(DbTunnels& t, bool all)
    {
        std::vector<SessionId> out;
        if (!t.waiting.empty())
            return out;
        for (auto it = t.sessions.begin(); it != t.sessions.end();) {
            bool used = false;
            if (!all)
                for (const auto& [id, hold] : t.holds)
                    used = used || hold.host == it->first;
            if (used) {
                ++it;
                continue;
            }
            out.push_back(it->second);
            it = t.sessions.erase(it);
        }
        return out;
    }

} // namespace

tarvo_db::Endpoint Held::endpoint() const
{
    return tarvo_db::Endpoint { "127.0.0.1", forward.port, std::nullopt };
}

tarvo_base::Result<std::uint16_t, std::string> free_port(std::uint16_t preferred)
{
    auto bind_at = [](std::uint16_t port) -> tarvo_base::Result<std::uint16_t, std::string> {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return tarvo_base::fail(std::string(std::strerror(errno)));
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::string why = std::strerror(errno);
            ::close(fd);
            return tarvo_base::fail(std::move(why));
        }
        ::close(fd);
        return static_cast<std::uint16_t>(ntohs(addr.sin_port));
    };
    if (preferred != 0)
        if (auto p = bind_at(preferred))
            return *p;
    auto any = bind_at(0);
    if (!any)
        return tarvo_base::fail("No local port is free for the forward: " + any.error());
    return *any;
}

void database_endpoint(TarvoView& v, const tarvo_core::model::Database& saved,
    EndpointCallback done, ui::Context<TarvoView>& cx)
{
    if (!saved.via || !dbs::can_tunnel(saved.engine)) {
        done(v, Outcome {}, cx);
        return;
    }
    auto& t = v.db_tunnels;
    if (auto it = t.holds.find(saved.id); it != t.holds.end()) {
        ++it->second.users;
        done(v, Outcome { it->second.held.endpoint() }, cx);
        return;
    }
    if (auto it = t.waiting.find(saved.id); it != t.waiting.end()) {
        it->second.push_back(std::move(done));
        return;
    }
    const bool for_sftp = dbs::engine(saved.engine).access == dbs::Access::File;
    auto host = via_host(v, saved.name, *saved.via, for_sftp);
    if (auto* failure = std::get_if<std::string>(&host)) {
        done(v, Outcome { std::move(*failure) }, cx);
        return;
    }
    const auto& h = std::get<tarvo_core::model::Host>(host);
    if (for_sftp) {
        // A database file on a host is copied over SFTP, which this window does not do yet.
        done(v,
            Outcome {
                fmt::format("\u201c{}\u201d is a file on {}; such files cannot be opened yet.",
                    saved.name, h.name) },
            cx);
        return;
    }
    auto session = host_session(v, h);
    auto manager = manager_of(v);
    if (!session || !manager) {
        done(v, Outcome { std::string("The vault is locked.") }, cx);
        return;
    }
    t.waiting[saved.id].push_back(std::move(done));
    auto [tx, rx] = ui::oneshot<Opened>();
    const std::string target = std::string(tarvo_state::text::trim(saved.host)) + ":"
        + std::to_string(dbs::port(saved.port, saved.engine));
    manager->runtime().spawn(open_forward(new ForwardRun { manager, h.name, target, *session,
        dbs::local_port(saved.port, saved.engine), std::move(tx) }));
    std::optional<SessionId> own;
    if (auto it = t.sessions.find(h.id); it != t.sessions.end() && it->second == *session)
        own = *session;
    ui::App& app = cx;
    ui::spawn_on(app.dispatcher(), wait_for_hold,
        new HoldWait { cx.weak_entity(), &app, std::move(rx), saved.id, h.id, manager, own })
        .detach();
}

void database_hold_ready(TarvoView& v, const DatabaseId& database, const HostId& host,
    std::variant<Held, std::string> result, ui::Context<TarvoView>& cx)
{
    auto& t = v.db_tunnels;
    std::vector<EndpointCallback> callbacks;
    if (auto it = t.waiting.find(database); it != t.waiting.end()) {
        callbacks = std::move(it->second);
        t.waiting.erase(it);
    }
    if (auto* failure = std::get_if<std::string>(&result)) {
        for (auto& c : callbacks)
            c(v, Outcome { *failure }, cx);
        if (auto manager = manager_of(v))
            close_later(manager, std::nullopt, idle_sessions(v.db_tunnels, false));
        cx.notify();
        return;
    }
    const Held held = std::get<Held>(result);
    const auto endpoint = held.endpoint();
    t.holds.insert_or_assign(database, DbHold { held, callbacks.size(), host });
    for (auto& c : callbacks)
        c(v, Outcome { endpoint }, cx);
    if (callbacks.empty())
        release_database_endpoint(v, database, cx);
    cx.notify();
}

void release_database_endpoint(TarvoView& v, const DatabaseId& database, ui::Context<TarvoView>& cx)
{
    auto& t = v.db_tunnels;
    auto it = t.holds.find(database);
    if (it == t.holds.end())
        return;
    const std::size_t before = it->second.users;
    it->second.users = before > 0 ? before - 1 : 0;
    if (before > 1)
        return;
    const auto tunnel = it->second.held.forward.tunnel;
    t.holds.erase(it);
    auto manager = v.core ? v.core->manager : nullptr;
    if (!manager)
        return;
    std::vector<SessionId> sessions;
    if (t.holds.empty() && t.waiting.empty())
        sessions = idle_sessions(t, true);
    close_later(manager, tunnel, std::move(sessions));
    cx.notify();
}

} // namespace tarvo_ui::db_tunnel
