#pragma once

// The connection accounting of a local or dynamic forward: the permits of its connection
// limit and the guard that counts one open connection in the status.
// Threading: thread-safe.

#include "tarvo-core/tunnel/status.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvo_core::tunnel {

/// At most `limit` connections of a forward are handled at once; taking a permit never
/// waits.
class ConnectionLimit {
public:
    explicit ConnectionLimit(std::size_t limit)
        : limit_(limit)
    {
    }
    class Permit {
    public:
        explicit Permit(std::shared_ptr<ConnectionLimit> owner)
            : owner_(std::move(owner))
        {
        }
        Permit(Permit&&) noexcept = default;
        ~Permit()
        {
            if (owner_)
                owner_->in_use_.fetch_sub(1);
        }

    private:
        std::shared_ptr<ConnectionLimit> owner_; // shared by the listener and its connections
    };
    /// A permit, or none when all are taken.
    static std::optional<Permit> try_acquire(const std::shared_ptr<ConnectionLimit>& limit);

private:
    std::size_t limit_;
    std::atomic<std::size_t> in_use_ { 0 };
};

/// Counts one open connection: entering raises the forward's counter, writes it as the
/// status's `active` and raises `connections` (saturating); leaving lowers it (never below
/// 0) and writes it again. Both emit the status. The value written is the counter's value
/// at the moment the status lock is held, so late writes never show an older count.
class ActiveGuard {
public:
    static ActiveGuard enter(std::shared_ptr<std::atomic<std::uint32_t>> counter,
        StatusHandle status, std::shared_ptr<ssh::EventSink> sink);
    ActiveGuard(ActiveGuard&&) noexcept = default;
    ActiveGuard(const ActiveGuard&) = delete;
    ~ActiveGuard();

private:
    ActiveGuard(std::shared_ptr<std::atomic<std::uint32_t>> counter, StatusHandle status,
        std::shared_ptr<ssh::EventSink> sink);
    std::shared_ptr<std::atomic<std::uint32_t>> counter_; // one per forward
    StatusHandle status_;
    std::shared_ptr<ssh::EventSink> sink_; // co-owned with the session
};

} // namespace tarvo_core::tunnel
