#include "tarvo-core/sftp/channel_job.hpp"

#include "tarvo-core/sftp/pending.hpp"
#include "tarvo-core/ssh/key_exchange.hpp"
#include "tarvo-core/ssh/libssh.hpp"

#include <fmt/format.h>

namespace tarvo_core::sftp {

using ssh::Clock;
using ssh::error::Error;
using ssh::error::Sudo;
using ssh::error::SudoFailure;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    using Opened = Result<void, Error>;

    // Bounds of one step, so that other channels of the session get their turn.
    constexpr std::size_t READ_BUDGET = 4 * 1024 * 1024;
    constexpr std::size_t WRITE_BUDGET = 4 * 1024 * 1024;
    constexpr std::size_t READ_CHUNK = 64 * 1024;

    Error sudo_other(std::string text)
    {
        return Error { Sudo { SudoFailure::Other, std::move(text) } };
    }

    class SftpChannelJob final : public ssh::ChannelJob {
    public:
        SftpChannelJob(std::shared_ptr<Engine> engine, ChannelPlan plan,
            std::shared_ptr<Pending<Opened>> opened)
            : engine_(std::move(engine))
            , plan_(std::move(plan))
            , opened_(std::move(opened))
        {
        }

        bool step(ssh::Connection& connection, Clock::time_point now, int& timeout_ms) override
        {
            switch (state_) {
            case State::New:
                return begin(connection, now);
            case State::Opening:
                return open(connection, now, timeout_ms);
            case State::Requesting:
                return request(connection, now, timeout_ms);
            case State::Feeding:
                return feed(now, timeout_ms);
            case State::Marker:
                return marker(now, timeout_ms);
            case State::Running:
                return run(now, timeout_ms);
            }
            return false;
        }

        void abort() override
        {
            finish_opening(fail(Error::not_connected()));
            engine_->end_with_connection("the SSH connection was lost");
            channel_.reset();
        }

    private:
        enum class State { New, Opening, Requesting, Feeding, Marker, Running };

        bool begin(ssh::Connection& connection, Clock::time_point now)
        {
            channel_.reset(ssh_channel_new(connection.session()));
            if (!channel_)
                return opening_failed(Error::message("could not make a channel"));
            deadline_ = now + plan_.reply_limit;
            state_ = State::Opening;
            return true;
        }

        bool open(ssh::Connection& connection, Clock::time_point now, int& timeout_ms)
        {
            const int rc = ssh_channel_open_session(channel_.get());
            if (rc == SSH_AGAIN)
                return wait_until(now, timeout_ms, "the server did not open a channel in time");
            if (rc != SSH_OK)
                return opening_failed(Error::message(ssh_get_error(connection.session())));
            state_ = State::Requesting;
            deadline_ = now + (plan_.command.empty() ? plan_.reply_limit : plan_.marker_limit);
            timeout_ms = 0;
            return true;
        }

        bool request(ssh::Connection& connection, Clock::time_point now, int& timeout_ms)
        {
            const bool subsystem = plan_.command.empty();
            const int rc = subsystem
                ? ssh_channel_request_subsystem(channel_.get(), "sftp")
                : ssh_channel_request_exec(channel_.get(), plan_.command.c_str());
            if (rc == SSH_AGAIN) {
                if (subsystem && now >= deadline_)
                    return opening_failed(Error::message("This server doesn't offer SFTP."));
                return wait_until(now, timeout_ms, "the server did not start the command in time");
            }
            if (rc != SSH_OK)
                return opening_failed(subsystem
                        ? Error::message("This server doesn't offer SFTP.")
                        : Error::message(ssh_get_error(connection.session())));
            timeout_ms = 0;
            if (plan_.secret_input) {
                state_ = State::Feeding;
                return true;
            }
            return after_input(now);
        }

