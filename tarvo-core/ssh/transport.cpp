/*
 * Provides a connected byte stream to a host: directly, through a SOCKS5, SOCKS4 or HTTP proxy, or
 * over the standard input and output of a proxy command. open_transport() chooses the way; for a
 * network proxy it connects with tcp_connect() and then runs one handshake on that socket. The
 * handshakes read no further than the end of the proxy's answer, since the next byte already
 * belongs to the tunnelled stream. One absolute deadline is shared by the connection attempts and
 * the handshake, and wait_fd() turns it into poll timeouts.
 */
#include "tarvo-core/ssh/transport.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvo_core::ssh {

using tarvo_base::fail;
using tarvo_base::Result;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this check, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void UniqueFd::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The process held so far is ended and reaped before the new one is taken over, so this
        // assignment can block for as long as reset() does.
        reset();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

void ChildProcess::reset()
{
    // kill() gives 0 and -1 special meanings: the caller's own group, and every process it may
    // signal. An empty object must therefore never reach the calls below.
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Up to 50 looks 10 ms apart give the process about half a second to end after SIGTERM before
    // SIGKILL follows. A nonzero result means it was reaped or can no longer be waited for, so the
    // loop stops on both.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) != 0) {
            pid_ = -1;
            return;
        }
        ::usleep(10000);
    }
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

namespace {

    int remaining_ms(Deadline deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped because poll() takes a negative timeout as "wait forever"; a deadline already
        // past becomes a single look without waiting.
        return left.count() < 0 ? 0 : static_cast<int>(left.count());
    }

    ConnectFailure failure(FailureClass kind, std::string message)
    {
        return ConnectFailure { kind, std::move(message) };
    }

    ConnectFailure proxy_failure(std::string message)
    {
        return failure(FailureClass::ProxyFailed, std::move(message));
    }

