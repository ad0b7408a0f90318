// The result wait that follows up a cancel the server may have dropped.

#include "db/postgres/driver/cancel_watch.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <poll.h>

namespace tarvo_db_postgres::driver {

namespace {

    // A wait step: short enough that a lost cancel is followed up promptly, long enough to
    // cost nothing while a statement runs.
    constexpr int step_ms = 50;

} // namespace

CancelWatch::CancelWatch(PGcancel* token, const std::atomic<bool>& requested)
    : token_(token)
    , requested_(requested)
{
}

CancelWatch::CancelWatch(const PgCancelToken& token, const std::atomic<bool>& requested)
    : token_(token.token)
    , own_(&token)
    , requested_(requested)
{
}

void CancelWatch::follow_up()
{
    if (resent_ || !requested())
        return;
    const auto now = Clock::now();
    if (!seen_) {
        seen_ = now;
        return;
    }
    if (now - *seen_ < resend_after)
        return;
    resent_ = true;
    if (own_) {
        // A failure is logged by the request itself.
        (void)send_cancel_request(*own_);
        return;
    }
    char err[256] = {};
    if (!token_ || !PQcancel(token_, err, sizeof err))
        spdlog::warn("[tarvo_db_postgres::driver] [CANCEL] Cancel request sent again failed: {}",
            token_ ? err : "no cancel token");
}

PGresult* CancelWatch::next_result(PGconn* conn, const std::function<void()>& after_read)
{
    follow_up();
    while (PQisBusy(conn)) {
        pollfd p { PQsocket(conn), POLLIN, 0 };
        if (p.fd < 0)
            break;
        const int n = ::poll(&p, 1, step_ms);
        if (n < 0 && errno != EINTR)
            break;
        // A failed read leaves the error for PQgetResult to report.
        if (n > 0 && !PQconsumeInput(conn))
            break;
        // What PQisBusy parsed of the earlier reads may have queued notifications.
        if (after_read)
            after_read();
        follow_up();
    }
    return PQgetResult(conn);
}

} // namespace tarvo_db_postgres::driver
