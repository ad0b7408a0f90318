// The full-text search dialog in the main view over a real SQLite file with hostile names: the
// column load and the refusals before a run, Enter through the window's key router, the results
// and a hit opened as its table filtered to the matching rows, the mode menu and Escape, the
// table ticks and the console hand-over.

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "ui/glyphs.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class FtsTab : public DbTabTest {
    protected:
        TabId open_file()
        {
            const auto path = file("search.db");
            shell("sqlite3 " + quoted(path.string()) + " "
                + quoted("create table \"a b\"(id integer primary key, \"we\"\"ird\" text, n "
                         "integer);"
                         "insert into \"a b\" values (1, 'plain', 1), (2, '50%_off', 2), "
                         "(3, 'percent 50% sign', 3), (4, '50 off', 4), (5, NULL, 50);"
                         "create table nums(k integer primary key, n integer);"
                         "insert into nums values (1, 50);"
                         "create table \"c x`y\"(k integer primary key, note text);"
                         "insert into \"c x`y\" values (7, 'no match'), (8, 'also 50%');"));
            const Database d = sqlite(path);
            save(d);
            const TabId id = open(d);
            EXPECT_TRUE(connected(id));
            EXPECT_TRUE(settle_until([&] {
                const auto* tb = tab(id);
                return tb && !tb->objects_loading && tb->objects.size() == 3;
            }));
            return id;
        }
        bool toast_is(TabId id, const std::string& text)
        {
            return settle_until([&] { return tab(id)->toast && tab(id)->toast->text == text; });
        }
        const FtsDialog* dialog(TabId id)
        {
            return tab(id)->fts_dialog ? &*tab(id)->fts_dialog : nullptr;
        }
        bool loaded(TabId id)
        {
            return settle_until([&] { return dialog(id) && !dialog(id)->loading; });
        }
        std::size_t index_of(TabId id, const std::string& name)
        {
            const auto names = tab(id)->object_names();
            return static_cast<std::size_t>(
                std::find(names.begin(), names.end(), name) - names.begin());
        }
    };

    TEST_F(FtsTab, EnterSearchesAndAHitOpensItsTableFilteredToTheMatchingRows)
    {
        const TabId id = open_file();
        // Asked before the columns are read, and with no term: refusals, and nothing runs.
        db([&](DbWindow& w) {
            fts::db_open_fts(w, id);
            fts::db_fts_run(w, id);
        });
        EXPECT_TRUE(toast_is(id, "Still reading the tables' columns"));
        ASSERT_TRUE(loaded(id));
        EXPECT_EQ(dialog(id)->loaded, 3U);
        EXPECT_FALSE(dialog(id)->running);
        EXPECT_TRUE(shows("Preview of the queries that will run"));
        view->simulate_keystrokes("enter");
        EXPECT_TRUE(toast_is(id, "Type something to find"));

        // The term box has the keyboard; the preview follows the typing (nums has no text).
        view->simulate_input("50%");
        EXPECT_TRUE(shows("-- 2 tables, text columns only"));
        view->simulate_keystrokes("enter");
        ASSERT_TRUE(settle_until([&] { return dialog(id) && dialog(id)->run; }));
        const auto& run = *dialog(id)->run;
        EXPECT_TRUE(dialog(id)->show_results);
        EXPECT_FALSE(dialog(id)->running);
        ASSERT_EQ(run.tables.size(), 2U);
        EXPECT_EQ(run.tables[0].object.name, "a b");
        EXPECT_EQ(run.tables[0].hits,
            (std::vector<tarvo_state::db_fts::FtsHit> {
                { "2", "we\"ird", "50%_off" }, { "3", "we\"ird", "percent 50% sign" } }));
        EXPECT_EQ(run.tables[1].hits.size(), 1U);
        EXPECT_TRUE(shows("2 matches"));
        view->save_png(output_dir() / "db_fts_results.png");

        const std::string predicate = run.tables[0].predicate;
        EXPECT_EQ(predicate, "\"we\"\"ird\" LIKE '%50\\%%' ESCAPE '\\'");
        view->click_on(idn("db_fts_hit", 1));
        ASSERT_TRUE(settle_until([&] {
            const InnerTab* inner = tab(id)->active();
            return !dialog(id) && inner && inner->kind.table() && !inner->busy && inner->grid;
        }));
        const InnerTab& inner = *tab(id)->active();
        EXPECT_EQ(inner.kind.table()->object.name, "a b");
        EXPECT_EQ(inner.kind.table()->filter_text, predicate);
        EXPECT_EQ(db([&](DbWindow& w) {
            return components::input_text(w.app(), inner.kind.table()->filter_input);
        }),
            predicate);
        EXPECT_EQ(inner.page, 0U);
        EXPECT_EQ(inner.grid->row_count(), 2U);
    }

    TEST_F(FtsTab, EscapeClosesTheModeMenuFirstAndThenTheDialog)
    {
        const TabId id = open_file();
        db([&](DbWindow& w) { fts::db_open_fts(w, id); });
        ASSERT_TRUE(loaded(id));
        view->click_on("db_fts_mode");
        ASSERT_TRUE(settle_until([&] { return dialog(id)->mode_menu_open; }));
        view->click_on(idn("db_fts_mode_item", 1));
        ASSERT_TRUE(settle_until([&] { return !dialog(id)->mode_menu_open; }));
        EXPECT_EQ(dialog(id)->mode, tarvo_state::db_fts::FtsMode::ExactMatch);
        view->click_on("db_fts_mode");
        ASSERT_TRUE(settle_until([&] { return dialog(id)->mode_menu_open; }));
        view->simulate_keystrokes("escape");
        ASSERT_TRUE(settle_until([&] { return dialog(id) && !dialog(id)->mode_menu_open; }));
        view->simulate_keystrokes("escape");
        EXPECT_TRUE(settle_until([&] { return !dialog(id); }));
    }

    // The dialog keeps the keyboard: Tab and Shift+Tab go round its own controls (its ticks,
    // menus and buttons among them) and never into the sidebar's filter behind it.
    TEST_F(FtsTab, TabGoesRoundTheDialogsControlsAndNeverLeavesIt)
    {
        const TabId id = open_file();
        db([&](DbWindow& w) { fts::db_open_fts(w, id); });
        ASSERT_TRUE(loaded(id));
        auto focused = [&] { return view->window().focused_id(); };
        std::vector<ui::FocusId> seen;
        for (int i = 0; i < 60; ++i) {
            view->simulate_keystrokes("tab");
            t.run_until_parked();
            if (std::find(seen.begin(), seen.end(), focused()) == seen.end())
                seen.push_back(focused());
        }
        // The search field, the mode menu, the all-tables row, three table ticks, the limit,
        // the close, console and search buttons at least.
        EXPECT_GE(seen.size(), 10u);
        view->simulate_keystrokes("shift-tab");
        t.run_until_parked();
        const ui::FocusId back = focused();
        view->simulate_keystrokes("tab");
        t.run_until_parked();
        EXPECT_NE(focused(), back);
        view->simulate_input("zz");
        t.run_until_parked();
        ASSERT_TRUE(dialog(id));
        EXPECT_EQ(db([&](DbWindow& w) {
            return components::input_text(w.app(), w.db_tab(id)->tree_filter);
        }),
            "")
            << "nothing typed reaches the filter behind the dialog";
    }

    TEST_F(FtsTab, TicksDecideWhatIsSearchedAndTheConsoleGetsTheStatements)
    {
        const TabId id = open_file();
        db([&](DbWindow& w) { fts::db_open_fts(w, id); });
        ASSERT_TRUE(loaded(id));
        view->simulate_input("it's");
        // Every table ticked: the all-tables row unticks them all, and nothing can run.
        view->click_on("db_fts_all");
        ASSERT_TRUE(settle_until([&] { return dialog(id)->excluded.size() == 3; }));
        EXPECT_TRUE(shows("0 of 3"));
        db([&](DbWindow& w) { fts::db_fts_run(w, id); });
        EXPECT_TRUE(toast_is(id, "Pick a table to search"));
        db([&](DbWindow& w) { fts::db_fts_console(w, id); });
        EXPECT_TRUE(toast_is(id, "Nothing to search yet"));
        ASSERT_TRUE(dialog(id));

        // Ticking two back; only the one with text columns is planned.
        view->click_on(idn("db_fts_table", index_of(id, "c x`y")));
        view->click_on(idn("db_fts_table", index_of(id, "nums")));
        ASSERT_TRUE(settle_until([&] { return dialog(id)->excluded.size() == 1; }));
        db([&](DbWindow& w) {
            auto& d = *w.db_tab(id)->fts_dialog;
            components::set_input_text(w.app(), d.limit, "250");
        });
        view->click_on("db_fts_console");
        ASSERT_TRUE(settle_until([&] { return !dialog(id) && console(id); }));
        const Input editor = console(id)->editor;
        EXPECT_EQ(db([&](DbWindow& w) { return components::input_text(w.app(), editor); }),
            "SELECT t.* FROM \"c x`y\" t WHERE \"note\" LIKE '%it''s%' ESCAPE '\\' LIMIT 100;");
    }

    // The statement preview stands on the panel: text outside the syntax spans has the panel's
    // colour, in either grid look, while keywords take the grid look's palette.
    TEST_F(FtsTab, ThePreviewsPlainTextKeepsThePanelsColourInEitherGridLook)
    {
        const TabId id = open_file();
        db([&](DbWindow& w) { fts::db_open_fts(w, id); });
        ASSERT_TRUE(loaded(id));
        view->simulate_input("it");
        ASSERT_TRUE(shows("SELECT t.*"));
        const auto panel
            = db([](DbWindow& w) { return components::col(w.look().theme.foreground.primary); });
        // The colours of the first "SELECT" drawn and of the text drawn after it (" t.*").
        const auto colours = [&] {
            t.run_until_parked();
            std::vector<std::optional<ui::Hsla>> out;
            for (const auto& p : view->window().scene().primitives()) {
                auto* drawn = std::get_if<ui::PaintText>(&p.item);
                if (!drawn || drawn->line.data()->runs.empty())
                    continue;
                if (!out.empty() || drawn->line.text() == "SELECT")
                    out.push_back(drawn->line.data()->runs.front().color);
                if (out.size() == 2)
                    break;
            }
            return out;
        };
        struct Case {
            tarvo_state::databases::GridTheme look;
            const char* keyword;
        };
        for (const Case c : { Case { tarvo_state::databases::GridTheme::Midnight, "#e0a05c" },
                 Case { tarvo_state::databases::GridTheme::Paper, "#b35c00" } }) {
            SCOPED_TRACE(c.keyword);
            db([&](DbWindow& w) {
                w.session().grid_look.theme = c.look;
                w.redraw();
            });
            EXPECT_EQ(colours(),
                (std::vector<std::optional<ui::Hsla>> {
                    ui::to_hsla(theme::hex(c.keyword)), panel }));
        }
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
