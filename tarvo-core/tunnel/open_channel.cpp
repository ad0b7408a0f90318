#include "tarvo-core/tunnel/open_channel.hpp"

#include "tarvo-core/tunnel/status.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace tarvo_core::tunnel {

using ssh::Clock;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    constexpr const char* CLOSED_TEXT = "the SSH connection is closed";

    struct OpenWaiter {
        explicit OpenWaiter(asio::any_io_executor executor)
            : done_signal(std::move(executor))
        {
        }
        std::mutex mutex;
        bool done = false;
        bool timed_out = false;
        OpenChannel channel;
        std::string error;
        Signal done_signal;
        std::atomic<bool> abandoned { false };

        void finish(OpenChannel opened, std::string text, bool timeout)
        {
            {
                std::lock_guard lock(mutex);
                if (done)
                    return;
                done = true;
                channel = std::move(opened);
                error = std::move(text);
                timed_out = timeout;
            }
            done_signal.raise();
        }
    };

    /// One opening on the owner thread; once the server confirms, the job pumps the channel.
    /// An opening given up (time limit, or nobody waits any more) still waits for the
    /// server's answer, up to a minute, and closes what it opened.
    class OpenJob final : public ssh::ChannelJob {
    public:
        OpenJob(std::shared_ptr<OpenWaiter> waiter, std::shared_ptr<ssh::SessionHandle> handle,
            std::string host, std::uint32_t port, std::string originator,
            std::uint32_t originator_port)
            : waiter_(std::move(waiter))
            , handle_(std::move(handle))
            , host_(std::move(host))
            , port_(port)
            , originator_(std::move(originator))
            , originator_port_(originator_port)
        {
        }

        bool step(ssh::Connection& connection, Clock::time_point now, int& timeout_ms) override
        {
            if (pump_)
                return pump_->step(connection, now, timeout_ms);
            ssh_session session = connection.session();
            if (!channel_) {
                if (waiter_->abandoned)
                    return false;
                channel_.reset(ssh_channel_new(session));
                if (!channel_) {
                    waiter_->finish({}, ssh_get_error(session), false);
                    return false;
                }
                limit_ = timing().channel_open;
                deadline_ = now + limit_;
            }
            const int rc = ssh_channel_open_forward(channel_.get(), host_.c_str(),
                static_cast<int>(port_), originator_.c_str(), static_cast<int>(originator_port_));
            if (rc == SSH_OK) {
                if (given_up_ || waiter_->abandoned) {
                    ssh_channel_close(channel_.get());
                    return false;
                }
                auto [job, opened]
                    = start_channel_pump(std::move(channel_), handle_, timing().backlog_cap);
                pump_ = std::move(job);
                waiter_->finish(std::move(opened), {}, false);
                return pump_->step(connection, now, timeout_ms);
            }
            if (rc == SSH_ERROR) {
                waiter_->finish({}, ssh_get_error(session), false);
                return false;
            }
            if (!given_up_ && (now >= deadline_ || waiter_->abandoned)) {
                given_up_ = true;
                const auto seconds
                    = std::chrono::duration_cast<std::chrono::duration<double>>(limit_).count();
                waiter_->finish({}, fmt::format("channel open timed out after {}s", seconds), true);
                deadline_ = now + std::chrono::seconds(60);
            } else if (given_up_ && now >= deadline_) {
                return false;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
            timeout_ms = std::min<int>(timeout_ms, static_cast<int>(std::max<long>(left, 1)));
            return true;
        }

        void abort() override
        {
            if (pump_)
                pump_->abort();
            else
                waiter_->finish({}, CLOSED_TEXT, false);
        }

    private:
        std::shared_ptr<OpenWaiter> waiter_;
        std::shared_ptr<ssh::SessionHandle> handle_; // co-owned with the session entry
        std::string host_;
        std::uint32_t port_;
        std::string originator_;
        std::uint32_t originator_port_;
        ssh::ChannelPtr channel_;
        std::unique_ptr<ssh::ChannelJob> pump_;
        std::chrono::milliseconds limit_ {};
        Clock::time_point deadline_;
        bool given_up_ = false;
    };

} // namespace

asio::awaitable<Result<OpenChannel, std::string>> open_channel_once(
    const std::shared_ptr<ssh::SessionHandle>& handle, const std::string& host, std::uint32_t port,
    const std::string& originator, std::uint32_t originator_port, bool* timed_out)
{
    auto waiter = std::make_shared<OpenWaiter>(co_await asio::this_coro::executor);
    auto job = std::make_shared<std::unique_ptr<ssh::ChannelJob>>(
        std::make_unique<OpenJob>(waiter, handle, host, port, originator, originator_port));
    if (!handle->post(
            [job](ssh::SessionContext& context) { context.jobs.push_back(std::move(*job)); }))
        co_return fail(std::string(CLOSED_TEXT));
    // A wait given up (the connection's task was stopped) abandons the request.
    struct Abandon {
        OpenWaiter& waiter;
        ~Abandon()
        {
            std::lock_guard lock(waiter.mutex);
            waiter.abandoned = true;
        }
    } abandon { *waiter };
    for (;;) {
        {
            std::lock_guard lock(waiter->mutex);
            if (waiter->done) {
                if (timed_out)
                    *timed_out = waiter->timed_out;
                if (waiter->channel)
                    co_return std::move(waiter->channel);
                co_return fail(waiter->error);
            }
        }
        if (!co_await waiter->done_signal.wait())
            co_return fail(std::string("cancelled"));
    }
}

asio::awaitable<Result<OpenChannel, std::string>> open_channel_with_retry(
    const std::shared_ptr<ssh::SessionHandle>& handle, const std::string& host, std::uint32_t port,
    const std::string& originator, std::uint32_t originator_port)
{
    bool timed_out = false;
    auto first
        = co_await open_channel_once(handle, host, port, originator, originator_port, &timed_out);
    if (first || handle->closed())
        co_return first;
    asio::steady_timer pause(co_await asio::this_coro::executor, timing().open_retry_pause);
    auto [error] = co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (error)
        co_return first;
    auto second
        = co_await open_channel_once(handle, host, port, originator, originator_port, &timed_out);
    if (!second && timed_out)
        co_return fail(second.error() + " (retry)");
    co_return second;
}

} // namespace tarvo_core::tunnel
