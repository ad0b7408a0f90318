// The work order alone, without a server: turns come in the order asked (shared ones side by
// side, one alone by itself), a unit cancelled while it waits leaves the queue and the others
// keep their places, and a stop request reaches the server only for a unit alone on its line.

#include "tarvo-db/session/work_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tarvo_db::WorkId;
using tarvo_db::WorkOrder;
using Use = WorkOrder::Use;
using Cancelled = WorkOrder::Cancelled;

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
    const auto stop = [&](WorkOrder::Line) -> tarvo_base::Result<Cancelled, std::string> {
        ++stops;
        return Cancelled::Asked;
    };
    EXPECT_EQ(order.cancel(reader, stop), Cancelled::Dropped);
    EXPECT_FALSE(b.got.get());
    EXPECT_EQ(stops, 0);
    // The unit alone on the connection is stopped there.
    EXPECT_EQ(order.cancel(first, stop), Cancelled::Asked);
    EXPECT_EQ(stops, 1);
    released.set_value();
    EXPECT_TRUE(a.got.get());
    EXPECT_TRUE(c.got.get());
    EXPECT_TRUE(d.got.get());
    EXPECT_EQ(order_so_far(), (std::vector<WorkId> { first, writer, late }));
}

// Two reads share the connection: a cancel of one stops nothing there (the other's statement
// would stop too) and says so, and the connection is said to be shared, so that no one closes
// it while the other still reads on; once both are cancelled one stop reaches them; a stop request
// that did not reach the server is told apart from one that did.
TEST_F(Order, AUnitSharingItsConnectionIsLeftRunningAndAnUndeliveredStopIsSaid)
{
    const WorkId page = order.new_work(), user = order.new_work();
    auto a = ask(page, Use::Shared);
    auto b = ask(user, Use::Shared);
    ASSERT_EQ(order_so_far().size(), 2u);
    int stops = 0;
    const auto stop = [&](WorkOrder::Line) -> tarvo_base::Result<Cancelled, std::string> {
        ++stops;
        return Cancelled::Undelivered;
    };
    EXPECT_EQ(order.cancel(page, stop), Cancelled::LeftRunning);
    EXPECT_EQ(stops, 0);
    // Nor may the connection be closed for it.
    EXPECT_TRUE(order.shares_connection(page));
    // Once the other is cancelled as well, the connection holds cancelled work alone: one stop
    // reaches both.
    EXPECT_EQ(order.cancel(user, stop), Cancelled::Undelivered);
    EXPECT_EQ(stops, 1);
    released.set_value();
    EXPECT_TRUE(a.got.get());
    EXPECT_TRUE(b.got.get());
    // Alone on the connection, the unit's stop request goes, and its fate is the answer.
    WorkOrder alone;
    const WorkId unit = alone.new_work();
    const WorkOrder::Scope scope(alone, unit);
    auto turn = alone.take(Use::Alone);
    ASSERT_TRUE(turn);
    EXPECT_FALSE(alone.shares_connection(unit));
    EXPECT_EQ(alone.cancel(unit, stop), Cancelled::Undelivered);
    EXPECT_EQ(stops, 2);
}

} // namespace
