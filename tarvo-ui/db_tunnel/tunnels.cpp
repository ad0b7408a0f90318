/*
 * Gives a window's databases an endpoint through an SSH host, either a loopback forward or a local
 * copy of a remote file. A request joins an existing hold, joins an opening in progress, or picks
 * a session and spawns a coroutine on the core runtime. That coroutine's result crosses a
 * one-value channel to a UI task, which stores the hold and calls the waiting callbacks. Holds,
 * waiting lists and tunnel sessions live in the view's DbTunnels, and the user count in a hold
 * decides when things close. Writable copies also carry a closure that uploads them again after
 * checking that the host's file is unchanged.
 */
#include "tarvo-ui/db_tunnel/tunnels.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/ssh/connect.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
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
        // A steady clock keeps the limit independent of changes to the system time.
        const auto began = Clock::now();
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            // The session is tested before the time, so one that is already up resolves without
            // any wait, and one that comes up during the last pause still counts.
            if (manager->is_connected(*session))
                co_return std::nullopt;
            // The cast drops fractions: at 29.9 seconds the count is 29 and the loop goes on, at
            // 30.0 it is 30 and the wait is given up. With a pause of 250 ms between looks, the
            // text can come slightly after the limit.
            if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count()
                > CONNECT_WAIT_SECONDS - 1)
                co_return fmt::format(
                    "{} did not connect within {} seconds.", *host_name, CONNECT_WAIT_SECONDS);
            timer.expires_after(CONNECT_POLL);
            // With as_tuple a timer error comes back as a value instead of an exception, so the
            // loop simply looks at the session again.
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
    }

    // What one forward opening needs, handed over as a raw pointer and owned by the coroutine from
    // its first statement on. Holding the manager by shared_ptr keeps it alive even if the window
    // closes meanwhile.
    struct ForwardRun {
        std::shared_ptr<SshManager> manager;
        std::string host_name;
        std::string target;
        SessionId session;
        // A wish only: 0, or a port that cannot be bound, makes free_port take one from the
        // system.
        std::uint16_t preferred = 0;
        ui::Sender<Opened> result;
    };

    // Sends exactly one result on each path that returns: a text for the first step that fails, or
    // the forward with its port. Steps run in order of dependence, since a tunnel can start only
    // on a connected session.
    asio::awaitable<void> open_forward(ForwardRun* raw)
    {
        std::unique_ptr<ForwardRun> run(raw);
        // The wait gets plain pointers into `run`, which stay valid because this frame owns it and
        // is suspended until the wait ends.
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
        // The listening address is spelled out with the port just chosen, because the same number
        // is later given to users as their endpoint.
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

    // The counterpart of ForwardRun for databases that are files. `host` and `session` are passed
    // on to the write-back, which outlives this run.
    struct CopyRun {
        std::shared_ptr<SshManager> manager;
        std::string host_name;
        HostId host;
        std::string remote;
        SessionId session;
        // When false, the copy gets no save-back function at all.
        bool writable = false;
        ui::Sender<Opened> result;
    };

    // Connects, stamps, downloads and then wraps the file, sending one result on each path that
    // returns. The first failing step ends the run with a text that names the host or the file
    // where that helps.
    asio::awaitable<void> open_copy(CopyRun* raw)
    {
        std::unique_ptr<CopyRun> run(raw);
        auto waited = co_await connected(run->manager.get(), &run->host_name, &run->session);
        if (waited) {
            run->result.send(Opened { std::move(*waited) });
            co_return;
        }
        if (run->remote.empty()) {
            run->result.send(Opened { std::string("Add the file's path on the host first.") });
            co_return;
        }
        // The stamp is read before the download: a change made meanwhile shows at the first
        // write-back.
        auto stamp = co_await run->manager->sftp_file_stamp(run->session, run->remote);
        if (!stamp) {
            run->result.send(Opened {
                fmt::format("{} on {}: {}", run->remote, run->host_name, stamp.error().text()) });
            co_return;
        }
        auto local = co_await run->manager->sftp_download_to_temp(run->session, run->remote);
        if (!local) {
            run->result.send(Opened { fmt::format("Fetching {} from {} failed: {}", run->remote,
                run->host_name, local.error().text()) });
            co_return;
        }
        // The folder goes to LocalCopy together with the file, so the whole download folder can be
        // removed later, not just the file in it.
        const auto folder = std::filesystem::path(*local).parent_path();
        if (folder.empty()) {
            run->result.send(Opened { std::string("The local copy has no folder.") });
            co_return;
        }
        std::optional<tarvo_db::LocalCopy::SaveBack> save;
        if (run->writable) {
            // Taking the copy's digest reads the whole file: on the blocking pool, not a core
            // worker. The job is named before it is awaited (g++ 12 coroutine fault).
            auto hold = [r = run.get(), path = *local, taken = *stamp]() {
                return write_back(
                    r->remote, path, r->host_name, r->host, r->manager, r->session, taken);
            };
            // The job reads `run` through a raw pointer; that holds because this coroutine stays
            // suspended, and keeps owning the run, until the job has finished.
            save = co_await tarvo_core::runtime::run_blocking(hold);
        }
        run->result.send(Opened { Held { tarvo_db::LocalCopy::make(
            *local, run->host_name + ":" + run->remote, folder, std::move(save)) } });
    }

    struct CloseRun {
        std::shared_ptr<SshManager> manager;
        std::optional<tarvo_core::tunnel::TunnelId> tunnel;
        std::vector<SessionId> sessions;
    };

    asio::awaitable<void> close_on_core(CloseRun* raw)
    {
        std::unique_ptr<CloseRun> run(raw);
        // The tunnel is stopped first because it rides on a session that the loop below may
        // disconnect.
        if (run->tunnel) [[maybe_unused]]
            auto stopped = co_await run->manager->stop_tunnel(*run->tunnel);
        for (const auto& s : run->sessions)
            run->manager->disconnect(s);
    }

    // Lets UI code close things without waiting for the network. The spawned run shares ownership
    // of the manager, so closing can finish after the window has let go of it.
    void close_later(const std::shared_ptr<SshManager>& manager,
        std::optional<tarvo_core::tunnel::TunnelId> tunnel, std::vector<SessionId> sessions)
    {
        // Callers may pass whatever they collected, including nothing; then no task is spawned.
        if (!tunnel && sessions.empty())
            return;
        manager->runtime().spawn(
            close_on_core(new CloseRun { manager, tunnel, std::move(sessions) }));
    }

    // State of the UI task that waits for one opening. The view is held weakly so that a pending
    // opening does not keep a closed window alive.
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

    // Brings the opening's result back to the UI thread. It either hands it to database_hold_ready
    // or, when the view is gone, does the cleanup that a release would have done.
    ui::Task<void> wait_for_hold(HoldWait* raw)
    {
        std::unique_ptr<HoldWait> wait(raw);
        // An empty value means that the sender went away without a result; it becomes an ordinary
        // error text so that the waiting callbacks are still answered.
        auto value = co_await wait->result.recv();
        Opened result = value ? std::move(*value)
                              : Opened { std::string(
                                  "The connection through the host stopped before it was ready.") };
        // `result` is passed by copy, not moved, because the cleanup below still needs it when the
        // update does not take place.
        const bool applied
            = wait->view.update(*wait->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                  database_hold_ready(v, wait->database, wait->host, result, cx);
              });
        if (applied)
            co_return;
        // The window closed while the forward opened: nobody will release it.
        std::optional<tarvo_core::tunnel::TunnelId> tunnel;
        // A failure text or a file copy has no tunnel to stop, but the session opened for it may
        // still need closing.
        if (const auto* held = std::get_if<Held>(&result); held && held->forward())
            tunnel = held->forward()->tunnel;
        std::vector<SessionId> sessions;
        if (wait->own_session)
            sessions.push_back(*wait->own_session);
        close_later(wait->manager, tunnel, std::move(sessions));
    }

    // Null when the vault is locked, even if the core still exists, so no new opening starts
    // without the vault's data.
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
        // Returns a copy of the host, so the caller does not depend on the vault's list staying as
        // it is.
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
        // Checked before anything else because the code below uses both v.core and v.vault without
        // further tests.
        auto manager = manager_of(v);
        if (!manager)
            return std::nullopt;
        // The first tab on this host that is neither failed nor disconnected wins. It may still be
        // connecting, which is why both openings begin by waiting in connected().
        for (const auto& t : v.tabs)
            if (const auto* ssh = t.kind.as<view::sessions::TabKind::Ssh>(); ssh
                && ssh->host == host.id
                && !std::holds_alternative<view::sessions::SshState::Failed>(ssh->state.value)
                && !std::holds_alternative<view::sessions::SshState::Disconnected>(
                    ssh->state.value))
                return ssh->session;
        // A second database behind the same host shares the session recorded by the first instead
        // of logging in again.
        auto& tunnels = v.db_tunnels;
        if (auto it = tunnels.sessions.find(host.id); it != tunnels.sessions.end())
            return it->second;
        const SessionId fresh = SessionId::new_v4();
        auto spec = tarvo_core::ssh::connect::connect_spec(host, v.vault->data);
        spec.tunnels.clear(); // the host's own forwards do not start on this session
        // The connection is only started here; the opening coroutine waits for it. Recording the
        // id right after lets later requests share it and lets idle_sessions find it for closing.
        manager->connect(fresh, std::move(spec), v.core->sink);
        tunnels.sessions.emplace(host.id, fresh);
        return fresh;
    }

    /// Takes the sessions no hold needs any more, when no opening runs.
    std::vector<SessionId> idle_sessions(DbTunnels& t, bool all)
    {
        // Removes the sessions from the map and returns their ids, so the caller must disconnect
        // them. With sessions for hosts A and B and one hold on A, `all` false takes B only, while
        // `all` true takes both.
        std::vector<SessionId> out;
        // An opening has no hold yet, so its session would look unused in the loop below and be
        // closed under it.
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
            // erase returns the next element, so the iterator advances here and must not be
            // incremented as well.
            it = t.sessions.erase(it);
        }
        return out;
    }

} // namespace

