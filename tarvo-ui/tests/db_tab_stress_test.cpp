// Hostile input in a database tab: names with quotes, semicolons and emoji in the starter
// statement, the crumbs and completion; a 50 MB paste into a console; a result of 2,000 columns
// and one with a 10 MB cell. Nothing of it may hold up the window: the frames that follow are
// timed against a bound far above a normal frame.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;

    class StressTab : public DbTabTest {
    protected:
        // How long one redraw of the window takes.
        std::chrono::milliseconds frame()
        {
            const auto start = std::chrono::steady_clock::now();
            view->update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        }
    };

    TEST_F(StressTab, HostileNamesStayNamesInTheStarterTheCrumbsAndCompletion)
    {
        const std::string weird = "we\"ird; drop table x; \xf0\x9f\x98\x80";
        const auto path = file("hostile.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table \"we\"\"ird; drop table x; \xf0\x9f\x98\x80\" (\"c;1\" int);"));
        auto d = sqlite(path, "Prod \xf0\x9f\x98\x80 \"x\"; drop");
        d.color = tarvo_core::model::ConnColor::Production;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects.empty() && tab(id)->active(); }));
        EXPECT_TRUE(shows("Prod \xf0\x9f\x98\x80 \"x\"; drop"));
        EXPECT_TRUE(shows("PRODUCTION"));
        db([&](DbWindow& w) { db_new_console(w, id, std::nullopt); });
        const std::string text = *console(id)->editor.read(t.app()).text();
        EXPECT_EQ(text.substr(0, text.find('\n')),
            "SELECT * FROM \"we\"\"ird; drop table x; \xf0\x9f\x98\x80\"");
        // The starter is one statement: the quoted semicolons split nothing.
        EXPECT_EQ(console_targets_of(id).size(), 1u);
        set_editor(id, "select * from w", 15);
        db([&](DbWindow& w) {
            w.window().focus(
                w.db_tab(id)->active()->kind.console()->editor.read(w.app()).focus_handle);
        });
        view->simulate_input("e");
        ASSERT_TRUE(tab(id)->autocomplete);
        EXPECT_EQ(tab(id)->autocomplete->items.front().label, weird);
        view->simulate_keystrokes("enter");
        EXPECT_EQ(*console(id)->editor.read(t.app()).text(),
            "select * from \"we\"\"ird; drop table x; \xf0\x9f\x98\x80\"");
        view->save_png(output_dir() / "db_hostile_names.png");
    }

    TEST_F(StressTab, AFiftyMegabytePasteDoesNotHoldTheWindow)
    {
        const auto path = file("paste.db");
        shell("sqlite3 " + quoted(path.string()) + " 'create table t (id int);'");
        auto d = sqlite(path, "Paste");
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        std::string big;
        big.reserve(50u << 20);
        while (big.size() < (50u << 20))
            big += "insert into t values (1), (2), (3), (4), (5), (6), (7), (8), (9), (10), "
                   "(11);\n";
        db([&](DbWindow& w) {
            auto editor = w.db_tab(id)->active()->kind.console()->editor;
            w.window().focus(editor.read(w.app()).focus_handle);
        });
        const auto start = std::chrono::steady_clock::now();
        db([&](DbWindow& w) {
            auto editor = w.db_tab(id)->active()->kind.console()->editor;
            editor.update(w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
                in.replace_text_in_range(std::nullopt, big, cx);
            });
        });
        const auto pasted = std::chrono::steady_clock::now() - start;
        // The index of 50 MB is built on a worker: no frame meanwhile waits for it. The bounds
        // catch a window held by the work, with room for a loaded test machine.
        std::vector<std::chrono::milliseconds> frames;
        for (int i = 0; i < 5; ++i)
            frames.push_back(frame());
        EXPECT_LT(pasted, 10s) << "the paste itself";
        for (auto f : frames)
            EXPECT_LT(f, 3s);
        // Indexing 50 MB takes seconds here and several times that in a sanitizer build.
        ASSERT_TRUE(settle_until([&] { return !console(id)->text->pending; }, 90s));
        EXPECT_EQ(console(id)->text->size, big.size());
        EXPECT_LT(frame(), 3s);
    }

    // Typing after a long statement with the History panel open beside the console: the
    // observers, the index and the frames follow each key from the editor's own edits, and the
    // editor's whole text is never built again from its rope; the index stays the one a fresh
    // build of the text gives.
    TEST_F(StressTab, TypingAfterALongStatementNeverBuildsTheWholeTextAgain)
    {
        const auto path = file("long.db");
        shell("sqlite3 " + quoted(path.string()) + " 'create table t (id int);'");
        auto d = sqlite(path, "Long");
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        const std::string statement = "select length('" + std::string(2u << 20, 'x') + "') as n;";
        set_editor(id, statement, statement.size());
        ASSERT_TRUE(settle_until([&] { return !console(id)->text->pending; }, 60s));
        db([&](DbWindow& w) {
            w.db_tab(id)->side_panel = 2; // History
            db_run(w, id);
        });
        ASSERT_TRUE(run_ends(id, 60s));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        db([&](DbWindow& w) {
            w.window().focus(
                w.db_tab(id)->active()->kind.console()->editor.read(w.app()).focus_handle);
        });
        // The run keeps a copy of its own, so not even the first key after it builds the text.
        const auto builds = widget_kit::kit::TextModelCore::full_builds();
        for (const char* key : { " ", "s", "e", "l", "e", "c", "t", " ", "2" }) {
            view->simulate_input(key);
            t.run_until_parked();
        }
        for (int k = 0; k < 3; ++k) {
            view->simulate_keystrokes("backspace");
            t.run_until_parked();
        }
        EXPECT_EQ(widget_kit::kit::TextModelCore::full_builds(), builds);

        const std::string text = *console(id)->editor.read(t.app()).text();
        ASSERT_EQ(text, statement + " selec");
        const auto& ct = *console(id)->text;
        EXPECT_EQ(ct.revision, console(id)->editor.read(t.app()).model.revision());
        tarvo_db::console_index::ConsoleIndex fresh(DbEngine::Sqlite, ct.backslash);
        fresh.rebuild(text);
        EXPECT_EQ(ct.index.statements(text), fresh.statements(text));
        EXPECT_EQ(ct.index.spans(statement.size() - 20, text.size()),
            fresh.spans(statement.size() - 20, text.size()));
        EXPECT_EQ(console_targets_of(id),
            (std::vector<std::pair<std::size_t, std::size_t>> {
                { statement.size() + 1, text.size() } }));
    }

    TEST_F(StressTab, TwoThousandColumnsDrawInBoundedTime)
    {
        const auto path = file("wide.db");
        shell("sqlite3 " + quoted(path.string()) + " 'create table t (id int);'");
        auto d = sqlite(path, "Wide");
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        std::string wide = "select ";
        for (int c = 0; c < 2000; ++c)
            wide += (c ? ", " : "") + std::to_string(c) + " as c" + std::to_string(c);
        set_editor(id, wide + ";", 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        EXPECT_EQ(console(id)->runs.back().grid->columns.size(), 2000u);
        EXPECT_LT(frame(), 1s);
    }

    TEST_F(StressTab, ATenMegabyteCellDrawsInBoundedTime)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        auto d = postgres(port, "Big cell");
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        set_editor(id, "select repeat('x', 10485760) as big;", 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        // The console reads the value's first MiB and its size; its cell shows a bounded part.
        const auto& grid = *console(id)->runs.back().grid;
        const auto value = grid.values.value(0, 0);
        const auto* text = value.get_if<tarvo_db_core::core::Text>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text.size(), 1048576u);
        EXPECT_EQ(text->full_size, 10485760u);
        EXPECT_LT(grid.cell(0, 0).text.size(), 4096u);
        EXPECT_LT(frame(), 1s);
        view->save_png(output_dir() / "db_big_cell.png");
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
