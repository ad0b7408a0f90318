// A database tab over a real SQLite file in the main view: it opens, connects and browses its
// first object; consoles run statements; manual transactions commit and roll back, read back by
// the sqlite3 program.

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"
#include "ui/glyphs.hpp"
#include "widget-kit/kit/text_input/highlight.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class SqliteTab : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            path = file("shop.db");
            shell("sqlite3 " + quoted(path.string()) + " "
                + quoted("create table \"a b\" (\"user id\" integer, v text); insert into \"a b\" "
                         "values (1, 'x');"
                         "create table users (id integer primary key, name text); "
                         "insert into users values (1, 'ann'), (2, 'bob'), (3, 'cy');"
                         "create table orders (id integer primary key, total real);"));
            saved = sqlite(path);
            save(saved);
        }
        std::string sqlite3(const std::string& sql)
        {
            return shell("sqlite3 " + quoted(path.string()) + " " + quoted(sql));
        }
        std::filesystem::path path;
        Database saved;
    };

    TEST_F(SqliteTab, OpensConnectsBrowsesTheFirstObjectAndReopensTheSameTab)
    {
        TabId id = 0;
        db([&](DbWindow& w) {
            open_database_tab(w, saved.id);
            id = w.db_tab_ids().back();
            const DbTab* tab = w.db_tab(id);
            EXPECT_TRUE(tab->status.connecting());
            EXPECT_EQ(tab->connection_line, "sqlite3 \u00b7 direct");
            EXPECT_EQ(tab->server_label, "SQLite");
        });
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->grid;
        }));
        const InnerTab* first = tab(id)->active();
        ASSERT_TRUE(first->kind.table());
        EXPECT_EQ(first->kind.table()->object.name, tab(id)->objects.front().name);
        EXPECT_TRUE(shows("shop.db"));
        EXPECT_TRUE(shows("Shop file"));
        EXPECT_TRUE(shows(first->caption()));

        db([&](DbWindow& w) { open_database_tab(w, saved.id); });
        EXPECT_EQ(db([](DbWindow& w) { return w.db_tab_ids().size(); }), 1u);
        view->save_png(output_dir() / "db_sqlite_browse.png");
    }

    // A browse is captioned in the strip with its table's whole name, however long.
    TEST_F(SqliteTab, TheStripCaptionsABrowseWithItsWholeTableName)
    {
        const std::string name(70, 'n');
        sqlite3("create table " + name + " (id integer)");
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) {
            db_open_object(w, id, tarvo_db::ObjectSummary { name, std::nullopt, {}, std::nullopt });
            // Without the tree, the first place the name is drawn is the strip.
            w.session().db_sidebar_open = false;
            w.redraw();
        });
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->kind.table() && i->grid && !i->busy;
        }));
        ASSERT_EQ(tab(id)->active()->caption(), name);
        const auto caption = view->find_text(name);
        const auto strip_tab = view->find(idn("db_inner_tab", tab(id)->active()->id));
        ASSERT_TRUE(caption && strip_tab);
        EXPECT_TRUE(strip_tab->contains(caption->center()));
    }

    // A database tab shown whole has a header row over the client: the engine tile, the title,
    // for a connection marked with an environment its badge, and the connection's address.
    TEST_F(SqliteTab, ATabShownWholeHasAHeaderRowWithTitleEnvironmentAndAddress)
    {
        Database marked = sqlite(path, "Marked shop");
        marked.color = tarvo_core::model::ConnColor::Production;
        save(marked);
        struct Case {
            const Database* saved;
            bool badge;
        };
        const Case cases[] = { { &saved, false }, { &marked, true } };
        for (const auto& c : cases) {
            TabId id = 0;
            db([&](DbWindow& w) {
                open_database_tab(w, c.saved->id);
                id = w.db_tab_ids().back();
            });
            ASSERT_TRUE(connected(id)) << c.saved->name;
            t.run_until_parked();
            const auto header = view->find("db_tab_header");
            ASSERT_TRUE(header) << c.saved->name;
            EXPECT_FLOAT_EQ(header->size.height, 38.F);
            const float bottom = header->origin.y + header->size.height;
            auto inside = [&](const std::optional<ui::Bounds>& b) {
                return b && b->origin.y >= header->origin.y && b->origin.y < bottom;
            };
            const auto title = view->find("db_tab_title");
            EXPECT_TRUE(inside(title)) << c.saved->name;
            EXPECT_TRUE(shows(c.saved->name));
            const auto address = view->find("db_tab_address");
            EXPECT_TRUE(inside(address)) << c.saved->name;
            EXPECT_TRUE(shows(path.string()));
            // The client, its tree first, starts under the header.
            const auto tree = view->find(idn("db_sidebar_box", id));
            ASSERT_TRUE(tree);
            EXPECT_GE(tree->origin.y, bottom);
            // The session bar at the foot carries a badge of its own; the header's comes first.
            const auto badge = view->find_text("PRODUCTION");
            EXPECT_EQ(inside(badge), c.badge) << c.saved->name;
        }
        view->save_png(output_dir() / "db_sqlite_header.png");

        // The other tab dragged from the strip: the tab shown takes its drops on the client,
        // not on the header above it.
        const auto ids = db([](DbWindow& w) { return w.db_tab_ids(); });
        ASSERT_EQ(ids.size(), 2U);
        const ui::Point at = view->bounds_of(idn("session_tab", ids.front())).center();
        view->mouse_move(at);
        view->mouse_down(at);
        view->mouse_move({ at.x + 4, at.y + 2 }, ui::MouseButton::Left);
        view->mouse_move({ at.x + 8, at.y + 2 }, ui::MouseButton::Left);
        t.run_until_parked();
        const auto layer = view->find(idn("pane_drop", ids.back()));
        ASSERT_TRUE(layer);
        EXPECT_EQ(*layer, view->bounds_of(idn("db_client", ids.back())));
        view->mouse_move(at, ui::MouseButton::Left);
        view->mouse_up(at);
        t.run_until_parked();
        EXPECT_FALSE(view->find(idn("pane_drop", ids.back())));
    }

    // A new tab shows its tree's folders closed, counted; a click on the tables folder lists
    // the tables under it.
    TEST_F(SqliteTab, ANewTabsTreeShowsItsFoldersClosedUntilOneIsClicked)
    {
        namespace dt = tarvo_state::db_tree;
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects.empty(); }));
        auto rows = [&] { return db([&](DbWindow& w) { return tree::db_tree_rows(w, id); }); };
        auto tables_shown = [&] {
            const auto now = rows();
            return std::count_if(now.begin(), now.end(),
                [](const dt::TreeRow& r) { return r.kind == dt::RowKind::Table; });
        };
        const auto first = rows();
        const auto folder = std::find_if(first.begin(), first.end(),
            [](const dt::TreeRow& r) { return dt::row_key(r) == "~folder/tables"; });
        ASSERT_NE(folder, first.end());
        EXPECT_FALSE(folder->open);
        EXPECT_EQ(folder->count, std::optional<std::size_t>(3));
        EXPECT_EQ(tables_shown(), 0);
        EXPECT_TRUE(tab(id)->open_folders.empty());
        t.run_until_parked();
        view->click_on(idn("db_tree_row", static_cast<std::uint64_t>(folder - first.begin())));
        t.run_until_parked();
        EXPECT_EQ(tables_shown(), 3);
        EXPECT_TRUE(shows("orders"));
    }

    TEST_F(SqliteTab, ConsoleStartsWithAQuotedFirstObjectAndRunsIt)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->active() && tab(id)->active()->grid; }));
        view->simulate_keystrokes("ctrl-shift-l");
        const auto* c = console(id);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->title, "console");
        const std::string text = *c->editor.read(t.app()).text();
        EXPECT_EQ(text.substr(0, text.find('\n')), "SELECT * FROM \"a b\"");
        EXPECT_NE(text.find("WHERE \"user id\" > 0"), std::string::npos) << text;
        view->simulate_keystrokes("ctrl-enter");
        ASSERT_TRUE(run_ends(id));
        c = console(id);
        ASSERT_EQ(c->runs.size(), 1u);
        EXPECT_TRUE(c->runs[0].ok) << c->runs[0].message;
        EXPECT_EQ(c->runs[0].label, "select"); // a quoted name is not a known table word
        EXPECT_TRUE(shows("1 row \u00b7 " + std::to_string(c->runs[0].elapsed_ms) + " ms"));
        view->save_png(output_dir() / "db_sqlite_console.png");
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing

