// Where keys typed in a database tab go, in the routing's fixed order.

#include "tarvo-ui/view/db_session/key_route.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tarvo_ui::view::db_session {
namespace {

    // The parse result is dereferenced with no check, so a test must pass a chord that parses,
    // such as "ctrl-shift-f".
    ui::Keystroke key(std::string_view chord)
    {
        return *ui::Keystroke::parse(chord);
    }

    // Stands in for the real tab: each handler appends one string to a shared log, so a test can
    // check which handler ran, with what argument and in what order.
    struct Recorder {
        std::vector<std::string> calls;
        // The handlers capture this, so the Recorder must outlive the set it returns. Each call
        // builds a new set over the same log, so calls keep adding up over several keys in one
        // test.
        DbKeyHandlers handlers()
        {
            DbKeyHandlers h;
            // Answers true for every key it gets, so when a key is missing from the log, the
            // routing held it back and the tree did not refuse it. Shift is logged as a suffix:
            // "down" with shift gives "tree:down+shift".
            h.tree_key = [this](const std::string& k, bool shift) {
                calls.push_back("tree:" + k + (shift ? "+shift" : ""));
                return true;
            };
            h.fts_run = [this] { calls.push_back("fts"); };
            h.open_fts = [this] { calls.push_back("open fts"); };
            h.pick_completion
                = [this](std::size_t i) { calls.push_back("pick:" + std::to_string(i)); };
            h.apply_fields = [this] { calls.push_back("apply"); };
            h.run = [this] { calls.push_back("run"); };
            h.grid_key = [this](const std::string& k, bool shift) {
                calls.push_back("grid:" + k + (shift ? "+shift" : ""));
                return true;
            };
            return h;
        }
    };

    TEST(DatabaseKeys, EscapeClosesTheExportMenuThenTheDialog)
    {
        DbKeyState s;
        // Both layers start open, and one Escape may close only the inner one. The state is passed
        // on from key to key, so the second Escape finds the menu gone and closes the dialog
        // itself.
        s.export_open = s.export_extractor_menu = true;
        Recorder r;
        EXPECT_EQ(route_database_key(s, r.handlers(), key("escape")), DbKeyRoute::Consumed);
        EXPECT_TRUE(s.export_open);
        EXPECT_FALSE(s.export_extractor_menu);
        EXPECT_EQ(route_database_key(s, r.handlers(), key("escape")), DbKeyRoute::Consumed);
        EXPECT_FALSE(s.export_open);
        // With both flags cleared, the dialog no longer holds the keyboard and a chord can reach
        // the window's shortcuts again.
        EXPECT_EQ(route_database_key(s, r.handlers(), key("ctrl-p")), DbKeyRoute::Shortcuts);
    }

    TEST(DatabaseKeys, FullTextSearchGoesBeforeTheModifyDialog)
    {
        DbKeyState s;
        // With both open at once, the order of the checks decides: the first Escape must leave
        // modify_open set for the second.
        s.fts_open = s.modify_open = true;
        Recorder r;
        EXPECT_EQ(route_database_key(s, r.handlers(), key("escape")), DbKeyRoute::Consumed);
        EXPECT_FALSE(s.fts_open);
        EXPECT_TRUE(s.modify_open);
        EXPECT_EQ(route_database_key(s, r.handlers(), key("escape")), DbKeyRoute::Consumed);
        EXPECT_FALSE(s.modify_open);
    }

    // Ctrl+Shift+F opens the tab's data search wherever the keyboard is in the tab (the grid,
    // the tree, a console); a dialog's own inputs keep it, and other chords with F go on to the
    // window's shortcuts.
    TEST(DatabaseKeys, CtrlShiftFOpensTheDataSearch)
    {
        // The route and the handler call are checked apart, since a Consumed result alone would
        // not show that the search was opened.
        struct Case {
            const char* chord;
            std::function<void(DbKeyState&)> state;
            DbKeyRoute route;
            bool opens;
        };
        const std::vector<Case> cases {
            { "ctrl-shift-f", [](DbKeyState&) {}, DbKeyRoute::Consumed, true },
            { "ctrl-shift-f", [](DbKeyState& s) { s.tree_focused = true; }, DbKeyRoute::Consumed,
                true },
            { "ctrl-shift-f", [](DbKeyState& s) { s.console_focused = true; }, DbKeyRoute::Consumed,
                true },
            { "ctrl-shift-f",
                [](DbKeyState& s) {
                    // The grid handler would accept this key too, so the case also proves that the
                    // search chord is tested before the grid gets its turn.
                    s.tab_focused = true;
                    s.inner = DbKeyState::InnerTab { .table = true, .grid = true };
                },
                DbKeyRoute::Consumed, true },
            { "ctrl-shift-f", [](DbKeyState& s) { s.modify_open = true; }, DbKeyRoute::Focus,
                false },
            { "ctrl-shift-f", [](DbKeyState& s) { s.fts_open = true; }, DbKeyRoute::Focus, false },
            { "ctrl-f", [](DbKeyState&) {}, DbKeyRoute::Shortcuts, false },
            { "ctrl-alt-shift-f", [](DbKeyState&) {}, DbKeyRoute::Shortcuts, false },
        };
        for (const auto& c : cases) {
            // State and log are new for each case, so nothing set or recorded by one chord can
            // affect the next.
            DbKeyState s;
            c.state(s);
            Recorder r;
            EXPECT_EQ(route_database_key(s, r.handlers(), key(c.chord)), c.route) << c.chord;
            // Compares the whole log, so an extra call to another handler fails the case as well.
            EXPECT_EQ(r.calls,
                c.opens ? std::vector<std::string> { "open fts" } : std::vector<std::string> {})
                << c.chord;
        }
    }

