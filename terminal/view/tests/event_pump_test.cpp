// The event pump: wake-ups from any thread become one drain on the UI thread's executor and one
// repaint of the view, with no timer involved; answers go back through the transport; the end
// of the shell is reported once; a pump that is gone posts nothing more.

#include "tarvo-base/channel.hpp"
#include "terminal/view/event_pump.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/tests/test_fonts.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace terminal::view {
namespace {

    using namespace std::chrono_literals;

    // Stands in for the shell's input side: bytes the pump sends back are collected in `written`,
    // and resizes are ignored.
    class RecordingTransport : public core::TerminalTransport {
    public:
        using core::TerminalTransport::write;
        void write(std::span<const uint8_t> bytes) override
        {
            written.append(bytes.begin(), bytes.end());
        }
        void resize(uint16_t, uint16_t) override { }
        std::string written;
    };

    // Dereferences the lookup without a check, so the key has to name an existing theme.
    widget_kit::theme::AppTheme dark_theme()
    {
        return *widget_kit::theme::AppTheme::from_key("mirelock_dark");
    }

    // Wires a channel, a terminal, a drawn view and a pump together without a shell. Tests play
    // the backend by sending events through `sender`, then run the dispatcher by hand, so the
    // moment a drain runs is under their control.
    class EventPumpTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Fonts have to be registered before the first draw below, which shapes text with
            // them.
            ui_test::register_test_fonts(app.text_system());
            auto [tx, rx] = tarvo_base::channel<core::TerminalBackendEvent>();
            // A copy of the sender outlives SetUp, so the tests can post events after the local
            // `tx` is gone.
            sender.emplace(tx);
            term = core::new_term_with_wake_hook(
                core::terminal_config(), tx, std::make_shared<core::WakeHook>());
            view.emplace(
                app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
                    return TerminalViewportView(dark_theme(), term, transport, {});
                }));
            window.set_root(*view);
            // The first draw clears the initial redraw request; a later needs_redraw() can then
            // only come from what the test does.
            window.draw();
            // The pump takes over the receiver, so the channel's receiving end lives exactly as
            // long as the pump. It gets the view as a weak handle, and the three handlers only
            // record what they are told.
            pump = std::make_unique<TerminalEventPump>(app, view->downgrade(), std::move(rx),
                transport,
                TerminalEventHandlers { [this](const std::string& t) { titles.push_back(t); },
                    [this](const std::string& t) { copies.push_back(t); }, [this] { ++exits; } });
        }

        // Members are destroyed in reverse order: the pump goes before the view, transport, window
        // and app it was built with, and the dispatcher goes after the app that uses it.
        std::shared_ptr<ui::TestDispatcher> dispatcher = std::make_shared<ui::TestDispatcher>();
        ui::App app { dispatcher };
        ui::Window window { app, { 640, 200 } };
        std::optional<tarvo_base::Sender<core::TerminalBackendEvent>> sender;
        core::TerminalHandle term;
        std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
        std::optional<ui::Entity<TerminalViewportView>> view;
        std::unique_ptr<TerminalEventPump> pump;
        std::vector<std::string> titles, copies;
        int exits = 0;
    };

    // The dispatcher is not run while the feeder sends, so the first event posts a drain and the
    // other 1999 find one already pending. The count must therefore be 1, not 2000.
    TEST_F(EventPumpTest, ABurstOfWakeUpsFromAnotherThreadIsOneDrainAndOneRepaint)
    {
        ASSERT_FALSE(window.needs_redraw());
        std::thread feeder([&] {
            for (int i = 0; i < 2000; ++i)
                ASSERT_TRUE(sender->try_send(core::Redraw {}));
        });
        // Joining first means all the sends are finished before the count is read.
        feeder.join();
        EXPECT_EQ(pump->drains_posted(), 1u);
        // The drain runs on the UI thread's executor; no clock moves.
        dispatcher->run_until_parked();
        EXPECT_TRUE(window.needs_redraw());
        window.draw();
        EXPECT_FALSE(window.needs_redraw());

        // After the drain, the next wake-up posts again.
        ASSERT_TRUE(sender->try_send(core::Redraw {}));
        // The count is cumulative: one drain from the burst plus one for this event.
        EXPECT_EQ(pump->drains_posted(), 2u);
        dispatcher->run_until_parked();
        EXPECT_TRUE(window.needs_redraw());
    }

    // Runs the whole path with a live process: shell output reaches the terminal, an event wakes
    // the pump, the drain requests a repaint, and the frame's cells are searched for the text.
    TEST_F(EventPumpTest, OutputOfARealShellIsDrawnWithoutATimer)
    {
        // The fixture's pump serves the fixture's channel; this test builds its own on the shell's
        // events.
        pump.reset();
        core::SpawnOptions options;
        options.cwd = "/tmp";
        options.program = "/bin/sh";
        // The script waits in `read` until the test writes a line, then answers with a prefix. The
        // final sleep keeps the shell alive while its answer is being looked for.
        options.args
            = { "-c", "printf 'first-line\\n'; read x; printf 'got-%s\\n' \"$x\"; sleep 5" };
        auto spawned = core::spawn_local_terminal(options);
        ASSERT_TRUE(spawned.has_value()) << spawned.error();
        auto shell_view
            = app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
                  return TerminalViewportView(dark_theme(), spawned->term, spawned->transport, {});
              });
        window.set_root(shell_view);
        // The event receiver is moved out of `spawned`, while the terminal and transport stay
        // there and are used further down. No handlers are passed, as this test looks only at
        // drawing.
        TerminalEventPump shell_pump(
            app, shell_view.downgrade(), std::move(spawned->events), spawned->transport);
        // Polls until the text is on screen or 10 s have passed. The shell works in real time, so
        // each round runs the posted drains, draws if asked to, and then waits 2 ms.
        auto drawn = [&](std::string_view text) {
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < end) {
                dispatcher->run_until_parked();
                if (window.needs_redraw())
                    window.draw();
                // What the last frame drew: the content snapshot its paint state was built from.
                const auto& content = shell_view.read(app).viewport.content;
                // Rows are joined without a separator, and non-ASCII cells become '?', so the
                // search text should be plain ASCII.
                std::string drawn_text;
                for (const auto& c : content ? content->cells : std::vector<core::IndexedCell> {})
                    drawn_text += c.cell.c < 0x80 ? char(c.cell.c) : '?';
                if (drawn_text.find(text) != std::string::npos)
                    return true;
                std::this_thread::sleep_for(2ms);
            }
            return false;
        };
        ASSERT_TRUE(drawn("first-line"));
        spawned->transport->write(std::string_view("abc\n"));
        // The "got-" prefix comes only from the script's answer, so a mere echo of the typed "abc"
        // cannot satisfy this.
        EXPECT_TRUE(drawn("got-abc"));
        EXPECT_GT(shell_pump.drains_posted(), 0u);
        spawned->transport->shutdown();
    }

    // One drain handles six queued events of different kinds. The empty title is skipped, so only
    // "vim" is recorded, and a second Exited leaves the exit count at 1.
    TEST_F(EventPumpTest, AnswersTitlesCopiesAndTheEndReachTheTab)
    {
        ASSERT_TRUE(sender->try_send(core::WriteBack { "\x1b[0n", {} }));
        ASSERT_TRUE(sender->try_send(core::TitleChanged { "" }));
        ASSERT_TRUE(sender->try_send(core::TitleChanged { "vim" }));
        ASSERT_TRUE(sender->try_send(core::CopyRequest { "copied" }));
        ASSERT_TRUE(sender->try_send(core::Exited {}));
        ASSERT_TRUE(sender->try_send(core::Redraw {}));
        dispatcher->run_until_parked();
        EXPECT_EQ(transport->written, "\x1b[0n");
        EXPECT_EQ(titles, std::vector<std::string> { "vim" });
        EXPECT_EQ(copies, std::vector<std::string> { "copied" });
        EXPECT_EQ(exits, 1);
        EXPECT_TRUE(pump->has_exited());
        ASSERT_TRUE(sender->try_send(core::Exited {}));
        dispatcher->run_until_parked();
        EXPECT_EQ(exits, 1);
    }

    TEST_F(EventPumpTest, APumpThatIsGonePostsNothing)
    {
        ASSERT_TRUE(sender->try_send(core::Redraw {}));
        pump.reset();
        // The drain posted before still runs harmlessly.
        dispatcher->run_until_parked();
        EXPECT_FALSE(window.needs_redraw());
        // The receiver was moved into the pump, so destroying the pump closes the channel and the
        // send reports failure.
        EXPECT_FALSE(sender->try_send(core::Redraw {})) << "the receiver went with the pump";
        EXPECT_EQ(dispatcher->run_until_parked(), 0u);
    }

} // namespace
} // namespace terminal::view

