/*
 * Joins an agent channel opened by the server to the local SSH agent's Unix socket.
 * make_agent_bridge connects to the agent and returns a job; each call of step then moves bytes
 * both ways through two buffers without blocking, and returns false once the bridge has ended.
 * Both step and abort end through finish, which lets go of the channel and the socket.
 */
#include "tarvo-core/ssh/agent_bridge.hpp"

#include "tarvo-core/ssh/key_exchange.hpp"
#include "tarvo-core/ssh/transport.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo_core::ssh {

namespace {

    UniqueFd connect_agent()
    {
        const char* path = std::getenv("SSH_AUTH_SOCK");
        // The length test leaves room for the terminating zero, which the strcpy below relies on:
        // with a 108-byte sun_path, a path of 107 characters fits and one of 108 is refused.
        if (!path || !*path || std::strlen(path) >= sizeof(sockaddr_un::sun_path))
            return {};
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd)
            return {};
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return {};
        return fd;
    }

    class AgentBridge final : public ChannelJob {
    public:
        AgentBridge(ChannelPtr channel, UniqueFd agent)
            : channel_(std::move(channel))
            , agent_(std::move(agent))
        {
        }

        bool step(Connection&, Clock::time_point, int& timeout_ms) override
        {
            char buf[16384];
            // The bound keeps one busy bridge from holding the session's thread: a step reads at
            // most 16 times 16384 bytes, or 256 KiB, from each side. Bytes read in one round are
            // written in the next, or in a later step.
            for (int round = 0; round < 16; ++round) {
                bool progress = false;
                if (!to_agent_.empty()) {
                    // MSG_NOSIGNAL turns a closed agent socket into an error here instead of a
                    // SIGPIPE for the process. A full socket gives EAGAIN, and the bytes stay in
                    // to_agent_ for later.
                    const ssize_t n = ::send(agent_.get(), to_agent_.data(), to_agent_.size(),
                        MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n > 0) {
                        to_agent_.erase(0, static_cast<std::size_t>(n));
                        progress = true;
                    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                        return finish();
                    }
                }
                const int got = ssh_channel_read_nonblocking(channel_.get(), buf, sizeof buf, 0);
                if (got > 0) {
                    to_agent_.append(buf, static_cast<std::size_t>(got));
                    progress = true;
                } else if (got == SSH_ERROR) {
                    return finish();
                }
                if (!to_channel_.empty()) {
                    // Offers no more than the peer's window allows. With 20000 bytes waiting and a
                    // window of 5000, at most 5000 go out and the rest stay buffered; a window of
                    // 0 skips the write.
                    const std::size_t take = std::min<std::size_t>(
                        to_channel_.size(), ssh_channel_window_size(channel_.get()));
                    const int n = take ? write_channel(channel_.get(), to_channel_.data(),
                                      static_cast<std::uint32_t>(take))
                                       : 0;
                    if (n > 0) {
                        to_channel_.erase(0, static_cast<std::size_t>(n));
                        progress = true;
                    } else if (n == SSH_ERROR) {
                        return finish();
                    }
                }
                const ssize_t n = ::recv(agent_.get(), buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    to_channel_.append(buf, static_cast<std::size_t>(n));
                    progress = true;
                } else if (n == 0) {
                    return finish();
                }
                if (!progress)
                    break;
            }
            // The end of the channel alone does not end the bridge: requests still in to_agent_ go
            // to the agent first.
            if ((ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get()))
                && to_agent_.empty())
                return finish();
            // The agent socket is not in the session's poll set; agent talk is short and rare.
            timeout_ms = std::min(timeout_ms, 10);
            return true;
        }

        void abort() override { finish(); }

    private:
        // Returns false so that step can return its result directly. A second call finds channel_
        // empty and skips the close.
        bool finish()
        {
            if (channel_ && ssh_channel_is_open(channel_.get()))
                ssh_channel_close(channel_.get());
            channel_.reset();
            agent_.reset();
            return false;
        }

        ChannelPtr channel_;
        UniqueFd agent_;
        std::string to_agent_;
        std::string to_channel_;
    };

} // namespace

std::unique_ptr<ChannelJob> make_agent_bridge(ChannelPtr channel)
{
    UniqueFd agent = connect_agent();
    if (!agent) {
        ssh_channel_close(channel.get());
        return nullptr;
    }
    return std::make_unique<AgentBridge>(std::move(channel), std::move(agent));
}

} // namespace tarvo_core::ssh
