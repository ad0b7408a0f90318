// The core-event bridge: events emitted on any thread reach the main views in order, prompts
// reach exactly one window, and the queue drains what it holds after its last sender is gone.

#include "tarvo-ui/tests/windows_fixture.hpp"

#include <thread>

namespace {

using namespace tarvo_test;
namespace windows = tarvo_ui::windows;
namespace ev = tarvo_core::ssh::event;
using tarvo_core::model::SessionId;
using tarvo_core::model::TerminalId;

constexpr std::size_t closed_kind = 1, connected_kind = 3, host_key_kind = 6, secret_kind = 10;

tarvo_ui::CoreEvent host_key_prompt(const SessionId& s)
{
    ev::HostKeyPrompt e;
    e.prompt.session = s;
    return e;
}
tarvo_ui::CoreEvent secret_prompt(const SessionId& s)
{
    ev::SecretPromptEvent e;
    e.prompt.session = s;
    return e;
}

TEST_F(WindowsTest, EventsReachEveryWindowInTheOrderTheyWereEmitted)
{
    auto a = open("a");
    auto b = open("b");
    auto [sink, receiver] = tarvo_ui::core_event_queue();
    windows::drain_core_events<MiniView>(std::move(receiver), app());
    std::thread producer([sink = sink] {
        for (int i = 0; i < 100; ++i) {
            if (i % 2)
                sink->emit(ev::Connected { SessionId::new_v4() });
            else
                sink->emit(ev::TerminalClosed { TerminalId::new_v4() });
        }
    });
    producer.join();
    settle();
    for (const auto* view : { &a.second, &b.second }) {
        const auto& got = read(*view).events;
        ASSERT_EQ(got.size(), 100u);
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], i % 2 ? connected_kind : closed_kind) << i;
    }
}

TEST_F(WindowsTest, APromptGoesOnlyToTheFrontMostWindowHoldingItsSession)
{
    auto back = open("back");
    auto middle = open("middle");
    auto front = open("front");
    auto shared = SessionId::new_v4(), only_back = SessionId::new_v4(),
         unknown = SessionId::new_v4();
    back.second.update(app(), [&](MiniView& v, ui::Context<MiniView>&) {
        v.sessions = { debug_text(shared), debug_text(only_back) };
    });
    middle.second.update(
        app(), [&](MiniView& v, ui::Context<MiniView>&) { v.sessions = { debug_text(shared) }; });
    auto [sink, receiver] = tarvo_ui::core_event_queue();
    windows::drain_core_events<MiniView>(std::move(receiver), app());

    sink->emit(host_key_prompt(only_back));
    sink->emit(host_key_prompt(shared));
    sink->emit(secret_prompt(unknown));
    settle();
    EXPECT_EQ(read(back.second).events, (std::vector<std::size_t> { host_key_kind }));
    EXPECT_EQ(read(middle.second).events, (std::vector<std::size_t> { host_key_kind }));
    EXPECT_EQ(read(front.second).events, (std::vector<std::size_t> { secret_kind }));

    // With every window gone a prompt is dropped.
    for (auto w : { back.first, middle.first, front.first })
        platform().find(w)->remove();
    settle();
    sink->emit(secret_prompt(unknown));
    settle();
}

TEST_F(WindowsTest, TheQueueDrainsAfterItsLastSenderWentAndThenEnds)
{
    auto a = open("a");
    auto [sink, receiver] = tarvo_ui::core_event_queue();
    // Events queued before the drain starts, and the sink dropped: they still arrive.
    sink->emit(ev::Connected { SessionId::new_v4() });
    sink->emit(ev::Connected { SessionId::new_v4() });
    std::weak_ptr<tarvo_ui::ChannelSink> weak = sink;
    sink.reset();
    EXPECT_TRUE(weak.expired());
    windows::drain_core_events<MiniView>(std::move(receiver), app());
    settle();
    EXPECT_EQ(read(a.second).events.size(), 2u);

    // A sink whose queue has lost its receiver drops events without a word.
    auto [orphan, rx] = tarvo_ui::core_event_queue();
    {
        auto gone = std::move(rx);
    }
    orphan->emit(ev::Connected { SessionId::new_v4() });
}

} // namespace
