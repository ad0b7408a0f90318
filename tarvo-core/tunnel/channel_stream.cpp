/*
 * Carries one SSH channel between the thread that owns the session and a coroutine on an asio
 * executor. The pump's step moves bytes between the channel and two queues; the stream's read_some
 * and write_some work on the other ends. Both halves share a ChannelLink, whose mutex guards
 * queues and flags. Signals wake the coroutine, and the session handle's wake rouses the pump.
 * While the reader waits with nothing in hand, the pump may send straight to the local socket.
 * start_channel_pump makes both halves; the OpenChannel must then be wrapped as a stream before it
 * can be used.
 */
#include "tarvo-core/tunnel/channel_stream.hpp"

#include "tarvo-core/ssh/key_exchange.hpp"
#include "tarvo-core/tunnel/status.hpp"

#include <libssh/callbacks.h>

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <string>
#include <sys/socket.h>

namespace tarvo_core::tunnel {

using ssh::Clock;

// The state shared by pump and stream, kept alive by whichever half lasts longer. Apart from the
// atomic counter, fields that change after construction are read and written under the mutex.
class ChannelLink {
public:
    ChannelLink(std::shared_ptr<ssh::SessionHandle> handle, std::size_t cap)
        : handle_(std::move(handle))
        , cap_(cap)
    {
    }

    std::shared_ptr<ssh::SessionHandle> handle_; // co-owned with the session entry, to wake it
    std::mutex mutex;
    std::size_t cap_;

    // Filled by the pump, emptied by the reader.
    std::deque<std::vector<std::uint8_t>> inbound;
    // Bytes queued in inbound plus those of the reader's current chunk not yet copied out, so
    // popping a chunk does not lower it.
    std::size_t backlog = 0;
    // No more data will be queued; what is already in inbound is still handed out first.
    bool inbound_ended = false;
    bool overflowed = false;
    // Starts at construction, so a reader that has not begun yet also gets its full patience time.
    Clock::time_point last_take = Clock::now();
    bool paused = false; // the pump waits for the reader below the soft limit

    // The local socket the pump writes to itself while `direct` (the reader waits, holding
    // nothing); -1 when there is none.
    int direct_fd = -1;
    bool direct = false;
    // Borrowed; it must stay valid until deliver_to replaces it or the stream is destroyed.
    std::atomic<std::uint64_t>* direct_counter = nullptr;
    std::atomic<std::uint64_t> delivered { 0 };

    // Filled by the writer, taken by the pump.
    std::vector<std::uint8_t> outbound;
    bool shutdown_requested = false;
    // The pump's answer to shutdown_requested, which shutdown_write waits for.
    bool eof_sent = false;
    bool close_requested = false;
    bool broken = false; // the channel takes no more data

    // Made when the stream is wrapped; before that nobody waits.
    std::shared_ptr<Signal> readable;
    // Raised for room in the queue, but also for a sent EOF and a broken channel, so a waiter has
    // to look at the flags again.
    std::shared_ptr<Signal> writable;
    std::shared_ptr<Signal> overflow;

    void request_close()
    {
        {
            std::lock_guard lock(mutex);
            close_requested = true;
        }
        // The wake comes after the lock is released, so the pump does not wake only to block on
        // the mutex.
        handle_->wake();
    }
};

namespace {

    constexpr std::size_t DRAIN_PASS = 256 * 1024;

    int take_extended(ssh_session, ssh_channel, void*, std::uint32_t len, int is_stderr, void*)
    {
        // The return value tells libssh how many bytes were consumed. Claiming all of stderr
        // discards it; 0 for ordinary data leaves it buffered for the pump to read.
        return is_stderr ? static_cast<int>(len) : 0;
    }

    // No state: one set serves every channel, and outlives them all.
    ssh_channel_callbacks_struct* extended_dropper()
    {
        static ssh_channel_callbacks_struct callbacks = [] {
            ssh_channel_callbacks_struct c {};
            c.channel_data_function = take_extended;
            // Records the struct's size, which libssh needs before it accepts the callbacks.
            ssh_callbacks_init(&c);
            return c;
        }();
        return &callbacks;
    }

