/*
 * Checks the channel's order, capacity, closing, waiting and wake-up callback. Both ends can be
 * copied, and a side counts as gone only when its last copy is destroyed, so the tests move an end
 * into a local named gone to drop it at a chosen point. A receiver gets nullopt both at a deadline
 * and once the senders have gone, so some tests use timing to tell the two apart.
 */
#include "tarvo-base/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarvo_base::channel;
using tarvo_base::SendError;

TEST(Channel, DeliversInOrderFromEverySender)
{
    auto [sender, receiver] = channel<int>();
    constexpr int PER_THREAD = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([s = sender, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                ASSERT_TRUE(s.try_send(t * PER_THREAD + i));
        });
    {
        // If this sender stayed alive, the loop below would end only by its 10 s timeout.
        auto gone = std::move(sender); // only the threads' copies send from here on
    }
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto value = receiver.recv_for(10s)) {
        const int t = *value / PER_THREAD;
        // The value carries its sender: 4001 is 2 * 2000 + 1, so it belongs to thread 2. Starting
        // from -1 lets the value 0 pass.
        EXPECT_GT(*value, last[t]) << "values of one sender stay in order";
        last[t] = *value;
        ++count;
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(count, 4 * PER_THREAD);
}

TEST(Channel, RefusesWhatDoesNotFitOrHasNoReceiver)
{
    auto [sender, receiver] = channel<int>(1);
    ASSERT_TRUE(sender.try_send(1));
    auto full = sender.try_send(2);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), SendError::Full);
    EXPECT_EQ(tarvo_base::describe(full.error()), "sending into a full channel");
    EXPECT_EQ(receiver.try_recv(), 1);
    EXPECT_TRUE(sender.try_send(3));

    auto copy = receiver;
    {
        auto gone = std::move(receiver);
    }
    // The queue still holds 3, so Full rather than Closed shows that the channel is open.
    EXPECT_TRUE(sender.try_send(4).error() == SendError::Full) << "a copy still receives";
    {
        auto gone = std::move(copy);
    }
    auto closed = sender.try_send(5);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), SendError::Closed);
    EXPECT_EQ(tarvo_base::describe(closed.error()), "sending into a closed channel");
}

TEST(Channel, DropsQueuedValuesWhenTheLastReceiverGoes)
{
    auto [sender, receiver] = channel<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(7);
    ASSERT_TRUE(sender.try_send(value));
    // One reference is held here and one by the queue.
    EXPECT_EQ(value.use_count(), 2);
    {
        auto gone = std::move(receiver);
    }
    EXPECT_EQ(value.use_count(), 1);
}

TEST(Channel, EndsForReceiversOnceTheLastSenderGoes)
{
    auto [sender, receiver] = channel<int>();
    ASSERT_TRUE(sender.try_send(1));
    std::thread drop([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(s);
    });
    EXPECT_EQ(receiver.recv(), 1) << "what was queued still arrives";
    const auto start = std::chrono::steady_clock::now();
    // The deadline is 30 s away, so returning within 20 s shows that the sender's going ended the
    // wait.
    EXPECT_EQ(receiver.recv_until(start + 30s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(receiver.recv(), std::nullopt);
    drop.join();
}

TEST(Channel, WaitsNoLongerThanTheDeadline)
{
    auto [sender, receiver] = channel<int>();
    const auto start = std::chrono::steady_clock::now();
    // The sender is still alive, so only the timeout can end this wait.
    EXPECT_EQ(receiver.recv_for(30ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(Channel, WakesTheReceiverOnEverySendAndOnceForWhatWaits)
{
    auto [sender, receiver] = channel<int>();
    ASSERT_TRUE(sender.try_send(1));
    std::atomic<int> wakes = 0;
    receiver.set_on_send([&] { ++wakes; });
    // Read straight after the call, so the callback must have run before set_on_send returned; the
    // same holds for try_send below.
    EXPECT_EQ(wakes, 1) << "a value was already waiting";
    ASSERT_TRUE(sender.try_send(2));
    ASSERT_TRUE(sender.try_send(3));
    EXPECT_EQ(wakes, 3);
    receiver.set_on_send({});
    ASSERT_TRUE(sender.try_send(4));
    EXPECT_EQ(wakes, 3);
}

} // namespace
