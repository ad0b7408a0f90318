// Serial tabs on a socat pseudo-terminal pair standing in for a cable: typed input leaves with
// the settings' line ending and is echoed locally, the device's output shows, the pills and the
// tab menu work the line, unplugging shows the problem and Reconnect opens the port again, with
// the keyboard back on the tab's terminal; a missing or busy port still opens the tab, with its
// message.

#include "sessions_fixture.hpp"
#include "testing/socat_pair.hpp"

#include "tarvo-ui/view/serial_session/serial_tab.hpp"
#include "tarvo-ui/view/serial_session/serial_transport.hpp"

namespace tarvo_ui::view::serial_session::testing {
namespace {

    using namespace std::chrono_literals;
    using sessions::TabId;
    using sessions::TabKind;
    using sessions::testing::button;
    namespace model = tarvo_core::model;

    using Device = torvane_testing::SerialEnd;

    class SerialTabs : public sessions::testing::SessionsTest {
    protected:
        TabId open_port(std::string port, model::LineEnding ending, bool echo,
            model::FlowControl flow = model::FlowControl::None)
        {
            model::SerialSettings s;
            s.port = std::move(port);
            s.line_ending = ending;
            s.local_echo = echo;
            s.flow_control = flow;
            with([&](sessions::SessionWindow& w) {
                open_serial_tab(w, std::nullopt, "bench", s, std::nullopt);
            });
            return main().tabs.back().id;
        }
        const sessions::SerialTab* serial_of(TabId id)
        {
            for (const auto& tab : main().tabs)
                if (tab.id == id)
                    if (auto* k = tab.kind.as<TabKind::Serial>())
                        return &k->serial;
            return nullptr;
        }
        bool screen_shows(TabId id, std::string_view text)
        {
            return settle_until([&] { return screen_of(id).find(text) != std::string::npos; });
        }
    };

    TEST_F(SerialTabs, TypedInputLeavesWithTheLineEndingAndTheDeviceAnswerShows)
    {
        torvane_testing::SocatPair cable;
        ASSERT_TRUE(cable.ready());
        Device device(cable.b);
        ASSERT_TRUE(device.open());
        // The port is named with blanks around it, which are not part of it.
        TabId id = open_port("  " + cable.a + " ", model::LineEnding::CrLf, true);
        const auto* s = serial_of(id);
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->problem()) << *s->problem();
        EXPECT_EQ(main().tabs.back().title, "bench \u00b7 115200");
        EXPECT_TRUE(s->dtr);
        EXPECT_TRUE(s->rts);
        EXPECT_EQ(shown(), sessions::Shown::session(id));

        main().tabs.back().transport()->write(std::string_view("hi\r"));
        EXPECT_EQ(device.receive(4), "hi\r\n");
        EXPECT_TRUE(screen_shows(id, "hi")) << "local echo";
        device.send("from-the-device\r\n");
        EXPECT_TRUE(screen_shows(id, "from-the-device")) << screen_of(id);

        // The pills: DTR twice ends raised again; Break says so in the status bar.
        ASSERT_TRUE(view->find("serial_dtr"));
        view->click_on("serial_dtr");
        EXPECT_FALSE(serial_of(id)->dtr);
        view->click_on("serial_dtr");
        EXPECT_TRUE(serial_of(id)->dtr);
        view->click_on("serial_rts");
        EXPECT_FALSE(serial_of(id)->rts);
        view->click_on("serial_break");
        EXPECT_EQ(main().vault_views.notice, "Sent a break.");
        view->save_png(output_dir() / "serial_tab_dark.png");

