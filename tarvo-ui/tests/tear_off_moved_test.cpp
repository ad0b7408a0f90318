// Moving tabs and workspaces between two windows of one process: sessions keep running and
// keep their ids, the pending prompt follows its session, the forward maps move whole.

#include "sessions_fixture.hpp"

#include "tarvo-ui/view/tear_off/moved.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    namespace ws = tarvo_state::workspaces;

    // Opens two windows on one app and passes tabs between them by value: release_item or
    // hand_over takes them out of one window, the test holds the result, and adopt puts them into
    // the other. The helpers with, main, shown and screen_of act on the first window; in_other,
    // other_main, other_shown and other_screen do the same for the second. Some tests run real
    // local shells and wait for their output, while others write prompts, forward maps and an SSH
    // tab record straight into the view state.
    std::size_t count_of(const std::string& text, std::string_view word)
    {
        // The search resumes after the whole match, so matches never overlap: "aa" is counted
        // twice in "aaaa". The word must not be empty, because the position would then stop
        // advancing.
        std::size_t n = 0;
        for (auto at = text.find(word); at != std::string::npos;
             at = text.find(word, at + word.size()))
            ++n;
        return n;
    }

    /// A pending host-key question of the session.
    ConnectPrompt host_key_prompt(const tarvo_core::model::SessionId& session)
    {
        ConnectPrompt::HostKey hk;
        hk.prompt.session = session;
        return ConnectPrompt { std::move(hk) };
    }

    class TearOff : public SessionsTest {
    protected:
        void SetUp() override
        {
            // The base set-up runs first, then the second window is opened; in_other and
            // other_main dereference it, so it has to exist before a test body starts.
            SessionsTest::SetUp();
            other.emplace(open_unlocked());
        }
        // decltype(auto) hands back exactly what the call on the second window returns, so a
        // released bundle comes out to the test as a value.
        template <class F> decltype(auto) in_other(F&& f) { return in(*other, std::forward<F>(f)); }
        const TarvoView& other_main() { return other->view().read(t.app()); }
        Shown other_shown()
        {
            return in_other([](SessionWindow& w) { return w.shown(); });
        }
        // Gives the second window's copy of the terminal text, one line per row. An id that window
        // does not hold gives an empty string, so a count over it is 0 and a wait simply goes on.
        std::string other_screen(TabId id)
        {
            for (const auto& tab : other_main().tabs)
                if (tab.id == id) {
                    auto term = tab.view.read(t.app()).viewport.term->lock();
                    std::string out;
                    for (int32_t l = 0; l < int32_t(term->screen_lines()); ++l) {
                        // Each cell yields exactly one character, with anything outside ASCII
                        // drawn as '?'. Because every row ends in a newline, a word wrapped over
                        // two rows would not be found.
                        for (const auto& c : term->grid().row(l))
                            out += c.c < 0x80 ? char(c.c) : '?';
                        out += '\n';
                    }
                    return out;
                }
            return {};
        }
    };

    TEST_F(TearOff, AWorkspaceMovesWithItsLiveShellsAndShowsThere)
    {
        TabId a = open_local();
        TabId b = open_local();
        // This third shell stays outside the workspace, so the first window has something left to
        // show once the pair is gone.
        TabId stays = open_local();
        with([&](SessionWindow& w) {
            auto tree = *ws::PaneTree::chain(
                ws::Axis::SideBySide, { ws::PaneTree::leaf(a), ws::PaneTree::leaf(b) });
            w.workspaces().push_back(
                ws::WorkspaceLive::make({ "Pair", "#fff", 7, {} }, std::move(tree)));
            // The workspace is on show when it is released, which forces the source window to pick
            // something else.
            w.show(Shown::workspace(7));
        });
        auto moved = with([](SessionWindow& w) {
            return tear_off::release_item(w, ws::StripItem { ws::StripItem::Workspace { 7 } });
        });
        ASSERT_TRUE(moved);
        ASSERT_EQ(moved->tabs.size(), 2u);
        // The source shows its first remaining tab that was not a member.
        EXPECT_EQ(shown(), Shown::session(stays));
        EXPECT_TRUE(main().vault_views.workspaces.live.empty());

        // The bundle is moved into adopt, so after this call the tabs belong to the second window
        // and the test must not use the old value again.
        in_other([&](SessionWindow& w) { tear_off::adopt(w, std::move(*moved)); });
        EXPECT_EQ(other_shown(), Shown::workspace(7));
        ASSERT_EQ(other_main().tabs.size(), 2u);
        EXPECT_EQ(other_main().tabs[0].id, a);
        EXPECT_EQ(other_main().vault_views.workspaces.live.front().members,
            (std::vector<TabId> { a, b }));

        // The shell kept running and its events now reach the new window: it answers and, when
        // it exits, leaves that window.
        for (const auto& tab : other_main().tabs)
            if (tab.id == a)
                tab.transport()->write(std::string_view("echo moved-$((20+3))\r"));
        // The typed command is echoed as "moved-$((20+3))", which does not match; only the shell's
        // own evaluated output contains "moved-23". Finding it proves that the shell ran the line
        // and that its output reached this window.
        ASSERT_TRUE(settle_until([&] { return count_of(other_screen(a), "moved-23") >= 1; }))
            << other_screen(a);

        // Handed back: the workspace returns to the first window with the same shells.
        auto back = in_other([](SessionWindow& w) {
            return tear_off::release_item(w, ws::StripItem { ws::StripItem::Workspace { 7 } });
        });
        ASSERT_TRUE(back);
        EXPECT_TRUE(other_main().tabs.empty());
        // The second window held only the two members, so releasing them leaves no tab to show and
        // it falls back to the vault.
        EXPECT_EQ(other_shown(), Shown::vault());
        with([&](SessionWindow& w) { tear_off::adopt(w, std::move(*back)); });
        EXPECT_EQ(shown(), Shown::workspace(7));
        // The tab that stayed plus the two that came back make three.
        ASSERT_EQ(main().tabs.size(), 3u);
        type(a, "echo back-$((40+2))\r");
        ASSERT_TRUE(settle_until([&] { return count_of(screen_of(a), "back-42") >= 1; }))
            << screen_of(a);
        // And over again, to see the exit reach the window that holds the tab now.
        auto again = with([](SessionWindow& w) {
            return tear_off::release_item(w, ws::StripItem { ws::StripItem::Workspace { 7 } });
        });
        ASSERT_TRUE(again);
        in_other([&](SessionWindow& w) { tear_off::adopt(w, std::move(*again)); });
        for (const auto& tab : other_main().tabs)
            if (tab.id == b)
                tab.transport()->write(std::string_view("exit\r"));
        // Shell b exits while the second window holds it, so that window drops from two tabs to
        // one. The first window still has its single tab, which shows that the exit was not
        // applied there.
        ASSERT_TRUE(settle_until([&] { return other_main().tabs.size() == 1; }));
        EXPECT_EQ(main().tabs.size(), 1u);
    }

    TEST_F(TearOff, GroupsAndUnknownItemsMoveNothing)
    {
        // One open tab gives the final count something to protect: a refused release must leave it
        // in place.
        open_local();
        auto group = with([](SessionWindow& w) {
            return tear_off::release_item(w, ws::StripItem { ws::StripItem::Group { "ops" } });
        });
        EXPECT_FALSE(group);
        auto unknown = with([](SessionWindow& w) {
            // No workspace has id 99, so the lookup fails and the result is empty, just as for a
            // group.
            return tear_off::release_item(w, ws::StripItem { ws::StripItem::Workspace { 99 } });
        });
        EXPECT_FALSE(unknown);
        EXPECT_EQ(main().tabs.size(), 1u);
    }

    TEST_F(TearOff, HandOverCarriesThePromptOfAMovedSessionAndTheForwardMaps)
    {
        open_local();
        auto session = tarvo_core::model::SessionId::new_v4();
        with([&](SessionWindow& w) {
            SessionTab tab;
            tab.title = "web";
            TabKind::Ssh ssh;
            ssh.session = session;
            tab.kind.value = std::move(ssh);
            // The SSH record borrows the local tab's view, so a tab with a session id exists
            // without any connection being made.
            tab.view = w.tabs().front().view;
            tab.id = next_tab_id();
            w.tabs().push_back(std::move(tab));
        });
        auto forward = tarvo_core::model::ForwardId::new_v4();
        auto host = tarvo_core::model::HostId::new_v4();
        // The prompt names the SSH tab's session, which ties it to a tab that is about to move.
        // The two map entries are arbitrary values to recognise on the other side.
        view->update([&](TarvoView& v, auto&) {
            v.connect_prompt = host_key_prompt(session);
            v.vault_views.forwarding.page.running[forward] = 12;
            v.vault_views.forwarding.page.private_sessions[host] = session;
        });
        // Unlike release_item, hand_over takes no item and its result is used without a check for
        // empty: it empties the whole window.
        auto moved = with([](SessionWindow& w) { return tear_off::hand_over(w); });
        EXPECT_TRUE(main().tabs.empty());
        EXPECT_EQ(shown(), Shown::vault());
        EXPECT_FALSE(main().connect_prompt);
        EXPECT_TRUE(main().vault_views.forwarding.page.running.empty());

        in_other([&](SessionWindow& w) { tear_off::adopt(w, std::move(moved)); });
        EXPECT_EQ(other_main().tabs.size(), 2u);
        ASSERT_TRUE(other_main().connect_prompt);
        EXPECT_EQ(other_main().connect_prompt->session(), session);
        EXPECT_EQ(other_main().vault_views.forwarding.page.running.at(forward), 12u);
        EXPECT_EQ(other_main().vault_views.forwarding.page.private_sessions.at(host), session);
        // The SSH record shares the first tab's view; drop it before the shell closes.
        in_other([](SessionWindow& w) { w.tabs().pop_back(); });
    }

    TEST_F(TearOff, APromptOfATabThatStaysDoesNotMove)
    {
        TabId local = open_local();
        auto elsewhere = tarvo_core::model::SessionId::new_v4();
        // The prompt's session belongs to no tab that is being released, so it has to stay behind
        // with the first window.
        view->update([&](TarvoView& v, auto&) { v.connect_prompt = host_key_prompt(elsewhere); });
        auto moved = with([&](SessionWindow& w) {
            return tear_off::release_item(w, ws::StripItem { ws::StripItem::Tab { local } });
        });
        ASSERT_TRUE(moved);
        EXPECT_FALSE(moved->prompt);
        EXPECT_TRUE(main().connect_prompt);
        in_other([&](SessionWindow& w) { tear_off::adopt(w, std::move(*moved)); });
        // Adopting a single tab also makes it the one shown in the receiving window.
        EXPECT_EQ(other_shown(), Shown::session(local));
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
