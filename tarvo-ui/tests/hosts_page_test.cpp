// The Hosts page over a real vault in the headless window: new hosts from the form (keyboard
// only), the search and quick connect (the SSH tabs they open read from the window, over a real
// core whose hosts sit at a closed port), groups and
// the filter, folding and arrow keys, duplication, autosave, deletion with its question, the
// import of ~/.ssh/config, a failing save, and a host deleted by another window.

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/tests/opened_tabs.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "tarvo-ui/windows/opening.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/platform.hpp"

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;
    using vault::hosts::HostsState;

    // The tests make the vault with this password and unlock it with the same one; the lock test
    // also needs it to open the file again from disk.
    const std::string GOOD = "correct horse";

    // Fixture for one unlocked window over a real vault in the test's own directory. Tests change
    // the vault in two ways: through the page's own keys and clicks, or by writing a row with the
    // model functions and then calling reload_vault_data or reload_host. The second step matters,
    // because the page and hosts_of() read the loaded copy in v.vault->data and not the vault
    // itself.
    class HostsPage : public MainViewTest {
    protected:
        void SetUp() override
        {
            // The base comes first, since the paths below are built from its dir.path.
            MainViewTest::SetUp();
            home = dir.path / "home";
            std::filesystem::create_directories(home / ".ssh");
            // The value is copied into a string before setenv runs: the pointer getenv returns may
            // no longer be valid once the variable is changed.
            saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
            ::setenv("HOME", home.c_str(), 1);
        }
        void TearDown() override
        {
            ::setenv("HOME", saved_home.c_str(), 1);
            // Tests set this hook for the whole process, and an ASSERT can leave a test before its
            // own reset. Clearing it here keeps slowed or failing saves out of the next test.
            tarvo_core::vault::detail::set_save_fault_hook(nullptr);
            core.stop();
        }

        // Makes the vault "Home", unlocks it through the view's own start_unlock and starts the
        // core on the window. Because it creates the vault, a test calls it once; a second window
        // is opened with open() and the first one's share(), and so needs no unlock of its own.
        ui::TestView<TarvoView> open_unlocked(ui::Size size = { 1280, 800 })
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(quiet_session(), std::nullopt, size);
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. If
            // the unlock failed, the test still runs on, and helpers such as hosts_of() would then
            // dereference an empty vault.
            win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
            core.start_core(t, win, dir.path);
            return win;
        }
        /// The saved hosts of the SSH tabs the window opened, in order.
        static std::vector<model::HostId> opened_saved(const ui::TestView<TarvoView>& win)
        {
            // Tabs for a typed target carry no host and are skipped, so this list can be shorter
            // than ssh_tabs(). It covers the tabs of the whole test so far: after connecting to
            // bravo twice it holds bravo, bravo, which is why later checks compare with a growing
            // list.
            std::vector<model::HostId> out;
            for (const auto& tab : ssh_tabs(win))
                if (tab.host)
                    out.push_back(*tab.host);
            return out;
        }
        /// An opened tab shows its session; the user goes back to the Hosts page.
        static void back_to_hosts(ui::TestView<TarvoView>& win)
        {
            // The fields are set directly, not through a key or a click, so notify() is what asks
            // for the redraw.
            win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.view = MainView::vault();
                v.vault_page = vault::VaultPage::Hosts;
                cx.notify();
            });
        }
        static std::vector<model::Host> hosts_of(ui::TestView<TarvoView>& win)
        {
            // Returns a copy, so ids and iterators taken from it stay good while later steps
            // change the vault, but it does not follow those changes: call it again after an edit.
            // The vault must be unlocked.
            return win.read([](const TarvoView& v) { return v.vault->data.hosts; });
        }
        // Read access for checks. Steps that change the page's state go through
        // v.vault_views.hosts inside win.update().
        static const HostsState& state(const TarvoView& v) { return v.vault_views.hosts; }
        static void add_host(ui::TestView<TarvoView>& win, model::Host h)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                // A failed ASSERT leaves the lambda and not the test: the reload is skipped, the
                // failure is recorded, and the test goes on with its next step.
                ASSERT_TRUE(model::insert_host(*v.vault->vault, h));
                v.reload_vault_data(cx);
            });
        }
        static model::Host host(std::string name, std::string addr = "10.0.0.1")
        {
            // The id is new on each call, so two hosts with one name stay different rows. The port
            // is left at the default of model::Host, and the host has no group, chain or tags
            // until the test sets them before add_host().
            model::Host h;
            h.id = model::HostId::new_v4();
            h.name = std::move(name);
            h.addr = std::move(addr);
            return h;
        }
        /// A host that a test connects to: at a closed port, so that it fails at once.
        static model::Host reachable(std::string name)
        {
            auto h = host(std::move(name), "127.0.0.1");
            h.port = CLOSED_PORT;
            return h;
        }
        /// Runs the app until `done` holds for the view, at most `bound`.
        template <typename F>
        bool wait_until(ui::TestView<TarvoView>& win, F done,
            std::chrono::milliseconds bound = std::chrono::seconds(30))
        {
            // The bound is real time, apart from the test clock that t.advance_clock() moves. A
            // step that depends on one of the app's timers has to advance that clock itself.
            auto end = std::chrono::steady_clock::now() + bound;
            for (;;) {
                t.run_until_parked();
                // The explicit bool lets `done` return an optional as well as a bool: the
                // failing-save test passes v.vault_views.error, which counts as true once it holds
                // a message.
                if (win.read([&](const TarvoView& v) { return bool(done(v)); }))
                    return true;
                // The deadline is looked at after the condition, so `done` is tried at least once
                // however small the bound, and a condition that came true during the last sleep
                // still counts.
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                // A real sleep, because work on other threads, such as the vault's file writer,
                // goes on outside run_until_parked(). The next round then picks up what it
                // delivered.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        void shot(ui::TestView<TarvoView>& win, const std::string& name)
        {
            // The pictures are written for people to look at; nothing here compares them, so a
            // changed look does not fail a test by itself.
            win.save_png(output_dir() / name);
        }

        // Started by open_unlocked() and stopped in TearDown().
        OpenedTabs core;
        std::filesystem::path home;
        std::string saved_home;
    };

    TEST_F(HostsPage, ANewHostIsFilledFromTheKeyboardAndSavedWithEnter)
    {
        auto win = open_unlocked();
        EXPECT_TRUE(win.find_text("No hosts yet"));
        win.simulate_keystrokes("ctrl-shift-h");
        win.read([](const TarvoView& v) { EXPECT_TRUE(state(v).inspector_open); });
        // Nothing is clicked first: the form opens with the keys on its address field, and Tab
        // moves on to the label. The checks on addr and name below fail if that order changes.
        win.simulate_input("127.0.0.1");
        win.simulate_keystrokes("tab");
        win.simulate_input("web one");
        shot(win, "hosts_new_host_form.png");
        win.simulate_keystrokes("enter");
        auto hosts = hosts_of(win);
        ASSERT_EQ(hosts.size(), 1u);
        EXPECT_EQ(hosts[0].name, "web one");
        EXPECT_EQ(hosts[0].addr, "127.0.0.1");
        // No port was typed, so the form stored its default.
        EXPECT_EQ(hosts[0].port, 22);
        // After Enter the form is gone, but the new host stays selected, so keys that act on the
        // selection have a target at once.
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice, "Saved web one.");
            EXPECT_FALSE(state(v).inspector_open);
            EXPECT_TRUE(state(v).selected.has_value());
        });
        EXPECT_TRUE(win.find("hosts_card#0"));
        shot(win, "hosts_one_card.png");
    }

    TEST_F(HostsPage, TheTagInputCommitsTypedAndPastedTagsAndEnterDropsATagOfAnotherCase)
    {
        auto win = open_unlocked();
        add_host(win, host("alpha"));
        win.click_on("hosts_card#0");
        win.click_on("hosts_tags_field");
        // Two views of the same field: tags_text is the text still being typed, draft_tags the
        // tags already committed. A tag has to move from one to the other and must not be in both.
        // Without an open draft draft_tags is empty too.
        auto tags_text = [&] {
            return win.read([&](const TarvoView& v) {
                return components::input_text(t.app(), state(v).form.tags);
            });
        };
        auto draft_tags = [&] {
            return win.read([](const TarvoView& v) {
                return state(v).draft ? state(v).draft->tags : std::vector<std::string> {};
            });
        };
        struct Case {
            const char* typed;
            const char* key; // pressed after typing, or none
            const char* left; // the input's text afterwards
            std::vector<std::string> tags;
        };
        // The rows run in order on one host, each starting from what the one before left. "web"
        // has no separator, so it stays as text. Adding ", #db" makes the input "web, #db": both
        // pieces are committed and the # is dropped. "WEB" with Enter matches the tag web but for
        // its case, so the input empties and the list stays at two.
        const Case cases[] = {
            { "web", nullptr, "web", {} },
            { ", #db", nullptr, "", { "web", "db" } },
            { "WEB", "enter", "", { "web", "db" } },
        };
        for (const auto& c : cases) {
            win.simulate_input(c.typed);
            if (c.key)
                win.simulate_keystrokes(c.key);
            EXPECT_EQ(tags_text(), c.left) << c.typed;
            EXPECT_EQ(draft_tags(), c.tags) << c.typed;
        }
        // A paste commits every separated piece at once; a tag of another case is not added.
        ui::write_to_clipboard(ui::ClipboardItem::with_text("#ops, prod DB"));
        // Pasting with the chord takes the text through the input's own paste handling, which the
        // typed rows above do not touch.
        win.simulate_keystrokes("ctrl-v");
        t.run_until_parked();
        EXPECT_EQ(tags_text(), "");
        // "#ops, prod DB" splits at the comma and at the space into ops, prod and DB. DB is the
        // existing db in another case, so the list grows from two tags to four, not five, and the
        // new tags go at the end.
        EXPECT_EQ(draft_tags(), (std::vector<std::string> { "web", "db", "ops", "prod" }));
        EXPECT_EQ(hosts_of(win)[0].tags, draft_tags()) << "the stored host is autosaved";
    }

    // Backspace in the empty tag input takes the last tag off and autosaves the stored host; with
    // text in the input it deletes a character and no tag; with no tags it does nothing.
    TEST_F(HostsPage, BackspaceInTheEmptyTagInputRemovesTheLastTag)
    {
        auto win = open_unlocked();
        // The tags are in the stored row before the form opens, so the form must take them from
        // the vault and not from earlier typing.
        auto tagged = host("alpha");
        tagged.tags = { "web", "db" };
        add_host(win, tagged);
        win.click_on("hosts_card#0");
        win.click_on("hosts_tags_field");
        auto tags_text = [&] {
            return win.read([&](const TarvoView& v) {
                return components::input_text(t.app(), state(v).form.tags);
            });
        };
        struct Case {
            const char* typed;
            const char* left;
            std::vector<std::string> tags;
        };
        // Each row starts from the text and tags the row before left. Row one takes off db. Row
        // two types "ab" and loses the b, so "a" remains; row three uses its key on that "a", and
        // web survives until row four finds the input empty. Row five has no tag left to take.
        const Case cases[] = {
            { "", "", { "web" } },
            { "ab", "a", { "web" } },
            { "", "", { "web" } }, // the "a" goes first
            { "", "", {} },
            { "", "", {} },
        };
        for (const auto& c : cases) {
            win.simulate_input(c.typed);
            win.simulate_keystrokes("backspace");
            EXPECT_EQ(tags_text(), c.left) << c.typed;
            // This reads the stored host and not the draft, so it also checks that each removal
            // was saved.
            EXPECT_EQ(hosts_of(win)[0].tags, c.tags) << c.typed;
        }
    }

    TEST_F(HostsPage, SearchNarrowsTheListAndDoublesAsQuickConnect)
    {
        auto win = open_unlocked();
        // This is the one host the test connects to by name, so it is the one at the closed port;
        // the other two serve as matches and non-matches of the search.
        add_host(win, reachable("web1"));
        add_host(win, host("web2", "10.0.0.2"));
        add_host(win, host("db", "10.0.0.3"));
        win.simulate_keystrokes("ctrl-f");
        win.simulate_input("web");
        EXPECT_TRUE(win.find_text("2 hosts \u00B7 Double-click a host to connect"));
        EXPECT_FALSE(win.find("hosts_connect")) << "two matches connect to nothing";
        win.simulate_keystrokes("enter");
        EXPECT_TRUE(ssh_tabs(win).empty());
        // The typing goes on in the same field, so the query is now "web1" and web2 drops out.
        // With a single match left the Connect button appears and Enter opens it.
        win.simulate_input("1");
        EXPECT_TRUE(win.find_text("1 host \u00B7 Double-click a host to connect"));
        ASSERT_TRUE(win.find("hosts_connect"));
        win.simulate_keystrokes("enter");
        ASSERT_EQ(opened_saved(win).size(), 1u);
        // The hosts come back in the order they were added, so index 0 is web1 although db would
        // sort before it.
        EXPECT_EQ(opened_saved(win)[0], hosts_of(win)[0].id);

        back_to_hosts(win);
        win.simulate_keystrokes("ctrl-f");
        win.simulate_keystrokes("escape");
        EXPECT_TRUE(win.find_text("3 hosts \u00B7 Double-click a host to connect"))
            << "Escape empties the search";
        // This typing follows Escape without another Ctrl+F: Escape emptied the field but left the
        // keys in it.
        win.simulate_input("sshtest@127.0.0.1:1");
        EXPECT_TRUE(win.find_text("No saved host matches \u201csshtest@127.0.0.1:1\u201d"));
        shot(win, "hosts_quick_connect.png");
        win.click_on("hosts_connect");
        const auto tabs = ssh_tabs(win);
        // The first tab, opened for web1, is still there, so the typed target is the second one.
        ASSERT_EQ(tabs.size(), 2u);
        EXPECT_FALSE(tabs[1].host.has_value()) << "a typed target, not a saved host";
        EXPECT_EQ(tabs[1].address, "127.0.0.1");
        EXPECT_EQ(tabs[1].user, "sshtest");
        // The typed target ends in ":1" and is compared with CLOSED_PORT, so the two have to be
        // changed together.
        EXPECT_EQ(tabs[1].port, CLOSED_PORT);
        EXPECT_EQ(hosts_of(win).size(), 3u) << "quick connect saves nothing";
    }

    // A selection that the search or the group filter hides counts as none: Ctrl+Return goes
    // to the first host the list shows, as Return does, never to the hidden one. A shown
    // selection is still the one it connects to.
    TEST_F(HostsPage, CtrlReturnNeverConnectsToAHostTheListHides)
    {
        auto win = open_unlocked();
        add_host(win, reachable("alpha"));
        add_host(win, reachable("bravo"));
        // Both ids are read from one copy; alpha was added first and so comes first.
        auto all = hosts_of(win);
        const auto alpha = all[0].id, bravo = all[1].id;
        auto selected
            = [&] { return win.read([](const TarvoView& v) { return state(v).selected; }); };
        // With nothing selected, Down takes the first host of the list. That makes alpha the
        // selection the following search hides.
        win.simulate_keystrokes("down");
        ASSERT_EQ(selected(), alpha);
        win.simulate_keystrokes("ctrl-f");
        win.simulate_input("bravo");
        EXPECT_TRUE(win.find_text("1 host \u00B7 Double-click a host to connect"));
        win.simulate_keystrokes("ctrl-enter");
        // Alpha is still selected here but does not match "bravo", so the key goes to the one host
        // shown.
        EXPECT_EQ(opened_saved(win), std::vector { bravo });
        back_to_hosts(win);
        // The query was not typed again: the search still holds "bravo" after the tab was opened
        // and the page was shown again, so Enter has the same single match.
        win.simulate_keystrokes("ctrl-f");
        win.simulate_keystrokes("enter");
        EXPECT_EQ(opened_saved(win), (std::vector { bravo, bravo })) << "Return agrees";
        back_to_hosts(win);

        // Hidden by the group filter: alpha stays selected, the filter shows only charlie.
        win.simulate_keystrokes("ctrl-f");
        win.simulate_keystrokes("escape"); // empties the search
        // The group is made straight in the vault, since this test is about the filter and not
        // about the dialog that creates groups.
        auto group = model::Group { model::GroupId::new_v4(), "prod", "#e0b552", 0 };
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::insert_group(*v.vault->vault, group));
            v.reload_vault_data(cx);
        });
        auto charlie = reachable("charlie");
        charlie.group = group.id;
        add_host(win, charlie);
        // Selection and filter are set together on the state, because the test needs a selected
        // host that the filter hides, whatever clicks would do to the selection. Alpha has no
        // group, so filtering by prod leaves charlie alone.
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.hosts.selected = alpha;
            v.vault_views.hosts.group_filter = { group.id };
            cx.notify();
        });
        EXPECT_TRUE(win.find_text("1 host \u00B7 Double-click a host to connect"));
        win.simulate_keystrokes("ctrl-enter");
        EXPECT_EQ(opened_saved(win), (std::vector { bravo, bravo, charlie.id }));
        back_to_hosts(win);

        // Shown, the selection wins over the first host of the list.
        win.click_on("hosts_filter_clear");
        // With the filter cleared, three hosts are in view and alpha is the first of them. Bravo
        // is selected on purpose: if the key took the first host instead of the selection, the
        // last entry below would be alpha.
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.hosts.selected = bravo;
            cx.notify();
        });
        win.simulate_keystrokes("ctrl-enter");
        EXPECT_EQ(opened_saved(win), (std::vector { bravo, bravo, charlie.id, bravo }));
    }

    TEST_F(HostsPage, GroupsFilterFoldAndTheArrowKeysWalkTheVisibleHosts)
    {
        auto win = open_unlocked();
        add_host(win, host("alpha"));
        add_host(win, reachable("beta"));
        // A group from the New menu's dialog; the new group takes the draft of no group.
        win.click_on("hosts_new_menu_button");
        win.click_on("hosts_menu_new_group");
        // The blanks around the name are there to be trimmed: the group is stored as "prod".
        win.simulate_input("  prod  ");
        win.simulate_keystrokes("enter");
        auto groups = win.read([](const TarvoView& v) { return v.vault->data.groups; });
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].name, "prod");
        // No colour was picked in the dialog, so this is the one its draft starts with.
        EXPECT_EQ(groups[0].color, "#e0b552");
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice, "Created group prod.");
            EXPECT_FALSE(state(v).new_group_open);
        });
        auto g = groups[0].id;
        auto gamma = host("gamma");
        gamma.group = g;
        add_host(win, gamma);

        // The filter picker by keys: open, Down, Enter toggles the group; the list narrows.
        win.simulate_keystrokes("ctrl-g");
        win.read([](const TarvoView& v) { EXPECT_TRUE(state(v).group_filter_menu.has_value()); });
        // The first Down lands on the one group there is, and Enter switches it on in the filter.
        // The picker stays open after that, so Escape is needed to close it before the list is
        // used.
        win.simulate_keystrokes("down");
        win.simulate_keystrokes("enter");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(state(v).group_filter, std::vector<model::GroupId> { g });
        });
        win.simulate_keystrokes("escape");
        EXPECT_TRUE(win.find_text("1 host \u00B7 Double-click a host to connect"));
        shot(win, "hosts_group_filter.png");
        win.click_on("hosts_filter_clear");
        EXPECT_TRUE(win.find_text("3 hosts \u00B7 Double-click a host to connect"));

        // Folding the group's section hides it from the keys; the arrows wrap.
        win.click_on("hosts_section#0");
        // A fold is kept under the text of the group's id and not its place in the list, so the
        // first section is checked by the id of prod.
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(state(v).folded_sections.contains(g.uuid.row_text()));
        });
        auto all = hosts_of(win);
        // The result of find_if is used without a check against end(), so the name must be that of
        // a host in `all`.
        auto named = [&](std::string_view n) {
            return std::find_if(all.begin(), all.end(), [&](const auto& h) {
                return h.name == n;
            })->id;
        };
        const model::HostId ids[] = { named("alpha"), named("beta") };
        auto selected
            = [&] { return win.read([](const TarvoView& v) { return state(v).selected; }); };
        // Gamma's section is folded, which leaves alpha and beta. Down walks alpha, beta, alpha,
        // and Up from alpha goes round to beta. Ending on beta matters: it is the host at the
        // closed port, and Enter connects to it next.
        win.simulate_keystrokes("down");
        EXPECT_EQ(selected(), ids[0]);
        win.simulate_keystrokes("down");
        EXPECT_EQ(selected(), ids[1]);
        win.simulate_keystrokes("down");
        EXPECT_EQ(selected(), ids[0]) << "gamma is folded away, so the keys wrap";
        win.simulate_keystrokes("up");
        EXPECT_EQ(selected(), ids[1]);
        win.simulate_keystrokes("enter");
        ASSERT_EQ(opened_saved(win).size(), 1u);
        EXPECT_EQ(opened_saved(win)[0], ids[1]);
        back_to_hosts(win);

        // A copy of the selected host, named "… copy" and selected.
        win.simulate_keystrokes("ctrl-alt-d");
        auto after = hosts_of(win);
        ASSERT_EQ(after.size(), 4u);
        // `copy` points into `after`, so `after` must stay unchanged until the row is written back
        // further down.
        auto copy = std::find_if(
            after.begin(), after.end(), [](const auto& h) { return h.name == "beta copy"; });
        ASSERT_NE(copy, after.end());
        EXPECT_EQ(selected(), copy->id);
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice, "Duplicated as \u201cbeta copy\u201d.");
        });
        // The keys are on the copy's label, in view, not in its masked password field.
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(
                win.window().is_focused(components::input_focus(t.app(), state(v).form.label)));
            EXPECT_FALSE(
                win.window().is_focused(components::input_focus(t.app(), state(v).form.password)));
        });
        // Renaming the copy in its label field takes its notice away: it is no longer so.
        win.simulate_keystrokes("end");
        win.simulate_input("-3");
        // The label is autosaved as it is typed, so the stored row already has the new name
        // without Enter. The row is found by id, since its name is what changed.
        const auto renamed = hosts_of(win);
        EXPECT_TRUE(std::any_of(renamed.begin(), renamed.end(), [&](const auto& h) {
            return h.id == copy->id && h.name == "beta copy-3";
        })) << "the label's keys did not rename the copy";
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.vault_views.notice.has_value()); });
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Writes back the row as it was before the rename, so the copy is called "beta copy"
            // again and the next steps start from the state before the typing.
            ASSERT_TRUE(model::update_host(*v.vault->vault, *copy));
            v.reload_vault_data(cx);
        });
        // So does deleting a copy.
        win.simulate_keystrokes("escape");
        // The copy is still selected after Escape closed the form, so this makes a copy of the
        // copy: the fifth host, with a new notice.
        win.simulate_keystrokes("ctrl-alt-d");
        ASSERT_EQ(hosts_of(win).size(), 5u);
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault_views.notice.has_value()); });
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The newest copy is the selected one, so it is the row that goes. value() throws if
            // the selection was lost, which fails the test here and not at a later count.
            ASSERT_TRUE(model::delete_host(*v.vault->vault, state(v).selected.value()));
            v.reload_vault_data(cx);
        });
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.vault_views.notice.has_value()); });
        ASSERT_EQ(hosts_of(win).size(), 4u);

        win.click_on("segment#1");
        win.read([](const TarvoView& v) {
            EXPECT_EQ(state(v).layout, vault::hosts::HostsLayout::List);
        });
        EXPECT_TRUE(win.find("hosts_row#1000"));
        shot(win, "hosts_rows.png");
    }

    // Ctrl+I on a selected host shows and hides its inspector from the first press, however the
    // host was selected: a click on its card or row, the arrow keys, after Escape in the form,
    // and back on the page after its tab opened.
    TEST_F(HostsPage, CtrlIShowsAndHidesTheSelectedHostsInspectorFromTheFirstPress)
    {
        auto win = open_unlocked();
        add_host(win, host("alpha"));
        add_host(win, reachable("beta"));
        // Gives the id of the host the open inspector edits, and nothing when it is closed. A form
        // for a blank new host would give an id that differs from the selected one.
        auto open_on = [&]() -> std::optional<model::HostId> {
            return win.read([](const TarvoView& v) -> std::optional<model::HostId> {
                const auto& s = state(v);
                if (!s.inspector_open || !s.draft)
                    return std::nullopt;
                return s.draft->id;
            });
        };
        auto selected
            = [&] { return win.read([](const TarvoView& v) { return state(v).selected; }); };
        // Presses the chord twice, so the inspector ends as it began and the next step starts from
        // a known state. After a click on a card it goes from open to closed to open; after Escape
        // from closed to open to closed. When it ends open, the id is compared as well, so that an
        // inspector opened on another host fails.
        auto toggles = [&](const std::string& how) {
            const auto host = selected();
            ASSERT_TRUE(host) << how;
            const bool was_open = open_on().has_value();
            win.simulate_keystrokes("ctrl-i");
            EXPECT_EQ(open_on().has_value(), !was_open) << how << ": the first Ctrl+I";
            win.simulate_keystrokes("ctrl-i");
            EXPECT_EQ(open_on().has_value(), was_open) << how << ": the second Ctrl+I";
            // The host itself, not a blank new host.
            if (open_on()) {
                EXPECT_EQ(open_on(), host) << how;
            }
        };
        win.click_on("hosts_card#0");
        toggles("a click on a card");
        // The click had opened the inspector and the helper left it open. Closing it here lets the
        // arrow-key step begin with it shut.
        win.simulate_keystrokes("ctrl-i");
        win.simulate_keystrokes("down");
        toggles("the arrow keys");
        win.click_on("hosts_card#1");
        win.click_on("hosts_label");
        win.simulate_keystrokes("escape");
        EXPECT_FALSE(open_on());
        toggles("Escape in the form");
        // Beta is selected since the click on the second card, and it sits at the closed port, so
        // Enter can open its tab without a server.
        win.simulate_keystrokes("enter");
        ASSERT_EQ(opened_saved(win).size(), 1u);
        // Returns from the session tab to the Hosts page; the selection has to have outlasted the
        // tab.
        win.simulate_keystrokes("ctrl-1");
        toggles("back from its tab");
        win.click_on("segment#1");
        win.click_on("hosts_row#0");
        toggles("a click on a row");
    }

    TEST_F(HostsPage, EveryPickerOfThePageShowsTheCatcherAndClosesWithEscapeAndTheOthers)
    {
        auto win = open_unlocked();
        add_host(win, host("alpha"));
        // The host form's group picker opened by its field: the page knows a picker is open.
        win.click_on("hosts_card#0");
        win.click_on("hosts_group_select");
        win.read([](const TarvoView& v) {
            EXPECT_TRUE(state(v).group_picker.open);
            EXPECT_TRUE(state(v).popover_open());
        });
        EXPECT_TRUE(win.find("hosts_popover_catcher"));
        win.simulate_keystrokes("escape");

        using Picker = vault::pickers::PickerBase& (*)(HostsState&);
        // Captureless lambdas, which convert to plain function pointers, so one table can reach
        // pickers held in the form, the serial form and the cloud import. Each returns a reference
        // into the state it is given, so it is called anew for each use. A new picker of the page
        // belongs in this table.
        const std::pair<const char*, Picker> cases[] = {
            { "key", [](HostsState& s) -> vault::pickers::PickerBase& { return s.key_picker; } },
            { "identity",
                [](HostsState& s) -> vault::pickers::PickerBase& { return s.identity_picker; } },
            { "snippet",
                [](HostsState& s) -> vault::pickers::PickerBase& { return s.snippet_picker; } },
            { "encoding",
                [](HostsState& s) -> vault::pickers::PickerBase& { return s.encoding_picker; } },
            { "group",
                [](HostsState& s) -> vault::pickers::PickerBase& { return s.group_picker; } },
            { "serial port",
                [](HostsState& s) -> vault::pickers::PickerBase& {
                    return s.serial_form.port_picker;
                } },
            { "serial speed",
                [](HostsState& s) -> vault::pickers::PickerBase& {
                    return s.serial_form.baud_picker;
                } },
            { "serial group",
                [](HostsState& s) -> vault::pickers::PickerBase& {
                    return s.serial_form.group_picker;
                } },
            { "cloud group",
                [](HostsState& s) -> vault::pickers::PickerBase& {
                    return s.cloud_import.group_picker;
                } },
            { "cloud key",
                [](HostsState& s) -> vault::pickers::PickerBase& {
                    return s.cloud_import.key_picker;
                } },
        };
        // Opened as a click opens it: the keys go to its filter.
        auto open = [&](Picker picker) {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                auto& p = picker(v.vault_views.hosts);
                p.open = true;
                v.window->focus(components::input_focus(cx, p.input));
                cx.notify();
            });
        };
        // Uses update() for what is only a look, because the accessors take the state without
        // const.
        auto is_open = [&](Picker picker) {
            return win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
                return picker(v.vault_views.hosts).open;
            });
        };
        for (const auto& [name, picker] : cases) {
            open(picker);
            win.read([&](const TarvoView& v) { EXPECT_TRUE(state(v).popover_open()) << name; });
            EXPECT_TRUE(win.find("hosts_popover_catcher")) << name;
            // The cloud import's group picker takes its Escape in its own search field, which
            // only the import page draws (its own test).
            if (std::string_view(name) != "cloud group") {
                win.simulate_keystrokes("escape");
                EXPECT_FALSE(is_open(picker)) << name << ": Escape closes it";
            }
            // Opened a second time to try the other way out: close_pickers() has to close it
            // without any key. For the cloud group, which skipped the Escape above, the picker was
            // still open and this changes nothing.
            open(picker);
            win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.vault_views.hosts.close_pickers();
                cx.notify();
            });
            EXPECT_FALSE(is_open(picker)) << name << ": closed with the page's pickers";
            win.read([&](const TarvoView& v) { EXPECT_FALSE(state(v).popover_open()) << name; });
        }
        // Opening the group filter closes whatever other picker of the page was open.
        for (const auto& [name, picker] : cases) {
            // In this loop nothing closes the picker but the group filter's chord. The second
            // Ctrl+G shuts the filter again, so that the next round starts with no picker open.
            open(picker);
            win.simulate_keystrokes("ctrl-g");
            EXPECT_FALSE(is_open(picker)) << name << ": closed by the group filter";
            win.read([&](const TarvoView& v) {
                EXPECT_TRUE(state(v).group_filter_menu.has_value()) << name;
            });
            win.simulate_keystrokes("ctrl-g");
            win.read([&](const TarvoView& v) {
                EXPECT_FALSE(state(v).group_filter_menu.has_value()) << name;
            });
        }
    }

    TEST_F(HostsPage, AnEditOfAStoredHostIsSavedAsTypedAndEveryWindowSeesIt)
    {
        auto first = open_unlocked();
        add_host(first, host("web"));
        // The shared state gives the second window the same unlocked vault, so an edit in the
        // first can be looked for in the second.
        auto second
            = open(quiet_session(), first.read([](const TarvoView& v) { return v.share(); }));
        first.click_on("hosts_card#0");
        first.click_on("hosts_label");
        first.simulate_keystrokes("end");
        first.simulate_input("-2");
        // There was no Enter or other save step: typing in the form of a stored host writes it.
        EXPECT_EQ(hosts_of(first)[0].name, "web-2");
        EXPECT_EQ(
            second.read([](const TarvoView& v) { return v.vault->data.hosts[0].name; }), "web-2");
        // Clearing the address writes nothing; typing it again writes all at once.
        first.click_on("hosts_address");
        first.simulate_keystrokes("ctrl-a backspace");
        // A blank address is not saved, so the vault keeps the old one while the field is empty,
        // and the host does not lose its address halfway through an edit.
        EXPECT_EQ(hosts_of(first)[0].addr, "10.0.0.1");
        first.simulate_input("10.9.9.9");
        EXPECT_EQ(hosts_of(first)[0].addr, "10.9.9.9");
        shot(first, "hosts_inspector_stored.png");
    }

    // A pasted address with a control character is not saved (a NUL would be dialled cut short
    // of what the card shows): the error line says so until the field is clean again.
    TEST_F(HostsPage, AnAddressWithAControlCharacterIsNotSaved)
    {
        auto win = open_unlocked();
        add_host(win, host("web"));
        win.click_on("hosts_card#0");
        win.click_on("hosts_address");
        win.simulate_keystrokes("ctrl-a backspace");
        // The escape character goes in as text at the end of the address, as a paste would bring
        // it, and not as the Escape key, which would close the form.
        win.simulate_input("10.9.9.9\x1b");
        EXPECT_EQ(hosts_of(win)[0].addr, "10.0.0.1");
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.error,
                "The address holds a control character: the host is not saved.");
        });
        win.simulate_keystrokes("enter");
        EXPECT_EQ(hosts_of(win)[0].addr, "10.0.0.1") << "Enter saves nothing either";
        win.simulate_keystrokes("backspace");
        EXPECT_EQ(hosts_of(win)[0].addr, "10.9.9.9");
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.vault_views.error); });
    }

    // Two windows edit one host: each form follows what the other saved in the fields it left
    // alone, so neither save writes an old value back; a field both changed keeps the typing
    // of the window that saves it, and that save says so.
    TEST_F(HostsPage, TwoWindowsEditingOneHostKeepEachOthersChanges)
    {
        auto a = open_unlocked();
        add_host(a, host("web", "10.0.0.1"));
        auto b = open(quiet_session(), a.read([](const TarvoView& v) { return v.share(); }));
        // `field` is a pointer to a member of HostForm, so one helper reads the label or the
        // address of either window. It reads the text in the input and not the vault, to see what
        // each user would see.
        const auto text = [&](ui::TestView<TarvoView>& win, auto field) {
            return win.read([&](const TarvoView& v) {
                return components::input_text(t.app(), state(v).form.*field);
            });
        };
        using Form = vault::hosts::HostForm;
        // Both forms are opened before the first edit, so each starts from the same stored row:
        // "web" at 10.0.0.1.
        for (auto* win : { &a, &b })
            win->click_on("hosts_card#0");

        a.click_on("hosts_label");
        a.simulate_keystrokes("end");
        a.simulate_input("-a");
        // Lets the other window take in the save before its form is read.
        t.run_until_parked();
        EXPECT_EQ(text(b, &Form::label), "web-a") << "B's untouched label follows A's save";
        b.click_on("hosts_address");
        b.simulate_keystrokes("ctrl-a backspace");
        b.simulate_input("10.0.0.2");
        t.run_until_parked();
        EXPECT_EQ(hosts_of(a)[0].name, "web-a");
        EXPECT_EQ(hosts_of(a)[0].addr, "10.0.0.2");
        EXPECT_EQ(text(a, &Form::address), "10.0.0.2") << "and A's address follows B's";
        EXPECT_EQ(text(a, &Form::label), "web-a");
        // The windows changed different fields, label in A and address in B, so nothing was
        // overwritten and no notice is due.
        b.read([](const TarvoView& v) { EXPECT_FALSE(v.vault_views.notice); });

        // B clears the address (nothing is saved while it is blank) and renames; A renames too.
        b.simulate_keystrokes("ctrl-a backspace");
        b.click_on("hosts_label");
        b.simulate_keystrokes("ctrl-a backspace");
        b.simulate_input("web-b");
        a.click_on("hosts_label");
        a.simulate_keystrokes("ctrl-a backspace");
        a.simulate_input("web-x");
        t.run_until_parked();
        EXPECT_EQ(hosts_of(a)[0].name, "web-x");
        EXPECT_EQ(text(b, &Form::label), "web-b") << "B's typing stays";
        b.click_on("hosts_address");
        b.simulate_input("10.0.0.3");
        t.run_until_parked();
        EXPECT_EQ(hosts_of(a)[0].name, "web-b");
        EXPECT_EQ(hosts_of(a)[0].addr, "10.0.0.3");
        // The notice names the label alone: the address was changed by B and by nobody else since
        // B last saw it.
        b.read([](const TarvoView& v) {
            EXPECT_EQ(
                v.vault_views.notice, "Saved over another window's change to this host's label.");
        });
        EXPECT_EQ(text(a, &Form::label), "web-b") << "A shows what the vault holds";
    }

    TEST_F(HostsPage, EveryWindowsCopyIsWhatAWholeLoadGivesAfterEditsAddsAndDeletes)
    {
        auto first = open_unlocked();
        auto jump = host("jump", "10.0.0.1");
        auto web = host("web", "10.0.0.2");
        // Gives web a hop through jump, so that deleting jump at the end has to change a second
        // host's row too. The hosts are added as jump, web, db, and the clicks on cards 0, 1 and 2
        // below rely on that order.
        web.chain = { jump.id };
        add_host(first, jump);
        add_host(first, web);
        add_host(first, host("db", "10.0.0.3"));
        auto second
            = open(quiet_session(), first.read([](const TarvoView& v) { return v.share(); }));
        // Compares each window's copy with a fresh load of the whole vault. Edits of one host hand
        // on that one row without reading everything again, so a copy that is patched wrongly
        // shows up here as a difference, in the window that made the edit or in the other. The
        // tray's host names are checked against the same list.
        auto as_loaded = [&](const char* step) {
            for (auto* win : { &first, &second }) {
                t.run_until_parked();
                win->read([&](const TarvoView& v) {
                    auto loaded = tarvo_state::app_state::VaultData::load(*v.vault->vault);
                    // Leaves the lambda on failure, so that `loaded` is not dereferenced when
                    // there is nothing in it.
                    ASSERT_TRUE(loaded) << step;
                    EXPECT_EQ(v.vault->data, *loaded) << step;
                });
            }
            std::vector<std::string> names;
            for (const auto& h : hosts_of(first))
                names.push_back(h.name);
            EXPECT_EQ(t.app().default_global<TrayState>().hosts, names) << step;
        };
        // Autosaved keystrokes in the first window's form.
        first.click_on("hosts_card#1");
        first.click_on("hosts_label");
        first.simulate_keystrokes("end");
        // The label goes from "web" to "web-1" and then to "web-", so more than one save has been
        // made before the copies are compared.
        first.simulate_input("-1");
        first.simulate_keystrokes("backspace");
        as_loaded("label typed");
        first.click_on("hosts_address");
        // Where the caret stands in the address makes no difference here: the copies are compared
        // with the vault and not with a fixed address.
        first.simulate_input(".9");
        as_loaded("address typed");
        // A host added from the form.
        first.simulate_keystrokes("escape");
        first.simulate_keystrokes("ctrl-shift-h");
        first.simulate_input("10.0.0.4");
        first.simulate_keystrokes("tab");
        first.simulate_input("cache");
        first.simulate_keystrokes("enter");
        ASSERT_EQ(hosts_of(first).size(), 4u);
        as_loaded("host added");
        // An edit in the other window.
        second.click_on("hosts_card#2");
        type_into(second, "hosts_username", "ops");
        EXPECT_EQ(hosts_of(first)[2].user, "ops");
        as_loaded("edit in the other window");
        // The jump host deleted: gone from the other host's chain too.
        first.click_on("hosts_card#0");
        first.simulate_keystrokes("ctrl-backspace");
        first.simulate_keystrokes("enter");
        ASSERT_EQ(hosts_of(first).size(), 3u);
        as_loaded("host deleted");
    }

    // A change of the vault in one window closes the pickers another window has open, whose rows
    // are the old vault's.
    TEST_F(HostsPage, AVaultChangeInOneWindowClosesThePickersOfTheOthers)
    {
        auto first = open_unlocked();
        add_host(first, host("web"));
        auto second
            = open(quiet_session(), first.read([](const TarvoView& v) { return v.share(); }));
        second.click_on("hosts_card#0");
        // Both flags are set directly, one on the Hosts page in view and one on the databases
        // page, which is not. The change in the first window has to close the pickers of both.
        second.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.hosts.key_picker.open = true;
            v.vault_views.databases.filter_open = true;
            cx.notify();
        });
        // This goes through reload_vault_data; the second half of the test repeats the check by
        // way of reload_host.
        add_host(first, host("db"));
        t.run_until_parked();
        second.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault->data.hosts.size(), 2u);
            EXPECT_FALSE(state(v).key_picker.open);
            EXPECT_FALSE(v.vault_views.databases.filter_open);
        });
        // A single host's edit, which hands the one row on, closes them as well.
        second.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.hosts.key_picker.open = true;
            v.vault_views.databases.filter_open = true;
            cx.notify();
        });
        first.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto edited = v.vault->data.hosts.front();
            edited.name = "renamed";
            ASSERT_TRUE(model::update_host(*v.vault->vault, edited));
            // reload_host takes in one row by its id. The second window has to get the new name
            // and close its pickers on this way as well.
            v.reload_host(edited.id, cx);
        });
        t.run_until_parked();
        second.read([](const TarvoView& v) {
            EXPECT_TRUE(std::any_of(v.vault->data.hosts.begin(), v.vault->data.hosts.end(),
                [](const model::Host& h) { return h.name == "renamed"; }));
            EXPECT_FALSE(state(v).key_picker.open);
            EXPECT_FALSE(v.vault_views.databases.filter_open);
        });
    }

    TEST_F(HostsPage, DeletionAsksFirstAndTakesTheHostOutOfOtherChains)
    {
        auto win = open_unlocked();
        auto jump = host("jump");
        auto target = host("target");
        // Target is reached through jump, so deleting jump would leave a hop to nowhere if its
        // chain were not changed as well.
        target.chain = { jump.id };
        add_host(win, jump);
        add_host(win, target);
        win.click_on("hosts_card#0");
        win.click_on("hosts_delete");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.confirm.has_value());
            EXPECT_EQ(v.confirm->title, "Delete \u201cjump\u201d?");
            EXPECT_EQ(v.confirm->confirm_label, "Delete host");
        });
        shot(win, "hosts_delete_question.png");
        win.simulate_keystrokes("escape");
        EXPECT_EQ(hosts_of(win).size(), 2u) << "Escape cancels";
        // The keyboard's way to the question; the first time it was asked by the button.
        win.simulate_keystrokes("ctrl-backspace");
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.confirm.has_value()); });
        win.simulate_keystrokes("enter");
        auto left = hosts_of(win);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].name, "target");
        // The hop to the deleted host is gone from the stored chain.
        EXPECT_TRUE(left[0].chain.empty());
        win.read([](const TarvoView& v) {
            // The form was open on the deleted host, so draft and inspector have to go with it. A
            // draft left behind would still be editing a host that no longer exists.
            EXPECT_FALSE(state(v).draft.has_value());
            EXPECT_FALSE(state(v).inspector_open);
        });
    }

    TEST_F(HostsPage, AFailingSaveIsReportedAndTheFormKeepsWhatWasTyped)
    {
        auto win = open_unlocked();
        add_host(win, host("web"));
        win.click_on("hosts_card#0");
        // The hook's result is an errno value, and 0 lets the step go on. Here the writing of the
        // file goes through and its renaming fails with EACCES, whose text "Permission denied" is
        // looked for below.
        tarvo_core::vault::detail::set_save_fault_hook([](tarvo_core::vault::detail::SaveStep s) {
            return s == tarvo_core::vault::detail::SaveStep::Rename ? EACCES : 0;
        });
        win.click_on("hosts_label");
        win.simulate_keystrokes("end");
        win.simulate_input("x");
        // The file is written on the vault's writer thread; its failure comes back after.
        EXPECT_TRUE(wait_until(win, [](const TarvoView& v) { return v.vault_views.error; }))
            << "the failed save was never reported";
        // The card says the rename is not saved, and quitting, once the write it tries again
        // has failed too, asks, naming the host.
        EXPECT_TRUE(win.find("hosts_unsaved#0"));
        {
            auto& guard = t.app().default_global<windows::QuitGuard>();
            ASSERT_TRUE(guard.ask);
            // True means that the quit is held back.
            EXPECT_TRUE(guard.ask(t.app())) << "the quit went on without asking";
        }
        EXPECT_TRUE(wait_until(win, [](const TarvoView& v) { return v.confirm.has_value(); }))
            << "quitting did not ask";
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.confirm.has_value()) << "quitting did not ask";
            EXPECT_EQ(v.confirm->title, "Quit without saving?");
            // The question has to name the host as it was typed, "webx", although that name has
            // not reached the file.
            EXPECT_NE(v.confirm->message.find("\u201cwebx\u201d"), std::string::npos)
                << v.confirm->message;
        });
        // Drops the question without answering it, so the test goes on with the window still open.
        win.update([](TarvoView& v, ui::Context<TarvoView>&) { v.confirm.reset(); });
        // From here on a new try can succeed. The error checked next is still there, because
        // clearing the hook writes nothing by itself.
        tarvo_core::vault::detail::set_save_fault_hook(nullptr);
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.vault_views.error.has_value());
            EXPECT_NE(v.vault_views.error->find("Permission denied"), std::string::npos)
                << *v.vault_views.error;
            EXPECT_TRUE(state(v).inspector_open);
        });
        // The write is tried again by itself; once it got through, the mark goes.
        t.advance_clock(std::chrono::seconds(6));
        EXPECT_TRUE(wait_until(
            win, [](const TarvoView& v) { return v.vault && !v.vault->vault->behind(); },
            std::chrono::seconds(20)));
        // The file has caught up by now. One more step of the clock gives the view the chance to
        // take away its mark and its error before they are looked for.
        t.advance_clock(std::chrono::seconds(6));
        t.run_until_parked();
        EXPECT_FALSE(win.find("hosts_unsaved#0"));
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault_views.error) << "the failed write is still shown once it passed";
        });
        std::string typed = win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            return components::input_text(cx, state(v).form.label);
        });
        // Neither the failure nor the later success may have put the old label back into the
        // input.
        EXPECT_EQ(typed, "webx");
        shot(win, "hosts_failed_save.png");
    }

    TEST_F(HostsPage, LockingDuringAPendingSaveKeepsTheLastEdit)
    {
        auto win = open_unlocked();
        add_host(win, host("web"));
        win.click_on("hosts_card#0");
        // Slow file writes, so that the edit's save is still queued or running at the lock.
        tarvo_core::vault::detail::set_save_fault_hook([](tarvo_core::vault::detail::SaveStep s) {
            if (s == tarvo_core::vault::detail::SaveStep::Write)
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return 0;
        });
        win.click_on("hosts_label");
        win.simulate_keystrokes("end");
        win.simulate_input("abc");
        // Locks while the slowed write is still going on or waiting. The hook is cleared after
        // this call, so the lock has to cope with the slow save.
        win.update(
            [](TarvoView& v, ui::Context<TarvoView>& cx) { v.lock_vault_for(std::nullopt, cx); });
        tarvo_core::vault::detail::set_save_fault_hook(nullptr);
        win.read([](const TarvoView& v) { EXPECT_FALSE(v.vault.has_value()); });

        auto path = tarvo_core::vault::profile_path(dir.path, "Home");
        ASSERT_TRUE(path);
        // Opens the file anew from disk, so the check sees what was written and not a copy the
        // window still held. An edit lost at the lock would leave an earlier name there, such as
        // "web".
        auto reopened = tarvo_core::vault::open_inner(*path, GOOD, "check", false);
        ASSERT_TRUE(reopened) << reopened.error().message();
        auto stored = model::hosts(**reopened);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), 1u);
        EXPECT_EQ((*stored)[0].name, "webabc");
    }

    TEST_F(HostsPage, TheSshConfigImportsInOneSaveAndOnlyOnce)
    {
        // The blocks give four hosts: jump, then web and db from one Host line with two names,
        // then target. "Host *" and "Match all" add none.
        std::ofstream(home / ".ssh" / "config") << "Host jump\n  HostName 127.0.0.1\n  Port 2023\n"
                                                   "  User sshtest\n"
                                                   "Host web db\n  HostName 10.0.0.5\n"
                                                   "  IdentityFile ~/.ssh/id_web\n"
                                                   "Host *\n  User ignored\n"
                                                   "Host target\n  ProxyJump jump\n"
                                                   "  SetEnv LC_A=1\n  Port 99999\n"
                                                   "Match all\n  HostName lost\n";
        auto win = open_unlocked();
        // Static, so that a lambda without captures can count in it. It is set to zero again
        // because a static keeps its value if the test is repeated in one process.
        static int saves = 0;
        saves = 0;
        tarvo_core::vault::detail::set_save_fault_hook([](tarvo_core::vault::detail::SaveStep s) {
            // One save passes the Rename step once, so counting there counts whole saves. Four
            // separate saves would give 4.
            if (s == tarvo_core::vault::detail::SaveStep::Rename)
                ++saves;
            return 0;
        });
        win.click_on("hosts_new_menu_button");
        shot(win, "hosts_new_menu.png");
        win.click_on("hosts_menu_import_ssh");
        tarvo_core::vault::detail::set_save_fault_hook(nullptr);
        EXPECT_EQ(saves, 1) << "four hosts, one save";
        auto hosts = hosts_of(win);
        ASSERT_EQ(hosts.size(), 4u);
        EXPECT_EQ(hosts[0].name, "jump");
        EXPECT_EQ(hosts[0].port, 2023);
        EXPECT_EQ(hosts[3].name, "target");
        // "ProxyJump jump" has become the id of the host imported from the same file, so the name
        // was looked up among the new hosts.
        EXPECT_EQ(hosts[3].chain, std::vector<model::HostId> { hosts[0].id });
        // 99999 is above the largest port, 65535, so it is left out and the host keeps the
        // default; the rest of the block is still imported.
        EXPECT_EQ(hosts[3].port, 22);
        EXPECT_EQ(hosts[3].env, (std::vector<model::EnvVar> { { "LC_A", "1" } }));
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice,
                "Imported 4 hosts from ~/.ssh/config. web, db: IdentityFile is not imported: add "
                "the key in the Keychain and pick it on the host.");
        });
        // A notice is no problem: the Activity list holds nothing after it.
        win.read([](const TarvoView& v) { EXPECT_TRUE(v.activity.first_seen.empty()); });
        win.click_on("hosts_new_menu_button");
        win.click_on("hosts_menu_import_ssh");
        // The same four names are in the vault already, so the second import adds nothing and says
        // so.
        EXPECT_EQ(hosts_of(win).size(), 4u);
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice, "No new hosts in ~/.ssh/config.");
        });

        std::filesystem::remove(home / ".ssh" / "config");
        win.click_on("hosts_new_menu_button");
        win.click_on("hosts_menu_import_ssh");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.error,
                "Import failed: cannot read " + (home / ".ssh" / "config").string()
                    + ": No such file or directory");
        });

        // A FIFO nobody writes to is refused at once; a plain open would wait for a writer.
        ASSERT_EQ(::mkfifo((home / ".ssh" / "config").c_str(), 0600), 0);
        win.click_on("hosts_new_menu_button");
        win.click_on("hosts_menu_import_ssh");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.error,
                "Import failed: cannot read " + (home / ".ssh" / "config").string()
                    + ": Not a regular file");
        });
        EXPECT_EQ(hosts_of(win).size(), 4u);

        // A first block too long to take and a host with a NUL in its address are left out by
        // name; the ordinary block after them comes, and the include is named as not followed.
        std::filesystem::remove(home / ".ssh" / "config");
        // The length 45 is given because the literal has a NUL inside it: without a length,
        // std::string would stop there after 30 characters and the bad address would look like a
        // plain 127.0.0.1. If the text is changed, the count has to be made again. The block
        // called huge carries a name of 10 << 20, that is 10,485,760 characters.
        std::ofstream(home / ".ssh" / "config", std::ios::binary)
            << "Include conf.d/*\nHost huge\n  HostName " << std::string(10u << 20, 'a')
            << "\nHost plain\n  HostName 10.0.0.7\n"
            << std::string("Host evil\n  HostName 127.0.0.1\0.evil.example\n", 45);
        win.click_on("hosts_new_menu_button");
        win.click_on("hosts_menu_import_ssh");
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice,
                "Imported 1 host from ~/.ssh/config. Left out evil: a name or value holds a "
                "control character. Left out huge: too long to import. Include conf.d/* is not "
                "followed.");
        });
        auto after = hosts_of(win);
        // Four hosts from the first import and plain. It stands between the two blocks that are
        // refused, so neither stops the reading of the others.
        ASSERT_EQ(after.size(), 5u);
        EXPECT_EQ(after.back().name, "plain");
    }

    // At 150, 175 and 200 % with the New host inspector open, in the smallest window that zoom
    // allows, the toolbars' buttons keep their labels and chord labels on one line inside them
    // and none overlaps another: the rows wrap instead. The search field keeps its chord label.
    TEST_F(HostsPage, TheToolbarsKeepEveryLabelWholeInItsButtonUpTo200Percent)
    {
        auto win = open_unlocked({ 1180, 740 });
        win.simulate_keystrokes("ctrl-shift-h");
        win.read([](const TarvoView& v) { EXPECT_TRUE(state(v).inspector_open); });
        // The labels come from the shortcut table in use and not from fixed text, so a changed
        // default chord does not break the test.
        auto chord
            = [&](std::string_view id) { return tarvo_ui::shortcuts::chord_label(t.app(), id); };
        // A button with several texts has several rows, and these have to stay next to each other:
        // the loop below tells a new button by comparing its box with the last one stored. An
        // empty label checks the button's place alone.
        const std::vector<std::pair<std::string, std::string>> buttons = {
            { "hosts_new_host", "" },
            { "hosts_new_host", chord("new-host") },
            { "hosts_new_menu_button", "" },
            { "hosts_local_terminal", "Local terminal" },
            { "hosts_local_terminal", chord("new-tab") },
            { "hosts_serial", "Serial" },
            { "hosts_inspector_toggle", "" },
            { "hosts_filter_button", "Filter" },
            { "hosts_filter_button", chord("group-filter") },
        };
        for (std::uint32_t zoom : { 150U, 175U, 200U }) {
            SCOPED_TRACE(zoom);
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.set_zoom(zoom, win.window(), cx);
                // The window is made as small as this zoom permits, which leaves the toolbars the
                // least room.
                win.window().set_viewport_size(windows::min_window_size(zoom));
            });
            t.run_until_parked();
            shot(win, "hosts_toolbar_" + std::to_string(zoom) + ".png");
            std::vector<ui::Bounds> boxes;
            for (const auto& [id, label] : buttons) {
                const auto box = win.find(id);
                ASSERT_TRUE(box) << id;
                // The same box as in the row before is the same button and is skipped. Tested
                // against the stored boxes, it would count as overlapping itself.
                if (boxes.empty() || !(*box == boxes.back())) {
                    for (const auto& other : boxes)
                        EXPECT_FALSE(box->intersects(other)) << id << " overlaps another button";
                    boxes.push_back(*box);
                }
                if (label.empty())
                    continue;
                const auto text = win.find_text(label);
                ASSERT_TRUE(text) << label;
                // Half a pixel is allowed on each side for rounding in the layout.
                EXPECT_GE(text->left(), box->left() - 0.5F) << label;
                EXPECT_LE(text->left() + text->size.width, box->left() + box->size.width + 0.5F)
                    << label << " spills out of its button";
                EXPECT_LE(text->size.height, box->size.height) << label << " wraps";
            }
            EXPECT_TRUE(win.find_text(chord("find"))) << "the search field's chord label";
            // The list's count line may wrap in the narrowed column; its row grows with it
            // instead of running into the empty state under it.
            const auto count = win.find_text("0 hosts \u00B7 Double-click a host to connect");
            const auto title = win.find_text("No hosts yet");
            ASSERT_TRUE(count && title);
            EXPECT_LE(count->bottom(), title->top()) << "the count line runs into the empty state";
        }
    }

    TEST_F(HostsPage, HostileNamesAndAHostDeletedInAnotherWindow)
    {
        auto win = open_unlocked();
        std::string long_name(500, 'w');
        // Four kinds of name that can upset drawing: one of 500 wide letters without a break,
        // right-to-left text, a character outside the basic plane, and control characters with a
        // terminal colour sequence. Drawing them has to pass without trouble; nothing is compared
        // in the picture.
        add_host(win, host(long_name));
        add_host(win, host("\u05E9\u05DC\u05D5\u05DD"));
        add_host(win, host("\U0001F680 rocket"));
        add_host(win, host("a\x01\x1b[31mb"));
        win.click_on("hosts_card#0");
        win.update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        shot(win, "hosts_hostile_names.png");
        auto second = open(quiet_session(), win.read([](const TarvoView& v) { return v.share(); }));
        // The host that is selected and open in the first window's form. Its id is taken before
        // the other window deletes it.
        auto id = hosts_of(win)[0].id;
        second.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::delete_host(*v.vault->vault, id));
            v.reload_vault_data(cx);
        });
        // The window has to draw again with its selected host gone from the data.
        win.update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        win.read([](const TarvoView& v) {
            EXPECT_FALSE(state(v).selected.has_value());
            EXPECT_FALSE(state(v).draft.has_value());
            EXPECT_FALSE(state(v).inspector_open);
        });
        EXPECT_TRUE(win.find_text("3 hosts \u00B7 Double-click a host to connect"));
    }

} // namespace
} // namespace tarvo_ui::view::testing
namespace tarvo_ui::view::testing {
namespace {

