#pragma once

// A way for another thread to abandon a connect in flight. The caller that started the
// connect (a connection test, a connecting tab) trips it; the driver, while it connects,
// registers what stops its waits (shutting its sockets down), so that a connect waiting on a
// silent server ends at once rather than at its time-out. A driver that registers nothing
// still ends by its connect time-out, and its caller drops what it returns.
// Threading: thread-safe; actions run on the thread that trips, or at once on the thread
// that registers after the trip.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tarvo_db_core::connection {

class ConnectAbort {
public:
    /// Keeps an action registered while it lives.
    class Registration {
    public:
        Registration() = default;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        ~Registration();

    private:
        friend class ConnectAbort;
        Registration(std::weak_ptr<ConnectAbort> owner, std::uint64_t id);
        std::weak_ptr<ConnectAbort> owner_;
        std::uint64_t id_ = 0;
    };

    static std::shared_ptr<ConnectAbort> make();
    /// Runs every registered action once; actions registered later run as they register.
    void trip();
    bool tripped() const;
    /// Registers `action` until the registration is dropped; runs it now when already tripped.
    [[nodiscard]] Registration on_trip(std::function<void()> action);

private:
    ConnectAbort() = default;
    void forget(std::uint64_t id);

    std::weak_ptr<ConnectAbort> self_;
    mutable std::mutex lock_;
    bool tripped_ = false;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::function<void()>> actions_;
};

using ConnectAbortPtr = std::shared_ptr<ConnectAbort>;

/// The registration of `action` on `abort`, or none without one.
ConnectAbort::Registration on_abort(const ConnectAbortPtr& abort, std::function<void()> action);

} // namespace tarvo_db_core::connection