tarvo_db::Endpoint Held::endpoint() const
{
    // A forward is reached by address and port. For a copy these stay empty and the LocalCopy
    // itself travels in the endpoint, so each user shares in it.
    if (const auto* f = forward())
        return tarvo_db::Endpoint { "127.0.0.1", f->port, std::nullopt };
    return tarvo_db::Endpoint { "", 0, std::get<tarvo_db::LocalCopy>(value) };
}

namespace {

    using Digest = std::array<unsigned char, 32>;

    /// The SHA-256 of a file's bytes; none when it cannot be read.
    std::optional<Digest> file_digest(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(
            EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
            return std::nullopt;
        // The file is hashed in pieces of 65536 bytes, so its size does not matter for memory. A
        // file of 70000 bytes takes one full read and one of 4464.
        std::vector<char> buffer(1 << 16);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read normally comes up short and sets the stream's end flags, yet it
            // delivered bytes; gcount tells how many, and they must be hashed before the loop
            // ends.
            if (in.gcount() > 0)
                EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
        // Reaching the end of the file also makes the stream false, so only bad() marks a real
        // read error. Without this test a partly read file would yield a digest.
        if (in.bad())
            return std::nullopt;
        Digest out {};
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1)
            return std::nullopt;
        return out;
    }

    /// The host's version that the copy was made from or last written as: its stamp, the
    /// digest of its bytes and when both were taken.
    struct Version {
        // Compared first, as it costs no download.
        tarvo_core::sftp::Stamp stamp;
        // None when the local file could not be read; same_bytes then answers false, and the write
        // is refused rather than risked.
        std::optional<Digest> digest;
        // Local steady time, used only to measure the version's age and never compared with the
        // host's file times.
        Clock::time_point at;
    };

