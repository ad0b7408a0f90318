// The structure editor in the main view. New → Column, Index and Unique key on a column row open
// it with that row added, selected and its name input focused; typing the columns and OK makes
// the unique index on SQLite, PostgreSQL and MariaDB (read back with each one's own client). The
// tree heads the indexes with the primary key and details each column; the inputs carry their
// placeholders and MariaDB's collations are the server's own. Over a table of 5,000 columns the
// tree and preview build only the rows in sight, a keystroke makes the statements once, and a
// redraw with nothing changed (a caret blink) makes none: those details are put in the tab's
// cache by hand, as no engine here takes 5,000 columns (SQLite stops at 2,000, PostgreSQL at
// 1,600, MariaDB at 4,096).

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/client/tree_menus.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"

#include <algorithm>
#include <functional>

namespace tarvo_ui::view::db_session::testing {
namespace {

    class WideModify : public DbTabTest { };

    using Follow = tarvo_state::db_modify::ModifyFollowUp;
    using Kind = tarvo_state::db_modify::Selection::Kind;

    class ModifyEditor : public DbTabTest {
    protected:
        bool objects_loaded(TabId id)
        {
            return settle_until([&] {
                const auto* d = tab(id);
                return d && !d->objects_loading && !d->objects.empty();
            });
        }
        /// The New items of a column row, then the one labelled so, as its menu runs it.
        void choose_new(
            TabId id, const std::string& table, const std::string& column, const std::string& label)
        {
            db([&](DbWindow& w) {
                for (auto& item : client::db_new_items(
                         w, id, TreeTarget { TreeTarget::Column { table, column } }))
                    if (item.label == label)
                        client::db_new_action(w, id, item.action);
            });
        }
        bool loaded(TabId id)
        {
            return settle_until([&] {
                const auto* d = tab(id);
                return d && d->modify_dialog && d->modify_dialog->state.loaded;
            });
        }
        const ModifyDialog& dialog(TabId id) { return *tab(id)->modify_dialog; }
        bool focused(const Input& input)
        {
            t.run_until_parked();
            return view->window().is_focused(components::input_focus(t.app(), input));
        }
        void click_ok(TabId id)
        {
            view->click_on("db_modify_ok");
            ASSERT_TRUE(settle_until([&] { return !tab(id)->modify_dialog; }))
                << dialog(id).error.value_or("still open");
        }
    };

