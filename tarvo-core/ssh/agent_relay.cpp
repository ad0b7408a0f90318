#include "tarvo-core/ssh/agent_relay.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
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

namespace {

    /// Counts the agent's answers in its byte stream (each a 4-byte length and a body), so that
    /// an answer cut short counts as no answer.
    class AnswerCounter {
    public:
        /// Takes bytes of the agent; the number of answers they complete.
        int take(const char* bytes, std::size_t n)
        {
            int done = 0;
            for (std::size_t i = 0; i < n;) {
                if (!left_) {
                    head_.push_back(bytes[i++]);
                    if (head_.size() < 4)
                        continue;
                    std::uint32_t length = 0;
                    for (char c : head_)
                        length = (length << 8) | static_cast<std::uint8_t>(c);
                    head_.clear();
                    left_ = length;
                } else {
                    const std::size_t take = std::min<std::size_t>(*left_, n - i);
                    *left_ -= take;
                    i += take;
                }
                if (left_ && *left_ == 0) {
                    left_.reset();
                    ++done;
                }
            }
            return done;
        }

    private:
        std::string head_;
        std::optional<std::uint64_t> left_;
    };

} // namespace

void AgentRelay::relay()
{
    using Clock = std::chrono::steady_clock;
    // Requests sent and not answered whole yet, and when the agent last moved on them.
    int outstanding = 0;
    Clock::time_point progress {};
    AnswerCounter answers;
    char buffer[16384];
    auto pass = [&](int from, int to) -> ssize_t {
        const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return n == 0 || (errno != EAGAIN && errno != EINTR) ? -1 : 0;
        // Agent messages are small: a blocking send of one read is short.
        return ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n ? n : -1;
    };
    while (!stop_) {
        if (cancelled_ && cancelled_())
            break;
        if (outstanding > 0 && Clock::now() - progress >= limit_) {
            timed_out_ = true;
            break;
        }
        pollfd fds[2] = { { ours_.get(), POLLIN, 0 }, { agent_.get(), POLLIN, 0 } };
        ::poll(fds, 2, 50);
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = pass(ours_.get(), agent_.get());
            if (n < 0)
                break;
            // libssh sends one request at a time and waits for its answer.
            if (n > 0 && outstanding == 0) {
                outstanding = 1;
                progress = Clock::now();
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = pass(agent_.get(), ours_.get());
            if (n < 0)
                break;
            if (n > 0) {
                progress = Clock::now();
                if (answers.take(buffer, static_cast<std::size_t>(n)) > 0)
                    outstanding = 0;
            }
        }
    }
    // libssh's blocking read on its end now sees the end and gives up on the agent.
    ::shutdown(ours_.get(), SHUT_RDWR);
    ::shutdown(agent_.get(), SHUT_RDWR);
}

} // namespace tarvo_core::ssh
