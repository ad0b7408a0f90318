#pragma once

// Cancel for a connection whose statements are HTTP requests: the connection's client watches
// one flag (`tarvo_base::http::Options::abort`, or a request's own abort argument), each
// statement runs inside a `Statement` scope that clears the flag as it begins, and a cancel or a
// sever sets it while a statement runs. The request in flight then stops within about a second,
// its socket closed, and the statement answers "cancelled". A cancel with no statement running
// stops nothing and is no error.
// Threading: thread-safe; scopes live on the connection's thread, cancels come from any thread.

#include "db/core/core/companions.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace tarvo_db_core::connection {

class RequestStop {
public:
    /// Over `flag` when one is given (a connect's own abort flag, so that one flag serves the
    /// connect and the statements after it), else over a flag of its own.
    static std::shared_ptr<RequestStop> make(std::shared_ptr<std::atomic<bool>> flag = {});

    /// The flag the connection's requests watch.
    std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

    /// A statement in flight: the outermost scope clears the flag and the last cancel's mark as
    /// it begins, and the flag again as it ends.
    class Statement {
    public:
        explicit Statement(std::shared_ptr<RequestStop> stop);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        /// Whether a cancel stopped this statement's requests.
        bool stopped() const { return stop_->flag_->load(); }

    private:
        std::shared_ptr<RequestStop> stop_;
    };

    /// Sets the flag when a statement runs.
    void cancel();
    /// The last cancel found a statement running (until the next statement begins).
    bool cancelled() const { return cancelled_.load(); }

private:
    explicit RequestStop(std::shared_ptr<std::atomic<bool>> flag)
        : flag_(std::move(flag))
    {
    }

    std::shared_ptr<std::atomic<bool>> flag_;
    mutable std::mutex lock_;
    int running_ = 0;
    std::atomic<bool> cancelled_ { false };
};

/// The cancel handle of a connection stopped by a `RequestStop`: `cancel` and `sever` both stop
/// the request in flight.
class RequestStopHandle final : public core::QueryCancelHandle {
public:
    explicit RequestStopHandle(std::shared_ptr<RequestStop> stop)
        : stop_(std::move(stop))
    {
    }
    core::DbResult<void> cancel() override
    {
        stop_->cancel();
        return {};
    }
    bool is_cancelled() const override { return stop_->cancelled(); }
    void sever() override { stop_->cancel(); }

private:
    std::shared_ptr<RequestStop> stop_;
};

} // namespace tarvo_db_core::connection
