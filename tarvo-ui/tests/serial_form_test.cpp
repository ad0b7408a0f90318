// The serial connection form over a real vault in the headless window, with a socat
// pseudo-terminal pair standing in for the cable: the machine's ports listed by the scan, a
// typed port, speed and framing chosen with the pickers and segments, saving as a host (its
// record read back), connecting a saved and an unsaved connection (the far end of the cable
// receives what the tab sends), Enter and Escape in the name field, and reopening a saved host.

#include "testing/socat_pair.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/serial/ports.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <chrono>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;
    using vault::hosts::SerialFormState;
    using namespace std::chrono_literals;

    const std::string GOOD = "correct horse";

    class SerialForm : public MainViewTest {
    protected:
        ui::TestView<TarvoView> open_unlocked()
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(quiet_session(), std::nullopt, { 1280, 860 });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            return win;
        }
        template <typename F> bool wait_until(ui::TestView<TarvoView>& win, F done)
        {
            const auto end = std::chrono::steady_clock::now() + 30s;
            for (;;) {
                t.run_until_parked();
                if (win.read([&](const TarvoView& v) { return bool(done(v)); }))
                    return true;
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                std::this_thread::sleep_for(5ms);
            }
        }
        static const SerialFormState& form(const TarvoView& v)
        {
            return v.vault_views.hosts.serial_form;
        }
        void wait_scan(ui::TestView<TarvoView>& win)
        {
            ASSERT_TRUE(wait_until(win, [](const TarvoView& v) { return !form(v).scanning; }));
        }
        /// Opens a picker, types the filter and takes the highlighted row.
        void pick(ui::TestView<TarvoView>& win, const std::string& select, const std::string& text)
        {
            win.click_on(select);
            t.run_until_parked();
            win.simulate_input(text);
            win.simulate_keystrokes("enter");
            t.run_until_parked();
        }
        static std::vector<model::Host> hosts_of(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.vault->data.hosts; });
        }
        static std::vector<std::pair<std::string, std::optional<model::HostId>>> serial_tabs(
            ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) {
                std::vector<std::pair<std::string, std::optional<model::HostId>>> out;
                for (const auto& tab : v.tabs)
                    if (tab.kind.as<sessions::TabKind::Serial>())
                        out.emplace_back(tab.title, tab.saved_host());
                return out;
            });
        }
    };

    TEST_F(SerialForm, ATypedPortIsSavedAsAHostAndConnectsOverTheCable)
    {
        torvane_testing::SocatPair cable;
        ASSERT_TRUE(cable.ready());
        auto win = open_unlocked();
        win.click_on("hosts_serial");
        wait_scan(win);
        // The scan lists what the machine has, and an empty port takes the first of them.
        auto listed = tarvo_core::serial::list_ports();
        ASSERT_TRUE(listed) << listed.error().message;
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(form(v).open);
            EXPECT_EQ(form(v).ports, *listed);
            EXPECT_FALSE(form(v).scan_error);
            EXPECT_EQ(form(v).settings.port, listed->empty() ? "" : listed->front().path);
            EXPECT_FALSE(form(v).editing);
        });
        EXPECT_FALSE(win.find("serial_delete"));

        pick(win, "serial_port_select", cable.a);
        pick(win, "serial_baud_select", "9600");
        win.click_on("serial_parity/segment#2");
        win.click_on("serial_stop_bits/segment#1");
        win.click_on("serial_echo");
        win.click_on("serial_line_ending/segment#2");
        win.read([&](const TarvoView& v) {
            const auto& s = form(v).settings;
            EXPECT_EQ(s.port, cable.a);
            EXPECT_EQ(s.baud, 9600u);
            EXPECT_EQ(s.parity, model::Parity::Even);
            EXPECT_EQ(s.stop_bits, model::StopBits::Two);
            EXPECT_TRUE(s.local_echo) << "one click on the switch toggles once";
            EXPECT_EQ(s.line_ending, model::LineEnding::CrLf);
        });
        win.save_png(output_dir() / "serial_form_new.png");

        win.click_on("serial_save");
        t.run_until_parked();
        auto hosts = hosts_of(win);
        ASSERT_EQ(hosts.size(), 1u);
        const auto& h = hosts.front();
        EXPECT_EQ(h.name, "A"); // no label: the last part of the path
        EXPECT_EQ(h.addr, cable.a);
        EXPECT_EQ(h.port, 0);
        ASSERT_TRUE(h.serial);
        EXPECT_EQ(h.serial->baud, 9600u);
        EXPECT_EQ(h.serial->parity, model::Parity::Even);
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice, "Saved A.");
            EXPECT_EQ(form(v).editing, h.id);
            EXPECT_EQ(v.vault_views.hosts.selected, h.id);
        });
        EXPECT_TRUE(win.find("serial_delete"));

        // Connect on a saved connection stores the form first, then opens the host's tab. A
        // pseudo-terminal takes no parity or second stop bit, so the line goes back to 8N1.
        win.click_on("serial_parity/segment#0");
        win.click_on("serial_stop_bits/segment#0");
        torvane_testing::SerialEnd far(cable.b);
        ASSERT_TRUE(far.open());
        win.click_on("serial_name");
        win.simulate_input("bench rig");
        win.click_on("serial_connect");
        t.run_until_parked();
        EXPECT_EQ(hosts_of(win).front().name, "bench rig");
        EXPECT_EQ(hosts_of(win).front().serial->parity, model::Parity::None);
        auto tabs = serial_tabs(win);
        ASSERT_EQ(tabs.size(), 1u);
        EXPECT_EQ(tabs[0].first, "bench rig \u00b7 9600");
        EXPECT_EQ(tabs[0].second, h.id);
        win.update([](TarvoView& v, ui::Context<TarvoView>&) {
            const auto* serial = v.tabs.back().kind.as<sessions::TabKind::Serial>();
            ASSERT_TRUE(serial);
            EXPECT_FALSE(serial->serial.problem()) << *serial->serial.problem();
            v.tabs.back().transport()->write(std::string_view("at\r"));
        });
        EXPECT_EQ(far.receive(4, 5s, [&] { t.run_until_parked(); }), "at\r\n");
    }

    TEST_F(SerialForm, NameFieldKeysAndANewConnectionAfterASavedHost)
    {
        torvane_testing::SocatPair cable;
        ASSERT_TRUE(cable.ready());
        auto win = open_unlocked();
        model::Host saved;
        saved.id = model::HostId::new_v4();
        saved.name = "console";
        saved.addr = cable.a;
        model::SerialSettings s;
        s.port = cable.a;
        s.baud = 9600;
        s.data_bits = 7;
        s.parity = model::Parity::Odd;
        s.local_echo = true;
        saved.serial = s;
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::insert_host(*v.vault->vault, saved));
            v.reload_vault_data(cx);
        });

        // Selecting the saved host opens it in the form, as stored.
        win.click_on("hosts_card#0");
        wait_scan(win);
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(form(v).editing, saved.id);
            EXPECT_EQ(form(v).settings, s) << "a saved port is kept even when not listed";
        });
        win.save_png(output_dir() / "serial_form_saved.png");

        // A new connection keeps port and speed and resets the rest.
        win.click_on("hosts_serial");
        wait_scan(win);
        win.read([&](const TarvoView& v) {
            const auto& f = form(v);
            EXPECT_FALSE(f.editing);
            EXPECT_EQ(f.settings.port, cable.a);
            EXPECT_EQ(f.settings.baud, 9600u);
            EXPECT_EQ(f.settings.data_bits, 8);
            EXPECT_EQ(f.settings.parity, model::Parity::None);
            EXPECT_FALSE(f.settings.local_echo);
            EXPECT_FALSE(v.vault_views.hosts.selected);
        });

        // With no port, Enter says so and opens nothing; both footer buttons are greyed.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.hosts.serial_form.settings.port = "  ";
            cx.notify();
        });
        t.run_until_parked();
        EXPECT_FALSE(win.find("serial_save"));
        EXPECT_FALSE(win.find("serial_connect"));
        win.click_on("serial_name");
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_TRUE(serial_tabs(win).empty());
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.error, "Choose a serial port first.");
        });

        // Escape closes the form and leaves the focus on the main view.
        win.simulate_keystrokes("escape");
        t.run_until_parked();
        win.read([](const TarvoView& v) { EXPECT_FALSE(form(v).open); });
        EXPECT_FALSE(win.find("hosts_serial_form"));

        // Enter in the name field of an unsaved connection opens a tab and stores nothing.
        win.click_on("hosts_serial");
        wait_scan(win);
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.hosts.serial_form.settings.port = cable.a;
            cx.notify();
        });
        t.run_until_parked();
        win.click_on("serial_name");
        win.simulate_input("probe");
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        auto tabs = serial_tabs(win);
        ASSERT_EQ(tabs.size(), 1u);
        EXPECT_EQ(tabs[0].first, "probe \u00b7 9600");
        EXPECT_FALSE(tabs[0].second);
        EXPECT_EQ(hosts_of(win).size(), 1u);
        win.read([](const TarvoView& v) { EXPECT_TRUE(form(v).open); });
    }

} // namespace
} // namespace tarvo_ui::view::testing
