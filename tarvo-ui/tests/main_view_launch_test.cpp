// Launch requests handled by a window: show, open a local terminal, connect to a saved or a
// typed host, and the sibling app's link requests. The tab openers are recorded through the
// window's launch targets, so what a request asks for can be read back.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/launch_requests.hpp"
#include "tarvo-ui/view/window_services.hpp"

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    struct Seen {
        std::vector<LocalTabSpec> local;
        std::vector<tarvo_core::model::HostId> ssh;
        std::vector<tarvo_state::hosts::AdHocTarget> adhoc;
        int reveals = 0, activations = 0;
    };

    class LaunchRequests : public MainViewTest {
    protected:
        void SetUp() override
        {
            MainViewTest::SetUp();
            auto s = seen;
            LaunchTargets targets;
            targets.open_local_tab = [s](TarvoView&, LocalTabSpec spec, ui::Context<TarvoView>&) {
                s->local.push_back(spec);
            };
            targets.open_ssh_tab = [s](TarvoView&, tarvo_core::model::HostId id,
                                       ui::Context<TarvoView>&) { s->ssh.push_back(id); };
            targets.open_adhoc_tab = [s](TarvoView&, tarvo_state::hosts::AdHocTarget a,
                                         ui::Context<TarvoView>&) { s->adhoc.push_back(a); };
            t.app().set_global(std::move(targets));
            WindowServices services;
            services.reveal = [s](ui::App&) { ++s->reveals; };
            services.activate = [s](ui::App&, ui::Window&) { ++s->activations; };
            set_window_services(t.app(), std::move(services));
        }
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
                    h.addr = "192.0.2.7";
                    ASSERT_TRUE(tarvo_core::model::insert_host(*v.vault->vault, h).has_value());
                }
                v.reload_vault_data(cx);
            });
            return win;
        }
        void request(ui::TestView<TarvoView>& win, LaunchRequest r)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.handle_launch_request(std::move(r), win.window(), cx);
            });
        }
        tarvo_core::model::HostId host_id(const ui::TestView<TarvoView>& win, std::size_t i)
        {
            return win.read([&](const TarvoView& v) { return v.vault->data.hosts[i].id; });
        }
        std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    };

    TEST_F(LaunchRequests, ConnectMatchesASavedHostByTrimmedNameIgnoringAsciiCase)
    {
        auto win = open_with_hosts({ "Web-1", "WEB-1", "Caf\xC3\xA9" });
        int activations = seen->activations; // the launch's own Show at the opening
        request(win, { LaunchRequest::Connect { "  web-1\t" } });
        ASSERT_EQ(seen->ssh.size(), 1U);
        EXPECT_EQ(seen->ssh[0], host_id(win, 0)) << "the first in snapshot order";
        request(win, { LaunchRequest::Connect { "CAF\xC3\x89" } }); // É is not folded
        EXPECT_EQ(seen->ssh.size(), 1U);
        EXPECT_EQ(seen->activations, activations + 2);
    }

    TEST_F(LaunchRequests, ConnectToAnUnknownTargetParsesItAsQuickConnect)
    {
        auto win = open_with_hosts({ "web" });
        request(win, { LaunchRequest::Connect { "deploy@10.1.2.3:2222" } });
        ASSERT_EQ(seen->adhoc.size(), 1U);
        EXPECT_EQ(seen->adhoc[0].host, "10.1.2.3");
        EXPECT_EQ(seen->adhoc[0].user, "deploy");
        EXPECT_EQ(seen->adhoc[0].port, 2222);
        EXPECT_TRUE(seen->ssh.empty());
    }

    TEST_F(LaunchRequests, AnUnparsableTargetShowsTheHostsPage)
    {
        auto win = open_with_hosts({});
        win.update([](TarvoView& v, ui::Context<TarvoView>&) {
            v.view = MainView::files();
            v.vault_page = VaultPage::Logs;
        });
        request(win, { LaunchRequest::Connect { "" } });
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.view, MainView::vault());
            EXPECT_EQ(v.vault_page, VaultPage::Hosts);
        });
        EXPECT_TRUE(seen->adhoc.empty() && seen->ssh.empty());
    }

    TEST_F(LaunchRequests, AConnectWhileLockedGoesThroughQuickConnect)
    {
        auto win = open(quiet_session());
        request(win, { LaunchRequest::Connect { "web" } });
        ASSERT_EQ(seen->adhoc.size(), 1U);
        EXPECT_EQ(seen->adhoc[0].host, "web");
    }

    TEST_F(LaunchRequests, AnOpenFromTheSiblingAppLosesItsGroupUnlessAllowed)
    {
        UiSession s = quiet_session();
        s.mirelock_groups = false;
        auto win = open(s);
        LaunchRequest::Open from_app { "/srv", "logs", "ops", "main", "mirelock" };
        LaunchRequest::Open from_shell { "/srv", "logs", "ops", std::nullopt, "shell" };
        int reveals = seen->reveals;
        request(win, { from_app });
        request(win, { from_shell });
        win.update([](TarvoView& v, ui::Context<TarvoView>&) { v.session.mirelock_groups = true; });
        request(win, { from_app });
        ASSERT_EQ(seen->local.size(), 3U);
        EXPECT_FALSE(seen->local[0].group.has_value());
        EXPECT_EQ(seen->local[0].cwd, "/srv");
        EXPECT_EQ(seen->local[0].branch, "main");
        EXPECT_EQ(seen->local[1].group, "ops");
        EXPECT_EQ(seen->local[2].group, "ops");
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
        t.open_window({ 1200, 800 }, [&](ui::Window& w, ui::App& a) {
            return make_tarvo_view(a, w, background, quiet_session(), std::nullopt);
        });
        EXPECT_EQ(seen->reveals, 0);
        EXPECT_EQ(seen->activations, 0);
        // The same launch in the foreground shows its window.
        t.open_window({ 1200, 800 }, [&](ui::Window& w, ui::App& a) {
            return make_tarvo_view(a, w, launch_for(dir.path), quiet_session(), std::nullopt);
        });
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
            EXPECT_FALSE(receiver->try_recv().has_value())
                << "not inside the update that received it";
        });
        auto reply = receiver->try_recv();
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->is_error());
        EXPECT_EQ(seen->reveals, reveals);
    }

} // namespace
} // namespace tarvo_ui::view::testing