    Result<void, ConnectFailure> send_all(int fd, std::string_view bytes, Deadline deadline)
    {
        while (!bytes.empty()) {
            if (!wait_fd(fd, POLLOUT, deadline))
                return fail(failure(FailureClass::TimedOut, "The proxy did not answer in time."));
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE could end the whole process. The call may take just a part, so sent bytes
            // are cut from the front and the loop goes on.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return fail(proxy_failure(
                    fmt::format("The proxy closed the connection: {}", std::strerror(errno))));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    /// Reads exactly `size` bytes.
    Result<std::string, ConnectFailure> recv_exact(int fd, std::size_t size, Deadline deadline)
    {
        std::string out;
        char buf[512];
        while (out.size() < size) {
            if (!wait_fd(fd, POLLIN, deadline))
                return fail(failure(FailureClass::TimedOut, "The proxy did not answer in time."));
            // Never asks for more than is still missing. Surplus bytes would belong to the next
            // answer or to the SSH stream and would be lost in `buf`.
            const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, size - out.size()), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return fail(proxy_failure("The proxy closed the connection before answering."));
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    std::string port_bytes(std::uint16_t port)
    {
        // High byte first, as network order demands: port 2222 is 0x08ae and becomes the bytes 08
        // ae.
        return { static_cast<char>(port >> 8), static_cast<char>(port & 0xff) };
    }

    Result<void, ConnectFailure> socks5(int fd, const std::string& host, std::uint16_t port,
        const ProxySpec& proxy, Deadline deadline)
    {
        const bool with_password = !proxy.user.empty() || !proxy.password.empty();
        // The lengths are given because the strings contain zero bytes, at which a plain literal
        // would be cut. The longer greeting offers two methods, 0x00 (no login) and 0x02 (user
        // name and password); the shorter one offers just 0x00.
        TRY(send_all(fd,
            with_password ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3),
            deadline));
        const std::string choice = TRY(recv_exact(fd, 2, deadline));
        if (choice[0] != 0x05)
            return fail(proxy_failure("The proxy did not answer as a SOCKS5 proxy."));
        const auto method = static_cast<unsigned char>(choice[1]);
        if (method == 0x02) {
            if (!with_password)
                return fail(proxy_failure("The SOCKS5 proxy asks for a user name and password."));
            // Each length travels in a single byte, so 255 is the largest that can be expressed.
            if (proxy.user.size() > 255 || proxy.password.size() > 255)
                return fail(proxy_failure("The SOCKS5 user name or password is too long."));
            tarvo_base::SecretString request(
                fmt::format("\x01{}{}{}{}", static_cast<char>(proxy.user.size()), proxy.user,
                    static_cast<char>(proxy.password.size()), proxy.password.expose()));
            TRY(send_all(fd, request.expose(), deadline));
            const std::string status = TRY(recv_exact(fd, 2, deadline));
            if (status[1] != 0)
                return fail(proxy_failure("The SOCKS5 proxy rejected the user name or password."));
        } else if (method != 0x00) {
            return fail(
                proxy_failure("The SOCKS5 proxy accepts none of the offered login methods."));
        }
        if (host.size() > 255)
            return fail(proxy_failure("The host name is too long for SOCKS5."));
        std::string request("\x05\x01\x00", 3);
        in6_addr v6 {};
        in_addr v4 {};
        // An address literal is sent in binary, IPv4 tried before IPv6. Anything else goes out as
        // a name with a length byte in front, and the proxy resolves it.
        if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
            request += '\x01';
            request.append(reinterpret_cast<const char*>(&v4), 4);
        } else if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
            request += '\x04';
            request.append(reinterpret_cast<const char*>(&v6), 16);
        } else {
            request += '\x03';
            request += static_cast<char>(host.size());
            request += host;
        }
        request += port_bytes(port);
        TRY(send_all(fd, request, deadline));
        const std::string head = TRY(recv_exact(fd, 4, deadline));
        if (head[0] != 0x05)
            return fail(proxy_failure("The SOCKS5 proxy sent an answer that is not SOCKS5."));
        static constexpr const char* reasons[]
            = { "succeeded", "general failure", "connection not allowed by ruleset",
                  "network unreachable", "host unreachable", "connection refused", "TTL expired",
                  "command not supported", "address type not supported" };
        const auto reply = static_cast<unsigned char>(head[1]);
        // Replies 0 to 8 index the table above; a larger one falls back to "unknown reason" and so
        // never reads past its end.
        if (reply != 0)
            return fail(proxy_failure(fmt::format("The SOCKS5 proxy could not connect: {}.",
                reply < 9 ? reasons[reply] : "unknown reason")));
        std::size_t rest = 0;
        switch (static_cast<unsigned char>(head[3])) {
        case 0x01:
            rest = 4;
            break;
        case 0x04:
            rest = 16;
            break;
        case 0x03:
            rest = static_cast<unsigned char>(TRY(recv_exact(fd, 1, deadline))[0]);
            break;
        default:
            return fail(proxy_failure("The SOCKS5 proxy sent an unknown address type."));
        }
        // The bound address and its two port bytes are not used but must be drained, or they would
        // be taken for the start of the SSH stream. For an IPv4 answer that is 4 + 2 = 6 bytes.
        TRY(recv_exact(fd, rest + 2, deadline));
        return {};
    }

    Result<void, ConnectFailure> socks4(int fd, const std::string& host, std::uint16_t port,
        const ProxySpec& proxy, Deadline deadline)
    {
        std::string request("\x04\x01", 2);
        request += port_bytes(port);
        in_addr v4 {};
        const bool literal = ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
        if (literal)
            request.append(reinterpret_cast<const char*>(&v4), 4);
        else
            request.append("\x00\x00\x00\x01", 4); // 4a: the proxy resolves the name
        // The user name has no length field and ends at the zero byte, which is sent even when the
        // name is empty. In the 4a form the host follows with a zero byte of its own.
        request += proxy.user;
        request += '\0';
        if (!literal) {
            request += host;
            request += '\0';
        }
        TRY(send_all(fd, request, deadline));
        const std::string reply = TRY(recv_exact(fd, 8, deadline));
        if (reply[0] != 0x00)
            return fail(proxy_failure("The SOCKS4 proxy sent an answer that is not SOCKS4."));
        switch (static_cast<unsigned char>(reply[1])) {
        case 0x5a:
            return {};
        case 0x5b:
            return fail(
                proxy_failure("The SOCKS4 proxy refused or could not make the connection."));
        case 0x5c:
        case 0x5d:
            return fail(proxy_failure("The SOCKS4 proxy could not confirm the user name."));
        default:
            return fail(proxy_failure("The SOCKS4 proxy sent an unknown answer."));
        }
    }

    std::string base64(std::string_view bytes)
    {
        // EVP_EncodeBlock also writes a closing zero byte, hence the extra one. Ten input bytes
        // give 4 * (12 / 3) = 16 characters, so 17 are reserved and the string is then cut to 16.
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    Result<void, ConnectFailure> http_connect(int fd, const std::string& host, std::uint16_t port,
        const ProxySpec& proxy, Deadline deadline)
    {
        // A space would end the request target early and a line break would start a new header, so
        // such a name is refused before anything is sent.
        if (host.find_first_of("\r\n ") != std::string::npos)
            return fail(proxy_failure("The host name cannot be sent to an HTTP proxy."));
        // A colon can only come from an IPv6 literal here, and brackets keep it apart from the
        // port: 2001:db8::1 with port 22 becomes [2001:db8::1]:22.
        const bool v6 = host.find(':') != std::string::npos;
        const std::string authority
            = v6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
        std::string request = fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n", authority);
        if (!proxy.user.empty() || !proxy.password.empty()) {
            tarvo_base::SecretString pair(
                fmt::format("{}:{}", proxy.user, proxy.password.expose()));
            tarvo_base::SecretString header(
                fmt::format("Proxy-Authorization: Basic {}\r\n", base64(pair.expose())));
            request += header.expose();
        }
        request += "\r\n";
        tarvo_base::SecretString secret_request(request);
        tarvo_base::wipe(request.data(), request.size());
        TRY(send_all(fd, secret_request.expose(), deadline));
        // Read the head byte by byte so nothing of the SSH stream behind it is consumed.
        std::string head;
        while (!head.ends_with("\r\n\r\n")) {
            // Bounds memory and time against an answer that never reaches its blank line.
            if (head.size() > 16384)
                return fail(proxy_failure("The HTTP proxy sent an over-long answer."));
            head += TRY(recv_exact(fd, 1, deadline));
            // Checks the first five bytes as they come, so a server of another kind is noticed at
            // once: an answer starting with "S" fails on its first byte instead of running into
            // the deadline.
            if (head.size() <= 5 && !std::string_view("HTTP/").starts_with(head))
                return fail(proxy_failure("The HTTP proxy sent an answer that is not HTTP."));
        }
        const auto line_end = head.find("\r\n");
        const std::string status_line = head.substr(0, line_end);
        // "HTTP/1.1 200" has exactly 12 characters, so the code can be cut out at offset 9 below
        // without running past the end.
        if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12)
            return fail(proxy_failure("The HTTP proxy sent an answer that is not HTTP."));
        const std::string code = status_line.substr(9, 3);
        if (code[0] == '2')
            return {};
        // This text comes from the proxy and ends up in a message, so bytes outside printable
        // ASCII are replaced by "?".
        std::string reason = status_line.substr(9);
        for (char& c : reason)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
                c = '?';
        if (code == "407" || code == "401")
            return fail(
                proxy_failure(fmt::format("The HTTP proxy wants valid credentials ({}).", reason)));
        return fail(
            proxy_failure(fmt::format("The HTTP proxy refused the connection ({}).", reason)));
    }

    Result<Transport, ConnectFailure> spawn_command(const std::string& command)
    {
        int pair[2];
        // Both ends close on exec, so neither leaks into the command. The copies made by dup2() do
        // not carry that flag and remain as its standard input and output.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return fail(failure(FailureClass::ProxyFailed,
                fmt::format("Could not start the proxy command: {}", std::strerror(errno))));
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(pair[0]);
            ::close(pair[1]);
            return fail(failure(FailureClass::ProxyFailed,
                fmt::format("Could not start the proxy command: {}", std::strerror(errno))));
        }
        // The child leads a process group of its own, so that ChildProcess::reset() can also
        // signal what the shell started. Its error output is discarded when /dev/null can be
        // opened. _exit() leaves without running the parent's exit handlers if the shell cannot be
        // started.
        if (pid == 0) {
            ::setpgid(0, 0);
            ::dup2(pair[1], 0);
            ::dup2(pair[1], 1);
            const int null_fd = ::open("/dev/null", O_WRONLY);
            if (null_fd >= 0)
                ::dup2(null_fd, 2);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pair[1]);
        // Returned without waiting for the command to do anything; a shell that fails shows up
        // later as the end of the stream.
        Transport transport;
        transport.fd = UniqueFd(pair[0]);
        transport.child = ChildProcess(pid);
        return transport;
    }

} // namespace

