#include "tarvo-core/ssh/connection.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <libssh/callbacks.h>
#include <libssh/server.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo_core::ssh {

using events::LogLevel;
using tarvo_base::fail;
using tarvo_base::Result;

struct Connection::Hop {
    Transport transport;
    SessionPtr session;
    ChannelPtr channel; // direct-tcpip to the next host
    UniqueFd local; // our end of the socketpair whose other end the next session reads
    std::string to_local;
    std::string to_channel;
    bool local_eof = false;
    bool channel_eof = false;
    bool lost = false;
};

namespace {

    /// The questions of a jump host's login, marked as such: the window then tells them from
    /// the target's, also where a jump host and its target share one address.
    class HopPrompter final : public Prompter {
    public:
        explicit HopPrompter(Prompter& inner)
            : inner_(inner)
        {
        }
        void log(LogLevel level, std::string text) override { inner_.log(level, std::move(text)); }
        std::optional<bool> ask_host_key(handler::FingerprintPrompt prompt) override
        {
            prompt.jump = true;
            return inner_.ask_host_key(std::move(prompt));
        }
        std::optional<tarvo_base::SecretString> ask_secret(auth::SecretPrompt prompt) override
        {
            prompt.jump = true;
            return inner_.ask_secret(std::move(prompt));
        }
        std::optional<std::vector<tarvo_base::SecretString>> ask_keyboard_interactive(
            auth::KeyboardInteractivePrompt prompt) override
        {
            prompt.jump = true;
            return inner_.ask_keyboard_interactive(std::move(prompt));
        }
        bool cancelled() const override { return inner_.cancelled(); }
        void logged_in(const ConnectSpec& spec, PromptedLogin typed) override
        {
            inner_.logged_in(spec, std::move(typed));
        }

    private:
        Prompter& inner_;
    };

} // namespace

int refuse_server_message(ssh_session, ssh_message, void*)
{
    return 1;
}

Connection::Connection() = default;

Connection::~Connection()
{
    target_.reset();
    transport_ = Transport {};
    while (!hops_.empty())
        hops_.pop_back();
}

const KeyChange* Connection::key_change() const
{
    for (const auto& watch : watches_)
        if (watch->holding() && watch->changed())
            return &*watch->changed();
    return nullptr;
}

bool Connection::sending_held() const
{
    for (const auto& watch : watches_)
        if (watch->holding())
            return true;
    return false;
}

void Connection::sever()
{
    // The outermost transport carries every hop; a direct target has only its own. Our own
    // descriptors: libssh may have closed its copies already.
    const Transport& outer = hops_.empty() ? transport_ : hops_.front()->transport;
    for (const int fd : { outer.fd.get(), transport_.fd.get() })
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
}

bool Connection::alive() const
{
    if (!target_ || !ssh_is_connected(target_.get()))
        return false;
    for (const auto& hop : hops_)
        if (hop->lost)
            return false;
    return true;
}

std::optional<std::string> Connection::refused() const
{
    if (!target_ || !ssh_is_connected(target_.get())
        || (ssh_get_status(target_.get()) & SSH_CLOSED_ERROR) == 0)
        return std::nullopt;
    return std::string(ssh_get_error(target_.get()));
}

int Connection::direct_tcp_fd() const
{
    if (!target_ || !hops_.empty())
        return -1;
    // Our own descriptor: libssh's copy may be closed (and its number reused) while the
    // session's loop still runs.
    const int fd = transport_.fd.get();
    int domain = 0;
    socklen_t size = sizeof domain;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0)
        return -1;
    return domain == AF_INET || domain == AF_INET6 ? fd : -1;
}

namespace {

    short poll_events(ssh_session session)
    {
        short events = POLLIN;
        if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING)
            events |= POLLOUT;
        return events;
    }

    constexpr std::size_t bridge_buffer_limit = 256 * 1024;

} // namespace