        bool feed(Clock::time_point now, int& timeout_ms)
        {
            tarvo_base::SecretString& secret = *plan_.secret_input;
            while (fed_ < secret.size()) {
                if (!ssh_channel_is_open(channel_.get()) || ssh_channel_is_closed(channel_.get())) {
                    plan_.secret_input.reset();
                    return opening_failed(Error::message("failed to write whole buffer"));
                }
                const std::size_t take = std::min<std::size_t>(
                    secret.size() - fed_, ssh_channel_window_size(channel_.get()));
                if (take == 0) {
                    timeout_ms = std::min(timeout_ms, 5);
                    return true;
                }
                const int n = ssh::write_channel(
                    channel_.get(), secret.c_str() + fed_, static_cast<std::uint32_t>(take));
                if (n == SSH_ERROR) {
                    plan_.secret_input.reset();
                    return opening_failed(Error::message("failed to write whole buffer"));
                }
                if (n <= 0) {
                    timeout_ms = std::min(timeout_ms, 5);
                    return true;
                }
                fed_ += static_cast<std::size_t>(n);
            }
            plan_.secret_input.reset(); // wipes it
            return after_input(now);
        }

        bool after_input(Clock::time_point now)
        {
            if (plan_.ready_marker.empty())
                return start_running();
            state_ = State::Marker;
            deadline_ = now + plan_.marker_limit;
            return true;
        }

        bool marker(Clock::time_point now, int& timeout_ms)
        {
            discard_stderr();
            char c = 0;
            for (;;) {
                const int n = ssh_channel_read_nonblocking(channel_.get(), &c, 1, 0);
                if (n < 0) // SSH_ERROR, or SSH_EOF at the end of the output
                    return opening_failed(sudo_other("sudo closed the channel"));
                if (n == 0) {
                    if (ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get()))
                        return opening_failed(sudo_other("sudo closed the channel"));
                    break;
                }
                if (++searched_ > MARKER_SEARCH_LIMIT)
                    return opening_failed(sudo_other("no ready marker from the server"));
                if (c != '\n') {
                    line_.push_back(c);
                    continue;
                }
                if (!line_.empty() && line_.back() == '\r')
                    line_.pop_back();
                if (line_ == plan_.ready_marker)
                    return start_running();
                line_.clear();
            }
            if (now >= deadline_)
                return opening_failed(sudo_other("timed out starting sftp-server via sudo"));
            return wait_until(now, timeout_ms, nullptr);
        }

        bool start_running()
        {
            state_ = State::Running;
            finish_opening({});
            return true;
        }