        // The tab menu acts on the same line.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.workspaces.tab_menu = tarvo_state::workspaces::StripItem {
                tarvo_state::workspaces::StripItem::Tab { id }
            };
            cx.notify();
        });
        ASSERT_TRUE(view->find_text("Raise RTS"));
        view->click_on("tab_menu_serial_rts");
        EXPECT_TRUE(serial_of(id)->rts);
        EXPECT_FALSE(view->find("tab_menu_serial_rts")) << "the menu closes";
    }

    TEST_F(SerialTabs, UnpluggingShowsTheProblemAndReconnectOpensThePortAgain)
    {
        torvane_testing::SocatPair cable;
        ASSERT_TRUE(cable.ready());
        TabId id = open_port(cable.a, model::LineEnding::Lf, false, model::FlowControl::Hardware);
        EXPECT_FALSE(serial_of(id)->rts) << "hardware flow control owns RTS";
        cable.stop();
        ASSERT_TRUE(settle_until([&] { return serial_of(id)->problem().has_value(); }));
        const std::string lost = *serial_of(id)->problem();
        EXPECT_TRUE(lost == cable.a + " was unplugged." || lost == "The device hung up."
            || lost.starts_with(cable.a + " stopped answering"))
            << lost;
        EXPECT_TRUE(screen_shows(id, lost)) << screen_of(id);
        // The terminal holds the line before the window has drawn the banner.
        ASSERT_TRUE(
            settle_until([&] { return view->find(button("serial_reconnect", id)).has_value(); }));
        view->save_png(output_dir() / "serial_unplugged_dark.png");

        // Reconnecting while it is still away says why, in the banner and the terminal.
        view->click_on(button("serial_reconnect", id));
        const std::string away = "Could not open " + cable.a + ": there is no such port.";
        EXPECT_EQ(serial_of(id)->problem(), away);
        EXPECT_TRUE(screen_shows(id, away));

        // Plugged in again: Reconnect opens it, the banner goes.
        ASSERT_TRUE(cable.start());
        Device device(cable.b);
        view->click_on(button("serial_reconnect", id));
        EXPECT_FALSE(serial_of(id)->problem()) << *serial_of(id)->problem();
        EXPECT_FALSE(view->find(button("serial_reconnect", id)));
        EXPECT_TRUE(screen_shows(id, "reconnected"));
        EXPECT_TRUE(serial_of(id)->dtr);
        EXPECT_FALSE(serial_of(id)->rts);
        main().tabs.back().transport()->write(std::string_view("a\rb\nc"));
        EXPECT_EQ(device.receive(5), "a\nb\nc");
        // The keyboard is the tab's again: what is typed next reaches the device.
        EXPECT_TRUE(view->window().is_focused(main().tabs.back().focus));
        view->simulate_keystrokes("o k enter");
        EXPECT_EQ(device.receive(3), "ok\n");
    }

    TEST_F(SerialTabs, AMissingOrBusyPortStillOpensTheTabWithItsMessage)
    {
        TabId blank = open_port("   ", model::LineEnding::Cr, false);
        EXPECT_EQ(serial_of(blank)->problem(), "Choose a serial port first.");
        EXPECT_TRUE(screen_shows(blank, "Choose a serial port first."));

        torvane_testing::SocatPair cable;
        ASSERT_TRUE(cable.ready());
        TabId first = open_port(cable.a, model::LineEnding::Cr, false);
        EXPECT_FALSE(serial_of(first)->problem());
        TabId second = open_port(cable.a, model::LineEnding::Cr, false);
        EXPECT_EQ(serial_of(second)->problem(),
            "Could not open " + cable.a + ": it is not connected or another program has it open.");
        // Closing the open tab ends its link without a problem line.
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, first); });
        EXPECT_EQ(main().tabs.size(), 2u);
    }

    TEST(SerialLineEndings, EnterIsTranslatedAndEchoed)
    {
        using model::LineEnding;
        struct Case {
            LineEnding ending;
            std::string_view typed, sent;
        };
        for (const auto& c : { Case { LineEnding::Cr, "a\rb", "a\rb" },
                 Case { LineEnding::Lf, "a\rb\nc", "a\nb\nc" },
                 Case { LineEnding::CrLf, "\r", "\r\n" }, Case { LineEnding::CrLf, "x\n", "x\n" } })
            EXPECT_EQ(translate_line_endings(c.typed, c.ending), c.sent) << c.typed;
        EXPECT_EQ(local_echo("ab\r\x7f"), "ab\r\n\b \b");
        EXPECT_EQ(SerialTransport::status_line("reconnected"),
            "\r\n\x1b[2m\u2500\u2500 reconnected \u2500\u2500\x1b[0m\r\n");
    }

} // namespace
} // namespace tarvo_ui::view::serial_session::testing
