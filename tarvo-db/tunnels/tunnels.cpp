/*
 * Opens what a database behind an SSH host needs, either a local port forwarded to it or a local
 * copy of its file, and closes tunnels and sessions again. A request and its callback move into a
 * heap object that a coroutine on the manager's runtime owns; it waits for the session, does the
 * work and hands the callback a Held value or an error text. A writable copy also carries a
 * function that uploads it again, after checking that the host's file is still the expected
 * version. That function blocks its caller while the coroutine runs, and a process-wide lock for
 * the host and path orders such uploads.
 */
#include "tarvo-db/tunnels/tunnels.hpp"

#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/ssh/manager.hpp"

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

namespace tarvo_db::tunnels {

namespace {

    using tarvo_core::ssh::SshManager;
    using Clock = std::chrono::steady_clock;

    // Used for both the limit and the message, so the two agree.
    constexpr int CONNECT_WAIT_SECONDS = 30;
    constexpr auto CONNECT_POLL = std::chrono::milliseconds(250);

    /// Resolves to nothing once the session is connected, else to the text of the wait given up.
    asio::awaitable<std::optional<std::string>> connected(
        SshManager* manager, const std::string* host_name, const SessionId* session)
    {
        // A steady clock keeps the wait right when the system time is changed.
        const auto began = Clock::now();
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            // Asked before the time is looked at, so a session that is already up costs no wait
            // and one that came up during the last pause still counts.
            if (manager->is_connected(*session))
                co_return std::nullopt;
            // The cast drops fractions: 29.9 seconds count as 29 and go on, and 30.0 is the first
            // value above 29, so the wait ends at the first poll from 30 seconds on.
            if (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count()
                > CONNECT_WAIT_SECONDS - 1)
                co_return fmt::format(
                    "{} did not connect within {} seconds.", *host_name, CONNECT_WAIT_SECONDS);
            timer.expires_after(CONNECT_POLL);
            // With as_tuple a timer error comes back as a value and not as an exception; it is
            // dropped and the loop simply polls again.
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
    }

    // Everything the coroutine uses after open_forward has returned. Holding the manager here
    // keeps it alive until the run ends.
    struct ForwardRun {
        std::shared_ptr<SshManager> manager;
        ForwardRequest request;
        OpenedCallback done;
    };

    asio::awaitable<void> forward_on_core(ForwardRun* raw)
    {
        // Ownership is taken before the first suspension, so each co_return below frees the run.
        // The references and pointers passed on point into it and stay valid across the awaits.
        std::unique_ptr<ForwardRun> run(raw);
        const auto& r = run->request;
        auto waited = co_await connected(run->manager.get(), &r.host_name, &r.session);
        // A value here is the error text; an empty optional means connected.
        if (waited) {
            run->done(Opened { std::move(*waited) });
            co_return;
        }
        // The probe socket is closed again by the time this returns, which leaves the port for the
        // tunnel to listen on.
        auto port = free_port(r.preferred);
        if (!port) {
            run->done(Opened { std::move(port.error()) });
            co_return;
        }
        // Listening on the loopback address keeps the forward reachable from this machine alone.
        tarvo_core::tunnel::TunnelSpec spec {
            "127.0.0.1:" + std::to_string(*port),
            r.target,
            tarvo_core::tunnel::TunnelKind::Local,
        };
        auto started = co_await run->manager->start_tunnel(r.session, spec);
        if (!started) {
            run->done(Opened { fmt::format(
                "The forward through {} failed: {}", r.host_name, started.error().text()) });
            co_return;
        }
        // The started tunnel is kept for a later stop, and the port is what endpoint() reports.
        run->done(Opened { Held { Held::Forward { *started, *port } } });
    }

    struct CopyRun {
        std::shared_ptr<SshManager> manager;
        std::string host_name;
        HostId host;
        std::string remote;
        SessionId session;
        bool writable = false;
        OpenedCallback result;
    };

