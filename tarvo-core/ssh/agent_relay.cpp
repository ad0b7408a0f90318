#include "tarvo-core/ssh/agent_relay.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo_core::ssh {

using tarvo_base::fail;
using tarvo_base::Result;

Result<std::unique_ptr<AgentRelay>, std::string> AgentRelay::open(
    const std::string& path, std::chrono::milliseconds limit, std::function<bool()> cancelled)
{
    sockaddr_un address {};
    if (path.size() >= sizeof address.sun_path)
        return fail(std::string("its socket path is too long"));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd agent(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A Unix socket's connect does not wait for the agent's answer: a full backlog refuses.
    if (!agent
        || ::connect(agent.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(std::string(std::strerror(errno)));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(std::string(std::strerror(errno)));
    std::unique_ptr<AgentRelay> relay(new AgentRelay());
    relay->client_ = UniqueFd(pair[0]);
    relay->ours_ = UniqueFd(pair[1]);
    relay->agent_ = std::move(agent);
    relay->limit_ = limit;
    relay->cancelled_ = std::move(cancelled);
    relay->thread_ = std::thread([r = relay.get()] { r->relay(); });
    return relay;
}

AgentRelay::~AgentRelay()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void AgentRelay::relay()
{
    using Clock = std::chrono::steady_clock;
    // When the oldest request still unanswered went to the agent.
    std::optional<Clock::time_point> asked;
    char buffer[16384];
    auto pass = [&](int from, int to) {
        const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return n == 0 || (errno != EAGAIN && errno != EINTR) ? -1 : 0;
        // Agent messages are small: a blocking send of one read is short.
        return ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n ? 1 : -1;
    };
    while (!stop_) {
        if (cancelled_ && cancelled_())
            break;
        if (asked && Clock::now() - *asked >= limit_) {
            timed_out_ = true;
            break;
        }
        pollfd fds[2] = { { ours_.get(), POLLIN, 0 }, { agent_.get(), POLLIN, 0 } };
        ::poll(fds, 2, 50);
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const int r = pass(ours_.get(), agent_.get());
            if (r < 0)
                break;
            if (r > 0 && !asked)
                asked = Clock::now();
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const int r = pass(agent_.get(), ours_.get());
            if (r < 0)
                break;
            // Any answer counts: a long one arrives in parts, each within the limit.
            if (r > 0)
                asked.reset();
        }
    }
    // libssh's blocking read on its end now sees the end and gives up on the agent.
    ::shutdown(ours_.get(), SHUT_RDWR);
    ::shutdown(agent_.get(), SHUT_RDWR);
}

} // namespace tarvo_core::ssh
