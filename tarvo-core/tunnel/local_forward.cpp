#include "tarvo-core/tunnel/local_forward.hpp"

#include "tarvo-core/ssh/key_exchange.hpp"
#include "tarvo-core/tunnel/accounting.hpp"
#include "tarvo-core/tunnel/channel_stream.hpp"
#include "tarvo-core/tunnel/clients.hpp"
#include "tarvo-core/tunnel/parse.hpp"

#include <asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarvo_core::tunnel {

using events::LogLevel;
using ssh::Clock;

namespace {

    /// At most this much moves each way per pass, so that one busy connection does not hold
    /// up the others of the session; also the size of the buffer bytes pass through.
    constexpr std::size_t RELAY_PASS = 256 * 1024;
    /// What a read of the channel gathers at first, and again once the socket took less than
    /// the last one: a new socket's buffer is small, and what it does not take is held here.
    constexpr std::size_t LEAST_ROOM = 32 * 1024;
    /// Bytes of other channels a connection's read may take from the session's socket.
    constexpr std::uint64_t OTHERS_SLACK = 40 * 1024;
    /// How many connections one pass accepts at most.
    constexpr int ACCEPT_PASS = 64;
    /// An opening given up still waits this long for the server's answer, to close what it
    /// opened.
    constexpr std::chrono::seconds GIVEN_UP_WAIT { 60 };
    constexpr const char* CLOSED_TEXT = "the SSH connection is closed";

