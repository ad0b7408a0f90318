// The side panel and the typed-line capture over the real main view and real local shells: keys
// go through the window's router, commands land in the tab's list and the vault's history, the
// popup takes Up, Down and Enter before the shell, a full-screen program's keys are not
// followed, and a find the panel started ends when the panel follows another tab.

#include "sessions_fixture.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/side_panel/panel.hpp"
#include "tarvo-ui/view/side_panel_window.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    class SidePanelTerminal : public SessionsTest {
    protected:
        /// The cursor row of the tab's terminal, without its trailing blanks.
        std::string cursor_row(TabId id)
        {
            for (const auto& tab : main().tabs)
                if (tab.id == id) {
                    std::string row = side_panel::prompt_row(tab.view.read(t.app())).text;
                    return std::string(tarvo_base::text::trim_end(row));
                }
            return {};
        }
        /// Sends the chords through the window and waits until the cursor row reads `row`.
        void keys(TabId id, std::string_view chords, std::string_view row)
        {
            view->simulate_keystrokes(chords);
            ASSERT_TRUE(settle_until([&] { return cursor_row(id) == row; })) << screen_of(id);
        }
        std::vector<std::string> vault_commands()
        {
            std::vector<std::string> out;
            auto rows = tarvo_core::model::history(*vault->vault, std::nullopt);
            EXPECT_TRUE(rows.has_value());
            if (rows)
                for (const auto& row : *rows)
                    out.push_back(row.command);
            return out;
        }
        const std::vector<std::string>& session_commands(TabId id)
        {
            static const std::vector<std::string> none;
            const auto& all = main().side_panel.session_commands;
            auto it = all.find(id);
            return it == all.end() ? none : it->second;
        }
    };

    TEST_F(SidePanelTerminal, TypedCommandsAreRecordedAndThePopupGoesBeforeTheShell)
    {
        TabId id = open_local();
        ASSERT_TRUE(settle_until([&] { return cursor_row(id) == "$"; })) << screen_of(id);
        keys(id, "e c h o space o n e", "$ echo one");
        keys(id, "enter", "$");
        EXPECT_EQ(session_commands(id), std::vector<std::string> { "echo one" });
        EXPECT_EQ(vault_commands(), std::vector<std::string> { "echo one" });

        // Two letters open the popup with the earlier command; Down selects it and Enter puts
        // it on the prompt in place of the two letters, without running it.
        keys(id, "e c", "$ ec");
        ASSERT_TRUE(main().side_panel.term_ac);
        EXPECT_EQ(main().side_panel.term_ac->items.size(), 1U);
        view->simulate_keystrokes("down");
        EXPECT_EQ(main().side_panel.term_ac->selected, 0U);
        keys(id, "enter", "$ echo one");
        EXPECT_FALSE(main().side_panel.term_ac);
        EXPECT_EQ(session_commands(id).size(), 1U) << "the inserted row ran";
        EXPECT_EQ(main().side_panel.typed_lines.at(id).line, "echo one");
        // Enter now runs it, and the repeat only refreshes the vault's newest row.
        keys(id, "enter", "$");
        EXPECT_EQ(session_commands(id), (std::vector<std::string> { "echo one", "echo one" }));
        EXPECT_EQ(vault_commands(), std::vector<std::string> { "echo one" });

        // Up with no selection is the shell's own history: the line empties, the popup closes.
        keys(id, "e c", "$ ec");
        ASSERT_TRUE(main().side_panel.term_ac);
        view->simulate_keystrokes("up");
        t.run_until_parked();
        EXPECT_FALSE(main().side_panel.term_ac);
        view->simulate_keystrokes("ctrl-u");

        // A full-screen program: its keys neither open the popup nor record anything.
        // The shell's echo is waited for: a line it never showed is not recorded (it may be
        // a secret read without echo).
        keys(id, "l e s s space / e t c / h o s t s", "$ less /etc/hosts");
        view->simulate_keystrokes("enter");
        ASSERT_TRUE(
            settle_until([&] { return screen_of(id).find("localhost") != std::string::npos; }));
        view->simulate_keystrokes("e c");
        t.run_until_parked();
        EXPECT_FALSE(main().side_panel.term_ac);
        view->simulate_keystrokes("q");
        t.run_until_parked();
        EXPECT_EQ(vault_commands(), (std::vector<std::string> { "less /etc/hosts", "echo one" }));

        // Switched off: typing opens nothing, and the choice is the session's.
        with([](SessionWindow& w) {
            ViewPanel panel(ViewWindow::of(w));
            side_panel::set_terminal_autocomplete(panel, false);
        });
        view->simulate_keystrokes("e c");
        t.run_until_parked();
        EXPECT_FALSE(main().side_panel.term_ac);
        EXPECT_FALSE(main().session.terminal_autocomplete);
    }

    // Tab and Shift+Tab alike go between the panel's find and its snippet filter, the other's
    // text selected so that typing replaces it.
    TEST_F(SidePanelTerminal, TabAndShiftTabGoBetweenTheFindAndTheSnippetFilter)
    {
        open_local();
        with([](SessionWindow& w) { open_find_bar(w); });
        t.run_until_parked();
        const auto& panel = main().side_panel;
        auto focused = [&](const ui::Entity<components::TextInput>& input) {
            return view->window().is_focused(components::input_focus(t.app(), input));
        };
        ASSERT_TRUE(focused(panel.find_input));
        for (const char* key : { "tab", "shift-tab" }) {
            components::set_input_text(t.app(), panel.find_input, "abc");
            t.run_until_parked();
            view->simulate_keystrokes(key);
            ASSERT_TRUE(focused(panel.snippet_filter)) << key;
            view->simulate_input("zz");
            EXPECT_EQ(components::input_text(t.app(), panel.snippet_filter), "zz") << key;
            view->simulate_keystrokes(key);
            ASSERT_TRUE(focused(panel.find_input)) << key;
            view->simulate_input("q");
            EXPECT_EQ(components::input_text(t.app(), panel.find_input), "q") << key;
        }
    }

    TEST_F(SidePanelTerminal, APanelFindEndsWhenThePanelFollowsAnotherTab)
    {
        TabId a = open_local();
        type(a, "echo findme\r");
        ASSERT_TRUE(settle_until(
            [&] { return screen_of(a).rfind("findme") > screen_of(a).find("findme"); }));
        TabId b = open_local();
        with([&](SessionWindow& w) {
            w.show(Shown::session(a));
            open_find_bar(w);
        });
        components::set_input_text(t.app(), main().side_panel.find_input, "findme");
        t.run_until_parked();
        ASSERT_TRUE(main().find);
        EXPECT_EQ(main().find->tab, a);
        ASSERT_TRUE(view->find("side_find_status"));

        with([&](SessionWindow& w) { w.show(Shown::session(b)); });
        view->view().update(t.app(), [](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        t.run_until_parked();
        EXPECT_FALSE(main().find);
        EXPECT_EQ(components::input_text(t.app(), main().side_panel.find_input), "");
        for (const auto& tab : main().tabs) {
            if (tab.id == a) {
                EXPECT_FALSE(tab.view.read(t.app()).viewport.selection_start);
            }
        }
        // Back on A, nothing comes back.
        with([&](SessionWindow& w) { w.show(Shown::session(a)); });
        t.run_until_parked();
        EXPECT_FALSE(main().find);
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
