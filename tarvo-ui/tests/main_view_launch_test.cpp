// Launch requests handled by a window: show, open a local terminal, connect to a saved or a
// typed host, and the sibling app's link requests. What a request opened is read from the
// window's tabs: real local terminals, and SSH tabs of a real core whose hosts sit at a closed
// port, so that each connection fails at once.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-state/sessions/key_home.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/tests/opened_tabs.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/window_services.hpp"

namespace tarvo_ui::view::testing {
namespace {

    // Hands launch requests to a window as the launch loop would, inside an update of its view,
    // and checks which tabs they opened and whether the window was raised. Opening a window
    // already handles the launch's own Show, so tests take the counters after the opening and
    // compare differences. Saved hosts are written to the vault and reloaded into the view before
    // the core starts, and their tabs are told from typed targets by whether they carry a host id.
    const std::string GOOD = "correct horse";

    // Counts the calls of the two window services. It is held by shared pointer, so the callbacks
    // stored in the App own a share and need no reference to the fixture.
    struct Seen {
        int reveals = 0, activations = 0;
    };

    class LaunchRequests : public MainViewTest {
    protected:
        // Runs the base setup for the text input keys, then replaces the window services by
        // counters. This has to come before any window opens, because the opening itself may
        // reveal and activate.
        void SetUp() override
        {
            MainViewTest::SetUp();
            auto s = seen;
            WindowServices services;
            services.reveal = [s](ui::App&) { ++s->reveals; };
            services.activate = [s](ui::App&, ui::Window&) { ++s->activations; };
            set_window_services(t.app(), std::move(services));
        }
        // Stops the core while the App, the windows and the data directory still exist.
        void TearDown() override { core.stop(); }
        // Returns an unlocked window whose vault holds one host per name, in the given order.
        // Names may repeat or differ only in case, since each host gets its own id; an empty list
        // gives an unlocked vault without hosts.
        ui::TestView<TarvoView> open_with_hosts(std::vector<std::string> names)
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(quiet_session());
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                for (const auto& name : names) {
                    tarvo_core::model::Host h;
                    h.id = tarvo_core::model::HostId::new_v4();
                    h.name = name;
                    h.addr = "127.0.0.1";
                    h.port = CLOSED_PORT;
                    ASSERT_TRUE(tarvo_core::model::insert_host(*v.vault->vault, h).has_value());
                }
                // The hosts went into the vault directly, so the view's copy in vault->data, which
                // host_id reads, has to be refreshed.
                v.reload_vault_data(cx);
            });
            core.start_core(t, win, dir.path);
            return win;
        }
        // Takes the request by value and moves it on, so a test that sends the same one twice
        // passes a copy.
        void request(ui::TestView<TarvoView>& win, LaunchRequest r)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.handle_launch_request(std::move(r), win.window(), cx);
            });
        }
        // Counts in the order of the view's loaded hosts; i must be below their number.
        tarvo_core::model::HostId host_id(const ui::TestView<TarvoView>& win, std::size_t i)
        {
            return win.read([&](const TarvoView& v) { return v.vault->data.hosts[i].id; });
        }
        /// The saved hosts of the SSH tabs opened, in order.
        std::vector<tarvo_core::model::HostId> saved_opened(const ui::TestView<TarvoView>& win)
        {
            std::vector<tarvo_core::model::HostId> out;
            // A tab with a host id came from a saved host; one without came from a typed target
            // and is left to typed_opened.
            for (const auto& tab : ssh_tabs(win))
                if (tab.host)
                    out.push_back(*tab.host);
            return out;
        }
        /// The typed targets of the SSH tabs opened, in order.
        std::vector<OpenedSsh> typed_opened(const ui::TestView<TarvoView>& win)
        {
            std::vector<OpenedSsh> out;
            for (const auto& tab : ssh_tabs(win))
                if (!tab.host)
                    out.push_back(tab);
            return out;
        }
        std::shared_ptr<Seen> seen = std::make_shared<Seen>();
        OpenedTabs core;
    };

    TEST_F(LaunchRequests, ConnectMatchesASavedHostByTrimmedNameIgnoringAsciiCase)
    {
        // The first two names are equal once ASCII case is ignored, so the request below matches
        // both and the order has to decide.
        auto win = open_with_hosts({ "Web-1", "WEB-1", "Caf\xC3\xA9" });
        int activations = seen->activations; // the launch's own Show at the opening
        request(win, { LaunchRequest::Connect { "  web-1\t" } });
        ASSERT_EQ(saved_opened(win).size(), 1U);
        EXPECT_EQ(saved_opened(win)[0], host_id(win, 0)) << "the first in snapshot order";
        // "CAF" folds to match "Caf", but the last letter is the bytes C3 89 against C3 A9 in the
        // saved name, so no saved host is found.
        request(win, { LaunchRequest::Connect { "CAF\xC3\x89" } }); // É is not folded
        EXPECT_EQ(saved_opened(win).size(), 1U);
        // Both requests raise the window, the one without a saved match too.
        EXPECT_EQ(seen->activations, activations + 2);
    }

    TEST_F(LaunchRequests, ConnectToAnUnknownTargetParsesItAsQuickConnect)
    {
        auto win = open_with_hosts({ "web" });
        request(win, { LaunchRequest::Connect { "deploy@127.0.0.1:1" } });
        const auto typed = typed_opened(win);
        ASSERT_EQ(typed.size(), 1U);
        EXPECT_EQ(typed[0].address, "127.0.0.1");
        EXPECT_EQ(typed[0].user, "deploy");
        EXPECT_EQ(typed[0].port, CLOSED_PORT);
        EXPECT_TRUE(saved_opened(win).empty());
    }

    // A connection asked for from outside while the user types in the window opens beside
    // what the window shows: the view and the keys stay where they were (the rest of the word
    // goes on into the field) and the status line names the new tab. Asked once the typing has
    // rested, the new tab shows.
    TEST_F(LaunchRequests, AConnectWhileTheUserTypesOpensItsTabBesideTheShownView)
    {
        auto win = open_with_hosts({ "web" });
        win.simulate_keystrokes("ctrl-f");
        // Typing at this virtual moment is what makes the next request count as coming while the
        // user types.
        win.simulate_input("we");
        const auto field = win.window().focused_id();
        // Makes sure that the shortcut really put the keys into a text field; otherwise the rest
        // would test nothing.
        ASSERT_TRUE(components::focused_input(t.app(), win.window()));
        const MainView before = win.read([](const TarvoView& v) { return v.view; });
        request(win, { LaunchRequest::Connect { "web" } });
        ASSERT_EQ(saved_opened(win).size(), 1U);
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(v.view, before);
            EXPECT_EQ(v.vault_views.notice, "\u201cweb\u201d opened in a new tab.");
        });
        EXPECT_EQ(win.window().focused_id(), field) << "the keys stayed in the field";

        // Advances by exactly the typing pause, at which the user already counts as resting. The
        // field may still have the focus; the time since the typing decides.
        t.advance_clock(tarvo_state::key_home::TYPING_PAUSE);
        request(win, { LaunchRequest::Connect { "web" } });
        // A second request for the same host opens another tab instead of going back to the first.
        ASSERT_EQ(saved_opened(win).size(), 2U);
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.view, MainView::session(v.tabs.back().id)) << "not typing: it shows";
        });
    }

    TEST_F(LaunchRequests, AnUnparsableTargetShowsTheHostsPage)
    {
        auto win = open_with_hosts({});
        // Starts on another view and another page, so that both have to change for the checks to
        // pass.
        win.update([](TarvoView& v, ui::Context<TarvoView>&) {
            v.view = MainView::files();
            v.vault_page = VaultPage::Logs;
        });
        request(win, { LaunchRequest::Connect { "" } });
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.view, MainView::vault());
            EXPECT_EQ(v.vault_page, VaultPage::Hosts);
        });
        EXPECT_TRUE(ssh_tabs(win).empty());
    }

    TEST_F(LaunchRequests, AConnectWhileLockedGoesThroughQuickConnect)
    {
        auto win = open(quiet_session());
        // The core is started by hand, because open_with_hosts would unlock the vault.
        core.start_core(t, win, dir.path);
        request(win, { LaunchRequest::Connect { "web" } });
        const auto typed = typed_opened(win);
        ASSERT_EQ(typed.size(), 1U);
        // With no vault open there are no saved names to match, so "web" is taken as an address.
        EXPECT_EQ(typed[0].address, "web");
    }

    TEST_F(LaunchRequests, AnOpenFromTheSiblingAppLosesItsGroupUnlessAllowed)
    {
        UiSession s = quiet_session();
        s.mirelock_groups = false;
        auto win = open(s);
        const std::string folder = dir.path.string();
        // The two requests share folder, title and group; the last field, the sender, decides
        // whether the group setting applies.
        LaunchRequest::Open from_app { folder, "logs", "ops", "main", "mirelock" };
        LaunchRequest::Open from_shell { folder, "logs", "ops", std::nullopt, "shell" };
        int reveals = seen->reveals;
        request(win, { from_app });
        request(win, { from_shell });
        // Changed between requests, without opening a new window, to show that the setting is read
        // when a request is handled.
        win.update([](TarvoView& v, ui::Context<TarvoView>&) { v.session.mirelock_groups = true; });
        request(win, { from_app });
        const auto local = local_tabs(win);
        ASSERT_EQ(local.size(), 3U);
        // Only the group is dropped: the folder, branch and sender of the same request arrive
        // unchanged.
        EXPECT_FALSE(local[0].group.has_value());
        EXPECT_EQ(local[0].cwd, dir.path);
        EXPECT_EQ(local[0].branch, "main");
        EXPECT_EQ(local[0].from, "mirelock");
        // The shell's request keeps its group although the setting was still off.
        EXPECT_EQ(local[1].group, "ops");
        EXPECT_EQ(local[2].group, "ops");
        EXPECT_EQ(seen->reveals, reveals + 3);
    }

    TEST_F(LaunchRequests, AShowRequestRevealsAndActivates)
    {
        auto win = open(quiet_session());
        int before = seen->reveals;
        request(win, { LaunchRequest::Show {} });
        EXPECT_EQ(seen->reveals, before + 1);
        EXPECT_GE(seen->activations, 1);
    }

    TEST_F(LaunchRequests, TheFirstShowOfABackgroundLaunchIsNotHandled)
    {
        Launch background = launch_for(dir.path);
        background.background = true;
        // Opens the window without the fixture's open(), which builds a foreground launch.
        t.open_window({ 1200, 800 }, [&](ui::Window& w, ui::App& a) {
            return make_tarvo_view(a, w, background, quiet_session(), std::nullopt);
        });
        EXPECT_EQ(seen->reveals, 0);
        EXPECT_EQ(seen->activations, 0);
        // The same launch in the foreground shows its window.
        t.open_window({ 1200, 800 }, [&](ui::Window& w, ui::App& a) {
            return make_tarvo_view(a, w, launch_for(dir.path), quiet_session(), std::nullopt);
        });
        // The count covers both windows, so this one reveal belongs to the foreground launch.
        EXPECT_EQ(seen->reveals, 1);
    }

    TEST_F(LaunchRequests, ALinkRequestIsAnsweredAfterTheUpdateWithoutRaisingTheWindow)
    {
        auto win = open(quiet_session());
        auto [request_and_reply, receiver] = LaunchRequest::from_ipc(
            tarvo_link::protocol::Request { tarvo_link::protocol::SnapshotQuery {} });
        ASSERT_TRUE(receiver.has_value());
        int reveals = seen->reveals;
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.handle_launch_request(request_and_reply, win.window(), cx);
            // The reply must wait until the update is over; the same try_recv() finds it right
            // after the update returns.
            EXPECT_FALSE(receiver->try_recv().has_value())
                << "not inside the update that received it";
        });
        auto reply = receiver->try_recv();
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->is_error());
        // Unlike a Show, a link request must leave the window where it is.
        EXPECT_EQ(seen->reveals, reveals);
    }

} // namespace
} // namespace tarvo_ui::view::testing
