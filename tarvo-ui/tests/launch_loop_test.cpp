// The launch-request loop and delivery: requests from the launch channel reach the front window
// in arrival order, a window is opened when there is none, link requests are answered, and the
// presence flags retire and reveal the windows.

#include "tarvo-ui/tests/windows_fixture.hpp"

#include <optional>
#include <thread>

namespace {

using namespace tarvo_test;
namespace windows = tarvo_ui::windows;
using tarvo_ui::LaunchRequest;

// Starts the launch loop on a channel whose sending end the test keeps, sends requests through it,
// and reads what arrived as strings from the MiniView of a window. launch() must run before
// sender_ is used, since it creates the channel. After sending, settle() lets the loop work the
// queue off before the test reads any state. Where no window exists, open_for plays the part of
// the main window opener and hands its view back through two globals.
LaunchRequest connect(std::string target)
{
    return { LaunchRequest::Connect { std::move(target) } };
}

// Points into kept_view, so the two are set and cleared together. Null means that open_for has not
// run to its end.
ui::Entity<MiniView>* opened = nullptr;
// The opened view, released with the test's App (an entity must not outlive it).
std::optional<ui::Entity<MiniView>> kept_view;

class LaunchLoopTest : public WindowsTest {
protected:
    // Runs before the fixture is destroyed, so the view is released while the test's App still
    // exists.
    void TearDown() override
    {
        opened = nullptr;
        kept_view.reset();
    }
    // Makes a new channel per call and replaces sender_, so later sends go to the channel of the
    // latest launch. The Show here is a field of the Launch and is not queued.
    tarvo_ui::Launch launch()
    {
        auto [tx, rx] = tarvo_base::channel<LaunchRequest>();
        sender_ = tx;
        return tarvo_ui::Launch { { LaunchRequest::Show {} }, "/nonexistent", rx, tx, false };
    }
    std::optional<tarvo_ui::LaunchSender> sender_;
};

// The window opener of these tests: a main window whose view acts on the launch's request.
void open_for(ui::App& app, const tarvo_ui::Launch& launch)
{
    auto host = windows::platform(app).open_window(app, {});
    // A failure leaves this function alone, not the test; opened then stays null, which the test
    // checks before it reads through it.
    ASSERT_TRUE(host);
    auto view = app.new_entity(MiniView::named("opened"));
    (*host)->set_root(view);
    windows::register_window(app, (*host)->handle(), view);
    view.update(app, [&](MiniView& v, ui::Context<MiniView>& cx) {
        v.handle_launch_request(launch.request, (*host)->window(), cx);
    });
    kept_view = view;
    // Takes the address of the copy in kept_view, because the local view ends with this function.
    opened = &*kept_view;
}

TEST_F(LaunchLoopTest, QueuedAndLaterRequestsReachTheFrontWindowInOrder)
{
    auto a = open("a");
    auto l = launch();
    ASSERT_TRUE(sender_->try_send(connect("first")));
    ASSERT_TRUE(sender_->try_send(connect("second")));
    windows::start_launch_loop<MiniView>(app(), l);
    settle();
    // The three empty optionals are the group, branch and from that read as "none" in the expected
    // string.
    ASSERT_TRUE(sender_->try_send(
        { LaunchRequest::Open { "/tmp", "T", std::nullopt, std::nullopt, std::nullopt } }));
    settle();
    EXPECT_EQ(read(a.second).requests,
        (std::vector<std::string> { R"(connect "first")", R"(connect "second")",
            R"(open cwd="/tmp" title="T" group=none branch=none from=none)" }));
}

TEST_F(LaunchLoopTest, RequestsFromManyThreadsKeepEachSendersOrder)
{
    auto a = open("a");
    windows::start_launch_loop<MiniView>(app(), launch());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i)
                (void)sender_->try_send(connect(std::to_string(t) + ":" + std::to_string(i)));
        });
    // All 200 sends (4 threads of 50) must be done before settle(), or the count below could fall
    // short.
    for (auto& th : threads)
        th.join();
    settle();
    const auto& got = read(a.second).requests;
    ASSERT_EQ(got.size(), 200u);
    std::vector<int> next(4, 0);
    for (const auto& r : got) {
        // The prefix `connect "` is 9 characters long, so index 9 holds the thread number, which
        // must stay a single digit.
        int t = r[9] - '0';
        // Threads may interleave freely, so each has its own counter: thread 2 must show "2:0",
        // then "2:1", whatever lies between.
        EXPECT_EQ(r, "connect \"" + std::to_string(t) + ":" + std::to_string(next[t]++) + "\"");
    }
}

