#pragma once

// The server's cancel request for a session's backend, sent on a connection of its own within a
// bound. libpq's PQcancel waits without a limit for the server to close that connection, so a
// cancel through a stalled link (an SSH tunnel whose session stalls, a peer that accepts and
// stays silent) would never return, and the tab could not tell that the request never arrived.
// Threading: any thread; a token is read-only once made.

#include "db/core/core/companions.hpp"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sys/socket.h>

namespace tarvo_db_postgres::driver {

/// How long a cancel request may take to reach the server and be closed by it.
inline constexpr std::chrono::milliseconds cancel_request_limit { 3000 };

/// The text of a cancel request that was never brought to the server.
inline constexpr const char* cancel_undelivered = "The cancel request did not reach the server";

/// What a cancel request needs of its session, taken while the session is open.
struct PgCancelToken {
    PGcancel* token = nullptr;
    /// The connection's socket while the connection is open, else -1.
    std::atomic<int> socket { -1 };
    /// The server's address, the backend's process and its secret key, for a request of our
    /// own; without them (`known` false) libpq's PQcancel sends it.
    sockaddr_storage address {};
    socklen_t address_length = 0;
    std::int32_t pid = 0;
    std::int32_t key = 0;
    bool known = false;

    PgCancelToken() = default;
    /// The token of an open connection.
    explicit PgCancelToken(PGconn* conn);
    PgCancelToken(const PgCancelToken&) = delete;
    PgCancelToken& operator=(const PgCancelToken&) = delete;
    ~PgCancelToken()
    {
        if (token)
            PQfreeCancel(token);
    }
};

/// Sends the cancel request. One that could not be brought to the server within `limit` (no
/// connection made to it, or none that it closed after reading the request) fails as a
/// connection error that says so; a refusal of libpq's own request as a query error.
tarvo_db_core::core::DbResult<void> send_cancel_request(
    const PgCancelToken& token, std::chrono::milliseconds limit = cancel_request_limit);

} // namespace tarvo_db_postgres::driver
