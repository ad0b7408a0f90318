/*
 * Starts a shell on an SSH channel and carries its input, output and size changes between other
 * threads and the session's thread. start_shell() makes the channel requests in order, then hands
 * the channel to a TerminalPump job, whose step() takes queued input from the TerminalInbox,
 * writes it, gathers both output streams into a batch and emits that as events. The inbox is
 * shared: its mutex guards the queue, the size and the direct writer, while an atomic count of
 * unreleased output bytes tells the pump when to stop reading. Tickets carried by the output
 * events lower that count.
 */
#include "tarvo-core/ssh/terminal.hpp"

#include "tarvo-core/ssh/key_exchange.hpp"

#include <fmt/format.h>

namespace tarvo_core::ssh::terminal {

using events::LogLevel;
using tarvo_base::fail;
using tarvo_base::Result;

// Lives apart from the inbox because each ticket holds a share of it, so an event dropped after
// the inbox is gone can still lower the count. The handle is weak so that such late tickets do not
// prolong its life; when it no longer locks, the wake is skipped.
struct TerminalInbox::Backlog {
    std::atomic<std::size_t> bytes { 0 };
    std::atomic<bool> wake_when_taken { false };
    std::weak_ptr<SessionHandle> handle;
};

TerminalInbox::TerminalInbox(std::shared_ptr<SessionHandle> handle)
    : handle_(std::move(handle))
    , backlog_(std::make_shared<Backlog>())
{
    backlog_->handle = handle_;
}

bool TerminalInbox::output_held() const
{
    return backlog_->bytes.load(std::memory_order_acquire) >= output_backlog_limit;
}

bool TerminalInbox::output_taken_or_wake()
{
    if (backlog_->bytes.load(std::memory_order_acquire) == 0)
        return true;
    // Asked before looking again, so that a release in between still wakes the pump.
    backlog_->wake_when_taken.store(true, std::memory_order_release);
    // If this second look finds zero, the flag may stay set; the next ticket that empties the
    // count then clears it and causes one extra wake-up.
    return backlog_->bytes.load(std::memory_order_acquire) == 0;
}

std::shared_ptr<void> TerminalInbox::output_ticket(std::size_t bytes)
{
    backlog_->bytes.fetch_add(bytes, std::memory_order_acq_rel);
    // A shared_ptr built with a deleter runs it even for a null pointer, so the ticket needs no
    // object of its own: the deleter is the release.
    return std::shared_ptr<void>(nullptr, [backlog = backlog_, bytes](void*) {
        const std::size_t before = backlog->bytes.fetch_sub(bytes, std::memory_order_acq_rel);
        // True just for the release that crosses the limit downwards: with 4.5 MiB out, dropping a
        // 1 MiB ticket leaves 3.5 MiB and wakes the pump, while a further drop to 2.5 MiB does
        // not.
        const bool unheld = before >= output_backlog_limit && before - bytes < output_backlog_limit;
        const bool taken = before == bytes
            && backlog->wake_when_taken.exchange(false, std::memory_order_acq_rel);
        if (unheld || taken)
            if (auto handle = backlog->handle.lock())
                handle->wake();
    });
}

bool TerminalInbox::push_input(std::string bytes)
{
    {
        std::unique_lock lock(mutex_);
        // The limit counts chunks, not bytes. Room is made by take() on the pump's side, so a call
        // from the session's own thread with a full queue would wait on itself. Closing also ends
        // the wait, hence the check of closed_ after it.
        not_full_.wait(lock, [&] { return closed_ || input_.size() < command_queue_size; });
        if (closed_)
            return false;
        input_.push_back(std::move(bytes));
    }
    handle_->wake();
    return true;
}

bool TerminalInbox::try_push_input(std::string& bytes)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return true;
        // Written here only behind nothing: no input or size change waits for the pump. The
        // pump is still woken after it, as libssh's next poll must see the socket writable.
        bool written = false;
        // mutex_ stays held during the direct write. So set_direct(nullptr) cannot return while
        // the pump is being written through, and no other thread can queue input that this write
        // would overtake.
        if (direct_ && input_.empty() && !size_)
            if (auto engine = handle_->try_engine())
                written = direct_->write_now(bytes);
        if (!written) {
            if (input_.size() >= command_queue_size)
                return false;
            // The string is moved from only here, past the full check, so a caller that got false
            // can offer the same string again.
            input_.push_back(std::move(bytes));
        }
    }
    handle_->wake();
    return true;
}

void TerminalInbox::set_direct(DirectInput* direct)
{
    std::lock_guard lock(mutex_);
    direct_ = direct;
}

void TerminalInbox::set_size(PtySize size)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        size_ = size;
    }
    handle_->wake();
}

