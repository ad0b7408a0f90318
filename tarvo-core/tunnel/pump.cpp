#include "tarvo-core/tunnel/pump.hpp"

#include "tarvo-core/tunnel/status.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <limits>

namespace tarvo_core::tunnel {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

    /// When bytes last moved, in milliseconds since the pump started, shared by both
    /// directions.
    struct Activity {
        Clock::time_point epoch = Clock::now();
        std::atomic<std::uint64_t> last { 0 };

        std::uint64_t now_ms() const
        {
            const auto elapsed = Clock::now() - epoch;
            if (elapsed.count() < 0)
                return 0;
            return static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        }
        void touch() { last.store(now_ms(), std::memory_order_relaxed); }
    };

    struct Directions {
        explicit Directions(asio::any_io_executor executor)
            : other_done(std::move(executor))
        {
        }
        int finished = 0;
        Signal other_done;
    };

    /// One direction: ends with an error code, or after the end of stream was passed on and
    /// the other direction ended too.
    asio::awaitable<asio::error_code> copy_one_way(ByteStream& from, ByteStream& to,
        Activity& activity, std::atomic<std::uint64_t>* counter, Directions& directions)
    {
        std::array<std::uint8_t, PUMP_BUFFER> buffer;
        for (;;) {
            const IoResult read = co_await from.read_some(buffer);
            if (read.error == asio::error::eof)
                break;
            if (read.error)
                co_return read.error;
            if (read.bytes == 0)
                continue;
            activity.touch();
            std::span<const std::uint8_t> left(buffer.data(), read.bytes);
            while (!left.empty()) {
                const IoResult written = co_await to.write_some(left);
                if (written.error)
                    co_return written.error;
                if (written.bytes == 0)
                    co_return make_error_code(IoErrc::write_zero);
                activity.touch();
                if (counter)
                    counter->fetch_add(written.bytes, std::memory_order_relaxed);
                left = left.subspan(written.bytes);
            }
        }
        if (auto error = co_await to.shutdown_write())
            co_return error;
        if (++directions.finished == 2) {
            directions.other_done.raise();
            co_return asio::error_code {};
        }
        co_await directions.other_done.wait();
        co_return asio::error_code {};
    }

    asio::awaitable<void> copy_both(ByteStream& a, ByteStream& b, Activity& activity,
        ByteCounters counters, Directions& directions)
    {
        co_await (copy_one_way(a, b, activity, counters.up, directions)
            || copy_one_way(b, a, activity, counters.down, directions));
    }

    asio::awaitable<void> idle_watch(Activity& activity, std::chrono::milliseconds idle,
        const DrainedChannelStream* channel = nullptr)
    {
        // Bytes the session's thread wrote to the local side itself moved too.
        std::uint64_t delivered = channel ? channel->delivered() : 0;
        const auto check = std::max(idle / 4, std::chrono::milliseconds(1));
        const std::uint64_t limit
            = static_cast<std::uint64_t>(std::max<long long>(idle.count(), 0));
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(check);
            auto [error]
                = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            if (error)
                co_return;
            if (channel && channel->delivered() != delivered) {
                delivered = channel->delivered();
                activity.touch();
            }
            const std::uint64_t now = activity.now_ms();
            const std::uint64_t last = activity.last.load(std::memory_order_relaxed);
            if ((now > last ? now - last : 0) >= limit)
                co_return;
        }
    }

    asio::awaitable<void> overflow_wait(Signal& signal)
    {
        // A cancelled wait returns too; the race has then been decided elsewhere.
        co_await signal.wait();
    }

} // namespace

asio::awaitable<void> pump_bidirectional_with_idle(
    ByteStream& a, ByteStream& b, std::chrono::milliseconds idle, ByteCounters counters)
{
    Activity activity;
    Directions directions(co_await asio::this_coro::executor);
    co_await (copy_both(a, b, activity, counters, directions) || idle_watch(activity, idle));
}

asio::awaitable<void> pump_channel(
    ByteStream& local, DrainedChannelStream& channel, ByteCounters counters)
{
    // What arrives may go straight from the session's thread to the local socket, until the
    // pump ends (before the socket closes).
    struct Delivery {
        DrainedChannelStream& channel;
        ~Delivery() { channel.deliver_to(-1, nullptr); }
    } delivery { channel };
    channel.deliver_to(local.native_handle(), counters.down);
    Activity activity;
    Directions directions(co_await asio::this_coro::executor);
    co_await (copy_both(local, channel, activity, counters, directions)
        || idle_watch(activity, timing().idle, &channel)
        || overflow_wait(channel.overflow_signal()));
}

} // namespace tarvo_core::tunnel
