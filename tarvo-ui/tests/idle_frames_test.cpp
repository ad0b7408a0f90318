// Each kind of view of the main window, left alone, draws no frame of its own: over a span of
// the virtual clock the window draws only the blinks of the caret or of the terminal cursor that
// has the keyboard, and nothing at all where nothing blinks. The frames are the window's own
// count: those laid out and painted, and those that repainted a canvas alone.

#include "tarvo-ui/tests/db_tab_fixture.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;

    /// What may still draw in a view left alone.
    enum class Blinks { None, Caret, Cursor };

    class IdleFrames : public DbTabTest {
    protected:
        /// The frames the window draws while the virtual clock moves on by `span`, 100 ms at a
        /// time.
        std::uint64_t frames_over(ui::Duration span)
        {
            t.run_until_parked();
            const auto before = view->window().frame_number();
            for (ui::Duration d {}; d < span; d += 100ms)
                t.advance_clock(100ms);
            return view->window().frame_number() - before;
        }
        /// The most frames `blinks` draw in `span`: one a blink (a caret every 800 ms, a
        /// terminal cursor every 530 ms) and one for a blink due at the span's edge.
        static std::uint64_t at_most(Blinks blinks, ui::Duration span)
        {
            switch (blinks) {
            case Blinks::None:
                return 0;
            case Blinks::Caret:
                return std::uint64_t(span / 800ms) + 1;
            case Blinks::Cursor:
                return std::uint64_t(span / 530ms) + 1;
            }
            return 0;
        }
        bool shell_prompt_shows()
        {
            return settle_until([&] {
                const auto& tabs = main().tabs;
                return !tabs.empty() && screen_of(tabs.back().id).find("$ ") != std::string::npos;
            });
        }
    };

    TEST_F(IdleFrames, EachKindOfViewLeftAloneDrawsOnlyItsBlinks)
    {
        const auto path = file("idle.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table t(id integer primary key, name text, n real);"
                     "with recursive c(x) as (select 1 union all select x + 1 from c"
                     " where x < 600) insert into t(name, n) select 'name ' || x, x * 1.5"
                     " from c;"));
        const auto saved = sqlite(path, "Idle file");
        save(saved);
        TabId db_tab = 0;

        // The keys that show a vault page, and a check that it shows.
        const auto page = [&](const char* keys, VaultPage shown) {
            return [this, keys, shown] {
                view->simulate_keystrokes(keys);
                ASSERT_EQ(main().view, MainView::vault());
                ASSERT_EQ(main().vault_page, shown);
            };
        };
        struct Step {
            const char* view;
            std::function<void()> show;
            Blinks blinks;
        };
        const std::vector<Step> steps {
            { "Hosts page", page("ctrl-1 escape", VaultPage::Hosts), Blinks::None },
            { "Databases page", page("ctrl-2 escape", VaultPage::Databases), Blinks::None },
            { "Keychain page", page("ctrl-3 escape", VaultPage::Keychain), Blinks::None },
            { "Port forwarding page", page("ctrl-4 escape", VaultPage::Forwarding), Blinks::None },
            { "Snippets page", page("ctrl-5 escape", VaultPage::Snippets), Blinks::None },
            { "Known hosts page", page("ctrl-6 escape", VaultPage::KnownHosts), Blinks::None },
            { "Logs page", page("ctrl-7 escape", VaultPage::Logs), Blinks::None },
            { "Settings", page("ctrl-,", VaultPage::Settings), Blinks::None },
            { "database tab, table grid",
                [&] {
                    db_tab = open(saved);
                    ASSERT_TRUE(connected(db_tab));
                    ASSERT_TRUE(settle_until(
                        [&] { return tab(db_tab)->active() && tab(db_tab)->active()->grid; }));
                },
                Blinks::None },
            // The statement typed in, its caret left at its end (the editor's text fits it),
            // and its 500 rows below it.
            { "console with a 500-row result",
                [&] {
                    view->simulate_keystrokes("ctrl-shift-l");
                    ASSERT_TRUE(console(db_tab));
                    view->simulate_keystrokes("ctrl-a backspace");
                    view->simulate_input("select * from t");
                    view->simulate_keystrokes("ctrl-enter");
                    ASSERT_TRUE(run_ends(db_tab));
                    ASSERT_EQ(console(db_tab)->runs.back().grid->row_count(), 500u);
                },
                Blinks::Caret },
            { "Files view", [&] { view->click_on("sftp_tab"); }, Blinks::None },
            { "local terminal at a prompt",
                [&] {
                    view->simulate_keystrokes("ctrl-shift-t");
                    ASSERT_TRUE(shell_prompt_shows());
                },
                Blinks::Cursor },
            { "workspace of two local terminals",
                [&] {
                    view->simulate_keystrokes("ctrl-shift-d");
                    ASSERT_EQ(main().view.kind, MainView::Kind::Workspace);
                    ASSERT_TRUE(shell_prompt_shows());
                },
                Blinks::Cursor },
            // The Databases page again, now that it lists the connection opened above, and the
            // Activity bar beside it, listing the open sessions.
            { "Databases page listing the connection", page("ctrl-2 escape", VaultPage::Databases),
                Blinks::None },
            { "Activity bar",
                [&] {
                    view->simulate_keystrokes("ctrl-shift-j");
                    ASSERT_TRUE(main().activity_open);
                },
                Blinks::None },
            { "Activity bar's Sessions list",
                [&] {
                    view->click_on("activity_tab#1");
                    ASSERT_EQ(main().activity.tab, tarvo_state::activity::ActivityTab::Sessions);
                },
                Blinks::None },
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.view);
            step.show();
            if (HasFatalFailure())
                return;
            // What showing the view started (a first query, a shell's start) ends in the first
            // quiet second.
            t.advance_clock(1s);
            EXPECT_LE(frames_over(4s), at_most(step.blinks, 4s));
        }
        view->save_png(output_dir() / "idle_frames_activity.png");
    }

    // An idle window still draws what time changes: the Activity bar's Sessions list moves a
    // session's duration on as its minutes pass, in a frame or so a minute.
    TEST_F(IdleFrames, TheActivityBarsDurationsMoveOnWithTheirMinutes)
    {
        const auto path = file("minutes.db");
        shell("sqlite3 " + quoted(path.string()) + " 'create table t(id integer);'");
        const auto saved = sqlite(path, "Minutes file");
        save(saved);
        const TabId db_tab = open(saved);
        ASSERT_TRUE(connected(db_tab));
        view->simulate_keystrokes("ctrl-shift-j");
        view->click_on("activity_tab#1");
        ASSERT_EQ(main().activity.tab, tarvo_state::activity::ActivityTab::Sessions);
        t.advance_clock(1s);
        EXPECT_TRUE(view->find_text("just now"));

        const auto frames = frames_over(150s);
        EXPECT_TRUE(view->find_text("2m"));
        EXPECT_FALSE(view->find_text("just now"));
        // The minutes ended at 60 s and 120 s, one frame may fall on the span's edge, and under
        // load one of the tab's own reads may end late and draw once more.
        EXPECT_GE(frames, 2u);
        EXPECT_LE(frames, 4u);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