    asio::awaitable<void> copy_on_core(CopyRun* raw)
    {
        std::unique_ptr<CopyRun> run(raw);
        auto waited = co_await connected(run->manager.get(), &run->host_name, &run->session);
        if (waited) {
            run->result(Opened { std::move(*waited) });
            co_return;
        }
        // Checked after the wait, so a host that does not connect is reported first.
        if (run->remote.empty()) {
            run->result(Opened { std::string("Add the file's path on the host first.") });
            co_return;
        }
        // The stamp is read before the download: a change made meanwhile shows at the first
        // write-back.
        auto stamp = co_await run->manager->sftp_file_stamp(run->session, run->remote);
        if (!stamp) {
            run->result(Opened {
                fmt::format("{} on {}: {}", run->remote, run->host_name, stamp.error().text()) });
            co_return;
        }
        auto local = co_await run->manager->sftp_download_to_temp(run->session, run->remote);
        if (!local) {
            run->result(Opened { fmt::format("Fetching {} from {} failed: {}", run->remote,
                run->host_name, local.error().text()) });
            co_return;
        }
        // The folder goes to the LocalCopy along with the file. A bare file name has an empty
        // parent path, and the run ends with an error then.
        const auto folder = std::filesystem::path(*local).parent_path();
        if (folder.empty()) {
            run->result(Opened { std::string("The local copy has no folder.") });
            co_return;
        }
        // Stays empty for a copy that is not writable, which leaves the LocalCopy without a way to
        // save back.
        std::optional<tarvo_db::LocalCopy::SaveBack> save;
        if (run->writable) {
            // Taking the copy's digest reads the whole file: on the blocking pool, not a core
            // worker. The job is named before it is awaited (g++ 12 coroutine fault).
            auto hold = [r = run.get(), path = *local, taken = *stamp]() {
                // The raw pointer holds because the coroutine keeps the run while it awaits the
                // job. The strings are copied into write_back's parameters, so the run's host name
                // and path are still there for the label below.
                return write_back(
                    r->remote, path, r->host_name, r->host, r->manager, r->session, taken);
            };
            save = co_await tarvo_core::runtime::run_blocking(hold);
        }
        run->result(Opened { Held { tarvo_db::LocalCopy::make(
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
        // The tunnel is stopped before the sessions are disconnected. Its result is ignored, so a
        // failed stop does not keep the sessions open.
        if (run->tunnel) [[maybe_unused]]
            auto stopped = co_await run->manager->stop_tunnel(*run->tunnel);
        for (const auto& s : run->sessions)
            run->manager->disconnect(s);
    }

} // namespace

tarvo_db::Endpoint Held::endpoint() const
{
    // A forward yields the loopback address and its port without a file; otherwise the host is
    // empty, the port 0 and the copy is the third member.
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
        // Reading in pieces of 65536 bytes keeps memory use the same for a file of any size.
        std::vector<char> buffer(1 << 16);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last, short read sets the stream's fail state but still delivers bytes, so the
            // count decides and not the stream: 70000 bytes arrive as 65536 and then 4464.
            if (in.gcount() > 0)
                EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
        // Reaching the end also sets the fail state; bad() singles out a real read error, whose
        // partial digest must not be used.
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
        tarvo_core::sftp::Stamp stamp;
        // None when the local file could not be read; same_bytes then answers false.
        std::optional<Digest> digest;
        Clock::time_point at;
    };

    /// A stamp holds whole seconds: a change on the host soon after the version was taken can
    /// keep both its size and its time. Within this long the bytes are compared too.
    constexpr auto STAMP_BLUR = std::chrono::seconds(2);

    // Shared by the save function, its copies and the coroutine it starts. After write_back has
    // filled it in, just the expected version changes, and the mutex guards that one.
    struct WriteBackState {
        std::string remote;
        std::string local;
        std::string host_name;
        std::string key; // the host and path, for the process-wide order
        std::shared_ptr<SshManager> manager;
        SessionId session;
        std::mutex mutex;
        Version expected;
    };

    /// One lock per host and remote path in this process: two windows writing the same file
    /// back take turns.
    std::shared_ptr<std::mutex> path_lock(const std::string& key)
    {
        static std::mutex guard;
        // Weak pointers let a mutex go once no write-back uses it, so a caller must keep the
        // returned pointer for as long as it holds the lock. An expired slot is filled with a
        // fresh mutex.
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
        // Whatever prevents the comparison, be it a missing digest, a failed download or an
        // unreadable file, answers false, so the doubt ends in a refused write and not in an
        // overwrite.
        if (!expected->digest)
            co_return false;
        auto fetched = co_await s->manager->sftp_download_to_temp(s->session, s->remote);
        if (!fetched)
            co_return false;
        const std::string path = *fetched;
        // The job refers to the path in this coroutine's frame, which lives on while the result is
        // awaited.
        auto digest = co_await tarvo_core::runtime::run_blocking([&] { return file_digest(path); });
        std::error_code ignored;
        // The downloaded file goes together with its folder. The error code overload keeps a
        // failed removal from throwing and from changing the answer.
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
        co_return digest&&* digest == *expected->digest;
    }

    // The pointers belong to the save function that waits on the promise. Each way out must set
    // the promise exactly once, or that caller would wait on, and must touch nothing behind the
    // pointers afterwards.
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
        bool unchanged = *now == expected->stamp;
        // A matching stamp on a version taken one second ago is not enough and costs a download to
        // compare; after ten seconds the stamp decides alone. A differing stamp is refused without
        // a download.
        if (unchanged && Clock::now() - expected->at < STAMP_BLUR)
            unchanged = co_await same_bytes(s, expected);
        if (!unchanged) {
            done->set_value(tarvo_base::fail(
                fmt::format("{} changed on {} since it was opened, so it was not overwritten. "
                            "Close the tab and open it again to load the new version.",
                    s->remote, s->host_name)));
            co_return;
        }
        const std::string local = s->local;
        // Becomes the digest of the new version, for the byte comparison of a write-back that
        // follows soon.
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
        // The upload gives the file a new stamp. Without reading it, the next save would take this
        // one for somebody else's change and refuse.
        auto after = co_await m.sftp_file_stamp(s->session, s->remote);
        if (!after) {
            done->set_value(tarvo_base::fail(fmt::format(
                "could not check {} on {}: {}", s->remote, s->host_name, after.error().text())));
            co_return;
        }
        done->set_value(Version { *after, digest, Clock::now() });
    }

} // namespace

tarvo_db::LocalCopy::SaveBack write_back(std::string remote_path, std::string local_path,
    std::string host_name, HostId host, std::shared_ptr<SshManager> manager, SessionId session,
    tarvo_core::sftp::Stamp expected)
{
    // Reads the whole file on the calling thread, so this function belongs on a thread that may
    // block. The path is moved away further down and has to be used first.
    auto digest = file_digest(local_path);
    auto state = std::make_shared<WriteBackState>();
    // Built before remote_path is moved from. The host's id is used and not its name, so two hosts
    // with the same path get different locks.
    state->key = host.uuid.row_text() + "\n" + remote_path;
    state->remote = std::move(remote_path);
    state->local = std::move(local_path);
    state->host_name = std::move(host_name);
    state->manager = std::move(manager);
    state->session = session;
    state->expected = Version { expected, digest, Clock::now() };
    // The function owns the state jointly with its copies, so a save through one of them updates
    // the version the others compare against.
    return [state]() -> tarvo_base::Result<void, std::string> {
        // Write-backs of the same file take turns; each compares against the version the one
        // before it left.
        auto order = path_lock(state->key);
        // Held from the check to the end of the upload; otherwise two saves could both find the
        // file unchanged and the later would overwrite the earlier. Copies opened separately have
        // states of their own but meet at this lock.
        std::lock_guard turn(*order);
        Version copied;
        {
            // Locked for the copy alone, so the state's mutex is free during the transfer.
            std::lock_guard lock(state->mutex);
            copied = state->expected;
        }
        std::promise<WriteOutcome> done;
        auto result = done.get_future();
        // The coroutine gets pointers to this call's locals, so the call must not return before
        // the promise is answered; the get() below waits for that.
        state->manager->runtime().spawn(write_on_core(state.get(), &copied, &done));
        std::optional<WriteOutcome> written;
        try {
            written.emplace(result.get());
        } catch (const std::future_error&) {
            // The runtime dropped the task (the program is ending).
            return tarvo_base::fail(std::string("the write-back stopped before it ended"));
        }
        if (!*written)
            return tarvo_base::fail(std::move(written->error()));
        std::lock_guard lock(state->mutex);
        // Reached after a successful upload; a failed one leaves the old version as the one to
        // compare with.
        state->expected = **written;
        return {};
    };
}

// Finds a loopback port by binding a socket to it and closing that again. The preferred port is
// tried first, where 0 means no preference.
tarvo_base::Result<std::uint16_t, std::string> free_port(std::uint16_t preferred)
{
    auto bind_at = [](std::uint16_t port) -> tarvo_base::Result<std::uint16_t, std::string> {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return tarvo_base::fail(std::string(std::strerror(errno)));
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        // For port 0 the system picks a free one at bind, and getsockname then writes the chosen
        // number into addr.
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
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
    // A failure here is not reported: if 15432 is wanted but taken, the search goes on with
    // whatever port the system offers.
    if (preferred != 0)
        if (auto p = bind_at(preferred))
            return *p;
    auto any = bind_at(0);
    if (!any)
        return tarvo_base::fail("No local port is free for the forward: " + any.error());
    return *any;
}

void open_forward(std::shared_ptr<SshManager> manager, ForwardRequest request, OpenedCallback done)
{
    // Fetched before the manager is moved into the run, since the moved-from pointer is null.
    auto runtime = manager->runtime();
    runtime.spawn(forward_on_core(
        new ForwardRun { std::move(manager), std::move(request), std::move(done) }));
}

void open_copy(std::shared_ptr<SshManager> manager, CopyRequest request, OpenedCallback done)
{
    auto runtime = manager->runtime();
    // The values follow the order of CopyRun's fields, as aggregate initialisation goes by
    // position.
    runtime.spawn(
        copy_on_core(new CopyRun { std::move(manager), std::move(request.host_name), request.host,
            std::move(request.remote), request.session, request.writable, std::move(done) }));
}

// Returns at once and reports nothing back; the closing happens on the runtime, and the run's copy
// of the pointer keeps the manager alive until then.
void close_later(const std::shared_ptr<SshManager>& manager,
    std::optional<tarvo_core::tunnel::TunnelId> tunnel, std::vector<SessionId> sessions)
{
    if (!tunnel && sessions.empty())
        return;
    manager->runtime().spawn(close_on_core(new CloseRun { manager, tunnel, std::move(sessions) }));
}

// Takes the sessions whose host no hold names out of the map and returns them; the caller has to
// disconnect them. With hosts A and B connected and one hold on A, B's session is returned and A
// stays. With all set, the holds are not looked at and the map ends up empty.
std::vector<SessionId> idle_sessions(
    std::map<HostId, SessionId>& sessions, const std::map<DatabaseId, DbHold>& holds, bool all)
{
    std::vector<SessionId> out;
    for (auto it = sessions.begin(); it != sessions.end();) {
        bool used = false;
        if (!all)
            for (const auto& [id, hold] : holds)
                used = used || hold.host == it->first;
        if (used) {
            ++it;
            continue;
        }
        out.push_back(it->second);
        // erase returns the next element, so the iterator advances by hand just for entries that
        // stay. The session id is saved first because erasing destroys it.
        it = sessions.erase(it);
    }
    return out;
}

} // namespace tarvo_db::tunnels