    void raise(const std::shared_ptr<Signal>& signal)
    {
        // The signals are null until a stream wraps the link.
        if (signal)
            signal->raise();
    }

    /// The owner-thread half of a channel stream.
    class ChannelPump final : public ssh::ChannelJob {
    public:
        ChannelPump(ssh::ChannelPtr channel, std::shared_ptr<ChannelLink> link)
            : channel_(std::move(channel))
            , link_(std::move(link))
        {
        }

        // One turn of the pump: send, then close or EOF, then receive. It returns false once the
        // channel is released and the job is over, and may only lower timeout_ms.
        bool step(ssh::Connection&, Clock::time_point now, int& timeout_ms) override
        {
            bool close = false;
            bool shutdown = false;
            // What the writer queued goes out while the window takes it, taken in turns so
            // the writer can fill the queue again meanwhile.
            for (;;) {
                {
                    std::lock_guard lock(link_->mutex);
                    close = link_->close_requested;
                    shutdown = link_->shutdown_requested;
                    // A new batch is taken only when the last one is fully sent, which keeps the
                    // bytes in order. The swap also hands the old buffer's capacity back to the
                    // writer.
                    if (to_channel_offset_ == to_channel_.size() && !link_->outbound.empty()) {
                        to_channel_.swap(link_->outbound);
                        link_->outbound.clear();
                        to_channel_offset_ = 0;
                        raise(link_->writable);
                    }
                }
                if (to_channel_offset_ == to_channel_.size())
                    break;
                write_to_channel();
                // A rest that remains means the window is full or libssh took nothing; trying
                // again at once would only spin.
                if (broken_ || to_channel_offset_ < to_channel_.size())
                    break;
            }
            // Close is honoured after one attempt to send, so queued bytes go out as far as the
            // window allows and the rest is dropped.
            if (close)
                return finish();
            if (shutdown)
                send_eof();
            drain(now, timeout_ms);
            // Unsent bytes are tried again within 20 ms even if nothing else wakes the session.
            if (to_channel_offset_ < to_channel_.size())
                timeout_ms = std::min(timeout_ms, 20);
            return true;
        }

        void abort() override
        {
            {
                std::lock_guard lock(link_->mutex);
                // Chunks already queued stay readable; the reader sees the end after them. Writers
                // fail at once.
                link_->inbound_ended = true;
                link_->broken = true;
                raise(link_->readable);
                raise(link_->writable);
            }
            release();
        }

    private:
        void write_to_channel()
        {
            if (broken_)
                return;
            while (to_channel_offset_ < to_channel_.size()) {
                if (!ssh_channel_is_open(channel_.get()) || ssh_channel_is_closed(channel_.get())) {
                    mark_broken();
                    return;
                }
                const std::uint32_t window = ssh_channel_window_size(channel_.get());
                // With 100000 bytes left and a window of 32768, this round offers 32768. Once the
                // window is down to 0 the loop returns and the offset keeps the place for the next
                // step.
                const std::size_t take
                    = std::min<std::size_t>(to_channel_.size() - to_channel_offset_, window);
                if (take == 0)
                    return;
                const int n = ssh::write_channel(channel_.get(),
                    to_channel_.data() + to_channel_offset_, static_cast<std::uint32_t>(take));
                if (n == SSH_ERROR) {
                    mark_broken();
                    return;
                }
                // Nothing was taken although there was no error, so the rest waits for a later
                // step.
                if (n <= 0)
                    return;
                to_channel_offset_ += static_cast<std::size_t>(n);
            }
            if (to_channel_offset_ == to_channel_.size() && !to_channel_.empty()) {
                to_channel_.clear();
                to_channel_offset_ = 0;
                std::lock_guard lock(link_->mutex);
                raise(link_->writable);
            }
        }

