#include "tarvo-base/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace {

using tarvo_base::PoisonMutex;
using namespace std::chrono_literals;

// The holder locks again at once (a batch whose writes each lock the connection); the lock
// stays held, another thread waiting, until the outermost hold lets go.
TEST(PoisonMutex, TheHolderLocksAgainAndOnlyTheOuterHoldLetsGo)
{
    PoisonMutex<int> m(1);
    auto outer = m.lock();
    ASSERT_TRUE(outer);
    std::future<int> other;
    {
        auto inner = m.lock();
        ASSERT_TRUE(inner);
        **inner = 2;
        other = std::async(std::launch::async, [&] { return *m.lock().value(); });
    }
    EXPECT_EQ(other.wait_for(200ms), std::future_status::timeout)
        << "the inner hold's end let the lock go";
    outer->release();
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), 2);
}

// A holder that leaves by an exception poisons the lock for every later lock, nested or not.
TEST(PoisonMutex, AHolderLeavingByAnExceptionPoisonsIt)
{
    PoisonMutex<int> m(0);
    try {
        auto held = m.lock();
        auto again = m.lock();
        throw std::runtime_error("fatal");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(m.poisoned());
    EXPECT_FALSE(m.lock());
    // The failed lock holds nothing: another thread gets as far as the same refusal.
    auto other = std::async(std::launch::async, [&] { return m.lock().has_value(); });
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(other.get());
}

} // namespace
