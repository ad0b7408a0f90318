/*
 * Runs a command on a new SSH channel and hands its output back to a blocked caller. The caller
 * posts a task to the session, which opens the channel, starts the command and queues an
 * `ExecJob`; the job's `step` then moves the data until the command ends or the deadline passes.
 * The result returns through a shared promise, which must be set exactly once on every path.
 */
#include "tarvo-core/ssh/exec.hpp"

#include "tarvo-core/ssh/key_exchange.hpp"

#include <fmt/format.h>

#include <future>

namespace tarvo_core::ssh::exec {

using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    using Promise = std::promise<Result<ExecOutput, error::Error>>;

    // Owns the channel from the moment the command has started. `channel_` also marks whether the
    // job is still unanswered: every path that sets the promise resets the channel too.
    class ExecJob final : public ChannelJob {
    public:
        ExecJob(ChannelPtr channel, std::shared_ptr<Promise> promise, Clock::time_point deadline,
            std::chrono::milliseconds limit, tarvo_base::SecretString stdin_bytes, bool send_stdin)
            : channel_(std::move(channel))
            , promise_(std::move(promise))
            , deadline_(deadline)
            , limit_(limit)
            , stdin_(std::move(stdin_bytes))
            , send_stdin_(send_stdin)
        {
        }

        // Does one round of non-blocking work. Returning true keeps the job going; false means the
        // promise is set and the channel is gone, so the job must not be stepped again.
        bool step(Connection&, Clock::time_point now, int& timeout_ms) override
        {
            if (send_stdin_)
                write_stdin();
            char buf[exec_read_size];
            for (int is_stderr = 0; is_stderr < 2; ++is_stderr) {
                std::string& out = is_stderr ? output_.stderr_text : output_.stdout_text;
                // The cap limits one step to 64 * 4096 bytes (256 KiB) per stream, so endless
                // output cannot keep the step from reaching its deadline check.
                for (int i = 0; i < 64; ++i) {
                    const int n
                        = ssh_channel_read_nonblocking(channel_.get(), buf, sizeof buf, is_stderr);
                    if (n <= 0)
                        break;
                    // Output beyond the limit is still read but dropped, so that the command does
                    // not stall on a full channel window. With 65000 bytes kept and 4096 read, 536
                    // are appended; at the limit, 0.
                    const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n),
                        exec_keep_limit - std::min(exec_keep_limit, out.size()));
                    out.append(buf, keep);
                }
            }
            const bool drained = ssh_channel_poll(channel_.get(), 0) <= 0
                && ssh_channel_poll(channel_.get(), 1) <= 0;
            // The exit status comes between the server's EOF and its close.
            const bool ended = ssh_channel_is_closed(channel_.get())
                || (ssh_channel_is_eof(channel_.get())
                    && ssh_channel_get_exit_status(channel_.get()) >= 0);
            // Waits for both conditions, because output may still be buffered when the channel has
            // already ended. This test precedes the deadline test, so a finished command is
            // reported even if its time has just run out.
            if (ended && drained) {
                const int status = ssh_channel_get_exit_status(channel_.get());
                // A negative status means that none was received, and `exit_status` then stays
                // empty.
                if (status >= 0)
                    output_.exit_status = status;
                promise_->set_value(std::move(output_));
                close();
                return false;
            }
            if (now >= deadline_) {
                promise_->set_value(
                    fail(error::Error::message(fmt::format("exec timed out after {}s",
                        std::chrono::duration_cast<std::chrono::seconds>(limit_).count()))));
                close();
                return false;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
            // Only ever shortens the wait the caller proposed, so that the step after the deadline
            // is not late. The minimum of 1 ms avoids a zero wait when less than a millisecond is
            // left.
            timeout_ms = std::min<int>(timeout_ms, static_cast<int>(std::max<long>(1, left)));
            // Data is still waiting, so the next step should follow without a pause.
            if (!drained)
                timeout_ms = 0;
            return true;
        }

        void abort() override
        {
            // After a finished `step` the channel is null, which keeps the promise from being set
            // a second time; that would throw.
            if (channel_) {
                promise_->set_value(fail(error::Error::not_connected()));
                channel_.reset();
            }
        }