void TerminalInbox::close()
{
    // Discards queued input and releases blocked writers at once. The channel itself is left to
    // the pump: the wake leads it to a take() that returns false, on which it finishes.
    mark_ended();
    handle_->wake();
}

// Appends behind whatever `input` still holds, so older chunks stay in front, and leaves `size`
// alone when no new size was set. The queue is emptied whole, which is why every waiting
// push_input() is notified. After mark_ended() the result is false and no input is added.
bool TerminalInbox::take(std::deque<std::string>& input, std::optional<PtySize>& size)
{
    std::lock_guard lock(mutex_);
    while (!input_.empty()) {
        input.push_back(std::move(input_.front()));
        input_.pop_front();
    }
    if (size_)
        size = std::exchange(size_, std::nullopt);
    not_full_.notify_all();
    return !closed_;
}

void TerminalInbox::mark_ended()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    input_.clear();
    not_full_.notify_all();
}

std::vector<std::uint8_t> latin1_to_utf8(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(b);
        } else {
            // Values from 0x80 to 0xff need two bytes. For 0xe9, b >> 6 is 3 and gives 0xc3, and
            // the low six bits, 0x29, give 0xa9.
            out.push_back(static_cast<std::uint8_t>(0xc0 | (b >> 6)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (b & 0x3f)));
        }
    }
    return out;
}

Reply await_reply(Connection& connection, const std::function<int()>& request)
{
    // The limit starts anew with each call, so three requests in a row that get no answer can take
    // about 15 seconds together.
    const int rc = until_done(connection, request, Clock::now() + reply_limit);
    if (rc == SSH_OK)
        return Reply::Success;
    if (rc == SSH_AGAIN)
        return Reply::NoAnswer;
    return Reply::Failure;
}

namespace {

    /// Streams one shell channel: output out as batched events, input and resizes in.
    class TerminalPump final : public ChannelJob, public DirectInput {
    public:
        TerminalPump(ChannelPtr channel, const ShellOptions& options,
            std::shared_ptr<TerminalInbox> inbox, std::shared_ptr<EventSink> sink)
            : channel_(std::move(channel))
            , terminal_(options.terminal)
            , session_(options.session)
            , latin1_(options.latin1)
            , inbox_(std::move(inbox))
            , sink_(std::move(sink))
        {
            // Done in the body, once the members are initialised, because another thread may call
            // write_now() as soon as the inbox knows this object.
            inbox_->set_direct(this);
        }
        ~TerminalPump() override { inbox_->set_direct(nullptr); }
        TerminalPump(const TerminalPump&) = delete;
        TerminalPump& operator=(const TerminalPump&) = delete;

