#pragma once

#include "tarvo-core/ssh/connection.hpp"
#include "tarvo-core/ssh/transport.hpp"

#include <libssh/callbacks.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <span>
#include <vector>

namespace tarvo_core::ssh {

using Clock = std::chrono::steady_clock;

/// While a job gathers a burst, the owner sleeps until this much is waiting in the socket (or
/// the job's time is up): one wake-up then reads many packets, and the socket never fills
/// while the owner sleeps, so the server keeps sending at full rate.
inline constexpr int burst_wake_bytes = 64 * 1024;

/// A gap between two passes of a session's loop (which waits at most a fraction of a second)
/// this long means the program was stopped meanwhile.
inline constexpr std::chrono::seconds program_stall { 3 };

/// Work on one channel that the session's owner thread advances between polls.
// Threading: owned by one session's thread.
class ChannelJob {
public:
    virtual ~ChannelJob() = default;
    /// Moves the job on; lowers `timeout_ms` when it wants to run again sooner. Returns
    /// false once the job is finished (it is then dropped).
    virtual bool step(Connection& connection, Clock::time_point now, int& timeout_ms) = 0;
    /// The session is going away: finish at once (report, close the channel).
    virtual void abort() = 0;
    /// Until when the job would rather not be woken by incoming data (a burst it gathers
    /// anyway is then read in a few large reads instead of one per packet). The owner waits
    /// so only while every job asks for it; by default a job asks for nothing.
    virtual Clock::time_point quiet_until() const { return {}; }
    /// Descriptors of its own that the owner waits on with the session: appended before
    /// each wait; `polled` gets the same entries back with their events after it.
    virtual void add_poll_fds(std::vector<pollfd>&) { }
    virtual void polled(std::span<const pollfd>) { }
};

/// What a task posted to the owner thread may use.
struct SessionContext {
    Connection& connection;
    std::vector<std::unique_ptr<ChannelJob>>& jobs;
    /// libssh keeps one global request's answer per session and hands it to the next global
    /// request made: set while an answer that no request waits for may still be in that slot
    /// (of a keep-alive probe, or of a request that gave up waiting).
    bool& stale_global_answer;
};

/// One non-blocking step of a global request that wants an answer: `call` is
/// ssh_channel_listen_forward or ssh_channel_cancel_forward. An answer left in the slot is
/// taken away first (the call waits for it), so the result returned belongs to this request.
int step_global_request(SessionContext& context, const std::function<int()>& call);

/// A round trip to the server that must not overlap another one: the opening of a
/// forwarded connection's channel, a tcpip-forward request or its cancel. The owner runs
/// them one at a time, in the order they were queued, between polls.
// Threading: owned by one session's thread.
class SessionRequest {
public:
    virtual ~SessionRequest() = default;
    /// Moves the request on; may add jobs. Returns false once it is answered (or gave up).
    virtual bool step(SessionContext& context, Clock::time_point now, int& timeout_ms) = 0;
    /// The session is going away: report the request as failed.
    virtual void abort() = 0;
};

/// Decides a channel the server opens (other than agent channels) on the owner thread,
/// inside libssh's packet handling: answers `message` (accepts or refuses it) and may give a
/// job that serves the accepted channel. Returns false to leave the message to libssh's
/// default refusal.
using OpenHandler = std::function<bool(ssh_message message, std::unique_ptr<ChannelJob>& job)>;

/// The live connection of one session. Its libssh session belongs to one owner thread;
/// other threads post tasks to it.
// Threading: thread-safe.
class SessionHandle {
public:
    SessionHandle();
    ~SessionHandle();
    SessionHandle(const SessionHandle&) = delete;
    SessionHandle& operator=(const SessionHandle&) = delete;

    /// Queues `task` for the owner thread; false (task dropped) once the session closed.
    bool post(std::function<void(SessionContext&)> task);
    /// Queues a request for the owner; false (request dropped) once the session closed.
    bool queue_request(std::unique_ptr<SessionRequest> request);
    /// True once the session's connection task has ended.
    bool closed() const { return closed_.load(); }
    void wake() const;
    /// Owner side, before `run`: who decides the channels the server opens.
    void set_open_handler(OpenHandler handler) { open_handler_ = std::move(handler); }
    /// Owner side, before `run`: whether the server may open agent channels to the user's
    /// agent (agent forwarding is on for this host). Off, every such open is refused and
    /// `refused` runs once, on the owner thread, at the first one.
    void set_agent_forwarding(bool on, std::function<void()> refused = {})
    {
        agent_forwarding_ = on;
        on_agent_refused_ = std::move(refused);
    }

    /// The session's libssh state for a caller on another thread, when the owner is waiting
    /// for the network (it holds the lock at every other moment of `run`); an empty lock
    /// otherwise. Never waits.
    std::unique_lock<std::mutex> try_engine()
    {
        return std::unique_lock(engine_, std::try_to_lock);
    }

    /// How `run` ended: `stop` was set; the session was lost (its transport failed, or after
    /// half of `watch`, at least a second, without a byte from the server a keep-alive request
    /// that needs an answer went out and nothing came for `watch` more); or libssh refused
    /// what the server sent (`Connection::refused`), which ends the session for good: its
    /// shells report that they ended.
    /// A new key exchange of the target or a jump host presented another host key than the
    /// trusted one: `KeyChanged`, and the connection was cut before anything more was sent.
    enum class End { Stopped, Lost, Refused, KeyChanged };
    /// Owner side: runs the session until it ends.
    End run(Connection& connection, const std::atomic<bool>& stop, std::chrono::nanoseconds watch);

private:
    void drain_wake() const;
    void nap(int socket_fd, std::chrono::nanoseconds left);
    bool run_posted(SessionContext& context);
    void step_requests(SessionContext& context, Clock::time_point now, int& timeout_ms);
    static int on_message(ssh_session session, ssh_message message, void* self);
    void agent_refused();

    mutable std::mutex mutex_;
    std::mutex engine_; // held by the owner during `run` except while it waits
    std::deque<std::function<void(SessionContext&)>> posted_;
    std::deque<std::unique_ptr<SessionRequest>> queued_; // under mutex_
    std::deque<std::unique_ptr<SessionRequest>> requests_; // owner only; the first runs
    std::atomic<bool> closed_ { false };
    UniqueFd wake_fd_;
    // Server-opened agent channels, taken by the owner loop; the callbacks live as long
    // as the session they are installed on.
    ssh_callbacks_struct callbacks_ {};
    std::vector<ssh_channel> agent_channels_;
    bool agent_forwarding_ = false;
    bool agent_refusal_told_ = false;
    std::function<void()> on_agent_refused_;
    OpenHandler open_handler_;
    KeyExchangeWatch* key_watch_ = nullptr; // the running connection's, during `run`
    std::vector<std::unique_ptr<ChannelJob>> opened_jobs_; // made inside packet handling
};

/// Repeats a non-blocking libssh call while it returns SSH_AGAIN, polling the session in
/// between, until `deadline`. Returns the last result (SSH_AGAIN on time-out).
int until_done(
    Connection& connection, const std::function<int()>& call, Clock::time_point deadline);

} // namespace tarvo_core::ssh