        // Sends EOF once, and only behind all data, because nothing may follow it on the channel.
        // Step calls it again on each turn after a shutdown request, so returning early merely
        // postpones it.
        void send_eof()
        {
            if (eof_sent_ || to_channel_offset_ < to_channel_.size())
                return;
            {
                std::lock_guard lock(link_->mutex);
                if (!link_->outbound.empty())
                    return;
            }
            if (!broken_ && ssh_channel_is_open(channel_.get()))
                ssh_channel_send_eof(channel_.get());
            // Set even when the channel could not take the EOF; otherwise shutdown_write would
            // wait without end.
            eof_sent_ = true;
            std::lock_guard lock(link_->mutex);
            link_->eof_sent = true;
            raise(link_->writable);
        }

        // Gives up sending only: unsent bytes are discarded and a waiting writer wakes to a broken
        // pipe, while drain goes on receiving.
        void mark_broken()
        {
            broken_ = true;
            to_channel_.clear();
            to_channel_offset_ = 0;
            std::lock_guard lock(link_->mutex);
            link_->broken = true;
            link_->outbound.clear();
            raise(link_->writable);
        }

        void drain(Clock::time_point now, int& timeout_ms)
        {
            if (drained_)
                return;
            {
                std::lock_guard lock(link_->mutex);
                const auto since_take = now - link_->last_take;
                // Pausing leaves data in the channel and so slows the remote side. It lasts only
                // while the reader took something recently; after that draining resumes and the
                // cap can be reached.
                link_->paused = link_->backlog >= DRAIN_SOFT_LIMIT && since_take < READER_PATIENCE;
                if (link_->paused) {
                    // The reader's next take wakes the pump; a reader that stops is drained on.
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        READER_PATIENCE - since_take);
                    // The cast rounds down, so 1 is added: with 1.5 ms left the timeout is 2 ms,
                    // not a wakeup that comes too early.
                    timeout_ms = std::min<int>(timeout_ms, static_cast<int>(left.count()) + 1);
                    return;
                }
            }
            ssh_channel channel = channel_.get();
            // Whatever the channel holds is moved out; a pass moves at most DRAIN_PASS so
            // that one busy channel does not hold up the others of the session.
            std::vector<std::uint8_t> chunk;
            bool ended = false;
            std::size_t moved = 0;
            while (moved + chunk.size() < DRAIN_PASS) {
                const int available = ssh_channel_poll(channel, 0);
                if (available == SSH_ERROR)
                    ended = true;
                // Covers both an empty channel and the negative values for EOF and error.
                if (available <= 0)
                    break;
                // Direct delivery is tried only while chunk is empty, since bytes already held
                // there come earlier in the stream and must go out first.
                if (chunk.empty() && deliver(channel, available, moved, chunk))
                    continue;
                const std::size_t at = chunk.size();
                // Keeps the pass within its limit: with 200 KiB moved and 100 KiB available, only
                // 56 KiB are requested.
                chunk.resize(at
                    + std::min<std::size_t>(
                        static_cast<std::size_t>(available), DRAIN_PASS - moved - at));
                const int n = ssh_channel_read_nonblocking(
                    channel, chunk.data() + at, static_cast<std::uint32_t>(chunk.size() - at), 0);
                // Cuts off the part that was not filled; a negative result counts as 0 bytes.
                chunk.resize(at + static_cast<std::size_t>(std::max(n, 0)));
                if (n == SSH_ERROR)
                    ended = true;
                if (n <= 0)
                    break;
            }
            // A full pass asks for another turn at once, as more may be waiting. Otherwise an EOF
            // or closed channel counts as the end only when the poll shows no leftover bytes.
            if (!ended && moved + chunk.size() >= DRAIN_PASS)
                timeout_ms = 0;
            else if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)
                || !ssh_channel_is_open(channel))
                ended = ssh_channel_poll(channel, 0) <= 0;
            if (chunk.empty() && !ended)
                return;
            std::lock_guard lock(link_->mutex);
            if (!chunk.empty()) {
                // With a cap of 1000 and a backlog of 900, a chunk of 200 is dropped whole and
                // reading ends. The 900 queued bytes can still be read before the error shows.
                if (link_->backlog + chunk.size() > link_->cap_) {
                    tunnel_log().warn(
                        "[tunnel] local peer stopped reading ({} KiB backlog); closing "
                        "this forwarded connection",
                        link_->cap_ / 1024);
                    link_->overflowed = true;
                    ended = true;
                    raise(link_->overflow);
                } else {
                    link_->backlog += chunk.size();
                    link_->inbound.push_back(std::move(chunk));
                }
            }
            if (ended) {
                // Stops receiving for good; the sending side carries on until close or abort.
                drained_ = true;
                link_->inbound_ended = true;
            }
            raise(link_->readable);
        }

        // Reads what the channel holds (up to `available`) and writes it straight to the local
        // socket, when the reader waits with nothing in hand. True when all of it went out;
        // what the socket did not take is left in `chunk`, and the reader writes it from there.
        bool deliver(ssh_channel channel, int available, std::size_t& moved,
            std::vector<std::uint8_t>& chunk)
        {
            {
                std::lock_guard lock(link_->mutex);
                if (!link_->direct || link_->direct_fd < 0)
                    return false;
            }
            // One buffer per thread is enough, because the bytes are sent or copied to chunk
            // before the function returns.
            static thread_local std::array<std::uint8_t, 65536> scratch;
            const int n = ssh_channel_read_nonblocking(channel, scratch.data(),
                static_cast<std::uint32_t>(
                    std::min<std::size_t>(static_cast<std::size_t>(available), scratch.size())),
                0);
            if (n <= 0)
                return false;
            const auto got = static_cast<std::size_t>(n);
            moved += got;
            std::size_t sent = 0;
            // Held across the send, so deliver_to cannot return while the pump is still using the
            // old socket. The send never blocks, which keeps the hold short.
            std::lock_guard lock(link_->mutex);
            // The reader may have been given the socket back meanwhile.
            if (link_->direct && link_->direct_fd >= 0) {
                // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. Any
                // failure counts as 0 bytes sent.
                const ssize_t w
                    = ::send(link_->direct_fd, scratch.data(), got, MSG_DONTWAIT | MSG_NOSIGNAL);
                sent = w > 0 ? static_cast<std::size_t>(w) : 0;
                link_->delivered.fetch_add(sent, std::memory_order_relaxed);
                if (link_->direct_counter)
                    link_->direct_counter->fetch_add(sent, std::memory_order_relaxed);
            }
            if (sent == got)
                return true;
            // The rest is the reader's to write, which waits for the socket (or meets its error).
            link_->direct = false;
            // The unsent bytes will be counted through chunk.size(). If 600 of 1000 bytes went
            // out, moved keeps 600 and chunk holds 400.
            moved -= got - sent;
            chunk.assign(scratch.begin() + static_cast<std::ptrdiff_t>(sent),
                scratch.begin() + static_cast<std::ptrdiff_t>(got));
            return false;
        }

        bool finish()
        {
            release();
            return false;
        }

        // Can run twice without harm: the first call clears the pointer.
        void release()
        {
            if (channel_ && ssh_channel_is_open(channel_.get()))
                ssh_channel_close(channel_.get());
            channel_.reset();
        }

        ssh::ChannelPtr channel_;
        std::shared_ptr<ChannelLink> link_; // shared with the stream
        // The batch being sent. Only the pump touches it and the fields below, so they need no
        // lock.
        std::vector<std::uint8_t> to_channel_;
        std::size_t to_channel_offset_ = 0;
        bool eof_sent_ = false;
        bool broken_ = false;
        bool drained_ = false;
    };

} // namespace