    // Each New item of a column row opens the editor on the table and, once it is read, adds
    // its row at the end, selected, with its name input focused: typing goes on from the
    // made-up name, it does not replace it.
    TEST_F(ModifyEditor, NewColumnIndexAndUniqueKeyAddTheirRowSelectedAndFocused)
    {
        const auto path = file("orders.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table orders (id integer primary key, email text, note text "
                     "default 'n/a'); create index ix_note on orders (note);"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        struct Case {
            const char* label;
            Kind kind;
            bool unique;
            const char* statement;
        };
        const Case cases[] = {
            { "Column", Kind::Column, false,
                "alter table \"orders\"\n    add column \"column_name\" integer null;" },
            { "Index", Kind::Index, false, "create index \"idx_orders_2\" on \"orders\" (email);" },
            { "Unique key", Kind::Index, true,
                "create unique index \"idx_orders_2\" on \"orders\" (email);" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            choose_new(id, "orders", "note", c.label);
            ASSERT_TRUE(loaded(id));
            const auto& m = dialog(id);
            const auto& s = m.state;
            EXPECT_FALSE(s.follow_up);
            ASSERT_EQ(s.selection.kind, c.kind);
            EXPECT_EQ(s.selection.id, 4U); // after three columns and one index
            if (c.kind == Kind::Column) {
                ASSERT_EQ(s.plan.columns.size(), 4U);
                EXPECT_EQ(s.plan.columns.back().spec.name, "column_name");
                EXPECT_TRUE(focused(m.fields.column_name));
                EXPECT_TRUE(view->find("db_modify_column#3"));
            } else {
                ASSERT_EQ(s.plan.indexes.size(), 2U);
                EXPECT_EQ(s.plan.indexes.back().spec.unique, c.unique);
                EXPECT_TRUE(focused(m.fields.index_name));
                EXPECT_TRUE(view->find("db_modify_index#1"));
            }
            EXPECT_TRUE(shows("NEW"));
            EXPECT_EQ(tarvo_state::db_modify::statements(s).statements,
                std::vector<std::string> { c.statement });
            EXPECT_TRUE(shows("Runs 1 statement on orders"));
            view->simulate_input("_b");
            t.run_until_parked();
            if (c.kind == Kind::Column)
                EXPECT_EQ(s.plan.columns.back().spec.name, "column_name_b");
            else
                EXPECT_EQ(s.plan.indexes.back().spec.name, "idx_orders_2_b");
        }
        view->save_png(output_dir() / "db_modify_new_unique_key.png");

        // Tab goes on to the columns, which take the typed ones; OK makes the unique index.
        view->simulate_keystrokes("tab");
        ASSERT_TRUE(focused(dialog(id).fields.index_columns));
        db([&](DbWindow& w) {
            components::set_input_text(
                w.app(), w.db_tab(id)->modify_dialog->fields.index_columns, "note");
        });
        t.run_until_parked();
        EXPECT_EQ(dialog(id).state.plan.indexes.back().spec.columns, "note");
        click_ok(id);
        EXPECT_EQ(shell("sqlite3 " + quoted(path.string()) + " "
                      + quoted("select \"unique\" from pragma_index_list('orders') where name = "
                               "'idx_orders_2_b'")),
            "1");
    }

    // A refused statement on SQLite: the error line says the statements were rolled back (not
    // that a transaction is still open). The footer keeps it on one line, cut with an ellipsis
    // where it is too long; the activity panel's problem holds it whole.
    TEST_F(ModifyEditor, ASqliteRefusalStaysOnOneLineAndSaysItWasRolledBack)
    {
        const auto path = file("refuse.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table items (id integer primary key, name text); insert into items "
                     "values (1, 'pen');"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        choose_new(id, "items", "name", "Column");
        ASSERT_TRUE(loaded(id));
        view->click_on("db_modify_not_null");
        view->window().set_viewport_size({ 1000, 860 });
        view->click_on("db_modify_ok");
        ASSERT_TRUE(settle_until([&] { return !dialog(id).running && dialog(id).error; }));
        const std::string error = *dialog(id).error;
        EXPECT_EQ(error,
            "Statement 1 failed: Cannot add a NOT NULL column with default value NULL. Hint: "
            "The transaction this script opened was rolled back.. Code: Unknown (1)");
        t.run_until_parked();
        std::vector<std::string> drawn;
        for (const auto& text : view->window().scene().texts())
            if (text.starts_with("Statement 1 failed"))
                drawn.push_back(text);
        ASSERT_EQ(drawn.size(), 1U) << "one line";
        EXPECT_TRUE(drawn[0].ends_with("\u2026")) << drawn[0];
        EXPECT_TRUE(error.starts_with(drawn[0].substr(0, drawn[0].size() - 3)));
        const auto& problems = main().activity.db_problems;
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.back().message.find("Cannot add a NOT NULL column"), std::string::npos);
        view->save_png(output_dir() / "db_modify_sqlite_error.png");
        EXPECT_EQ(
            shell("sqlite3 " + quoted(path.string()) + " 'pragma table_info(items)' | wc -l"), "2");
    }

    // The footer with Cancel and OK stands under a one-pixel line of the dialog's stroke; the
    // chosen type chip has the selected chip's fill and border; a selected tree row has the
    // palette's selected fill, and its own fill under the pointer.
    TEST_F(ModifyEditor, FooterBorderChosenChipAndSelectedRowDrawInTheirColours)
    {
        const auto path = file("footer.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table items (id integer primary key, name text);"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        choose_new(id, "items", "name", "Column");
        ASSERT_TRUE(loaded(id));
        t.run_until_parked();
        const auto stroke
            = db([](DbWindow& w) { return components::col(w.look().theme.stroke.default_); });
        const auto ok = view->bounds_of("db_modify_ok");
        bool bordered = false;
        for (const auto& p : view->window().scene().primitives())
            if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q && q->bounds.contains(ok.center())
                && q->border_widths.top == 1 && q->border_widths.bottom == 0
                && q->border_color == stroke && q->bounds.size.width > 3 * ok.size.width)
                bordered = true;
        EXPECT_TRUE(bordered);
        // The new column's chosen type chip ("text") is filled as a selected chip is.
        view->click_on(idn("db_modify_type", 2));
        // Away from the chip, whose hover fill would stand over its own.
        view->mouse_move(view->bounds_of("db_modify_ok").center());
        t.run_until_parked();
        const auto [chip_fill, chip_border] = db([](DbWindow& w) {
            const auto tints = theme::tints(w.look().theme);
            return std::pair { components::col(tints.hover_fill),
                components::col(tints.pill_border) };
        });
        const auto chip = view->bounds_of(idn("db_modify_type", 2));
        bool chosen = false;
        for (const auto& p : view->window().scene().primitives())
            if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q && q->bounds == chip
                && q->background == chip_fill && q->border_color == chip_border)
                chosen = true;
        EXPECT_TRUE(chosen) << "the chosen type chip";
        view->save_png(output_dir() / "db_modify_footer.png");

        view->click_on("db_modify_table");
        t.run_until_parked();
        const auto [fill, hover] = db([](DbWindow& w) {
            const auto tints = theme::tints(w.look().theme);
            return std::pair { components::col(tints.selection_fill),
                components::col(tints.selection_hover) };
        });
        const auto row = view->bounds_of("db_modify_table");
        const auto background = [&]() -> std::optional<ui::Hsla> {
            std::optional<ui::Hsla> found;
            for (const auto& p : view->window().scene().primitives())
                if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q && q->bounds == row)
                    found = q->background;
            return found;
        };
        view->mouse_move({ row.origin.x + row.size.width + 40, row.origin.y - 40 });
        t.run_until_parked();
        EXPECT_EQ(background(), fill);
        view->mouse_move(row.center());
        t.run_until_parked();
        EXPECT_EQ(background(), hover);
    }