    TEST_F(HostsPage, KnownHostsAreFilteredForgottenAfterAQuestionAndImported)
    {
        auto win = open_unlocked();
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The first element names std::tuple because the list's type is deduced from it; the
            // two bare braces after it are then converted to that type.
            for (auto [host, port, type] : { std::tuple { "web.example", 22, "ssh-ed25519" },
                     { "web.example", 22, "ssh-rsa" }, { "db", 2222, "ecdsa-sha2-nistp256" } })
                ASSERT_TRUE(model::insert_known_host(*v.vault->vault,
                    { host, std::uint16_t(port), std::string(type), "AbC" + std::string(host),
                        1741132800000 }));
            v.reload_vault_data(cx);
        });
        win.simulate_keystrokes("ctrl-6");
        EXPECT_TRUE(win.find("known_host_row#2"));
        // The row shows the port along with the name, here one that is not 22.
        EXPECT_TRUE(win.find_text("db:2222"));
        EXPECT_TRUE(win.find_text("Mar 05, 2025"));
        shot(win, "known_hosts_rows.png");
        win.simulate_keystrokes("ctrl-f");
        // The blanks are trimmed and case is ignored, so the query is "abcd". The stored
        // fingerprints are "AbC" plus the host: "AbCdb" contains it, "AbCweb.example" does not.
        win.simulate_input(" ABCD ");
        EXPECT_TRUE(win.find("known_host_row#0"));
        EXPECT_FALSE(win.find("known_host_row#1")) << "the query matches db's fingerprint only";
        win.simulate_keystrokes("ctrl-a backspace");

