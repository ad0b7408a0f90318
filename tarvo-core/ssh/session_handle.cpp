#include "tarvo-core/ssh/session_handle.hpp"

#include "tarvo-core/ssh/agent_bridge.hpp"

#include <cstdint>
#include <sys/eventfd.h>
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

bool SessionHandle::run(
    Connection& connection, const std::atomic<bool>& stop, std::chrono::nanoseconds watch)
{
    std::vector<std::unique_ptr<ChannelJob>> jobs;
    SessionContext context { connection, jobs };
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = &agent_channels_;
    callbacks_.channel_open_request_auth_agent_function
        = [](ssh_session session, void* userdata) -> ssh_channel {
        ssh_channel channel = ssh_channel_new(session);
        if (channel)
            static_cast<std::vector<ssh_channel>*>(userdata)->push_back(channel);
        return channel;
    };
    ssh_set_callbacks(connection.session(), &callbacks_);
    const auto probe_every = std::max<std::chrono::nanoseconds>(std::chrono::seconds(1), watch / 2);
    auto next_probe = Clock::now() + probe_every;
    bool lost = false;
    while (!stop) {
        run_posted(context);
        for (ssh_channel channel : std::exchange(agent_channels_, {}))
            if (auto bridge = make_agent_bridge(ChannelPtr(channel)))
                jobs.push_back(std::move(bridge));
        int timeout_ms = 200;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < jobs.size();) {
            if (jobs[i]->step(connection, now, timeout_ms))
                ++i;
            else
                jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (now >= next_probe) {
            // An ignore message needs no reply; a dead transport fails the write.
            if (ssh_send_ignore(connection.session(), "") != SSH_OK)
                lost = true;
            next_probe = now + probe_every;
        }
        if (lost || !connection.alive()) {
            lost = true;
            break;
        }
        std::vector<pollfd> extra { { wake_fd_.get(), POLLIN, 0 } };
        if (!connection.wait(timeout_ms, &extra)) {
            lost = true;
            break;
        }
        if (extra[0].revents & POLLIN)
            drain_wake();
    }
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    for (auto& job : jobs)
        job->abort();
    jobs.clear();
    // Tasks posted before the close still run so their callers get an answer.
    run_posted(context);
    for (auto& job : jobs)
        job->abort();
    return lost;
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
