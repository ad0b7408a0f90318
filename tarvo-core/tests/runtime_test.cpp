#include "tarvo-core/runtime/runtime.hpp"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <pthread.h>
#include <set>
#include <thread>

namespace rt = tarvo_core::runtime;

TEST(CoreRuntime, ConcurrentFirstCallsShareOneRuntimeWithNamedWorkers)
{
    std::vector<std::future<rt::Handle>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [] { return rt::handle(); }));
    std::set<asio::io_context*> contexts;
    for (auto& call : calls)
        contexts.insert(&call.get().context());
    EXPECT_EQ(contexts.size(), 1u);
    EXPECT_EQ(rt::worker_count(), std::max(1u, std::thread::hardware_concurrency()));

    // A coroutine with a timer runs on a worker named for the runtime.
    std::promise<std::string> name;
    rt::handle().spawn([](std::promise<std::string>& out) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        out.set_value(buffer);
    }(name));
    auto result = name.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), "torvane-core");
}

// Runs in a process of its own: the runtime stops for good.
TEST(CoreRuntimeDeathTest, ShutdownWaitsForTheTaskInHandAndRunsNoneAfterIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> finished { false };
            std::promise<void> entered;
            rt::handle().spawn(
                [](std::atomic<bool>& done, std::promise<void>& in) -> asio::awaitable<void> {
                    in.set_value();
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    done = true;
                    co_return;
                }(finished, entered));
            entered.get_future().wait();
            rt::shutdown();
            const bool waited = finished;
            std::atomic<bool> late { false };
            rt::handle().spawn([](std::atomic<bool>& ran) -> asio::awaitable<void> {
                ran = true;
                co_return;
            }(late));
            std::exit(waited && rt::handle().context().stopped() && !late ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
