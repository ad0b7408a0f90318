// The server's cancel request sent by the driver itself, with a bound on each step: the
// connection to the server, the request written, and the server's close after reading it.

#include "db/postgres/driver/cancel_request.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo_db_postgres::driver {

namespace core = tarvo_db_core::core;
using core::DbError;
using core::DbResult;

namespace {

    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";
    using Clock = std::chrono::steady_clock;

    // The first fields of libpq's cancel token (`struct pg_cancel` of libpq-int.h, the same
    // in libpq 14 to 16): the server's address, then the backend's process and secret key.
    // libpq gives no call for the key; what is read here is checked against what libpq says
    // of the same connection before it is used.
    struct LibpqAddress {
        sockaddr_storage address;
        socklen_t length;
    };
    struct LibpqCancelHead {
        LibpqAddress remote;
        int pid;
        int key;
    };

    bool same_address(const sockaddr_storage& a, const sockaddr_storage& b)
    {
        if (a.ss_family != b.ss_family)
            return false;
        switch (a.ss_family) {
        case AF_INET: {
            const auto& x = reinterpret_cast<const sockaddr_in&>(a);
            const auto& y = reinterpret_cast<const sockaddr_in&>(b);
            return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
        }
        case AF_INET6: {
            const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
            const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
            return x.sin6_port == y.sin6_port
                && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
        }
        case AF_UNIX: {
            const auto& x = reinterpret_cast<const sockaddr_un&>(a);
            const auto& y = reinterpret_cast<const sockaddr_un&>(b);
            return std::strncmp(x.sun_path, y.sun_path, sizeof x.sun_path) == 0;
        }
        default:
            return false;
        }
    }

    struct Fd {
        int fd = -1;
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    DbError undelivered(const std::string& why)
    {
        return DbError::connection(
            core::FormattedError::create(fmt::format("{} ({})", cancel_undelivered, why)));
    }

    int left_ms(Clock::time_point deadline)
    {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }

    // Waits for `events` on the socket until the deadline; false when it passed.
    bool wait_for(int fd, short events, Clock::time_point deadline)
    {
        for (;;) {
            pollfd p { fd, events, 0 };
            const int n = ::poll(&p, 1, left_ms(deadline));
            if (n > 0)
                return true;
            if (n == 0)
                return false;
            if (errno != EINTR)
                return true; // the next call on the socket says what went wrong
        }
    }

    DbResult<void> connect_to(const PgCancelToken& token, Fd& sock, Clock::time_point deadline)
    {
        sock.fd = ::socket(token.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (sock.fd < 0)
            return tarvo_base::fail(undelivered(std::strerror(errno)));
        if (::connect(
                sock.fd, reinterpret_cast<const sockaddr*>(&token.address), token.address_length)
            == 0)
            return {};
        if (errno != EINPROGRESS)
            return tarvo_base::fail(undelivered(std::strerror(errno)));
        if (!wait_for(sock.fd, POLLOUT, deadline))
            return tarvo_base::fail(undelivered("no connection to the server was made in time"));
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return tarvo_base::fail(undelivered(std::strerror(error)));
        return {};
    }

    // The request: its length, the cancel code, the backend's process and key.
    DbResult<void> write_request(const PgCancelToken& token, int fd, Clock::time_point deadline)
    {
        const std::uint32_t words[4]
            = { htonl(16), htonl(80877102), htonl(static_cast<std::uint32_t>(token.pid)),
                  htonl(static_cast<std::uint32_t>(token.key)) };
        const auto* bytes = reinterpret_cast<const char*>(words);
        std::size_t sent = 0;
        while (sent < sizeof words) {
            const ssize_t n = ::send(fd, bytes + sent, sizeof words - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return tarvo_base::fail(undelivered(std::strerror(errno)));
            if (!wait_for(fd, POLLOUT, deadline))
                return tarvo_base::fail(undelivered("the request could not be sent in time"));
        }
        return {};
    }

    // The server closes the connection once it has read the request; until then the request
    // is not known to have arrived (a relay may hold it).
    DbResult<void> await_close(int fd, Clock::time_point deadline)
    {
        char sink[64];
        for (;;) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
            if (n == 0)
                return {};
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // A reset after the request was read is a close too.
                if (errno == ECONNRESET)
                    return {};
                return tarvo_base::fail(undelivered(std::strerror(errno)));
            }
            if (n < 0 && !wait_for(fd, POLLIN, deadline))
                return tarvo_base::fail(undelivered("the server did not answer it in time"));
        }
    }

    DbResult<void> libpq_cancel(const PgCancelToken& token)
    {
        char err[256] = {};
        if (!token.token || !PQcancel(token.token, err, sizeof err)) {
            std::string text = token.token ? err : "no cancel token";
            spdlog::error("{} [CANCEL] Failed to cancel query: {}", log_tag, text);
            return tarvo_base::fail(
                DbError::query(core::FormattedError::create("Failed to cancel query: " + text)));
        }
        return {};
    }

} // namespace

PgCancelToken::PgCancelToken(PGconn* conn)
    : token(PQgetCancel(conn))
    , socket(PQsocket(conn))
{
    const int version = PQlibVersion();
    if (!token || socket.load() < 0 || version < 140000 || version >= 170000)
        return;
    address_length = sizeof address;
    if (::getpeername(socket.load(), reinterpret_cast<sockaddr*>(&address), &address_length) != 0)
        return;
    const auto* head = reinterpret_cast<const LibpqCancelHead*>(token);
    pid = PQbackendPID(conn);
    if (pid == 0 || head->pid != pid || !same_address(head->remote.address, address))
        return;
    key = head->key;
    known = true;
}

DbResult<void> send_cancel_request(const PgCancelToken& token, std::chrono::milliseconds limit)
{
    if (!token.known)
        return libpq_cancel(token);
    const auto deadline = Clock::now() + limit;
    Fd sock;
    auto sent = connect_to(token, sock, deadline);
    if (sent)
        sent = write_request(token, sock.fd, deadline);
    if (sent)
        sent = await_close(sock.fd, deadline);
    if (!sent)
        spdlog::warn("{} [CANCEL] {}", log_tag, sent.error().text());
    return sent;
}

} // namespace tarvo_db_postgres::driver
