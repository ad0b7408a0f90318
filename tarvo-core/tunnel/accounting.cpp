/*
 * Keeps two counts for a forward: connections being handled, checked against the limit, and
 * connections open, shown in its status. Both are raised on entry and lowered by a destructor, so
 * an early return cannot leak a count.
 */
#include "tarvo-core/tunnel/accounting.hpp"

#include <limits>

namespace tarvo_core::tunnel {

std::optional<ConnectionLimit::Permit> ConnectionLimit::try_acquire(
    const std::shared_ptr<ConnectionLimit>& limit)
{
    // fetch_add returns the count before this call. With a limit of 2, callers that see 0 and 1
    // get permits; one that sees 2 takes back its own increment.
    if (limit->in_use_.fetch_add(1) >= limit->limit_) {
        limit->in_use_.fetch_sub(1);
        return std::nullopt;
    }
    return Permit(limit);
}

ActiveGuard::ActiveGuard(std::shared_ptr<std::atomic<std::uint32_t>> counter, StatusHandle status,
    std::shared_ptr<ssh::EventSink> sink)
    : counter_(std::move(counter))
    , status_(std::move(status))
    , sink_(std::move(sink))
{
}

ActiveGuard ActiveGuard::enter(std::shared_ptr<std::atomic<std::uint32_t>> counter,
    StatusHandle status, std::shared_ptr<ssh::EventSink> sink)
{
    counter->fetch_add(1);
    status->publish(*sink, [&](TunnelStatus& s) {
        s.active = counter->load();
        if (s.connections != std::numeric_limits<std::uint32_t>::max())
            ++s.connections;
    });
    return ActiveGuard(std::move(counter), std::move(status), std::move(sink));
}

ActiveGuard::~ActiveGuard()
{
    // A moved-from guard has no counter left and must not count the connection out twice.
    if (!counter_)
        return;
    std::uint32_t previous = counter_->load();
    // A failed exchange reloads previous, so the zero test is repeated on the fresh value.
    while (previous != 0 && !counter_->compare_exchange_weak(previous, previous - 1)) { }
    status_->publish(*sink_, [this](TunnelStatus& s) { s.active = counter_->load(); });
}

} // namespace tarvo_core::tunnel
