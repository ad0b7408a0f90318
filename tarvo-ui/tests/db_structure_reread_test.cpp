// What a database tab shows of a table after it changed: a CSV file a spreadsheet wrote (it
// begins with a UTF-8 byte-order mark) imports into PostgreSQL and MariaDB, and the Structure
// panel reads the table again afterwards, with its foreign key and the count the grid made; a
// foreign key added from a console shows in the panel once the run ends. The sessions console,
// whose first line is wider than the editor beside an open side panel, shows every line from
// its start, also after the user scrolled sideways and pressed Ctrl+Home. Real PostgreSQL and
// MariaDB test servers.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class StructureTab : public DbTabTest {
    protected:
        bool objects_loaded(TabId id)
        {
            return settle_until([&] {
                const auto* d = tab(id);
                return d && !d->objects_loading && !d->objects.empty();
            });
        }
        /// Opens the table in an inner tab of its own and waits for its page.
        void open_table(TabId id, const std::string& name)
        {
            ASSERT_TRUE(settle_until([&] { return tab(id)->object(name) != nullptr; })) << name;
            db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object(name)); });
            ASSERT_TRUE(settle_until([&] {
                const InnerTab* front = tab(id)->active();
                return front && front->kind.table() && front->kind.table()->object.name == name
                    && front->grid && !front->busy;
            }));
        }
        /// The details the Structure panel shows of the table in front, once read.
        std::shared_ptr<const tarvo_db::TableDetail> shown_detail(TabId id)
        {
            std::shared_ptr<const tarvo_db::TableDetail> out;
            settle_until([&] {
                const DbTab* d = tab(id);
                const InnerTab* front = d ? d->active() : nullptr;
                if (!front || !front->kind.table())
                    return false;
                auto it = d->detail_cache.find(d->key_of(front->kind.table()->object));
                if (it == d->detail_cache.end() || !it->second)
                    return false;
                out = it->second;
                return true;
            });
            return out;
        }
        static std::vector<std::string> foreign_keys(const tarvo_db::TableDetail& d)
        {
            std::vector<std::string> out;
            for (const auto& k : d.keys)
                if (std::holds_alternative<tarvo_db::KeyDetail::Foreign>(k.kind))
                    out.push_back(k.name);
            return out;
        }
    };

    TEST_F(StructureTab, AMarkedCsvFileImportsAndThePanelReadsTheTableAgainWithItsForeignKey)
    {
        TORVANE_SERVER_ENV(pg_port, "TEST_PG_PORT");
        TORVANE_SERVER_ENV(maria_port, "TEST_MARIADB_PORT");
        const std::string tag = std::to_string(::getpid());
        const std::string parent = "bom_parent_" + tag, child = "bom_child_" + tag;
        const std::string schema = "create table " + parent + " (id int primary key); insert into "
            + parent + " values (1), (2); create table " + child
            + " (id int primary key, name varchar(20), parent_id int, constraint " + child
            + "_fk foreign key (parent_id) references " + parent + " (id));";
        // A second schema makes the tab know its objects by schema and name, as it does on most
        // servers: the open grid must still be read again after the import.
        const std::string side = "bom_side_" + tag;
        psql(pg_port,
            "drop table if exists " + child + ", " + parent + "; " + schema
                + " drop schema if exists " + side + " cascade; create schema " + side
                + "; create table " + side + ".other (id int);");
        mariadb_client(maria_port, "drop table if exists " + child + ", " + parent + "; " + schema);
        // As a spreadsheet program saves it: a byte-order mark, then the header.
        std::ofstream(home / "marked.csv", std::ios::binary)
            << "\xEF\xBB\xBFid,name,parent_id\r\n1,ann,1\r\n2,bo,2\r\n3,cy,1\r\n";

        const Database pg = postgres(pg_port);
        const Database maria = mariadb(maria_port);
        struct Case {
            Database saved;
            std::function<std::string()> written;
        };
        const std::string rows
            = "select concat(id, ':', name, ':', parent_id) from " + child + " order by id";
        const Case cases[] = {
            { pg, [&] { return psql(pg_port, rows); } },
            { maria, [&] { return mariadb_client(maria_port, rows); } },
        };
        db([](DbWindow& w) { w.side_panel() = true; });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.saved.name);
            save(c.saved);
            const TabId id = open(c.saved);
            ASSERT_TRUE(connected(id));
            ASSERT_TRUE(objects_loaded(id));
            open_table(id, child);
            auto before = shown_detail(id);
            ASSERT_TRUE(before);
            EXPECT_EQ(foreign_keys(*before), std::vector<std::string> { child + "_fk" });

            db([&](DbWindow& w) {
                w.db_tab(id)->tree_selection = { child };
                admin::db_open_import(w, id);
                components::set_input_text(
                    w.app(), w.db_tab(id)->import_dialog->file, "~/marked.csv");
            });
            ASSERT_TRUE(settle_until([&] {
                return tab(id)->import_dialog
                    && tab(id)->import_dialog->summary == "3 rows into id, name, parent_id";
            })) << (tab(id)->import_dialog ? tab(id)->import_dialog->summary : "");
            view->click_on("db_import_ok");
            ASSERT_TRUE(settle_until([&] { return !tab(id)->import_dialog; }))
                << tab(id)->import_dialog->error.value_or("");
            EXPECT_EQ(c.written(), "1:ann:1\n2:bo:2\n3:cy:1");

            // The panel has the table again, keys in their order, and the grid's count.
            auto after = shown_detail(id);
            ASSERT_TRUE(after) << "the structure is read again after the import";
            ASSERT_EQ(after->keys.size(), 2U);
            EXPECT_TRUE(std::holds_alternative<tarvo_db::KeyDetail::Primary>(after->keys[0].kind));
            EXPECT_EQ(foreign_keys(*after), std::vector<std::string> { child + "_fk" });
            ASSERT_TRUE(settle_until([&] {
                const InnerTab* front = tab(id)->active();
                return front && front->grid && front->grid->total == 3U;
            })) <<
                [&] {
                    const InnerTab* front = tab(id)->active();
                    if (!front || !front->grid)
                        return std::string("no grid");
                    return "total "
                        + (front->grid->total ? std::to_string(*front->grid->total) : "none")
                        + ", rows " + std::to_string(front->grid->row_count())
                        + (front->busy ? ", busy" : "")
                        + (front->error ? ", " + *front->error : "");
                }();
            t.run_until_parked();
            const auto count = view->find_text("3 rows");
            EXPECT_TRUE(count && count->origin.x > 1000) << "the panel's header counts them";
            EXPECT_TRUE(shows("FOREIGN"));
            EXPECT_FALSE(shows("The table's structure was not read."));
            view->save_png(output_dir()
                / ("db_structure_after_import_" + std::to_string(int(c.saved.engine)) + ".png"));
        }
        psql(pg_port, "drop table " + child + ", " + parent + "; drop schema " + side + " cascade");
        mariadb_client(maria_port, "drop table " + child + ", " + parent);
    }

    TEST_F(StructureTab, AForeignKeyAddedFromAConsoleShowsInThePanelOnceTheRunEnds)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const std::string tag = std::to_string(::getpid());
        const std::string parent = "late_parent_" + tag, child = "late_child_" + tag;
        psql(port,
            "drop table if exists " + child + ", " + parent + "; create table " + parent
                + " (id int primary key); create table " + child
                + " (id int primary key, parent_id int)");
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        db([](DbWindow& w) { w.side_panel() = true; });
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        open_table(id, child);
        auto before = shown_detail(id);
        ASSERT_TRUE(before);
        EXPECT_TRUE(foreign_keys(*before).empty());

        const InnerId table_tab = tab(id)->active()->id;
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        set_editor(id,
            "alter table " + child + " add constraint " + child + "_fk foreign key (parent_id) "
                + "references " + parent + " (id)",
            0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        db([&](DbWindow& w) { db_activate_inner(w, id, table_tab); });
        auto after = shown_detail(id);
        ASSERT_TRUE(after);
        EXPECT_EQ(foreign_keys(*after), std::vector<std::string> { child + "_fk" })
            << "read from the server, not from what the session kept";
        EXPECT_TRUE(shows("FOREIGN"));
        psql(port, "drop table " + child + ", " + parent);
    }

    TEST_F(StructureTab, TheSessionsConsoleShowsEachLineFromItsStartBesideTheSidePanel)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        db([](DbWindow& w) { w.side_panel() = true; });
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects_loading; }));
        db([&](DbWindow& w) { tree::db_open_sessions(w, id); });
        ASSERT_TRUE(run_ends(id));
        t.run_until_parked();
        const InnerId inner = tab(id)->active()->id;
        auto editor = console(id)->editor;
        const auto box = view->bounds_of(idn("db_editor", inner));
        auto scroll = editor.read(t.app()).scroll_container;
        ASSERT_TRUE(scroll);
        ASSERT_GT(scroll->max_offset().width, 0.0F) << "the first line is wider than the editor";
        // The text begins right of the line numbers (44 px at 100 %, and a gap of 12).
        auto text_left = [&] {
            t.run_until_parked();
            const auto& painted = editor.read(t.app()).layout_state.last_bounds;
            return painted ? painted->origin.x - box.origin.x : -1.0F;
        };
        EXPECT_EQ(scroll->offset().x, 0.0F) << "focusing the editor slid nothing sideways";
        EXPECT_GE(text_left(), 44.0F + 12.0F);
        view->save_png(output_dir() / "db_sessions_console.png");

        // Scrolled sideways by the user: Ctrl+Home brings the starts of the lines back.
        scroll->set_offset({ 120, scroll->offset().y });
        view->window().refresh();
        EXPECT_LT(text_left(), 44.0F);
        view->simulate_keystrokes("ctrl-home");
        EXPECT_EQ(scroll->offset().x, 0.0F);
        EXPECT_GE(text_left(), 44.0F + 12.0F);
        // Typed on past the right edge, the line follows the caret.
        view->simulate_keystrokes("end");
        view->simulate_input(" -- and a comment that runs on past the right edge of the editor");
        t.run_until_parked();
        EXPECT_GT(scroll->offset().x, 0.0F);
        const auto& typed = editor.read(t.app());
        const auto caret = typed.caret_point_for_hit_testing(typed.head());
        ASSERT_TRUE(caret);
        EXPECT_GT(caret->x, box.origin.x + 44.0F);
        EXPECT_LT(caret->x, box.origin.x + box.size.width) << "the caret stays in view";
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