bool Connection::pump_hops()
{
    char buf[65536];
    bool ok = true;
    for (auto& hop : hops_) {
        if (hop->lost) {
            ok = false;
            continue;
        }
        if (!hop->channel)
            continue; // its tunnel to the next host is still being opened
        for (int round = 0; round < 16; ++round) {
            bool progress = false;
            if (!hop->to_local.empty()) {
                const ssize_t n = ::send(hop->local.get(), hop->to_local.data(),
                    hop->to_local.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    hop->to_local.erase(0, static_cast<std::size_t>(n));
                    progress = true;
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    hop->lost = true;
                }
            }
            if (!hop->channel_eof && hop->to_local.size() < bridge_buffer_limit) {
                const int n = ssh_channel_read_nonblocking(hop->channel.get(), buf, sizeof buf, 0);
                if (n > 0) {
                    hop->to_local.append(buf, static_cast<std::size_t>(n));
                    progress = true;
                } else if (n == SSH_ERROR) {
                    hop->lost = true;
                } else if (ssh_channel_is_eof(hop->channel.get())) {
                    hop->channel_eof = true;
                }
            }
            if (hop->channel_eof && hop->to_local.empty())
                ::shutdown(hop->local.get(), SHUT_WR);
            if (!hop->local_eof && hop->to_channel.size() < bridge_buffer_limit) {
                const ssize_t n = ::recv(hop->local.get(), buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    hop->to_channel.append(buf, static_cast<std::size_t>(n));
                    progress = true;
                } else if (n == 0) {
                    hop->local_eof = true;
                }
            }
            if (!hop->to_channel.empty()) {
                const std::uint32_t window = ssh_channel_window_size(hop->channel.get());
                const std::size_t take = std::min<std::size_t>(hop->to_channel.size(), window);
                if (take > 0) {
                    const int n = write_channel(hop->channel.get(), hop->to_channel.data(),
                        static_cast<std::uint32_t>(take));
                    if (n > 0) {
                        hop->to_channel.erase(0, static_cast<std::size_t>(n));
                        progress = true;
                    } else if (n == SSH_ERROR) {
                        hop->lost = true;
                    }
                }
            } else if (hop->local_eof && !hop->lost && ssh_channel_is_open(hop->channel.get())) {
                ssh_channel_send_eof(hop->channel.get());
            }
            if (hop->lost || !progress)
                break;
        }
        if (hop->lost || !ssh_is_connected(hop->session.get())) {
            hop->lost = true;
            ok = false;
        }
    }
    return ok;
}

