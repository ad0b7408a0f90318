// The terminal find over a real shell's screen and scrollback: counting, stepping with
// wrap-around, scrolling a far match into view, clearing and closing.

#include "sessions_fixture.hpp"

#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/shortcuts.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    std::size_t count_of(const std::string& text, std::string_view word)
    {
        std::size_t n = 0;
        for (auto at = text.find(word); at != std::string::npos;
             at = text.find(word, at + word.size()))
            ++n;
        return n;
    }

    class FindBar : public SessionsTest {
    protected:
        void set_query(const std::string& text)
        {
            components::set_input_text(t.app(), main().find->input, text);
            t.run_until_parked();
        }
        std::size_t display_offset(TabId id)
        {
            for (const auto& tab : main().tabs)
                if (tab.id == id)
                    return tab.view.read(t.app()).viewport.term->lock()->display_offset();
            return 0;
        }
        const terminal::view::TerminalViewport& viewport(TabId id)
        {
            for (const auto& tab : main().tabs)
                if (tab.id == id)
                    return tab.view.read(t.app()).viewport;
            throw std::logic_error("no tab");
        }
    };

    TEST_F(FindBar, FindsTextUpInTheScrollbackAndStepsRound)
    {
        TabId id = open_local();
        // One marker far up in the scrollback, then two near the bottom.
        type(id, "echo NEEDLE-top; seq 200\r");
        type(id, "echo needle-mid; echo Needle-low\r");
        ASSERT_TRUE(settle_until([&] { return count_of(screen_of(id), "Needle-low") >= 2; }))
            << screen_of(id);
        ASSERT_TRUE(with([](SessionWindow& w) { return open_find_bar(w); }));
        ASSERT_TRUE(main().find);
        EXPECT_TRUE(
            view->window().is_focused(components::input_focus(t.app(), main().find->input)));

        set_query("needle-");
        const auto& state = main().find->state;
        // Case is folded; the typed command line matches too ("echo NEEDLE-top; ... needle-mid; ...
        // Needle-low").
        ASSERT_GE(state.matches.size(), 6u);
        EXPECT_EQ(*state.current, state.matches.size() - 1);
        EXPECT_EQ(terminal::core::find::count_text(state),
            std::to_string(state.matches.size()) + " of " + std::to_string(state.matches.size()));
        EXPECT_EQ(viewport(id).selection_start->line, state.matches.back().line);
        EXPECT_EQ(display_offset(id), 0u);

        // Enter wraps round to the first match, up in the scrollback: the view scrolls to it.
        with([](SessionWindow& w) { step_find(w, +1); });
        EXPECT_EQ(main().find->state.current, 0u);
        EXPECT_GT(display_offset(id), 0u);
        const auto first = main().find->state.matches.front();
        const long on_screen = first.line + long(display_offset(id));
        EXPECT_GE(on_screen, 0);
        EXPECT_LT(on_screen, 24);
        // Back again to the last one, which brings the live screen back.
        with([](SessionWindow& w) { step_find(w, -1); });
        EXPECT_EQ(*main().find->state.current, main().find->state.matches.size() - 1);
        EXPECT_EQ(display_offset(id), 0u);
        t.run_until_parked();
        view->save_png(std::filesystem::path(TARVO_UI_TEST_OUTPUT_DIR) / "find_bar_dark.png");

        // The same query again (a caret move, a refocus) does not search again.
        auto before = main().find->state;
        with([](SessionWindow& w) { refresh_find(w); });
        EXPECT_EQ(main().find->state, before);

        // Clearing the terminal searches again with the unchanged query: nothing is left.
        ASSERT_TRUE(with([](SessionWindow& w) { return clear_terminal(w); }));
        EXPECT_TRUE(main().find->state.matches.empty());
        EXPECT_EQ(terminal::core::find::count_text(main().find->state), "No matches");
        EXPECT_FALSE(viewport(id).selection_start);
    }

    TEST_F(FindBar, EscapeInTheFindClosesItAndGivesTheTerminalBack)
    {
        TabId id = open_local();
        type(id, "echo findme\r");
        ASSERT_TRUE(settle_until([&] { return count_of(screen_of(id), "findme") >= 2; }))
            << screen_of(id);
        // The single tab shown searches from the side panel's field, not from a bar.
        with([](SessionWindow& w) { open_find_bar(w); });
        set_query("findme");
        EXPECT_TRUE(viewport(id).selection_start);
        t.run_until_parked();
        EXPECT_TRUE(main().snippet_panel_open);
        ASSERT_TRUE(view->find("side_find"));
        // The field sits in the input frame: its border, 10 padding, the 13 px icon, a gap of 8.
        const auto frame = view->find("side_find_frame");
        ASSERT_TRUE(frame);
        EXPECT_FLOAT_EQ(
            view->find("side_find")->left() - frame->left(), 1.0F + 10.0F + 13.0F + 8.0F);
        EXPECT_FALSE(view->find("find_bar"));
        EXPECT_TRUE(view->find("side_find_status"));
        view->simulate_keystrokes("escape");
        EXPECT_FALSE(main().find);
        EXPECT_FALSE(viewport(id).selection_start);
        EXPECT_TRUE(view->window().is_focused(main().tabs.back().focus));
    }

    // Ctrl+A in the find field selects the query: the next character replaces it and Backspace
    // clears it, and none of these keys reaches the shell.
    TEST_F(FindBar, CtrlASelectsTheQuerySoTheNextKeyReplacesIt)
    {
        TabId id = open_local();
        type(id, "echo findme; echo otherword\r");
        ASSERT_TRUE(settle_until([&] { return count_of(screen_of(id), "otherword") >= 2; }))
            << screen_of(id);
        ASSERT_TRUE(with([](SessionWindow& w) { return open_find_bar(w); }));
        ASSERT_TRUE(main().find);
        const auto input = main().find->input;
        auto query = [&] { return components::input_text(t.app(), input); };
        view->simulate_keystrokes("f i n d m e");
        ASSERT_EQ(query(), "findme");
        ASSERT_FALSE(main().find->state.matches.empty());
        const auto findme = main().find->state.matches;

        view->simulate_keystrokes("ctrl-a");
        EXPECT_EQ(
            input.read(t.app()).selected_range.end - input.read(t.app()).selected_range.start, 6u);
        EXPECT_EQ(query(), "findme") << "selecting changes nothing yet";
        view->simulate_keystrokes("o t h e r w o r d");
        EXPECT_EQ(query(), "otherword") << "the first key replaced the selected query";
        ASSERT_FALSE(main().find->state.matches.empty());
        EXPECT_NE(main().find->state.matches, findme) << "the new query was searched";

        view->simulate_keystrokes("ctrl-a backspace");
        EXPECT_EQ(query(), "");
        EXPECT_TRUE(!main().find || main().find->state.matches.empty()) << "the search ended";
        view->simulate_keystrokes("ctrl-a x");
        EXPECT_EQ(query(), "x") << "Ctrl+A on an empty query selects nothing to replace";

        // The shell's line is still empty: Ctrl+A and the letters stayed in the field.
        type(id, "echo done-$((6*7))\r");
        ASSERT_TRUE(settle_until([&] { return count_of(screen_of(id), "done-42") >= 1; }))
            << screen_of(id);
        EXPECT_EQ(count_of(screen_of(id), "xecho"), 0u) << screen_of(id);
        EXPECT_EQ(count_of(screen_of(id), "otherwordecho"), 0u) << screen_of(id);
    }

    TEST_F(FindBar, ClosingTheSearchedTabClosesTheFind)
    {
        TabId id = open_local();
        with([](SessionWindow& w) { open_find_bar(w); });
        ASSERT_TRUE(main().find);
        with([&](SessionWindow& w) { close_tab(w, id); });
        EXPECT_FALSE(main().find);
    }

    TEST_F(FindBar, NoTargetTerminalOnTheVaultPages)
    {
        open_local();
        with([](SessionWindow& w) {
            w.show(Shown::vault());
            w.window().focus(w.own_focus());
        });
        EXPECT_FALSE(with([](SessionWindow& w) { return open_find_bar(w); }));
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