OpenChannel::OpenChannel(std::shared_ptr<ChannelLink> link)
    : link_(std::move(link))
{
}

OpenChannel& OpenChannel::operator=(OpenChannel&& other) noexcept
{
    if (this != &other) {
        // The link being replaced would otherwise be lost with its channel still open.
        if (link_)
            link_->request_close();
        link_ = std::move(other.link_);
    }
    return *this;
}

OpenChannel::~OpenChannel()
{
    // An OpenChannel dropped before it is wrapped closes its channel; one that was moved from has
    // no link and does nothing.
    if (link_)
        link_->request_close();
}

void drop_extended_data(ssh_channel channel)
{
    ssh_set_channel_callbacks(channel, extended_dropper());
}

std::pair<std::unique_ptr<ssh::ChannelJob>, OpenChannel> start_channel_pump(
    ssh::ChannelPtr channel, std::shared_ptr<ssh::SessionHandle> handle, std::size_t cap)
{
    // Set before the pump exists, so stderr data is already being discarded when the first step
    // runs.
    drop_extended_data(channel.get());
    auto link = std::make_shared<ChannelLink>(std::move(handle), cap);
    auto job = std::make_unique<ChannelPump>(std::move(channel), link);
    return { std::move(job), OpenChannel(std::move(link)) };
}