bool wait_fd(int fd, short events, Deadline deadline)
{
    for (;;) {
        pollfd p { fd, events, 0 };
        // The time left is worked out anew on each round, so signals that interrupt the wait do
        // not lengthen it.
        const int rc = ::poll(&p, 1, remaining_ms(deadline));
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return true; // let the following call report the error
    }
}

Result<UniqueFd, ConnectFailure> tcp_connect(
    const std::string& host, std::uint16_t port, Deadline deadline)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0)
        return fail(failure(FailureClass::Unreachable,
            fmt::format("Could not resolve {}: {}", host, ::gai_strerror(rc))));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    std::string last_error = "no address";
    bool timed_out = false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // Non-blocking, so that connect() returns at once and the waiting is done in wait_fd(),
        // where the deadline applies.
        UniqueFd fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd)
            continue;
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            last_error = std::strerror(errno);
            continue;
        }
        // The deadline covers all addresses together. Once it has passed there is no time for the
        // next one, so the loop ends, and the timeout is reported rather than an earlier address's
        // error.
        if (!wait_fd(fd.get(), POLLOUT, deadline)) {
            timed_out = true;
            break;
        }
        // Writable means only that the attempt is over; SO_ERROR tells whether it succeeded. After
        // a failure the next address is tried.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            last_error = std::strerror(err);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        // A silently dead peer is noticed within about a minute instead of hours.
        const int idle = 15, interval = 5, probes = 3;
        const unsigned int user_timeout_ms = 45000;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
        ::setsockopt(
            fd.get(), IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
        return fd;
    }
    if (timed_out)
        return fail(failure(FailureClass::TimedOut,
            fmt::format("Connecting to {} port {} timed out.", host, port)));
    return fail(failure(FailureClass::Unreachable,
        fmt::format("Could not connect to {} port {}: {}", host, port, last_error)));
}

