#include "db/postgres/driver/login_guard.hpp"

#include "db/core/connection/profile.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>

namespace tarvo_db_postgres::driver {

namespace {

    // The request: 'R', a length (8, or more for a server that pads it), the code 3.
    constexpr std::array<unsigned char, 4> cleartext_code { 0, 0, 0, 3 };

    bool code_at(std::span<const unsigned char> bytes, std::size_t at)
    {
        return at + cleartext_code.size() <= bytes.size()
            && std::equal(cleartext_code.begin(), cleartext_code.end(), bytes.begin() + at);
    }

    int connect_timeout_ms(PGconn* conn)
    {
        int seconds = 0;
        if (PQconninfoOption* options = PQconninfo(conn)) {
            for (auto* o = options; o->keyword; ++o)
                if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val) {
                    const std::string_view v(o->val);
                    std::from_chars(v.data(), v.data() + v.size(), seconds);
                }
            PQconninfoFree(options);
        }
        // libpq itself takes at least two seconds.
        return seconds <= 0 ? -1 : std::max(seconds, 2) * 1000;
    }

    // Waits for the socket; false when the timeout passed first.
    bool wait_for(int fd, bool reading, int timeout_ms)
    {
        pollfd p { fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0 };
        for (;;) {
            const int ready = ::poll(&p, 1, timeout_ms);
            if (ready < 0 && errno == EINTR)
                continue;
            // An error or a hang-up is left for libpq to read and report.
            return ready != 0;
        }
    }

    bool cleartext_waiting(int fd)
    {
        std::array<unsigned char, 4096> peek {};
        const ssize_t n = ::recv(fd, peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
        return n > 0 && asks_cleartext_password({ peek.data(), static_cast<std::size_t>(n) });
    }

} // namespace

bool asks_cleartext_password(std::span<const unsigned char> bytes)
{
    // A whole request anywhere: its type, a length libpq takes (8 to 2000) and the code.
    for (std::size_t i = 0; i + 9 <= bytes.size(); ++i) {
        if (bytes[i] != 'R' || !code_at(bytes, i + 5))
            continue;
        const std::uint32_t length = (std::uint32_t(bytes[i + 1]) << 24)
            | (std::uint32_t(bytes[i + 2]) << 16) | (std::uint32_t(bytes[i + 3]) << 8)
            | bytes[i + 4];
        if (length >= 8 && length <= 2000)
            return true;
    }
    // The rest of a request whose first bytes libpq already holds: the code starts within
    // the first five bytes, or the bytes begin with its tail. No message begins so.
    for (std::size_t at = 0; at <= 4; ++at)
        if (code_at(bytes, at))
            return true;
    for (std::size_t tail = 1; tail < cleartext_code.size(); ++tail) {
        const std::size_t from = cleartext_code.size() - tail;
        if (bytes.size() >= tail
            && std::equal(cleartext_code.begin() + static_cast<long>(from), cleartext_code.end(),
                bytes.begin()))
            return true;
    }
    return false;
}

tarvo_base::Result<PgConnPtr, PgError> finish_connect(PgConnPtr conn, bool allow_cleartext)
{
    if (!conn)
        return tarvo_base::fail(pg_error_text("out of memory"));
    const int timeout_ms = connect_timeout_ms(conn.get());
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    for (;;) {
        if (PQstatus(conn.get()) == CONNECTION_BAD || status == PGRES_POLLING_FAILED)
            return tarvo_base::fail(pg_error_text(PQerrorMessage(conn.get())));
        if (status == PGRES_POLLING_OK)
            return conn;
        const int fd = PQsocket(conn.get());
        if (fd < 0)
            return tarvo_base::fail(pg_error_text(PQerrorMessage(conn.get())));
        const bool reading = status == PGRES_POLLING_READING;
        if (!wait_for(fd, reading, timeout_ms))
            return tarvo_base::fail(pg_error_text("timeout expired"));
        if (reading && !allow_cleartext && PQstatus(conn.get()) == CONNECTION_AWAITING_RESPONSE
            && !PQsslInUse(conn.get()) && cleartext_waiting(fd))
            return tarvo_base::fail(
                pg_error_text(tarvo_db_core::connection::cleartext_password_refused));
        status = PQconnectPoll(conn.get());
    }
}

} // namespace tarvo_db_postgres::driver