        // Another thread, holding the session's libssh state (this thread waits meanwhile).
        bool write_now(std::string_view bytes) override
        {
            // Anything in pending_ or input_ is older and must leave first. The window has to hold
            // the whole chunk, otherwise the chunk takes the way through the queue.
            if (done_ || !pending_.empty() || !input_.empty()
                || ssh_channel_window_size(channel_.get()) < bytes.size())
                return false;
            const int n = write_channel(
                channel_.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            if (n <= 0)
                return false;
            // What did not fit goes first on this thread.
            pending_.assign(bytes.substr(static_cast<std::size_t>(n)));
            // True even after a partial write: if 6 of 10 bytes went out, the other 4 are now in
            // pending_, and queueing the chunk again would send its start twice.
            return true;
        }

        bool step(Connection& connection, Clock::time_point now, int& timeout_ms) override
        {
            std::optional<PtySize> size;
            if (!inbox_->take(input_, size))
                return finish();
            if (size)
                ssh_channel_change_pty_size(
                    channel_.get(), static_cast<int>(size->columns), static_cast<int>(size->rows));
            write_input();
            char buf[65536];
            // While the UI is behind, the channel is left unread until it catches up.
            const bool held = inbox_->output_held();
            const std::size_t before = batch_.size();
            for (int is_stderr = 0; is_stderr < 2 && !held; ++is_stderr) {
                while (batch_.size() < output_flush_size) {
                    // Capped so that the batch never passes output_flush_size: with 230 KiB
                    // gathered, the next read asks for at most 26 KiB although the buffer holds
                    // 64.
                    const std::size_t room
                        = std::min(sizeof buf, output_flush_size - batch_.size());
                    const int n = ssh_channel_read_nonblocking(
                        channel_.get(), buf, static_cast<std::uint32_t>(room), is_stderr);
                    if (n <= 0)
                        break;
                    if (batch_.empty())
                        first_byte_ = now;
                    batch_.insert(batch_.end(), buf, buf + n);
                }
            }
            // Output after a quiet moment (a typed key's echo, a prompt) goes out at once, and so
            // does what follows it while the terminal keeps up and the burst is small (the rest
            // of an echo sent in two packets); other output is gathered into a batch.
            const bool read_some = batch_.size() > before;
            // Measured from the last flush to the batch's first byte, not to now: a byte read 8 ms
            // after the flush counts as following a quiet moment, one read 7 ms after it does not.
            const bool after_quiet = !batch_.empty() && first_byte_ - last_flush_ >= output_quiet;
            if (after_quiet)
                burst_ = 0;
            // output_taken_or_wake() comes last because a false answer also asks for a wake-up,
            // which is of use only while the burst is small enough to go out when the terminal
            // catches up.
            const bool keeping_up = !batch_.empty() && burst_ + batch_.size() <= output_burst_limit
                && inbox_->output_taken_or_wake();
            // A burst past the limit is gathered anyway, so its next packets can be read together.
            const bool gathering
                = read_some && !after_quiet && burst_ + batch_.size() > output_burst_limit;
            quiet_until_ = {};
            if (batch_.size() >= output_flush_size || after_quiet || keeping_up
                || (!batch_.empty() && now - first_byte_ >= output_flush_delay))
                flush(now);
            if (!batch_.empty()) {
                // A first byte read 3 ms ago leaves 5 ms. The cast cuts fractions, so the floor of
                // 1 ms below keeps a last half millisecond from becoming a zero timeout.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    first_byte_ + output_flush_delay - now);
                timeout_ms
                    = std::min<int>(timeout_ms, std::max<int>(1, static_cast<int>(left.count())));
            }
            // What the server sent was refused (an exit signal whose message is longer than
            // a packet may be, say): the channel will never close, but the server ended it.
            if (connection.refused())
                return finish(true);
            // Output may still wait unread in the channel, so its end is not examined yet. A
            // released ticket wakes the pump when the backlog falls below the limit.
            if (held)
                return true;
            if (ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get())) {
                // The end can be known while output is still buffered. A zero timeout asks for
                // another step at once, and the pump finishes only when neither stream has
                // anything left.
                if (ssh_channel_poll(channel_.get(), 0) > 0
                    || ssh_channel_poll(channel_.get(), 1) > 0) {
                    timeout_ms = 0;
                    return true;
                }
                // A channel also reads as closed once its connection is gone.
                return finish(ssh_is_connected(connection.session()) != 0);
            }
            if (ssh_channel_poll(channel_.get(), 0) > 0 || ssh_channel_poll(channel_.get(), 1) > 0)
                timeout_ms = 0;
            else if (gathering)
                quiet_until_ = batch_.empty()
                    ? now + output_gather_nap
                    : std::min(now + output_gather_nap, first_byte_ + output_flush_delay);
            if (!pending_.empty() || !input_.empty())
                timeout_ms = std::min(timeout_ms, 5);
            return true;
        }

        void abort() override
        {
            // Keys typed while the link stalled and never taken by the server are said lost,
            // not dropped without a word.
            std::optional<PtySize> size;
            // Fetches chunks pushed since the last step so that they are counted too; the result
            // does not matter, as the pump finishes either way.
            inbox_->take(input_, size);
            std::size_t unsent = pending_.size();
            for (const auto& bytes : input_)
                unsent += bytes.size();
            if (unsent > 0 && !done_)
                sink_->emit(event::ConnectLog { LogLevel::Warning, session_,
                    fmt::format("{} typed {} not sent: the connection ended before the server "
                                "took {}.",
                        unsent, unsent == 1 ? "byte was" : "bytes were",
                        unsent == 1 ? "it" : "them") });
            finish();
        }
        Clock::time_point quiet_until() const override { return quiet_until_; }

    private:
        // Sends until the input or the window runs out. With 25 bytes pending and a window of 10,
        // 10 are written and erased, and the other 15 stay at the front of pending_ for a later
        // step.
        void write_input()
        {
            while (!pending_.empty() || !input_.empty()) {
                if (pending_.empty()) {
                    pending_ = std::move(input_.front());
                    input_.pop_front();
                }
                const std::uint32_t window = ssh_channel_window_size(channel_.get());
                const std::size_t take = std::min<std::size_t>(pending_.size(), window);
                if (take == 0)
                    return;
                const int n = write_channel(
                    channel_.get(), pending_.data(), static_cast<std::uint32_t>(take));
                if (n <= 0)
                    return;
                pending_.erase(0, static_cast<std::size_t>(n));
            }
        }

        void flush(Clock::time_point now)
        {
            if (batch_.empty())
                return;
            last_flush_ = now;
            burst_ += batch_.size();
            std::vector<std::uint8_t> bytes = latin1_ ? latin1_to_utf8(batch_) : std::move(batch_);
            batch_.clear();
            // Counted after conversion, because Latin-1 text can double in size and the backlog
            // measures what the events really hold.
            auto ticket = inbox_->output_ticket(bytes.size());
            sink_->emit(event::TerminalOutput { terminal_, std::move(bytes), std::move(ticket) });
        }