    // The eight inputs carry their placeholders; the tree counts the primary key among the
    // indexes and heads them with it, and details each column with its type, auto numbering and
    // default.
    TEST_F(ModifyEditor, TheTreeHeadsTheIndexesWithThePrimaryKeyAndTheInputsShowPlaceholders)
    {
        const auto path = file("shop.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table parent (k integer primary key);"
                     "create table items (id integer primary key, qty integer default 7, "
                     "p integer references parent (k), code text unique);"
                     "create index ix_qty on items (qty);"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        db([&](DbWindow& w) { modify::open_modify_table(w, id, "items"); });
        ASSERT_TRUE(loaded(id));
        const auto& f = dialog(id).fields;
        const std::vector<std::pair<const Input*, std::string>> placeholders { { &f.table_name,
                                                                                   "table_name" },
            { &f.column_name, "column_name" }, { &f.comment, "" }, { &f.data_type, "integer" },
            { &f.default_value, "No default" }, { &f.on_update, "e.g. CURRENT_TIMESTAMP" },
            { &f.index_name, "idx_name" }, { &f.index_columns, "col_a, col_b" } };
        for (const auto& [input, text] : placeholders)
            EXPECT_EQ(input->read(t.app()).placeholder, text);
        // The data type reads in the key icon's colour, the other inputs in the usual one.
        const auto& theme = main().theme;
        EXPECT_EQ(
            f.data_type.read(t.app()).style.text, components::col(theme.status.warning.foreground));
        EXPECT_NE(f.column_name.read(t.app()).style.text,
            components::col(theme.status.warning.foreground));
        EXPECT_TRUE(shows("INTEGER = 7")); // qty, the column the editor opens on
        view->click_on(idn("db_modify_column", 0));
        EXPECT_TRUE(shows("No default")); // the id's empty default
        // The primary key's row heads the indexes and counts among them: it and ix_qty and the
        // unique key's own index.
        const auto rows = [&](const std::string& name) {
            std::vector<std::string> out;
            for (int i = 0; i < 8; ++i)
                if (auto e = view->find(idn(name, static_cast<std::uint64_t>(i))))
                    out.push_back(name + "#" + std::to_string(i));
            return out;
        };
        EXPECT_EQ(rows("db_modify_pidx").size(), 1U);
        EXPECT_EQ(rows("db_modify_index").size(), dialog(id).state.plan.indexes.size());
        EXPECT_TRUE(shows("(id) unique"));
        EXPECT_TRUE(shows("indexes"));
        EXPECT_TRUE(shows("foreign keys"));
        EXPECT_TRUE(shows("(p) \u2192 parent (k)"));
        view->save_png(output_dir() / "db_modify_tree_keys.png");

        // The primary key's row selects the key (its row under keys is the one drawn selected).
        view->click_on("db_modify_pidx#0");
        EXPECT_EQ(dialog(id).state.selection.kind, Kind::Key);
        EXPECT_TRUE(shows("The primary key follows the column marked as key. Rename the column to "
                          "change it."));
        // A group click folds an open group whether or not it was selected, and opens it again.
        view->click_on(idn("db_modify_group", 3));
        EXPECT_FALSE(dialog(id).state.expanded[3]);
        EXPECT_FALSE(view->find("db_modify_pidx#0"));
        view->click_on(idn("db_modify_group", 3));
        EXPECT_TRUE(dialog(id).state.expanded[3]);

        // A new table's id column counts by itself.
        db([&](DbWindow& w) { modify::open_create_table(w, id); });
        EXPECT_TRUE(shows("integer (auto increment)"));
        // It opens named table_name, the name selected in the focused input: the preview
        // creates that table. Its name deleted, it has no statement: the first row says so and
        // the problem follows.
        EXPECT_TRUE(focused(dialog(id).fields.table_name));
        EXPECT_FALSE(shows("-- No changes yet"));
        EXPECT_FALSE(shows("-- Name the table."));
        view->simulate_keystrokes("backspace");
        t.run_until_parked();
        EXPECT_EQ(dialog(id).state.table, "");
        EXPECT_TRUE(shows("-- No changes yet"));
        EXPECT_TRUE(shows("-- Name the table."));
    }

    // New → Unique key on PostgreSQL and MariaDB: the index's name input has the keys and its
    // columns are the table's second column; OK, and each server's own client lists the unique
    // index.
    TEST_F(ModifyEditor, ANewUniqueKeyIsMadeOnPostgresAndMariadb)
    {
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        TORVANE_SERVER_ENV(maria_port, "TEST_MARIADB_PORT");
        const std::string table = "uk_" + std::to_string(::getpid());
        auto maria = [&](const std::string& sql) { return mariadb_client(maria_port, sql); };
        psql(pg_port,
            "drop table if exists " + table + "; create table " + table
                + " (id int primary key, email text, note text)");
        maria("drop table if exists " + table + "; create table " + table
            + " (id int primary key, email varchar(80), note text)");
        const Database pg = postgres(pg_port);
        const Database maria_saved = mariadb(maria_port);
        struct Case {
            Database saved;
            std::function<std::string()> unique_index;
        };
        const Case cases[] = {
            { pg,
                [&] {
                    return psql(pg_port,
                        "select indexdef from pg_indexes where tablename = '" + table
                            + "' and indexname = 'idx_" + table + "_1'");
                } },
            { maria_saved,
                [&] {
                    return maria("select concat(index_name, ' ', column_name, ' ', non_unique) "
                                 "from information_schema.statistics where table_schema = "
                                 "'appdb' and table_name = '"
                        + table + "' and index_name <> 'PRIMARY'");
                } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.saved.name);
            save(c.saved);
            const TabId id = open(c.saved);
            ASSERT_TRUE(connected(id));
            ASSERT_TRUE(objects_loaded(id));
            choose_new(id, table, "email", "Unique key");
            ASSERT_TRUE(loaded(id));
            ASSERT_TRUE(focused(dialog(id).fields.index_name));
            EXPECT_NE(
                dialog(id).state.plan.indexes.back().spec.columns.find("email"), std::string::npos);
            click_ok(id);
            const auto made = c.unique_index();
            if (c.saved.engine == DbEngine::Postgres) {
                EXPECT_EQ(made,
                    "CREATE UNIQUE INDEX idx_" + table + "_1 ON public." + table
                        + " USING btree (email)");
            } else {
                EXPECT_EQ(made, "idx_" + table + "_1 email 0");
            }
        }
        psql(pg_port, "drop table " + table);
        maria("drop table " + table);
    }

    // The usual MySQL collations are offered as far as the server has them: MariaDB 10.11 has
    // no utf8mb4_0900_ai_ci, so it is not offered, nor is the server's own default (not one of
    // the usual three); a chip it offers is accepted by the server.
    TEST_F(ModifyEditor, MariadbOffersTheUsualCollationsItHas)
    {
        TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
        const std::string table = "coll_" + std::to_string(::getpid());
        auto maria = [&](const std::string& sql) { return mariadb_client(port, sql); };
        maria("drop table if exists " + table + "; create table " + table
            + " (id int primary key, name varchar(40))");
        const Database saved = mariadb(port);
        save(saved);
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        db([&](DbWindow& w) {
            modify::open_modify_table(w, id, table, { Follow::SelectColumn { "name" } });
        });
        ASSERT_TRUE(loaded(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->server_collations.has_value(); }));
        const std::string server_default
            = maria("select collation_name from information_schema.collations where "
                    "character_set_name = 'utf8mb4' and is_default = 'Yes'");
        EXPECT_TRUE(shows("Table default"));
        EXPECT_EQ(server_default, "utf8mb4_general_ci");
        EXPECT_FALSE(shows(server_default));
        EXPECT_TRUE(shows("utf8mb4_unicode_ci"));
        EXPECT_TRUE(shows("utf8mb4_bin"));
        EXPECT_FALSE(shows("utf8mb4_0900_ai_ci"));
        view->save_png(output_dir() / "db_modify_mariadb_collations.png");
        const auto chips = tarvo_state::db_modify::collation_chips(
            tarvo_state::db_modify::SqlFlavor::Mysql, tab(id)->server_collations);
        const auto bin = std::find_if(
            chips.begin(), chips.end(), [](const auto& c) { return c.first == "utf8mb4_bin"; });
        ASSERT_NE(bin, chips.end());
        view->click_on(idn("db_modify_collation", static_cast<std::uint64_t>(bin - chips.begin())));
        ASSERT_EQ(dialog(id).state.plan.columns[1].spec.collation, "utf8mb4_bin");
        click_ok(id);
        EXPECT_EQ(maria("select collation_name from information_schema.columns where "
                        "table_schema = 'appdb' and table_name = '"
                      + table + "' and column_name = 'name'"),
            "utf8mb4_bin");
        maria("drop table " + table);
    }