Result<Transport, ConnectFailure> open_transport(const std::string& host, std::uint16_t port,
    const std::optional<ProxySpec>& proxy, Deadline deadline)
{
    if (!proxy) {
        Transport t;
        t.fd = TRY(tcp_connect(host, port, deadline));
        return t;
    }
    // For this kind `host` holds the whole shell command, and the target host, port and deadline
    // are not passed on.
    if (proxy->kind == ProxyKind::Command)
        return spawn_command(proxy->host);
    Transport t;
    auto fd = tcp_connect(proxy->host, proxy->port, deadline);
    if (!fd) {
        // The prefix shows that the proxy, not the target, was the trouble. Unreachable becomes
        // ProxyFailed for the same reason, while a timeout keeps its class.
        ConnectFailure f = fd.error();
        f.message = "Proxy: " + f.message;
        if (f.kind == FailureClass::Unreachable)
            f.kind = FailureClass::ProxyFailed;
        return fail(std::move(f));
    }
    t.fd = std::move(*fd);
    switch (proxy->kind) {
    case ProxyKind::Socks5:
        TRY(socks5(t.fd.get(), host, port, *proxy, deadline));
        break;
    case ProxyKind::Socks4:
        TRY(socks4(t.fd.get(), host, port, *proxy, deadline));
        break;
    case ProxyKind::Http:
        TRY(http_connect(t.fd.get(), host, port, *proxy, deadline));
        break;
    case ProxyKind::Command:
        break;
    }
    return t;
}

} // namespace tarvo_core::ssh