TEST_F(LaunchLoopTest, ARequestGoesToTheActiveWindowElseTheFrontOne)
{
    auto a = open("a");
    auto b = open("b");
    windows::start_launch_loop<MiniView>(app(), launch());
    platform().find(a.first)->activate();
    (void)sender_->try_send(connect("to-active"));
    // The first request is handled here, while a is still the active window.
    settle();
    platform().deactivate_all();
    platform().find(b.first)->activate();
    platform().deactivate_all(); // b is in front, nothing has focus
    (void)sender_->try_send(connect("to-front"));
    settle();
    EXPECT_EQ(read(a.second).requests, (std::vector<std::string> { R"(connect "to-active")" }));
    EXPECT_EQ(read(b.second).requests, (std::vector<std::string> { R"(connect "to-front")" }));
}

TEST_F(LaunchLoopTest, WithNoWindowTheMainWindowOpensForTheRequest)
{
    app().set_global(windows::MainWindowOpener { &open_for });
    windows::start_launch_loop<MiniView>(app(), launch());
    int before = platform().app_activations();
    (void)sender_->try_send(connect("ada@h"));
    settle();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(read(*opened).requests, (std::vector<std::string> { R"(connect "ada@h")" }));
    EXPECT_EQ(platform().window_count(), 1u);
    EXPECT_EQ(platform().app_activations(), before + 1);
}

TEST_F(LaunchLoopTest, ALinkRequestIsAnsweredThroughItsReplyChannel)
{
    auto a = open("a");
    windows::start_launch_loop<MiniView>(app(), launch());
    auto [request, reply] = LaunchRequest::from_ipc({ tarvo_link::protocol::Unlink {} });
    ASSERT_TRUE(reply);
    (void)sender_->try_send(std::move(request));
    settle();
    // try_recv() does not wait, so the answer must be there once the loop has settled.
    auto answer = reply->try_recv();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_error());
    EXPECT_TRUE(read(a.second).requests.empty())
        << "a link request never reaches a window directly";
}

TEST_F(LaunchLoopTest, RetireMinimisesAndAShowRevealsEveryWindow)
{
    auto a = open("a");
    auto b = open("b");
    windows::start_launch_loop<MiniView>(app(), launch());
    int before = platform().app_activations();
    app().update([](ui::App& x) { tarvo_ui::windows::reveal(x); }); // not hidden: nothing at all
    EXPECT_EQ(platform().app_activations(), before);

    app().update([](ui::App& x) { tarvo_ui::windows::retire(x); });
    settle();
    EXPECT_TRUE(tarvo_ui::windows::hidden(app()));
    EXPECT_TRUE(platform().find(a.first)->is_minimized());
    EXPECT_TRUE(platform().find(b.first)->is_minimized());

    (void)sender_->try_send({ LaunchRequest::Show {} });
    settle();
    EXPECT_FALSE(tarvo_ui::windows::hidden(app()));
    // One activation for two windows: the reveal before the retire added none, and the Show raises
    // the application once.
    EXPECT_EQ(platform().app_activations(), before + 1);
    EXPECT_FALSE(platform().find(a.first)->is_minimized());
    EXPECT_FALSE(platform().find(b.first)->is_minimized());
}

} // namespace
