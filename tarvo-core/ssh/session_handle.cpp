#include "tarvo-core/ssh/session_handle.hpp"

#include "tarvo-core/ssh/agent_bridge.hpp"

#include <libssh/server.h>

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo_core::ssh {

SessionHandle::SessionHandle()
    : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

SessionHandle::~SessionHandle() = default;

bool SessionHandle::post(std::function<void(SessionContext&)> task)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        posted_.push_back(std::move(task));
    }
    wake();
    return true;
}

bool SessionHandle::queue_request(std::unique_ptr<SessionRequest> request)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        queued_.push_back(std::move(request));
    }
    wake();
    return true;
}

void SessionHandle::wake() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_fd_.get(), &one, sizeof one);
}

void SessionHandle::drain_wake() const
{
    std::uint64_t value = 0;
    [[maybe_unused]] const auto n = ::read(wake_fd_.get(), &value, sizeof value);
}

void SessionHandle::nap(int socket_fd, std::chrono::nanoseconds left)
{
    // A burst of output goes on: its packets gather in the socket for a moment, while typed
    // keys and posted tasks still wake the thread at once. On a fast stream a timed sleep alone
    // left most of the channel window unread in the socket (sshd then stopped sending and
    // reading its pty), so the socket's low-water mark also ends the wait once enough has
    // come. The mark is raised only for this wait: libssh's own polls must see every byte.
    pollfd fds[2] = { { wake_fd_.get(), POLLIN, 0 }, { socket_fd, POLLIN, 0 } };
    const int mark = burst_wake_bytes;
    const bool marked = socket_fd >= 0
        && ::setsockopt(socket_fd, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0;
    const timespec limit { static_cast<time_t>(left.count() / 1'000'000'000),
        static_cast<long>(left.count() % 1'000'000'000) };
    engine_.unlock();
    ::ppoll(fds, marked ? 2 : 1, &limit, nullptr);
    engine_.lock();
    if (marked) {
        const int one = 1;
        ::setsockopt(socket_fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    }
    if (fds[0].revents & POLLIN)
        drain_wake();
}

bool SessionHandle::run_posted(SessionContext& context)
{
    std::deque<std::function<void(SessionContext&)>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(posted_);
    }
    for (auto& task : tasks)
        task(context);
    return !tasks.empty();
}

void SessionHandle::step_requests(SessionContext& context, Clock::time_point now, int& timeout_ms)
{
    {
        std::lock_guard lock(mutex_);
        while (!queued_.empty()) {
            requests_.push_back(std::move(queued_.front()));
            queued_.pop_front();
        }
    }
    // An answered request lets the next one start in the same pass.
    while (!requests_.empty() && !requests_.front()->step(context, now, timeout_ms))
        requests_.pop_front();
}

namespace {

    /// Sends OpenSSH's keep-alive request, which wants an answer. libssh sends it only when
    /// its global-request slot is free; when the slot holds the answer of an earlier probe,
    /// the first call takes that away and the second sends. When an earlier probe is still
    /// unanswered, neither sends: the server owes that answer already.
    void send_probe(ssh_session session)
    {
        ssh_send_keepalive(session);
        ssh_send_keepalive(session);
    }

} // namespace

int step_global_request(SessionContext& context, const std::function<int()>& call)
{
    int rc = call();
    if (context.stale_global_answer && rc != SSH_AGAIN) {
        // The slot held an answer nobody waited for: this request goes out now.
        context.stale_global_answer = false;
        rc = call();
    }
    return rc;
}

void SessionHandle::agent_refused()
{
    // A server that tries again and again is told of once.
    if (std::exchange(agent_refusal_told_, true) || !on_agent_refused_)
        return;
    on_agent_refused_();
}

int SessionHandle::on_message(ssh_session, ssh_message message, void* self)
{
    auto& handle = *static_cast<SessionHandle*>(self);
    if (ssh_message_type(message) != SSH_REQUEST_CHANNEL_OPEN)
        return 1;
    if (ssh_message_subtype(message) == SSH_CHANNEL_AUTH_AGENT) {
        // Only a host with agent forwarding on reaches the user's agent: any other server
        // would list the user's keys and sign with them.
        if (!handle.agent_forwarding_) {
            handle.agent_refused();
            return 1;
        }
        if (ssh_channel channel = ssh_message_channel_request_open_reply_accept(message))
            handle.agent_channels_.push_back(channel);
        return 0;
    }
    std::unique_ptr<ChannelJob> job;
    if (!handle.open_handler_ || !handle.open_handler_(message, job))
        return 1;
    if (job)
        handle.opened_jobs_.push_back(std::move(job));
    return 0;
}

SessionHandle::End SessionHandle::run(
    Connection& connection, const std::atomic<bool>& stop, std::chrono::nanoseconds watch)
{
    // Another thread may use the session while this one waits for the network (a typed key
    // is written at once by the thread that took it), and at no other moment.
    std::unique_lock engine(engine_);
    connection.unlock_while_waiting(&engine_);
    struct Relock {
        Connection& connection;
        ~Relock() { connection.unlock_while_waiting(nullptr); }
    } relock { connection };
    std::vector<std::unique_ptr<ChannelJob>> jobs;
    bool stale_global_answer = false;
    SessionContext context { connection, jobs, stale_global_answer };
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    key_watch_ = connection.target_watch();
    // The target's later key exchanges are reported to its watch, as before the session ran.
    callbacks_.connect_status_function = [](void* userdata, float status) {
        if (auto* kex = static_cast<SessionHandle*>(userdata)->key_watch_)
            kex->on_status(status);
    };
    if (agent_forwarding_) {
        callbacks_.channel_open_request_auth_agent_function
            = [](ssh_session session, void* userdata) -> ssh_channel {
            ssh_channel channel = ssh_channel_new(session);
            if (channel)
                static_cast<SessionHandle*>(userdata)->agent_channels_.push_back(channel);
            return channel;
        };
    }
    // Without agent forwarding no callback takes agent channels: their opens reach
    // `on_message`, which refuses them.
    ssh_set_callbacks(connection.session(), &callbacks_);
    // Channels the server opens (forwarded connections) are decided here; every other
    // message gets libssh's default answer instead of waiting in its queue.
    ssh_set_message_callback(connection.session(), &SessionHandle::on_message, this);
    struct EventDeleter {
        ssh_session session;
        void operator()(ssh_event e) const
        {
            ssh_event_remove_session(e, session);
            ssh_event_free(e);
        }
    };
    std::unique_ptr<ssh_event_struct, EventDeleter> event(
        ssh_event_new(), EventDeleter { connection.session() });
    if (event && ssh_event_add_session(event.get(), connection.session()) != SSH_OK)
        event.reset();
    const int gather_fd = connection.direct_tcp_fd();
    // The server is heard from while libssh reads bytes of it. A server whose processes
    // stopped still has its kernel acknowledge TCP (keep-alive included), so silence is
    // answered with a request the server itself must answer.
    const auto probe_after = std::max<std::chrono::nanoseconds>(std::chrono::seconds(1), watch / 2);
    auto heard_at = Clock::now();
    auto heard_bytes = connection.bytes_read();
    bool probed = false;
    bool lost = false;
    auto last_pass = heard_at;
    bool refused = false;
    bool key_changed = false;
    while (!stop) {
        // Incoming packets are handled here even when no channel job reads: the server's
        // channel opens and request answers must not wait for one.
        if (event)
            ssh_event_dopoll(event.get(), 0);
        // While a new key exchange is unchecked, what would open channels or send requests
        // waits (the jobs' writes are held where they write).
        const bool held = connection.sending_held();
        if (!held)
            run_posted(context);
        for (ssh_channel channel : std::exchange(agent_channels_, {}))
            if (auto bridge = make_agent_bridge(ChannelPtr(channel)))
                jobs.push_back(std::move(bridge));
        for (auto& job : std::exchange(opened_jobs_, {}))
            jobs.push_back(std::move(job));
        int timeout_ms = 200;
        const auto now = Clock::now();
        // A pass long after the last one means this program was stopped (a sleep of the
        // machine, SIGSTOP): the silence was ours, not the server's. The session is judged by
        // the server's answer to a probe sent now, with the whole watch for it.
        if (now - last_pass >= program_stall) {
            heard_at = now - probe_after;
            probed = false;
        }
        last_pass = now;
        if (!held)
            step_requests(context, now, timeout_ms);
        for (std::size_t i = 0; i < jobs.size();) {
            if (jobs[i]->step(connection, now, timeout_ms))
                ++i;
            else
                jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (const auto bytes = connection.bytes_read(); bytes != heard_bytes) {
            heard_bytes = bytes;
            heard_at = now;
            probed = false;
        }
        // A new key exchange whose key is not the trusted one ends the session before it
        // sends anything more.
        if (connection.key_change()) {
            key_changed = true;
            break;
        }
        // A request in progress waits for an answer of its own; the probe would take it.
        if (!probed && now - heard_at >= probe_after && requests_.empty()
            && !connection.sending_held()) {
            send_probe(connection.session());
            stale_global_answer = true;
            probed = true;
        }
        if (now - heard_at >= probe_after + watch)
            lost = true;
        if (lost || !connection.alive()) {
            lost = true;
            break;
        }
        // The jobs have seen it already (a shell reports its end); nothing more can move.
        if (connection.refused()) {
            refused = true;
            break;
        }
        auto quiet
            = jobs.empty() || !requests_.empty() ? Clock::time_point {} : Clock::time_point::max();
        for (const auto& job : jobs)
            quiet = std::min(quiet, job->quiet_until());
        if (const auto at = Clock::now(); quiet > at) {
            nap(gather_fd,
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::min<Clock::duration>(quiet - at, std::chrono::milliseconds(timeout_ms))));
            continue;
        }
        std::vector<pollfd> extra { { wake_fd_.get(), POLLIN, 0 } };
        // Where each job's own descriptors start in `extra`.
        std::vector<std::size_t> job_fds(jobs.size() + 1);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            job_fds[i] = extra.size();
            jobs[i]->add_poll_fds(extra);
        }
        job_fds[jobs.size()] = extra.size();
        if (!connection.wait(timeout_ms, &extra)) {
            (connection.key_change() ? key_changed : lost) = true;
            break;
        }
        if (extra[0].revents & POLLIN)
            drain_wake();
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (job_fds[i + 1] > job_fds[i])
                jobs[i]->polled(std::span<const pollfd>(extra).subspan(
                    job_fds[i], job_fds[i + 1] - job_fds[i]));
    }
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // The jobs' closing messages must not reach the holder of the new key.
    if (key_changed)
        connection.sever();
    for (auto& job : jobs)
        job->abort();
    jobs.clear();
    // Tasks posted before the close still run so their callers get an answer.
    run_posted(context);
    for (auto& job : jobs)
        job->abort();
    jobs.clear();
    {
        std::lock_guard lock(mutex_);
        while (!queued_.empty()) {
            requests_.push_back(std::move(queued_.front()));
            queued_.pop_front();
        }
    }
    for (auto& request : requests_)
        request->abort();
    requests_.clear();
    for (auto& job : std::exchange(opened_jobs_, {}))
        job->abort();
    for (ssh_channel channel : std::exchange(agent_channels_, {}))
        ssh_channel_free(channel);
    ssh_set_message_callback(connection.session(), &refuse_server_message, nullptr);
    key_watch_ = nullptr;
    if (key_changed)
        return End::KeyChanged;
    return lost ? End::Lost : refused ? End::Refused : End::Stopped;
}

int until_done(Connection& connection, const std::function<int()>& call, Clock::time_point deadline)
{
    for (;;) {
        const int rc = call();
        if (rc != SSH_AGAIN)
            return rc;
        if (Clock::now() >= deadline)
            return SSH_AGAIN;
        if (!connection.wait(20))
            return SSH_ERROR;
    }
}

} // namespace tarvo_core::ssh