    /// A stamp holds whole seconds: a change on the host soon after the version was taken can
    /// keep both its size and its time. Within this long the bytes are compared too.
    constexpr auto STAMP_BLUR = std::chrono::seconds(2);

    // Shared by the copies of one save-back function. Apart from `expected`, the fields are set
    // once in write_back and only read afterwards, so they need no lock.
    struct WriteBackState {
        std::string remote;
        std::string local;
        std::string host_name;
        std::string key; // the host and path, for the process-wide order
        std::shared_ptr<SshManager> manager;
        SessionId session;
        // Guards `expected` alone and is held just long enough to copy or replace it, not during
        // the transfer.
        std::mutex mutex;
        Version expected;
    };

    /// One lock per host and remote path in this process: two windows writing the same file
    /// back take turns.
    std::shared_ptr<std::mutex> path_lock(const std::string& key)
    {
        // This lock covers the map only; the returned mutex is locked by the caller after it has
        // been released, so a long upload to one path does not hold up other paths.
        static std::mutex guard;
        // Weak pointers let a mutex disappear once no write-back uses it. A caller must therefore
        // keep the returned shared_ptr for as long as it holds the lock.
        static std::map<std::string, std::weak_ptr<std::mutex>> locks;
        std::lock_guard lock(guard);
        auto& slot = locks[key];
        if (auto live = slot.lock())
            return live;
        auto fresh = std::make_shared<std::mutex>();
        slot = fresh;
        return fresh;
    }