        bool run(Clock::time_point now, int& timeout_ms)
        {
            if (engine_->close_requested()) {
                if (ssh_channel_is_open(channel_.get()))
                    ssh_channel_close(channel_.get());
                engine_->end("");
                channel_.reset();
                return false;
            }
            if (!write_out())
                return ended("the SSH channel failed while sending");
            bool buffered = false; // more is waiting than one step takes
            if (!read_in(buffered))
                return ended("the SSH channel failed while receiving");
            // Each empty check costs the session a poll of its socket, so the error output
            // (sftp-server writes little or nothing there) is drained only now and then.
            if (now - stderr_checked_ >= std::chrono::milliseconds(100)) {
                discard_stderr();
                stderr_checked_ = now;
            }
            if (!buffered
                && (ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get())))
                return ended("");
            if (engine_->ended()) {
                if (ssh_channel_is_open(channel_.get()))
                    ssh_channel_close(channel_.get());
                channel_.reset();
                return false;
            }
            if (auto next = engine_->expire(now)) {
                const auto left
                    = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count();
                timeout_ms = std::min<int>(timeout_ms, static_cast<int>(std::max<long>(1, left)));
            }
            if (buffered)
                timeout_ms = 0;
            else if (out_pos_ < out_.size() && ssh_channel_window_size(channel_.get()) > 0)
                timeout_ms = 0;
            return true;
        }

        bool write_out()
        {
            if (out_pos_ == out_.size()) {
                out_.clear();
                out_pos_ = 0;
                engine_->take_outbound(out_);
            }
            std::size_t sent = 0;
            while (out_pos_ < out_.size() && sent < WRITE_BUDGET) {
                const std::size_t take = std::min<std::size_t>(
                    out_.size() - out_pos_, ssh_channel_window_size(channel_.get()));
                if (take == 0)
                    break;
                const int n = ssh::write_channel(
                    channel_.get(), out_.data() + out_pos_, static_cast<std::uint32_t>(take));
                if (n == SSH_ERROR)
                    return false;
                if (n <= 0) // nothing taken now (SSH_AGAIN during a key exchange)
                    break;
                out_pos_ += static_cast<std::size_t>(n);
                sent += static_cast<std::size_t>(n);
                if (out_pos_ == out_.size()) {
                    out_.clear();
                    out_pos_ = 0;
                    engine_->take_outbound(out_);
                }
            }
            return true;
        }

        /// Reads until nothing is left (one last call that finds nothing, which also takes in
        /// what arrived meanwhile) or the step's budget is used (`more` then).
        bool read_in(bool& more)
        {
            std::size_t got = 0;
            while (!engine_->ended()) {
                if (got >= READ_BUDGET) {
                    more = true;
                    break;
                }
                const int n = ssh_channel_read_nonblocking(
                    channel_.get(), buffer_, static_cast<std::uint32_t>(sizeof buffer_), 0);
                if (n == SSH_ERROR)
                    return false;
                if (n <= 0)
                    break;
                engine_->receive(std::string_view(buffer_, static_cast<std::size_t>(n)));
                got += static_cast<std::size_t>(n);
            }
            return true;
        }

        void discard_stderr()
        {
            for (int i = 0; i < 16; ++i)
                if (ssh_channel_read_nonblocking(
                        channel_.get(), buffer_, static_cast<std::uint32_t>(sizeof buffer_), 1)
                    <= 0)
                    return;
        }

        bool ended(std::string why)
        {
            engine_->end(std::move(why));
            if (ssh_channel_is_open(channel_.get()))
                ssh_channel_close(channel_.get());
            channel_.reset();
            return false;
        }

        bool wait_until(Clock::time_point now, int& timeout_ms, const char* late)
        {
            if (now >= deadline_ && late)
                return opening_failed(Error::message(late));
            // libssh counts a channel that is still opening as closed.
            if (state_ != State::Opening && ssh_channel_is_closed(channel_.get()))
                return opening_failed(plan_.command.empty()
                        ? Error::message("This server doesn't offer SFTP.")
                        : sudo_other("sudo closed the channel"));
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
            timeout_ms = std::min<int>(timeout_ms, static_cast<int>(std::max<long>(1, left)));
            return true;
        }

        bool opening_failed(Error error)
        {
            finish_opening(fail(std::move(error)));
            engine_->end("the channel could not be started");
            if (channel_ && ssh_channel_is_open(channel_.get()))
                ssh_channel_close(channel_.get());
            channel_.reset();
            return false;
        }

        void finish_opening(Opened outcome)
        {
            if (opened_)
                std::exchange(opened_, nullptr)->set(std::move(outcome));
        }

        std::shared_ptr<Engine> engine_; // co-owned with the SftpSession handles
        ChannelPlan plan_;
        std::shared_ptr<Pending<Opened>> opened_;
        ssh::ChannelPtr channel_;
        State state_ = State::New;
        Clock::time_point deadline_ {};
        Clock::time_point stderr_checked_ {};
        std::size_t fed_ = 0;
        std::size_t searched_ = 0;
        std::string line_;
        std::string out_;
        std::size_t out_pos_ = 0;
        char buffer_[READ_CHUNK];
    };

} // namespace

asio::awaitable<Result<void, Error>> start_channel(
    const std::shared_ptr<ssh::SessionHandle>& handle, const std::shared_ptr<Engine>& engine,
    ChannelPlan& plan)
{
    auto opened = std::make_shared<Pending<Opened>>();
    std::weak_ptr<ssh::SessionHandle> weak = handle;
    engine->set_wake([weak] {
        if (auto live = weak.lock())
            live->wake();
    });
    // std::function needs a copyable task: the plan travels behind a shared pointer.
    auto shared_plan = std::make_shared<ChannelPlan>(std::move(plan));
    const bool posted = handle->post([engine, shared_plan, opened](ssh::SessionContext& context) {
        if (!context.connection.alive()) {
            opened->set(fail(Error::not_connected()));
            engine->end_with_connection("the SSH connection was lost");
            return;
        }
        context.jobs.push_back(
            std::make_unique<SftpChannelJob>(engine, std::move(*shared_plan), opened));
    });
    if (!posted) {
        engine->end_with_connection("the SSH connection was lost");
        co_return fail(Error::not_connected());
    }
    co_return co_await opened->wait();
}

} // namespace tarvo_core::sftp
