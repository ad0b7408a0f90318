/*
 * Checks how an IPC request is turned into a launch request: which variant it becomes, whether a
 * reply receiver comes with it, and how copies share the reply channel.
 */
#include "tarvo-ui/launch.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace tarvo_ui;
namespace protocol = tarvo_link::protocol;

TEST(LaunchRequestFromIpc, SortsPlainRequestsFromLinkRequests)
{
    struct Case {
        protocol::Request request;
        std::size_t variant; // Show, Open, Connect, Link
    };
    // The last field of OpenTab decides its variant, and case matters: "Mirelock" stays a plain
    // Open without a receiver, while "mirelock" becomes a Link with one.
    const Case cases[] = {
        { { protocol::Show {} }, 0 },
        { { protocol::OpenTab { "rel/dir", {}, {}, {}, "Mirelock" } }, 1 },
        { { protocol::OpenTab {} }, 1 },
        { { protocol::ConnectTarget { "ada@h:2222" } }, 2 },
        { { protocol::OpenTab { "/x", {}, {}, {}, "mirelock" } }, 3 },
        { { protocol::LinkStatusQuery { "" } }, 3 },
        { { protocol::DbTest { "t", {} } }, 3 },
    };
    for (const auto& c : cases) {
        auto [request, receiver] = LaunchRequest::from_ipc(c.request);
        EXPECT_EQ(request.value.index(), c.variant) << c.request.tag();
        EXPECT_EQ(receiver.has_value(), c.variant == 3);
    }
    auto [open, none]
        = LaunchRequest::from_ipc({ protocol::OpenTab { "rel/dir", "T", "G", "B", "cli" } });
    const auto& fields = std::get<LaunchRequest::Open>(open.value);
    EXPECT_EQ(fields.cwd, "rel/dir");
    EXPECT_EQ(fields.from, "cli");
}

TEST(LaunchRequestFromIpc, ACopyOfALinkRequestSharesItsReplyChannel)
{
    auto [request, receiver] = LaunchRequest::from_ipc({ protocol::SnapshotQuery { "t" } });
    LaunchRequest copy = request;
    // The answer is sent through the copy and read from the receiver paired with the original,
    // which works only if both hold the same channel. The deadline keeps a lost reply from
    // blocking the test forever.
    std::thread answer([copy] {
        (void)std::get<LaunchRequest::Link>(copy.value).reply.try_send(protocol::Reply::ok());
    });
    auto reply = receiver->recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    answer.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, protocol::Reply::ok());
    // Capacity 1: a second answer does not fit while the first is unread.
    const auto& sender = std::get<LaunchRequest::Link>(request.value).reply;
    // The receive above emptied the channel, so this answer fits and the next one finds it full.
    EXPECT_TRUE(sender.try_send(protocol::Reply::ok()));
    EXPECT_EQ(sender.try_send(protocol::Reply::ok()).error(), tarvo_base::SendError::Full);
}

} // namespace