    TEST_F(
        WideModify, ATableOfFiveThousandColumnsDrawsTheRowsInSightAndMakesStatementsOncePerChange)
    {
        const auto path = file("wide.db");
        shell(
            "sqlite3 " + quoted(path.string()) + " 'create table wide (id integer primary key);'");
        const Database saved = sqlite(path);
        save(saved);
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        // The first page is browsed and its table's details read before they are replaced.
        ASSERT_TRUE(settle_until([&] {
            const DbTab* d = tab(id);
            return d->object("wide") && d->detail_cache.count("wide") && d->active()
                && d->active()->grid;
        }));
        auto detail = std::make_shared<tarvo_db::TableDetail>();
        for (int c = 0; c < 5000; ++c)
            detail->columns.push_back(
                { "c" + std::to_string(c), "text", std::nullopt, true, false, false, false });
        db([&](DbWindow& w) {
            w.db_tab(id)->detail_cache["wide"] = detail;
            modify::open_modify_table(
                w, id, "wide", { tarvo_state::db_modify::ModifyFollowUp::SelectColumn { "c1" } });
        });
        t.run_until_parked();
        auto made = [&] { return tab(id)->modify_dialog->preview.made(); };
        ASSERT_TRUE(tab(id)->modify_dialog && tab(id)->modify_dialog->state.loaded);
        EXPECT_TRUE(shows("c1"));
        EXPECT_TRUE(view->find("db_modify_column#3"));
        EXPECT_FALSE(view->find("db_modify_column#4999"));
        EXPECT_TRUE(shows("-- No changes yet"));
        const auto before = made();

        // Redraws with nothing changed make nothing.
        for (int i = 0; i < 3; ++i) {
            db([](DbWindow& w) { w.redraw(); });
            t.run_until_parked();
        }
        EXPECT_EQ(made(), before);

        // A keystroke in the focused name makes the statements once: one clause for the column.
        view->simulate_input("x");
        t.run_until_parked();
        EXPECT_EQ(made(), before + 1);
        EXPECT_EQ(tab(id)->modify_dialog->state.plan.columns[1].spec.name, "c1x");
        const auto lines = db([&](DbWindow& w) {
            auto& d = *w.db_tab(id)->modify_dialog;
            return d.preview.of(d.state)->lines;
        });
        EXPECT_EQ(lines,
            (std::vector<std::string> {
                "alter table \"wide\"", "    rename column \"c1\" to \"c1x\";" }));
        EXPECT_TRUE(shows("\"c1x\""));
        view->save_png(output_dir() / "db_modify_wide.png");

        // The last column is built once the tree is scrolled to it.
        const auto tree = view->find("db_modify_tree");
        ASSERT_TRUE(tree.has_value());
        view->simulate_scroll(tree->center(), { 0, -5000.0F * 29 });
        t.run_until_parked();
        EXPECT_TRUE(view->find("db_modify_column#4999"));
        EXPECT_FALSE(view->find("db_modify_column#3"));
        EXPECT_EQ(made(), before + 1);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
