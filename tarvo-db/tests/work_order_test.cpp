// The work order alone, without a server: turns come in the order asked (shared ones side by
// side, one alone by itself), a unit cancelled while it waits leaves the queue and the others
// keep their places, and a stop request reaches the server only for a unit alone on its line:
// one that shared it is stopped once alone.

#include "tarvo-db/session/work_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tarvo_db::WorkId;
using tarvo_db::WorkOrder;
using Use = WorkOrder::Use;

// Takes a turn for `work` on a thread of its own, notes when it got it, and holds it until
// `release` is set.
struct Waiter {
    std::future<bool> got;
};

class Order : public testing::Test {
protected:
    Waiter ask(WorkId work, Use use)
    {
        auto got = std::async(std::launch::async, [this, work, use] {
            const WorkOrder::Scope scope(order, work);
            auto turn = order.take(use);
            if (!turn)
                return false;
            {
                std::lock_guard lock(mutex);
                went.push_back(work);
            }
            release.wait();
            return true;
        });
        // The turn is given, or asked for in the queue, before the next one is asked for.
        const auto asked = [&] {
            std::lock_guard lock(mutex);
            return std::find(went.begin(), went.end(), work) != went.end();
        };
        for (int i = 0; i < 500 && !asked() && order.waiting() < queued + 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!asked())
            ++queued;
        return { std::move(got) };
    }
    std::vector<WorkId> order_so_far()
    {
        std::lock_guard lock(mutex);
        return went;
    }

    WorkOrder order;
    /// The turns asked for and not given.
    std::size_t queued = 0;
    std::mutex mutex;
    std::vector<WorkId> went;
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
};

TEST_F(Order, TurnsComeInTheOrderAskedAndACancelledWaiterLeavesTheQueue)
{
    const WorkId first = order.new_work(), reader = order.new_work(), writer = order.new_work(),
                 late = order.new_work();
    auto a = ask(first, Use::Alone);
    auto b = ask(reader, Use::Shared);
    auto c = ask(writer, Use::Alone);
    auto d = ask(late, Use::Shared);
    EXPECT_EQ(order_so_far(), std::vector<WorkId> { first });
    // The shared read behind the first unit is cancelled: nothing is stopped on the server,
    // and the units behind it keep their places.
    int stops = 0;
    const auto stop = [&](WorkOrder::Line) -> tarvo_base::Result<void, std::string> {
        ++stops;
        return {};
    };
    ASSERT_TRUE(order.cancel(reader, stop));
    EXPECT_FALSE(b.got.get());
    EXPECT_EQ(stops, 0);
    // The unit alone on the connection is stopped there.
    ASSERT_TRUE(order.cancel(first, stop));
    EXPECT_EQ(stops, 1);
    released.set_value();
    EXPECT_TRUE(a.got.get());
    EXPECT_TRUE(c.got.get());
    EXPECT_TRUE(d.got.get());
    EXPECT_EQ(order_so_far(), (std::vector<WorkId> { first, writer, late }));
}

// A unit cancelled while another shares its line is not stopped there (the other's statement
// would be stopped too); it is stopped once the other has left, unless it ended first, or at
// once when the other is cancelled too.
TEST(SharedCancel, AUnitSharingItsLineIsStoppedOnceItIsAloneUnlessItEndsFirst)
{
    enum class Then { OtherEnds, CancelledEndsFirst, OtherCancelled };
    for (const Then then : { Then::OtherEnds, Then::CancelledEndsFirst, Then::OtherCancelled }) {
        SCOPED_TRACE(static_cast<int>(then));
        WorkOrder order;
        const WorkId page = order.new_work(), other = order.new_work();
        std::promise<void> page_go, other_go, both_in;
        std::atomic<int> in { 0 };
        const auto hold = [&](WorkId work, std::shared_future<void> go) {
            return std::async(std::launch::async, [&order, &in, &both_in, work, go] {
                const WorkOrder::Scope scope(order, work);
                auto turn = order.take(Use::Shared);
                if (++in == 2)
                    both_in.set_value();
                go.wait();
                return bool(turn);
            });
        };
        auto a = hold(page, page_go.get_future().share());
        auto b = hold(other, other_go.get_future().share());
        both_in.get_future().wait();
        std::atomic<int> stops { 0 };
        const auto stop = [&](WorkOrder::Line) -> tarvo_base::Result<void, std::string> {
            ++stops;
            return {};
        };
        ASSERT_TRUE(order.cancel(page, stop));
        EXPECT_EQ(stops, 0);
        if (then == Then::OtherCancelled) {
            ASSERT_TRUE(order.cancel(other, stop));
            EXPECT_EQ(stops, 1) << "the line holds cancelled units only";
            other_go.set_value();
            page_go.set_value();
            EXPECT_TRUE(a.get());
            EXPECT_TRUE(b.get());
            EXPECT_EQ(stops, 1) << "one stop reached both";
        } else if (then == Then::CancelledEndsFirst) {
            page_go.set_value();
            EXPECT_TRUE(a.get());
            other_go.set_value();
            EXPECT_TRUE(b.get());
            EXPECT_EQ(stops, 0) << "a unit that ended is not stopped";
        } else {
            other_go.set_value();
            EXPECT_TRUE(b.get());
            EXPECT_EQ(stops, 1) << "alone on the line, the cancelled unit is stopped";
            page_go.set_value();
            EXPECT_TRUE(a.get());
            EXPECT_EQ(stops, 1);
        }
    }
}

} // namespace