    TEST(DatabaseKeys, CompletionSelectionStaysInItsList)
    {
        DbKeyState s;
        // Three entries with the last one, index 2, selected: Down has to stay at 2 and not wrap
        // to 0 or run past the end.
        s.completion = DbKeyState::Completion { 3, 2 };
        Recorder r;
        route_database_key(s, r.handlers(), key("down"));
        EXPECT_EQ(s.completion->selected, 2u);
        // An empty list keeps index 0 both ways. Up must not step below zero, and Down must not
        // compute a last index from a count of zero.
        s.completion = DbKeyState::Completion { 0, 0 };
        route_database_key(s, r.handlers(), key("down"));
        EXPECT_EQ(s.completion->selected, 0u);
        route_database_key(s, r.handlers(), key("up"));
        EXPECT_EQ(s.completion->selected, 0u);
        // Enter passes the selected index, 1, to the handler. The routing leaves the completion
        // state in place, which is why the arrow keys below still move it from 1 to 2 and back.
        s.completion = DbKeyState::Completion { 4, 1 };
        route_database_key(s, r.handlers(), key("enter"));
        EXPECT_EQ(r.calls.back(), "pick:1");
        // The arrows move the list with modifiers held too; Shift+Enter picks nothing.
        EXPECT_EQ(route_database_key(s, r.handlers(), key("shift-down")), DbKeyRoute::Consumed);
        EXPECT_EQ(s.completion->selected, 2u);
        EXPECT_EQ(route_database_key(s, r.handlers(), key("ctrl-up")), DbKeyRoute::Consumed);
        EXPECT_EQ(s.completion->selected, 1u);
        const auto calls = r.calls.size();
        route_database_key(s, r.handlers(), key("shift-enter"));
        EXPECT_EQ(r.calls.size(), calls);
    }

    TEST(DatabaseKeys, CtrlEnterRunsOrAppliesAndTheGridTakesArrows)
    {
        Recorder r;
        DbKeyState none;
        // With no inner tab there is nothing to run or apply, yet the chord is still consumed and
        // does not fall through to the shortcuts.
        EXPECT_EQ(route_database_key(none, r.handlers(), key("ctrl-enter")), DbKeyRoute::Consumed);
        EXPECT_TRUE(r.calls.empty());

        DbKeyState console;
        // The table flag makes the choice: a default inner tab runs its statement, one with table
        // set applies its fields. Both keys share one log, so the check below also fixes their
        // order.
        console.inner = DbKeyState::InnerTab {};
        route_database_key(console, r.handlers(), key("ctrl-enter"));
        DbKeyState table;
        table.inner = DbKeyState::InnerTab { .table = true };
        route_database_key(table, r.handlers(), key("ctrl-enter"));
        EXPECT_EQ(r.calls, (std::vector<std::string> { "run", "apply" }));

        // The grid gets its keys here with both its own flag and the tab's focus set. Shift
        // travels as an argument, while chords with Ctrl are left to the window although the
        // handler would take them.
        table.inner->grid = true;
        table.tab_focused = true;
        EXPECT_EQ(route_database_key(table, r.handlers(), key("shift-down")), DbKeyRoute::Consumed);
        EXPECT_EQ(r.calls.back(), "grid:down+shift");
        EXPECT_EQ(route_database_key(table, r.handlers(), key("ctrl-down")), DbKeyRoute::Shortcuts);
        EXPECT_EQ(route_database_key(table, r.handlers(), key("ctrl-tab")), DbKeyRoute::Shortcuts);
    }

    TEST(DatabaseKeys, EscapeChainCancelsTheEditThenThePickedStatements)
    {
        DbKeyState s;
        // One Escape undoes one layer: the first ends the edit and keeps the 2 picked statements,
        // the second drops the count to 0, and the third finds nothing to cancel and is left to
        // the focused element.
        s.inner = DbKeyState::InnerTab { .cell_edit = true, .picked_statements = 2 };
        Recorder r;
        EXPECT_EQ(route_database_key(s, r.handlers(), key("escape")), DbKeyRoute::Consumed);
        EXPECT_FALSE(s.inner->cell_edit);
        EXPECT_EQ(s.inner->picked_statements, 2u);
        EXPECT_EQ(route_database_key(s, r.handlers(), key("escape")), DbKeyRoute::Consumed);
        EXPECT_EQ(s.inner->picked_statements, 0u);
        EXPECT_EQ(route_database_key(s, r.handlers(), key("escape")), DbKeyRoute::Focus);
    }

    TEST(DatabaseKeys, DeleteReachesTheTreeOnlyWhenTheTreeHasFocus)
    {
        Recorder r;
        DbKeyState s;
        // Focus in the filter box does not count as focus in the tree, so Delete pressed while
        // editing the filter must not reach the tree's handler.
        s.tree_filter_focused = true;
        EXPECT_EQ(route_database_key(s, r.handlers(), key("delete")), DbKeyRoute::Shortcuts);
        EXPECT_TRUE(r.calls.empty());
        // The filter flag stays set, so tree focus alone makes the difference between the two
        // results.
        s.tree_focused = true;
        EXPECT_EQ(route_database_key(s, r.handlers(), key("delete")), DbKeyRoute::Consumed);
        EXPECT_EQ(r.calls.back(), "tree:delete");
    }

} // namespace
} // namespace tarvo_ui::view::db_session
