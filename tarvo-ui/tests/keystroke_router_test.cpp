// The keystroke router of a main window over real local shells: keys reach the focused terminal
// and the panes of a broadcasting workspace, shortcuts act on the window, dialogs take their keys.
// The router is the one the main view installs for itself.

#include "sessions_fixture.hpp"

#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/sessions/key_router.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    class KeystrokeRouter : public SessionsTest {
    protected:
        void focus(TabId id)
        {
            with([&](SessionWindow& w) { w.window().focus(w.tab(id)->focus); });
        }
        void press(std::string_view chords) { view->simulate_keystrokes(chords); }
    };

    TEST_F(KeystrokeRouter, TypingInABroadcastingPaneReachesEveryPane)
    {
        TabId a = open_local();
        TabId b = open_local();
        with([&](SessionWindow& w) {
            auto tree = *tarvo_state::workspaces::PaneTree::chain(
                tarvo_state::workspaces::Axis::SideBySide,
                { tarvo_state::workspaces::PaneTree::leaf(a),
                    tarvo_state::workspaces::PaneTree::leaf(b) });
            auto live = tarvo_state::workspaces::WorkspaceLive::make(
                { "Pair", "#fff", 4, {} }, std::move(tree));
            live.broadcast = true;
            w.workspaces().push_back(std::move(live));
            w.show(Shown::workspace(w.workspaces().back().id));
        });
        focus(a);
        press("e c h o space q z x w enter");
        for (TabId id : { a, b })
            ASSERT_TRUE(settle_until([&] {
                auto s = screen_of(id);
                // The command line and its output: the word twice.
                auto first = s.find("qzxw");
                return first != std::string::npos && s.find("qzxw", first + 4) != std::string::npos;
            })) << screen_of(id);
    }

    TEST_F(KeystrokeRouter, WindowShortcutsActEvenWithATerminalFocused)
    {
        TabId a = open_local();
        focus(a);
        press("ctrl-shift-t");
        ASSERT_EQ(main().tabs.size(), 2u);
        TabId b = main().tabs.back().id;
        EXPECT_EQ(shown(), Shown::session(b));

        // Next along the ring: vault pages, file browser, then the first tab again.
        press("ctrl-pagedown");
        EXPECT_EQ(shown(), Shown::vault());
        press("ctrl-pagedown");
        EXPECT_EQ(shown(), Shown::files());
        press("ctrl-pagedown");
        EXPECT_EQ(shown(), Shown::session(a));
        press("ctrl-pageup");
        EXPECT_EQ(shown(), Shown::files());

        with([&](SessionWindow& w) { w.show(Shown::session(b)); });
        press("ctrl-shift-w");
        EXPECT_EQ(main().tabs.size(), 1u);
        press("ctrl-alt-shift-t");
        EXPECT_EQ(main().tabs.size(), 2u);
        press("ctrl-alt-shift-t");
        EXPECT_EQ(main().vault_views.notice, "No closed tab to reopen.");

        // The zoom shortcuts are run by the router itself.
        press("ctrl-=");
        EXPECT_EQ(main().session.ui_scale_percent, 110u);
    }

    // A shortcut moved to another chord between two keys: the next key already follows the
    // change, the old chord no longer acts and the new one does, and so do the defaults again.
    TEST_F(KeystrokeRouter, AShortcutChangedBetweenTwoKeysActsOnTheNextKey)
    {
        t.app().set_global(tarvo_ui::shortcuts::ShortcutsHome { home });
        focus(open_local());
        auto zoom = [&] { return main().session.ui_scale_percent; };
        press("ctrl-=");
        ASSERT_EQ(zoom(), 110u);
        auto moved = tarvo_ui::shortcuts::overrides(t.app());
        moved.set("zoom-in", "ctrl-alt-i");
        tarvo_ui::shortcuts::apply(t.app(), moved);
        press("ctrl-=");
        EXPECT_EQ(zoom(), 110u) << "the chord the shortcut left";
        press("ctrl-alt-i");
        EXPECT_EQ(zoom(), 125u) << "the chord it moved to";
        tarvo_ui::shortcuts::apply(t.app(), tarvo_ui::shortcuts::Overrides {});
        press("ctrl-alt-i");
        EXPECT_EQ(zoom(), 125u);
        press("ctrl-=");
        EXPECT_EQ(zoom(), 150u) << "the default again";
    }

    // A terminal keeps the focus while the window shows a vault page or the file browser; what
    // is typed there never reaches its hidden shell, and once the tab is back it takes keys again.
    TEST_F(KeystrokeRouter, KeysTypedBesideAHiddenTerminalNeverReachItsShell)
    {
        TabId a = open_local();
        focus(a);
        for (Shown away : { Shown::vault(), Shown::files() }) {
            // As a shortcut that opens a page does: the view changes, its frame is not drawn yet.
            with([&](SessionWindow& w) {
                w.show(away);
                w.redraw();
            });
            press("e c h o space l e a k e d tab enter");
        }
        with([&](SessionWindow& w) {
            w.show(Shown::session(a));
            w.redraw();
        });
        focus(a);
        press("e c h o space s e e n enter");
        ASSERT_TRUE(settle_until([&] {
            auto s = screen_of(a);
            auto first = s.find("seen");
            return first != std::string::npos && s.find("seen", first + 4) != std::string::npos;
        })) << screen_of(a);
        EXPECT_EQ(screen_of(a).find("leaked"), std::string::npos) << screen_of(a);
    }

    TEST_F(KeystrokeRouter, CloseTabOnTheVaultPagesClosesNothing)
    {
        open_local();
        with([&](SessionWindow& w) { w.show(Shown::vault()); });
        press("ctrl-shift-w");
        EXPECT_EQ(main().tabs.size(), 1u);
    }

    TEST_F(KeystrokeRouter, ConfirmationTakesEnterAndEscape)
    {
        int confirmed = 0;
        auto ask = [&] {
            with([&](SessionWindow& w) {
                w.ask_confirm("Sure?", "m", "Yes", [&](SessionWindow&) { ++confirmed; });
            });
        };
        ask();
        press("escape");
        EXPECT_FALSE(main().confirm);
        EXPECT_EQ(confirmed, 0);
        ask();
        press("enter");
        EXPECT_EQ(confirmed, 1);
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