bool Connection::wait_for(ssh_session session, int timeout_ms, std::vector<pollfd>* extra)
{
    std::vector<pollfd> fds;
    if (session && ssh_get_fd(session) >= 0)
        fds.push_back({ ssh_get_fd(session), poll_events(session), 0 });
    if (!hops_.empty()) {
        // A jump host's sshd sends to us with Nagle's rule on (its session has no terminal):
        // a small packet waits while an earlier one is unacknowledged. With our
        // acknowledgements delayed, a reply often waited 40 ms, so a folder of 100 files of
        // 64 KiB took 3.8 s to upload instead of 0.2 s. Acknowledging at once takes the wait
        // away; the flag does not stay set, so it is set again before each wait (a socket
        // that is not TCP refuses it, which is harmless).
        const int one = 1;
        ::setsockopt(
            ssh_get_fd(hops_.front()->session.get()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    for (auto& hop : hops_) {
        fds.push_back({ ssh_get_fd(hop->session.get()), poll_events(hop->session.get()), 0 });
        if (!hop->channel)
            continue;
        short local = hop->local_eof ? short(0) : short(POLLIN);
        if (!hop->to_local.empty())
            local |= POLLOUT;
        fds.push_back({ hop->local.get(), local, 0 });
        if (ssh_channel_poll(hop->channel.get(), 0) > 0)
            timeout_ms = 0;
    }
    const std::size_t own = fds.size();
    if (extra)
        fds.insert(fds.end(), extra->begin(), extra->end());
    if (wait_unlock_)
        wait_unlock_->unlock();
    ::poll(fds.data(), fds.size(), timeout_ms);
    if (wait_unlock_)
        wait_unlock_->lock();
    if (extra)
        for (std::size_t i = 0; i < extra->size(); ++i)
            (*extra)[i].revents = fds[own + i].revents;
    // A jump host whose new key exchange changed its key carries nothing more.
    return pump_hops() && !key_change();
}

namespace {

    // libssh can overwrite a key-exchange error with the socket error of the close that
    // follows it; the log line of the failed negotiation is kept for the attempt's thread.
    thread_local std::string* negotiation_error = nullptr;
    bool trace_libssh = false;

    void library_log(int priority, const char* function, const char* buffer, void*)
    {
        if (trace_libssh)
            std::fprintf(stderr, "libssh %d %s: %s\n", priority, function ? function : "",
                buffer ? buffer : "");
        if (!negotiation_error || !buffer)
            return;
        if (const char* at = std::strstr(buffer, "kex error"))
            *negotiation_error = at;
    }

    // libssh keeps its log callback and level per thread.
    void install_library_log()
    {
        static std::once_flag once;
        std::call_once(once, [] { trace_libssh = std::getenv("TORVANE_SSH_TRACE") != nullptr; });
        thread_local bool installed = false;
        if (!installed) {
            ssh_set_log_callback(library_log);
            installed = true;
        }
    }

} // namespace

ConnectFailure classify_handshake_error(ssh_session session)
{
    std::string text = ssh_get_error(session);
    if (negotiation_error && !negotiation_error->empty())
        text = *negotiation_error;
    auto has = [&](std::string_view what) { return text.find(what) != std::string::npos; };
    if (has("no match for method") || has("kex error") || has("No common") || has("no common"))
        return { FailureClass::NoCommonAlgorithm,
            fmt::format("No SSH algorithm in common with the server ({}).", text) };
    if (has("disconnected") || has("Connection closed") || has("closed by")
        || has("Connection reset") || has("Broken pipe") || has("Socket error"))
        return { FailureClass::DroppedMidHandshake,
            fmt::format("The server closed the connection during the handshake ({}).", text) };
    return { FailureClass::Unrecognised, fmt::format("The SSH handshake failed: {}", text) };
}

Result<void, ConnectFailure> Connection::handshake(
    ssh_session session, Deadline deadline, Prompter& prompter)
{
    std::string kex_error;
    negotiation_error = &kex_error;
    struct Reset {
        ~Reset() { negotiation_error = nullptr; }
    } reset;
    for (;;) {
        const int rc = ssh_connect(session);
        if (rc == SSH_OK)
            return {};
        if (rc == SSH_ERROR)
            return fail(classify_handshake_error(session));
        if (prompter.cancelled())
            return fail(ConnectFailure {
                FailureClass::Cancelled, "The connection attempt was cancelled." });
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return fail(ConnectFailure { FailureClass::TimedOut,
                fmt::format("The server did not complete the SSH handshake within {} seconds.",
                    handshake_watchdog.count()) });
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (!wait_for(session, static_cast<int>(std::min<long>(left, 100)))) {
            if (const KeyChange* change = key_change())
                return fail(ConnectFailure { FailureClass::HostKeyNotApproved, change->message() });
            return fail(ConnectFailure {
                FailureClass::DroppedMidHandshake, "The jump host connection was lost." });
        }
    }
}

Result<SessionPtr, ConnectFailure> Connection::open_session(const ConnectSpec& spec,
    Transport transport, host_key::KnownHostStore& store, Prompter& prompter, PresentedKey& trusted)
{
    SessionPtr session(ssh_new());
    if (!session)
        return fail(ConnectFailure {
            FailureClass::Unrecognised, "The SSH library could not make a session." });
    const int fd = transport.fd.get();
    // libssh gets a copy of the descriptor: it closes its own after a socket error, and ours
    // must stay open (and its number ours) until the transport goes.
    const int given = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (given < 0)
        return fail(ConnectFailure { FailureClass::Unrecognised,
            fmt::format("Could not prepare the connection: {}", std::strerror(errno)) });
    session.get_deleter().given_fd = given;
    const unsigned int port = spec.port;
    const bool no = false;
    install_library_log();
    const int quiet = trace_libssh ? SSH_LOG_TRACE : SSH_LOG_WARNING;
    // libssh orders host-key algorithms by its own known_hosts files; ours are in the vault.
    const char* no_file = "/dev/null";
    if (ssh_options_set(session.get(), SSH_OPTIONS_HOST, spec.host.c_str()) != SSH_OK
        || ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port) != SSH_OK
        || ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK
        || ssh_options_set(session.get(), SSH_OPTIONS_LOG_VERBOSITY, &quiet) != SSH_OK
        || ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, no_file) != SSH_OK
        || ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, no_file) != SSH_OK
        || ssh_options_set(session.get(), SSH_OPTIONS_FD, &given) != SSH_OK) {
        // libssh has not taken the copy yet: it is ours to close.
        ::close(std::exchange(session.get_deleter().given_fd, -1));
        return fail(ConnectFailure { FailureClass::Unrecognised,
            fmt::format("Invalid connection settings: {}", ssh_get_error(session.get())) });
    }
    ssh_set_blocking(session.get(), 0);
    // Until an owner decides them, whatever the server opens or asks for is refused at
    // once: a jump host never gets an agent channel (no forwarding is asked of it), and
    // nothing it sends piles up in libssh's queue unanswered.
    ssh_set_message_callback(session.get(), &refuse_server_message, nullptr);
    prompter.log(LogLevel::Info, fmt::format("Starting the SSH handshake with {}.", spec.host));
    const auto deadline = std::chrono::steady_clock::now() + handshake_watchdog;
    auto result = handshake(session.get(), deadline, prompter);
    if (!result)
        return fail(result.error());
    // libssh makes the descriptor blocking once it counts as connected, and then writes its
    // whole output buffer with one send whenever a poll shows some room. That send would wait
    // until all of it is taken: on a stalled server the session's thread stops, and for a
    // jump hop's socket pair the taker is this same thread, so the first large upload hung.
    // Non-blocking, the send takes what fits and libssh keeps the rest for the next poll.
    if (const int flags = ::fcntl(fd, F_GETFL);
        flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(ConnectFailure { FailureClass::Unrecognised,
            fmt::format("Could not prepare the connection: {}", std::strerror(errno)) });
    trusted = TRY(verify_host_key(session.get(), spec, store, prompter));
    TRY(authenticate(session.get(), spec, prompter, *this));
    // The transport must outlive the session; hops keep theirs, the target in transport_.
    pending_transport_ = std::make_unique<Transport>(std::move(transport));
    return session;
}

Result<Transport, ConnectFailure> Connection::bridge_through_last_hop(
    const ConnectSpec& next, const std::string& via, Prompter& prompter)
{
    Hop& hop = *hops_.back();
    ChannelPtr channel(ssh_channel_new(hop.session.get()));
    if (!channel)
        return fail(ConnectFailure {
            FailureClass::Unrecognised, "The jump host could not open a channel." });
    prompter.log(LogLevel::Info,
        fmt::format(
            "Opening a tunnel to {} port {} through the jump host {}.", next.host, next.port, via));
    const auto deadline = std::chrono::steady_clock::now() + handshake_watchdog;
    for (;;) {
        const int rc
            = ssh_channel_open_forward(channel.get(), next.host.c_str(), next.port, "127.0.0.1", 0);
        if (rc == SSH_OK)
            break;
        if (rc == SSH_ERROR)
            return fail(ConnectFailure { FailureClass::Unreachable,
                fmt::format("The jump host could not reach {} port {}: {}", next.host, next.port,
                    ssh_get_error(hop.session.get())) });
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(ConnectFailure { FailureClass::TimedOut,
                fmt::format("The jump host did not open a tunnel to {} in time.", next.host) });
        if (prompter.cancelled())
            return fail(ConnectFailure {
                FailureClass::Cancelled, "The connection attempt was cancelled." });
        wait_for(hop.session.get(), 100);
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(
            ConnectFailure { FailureClass::Unrecognised, "Could not make a local socket pair." });
    hop.channel = std::move(channel);
    hop.local = UniqueFd(pair[0]);
    Transport t;
    t.fd = UniqueFd(pair[1]);
    return t;
}

namespace {

    /// A text of the hop that holds a control character: what resolvers, servers and
    /// commands get would differ from what the window shows (a NUL cuts the address where it
    /// is resolved). A proxy command may hold tabs.
    std::optional<ConnectFailure> hidden_characters(const ConnectSpec& step)
    {
        using tarvo_base::text::has_control_character;
        std::vector<std::pair<std::string_view, const std::string*>> texts
            = { { "address", &step.host }, { "user name", &step.user } };
        if (step.proxy && step.proxy->kind != ProxyKind::Command) {
            texts.push_back({ "proxy address", &step.proxy->host });
            texts.push_back({ "proxy user name", &step.proxy->user });
        }
        for (const auto& [what, text] : texts)
            if (has_control_character(*text))
                return ConnectFailure { FailureClass::Unrecognised,
                    fmt::format("The {} \"{}\" holds a control character: nothing was dialled.",
                        what, tarvo_base::text::printable(*text)) };
        if (step.proxy && step.proxy->kind == ProxyKind::Command
            && has_control_character(step.proxy->host, true))
            return ConnectFailure { FailureClass::Unrecognised,
                fmt::format("The proxy command \"{}\" holds a control character: nothing was run.",
                    tarvo_base::text::printable(step.proxy->host)) };
        return std::nullopt;
    }

    /// The connect log's first line: the first hop, and the proxy in front of it by name.
    std::string connecting_line(const ConnectSpec& step)
    {
        if (!step.proxy)
            return fmt::format("Connecting to {} port {}.", step.host, step.port);
        const auto& proxy = *step.proxy;
        if (proxy.kind == ProxyKind::Command)
            return fmt::format("Connecting to {} port {} through the proxy command \"{}\".",
                step.host, step.port, tarvo_base::text::printable(proxy.host));
        const char* kind = proxy.kind == ProxyKind::Http ? "HTTP"
            : proxy.kind == ProxyKind::Socks4            ? "SOCKS4"
                                                         : "SOCKS5";
        return fmt::format("Connecting to {} port {} through the {} proxy {} port {}.", step.host,
            step.port, kind, proxy.host, proxy.port);
    }

} // namespace

Result<std::unique_ptr<Connection>, ConnectFailure> Connection::establish(
    const ConnectSpec& spec, host_key::KnownHostStore& store, Prompter& prompter)
{
    // Flatten the nested chain: first hop first, target last.
    std::vector<const ConnectSpec*> chain;
    for (const ConnectSpec* s = &spec; s; s = s->jump.get())
        chain.insert(chain.begin(), s);
    for (const ConnectSpec* step : chain)
        if (auto refused = hidden_characters(*step)) {
            prompter.log(LogLevel::Error, refused->message);
            return fail(std::move(*refused));
        }
    auto connection = std::unique_ptr<Connection>(new Connection());
    HopPrompter hop_prompter(prompter);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const ConnectSpec& step = *chain[i];
        Prompter& asks = i + 1 < chain.size() ? hop_prompter : prompter;
        Transport transport;
        if (i == 0) {
            prompter.log(LogLevel::Info, connecting_line(step));
            const auto deadline = std::chrono::steady_clock::now() + handshake_watchdog;
            transport = TRY(open_transport(step.host, step.port, step.proxy, deadline));
        } else {
            transport
                = TRY(connection->bridge_through_last_hop(step, chain[i - 1]->host, prompter));
        }
        PresentedKey trusted;
        SessionPtr session
            = TRY(connection->open_session(step, std::move(transport), store, asks, trusted));
        // Every later key exchange of this session must present the key trusted now.
        auto watch = std::make_unique<KeyExchangeWatch>(session.get(), step.host, trusted);
        watch->install();
        if (i + 1 == chain.size())
            connection->target_watch_ = watch.get();
        connection->watches_.push_back(std::move(watch));
        if (i + 1 < chain.size()) {
            auto hop = std::make_unique<Hop>();
            hop->transport = std::move(*connection->pending_transport_);
            hop->session = std::move(session);
            connection->hops_.push_back(std::move(hop));
            prompter.log(
                LogLevel::Success, fmt::format("Logged in to the jump host {}.", step.host));
        } else {
            connection->transport_ = std::move(*connection->pending_transport_);
            connection->target_ = std::move(session);
            ssh_set_counters(connection->target_.get(), &connection->socket_counter_, nullptr);
        }
        connection->pending_transport_.reset();
    }
    return connection;
}

} // namespace tarvo_core::ssh