    using WriteOutcome = tarvo_base::Result<Version, std::string>;

    /// Whether the host's file still holds the version's bytes (a download to compare).
    asio::awaitable<bool> same_bytes(const WriteBackState* s, const Version* expected)
    {
        // With nothing to compare against, equality cannot be shown, so the file counts as
        // changed. A failed download below is treated the same way.
        if (!expected->digest)
            co_return false;
        auto fetched = co_await s->manager->sftp_download_to_temp(s->session, s->remote);
        if (!fetched)
            co_return false;
        const std::string path = *fetched;
        auto digest = co_await tarvo_core::runtime::run_blocking([&] { return file_digest(path); });
        std::error_code ignored;
        // The comparison download is no longer needed, so its folder goes too. Errors are ignored
        // because they do not affect the answer.
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
        co_return digest&&* digest == *expected->digest;
    }

    // Checks, uploads and checks again, then fulfils `done` once with the new version or an error
    // text. The three pointers lead into the save-back function's frame and state, which stay
    // valid because that function blocks on the future meanwhile.
    asio::awaitable<void> write_on_core(
        const WriteBackState* s, const Version* expected, std::promise<WriteOutcome>* done)
    {
        auto& m = *s->manager;
        auto now = co_await m.sftp_file_stamp(s->session, s->remote);
        if (!now) {
            done->set_value(tarvo_base::fail(fmt::format(
                "could not check {} on {}: {}", s->remote, s->host_name, now.error().text())));
            co_return;
        }
        // A different stamp settles the matter without a download. An equal one is enough for a
        // version taken 5 seconds ago, while at 0.8 seconds, below the limit of 2, same_bytes has
        // the last word.
        bool unchanged = *now == expected->stamp;
        if (unchanged && Clock::now() - expected->at < STAMP_BLUR)
            unchanged = co_await same_bytes(s, expected);
        if (!unchanged) {
            done->set_value(tarvo_base::fail(
                fmt::format("{} changed on {} since it was opened, so it was not overwritten. "
                            "Close the tab and open it again to load the new version.",
                    s->remote, s->host_name)));
            co_return;
        }
        // The digest of the local file stands for what the host holds after the upload, which
        // saves fetching the file back to hash it.
        const std::string local = s->local;
        auto digest
            = co_await tarvo_core::runtime::run_blocking([&] { return file_digest(local); });
        // The engine's replacing upload: a staging file beside the target with the target's
        // mode, moved over it in one rename where the server offers one.
        auto sent = co_await m.sftp_upload_file(s->session, s->local, s->remote, true);
        if (!sent) {
            done->set_value(tarvo_base::fail(
                fmt::format("the upload to {} failed: {}", s->host_name, sent.error().text())));
            co_return;
        }
        // The upload itself changes the host's stamp. Without reading it again, the next
        // write-back would take this one for a foreign change and refuse.
        auto after = co_await m.sftp_file_stamp(s->session, s->remote);
        if (!after) {
            done->set_value(tarvo_base::fail(fmt::format(
                "could not check {} on {}: {}", s->remote, s->host_name, after.error().text())));
            co_return;
        }
        done->set_value(Version { *after, digest, Clock::now() });
    }

} // namespace