    int milliseconds_until(Clock::time_point now, Clock::time_point at)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
        return static_cast<int>(std::clamp<long long>(left + 1, 1, 1 << 30));
    }

    enum class Phase { Opening, Pausing, Open };

    /// One accepted connection.
    struct Relay {
        Relay(int socket, std::string peer_text, std::string from, std::uint16_t from_port,
            ConnectionLimit::Permit held)
            : fd(socket)
            , peer(std::move(peer_text))
            , originator(std::move(from))
            , originator_port(from_port)
            , permit(std::move(held))
        {
        }
        Relay(const Relay&) = delete;
        Relay& operator=(const Relay&) = delete;
        ~Relay()
        {
            if (channel && ssh_channel_is_open(channel.get()))
                ssh_channel_close(channel.get());
            channel.reset();
            // The connection closes before the count goes down.
            if (fd >= 0)
                ::close(fd);
            guard.reset();
        }

        int fd;
        std::string peer;
        std::string originator;
        std::uint16_t originator_port;
        ConnectionLimit::Permit permit;
        std::optional<ActiveGuard> guard;
        ssh::ChannelPtr channel;
        Phase phase = Phase::Opening;
        bool retried = false;
        Clock::time_point deadline; // of the opening, or the end of the pause
        std::chrono::milliseconds limit {};

        // Socket to channel.
        std::vector<std::uint8_t> up;
        std::size_t up_offset = 0;
        bool readable = true; // the socket may hold bytes (or its end)
        bool local_eof = false;
        bool eof_sent = false;
        // Channel to socket: what the socket did not take yet.
        std::vector<std::uint8_t> down;
        std::size_t down_offset = 0;
        bool writable = true;
        bool remote_eof = false;
        std::size_t room = LEAST_ROOM; // how much one read of the channel gathers
        bool shut_down = false;

        Clock::time_point last_moved;
        Clock::time_point last_taken; // the socket last took bytes, or had nothing to take
    };

    /// An opening whose connection was given up, waiting for the answer to close it.
    struct GivenUp {
        ssh::ChannelPtr channel;
        std::string originator;
        std::uint16_t originator_port = 0;
        Clock::time_point deadline;
    };

    class LocalForwardJob final : public ssh::ChannelJob {
    public:
        LocalForwardJob(LocalForwardSetup setup, std::shared_ptr<LocalForwardControl> control)
            : setup_(std::move(setup))
            , control_(std::move(control))
            , active_(std::make_shared<std::atomic<std::uint32_t>>(0))
            , limit_(std::make_shared<ConnectionLimit>(timing().max_connections))
            , idle_(timing().idle)
            , cap_(timing().backlog_cap)
        {
        }

        ~LocalForwardJob() override
        {
            close_listener();
            control_->finished.fire();
        }

        bool step(ssh::Connection& connection, Clock::time_point now, int& timeout_ms) override
        {
            connection_ = &connection;
            ssh_session session = connection.session();
            if (!stopped_ && control_->stop_requested.load()) {
                stopped_ = true;
                for (auto& relay : relays_) {
                    log(LogLevel::Info, "stop", *relay, std::string("Tunnel stopped"));
                    give_up_opening(*relay, now);
                }
                relays_.clear();
                close_listener();
                control_->finished.fire();
            }
            if (!stopped_) {
                accept_all(session, now, timeout_ms);
                for (std::size_t i = 0; i < relays_.size();) {
                    if (advance(*relays_[i], session, now, timeout_ms))
                        ++i;
                    else
                        relays_.erase(relays_.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            wait_given_up(now, timeout_ms);
            return !stopped_ || !given_up_.empty();
        }

        void abort() override
        {
            for (auto& relay : relays_) {
                if (relay->phase == Phase::Open)
                    log(LogLevel::Info, "close", *relay, std::nullopt);
                else
                    log(LogLevel::Error, "fail", *relay,
                        std::string("channel_open_direct_tcpip: ") + CLOSED_TEXT);
            }
            relays_.clear();
            given_up_.clear();
            close_listener();
            control_->finished.fire();
        }

        void add_poll_fds(std::vector<pollfd>& fds) override
        {
            if (stopped_)
                return;
            // A listener whose accepts pause after an error is left alone meanwhile.
            listener_polled_ = setup_.listen_fd >= 0 && Clock::now() >= accept_paused_until_;
            if (listener_polled_)
                fds.push_back({ setup_.listen_fd, POLLIN, 0 });
            for (auto& relay : relays_) {
                short events = 0;
                if (relay->phase == Phase::Open) {
                    if (!relay->readable && !relay->local_eof
                        && relay->up_offset == relay->up.size())
                        events |= POLLIN;
                    if (!relay->writable && relay->down_offset < relay->down.size())
                        events |= POLLOUT;
                }
                // Every connection takes an entry, so that the answers line up with them.
                fds.push_back({ events ? relay->fd : -1, events, 0 });
            }
        }

        void polled(std::span<const pollfd> fds) override
        {
            std::size_t at = 0;
            if (listener_polled_ && at < fds.size())
                listener_ready_ = (fds[at++].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            for (std::size_t i = 0; i < relays_.size() && at < fds.size(); ++i, ++at) {
                const short revents = fds[at].revents;
                if (revents & (POLLIN | POLLHUP | POLLERR))
                    relays_[i]->readable = true;
                if (revents & (POLLOUT | POLLHUP | POLLERR))
                    relays_[i]->writable = true;
            }
        }

    private:
        void close_listener()
        {
            if (setup_.listen_fd >= 0)
                ::close(setup_.listen_fd);
            setup_.listen_fd = -1;
        }

        void log(LogLevel level, const char* event, const Relay& relay,
            std::optional<std::string> message) const
        {
            setup_.ctx.log(level, event, setup_.target_label, relay.peer, std::move(message));
        }

        void accept_all(ssh_session session, Clock::time_point now, int& timeout_ms)
        {
            if (setup_.listen_fd < 0)
                return;
            if (now < accept_paused_until_) {
                timeout_ms = std::min(timeout_ms, milliseconds_until(now, accept_paused_until_));
                return;
            }
            if (!listener_ready_)
                return;
            for (int n = 0; n < ACCEPT_PASS; ++n) {
                sockaddr_storage address {};
                socklen_t length = sizeof address;
                const int fd = ::accept4(setup_.listen_fd, reinterpret_cast<sockaddr*>(&address),
                    &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK) {
                        listener_ready_ = false;
                        return;
                    }
                    if (errno == ECONNABORTED || errno == EINTR || errno == ECONNRESET)
                        continue;
                    // Accepts are tried again after the pause.
                    accept_paused_until_ = now + timing().accept_error_pause;
                    listener_ready_ = true;
                    timeout_ms
                        = std::min(timeout_ms, milliseconds_until(now, accept_paused_until_));
                    return;
                }
                apply_tunnel_sockopts(fd);
                auto permit = ConnectionLimit::try_acquire(limit_);
                if (!permit) {
                    ::close(fd);
                    continue;
                }
                asio::ip::tcp::endpoint peer;
                if (length > peer.capacity()) {
                    ::close(fd);
                    continue;
                }
                std::memcpy(peer.data(), &address, length);
                peer.resize(length);
                auto relay = std::make_unique<Relay>(fd, endpoint_text(peer),
                    address_text(peer.address()), peer.port(), std::move(*permit));
                // The opening goes out first; then the connection is counted and logged.
                const bool going = open_step(*relay, session, now, timeout_ms);
                relay->guard.emplace(ActiveGuard::enter(active_, setup_.status, setup_.ctx.sink));
                log(LogLevel::Info, "connect", *relay, std::nullopt);
                if (going)
                    relays_.push_back(std::move(relay));
            }
        }

        /// False once the connection is over (logged).
        bool advance(Relay& relay, ssh_session session, Clock::time_point now, int& timeout_ms)
        {
            if (relay.phase == Phase::Pausing) {
                if (now < relay.deadline) {
                    timeout_ms = std::min(timeout_ms, milliseconds_until(now, relay.deadline));
                    return true;
                }
                relay.phase = Phase::Opening;
            }
            if (relay.phase == Phase::Opening)
                return open_step(relay, session, now, timeout_ms);
            return relay_step(relay, now, timeout_ms);
        }

        bool open_step(Relay& relay, ssh_session session, Clock::time_point now, int& timeout_ms)
        {
            if (!relay.channel) {
                relay.channel.reset(ssh_channel_new(session));
                if (!relay.channel)
                    return open_failed(relay, ssh_get_error(session), false, now, timeout_ms);
                drop_extended_data(relay.channel.get());
                relay.limit = timing().channel_open;
                relay.deadline = now + relay.limit;
            }
            const int rc = ssh_channel_open_forward(relay.channel.get(), setup_.host.c_str(),
                setup_.port, relay.originator.c_str(), relay.originator_port);
            if (rc == SSH_OK) {
                relay.phase = Phase::Open;
                relay.last_moved = now;
                relay.last_taken = now;
                widen_window(relay);
                return relay_step(relay, now, timeout_ms);
            }
            if (rc == SSH_ERROR) {
                relay.channel.reset();
                return open_failed(relay, ssh_get_error(session), false, now, timeout_ms);
            }
            if (now >= relay.deadline) {
                const auto seconds
                    = std::chrono::duration_cast<std::chrono::duration<double>>(relay.limit)
                          .count();
                give_up_opening(relay, now);
                return open_failed(relay, fmt::format("channel open timed out after {}s", seconds),
                    true, now, timeout_ms);
            }
            timeout_ms = std::min(timeout_ms, milliseconds_until(now, relay.deadline));
            return true;
        }

        /// A new channel's window is 64,000 bytes, which libssh widens only once data comes,
        /// sending the adjust before that data can be read: the first answer would wait behind
        /// it. A read that asks for more than the window holds widens it now, beside the
        /// connection's first bytes; whatever it finds waits for the socket.
        void widen_window(Relay& relay)
        {
            const int n = ssh_channel_read_timeout(relay.channel.get(), scratch_.data(),
                static_cast<std::uint32_t>(scratch_.size()), 0, 0);
            if (n == SSH_ERROR)
                relay.remote_eof = true;
            else if (n > 0)
                relay.down.assign(scratch_.begin(), scratch_.begin() + n);
        }

        bool open_failed(Relay& relay, const std::string& error, bool timed_out,
            Clock::time_point now, int& timeout_ms)
        {
            if (!relay.retried) {
                relay.retried = true;
                relay.phase = Phase::Pausing;
                relay.deadline = now + timing().open_retry_pause;
                timeout_ms = std::min(timeout_ms, milliseconds_until(now, relay.deadline));
                return true;
            }
            log(LogLevel::Error, "fail", relay,
                "channel_open_direct_tcpip: " + error + (timed_out ? " (retry)" : ""));
            return false;
        }

        /// An opening still waiting for the server is closed once answered.
        void give_up_opening(Relay& relay, Clock::time_point now)
        {
            if (relay.phase == Phase::Opening && relay.channel)
                given_up_.push_back({ std::move(relay.channel), relay.originator,
                    relay.originator_port, now + GIVEN_UP_WAIT });
            relay.channel.reset();
        }

        void wait_given_up(Clock::time_point now, int& timeout_ms)
        {
            for (std::size_t i = 0; i < given_up_.size();) {
                auto& g = given_up_[i];
                const int rc = ssh_channel_open_forward(g.channel.get(), setup_.host.c_str(),
                    setup_.port, g.originator.c_str(), g.originator_port);
                if (rc == SSH_OK)
                    ssh_channel_close(g.channel.get());
                if (rc != SSH_AGAIN || now >= g.deadline) {
                    given_up_.erase(given_up_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                timeout_ms = std::min(timeout_ms, milliseconds_until(now, g.deadline));
                ++i;
            }
        }

        /// Moves what each side has for the other; false once the connection is over.
        bool relay_step(Relay& relay, Clock::time_point now, int& timeout_ms)
        {
            ssh_channel channel = relay.channel.get();
            if (!to_channel(relay, channel, now, timeout_ms))
                return close(relay);
            if (!to_socket(relay, channel, now, timeout_ms))
                return close(relay);
            if (relay.local_eof && relay.up_offset == relay.up.size() && !relay.eof_sent) {
                if (ssh_channel_is_open(channel) && !ssh_channel_is_closed(channel))
                    ssh_channel_send_eof(channel);
                relay.eof_sent = true;
            }
            if (relay.remote_eof && relay.down_offset == relay.down.size() && !relay.shut_down) {
                ::shutdown(relay.fd, SHUT_WR);
                relay.shut_down = true;
            }
            if (relay.eof_sent && relay.shut_down)
                return close(relay);
            const auto idle_end = relay.last_moved + idle_;
            if (now >= idle_end)
                return close(relay);
            timeout_ms = std::min(timeout_ms, milliseconds_until(now, idle_end));
            return true;
        }

        bool close(Relay& relay)
        {
            log(LogLevel::Info, "close", relay, std::nullopt);
            return false;
        }

        /// Writes `bytes` to the channel within its window: how many it took, -1 on an error.
        long write_channel(ssh_channel channel, const std::uint8_t* bytes, std::size_t size)
        {
            if (!ssh_channel_is_open(channel) || ssh_channel_is_closed(channel))
                return -1;
            const std::size_t take = std::min<std::size_t>(size, ssh_channel_window_size(channel));
            if (take == 0)
                return 0;
            const int n = ssh::write_channel(channel, bytes, static_cast<std::uint32_t>(take));
            if (n == SSH_ERROR)
                return -1;
            if (n <= 0)
                return 0;
            setup_.status->bytes_up.fetch_add(
                static_cast<std::uint64_t>(n), std::memory_order_relaxed);
            return n;
        }

        /// The socket's bytes into the channel, within its window; what the window does not
        /// take waits in the connection. False on an error.
        bool to_channel(Relay& relay, ssh_channel channel, Clock::time_point now, int& timeout_ms)
        {
            if (relay.up_offset < relay.up.size()) {
                const long n = write_channel(
                    channel, relay.up.data() + relay.up_offset, relay.up.size() - relay.up_offset);
                if (n < 0)
                    return false;
                relay.up_offset += static_cast<std::size_t>(n);
                if (relay.up_offset < relay.up.size())
                    return true;
                std::vector<std::uint8_t>().swap(relay.up);
                relay.up_offset = 0;
            }
            std::size_t moved = 0;
            while (!relay.local_eof && relay.readable) {
                if (moved >= RELAY_PASS) {
                    // The socket may hold more: the next pass comes at once.
                    timeout_ms = 0;
                    return true;
                }
                const ssize_t got = ::recv(relay.fd, scratch_.data(), scratch_.size(), 0);
                if (got < 0) {
                    if (errno == EINTR)
                        continue;
                    relay.readable = false;
                    return errno == EAGAIN || errno == EWOULDBLOCK;
                }
                if (got == 0) {
                    relay.local_eof = true;
                    return true;
                }
                relay.last_moved = now;
                const auto size = static_cast<std::size_t>(got);
                const long n = write_channel(channel, scratch_.data(), size);
                if (n < 0)
                    return false;
                moved += size;
                if (static_cast<std::size_t>(n) < size) {
                    relay.up.assign(scratch_.begin() + n, scratch_.begin() + got);
                    relay.up_offset = 0;
                    return true;
                }
            }
            return true;
        }

        /// Sends `size` bytes to the socket while it takes them; how many it took, -1 on an
        /// error.
        long send_socket(
            Relay& relay, const std::uint8_t* bytes, std::size_t size, Clock::time_point now)
        {
            std::size_t sent = 0;
            while (relay.writable && sent < size) {
                const ssize_t n
                    = ::send(relay.fd, bytes + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno != EAGAIN && errno != EWOULDBLOCK)
                        return -1;
                    relay.writable = false;
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            if (sent > 0) {
                relay.last_moved = now;
                relay.last_taken = now;
                setup_.status->bytes_down.fetch_add(sent, std::memory_order_relaxed);
            }
            return static_cast<long>(sent);
        }

        /// Writes what the socket did not take before; false on an error.
        bool flush_down(Relay& relay, Clock::time_point now)
        {
            if (relay.down_offset < relay.down.size()) {
                const long n = send_socket(relay, relay.down.data() + relay.down_offset,
                    relay.down.size() - relay.down_offset, now);
                if (n < 0)
                    return false;
                relay.down_offset += static_cast<std::size_t>(n);
            }
            if (relay.down_offset == relay.down.size()) {
                // Nothing is held: the buffer goes, and the peer counts as taking.
                std::vector<std::uint8_t>().swap(relay.down);
                relay.down_offset = 0;
                relay.last_taken = now;
            } else if (relay.down_offset > relay.down.size() / 2) {
                relay.down.erase(relay.down.begin(),
                    relay.down.begin() + static_cast<std::ptrdiff_t>(relay.down_offset));
                relay.down_offset = 0;
            }
            return true;
        }

        /// Reads what the channel holds, up to `room` bytes, into the scratch buffer: how many
        /// came. Marks the end of the stream once it is met.
        std::size_t gather(Relay& relay, ssh_channel channel, std::size_t room, bool alone)
        {
            // libssh reads its socket 4 KiB at a time, so a poll that finds no whole packet
            // may still have read part of one. The only connection of the forward reads on
            // while the socket gives bytes, so that a packet is rarely sent out alone; it stops
            // once the socket gave a packet's worth more than this channel got. With several
            // connections it stops at the first poll without a packet: reading ahead would move
            // the others' bytes from the socket into libssh's buffers, where a connection whose
            // peer reads slowly keeps them (up to its window).
            const std::uint64_t start = connection_->bytes_read();
            std::size_t got = 0;
            while (got < room) {
                const std::uint64_t before = connection_->bytes_read();
                const int available = ssh_channel_poll(channel, 0);
                if (available < 0) {
                    // The end of the stream, or a channel that is gone.
                    relay.remote_eof = true;
                    break;
                }
                if (available == 0) {
                    const std::uint64_t now_read = connection_->bytes_read();
                    if (!alone || now_read == before || now_read - start > got + OTHERS_SLACK)
                        break;
                    continue;
                }
                const auto take
                    = std::min<std::size_t>(static_cast<std::size_t>(available), room - got);
                const int n = ssh_channel_read_nonblocking(
                    channel, scratch_.data() + got, static_cast<std::uint32_t>(take), 0);
                if (n == SSH_ERROR)
                    relay.remote_eof = true;
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            return got;
        }

        /// The channel's bytes to the socket: what the channel holds is gathered and sent with
        /// one call. While the socket takes them they go straight through; otherwise they wait
        /// in the channel's window, unless the peer took nothing for a while: it is then
        /// drained up to the cap, and past it cut off. False when the connection must end.
        bool to_socket(Relay& relay, ssh_channel channel, Clock::time_point now, int& timeout_ms)
        {
            if (!flush_down(relay, now))
                return false;
            std::size_t moved = 0;
            while (!relay.remote_eof) {
                const std::size_t backlog = relay.down.size() - relay.down_offset;
                const bool stopped = backlog > 0 && now - relay.last_taken >= READER_PATIENCE;
                if (moved >= RELAY_PASS) {
                    timeout_ms = 0;
                    return true;
                }
                if (backlog >= DRAIN_SOFT_LIMIT && !stopped) {
                    timeout_ms = std::min(
                        timeout_ms, milliseconds_until(now, relay.last_taken + READER_PATIENCE));
                    return true;
                }
                // One byte past the cap shows that the channel held more than it allows; a
                // socket that holds some keeps the backlog below the soft limit.
                std::size_t room = std::min(stopped ? scratch_.size() : relay.room,
                    cap_ > backlog ? cap_ - backlog + 1 : 1);
                if (backlog > 0 && !stopped)
                    room = std::min(room, DRAIN_SOFT_LIMIT - backlog);
                const std::size_t got = gather(relay, channel, room, relays_.size() <= 1);
                if (got == 0)
                    return true;
                if (backlog + got > cap_) {
                    tunnel_log().warn("[tunnel] local peer stopped reading ({} KiB backlog); "
                                      "closing this forwarded connection",
                        cap_ / 1024);
                    return false;
                }
                moved += got;
                relay.last_moved = now;
                std::size_t sent = 0;
                if (backlog == 0) {
                    const long w = send_socket(relay, scratch_.data(), got, now);
                    if (w < 0)
                        return false;
                    sent = static_cast<std::size_t>(w);
                    // A socket that takes less than it is given gets smaller reads, so that
                    // what it leaves stays small; one that takes it all gets larger ones again.
                    relay.room = sent < got ? LEAST_ROOM : std::min(relay.room * 2, RELAY_PASS);
                }
                relay.down.insert(relay.down.end(), scratch_.begin() + static_cast<long>(sent),
                    scratch_.begin() + static_cast<long>(got));
            }
            return true;
        }

        LocalForwardSetup setup_;
        std::shared_ptr<LocalForwardControl> control_;
        std::shared_ptr<std::atomic<std::uint32_t>> active_; // the forward's open connections
        std::shared_ptr<ConnectionLimit> limit_; // shared with the connections' permits
        std::chrono::milliseconds idle_;
        std::size_t cap_;
        std::vector<std::unique_ptr<Relay>> relays_;
        std::vector<GivenUp> given_up_;
        std::vector<std::uint8_t> scratch_ = std::vector<std::uint8_t>(RELAY_PASS);
        bool listener_ready_ = true;
        bool listener_polled_ = false;
        bool stopped_ = false;
        Clock::time_point accept_paused_until_ {};
        const ssh::Connection* connection_ = nullptr; // of the current step
    };

} // namespace

std::shared_ptr<LocalForwardControl> serve_local_forward(LocalForwardSetup setup)
{
    auto control = std::make_shared<LocalForwardControl>();
    control->handle = setup.handle;
    const int flags = ::fcntl(setup.listen_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(setup.listen_fd, F_SETFL, flags | O_NONBLOCK);
    auto handle = setup.handle;
    auto job = std::make_shared<std::unique_ptr<ssh::ChannelJob>>(
        std::make_unique<LocalForwardJob>(std::move(setup), control));
    if (!handle->post(
            [job](ssh::SessionContext& context) { context.jobs.push_back(std::move(*job)); })) {
        job->reset();
        control->finished.fire();
    }
    return control;
}

} // namespace tarvo_core::tunnel