namespace terminal::view {
namespace {

    // Each press carries the count its event reported and the count expected back. Moving 1 px
    // after 200 ms still makes a double click, while 501 ms, 5 px or another button starts again
    // at 1. A reported count of 2 is returned even for a first press.
    TEST(ClickCounterTest, CountsRepeatedPressesOfOneButtonAtOnePlace)
    {
        const ui::Instant t0 {};
        using ms = std::chrono::milliseconds;
        struct Press {
            ui::MouseButton button;
            PointF at;
            ms after; // since the first press
            int reported;
            int expected;
        };
        const std::vector<std::pair<const char*, std::vector<Press>>> cases = {
            { "double and triple click",
                { { ui::MouseButton::Left, { 10, 10 }, ms(0), 1, 1 },
                    { ui::MouseButton::Left, { 11, 10 }, ms(200), 1, 2 },
                    { ui::MouseButton::Left, { 11, 12 }, ms(400), 1, 3 } } },
            { "too slow",
                { { ui::MouseButton::Left, { 10, 10 }, ms(0), 1, 1 },
                    { ui::MouseButton::Left, { 10, 10 }, ms(501), 1, 1 } } },
            { "moved away",
                { { ui::MouseButton::Left, { 10, 10 }, ms(0), 1, 1 },
                    { ui::MouseButton::Left, { 15, 10 }, ms(100), 1, 1 } } },
            { "other button",
                { { ui::MouseButton::Left, { 10, 10 }, ms(0), 1, 1 },
                    { ui::MouseButton::Right, { 10, 10 }, ms(100), 1, 1 } } },
            { "the event's own count wins",
                { { ui::MouseButton::Left, { 10, 10 }, ms(0), 2, 2 } } },
        };
        for (const auto& [name, presses] : cases) {
            // A fresh counter per case, so no press carries over from the case before.
            ClickCounter counter;
            for (const auto& p : presses)
                EXPECT_EQ(counter.press(p.button, p.at, t0 + p.after, p.reported), p.expected)
                    << name;
        }
    }

} // namespace
} // namespace terminal::view