// Builds the save-back function of a copy; the upload happens only when that function is called.
// Its digest is computed right here, so the call takes as long as reading the file does.
tarvo_db::LocalCopy::SaveBack write_back(std::string remote_path, std::string local_path,
    std::string host_name, HostId host, std::shared_ptr<SshManager> manager, SessionId session,
    tarvo_core::sftp::Stamp expected)
{
    auto digest = file_digest(local_path);
    auto state = std::make_shared<WriteBackState>();
    // Built before remote_path is moved from on the next line. The host's id is part of the key
    // because the same path on two hosts names two files.
    state->key = host.uuid.row_text() + "\n" + remote_path;
    state->remote = std::move(remote_path);
    state->local = std::move(local_path);
    state->host_name = std::move(host_name);
    state->manager = std::move(manager);
    state->session = session;
    state->expected = Version { expected, digest, Clock::now() };
    // The function captures the state by shared_ptr, so it works however long the copy lives and
    // its copies agree on the expected version. A call blocks its thread until the upload has
    // ended.
    return [state]() -> tarvo_base::Result<void, std::string> {
        // Write-backs of the same file take turns; each compares against the version the one
        // before it left.
        auto order = path_lock(state->key);
        // `order` is declared before the guard, so the mutex is unlocked before the last reference
        // to it can go.
        std::lock_guard turn(*order);
        // A private copy lets the coroutine read the version without holding state->mutex during
        // the network work.
        Version copied;
        {
            std::lock_guard lock(state->mutex);
            copied = state->expected;
        }
        std::promise<WriteOutcome> done;
        auto result = done.get_future();
        state->manager->runtime().spawn(write_on_core(state.get(), &copied, &done));
        std::optional<WriteOutcome> written;
        try {
            written.emplace(result.get());
        } catch (const std::future_error&) {
            // The runtime dropped the task (the program is ending).
            return tarvo_base::fail(std::string("the write-back stopped before it ended"));
        }
        // On failure `expected` stays as it was, so a later attempt is checked against the same
        // version again.
        if (!*written)
            return tarvo_base::fail(std::move(written->error()));
        std::lock_guard lock(state->mutex);
        state->expected = **written;
        return {};
    };
}

// Finds a port by binding it on loopback and closing the socket at once, so the tunnel can listen
// on that number itself. The port is not reserved in between.
tarvo_base::Result<std::uint16_t, std::string> free_port(std::uint16_t preferred)
{
    auto bind_at = [](std::uint16_t port) -> tarvo_base::Result<std::uint16_t, std::string> {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return tarvo_base::fail(std::string(std::strerror(errno)));
        // Port and address are stored in network byte order, as the socket calls require; ntohs
        // turns the port back at the end.
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Binding to port 0 makes the system choose, and getsockname then overwrites `addr` with
        // the number chosen. For a fixed port it returns the same number.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            // The text is taken before close, which may change errno.
            std::string why = std::strerror(errno);
            ::close(fd);
            return tarvo_base::fail(std::move(why));
        }
        ::close(fd);
        return static_cast<std::uint16_t>(ntohs(addr.sin_port));
    };
    // Failure here is not reported: if 15432 is wanted but taken, the code goes on to port 0 and
    // returns what the system offers. Only a failure of that second attempt is an error.
    if (preferred != 0)
        if (auto p = bind_at(preferred))
            return *p;
    auto any = bind_at(0);
    if (!any)
        return tarvo_base::fail("No local port is free for the forward: " + any.error());
    return *any;
}

// Takes the cheapest case that fits: direct access, a hold that is already open, an opening in
// progress, and last a new opening. `done` may run before this function returns, so callers must
// be ready for that.
void database_endpoint(TarvoView& v, const tarvo_core::model::Database& saved,
    EndpointCallback done, ui::Context<TarvoView>& cx)
{
    // An empty outcome counts no user, so there is nothing to release for a direct connection.
    if (!saved.via || !dbs::can_tunnel(saved.engine)) {
        done(v, Outcome {}, cx);
        return;
    }
    auto& t = v.db_tunnels;
    // The user is counted before the callback runs, so a callback that releases at once finds its
    // own count to take back.
    if (auto it = t.holds.find(saved.id); it != t.holds.end()) {
        ++it->second.users;
        done(v, Outcome { it->second.held.endpoint() }, cx);
        return;
    }
    // The callback joins the running opening, so two requests in quick succession share one tunnel
    // or download. It is counted as a user when the result arrives.
    if (auto it = t.waiting.find(saved.id); it != t.waiting.end()) {
        it->second.push_back(std::move(done));
        return;
    }
    // Engines that work on files need a copy over SFTP; the others get a port forward.
    const bool for_sftp = dbs::engine(saved.engine).access == dbs::Access::File;
    auto host = via_host(v, saved.name, *saved.via, for_sftp);
    if (auto* failure = std::get_if<std::string>(&host)) {
        done(v, Outcome { std::move(*failure) }, cx);
        return;
    }
    const auto& h = std::get<tarvo_core::model::Host>(host);
    auto session = host_session(v, h);
    auto manager = manager_of(v);
    if (!session || !manager) {
        done(v, Outcome { std::string("The vault is locked.") }, cx);
        return;
    }
    // Registered only once host and session are settled, because the failures above answer `done`
    // directly and must leave no entry behind. From here on the entry also keeps idle_sessions
    // from taking the session.
    t.waiting[saved.id].push_back(std::move(done));
    auto [tx, rx] = ui::oneshot<Opened>();
    if (for_sftp) {
        manager->runtime().spawn(open_copy(
            new CopyRun { manager, h.name, h.id, std::string(tarvo_base::text::trim(saved.file)),
                *session, !saved.read_only, std::move(tx) }));
    } else {
        const std::string target = std::string(tarvo_base::text::trim(saved.host)) + ":"
            + std::to_string(dbs::port(saved.port, saved.engine));
        manager->runtime().spawn(open_forward(new ForwardRun { manager, h.name, target, *session,
            dbs::local_port(saved.port, saved.engine), std::move(tx) }));
    }
    // Set only when the chosen session is the one recorded for tunnels. A terminal tab's session
    // leaves it empty, so a window that closes early does not disconnect the tab.
    std::optional<SessionId> own;
    if (auto it = t.sessions.find(h.id); it != t.sessions.end() && it->second == *session)
        own = *session;
    ui::App& app = cx;
    // Detached, because the task reports through the view and nobody awaits it.
    ui::spawn_on(app.dispatcher(), wait_for_hold,
        new HoldWait { cx.weak_entity(), &app, std::move(rx), saved.id, h.id, manager, own })
        .detach();
}

