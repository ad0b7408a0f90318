#pragma once

// Waiting for a running statement's results while another thread may cancel it.
// The server drops a cancel request that reaches the backend before it has read the
// statement (it is then idle, reading the next command), so a request sent just as a
// statement was being sent can be lost. The watch sends the request once more when the
// statement still runs a short while after the cancel was asked for.

#include "db/postgres/driver/cancel_request.hpp"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace tarvo_db_postgres::driver {

class CancelWatch {
public:
    using Clock = std::chrono::steady_clock;
    /// How long a statement may go on after its cancel was seen before the request is sent
    /// again.
    static constexpr std::chrono::milliseconds resend_after { 250 };

    /// `token` is the session's cancel request; `requested` is set by whoever cancels,
    /// before its own request is sent.
    CancelWatch(PGcancel* token, const std::atomic<bool>& requested);
    /// The same with the session's own token, whose request is sent within a bound.
    CancelWatch(const PgCancelToken& token, const std::atomic<bool>& requested);

    bool requested() const { return requested_.load(std::memory_order_acquire); }
    /// The next result of the statement sent on `conn`, as PQgetResult gives it; waits in
    /// short steps so a cancel asked meanwhile is followed up.
    /// `after_read` runs after each read of the socket (to take what libpq queued meanwhile).
    PGresult* next_result(PGconn* conn, const std::function<void()>& after_read = {});
    /// Whether the request was sent again.
    bool resent() const { return resent_; }

private:
    void follow_up();

    PGcancel* token_;
    const PgCancelToken* own_ = nullptr;
    const std::atomic<bool>& requested_;
    std::optional<Clock::time_point> seen_;
    bool resent_ = false;
};

} // namespace tarvo_db_postgres::driver
