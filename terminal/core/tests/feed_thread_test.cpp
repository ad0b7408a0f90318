#include "terminal/core/emulator.hpp"
#include "terminal/core/feed_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace terminal::core {
namespace {

    using namespace std::chrono_literals;

    /// A terminal fed by a FeedThread, its view's wake-ups counted and waitable.
    struct Fed {
        Fed()
        {
            auto [sender, r] = tarvo_base::channel<TerminalBackendEvent>();
            receiver.emplace(std::move(r));
            auto hook = std::make_shared<WakeHook>();
            hook->callback = std::make_shared<std::function<void()>>([this] {
                {
                    std::lock_guard lock(mutex);
                    ++wakes;
                    wake_threads.push_back(std::this_thread::get_id());
                }
                woken.notify_all();
            });
            term = new_term_with_wake_hook(terminal_config(), sender, hook);
            feed = std::make_unique<FeedThread>(term, TerminalListener(sender, hook));
        }

        std::string line(int32_t n)
        {
            auto t = term->lock();
            std::string s;
            for (const auto& c : t->grid().row(n))
                s += c.c < 0x80 ? char(c.c) : '?';
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            return s;
        }

        /// Waits at most `bound` for `done`, checked after each wake-up of the view.
        template <class F> bool wait_for(std::chrono::milliseconds bound, F done)
        {
            const auto until = std::chrono::steady_clock::now() + bound;
            std::unique_lock lock(mutex);
            for (;;) {
                lock.unlock();
                if (done())
                    return true;
                lock.lock();
                const auto seen = wakes;
                if (!woken.wait_until(lock, until, [&] { return wakes != seen; }))
                    return false;
            }
        }

        TerminalHandle term;
        std::optional<tarvo_base::Receiver<TerminalBackendEvent>> receiver;
        std::mutex mutex;
        std::condition_variable woken;
        int wakes = 0;
        std::vector<std::thread::id> wake_threads;
        std::unique_ptr<FeedThread> feed;
    };

    std::vector<std::uint8_t> bytes_of(std::string_view s)
    {
        return { s.begin(), s.end() };
    }

    TEST(FeedThread, SmallChunkOnAnIdleThreadIsParsedByTheCaller)
    {
        Fed f;
        f.feed->wait_idle();
        f.feed->feed_or_parse(bytes_of("echo"));
        // Parsed and the view woken before the call returned, on this thread.
        EXPECT_EQ(f.line(0), "echo");
        std::lock_guard lock(f.mutex);
        ASSERT_EQ(f.wake_threads.size(), 1u);
        EXPECT_EQ(f.wake_threads[0], std::this_thread::get_id());
    }

    // Small chunks parsed by the sender and large ones queued for the feed thread keep the
    // order they were sent in.
    TEST(FeedThread, ChunksParsedHereAndQueuedKeepTheirOrder)
    {
        Fed f;
        int next = 0;
        auto lines = [&](int count) {
            std::string s;
            for (int i = 0; i < count; ++i)
                s += "\r\nline " + std::to_string(next++);
            return s;
        };
        std::thread sender([&] {
            for (int round = 0; round < 200; ++round) {
                f.feed->feed_or_parse(bytes_of(lines(1)));
                f.feed->feed_or_parse(bytes_of(lines(round % 7 == 0 ? 600 : 2)));
            }
        });
        sender.join();
        f.feed->wait_idle();
        // The cursor sits on the last line written; the 23 above it are its predecessors.
        const int32_t last = int32_t(f.term->lock()->screen_lines()) - 1;
        for (int32_t row = 0; row <= last; ++row)
            EXPECT_EQ(f.line(row), "line " + std::to_string(next - 1 - (last - row))) << row;
    }

    // A synchronized update begun by a parse on the sender's thread and never ended is ended
    // by the feed thread at its deadline, which it learns of after that parse.
    TEST(FeedThread, UpdateBegunByTheSenderEndsAtItsDeadline)
    {
        Fed f;
        f.feed->wait_idle();
        f.feed->feed_or_parse(bytes_of("\x1b[?2026hheld"));
        EXPECT_EQ(f.line(0), "");
        EXPECT_TRUE(f.wait_for(10s, [&] { return f.line(0) == "held"; }))
            << "the update was never ended";
    }

} // namespace
} // namespace terminal::core