namespace tarvo_ui::view::db_session::testing {
namespace {

    // A file with exactly the four tables of the completion cases.
    class CompletionTab : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            path = file("complete.db");
            shell("sqlite3 " + quoted(path.string()) + " "
                + quoted("create table users (id integer primary key, name text, email text);"
                         "create table orders (id integer, user_id integer);"
                         "create table user_roles (user_id integer, role text);"
                         "create table Bus (id integer);"));
            saved = sqlite(path, "Complete");
            save(saved);
            id = open(saved);
            ASSERT_TRUE(connected(id));
            // The first objects' columns are loaded for completion after the object load.
            ASSERT_TRUE(settle_until([&] { return tab(id)->column_cache.contains("users"); }));
            db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        }
        // Types the text into the console editor, a character at a time, as the keyboard would.
        void type(const std::string& text)
        {
            db([&](DbWindow& w) {
                auto editor = w.db_tab(id)->active()->kind.console()->editor;
                w.window().focus(editor.read(w.app()).focus_handle);
            });
            view->simulate_input(text);
        }
        std::vector<std::string> offered()
        {
            std::vector<std::string> out;
            if (const auto& ac = tab(id)->autocomplete)
                for (const auto& i : ac->items)
                    out.push_back(i.label);
            return out;
        }
        std::filesystem::path path;
        Database saved;
        TabId id = 0;
    };

    TEST_F(CompletionTab, ObjectNamesAfterFromAndTabInsertsThePick)
    {
        // The file lists its tables by name: those that start with the word come first, in that
        // order.
        ASSERT_EQ(tab(id)->object_names(),
            (std::vector<std::string> { "Bus", "orders", "user_roles", "users" }));
        type("select * from us");
        EXPECT_EQ(offered(), (std::vector<std::string> { "user_roles", "users", "Bus" }));
        EXPECT_TRUE(shows("\u2191 \u2193 move"));
        view->save_png(output_dir() / "db_completion.png");
        view->simulate_keystrokes("tab");
        EXPECT_EQ(*console(id)->editor.read(t.app()).text(), "select * from user_roles");
        EXPECT_EQ(console(id)->editor.read(t.app()).head(),
            std::string("select * from user_roles").size());
    }

    TEST_F(CompletionTab, ColumnsWithTypesAfterWhereAndThroughAnAlias)
    {
        type("select * from users where ");
        const auto& ac = tab(id)->autocomplete;
        ASSERT_TRUE(ac);
        ASSERT_EQ(ac->items.size(), 3u);
        EXPECT_EQ(ac->items[0].label, "id");
        EXPECT_EQ(ac->items[0].detail->first, "users");
        EXPECT_EQ(tarvo_base::text::lower(ac->items[1].detail->second), "text");
        set_editor(id, "select u. from users u", 9);
        // A caret move is a change of the editor too.
        db([&](DbWindow& w) {
            auto editor = w.db_tab(id)->active()->kind.console()->editor;
            editor.update(w.app(), [](TextInput& in, ui::Context<TextInput>& cx) {
                in.set_selected_range(9, 9, false, cx);
            });
        });
        t.run_until_parked();
        EXPECT_EQ(offered(), (std::vector<std::string> { "id", "name", "email" }));
        view->simulate_keystrokes("escape");
        EXPECT_FALSE(tab(id)->autocomplete);
    }

    // A column's table is named whole beside it, however long its name.
    TEST_F(DbTabTest, ACompletedColumnNamesItsLongTableWhole)
    {
        const std::string table = "a_table_whose_name_runs_well_past_forty_characters";
        const auto path = file("long.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table " + table + " (zz_col integer);"));
        const Database d = sqlite(path, "Long");
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->column_cache.contains(table); }));
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        db([&](DbWindow& w) {
            auto editor = w.db_tab(id)->active()->kind.console()->editor;
            w.window().focus(editor.read(w.app()).focus_handle);
        });
        view->simulate_input("select * from " + table + " where zz");
        ASSERT_TRUE(tab(id)->autocomplete);
        ASSERT_EQ(tab(id)->autocomplete->items.size(), 1u);
        ASSERT_TRUE(view->find(idn("db_ac", 0)));
        const auto texts = view->window().scene().texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), table.substr(0, 40)), 0);
        EXPECT_GE(std::count(texts.begin(), texts.end(), table), 1);
    }

    TEST_F(CompletionTab, ThePaperLookRecoloursEveryConsole)
    {
        set_editor(id, "select 0", 0);
        db([&](DbWindow& w) { db_new_console(w, id, std::string("select 1")); });
        // The colour of the first keyword of each console, from its installed highlighting.
        auto keywords = [&] {
            std::vector<std::optional<ui::Hsla>> out;
            for (const auto& inner : tab(id)->inner_tabs)
                if (const auto* c = inner.kind.console()) {
                    const auto& in = c->editor.read(t.app());
                    auto [list, pending] = in.highlight_state.provider->highlights(0, 6);
                    out.push_back(list->empty()
                            ? std::nullopt
                            : std::optional(list->front().second.color.value()));
                }
            return out;
        };
        set_editor(id, "select 2", 0);
        const auto before = keywords();
        ASSERT_EQ(before.size(), 2u);
        const auto dark = ui::to_hsla(theme::hex("#e0a05c"));
        EXPECT_EQ(before[0], dark);
        EXPECT_EQ(before[1], dark);
        db([&](DbWindow& w) {
            w.session().grid_look.theme = tarvo_state::databases::GridTheme::Paper;
            rehighlight_all(w);
        });
        const auto light = ui::to_hsla(theme::hex("#b35c00"));
        EXPECT_EQ(keywords(), (std::vector<std::optional<ui::Hsla>> { light, light }));
    }

    // A console closed while its editor has the keyboard is freed with its text; nothing of
    // the window (the keyboard, the input handler its editor gave) keeps it.
    TEST_F(SqliteTab, AClosedConsoleWithTheKeyboardIsFreed)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        // The table the tab opens first is there before the console: a console opened before
        // the objects are listed keeps the tab from opening one.
        const auto table_in_front = [&] {
            const InnerTab* front = tab(id)->active();
            return front && front->kind.table();
        };
        ASSERT_TRUE(settle_until(table_in_front));
        db([&](DbWindow& w) { db_new_console(w, id, std::string("select 1;")); });
        t.run_until_parked();
        const auto inner = *tab(id)->active_inner;
        const auto editor = console(id)->editor.downgrade();
        const auto handle = console(id)->editor.read(t.app()).focus_handle;
        ASSERT_TRUE(db([&](DbWindow& w) { return w.window().is_focused(handle); }));
        view->simulate_input("x");
        EXPECT_EQ(*console(id)->editor.read(t.app()).text(), "select 1;x");
        db([&](DbWindow& w) { db_close_inner(w, id, inner); });
        t.run_until_parked();
        EXPECT_FALSE(console(id));
        EXPECT_FALSE(editor.is_alive());
        // The keys go on to the tab's other inputs, not to the closed one.
        ASSERT_TRUE(table_in_front());
        db([&](DbWindow& w) {
            w.window().focus(
                w.db_tab(id)->active()->kind.table()->filter_input.read(w.app()).focus_handle);
        });
        t.run_until_parked();
        view->simulate_input("id > 1");
        EXPECT_EQ(*tab(id)->active()->kind.table()->filter_input.read(t.app()).text(), "id > 1");
    }

    // The history keeps what it needs of a console's statements and no more: a short statement
    // of a console holding a huge one does not keep the console's text once it is closed, and a
    // statement over the history's limit keeps only its preview, saying so, and is not run again
    // from the history.
    TEST_F(SqliteTab, HistoryEntriesHoldNoMoreThanTheirBoundedStatement)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) {
            db_new_console(w, id, std::string());
            w.side_panel() = true;
            w.db_tab(id)->side_panel = 2;
        });
        const std::string small = "select count(*) from users;";
        const std::string huge
            = "select length('" + std::string(HISTORY_STATEMENT_LIMIT + 10, 'x') + "');";
        set_editor(id, small + "\n" + huge, 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        const std::weak_ptr<const std::string> text = console(id)->run_text;
        ASSERT_EQ(text.lock()->size(), small.size() + 1 + huge.size());
        db([&](DbWindow& w) {
            auto* c = w.db_tab(id)->active()->kind.console();
            c->editor.update(w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
                const auto end = in.text()->size();
                in.set_selected_range(end, end, false, cx);
            });
            db_run(w, id);
        });
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        EXPECT_EQ(console(id)->runs.back().grid->cell(0, 0).text,
            std::to_string(HISTORY_STATEMENT_LIMIT + 10));

        ASSERT_EQ(tab(id)->history.size(), 2u);
        const HistoryEntry& kept = tab(id)->history[1];
        EXPECT_EQ(kept.statement.view(), small);
        EXPECT_EQ(kept.cut, 0u);
        const HistoryEntry& cut = tab(id)->history[0];
        EXPECT_EQ(cut.statement.view(), "");
        EXPECT_EQ(cut.cut, huge.size());
        EXPECT_EQ(cut.preview.substr(0, 20), huge.substr(0, 20));
        EXPECT_TRUE(shows(
            cut.at + " \u00b7 " + std::to_string(cut.elapsed_ms) + " ms \u00b7 1.0 MB, not kept"));
        view->save_png(output_dir() / "db_history_not_kept.png");

        // Enter on the cut entry opens no console and runs nothing; on the kept one it runs the
        // statement again in a new console.
        const auto consoles = [&] { return tab(id)->inner_tabs.size(); };
        const auto before = consoles();
        EXPECT_TRUE(db([&](DbWindow& w) { return db_history_key(w, id, "enter"); }));
        t.run_until_parked();
        EXPECT_EQ(consoles(), before);
        ASSERT_TRUE(tab(id)->toast);
        EXPECT_EQ(tab(id)->toast->text,
            "The history keeps statements of up to 1 MB: this one is not kept");
        db([&](DbWindow& w) {
            (void)db_history_key(w, id, "up");
            (void)db_history_key(w, id, "enter");
        });
        ASSERT_TRUE(run_ends(id));
        EXPECT_EQ(consoles(), before + 1);
        EXPECT_EQ(*console(id)->editor.read(t.app()).text(), small);
        ASSERT_EQ(console(id)->runs.size(), 1u);
        EXPECT_EQ(console(id)->runs[0].grid->cell(0, 0).text, "3");

        // The console with the huge text closed, nothing keeps that text.
        db([&](DbWindow& w) { db_close_inner(w, id, w.db_tab(id)->inner_tabs[before - 1].id); });
        t.run_until_parked();
        EXPECT_TRUE(text.expired());
        EXPECT_EQ(tab(id)->history[2].statement.view(), small);
    }

    // The history's kind chips other than the chosen one turn to the emphasis colour under the
    // pointer, and a statement too long for its line is drawn cut with "…".
    TEST_F(SqliteTab, HistoryChipsLightUnderThePointerAndALongPreviewEndsInAnEllipsis)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) {
            db_new_console(w, id, std::string());
            w.side_panel() = true;
            w.db_tab(id)->side_panel = 2;
        });
        set_editor(id, "select '" + std::string(300, 'w') + "' as wide;", 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        t.run_until_parked();
        const auto [secondary, emphasis] = db([](DbWindow& w) {
            const auto& theme = w.look().theme;
            return std::pair { components::col(theme.foreground.secondary),
                components::col(theme.foreground.emphasis) };
        });
        const auto colour_of = [&](std::string_view text) -> std::optional<ui::Hsla> {
            const auto of = [&](const ui::ShapedLine& line) -> std::optional<ui::Hsla> {
                if (line.text() == text && !line.data()->runs.empty())
                    return line.data()->runs.front().color;
                return std::nullopt;
            };
            for (const auto& p : view->window().scene().primitives()) {
                if (auto* drawn = std::get_if<ui::PaintText>(&p.item))
                    if (auto c = of(drawn->line))
                        return c;
                if (auto* wrapped = std::get_if<ui::PaintWrapped>(&p.item))
                    for (const auto& row : wrapped->text.rows())
                        if (auto c = of(row.line))
                            return c;
            }
            return std::nullopt;
        };
        EXPECT_EQ(colour_of("Reads"), secondary);
        view->mouse_move(view->bounds_of(idn("db_history_filter", 1)).center());
        t.run_until_parked();
        EXPECT_EQ(colour_of("Reads"), emphasis);
        view->save_png(output_dir() / "db_history_hover.png");
        bool cut = false;
        for (const auto& text : view->window().scene().texts())
            cut = cut || (text.starts_with("select 'www") && text.ends_with("\u2026"));
        EXPECT_TRUE(cut) << "the preview ends in an ellipsis";
    }

    TEST_F(SqliteTab, EnterInWhereFetchesTheFirstPageAndThePageSizePromptTakesCommas)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->active() && tab(id)->active()->grid; }));
        db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object("users")); });
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->kind.table()->object.name == "users" && i->grid && !i->busy;
        }));
        EXPECT_EQ(tab(id)->active()->grid->row_count(), 3u);
        EXPECT_EQ(tab(id)->active()->grid->total, 3u);
        db([&](DbWindow& w) {
            auto* i = w.db_tab(id)->active();
            i->page = 4;
            auto filter = i->kind.table()->filter_input;
            w.window().focus(filter.read(w.app()).focus_handle);
        });
        view->simulate_input("id > 1");
        view->simulate_keystrokes("enter");
        ASSERT_TRUE(settle_until(
            [&] { return !tab(id)->active()->busy && tab(id)->active()->grid->row_count() == 2; }));
        EXPECT_EQ(tab(id)->active()->page, 0u);
        EXPECT_EQ(tab(id)->active()->kind.table()->filter_text, "id > 1");
        EXPECT_TRUE(shows("2 rows \u00b7 " + std::to_string(tab(id)->active()->page_ms) + " ms"));

        const InnerId inner = tab(id)->active()->id;
        const auto before = tab(id)->active()->page_size;
        db([&](DbWindow& w) { db_ask_page_size(w, id, inner); });
        view->simulate_input("2 500");
        view->simulate_keystrokes("enter");
        EXPECT_EQ(tab(id)->active()->page_size, before) << "a blank inside the number is refused";
        ASSERT_TRUE(tab(id)->toast);
        EXPECT_EQ(tab(id)->toast->text, "A page holds 1 to 100,000 rows");
        db([&](DbWindow& w) { db_ask_page_size(w, id, inner); });
        view->simulate_input(" 2,500 ");
        view->simulate_keystrokes("enter");
        // The new size holds once its first page has come.
        EXPECT_TRUE(settle_until(
            [&] { return !tab(id)->active()->busy && tab(id)->active()->page_size == 2500u; }));
        db([&](DbWindow& w) { db_ask_page_size(w, id, inner); });
        view->simulate_input("0");
        view->simulate_keystrokes("enter");
        EXPECT_EQ(tab(id)->active()->page_size, 2500u);
        ASSERT_TRUE(tab(id)->toast);
        EXPECT_EQ(tab(id)->toast->text, "A page holds 1 to 100,000 rows");
    }

    // A header is as wide as its character counts make it: 84 px, 8 a code point of the name
    // and 6.5 of the type label, whatever the letters' drawn widths, unless the column's base
    // or its values make it wider (a SQLite column takes any declared type).
    TEST_F(SqliteTab, HeaderWidthsFollowTheCharacterCountsOfNameAndType)
    {
        const std::vector<std::pair<std::string, std::string>> columns {
            { "WM", "Number" },
            { "mw", "Boolean" },
            { "MWM", "Binary" },
            { "\u6570\u91cf", "INTEGER" },
            { "Wow", "MEDIUMBLOB" },
        };
        std::string create = "create table kinds (";
        for (const auto& [name, type] : columns)
            create += (create.back() == '(' ? "\"" : ", \"") + name + "\" " + type;
        sqlite3(create + "); insert into kinds values (1, 0, null, 7, null);");
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->active() && tab(id)->active()->grid; }));
        ASSERT_TRUE(tab(id)->object("kinds")) << sqlite3(".schema kinds");
        db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object("kinds")); });
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->kind.table()->object.name == "kinds" && i->grid && !i->busy;
        }));
        view->save_png(output_dir() / "db_sqlite_header_types.png");
        const auto grid = tab(id)->active()->grid;
        ASSERT_EQ(grid->columns.size(), columns.size());
        struct Case {
            std::size_t column;
            float width;
        };
        const Case cases[] = {
            { 0, 139 }, // 84 + 2 × 8 + 6 × 6.5 over the base of a numeric column, 100
            { 1, 145.5F }, // 84 + 2 × 8 + 7 × 6.5 over a boolean's 90
            { 2, 147 }, // 84 + 3 × 8 + 6 × 6.5
            { 3, 145.5F }, // two code points of six bytes: 84 + 2 × 8 + 7 × 6.5
            { 4, 173 }, // 84 + 3 × 8 + 10 × 6.5
        };
        for (const auto& c : cases) {
            const auto& column = grid->columns[c.column];
            EXPECT_TRUE(shows(column.name)) << column.name;
            EXPECT_FLOAT_EQ(view->bounds_of(idn("db_head", c.column)).size.width, c.width)
                << column.name << " " << column.type_text;
        }
    }

    TEST_F(SqliteTab, DividersClampAndTheDropSavesTheSizes)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::string("select 1;")); });
        const auto left = view->bounds_of(idn("db_divider", 0));
        view->simulate_drag(idn("db_divider", 0), { left.origin.x + 2000, left.origin.y + 50 }, 6);
        EXPECT_FLOAT_EQ(main().session.db_sidebar_width, 520);
        view->simulate_drag(idn("db_divider", 0), { 10, left.origin.y + 50 }, 6);
        EXPECT_FLOAT_EQ(main().session.db_sidebar_width, 180);
        const auto editor = view->bounds_of(idn("db_divider", 2));
        const auto main_area = view->bounds_of(idn("db_main", id));
        view->simulate_drag(
            idn("db_divider", 2), { editor.origin.x + 20, main_area.origin.y + 5 }, 6);
        EXPECT_FLOAT_EQ(main().session.db_editor_height, 80);
        const auto saved_text = read_session_file();
        EXPECT_NE(saved_text.find("\"db_sidebar_width\": 180"), std::string::npos) << saved_text;
        EXPECT_NE(saved_text.find("\"db_editor_height\": 80"), std::string::npos) << saved_text;
    }

    TEST_F(SqliteTab, ManualTransactionsReachTheFileOnlyWhenCommitted)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        db([&](DbWindow& w) { db_toggle_tx(w, id); });
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        set_editor(id, "insert into orders values (7, 1.5);", 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        db([&](DbWindow& w) { db_finish_tx(w, id, false); });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction rolled back"; }));
        EXPECT_EQ(sqlite3("select count(*) from orders"), "0");
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        db([&](DbWindow& w) { db_finish_tx(w, id, true); });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction committed"; }));
        EXPECT_EQ(sqlite3("select id from orders"), "7");
    }

    // A toast longer than the session bar has room for ends in "…" inside the bar; a click on
    // it opens the whole text, wrapped, in a card that stays after the toast's time until it is
    // clicked.
    TEST_F(SqliteTab, ALongToastIsCutInTheBarAndAClickOpensItWhole)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        std::string text = "Nothing was written: the server said";
        for (int i = 0; i < 24; ++i)
            text += " word" + std::to_string(i) + " of a long refusal";
        text += ", the end.";
        db([&](DbWindow& w) { db_toast(w, id, text, ToastKind::Error); });
        t.run_until_parked();
        const auto bar = view->bounds_of("db_session_bar");
        const auto toast = view->bounds_of("db_toast");
        ASSERT_GT(toast.size.width, 0);
        EXPECT_LE(toast.origin.x + toast.size.width, bar.origin.x + bar.size.width)
            << "the toast stays inside the bar";
        EXPECT_LT(
            toast.origin.x + toast.size.width, view->bounds_of("db_server_label").origin.x + 1)
            << "the server's label is not pushed out";
        EXPECT_FALSE(shows(text)) << "cut in the bar";

        view->click_on("db_toast");
        t.run_until_parked();
        const auto card = view->bounds_of("db_toast_whole");
        EXPECT_GT(card.size.height, 2 * bar.size.height) << "wrapped over several lines";
        EXPECT_LE(card.origin.y + card.size.height, bar.origin.y);
        EXPECT_TRUE(shows(text)) << "the whole text";
        view->save_png(output_dir() / "db_sqlite_toast_whole.png");

        t.advance_clock(std::chrono::seconds(3));
        t.run_until_parked();
        EXPECT_FALSE(tab(id)->toast) << "the toast went after its time";
        EXPECT_TRUE(shows(text)) << "the card stays";
        view->click_on("db_toast_whole");
        t.run_until_parked();
        EXPECT_FALSE(shows(text));
        EXPECT_FALSE(tab(id)->toast_whole);
    }

    // Statements sharing a line and one over two lines, all run: each outline begins before its
    // statement's first character as the editor draws it and ends after its last, before the next
    // statement begins, and each time stands just right of its statement's last line.
    TEST_F(SqliteTab, OutlinesAndTimesAreWhereTheEditorDrawsTheText)
    {
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        const std::string text = "select 1 as w; select 'Wide Words MMMM' as ww; select "
                                 "22;\nselect name\n  from users;";
        set_editor(id, text, 0);
        db([&](DbWindow& w) {
            auto* c = w.db_tab(id)->active()->kind.console();
            c->editor.update(w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
                in.set_selected_range(0, text.size(), false, cx);
            });
        });
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_EQ(console(id)->runs.size(), 4u);
        t.run_until_parked();
        auto x_of = [&](std::size_t offset) {
            return db([&](DbWindow& w) {
                const auto& in = w.db_tab(id)->active()->kind.console()->editor.read(w.app());
                return in.caret_point_for_hit_testing(offset).value_or(ui::Point {}).x;
            });
        };
        // Each statement: its first character, its semicolon, and where the next one begins on
        // its line (none for the last on a line).
        struct Statement {
            std::size_t start, semicolon;
            std::optional<std::size_t> next;
        };
        const std::size_t second = text.find("select '"), third = text.find("select 22"),
                          fourth = text.find("select name");
        const std::vector<Statement> statements
            = { { 0, text.find(';'), second }, { second, text.find(';', second), third },
                  { third, text.find(';', third), {} }, { fourth, text.rfind(';'), {} } };
        const float first_line_end = x_of(text.find('\n'));
        for (std::size_t k = 0; k < statements.size(); ++k) {
            const auto& st = statements[k];
            // Every statement ran, so no target is outlined: the k-th outline is run k's.
            const auto box = view->bounds_of(idn("db_outline", k));
            const auto time = view->bounds_of(idn("db_run_time", k));
            ASSERT_GT(box.size.width, 0) << "the outline of statement " << k;
            ASSERT_GT(time.size.width, 0) << "the time of statement " << k;
            const float begin = x_of(st.start), end = x_of(st.semicolon + 1);
            const float right = box.origin.x + box.size.width;
            EXPECT_LE(box.origin.x, begin) << k;
            EXPECT_GE(box.origin.x, begin - 12) << k;
            EXPECT_GE(right, x_of(st.semicolon)) << k;
            EXPECT_LE(right, end + 12) << k;
            if (st.next) {
                EXPECT_LT(right, x_of(*st.next)) << "statement " << k << " runs into the next";
            }
            const float after = k < 3 ? first_line_end : x_of(text.size());
            EXPECT_GE(time.origin.x, after) << k;
            EXPECT_LE(time.origin.x, after + 30) << k;
        }
        view->save_png(output_dir() / "db_sqlite_outlines.png");
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