DrainedChannelStream::DrainedChannelStream(
    std::shared_ptr<ChannelLink> link, asio::any_io_executor executor)
    : link_(std::move(link))
{
    // The pump may already be running and looks at these pointers under the same mutex. Data that
    // came earlier needs no signal, because read_some checks the queue before it waits.
    std::lock_guard lock(link_->mutex);
    link_->readable = std::make_shared<Signal>(executor);
    link_->writable = std::make_shared<Signal>(executor);
    link_->overflow = std::make_shared<Signal>(executor);
    // An overflow that came before the wrap still ends the first pump at once.
    if (link_->overflowed)
        link_->overflow->raise();
}

DrainedChannelStream::~DrainedChannelStream()
{
    // Takes the socket and counter away from the pump first, as their owner may destroy them right
    // after the stream.
    deliver_to(-1, nullptr);
    link_->request_close();
}

// Names the socket the pump may write to, or -1 for none. Once it returns, the pump no longer uses
// the previous socket or counter.
void DrainedChannelStream::deliver_to(int fd, std::atomic<std::uint64_t>* counter)
{
    std::lock_guard lock(link_->mutex);
    link_->direct_fd = fd;
    link_->direct_counter = counter;
    link_->direct = false; // until the reader waits
}

std::uint64_t DrainedChannelStream::delivered() const
{
    return link_->delivered.load(std::memory_order_relaxed);
}

// Serves the current chunk first, then the next queued one, then reports the end, and waits only
// when none of these applies. A chunk larger than the buffer is spread over several calls through
// pending_offset_.
asio::awaitable<IoResult> DrainedChannelStream::read_some(std::span<std::uint8_t> buffer)
{
    if (buffer.empty())
        co_return IoResult {};
    for (;;) {
        if (pending_offset_ < pending_.size()) {
            const std::size_t k = std::min(buffer.size(), pending_.size() - pending_offset_);
            std::copy_n(pending_.data() + pending_offset_, k, buffer.data());
            pending_offset_ += k;
            bool resume = false;
            {
                std::lock_guard lock(link_->mutex);
                link_->backlog -= k;
                link_->last_take = Clock::now();
                // Only a take that crosses the soft limit wakes a paused pump. If the limit were
                // 100, going from 120 to 90 would wake it, while going from 150 to 120 would not.
                resume = link_->paused && link_->backlog < DRAIN_SOFT_LIMIT;
                if (resume)
                    link_->paused = false;
            }
            if (resume)
                link_->handle_->wake();
            co_return IoResult { {}, k };
        }
        std::shared_ptr<Signal> readable;
        {
            std::lock_guard lock(link_->mutex);
            if (!link_->inbound.empty()) {
                pending_ = std::move(link_->inbound.front());
                link_->inbound.pop_front();
                pending_offset_ = 0;
                continue;
            }
            // Tested after the queue, so the bytes received before an end or overflow are not
            // lost.
            if (link_->inbound_ended) {
                if (link_->overflowed)
                    co_return IoResult { make_error_code(IoErrc::peer_stopped_reading), 0 };
                co_return IoResult { asio::error::eof, 0 };
            }
            // Everything read before is written: the pump may write to the socket itself.
            link_->direct = link_->direct_fd >= 0;
            // Copied so that the wait happens without the mutex, which must not be held across a
            // co_await.
            readable = link_->readable;
        }
        if (!co_await readable->wait())
            co_return IoResult { asio::error::operation_aborted, 0 };
    }
}