        // Row 0 is db although it was added last, so rows are not in the order of adding, and the
        // two keys of web.example are rows 1 and 2.
        win.click_on("forget_known_host#0");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.confirm);
            EXPECT_EQ(v.confirm->title, "Forget db:2222?") << "the question names the row's port";
            EXPECT_EQ(v.confirm->confirm_label, "Forget key");
        });
        win.simulate_keystrokes("escape");
        EXPECT_EQ(
            win.read([](const TarvoView& v) { return v.vault->data.known_hosts.size(); }), 3u);
        win.click_on("forget_known_host#1");
        win.simulate_keystrokes("enter");
        win.read([](const TarvoView& v) {
            // The forgetting goes by host and port and not by key type: row 1 is one key of
            // web.example:22, and the other one goes with it, which leaves 3 - 2 = 1.
            EXPECT_EQ(v.vault->data.known_hosts.size(), 1u) << "both keys of web.example go";
            EXPECT_EQ(v.vault_views.notice, "Forgot web.example:22.");
        });

        // The import reads ~/.ssh/known_hosts: hashed lines give nothing, and a key that a
        // "@revoked" line names is left out whatever line lists it.
        std::string key = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
        std::string revoked
            = "AAAAC3NzaC1lZDI1NTE5AAAAIO0PnGKsnBcvgY4/X6ODhUJ7Tf1aeMJ4xoFbmeDFwEK7";
        // Four lines: the hashed one gives nothing, the @revoked one marks its key, the third
        // names two hosts for one good key, and the last one lists the revoked key for another
        // address. So two keys are added and one is left out; with db's key the vault then holds
        // three.
        std::ofstream(home / ".ssh" / "known_hosts")
            << "|1|abc=|def= ssh-ed25519 " << key << "\n@revoked * ssh-ed25519 " << revoked
            << "\n[10.0.0.9]:2200,plain ssh-ed25519 " << key << "\n[127.0.0.1]:63022 ssh-ed25519 "
            << revoked << "\n";
        win.click_on("import_known_hosts");
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice,
                "Imported 2 host keys. Left out 1 host key that is revoked (@revoked).");
            EXPECT_EQ(v.vault->data.known_hosts.size(), 3u);
        });
        // Both good keys are there already, so nothing is added; the revoked one is still
        // reported.
        win.click_on("import_known_hosts");
        win.read([](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.notice,
                "Nothing new in ~/.ssh/known_hosts. Left out 1 host key that is revoked "
                "(@revoked).");
        });
        // The byte E9 followed by a line end is not valid UTF-8, so the file cannot be taken as
        // text.
        std::ofstream(home / ".ssh" / "known_hosts", std::ios::binary | std::ios::trunc)
            << "caf\xe9\n";
        win.click_on("import_known_hosts");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.vault_views.error);
            // rfind with position 0 is a test for a prefix: the start of the message is fixed, and
            // the rest is not compared.
            EXPECT_EQ(v.vault_views.error->rfind("known_hosts not read: cannot read ", 0), 0u)
                << *v.vault_views.error;
        });
        // A FIFO nobody writes to is refused at once; a plain open would wait for a writer.
        std::filesystem::remove(home / ".ssh" / "known_hosts");
        ASSERT_EQ(::mkfifo((home / ".ssh" / "known_hosts").c_str(), 0600), 0);
        win.click_on("import_known_hosts");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(v.vault_views.error,
                "known_hosts not read: cannot read " + (home / ".ssh" / "known_hosts").string()
                    + ": Not a regular file");
        });
        shot(win, "known_hosts_imported.png");
    }

    TEST_F(HostsPage, SessionLogsAreListedBookmarkedAndShownSavedOnly)
    {
        auto win = open_unlocked();
        auto web = host("web");
        // The user is set so that the log row has a name to show in front of the address.
        web.user = "ops";
        add_host(win, web);
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(model::start_session_log(*v.vault->vault, web.id));
            // A log without a host is a local session, which the page lists as "Local terminal".
            ASSERT_TRUE(model::start_session_log(*v.vault->vault, std::nullopt));
            v.reload_vault_data(cx);
        });
        win.simulate_keystrokes("ctrl-7");
        EXPECT_TRUE(win.find("session_log_row#1"));
        EXPECT_TRUE(win.find_text("ops@10.0.0.1"));
        EXPECT_TRUE(win.find_text("Local terminal"));
        // Neither log has been ended, so the page shows them as open.
        EXPECT_TRUE(win.find_text("open"));
        shot(win, "session_logs_rows.png");
        // Nothing is bookmarked yet, so the filter has to show its hint instead of an empty list.
        win.click_on("logs_saved_only");
        EXPECT_TRUE(win.find_text("No saved sessions. Bookmark one to keep it here."));
        win.click_on("logs_saved_only");
        win.click_on("save_session_log#1");
        win.read([](const TarvoView& v) {
            auto saved = std::count_if(v.vault->data.session_logs.begin(),
                v.vault->data.session_logs.end(), [](const auto& l) { return l.saved; });
            EXPECT_EQ(saved, 1);
        });
        win.click_on("logs_saved_only");
        // Rows are numbered anew over what the filter shows: the log that was bookmarked in row 1
        // is now row 0, and there is no second row.
        EXPECT_TRUE(win.find("session_log_row#0"));
        EXPECT_FALSE(win.find("session_log_row#1"));
    }

    TEST_F(HostsPage, TheSubPagesEditTheChainProxyEnvironmentAndTheme)
    {
        auto win = open_unlocked({ 1280, 1300 }); // the whole form in view
        add_host(win, host("jump", "10.0.0.2"));
        add_host(win, host("target", "10.0.0.3"));
        win.click_on("hosts_card#1");
        // Chain: the search lists the other host; picking it stores the hop.
        win.click_on("hosts_chain_row");
        win.click_on("hosts_chain_add");
        shot(win, "hosts_chain_search.png");
        // The form is open on target, so the first candidate is jump: the host being edited is not
        // offered as its own hop.
        win.click_on("hosts_chain_candidate#0");
        // Reads the vault anew on each call, so every check after an edit sees what was stored and
        // not what the form shows. Target was added second, hence index 1.
        auto target = [&] { return hosts_of(win)[1]; };
        EXPECT_EQ(target().chain, std::vector<model::HostId> { hosts_of(win)[0].id });
        shot(win, "hosts_chain_page.png");
        win.click_on("hosts_page_back");
        // Proxy: SOCKS5 with a host is stored with the default port.
        win.click_on("hosts_proxy_row");
        win.click_on("segment#3");
        // Choosing the kind alone stores nothing, so the vault does not get a proxy without an
        // address. Typing the host is what completes it.
        EXPECT_FALSE(target().proxy) << "no host yet, so no proxy";
        type_into(win, "hosts_proxy_host", "127.0.0.1");
        ASSERT_TRUE(target().proxy);
        EXPECT_EQ(target().proxy->kind, model::ProxyKind::Socks5);
        // The port was not typed: 1080 is filled in for SOCKS5.
        EXPECT_EQ(target().proxy->port, 1080);
        shot(win, "hosts_proxy_page.png");
        // On a sub-page Escape goes back to the main page of the form; it does not close the
        // inspector, as it does from the main page.
        win.simulate_keystrokes("escape");
        win.read(
            [](const TarvoView& v) { EXPECT_EQ(state(v).page, vault::hosts::HostPage::Main); });
        // Environment: a row added and named is stored.
        win.click_on("hosts_env_row");
        win.click_on("hosts_env_add");
        // The new row takes the keys in its name field without a click, and Tab leads on to its
        // value.
        win.simulate_input("LC_TEST");
        win.simulate_keystrokes("tab");
        win.simulate_input("yes");
        EXPECT_EQ(target().env, (std::vector<model::EnvVar> { { "LC_TEST", "yes" } }));
        shot(win, "hosts_env_page.png");
        win.click_on("hosts_page_back");
        // Theme: a built-in theme is stored and the page returns to the form.
        win.click_on("hosts_theme_row");
        shot(win, "hosts_theme_page.png");
        win.click_on("hosts_theme_option#4");
        // The option is clicked by its place in the list, so this pair of number and name changes
        // if a theme is put in before it.
        EXPECT_EQ(target().theme, std::optional<std::string>("ember"));
        // Picking a theme returns to the form by itself, so there is no click on the back button
        // here as there is for the chain and the environment.
        win.read(
            [](const TarvoView& v) { EXPECT_EQ(state(v).page, vault::hosts::HostPage::Main); });
        shot(win, "hosts_form_summaries.png");
    }

} // namespace
} // namespace tarvo_ui::view::testing