        // Acts once and returns false so that step() can return its result directly. The order
        // matters: direct writing ends before the channel is reset, since write_now() uses it, and
        // the last batch is flushed before TerminalClosed, so no output follows the closing event.
        bool finish(bool shell_ended = false)
        {
            if (done_)
                return false;
            done_ = true;
            inbox_->set_direct(nullptr);
            flush(Clock::now());
            inbox_->mark_ended();
            if (ssh_channel_is_open(channel_.get()))
                ssh_channel_close(channel_.get());
            channel_.reset();
            sink_->emit(event::TerminalClosed { terminal_, shell_ended });
            return false;
        }

        ChannelPtr channel_;
        model::TerminalId terminal_;
        model::SessionId session_;
        bool latin1_;
        std::shared_ptr<TerminalInbox> inbox_;
        std::shared_ptr<EventSink> sink_; // co-owned with the session entry
        std::vector<std::uint8_t> batch_;
        Clock::time_point first_byte_;
        Clock::time_point last_flush_ {};
        std::size_t burst_ = 0; // handed on since the last quiet moment
        Clock::time_point quiet_until_ {};
        std::deque<std::string> input_;
        // The rest of the chunk being written; it goes out before anything in input_.
        std::string pending_;
        bool done_ = false;
    };

    void log(EventSink& sink, const model::SessionId& session, LogLevel level, std::string text)
    {
        sink.emit(event::ConnectLog { level, session, std::move(text) });
    }

} // namespace

Result<void, error::Error> start_shell(SessionContext& context, const ShellOptions& options,
    std::shared_ptr<TerminalInbox> inbox, std::shared_ptr<EventSink> sink)
{
    Connection& connection = context.connection;
    ssh_session session = connection.session();
    ChannelPtr channel(ssh_channel_new(session));
    if (!channel)
        return fail(error::Error::message("could not make a channel"));
    // On a timeout the result is still SSH_AGAIN, and the message is then worded here instead of
    // being taken from libssh.
    const int opened = until_done(
        connection, [&] { return ssh_channel_open_session(channel.get()); },
        Clock::now() + reply_limit);
    if (opened != SSH_OK)
        return fail(error::Error::message(opened == SSH_AGAIN
                ? std::string("the server did not open a channel in time")
                : std::string(ssh_get_error(session))));
    if (options.agent_forwarding) {
        // libssh sends this request without asking for a reply: only "sent" can be known. A
        // request that could not be sent means the connection broke: the start fails with it.
        const int forwarded = ssh_channel_request_auth_agent(channel.get());
        if (forwarded == SSH_ERROR)
            return fail(error::Error::message(ssh_get_error(session)));
        if (forwarded == SSH_OK)
            log(*sink, options.session, LogLevel::Info, "Agent forwarding enabled.");
        else
            log(*sink, options.session, LogLevel::Warning,
                "No answer to the agent forwarding request.");
    }
    // Sent before the shell request, because the variables are meant for the shell it starts. A
    // refusal is merely logged; a lost connection ends the start.
    for (const auto& var : options.env) {
        const Reply reply = await_reply(connection, [&] {
            return ssh_channel_request_env(channel.get(), var.name.c_str(), var.value.c_str());
        });
        if (reply == Reply::Failure)
            log(*sink, options.session, LogLevel::Warning,
                fmt::format(
                    "The server did not accept the environment variable {} (not in its AcceptEnv).",
                    var.name));
        else if (reply == Reply::NoAnswer)
            log(*sink, options.session, LogLevel::Warning,
                fmt::format("No answer to setting the environment variable {}.", var.name));
        if (!ssh_is_connected(session))
            return fail(error::Error::message(ssh_get_error(session)));
    }
    const Reply pty = await_reply(connection, [&] {
        return ssh_channel_request_pty_size(channel.get(), "xterm-256color",
            static_cast<int>(options.size.columns), static_cast<int>(options.size.rows));
    });
    // NoAnswer does not stop the start here or at the shell request below; an outright failure
    // does.
    if (pty == Reply::Failure)
        return fail(error::Error::message(
            fmt::format("the server refused the terminal: {}", ssh_get_error(session))));
    const Reply shell
        = await_reply(connection, [&] { return ssh_channel_request_shell(channel.get()); });
    if (shell == Reply::Failure)
        return fail(error::Error::message(
            fmt::format("the server refused the shell: {}", ssh_get_error(session))));
    // From here the pump owns the channel and reports the end through TerminalClosed. The failure
    // returns above create no pump, emit no such event and do not mark the inbox ended, so the
    // returned error is what tells the caller.
    context.jobs.push_back(std::make_unique<TerminalPump>(
        std::move(channel), options, std::move(inbox), std::move(sink)));
    return {};
}

} // namespace tarvo_core::ssh::terminal