void database_hold_ready(TarvoView& v, const DatabaseId& database, const HostId& host,
    std::variant<Held, std::string> result, ui::Context<TarvoView>& cx)
{
    auto& t = v.db_tunnels;
    std::vector<EndpointCallback> callbacks;
    // The list is moved out and its entry erased before any callback runs. A callback may ask for
    // the same database again, and must then start a new opening instead of joining one that is
    // over.
    if (auto it = t.waiting.find(database); it != t.waiting.end()) {
        callbacks = std::move(it->second);
        t.waiting.erase(it);
    }
    if (auto* failure = std::get_if<std::string>(&result)) {
        for (auto& c : callbacks)
            c(v, Outcome { *failure }, cx);
        // Done after the callbacks, since one of them may have begun another opening, in which
        // case idle_sessions returns nothing. Sessions whose host still carries a hold are kept.
        if (auto manager = manager_of(v))
            close_later(manager, std::nullopt, idle_sessions(v.db_tunnels, false));
        cx.notify();
        return;
    }
    // Copies are used from here on, because a callback may release the database and so erase the
    // stored hold while the loop is still running.
    const Held held = std::get<Held>(result);
    const auto endpoint = held.endpoint();
    // All waiting users are counted before the first is called. With three of them, a first
    // callback that releases at once lowers the count to 2 and the hold survives for the others.
    t.holds.insert_or_assign(database, DbHold { held, callbacks.size(), host });
    for (auto& c : callbacks)
        c(v, Outcome { endpoint }, cx);
    // With nobody waiting the hold was stored with zero users, and the release closes it straight
    // away.
    if (callbacks.empty())
        release_database_endpoint(v, database, cx);
    cx.notify();
}

void release_database_endpoint(TarvoView& v, const DatabaseId& database, ui::Context<TarvoView>& cx)
{
    auto& t = v.db_tunnels;
    auto it = t.holds.find(database);
    // Releasing a database without a hold does nothing, which also covers one that is reached
    // directly.
    if (it == t.holds.end())
        return;
    // The count stops at 0 instead of wrapping round. Going from 3 to 2 ends here, while 1 and 0
    // both go on to close the hold.
    const std::size_t before = it->second.users;
    it->second.users = before > 0 ? before - 1 : 0;
    if (before > 1)
        return;
    // Read before the erase below, which invalidates `it`.
    std::optional<tarvo_core::tunnel::TunnelId> tunnel;
    if (const auto* f = it->second.held.forward())
        tunnel = f->tunnel;
    t.holds.erase(it); // a copy's folder goes with its last user
    // Unlike manager_of this does not ask for the vault, so a forward can still be closed after
    // the vault was locked.
    auto manager = v.core ? v.core->manager : nullptr;
    if (!manager)
        return;
    // Tunnel sessions stay open while any hold or opening remains, even one through another host;
    // when the last is gone they are all taken together.
    std::vector<SessionId> sessions;
    if (t.holds.empty() && t.waiting.empty())
        sessions = idle_sessions(t, true);
    close_later(manager, tunnel, std::move(sessions));
    cx.notify();
}

} // namespace tarvo_ui::db_tunnel