    private:
        void write_stdin()
        {
            // Sends no more than the remote window allows and returns when it is full; `written_`
            // lets the next step resume there. An empty input skips the loop and sends EOF at
            // once.
            while (written_ < stdin_.size()) {
                const std::size_t take = std::min<std::size_t>(
                    stdin_.size() - written_, ssh_channel_window_size(channel_.get()));
                if (take == 0)
                    return;
                const int n = write_channel(
                    channel_.get(), stdin_.c_str() + written_, static_cast<std::uint32_t>(take));
                if (n <= 0)
                    return;
                written_ += static_cast<std::size_t>(n);
            }
            stdin_.clear(); // wipes it
            // EOF tells the command that its input is complete; without it, a command that reads
            // to the end would wait until the deadline.
            ssh_channel_send_eof(channel_.get());
            send_stdin_ = false;
        }

        void close()
        {
            if (ssh_channel_is_open(channel_.get()))
                ssh_channel_close(channel_.get());
            channel_.reset();
        }

        ChannelPtr channel_;
        std::shared_ptr<Promise> promise_;
        Clock::time_point deadline_;
        std::chrono::milliseconds limit_;
        tarvo_base::SecretString stdin_;
        std::size_t written_ = 0;
        bool send_stdin_;
        ExecOutput output_;
    };

} // namespace

Result<ExecOutput, error::Error> exec_with_stdin_capture(
    const std::shared_ptr<SessionHandle>& handle, const std::string& command,
    const std::optional<std::string>& stdin_bytes, std::chrono::milliseconds limit)
{
    std::optional<tarvo_base::SecretString> input;
    if (stdin_bytes)
        input.emplace(*stdin_bytes);
    return exec_with_secret_stdin_capture(handle, command, input, limit);
}

Result<ExecOutput, error::Error> exec_with_secret_stdin_capture(
    const std::shared_ptr<SessionHandle>& handle, const std::string& command,
    const std::optional<tarvo_base::SecretString>& stdin_secret, std::chrono::milliseconds limit)
{
    // Shared so the copyable task carries one wiping copy, not plain strings.
    auto input = std::make_shared<tarvo_base::SecretString>(
        stdin_secret ? *stdin_secret : tarvo_base::SecretString());
    const bool send_stdin = stdin_secret.has_value();
    // Shared between the task, the job and this call, so a late answer still has a valid promise
    // to set after the caller has given up waiting.
    auto promise = std::make_shared<Promise>();
    auto future = promise->get_future();
    // Fixed before posting, so time spent in the queue and opening the channel counts against
    // `limit` as well.
    const auto deadline = Clock::now() + limit;
    const bool posted = handle->post([=](SessionContext& context) {
        Connection& connection = context.connection;
        if (!connection.alive()) {
            promise->set_value(fail(error::Error::not_connected()));
            return;
        }
        ChannelPtr channel(ssh_channel_new(connection.session()));
        if (!channel) {
            promise->set_value(fail(error::Error::message("could not make a channel")));
            return;
        }
        int rc = until_done(
            connection, [&] { return ssh_channel_open_session(channel.get()); }, deadline);
        if (rc == SSH_OK)
            rc = until_done(
                connection,
                [&] { return ssh_channel_request_exec(channel.get(), command.c_str()); }, deadline);
        // `SSH_AGAIN` at this point means that the deadline passed while the channel or the
        // command was still being set up.
        if (rc == SSH_AGAIN) {
            promise->set_value(fail(error::Error::message(fmt::format("exec timed out after {}s",
                std::chrono::duration_cast<std::chrono::seconds>(limit).count()))));
            return;
        }
        if (rc != SSH_OK) {
            promise->set_value(fail(error::Error::message(ssh_get_error(connection.session()))));
            return;
        }
        // From here the job has to answer the promise. The secret is moved out of the shared
        // holder, which works in this non-mutable lambda because only the pointer is const.
        context.jobs.push_back(std::make_unique<ExecJob>(
            std::move(channel), promise, deadline, limit, std::move(*input), send_stdin));
    });
    // Without a posted task nobody would set the promise, so the call must not go on to wait.
    if (!posted)
        return fail(error::Error::not_connected());
    // The owner answers by the deadline; the margin covers a busy owner thread.
    if (future.wait_until(deadline + std::chrono::seconds(5)) != std::future_status::ready)
        return fail(error::Error::message(fmt::format("exec timed out after {}s",
            std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
    return future.get();
}

} // namespace tarvo_core::ssh::exec