// Takes the whole buffer or waits. Success means the bytes are queued for the pump, not that they
// were sent.
asio::awaitable<IoResult> DrainedChannelStream::write_some(std::span<const std::uint8_t> buffer)
{
    if (buffer.empty())
        co_return IoResult {};
    for (;;) {
        std::shared_ptr<Signal> writable;
        bool wake = false;
        {
            std::lock_guard lock(link_->mutex);
            if (link_->broken || link_->shutdown_requested)
                co_return IoResult { asio::error::broken_pipe, 0 };
            // The size is checked before appending, so the queue can pass the limit by one buffer:
            // at a limit of 100, a queue of 99 still accepts 50 and grows to 149.
            if (link_->outbound.size() < CHANNEL_WRITE_LIMIT) {
                // A queue that already held bytes has woken the pump before, so only the first
                // write into an empty one needs to.
                wake = link_->outbound.empty();
                link_->outbound.insert(link_->outbound.end(), buffer.begin(), buffer.end());
            } else {
                writable = link_->writable;
            }
        }
        if (!writable) {
            if (wake)
                link_->handle_->wake();
            co_return IoResult { {}, buffer.size() };
        }
        if (!co_await writable->wait())
            co_return IoResult { asio::error::operation_aborted, 0 };
    }
}

// Asks the pump for an EOF and waits until it is sent, which is after all queued data. From here
// on write_some fails with a broken pipe.
asio::awaitable<asio::error_code> DrainedChannelStream::shutdown_write()
{
    {
        std::lock_guard lock(link_->mutex);
        link_->shutdown_requested = true;
    }
    link_->handle_->wake();
    for (;;) {
        std::shared_ptr<Signal> writable;
        {
            std::lock_guard lock(link_->mutex);
            // Checked before eof_sent, so a channel that broke reports the failure even if the EOF
            // flag is set as well.
            if (link_->broken)
                co_return asio::error::broken_pipe;
            if (link_->eof_sent)
                co_return asio::error_code {};
            writable = link_->writable;
        }
        if (!co_await writable->wait())
            co_return asio::error::operation_aborted;
    }
}

Signal& DrainedChannelStream::overflow_signal()
{
    // The reference stays valid as long as the stream, which keeps the link and its signal alive.
    return *link_->overflow;
}

std::size_t DrainedChannelStream::backlog() const
{
    std::lock_guard lock(link_->mutex);
    return link_->backlog;
}

std::unique_ptr<DrainedChannelStream> drained_stream(
    OpenChannel channel, asio::any_io_executor executor)
{
    // The link passes to the stream, whose destructor now requests the close.
    return std::make_unique<DrainedChannelStream>(channel.release(), std::move(executor));
}

std::unique_ptr<DrainedChannelStream> drained_stream_with_cap(
    OpenChannel channel, std::size_t cap, asio::any_io_executor executor)
{
    auto link = channel.release();
    {
        std::lock_guard lock(link->mutex);
        // The pump may be running, hence the lock. It compares the backlog with the new cap when
        // the next chunk arrives.
        link->cap_ = cap;
    }
    return std::make_unique<DrainedChannelStream>(std::move(link), std::move(executor));
}

} // namespace tarvo_core::tunnel
