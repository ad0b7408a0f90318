// The object tree's context menu, New items and Drop dialog in the main view, over a real SQLite
// file and the PostgreSQL test server, with names that quoting must survive. Dialogs open at
// once stack in their fixed order: the click outside them reaches the topmost one.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"

#include <algorithm>

namespace tarvo_ui::view::db_session::testing {
namespace {

    namespace dt = tarvo_state::db_tree;

    // Drives a database tab with clicks, keys and direct calls, then compares the tab's state and
    // the text on screen with what sqlite3 or psql finds in the database itself. A test saves a
    // connection entry, opens it and waits for the connection; where it needs the object list, it
    // waits for that too, since rows, menus and dialogs are built from it. Work off the UI thread
    // is awaited by polling a condition, while changes on the UI side need only a settled frame
    // before element bounds are read. The helpers here turn object keys into row positions, which
    // hold only until the tree changes.
    class AdminTab : public DbTabTest {
    protected:
        // Returns the whole file as one string. A file that cannot be opened gives an empty
        // string, not an error, so a caller should compare with the text it expects rather than
        // check for emptiness.
        static std::string read_text(const std::filesystem::path& path)
        {
            std::ifstream in(path);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        }
        // Polls because the toast can follow work that ends off the UI thread. The whole text must
        // match: "Dropped 1 table" does not accept "Dropped 1 table; 1 not dropped". A toast still
        // standing from an earlier step with the same text would satisfy it at once.
        bool toast_is(TabId id, const std::string& text)
        {
            return settle_until([&] { return tab(id)->toast && tab(id)->toast->text == text; });
        }
        // Asks for at least one object as well as for the end of loading, so a list that has not
        // begun to load does not pass for a loaded one. A database without objects never satisfies
        // this.
        bool objects_loaded(TabId id)
        {
            return settle_until([&] {
                const auto* d = tab(id);
                return d && !d->objects_loading && !d->objects.empty();
            });
        }
        /// The position of the tree row with this key.
        std::optional<std::size_t> row_of(TabId id, const std::string& key)
        {
            // The index found here is also the number in the row's element id, "db_tree_row". It
            // belongs to this one reading of the rows: opening a folder or pinning a table moves
            // the rows below, so it must be looked up again after such a step.
            const auto rows = db([&](DbWindow& w) { return tree::db_tree_rows(w, id); });
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (dt::row_key(rows[i]) == key)
                    return i;
            // The row is missing both when the object does not exist and when it sits in a closed
            // folder; show_row deals with the second case.
            return std::nullopt;
        }
        /// A new tab shows its tree's folders closed: a click on the tables folder, then on the
        /// views folder, opens them until the row with this key shows.
        void show_row(TabId id, const std::string& key)
        {
            // The key is looked for again before each folder, so the views folder stays closed
            // when opening the tables was enough. After the last folder nothing is checked here;
            // the caller has to look whether the row came up.
            for (const char* folder : { "tables", "views" }) {
                if (row_of(id, key))
                    return;
                const std::string folder_key = std::string("~folder/") + folder;
                const auto rows = db([&](DbWindow& w) { return tree::db_tree_rows(w, id); });
                const auto at = row_of(id, folder_key);
                // A folder that is already open is skipped, because a click would close it again.
                // A folder the tree does not have is skipped too.
                if (!at || rows[*at].open)
                    continue;
                // The click goes to the place where the row was last laid out, so pending frames
                // have to run first; the second wait lets the rows of the opened folder appear
                // before the next look.
                t.run_until_parked();
                view->click_on(idn("db_tree_row", *at));
                t.run_until_parked();
            }
        }
        // Presses and releases the right button at the centre of the object's row, opening a
        // closed folder first. The assertion for a missing row leaves only this helper, not the
        // test that called it, so the test goes on and fails at its next check.
        void right_click_row(TabId id, const std::string& key)
        {
            show_row(id, key);
            // Read after show_row, not before: an opened folder puts its rows in between and
            // shifts the positions of those below it.
            auto at = row_of(id, key);
            ASSERT_TRUE(at) << key;
            t.run_until_parked();
            const auto b = view->bounds_of(idn("db_tree_row", *at));
            view->mouse_down(b.center(), ui::MouseButton::Right);
            view->mouse_up(b.center(), ui::MouseButton::Right);
            t.run_until_parked();
        }
        std::vector<std::string> names(TabId id) { return tab(id)->object_names(); }
        // Waits until no object list is being read. It is also true when no reading has begun, so
        // it says nothing about the drop itself; callers wait for the toast first and then use
        // this before they read the names.
        bool dropped(TabId id)
        {
            return settle_until([&] { return !tab(id)->objects_loading; });
        }
    };

    TEST_F(AdminTab, ThreeSqliteTablesGoByShiftDownAndDeleteAndTheirTabsClose)
    {
        const auto path = file("hostile.db");
        // In SQL a doubled quote inside a quoted name stands for one, so "we""ird" creates a table
        // named we"ird. The six names cover a space, a double quote, a backquote, a semicolon
        // followed by a comment mark, a leading dash and a character outside ASCII.
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table \"a b\"(id integer primary key, v text);"
                     "create table \"we\"\"ird\"(id integer);"
                     "create table \"x`y\"(id integer);"
                     "create table \"s;--\"(id integer);"
                     "create table \"-d\"(id integer);"
                     "create table \"🐘\"(id integer);"
                     "insert into \"a b\" values (1, 'one');"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        const auto before = names(id);
        ASSERT_EQ(before.size(), 6U);
        ASSERT_TRUE(settle_until([&] { return tab(id)->active() != nullptr; }));
        const std::string first = before.front();
        show_row(id, first);
        // The cursor has to be put on the first table before the keys are sent, as Shift+Down
        // extends the selection from where the cursor stands. The keys go straight to the tree's
        // handler, without depending on which element has the focus.
        db([&](DbWindow& w) {
            db_toggle_expanded(w, id, first);
            tree::db_tree_put_cursor(w, id, first);
            tree::db_tree_key(w, id, "down", true);
        });
        // With the first table expanded, its columns sit between it and the next table: the
        // cursor walks over rows, the selection takes tables only.
        for (int i = 0; i < 8 && tab(id)->tree_selection.size() < 3; ++i)
            db([&](DbWindow& w) { tree::db_tree_key(w, id, "down", true); });
        // The loop above gives up after eight more presses, so a cursor that gets stuck ends in
        // this failure instead of an endless loop.
        ASSERT_EQ(tab(id)->tree_selection.size(), 3U);
        // A copy, because a finished drop empties the tab's selection; the checks after the drop
        // still need the three names.
        const std::set<std::string> chosen = tab(id)->tree_selection;
        // Delete only opens the dialog with the selection as its targets. The tables stay until
        // the Drop button is clicked.
        db([&](DbWindow& w) { tree::db_tree_key(w, id, "delete", false); });
        ASSERT_TRUE(tab(id)->drop_dialog);
        EXPECT_EQ(tab(id)->drop_dialog->targets.size(), 3U);
        EXPECT_TRUE(shows("Confirm drop"));
        EXPECT_TRUE(shows("3 tables"));
        EXPECT_TRUE(shows("This cannot be undone"));

        // The tick renews the preview at once.
        view->click_on("db_drop_if_exists");
        EXPECT_TRUE(tab(id)->drop_dialog->if_exists);
        // Builds the statement expected for each table from its raw name: quotes around it, and
        // each quote inside doubled. The table we"ird must show as drop table if exists
        // "we""ird";, while a backquote or a semicolon stays as it is.
        for (const auto& name : chosen) {
            std::string quotedname = "\"";
            for (char c : name)
                quotedname += c == '"' ? std::string("\"\"") : std::string(1, c);
            EXPECT_TRUE(shows("drop table if exists " + quotedname + "\";")) << name;
        }
        view->save_png(output_dir() / "db_drop_dialog.png");
        // The footer's buttons are the dialogs' usual ones: 30 high.
        for (const char* button : { "db_drop_cancel", "db_drop_ok" })
            EXPECT_EQ(view->bounds_of(button).size.height, 30) << button;

        view->click_on("db_drop_ok");
        EXPECT_TRUE(toast_is(id, "Dropped 3 tables"));
        EXPECT_FALSE(tab(id)->drop_dialog);
        // The names must come from the list read again after the drop; the old list would still
        // hold all six.
        ASSERT_TRUE(dropped(id));
        auto after = names(id);
        EXPECT_EQ(after.size(), 3U);
        for (const auto& name : chosen) {
            EXPECT_EQ(std::ranges::find(after, name), after.end()) << name;
            // Expansion is remembered by name, so it has to go with the table: a table made later
            // under the same name would otherwise start out expanded.
            EXPECT_FALSE(tab(id)->expanded.contains(name));
            for (const auto& inner : tab(id)->inner_tabs) {
                // Inner tabs of other kinds, such as consoles, give null here and are passed over;
                // only a tab browsing a table can belong to a dropped one.
                if (const auto* browse = inner.kind.table()) {
                    EXPECT_NE(browse->object.name, name) << "its browse tab stays open";
                }
            }
        }
        EXPECT_TRUE(tab(id)->tree_selection.empty());
        EXPECT_FALSE(tab(id)->tree_cursor);
        // A separate sqlite3 process counts the tables in the file, so the check does not rely on
        // the tab's own list. Six were created and three dropped, which leaves three.
        const auto left = shell("sqlite3 " + quoted(path.string())
            + " \"select count(*) from sqlite_master where type = 'table'\"");
        EXPECT_EQ(left, "3");
    }

    TEST_F(AdminTab, APostgresForeignKeyTargetStaysUnderNotDroppedAndIsTriedAgain)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        // The process id goes into the names so that test processes sharing the server do not drop
        // or count each other's tables.
        const std::string tag = std::to_string(::getpid());
        const std::string parent = "fk parent " + tag, child = "fk child " + tag,
                          odd = "we\"ird " + tag;
        // Quotes a name as PostgreSQL wants it: with the tag 42, we"ird 42 becomes "we""ird 42".
        // Without the doubling the inner quote would end the name and break the statement.
        auto ident = [](const std::string& n) {
            std::string out = "\"";
            for (char c : n)
                out += c == '"' ? std::string("\"\"") : std::string(1, c);
            return out + "\"";
        };
        // The child's foreign key makes the server refuse to drop the parent for as long as the
        // child exists. The odd table has no such tie and can go.
        psql(port,
            "create table " + ident(parent) + "(id int primary key); create table " + ident(child)
                + "(p int references " + ident(parent) + "); create table " + ident(odd)
                + "(id int);");
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        std::vector<admin::DropTarget> targets;
        // The parent is listed before the odd table, so the result also shows that one refusal
        // does not keep the others from being dropped. A name the tab does not know adds no
        // target, which the count below catches.
        for (const auto& name : { parent, odd })
            if (const auto* o = tab(id)->object(name))
                targets.push_back(drop_target(*o));
        ASSERT_EQ(targets.size(), 2U);
        db([&](DbWindow& w) { db_ask_drop(w, id, targets); });
        view->click_on("db_drop_ok");
        // The drops run off the UI thread; on a slow run they can have ended by the time the
        // click's frame is settled, so the busy dialog is checked only while it lasts.
        if (tab(id)->drop_dialog && tab(id)->drop_dialog->busy) {
            EXPECT_TRUE(shows("Dropping\u2026"));
        }
        EXPECT_TRUE(toast_is(id, "Dropped 1 table; 1 not dropped"));
        ASSERT_TRUE(tab(id)->drop_dialog);
        // This reference points into the tab's optional dialog. It holds only while that dialog is
        // open, so nothing may use it after the second Drop, which closes the dialog.
        const auto& dialog = *tab(id)->drop_dialog;
        EXPECT_FALSE(dialog.busy);
        // Of two targets the one that was dropped leaves the list and the refused one stays. The
        // same dialog can therefore be confirmed again without asking for a table that is already
        // gone.
        ASSERT_EQ(dialog.targets.size(), 1U);
        EXPECT_EQ(tarvo_state::db_admin::target_name(dialog.targets.front()), parent);
        ASSERT_TRUE(dialog.refused);
        // The message begins with the name of the table it is about, followed by a colon; the
        // server's own words after it are not compared.
        EXPECT_TRUE(dialog.refused->starts_with(parent + ": ")) << *dialog.refused;
        EXPECT_TRUE(shows("NOT DROPPED"));
        EXPECT_TRUE(shows("The server refused these; Drop tries them again"));
        EXPECT_TRUE(shows("1 table"));
        view->save_png(output_dir() / "db_drop_refused.png");
        // Both ends of the foreign key must still be there. A count of 1 would mean that the drop
        // had taken one of them along, as a cascade does with dependent objects.
        EXPECT_EQ(psql(port,
                      "select count(*) from pg_tables where tablename in ('" + parent + "', '"
                          + child + "')"),
            "2");
        // Here the name is a string value, not an identifier, so its double quote is written once.
        EXPECT_EQ(
            psql(port, "select count(*) from pg_tables where tablename = 'we\"ird " + tag + "'"),
            "0");

        // The child goes by psql; Drop now takes the parent.
        psql(port, "drop table " + ident(child));
        // Clicks the button of the dialog that stayed open. Its list now holds the parent alone,
        // hence a toast for one table.
        view->click_on("db_drop_ok");
        EXPECT_TRUE(toast_is(id, "Dropped 1 table"));
        EXPECT_FALSE(tab(id)->drop_dialog);
        EXPECT_EQ(
            psql(port, "select count(*) from pg_tables where tablename = '" + parent + "'"), "0");
    }

    TEST_F(AdminTab, TheContextMenuPinsCopiesAndOpensConsolesUnrun)
    {
        const auto path = file("menu.db");
        // One table needs quoting and one does not, and the view is there because its menu differs
        // from a table's.
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table \"a b\"(id integer primary key, v text);"
                     "create table plain(id integer); create view vw as select 1 as one;"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->active() != nullptr; }));

        right_click_row(id, "a b");
        // The target is set for as long as the context menu is open. The checks below read it to
        // see that a chosen item or Escape has closed the menu.
        ASSERT_TRUE(tab(id)->tree_target);
        for (const char* text : { "Pin to top", "Open table", "New console with SELECT",
                 "Modify table\u2026", "Copy name", "Drop\u2026" })
            EXPECT_TRUE(shows(text)) << text;
        view->save_png(output_dir() / "db_tree_menu.png");

        // Pin: first in the tree, saved, then unpinned.
        view->click_on("db_tree_menu_pin");
        EXPECT_FALSE(tab(id)->tree_target);
        EXPECT_TRUE(toast_is(id, "Pinned a b to the top"));
        // Pins are kept in the session under the text form of the database's id, not under the
        // entry's name.
        const std::string key = d.id.uuid.row_text();
        // The session file is written some time after the pin is set, so the file is polled.
        // Searching for the name with its quotes finds it as a whole stored string.
        EXPECT_TRUE(
            settle_until([&] { return read_session_file().find("\"a b\"") != std::string::npos; }));
        // A rule 1 high, 40 in from the left and 8 from the right, sets the pins apart: it stands
        // above the first table after them.
        t.run_until_parked();
        std::vector<std::size_t> ruled;
        // A divider carries the number of the row it stands above, so the number found here also
        // names the row to measure against. The range of 12 is a bound for this small tree.
        for (std::size_t i = 0; i < 12; ++i)
            if (view->find(idn("db_tree_divider", i)))
                ruled.push_back(i);
        ASSERT_EQ(ruled.size(), 1u);
        const auto rule = view->bounds_of(idn("db_tree_divider", ruled[0]));
        const auto below = view->bounds_of(idn("db_tree_row", ruled[0]));
        EXPECT_FLOAT_EQ(rule.size.height, 1.f);
        EXPECT_FLOAT_EQ(rule.left(), below.left() + 40);
        EXPECT_FLOAT_EQ(rule.right(), below.right() - 8);
        EXPECT_LE(rule.bottom(), below.top());
        right_click_row(id, "a b");
        EXPECT_TRUE(shows("Unpin from top"));
        view->click_on("db_tree_menu_pin");
        EXPECT_TRUE(toast_is(id, "Unpinned a b"));
        // Removing the last pin removes the database's entry as well; an empty list left under the
        // key would fail here.
        EXPECT_FALSE(db([&](DbWindow& w) { return w.session().db_pins.contains(key); }));
        t.run_until_parked();
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_FALSE(view->find(idn("db_tree_divider", i))) << i;

        // The console holds the quoted name and has not run.
        right_click_row(id, "a b");
        // Counted before the click, so that the check shows exactly one more inner tab and not a
        // console that was already open.
        const auto before = tab(id)->inner_tabs.size();
        view->click_on("db_tree_menu_console");
        ASSERT_EQ(tab(id)->inner_tabs.size(), before + 1);
        const auto* c = console(id);
        ASSERT_TRUE(c);
        // The statement is only put into the editor. An entry in runs would mean that opening the
        // console had also sent it to the database.
        EXPECT_TRUE(c->runs.empty());
        EXPECT_EQ(
            *c->editor.read(view->window().app()).text(), "SELECT *\nFROM \"a b\"\nLIMIT 50;");

        // Copy names of two selected tables; a view alone offers no Modify.
        db([&](DbWindow& w) { w.db_tab(id)->tree_selection = { "a b", "plain" }; });
        // The row clicked is one of the two selected, so the menu acts on the whole selection: its
        // heading counts both tables and Open offers both.
        right_click_row(id, "plain");
        EXPECT_TRUE(shows("2 tables"));
        EXPECT_TRUE(shows("Open 2"));
        view->click_on("db_tree_menu_copy");
        EXPECT_TRUE(toast_is(id, "Copied a b, plain"));
        // The label counts the objects found, the copy every key: one of two keys no longer in
        // the list (the list was read again), then none of two.
        struct Stale {
            std::vector<std::string> keys;
            const char* label;
            const char* copied;
        };
        // With "plain" still in the list and "gone" not, one object is found and the label is
        // singular. With neither found it is plural. Both keys are copied either way.
        for (const Stale& stale :
            { Stale { { "plain", "gone" }, "Copy name", "Copied plain, gone" },
                Stale { { "gone", "lost" }, "Copy names", "Copied gone, lost" } }) {
            SCOPED_TRACE(stale.label);
            // The menu is opened by a call at a fixed point because a key that is no longer in the
            // list has no row to click.
            db([&](DbWindow& w) {
                db_open_tree_menu(w, id, TreeTarget { TreeTarget::Tables { stale.keys } }, 40, 120);
            });
            EXPECT_TRUE(shows(stale.label));
            view->click_on("db_tree_menu_copy");
            EXPECT_TRUE(toast_is(id, stale.copied));
        }
        // Without this the two tables would still be selected when the view's row is clicked, and
        // the menu is to be seen for the view alone.
        db([&](DbWindow& w) { w.db_tab(id)->tree_selection.clear(); });
        right_click_row(id, "vw");
        EXPECT_TRUE(shows("Open view"));
        EXPECT_FALSE(view->find("db_tree_menu_modify"));
        view->simulate_keystrokes("escape");
        t.run_until_parked();
        EXPECT_FALSE(tab(id)->tree_target);

        // The toolbar's New menu: a view template opens with the first table, unrun.
        view->click_on(idn("db_tb_new", id));
        t.run_until_parked();
        EXPECT_TRUE(shows("Query console"));
        // The pointer rests on the button: its tooltip stays away while the menu is open, so
        // that it does not cover the menu's first row.
        view->mouse_move(view->bounds_of(idn("db_tb_new", id)).center());
        // The test's clock moves only when told to. The pointer has to rest for a while before a
        // tooltip could show, and without this step its absence would prove nothing.
        t.advance_clock(std::chrono::milliseconds(700));
        t.run_until_parked();
        EXPECT_FALSE(shows("New\u2026"));
        EXPECT_TRUE(shows("Table"));
        EXPECT_FALSE(shows("User")) << "a file has no accounts";
        // Items are numbered from 0: Query console, Table, View. Number 2 is thus the view
        // template.
        view->click_on(idn("db_new_menu_item", 2));
        const auto* v = console(id);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->runs.empty());
        // The template's FROM names a real table of this file, quoted because of its space, so
        // only the view's own name is left to fill in.
        EXPECT_EQ(*v->editor.read(view->window().app()).text(),
            "CREATE VIEW view_name AS\nSELECT *\nFROM \"a b\";");
        EXPECT_FALSE(tab(id)->new_menu);
    }

    // The toolbar's two menus under the pointer: a second click on a button closes its menu
    // (the press closes it as a press outside it, and the click must not open it again), and a
    // click on the other button closes the open menu by its press and opens its own.
    TEST_F(AdminTab, TheToolbarMenusOpenUnderTheClickAndASecondClickClosesThem)
    {
        const auto path = file("menus.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table items(id integer primary key);"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        const std::string new_button = idn("db_tb_new", id);
        const std::string transfer_button = idn("db_tb_transfer", id);
        // Lets pending frames run before it looks, so that a menu closed by the press and opened
        // again by the click of the same gesture is seen in its final state.
        auto menus = [&] {
            t.run_until_parked();
            return std::pair(tab(id)->new_menu.has_value(), tab(id)->transfer_menu.has_value());
        };
        struct Case {
            const char* what;
            // Pointers to the two button ids above, so those strings have to outlive the table of
            // cases.
            std::vector<const std::string*> clicks;
            std::pair<bool, bool> open; // New, Import/Export
        };
        // Each click on the same button flips its menu: New three times goes open, closed, open,
        // and ends with New showing. A click on the other button moves the open state across, so
        // the two menus are not open together.
        const Case cases[] = {
            { "New twice", { &new_button, &new_button }, { false, false } },
            { "Import/Export twice", { &transfer_button, &transfer_button }, { false, false } },
            { "New, then Import/Export", { &new_button, &transfer_button }, { false, true } },
            { "Import/Export, then New", { &transfer_button, &new_button }, { true, false } },
            { "New three times", { &new_button, &new_button, &new_button }, { true, false } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            for (const auto* button : c.clicks) {
                view->click_on(*button);
                // The frame with the menu must be on screen before the next click, or the press
                // would have no menu to fall outside of.
                t.run_until_parked();
            }
            EXPECT_EQ(menus(), c.open);
            // Both closed before the next case.
            db([&](DbWindow& w) {
                // The menus are reset directly and not by another click, since clicks are what the
                // cases test. As the fields are changed behind the view's back, a redraw has to be
                // asked for.
                w.db_tab(id)->new_menu.reset();
                w.db_tab(id)->transfer_menu.reset();
                w.redraw();
            });
            ASSERT_EQ(menus(), std::pair(false, false));
        }
        // The menu opens below the point clicked, clear of the button, so that the second
        // press lands on the button.
        const auto button = view->bounds_of(new_button);
        view->click_on(new_button);
        ASSERT_TRUE(menus().first);
        // The menu is anchored at the point clicked, moved 16 down: a click at (100, 20) puts it
        // at (100, 36). Were it to open at the click point itself, it would cover the button and
        // take the second press.
        EXPECT_EQ(*tab(id)->new_menu, (ui::Point { button.center().x, button.center().y + 16 }));
        EXPECT_TRUE(shows("Query console"));
    }

    TEST_F(AdminTab, DialogsOpenAtOnceStackInTheirOrderAndTheTopmostTakesTheOutsideClick)
    {
        const auto path = file("stack.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table items(id integer primary key, name text);"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        enum Dialog { Fts, Modify, Drop };
        // Opens the dialogs by call. Once one is open, its scrim covers the tab, and a click meant
        // for a toolbar button or a tree row would close it instead of opening the second.
        auto open_dialog = [&](Dialog which) {
            db([&](DbWindow& w) {
                if (which == Fts)
                    fts::db_open_fts(w, id);
                else if (which == Modify)
                    modify::open_modify_table(w, id, "items");
                else
                    db_ask_drop(w, id,
                        { admin::DropTarget {
                            admin::DropTarget::Table { std::nullopt, "items" } } });
            });
            t.run_until_parked();
        };
        auto is_open = [&](Dialog which) {
            const auto* tb = tab(id);
            return which == Fts   ? tb->fts_dialog.has_value()
                : which == Modify ? tb->modify_dialog.has_value()
                                  : tb->drop_dialog.has_value();
        };
        struct Case {
            const char* what;
            // The last field is the dialog expected on top, whichever was opened first. The pairs
            // together give the order from the bottom: search, structure editor, Drop.
            Dialog first, second, top;
        };
        // Each pair opened in both orders: the one higher in the stack is on top either way.
        const Case cases[] = {
            { "the structure editor over the search", Fts, Modify, Modify },
            { "the structure editor over the search, opened first", Modify, Fts, Modify },
            { "the Drop dialog over the structure editor", Modify, Drop, Drop },
            { "the Drop dialog over the structure editor, opened first", Drop, Modify, Drop },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            open_dialog(c.first);
            open_dialog(c.second);
            ASSERT_TRUE(is_open(c.first) && is_open(c.second));
            view->click_at({ 4, 4 }); // outside both panels, on the scrims
            t.run_until_parked();
            // The one of the pair that is not on top. It must outlive the first click, or the
            // click would have passed through the upper scrim.
            const Dialog under = c.top == c.first ? c.second : c.first;
            EXPECT_FALSE(is_open(c.top)) << "the topmost scrim takes the click";
            EXPECT_TRUE(is_open(under));
            // The same point again: with the upper dialog gone the click now reaches the lower
            // one, and the next case begins with neither open.
            view->click_at({ 4, 4 });
            t.run_until_parked();
            EXPECT_FALSE(is_open(under));
        }
    }

    // Every tab's tree toolbar has Import/Export; where the engine moves no files (Redis) its
    // menu opens empty.
    TEST_F(AdminTab, ImportExportIsOnEveryToolbarAndEmptyWhereTheEngineHasNoTransfers)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Cache";
        d.engine = DbEngine::Redis;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port));
        d.database = "0";
        // A string cannot be built from a null pointer, so an unset variable has to be turned into
        // an empty password here.
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        d.ssl = tarvo_core::model::DbSsl::Disable;
        save(d);
        const TabId id = open(d);
        // The object list is not awaited: objects_loaded needs at least one object, and this
        // server may hold none. The toolbar button is all the test uses.
        ASSERT_TRUE(connected(id));
        view->click_on(idn("db_tb_transfer", id));
        t.run_until_parked();
        // The menu counts as open although it has no items, so its state has to be told from its
        // contents, which are checked next.
        EXPECT_TRUE(tab(id)->transfer_menu.has_value());
        for (const char* text : { "Import data from file\u2026", "Dump DDL to file\u2026" })
            EXPECT_FALSE(shows(text)) << text;
        view->save_png(output_dir() / "db_transfer_menu_empty.png");
    }

    TEST_F(AdminTab, ThePostgresRootOffersTheDatabaseDropAndTheNewSubmenu)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        // Opens the menu for the root node by call, so no row has to be found. The target carries
        // no name, as a tab has one database.
        db([&](DbWindow& w) {
            db_open_tree_menu(w, id, TreeTarget { TreeTarget::DatabaseNode {} }, 40, 120);
        });
        EXPECT_TRUE(shows("Refresh"));
        EXPECT_TRUE(shows("Drop\u2026"));
        // Resting the pointer on New is enough to open the submenu; no click is sent until one of
        // its items is chosen.
        view->mouse_move(view->bounds_of("db_tree_menu_new").center());
        t.run_until_parked();
        ASSERT_TRUE(tab(id)->tree_target && tab(id)->tree_target->submenu);
        for (const char* text : { "Query console", "Table", "View", "User", "Role" })
            EXPECT_TRUE(shows(text)) << text;
        view->save_png(output_dir() / "db_tree_menu_new.png");
        // Counted from 0, item 3 is User, after Query console, Table and View. Only an engine with
        // accounts offers it, as the SQLite test above shows.
        view->click_on(idn("db_tree_menu_new_item", 3));
        const auto* c = console(id);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->runs.empty());
        // The grant names the database the tab is connected to, while the user name and password
        // are left to be replaced.
        EXPECT_EQ(*c->editor.read(view->window().app()).text(),
            "CREATE USER user_name WITH PASSWORD 'password';\nGRANT CONNECT ON DATABASE appdb TO "
            "user_name;");

        // The database's Drop opens the dialog for the trimmed name; a read-only tab refuses.
        db([&](DbWindow& w) {
            db_open_tree_menu(w, id, TreeTarget { TreeTarget::DatabaseNode {} }, 40, 120);
        });
        view->click_on("db_tree_menu_drop");
        ASSERT_TRUE(tab(id)->drop_dialog);
        EXPECT_TRUE(shows("database appdb"));
        EXPECT_TRUE(shows("drop database \"appdb\";"));
        // The tab turns read-only while the dialog is already open. The refusal therefore has to
        // be decided at the click too, and not only when the dialog is opened.
        db([&](DbWindow& w) {
            w.db_tab(id)->read_only = true;
            w.redraw();
        });
        EXPECT_TRUE(shows("Read-only connection: nothing can be dropped"));
        view->click_on("db_drop_ok");
        // Drops run in the background and mark the dialog busy, so a dialog that is open and not
        // busy after the click shows that none was started.
        EXPECT_FALSE(tab(id)->drop_dialog->busy);
        view->simulate_keystrokes("escape");
        t.run_until_parked();
        EXPECT_FALSE(tab(id)->drop_dialog);
        EXPECT_EQ(psql(port, "select count(*) from pg_database where datname = 'appdb'"), "1");
    }

    TEST_F(AdminTab, ACsvFileReadsBackCellForCellAndAFailedImportWritesNothing)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const std::string name = "im \"p\" " + std::to_string(::getpid());
        // The quoted form is written out by hand: with the process id 42 the name im "p" 42
        // becomes "im ""p"" 42".
        const std::string ident = "\"im \"\"p\"\" " + std::to_string(::getpid()) + "\"";
        // Process ids are used again, so a table left by an earlier run that broke off may have
        // this very name.
        psql(port,
            "drop table if exists " + ident + "; create table " + ident
                + "(id int primary key, \"a b\" text, note text);");
        // Written in binary mode so that the carriage returns reach the file as given. The cells
        // hold what a CSV reader can trip over: a comma and a line break inside quotes, an empty
        // quoted cell beside an empty bare one, a backslash, an apostrophe. The temporary stream
        // closes at the end of the statement, so the file is complete before the dialog reads it.
        std::ofstream(home / "rows.csv", std::ios::binary)
            << "id,a b,note\r\n1,\"x, y\",\"line1\nline2\"\r\n2,\"\",\r\n3,back\\slash,\U0001F418 "
               "it's\r\n";
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        db([&](DbWindow& w) {
            w.db_tab(id)->tree_selection = { name };
            admin::db_open_import(w, id);
        });
        ASSERT_TRUE(tab(id)->import_dialog);
        const std::string table
            = components::input_text(view->window().app(), tab(id)->import_dialog->table);
        // Only the end is compared, since the field may put the schema in front of the table's
        // name.
        EXPECT_TRUE(table.ends_with(ident)) << table;
        EXPECT_TRUE(shows("Name a CSV file to see what it holds"));
        db([&](DbWindow& w) {
            components::set_input_text(w.app(), w.db_tab(id)->import_dialog->file, "~/rows.csv");
        });
        // The file is read after its path is set, so the summary is polled. The header line does
        // not count: three records give 3 rows, though the line break inside a cell makes the file
        // one line longer.
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->import_dialog->summary == "3 rows into id, a b, note"; }));
        EXPECT_TRUE(shows("Every cell is sent as text; empty cells are NULL"));
        // The summary in the dialog's text size, in the proportional type, whole.
        std::optional<float> summary_size;
        // The summary may be painted as a single line or as wrapped text, so both kinds are
        // searched. A summary broken over two rows matches neither, and the size stays unset.
        for (const auto& p : view->window().scene().primitives()) {
            if (auto* text = std::get_if<ui::PaintText>(&p.item);
                text && text->line.text() == "3 rows into id, a b, note")
                summary_size = text->line.font_size();
            if (auto* wrapped = std::get_if<ui::PaintWrapped>(&p.item))
                for (const auto& row : wrapped->text.rows())
                    if (row.line.text() == "3 rows into id, a b, note")
                        summary_size = row.line.font_size();
        }
        // An unset size is not equal to any number, so this fails also when the summary was not
        // found in one piece.
        EXPECT_EQ(summary_size, 12.5F);
        view->save_png(output_dir() / "db_import_dialog.png");
        view->click_on("db_import_ok");
        EXPECT_TRUE(toast_is(id, "Imported 3 rows into " + table));
        EXPECT_FALSE(tab(id)->import_dialog);
        // NULL is spelled out so that it can be told from an empty string: row 2 gives 2||<null>,
        // where the quoted empty cell is an empty string and the bare one NULL. The line break in
        // row 1 is replaced so that each record stays on one line of psql's output.
        EXPECT_EQ(psql(port,
                      "select id || '|' || coalesce(\"a b\", '<null>') || '|' || "
                      "replace(coalesce(note, '<null>'), E'\\n', '<lf>') from "
                          + ident + " order by id"),
            "1|x, y|line1<lf>line2\n2||<null>\n3|back\\slash|\U0001F418 it's");

        // 150 rows whose 120th is refused: the second statement fails and the first is rolled
        // back with it.
        {
            // The stream is closed at the end of this block. Without the block, the rows still in
            // its buffer could be missing when the import reads the file.
            std::ofstream out(home / "bad.csv");
            out << "id,note\n";
            // Runs from 10 to 159, which makes 150 rows, and 129 is the 120th of them. Starting at
            // 10 keeps clear of the ids 1 to 3 already in the table, so the x that is no number is
            // the only reason for a refusal.
            for (int i = 10; i < 160; ++i)
                out << (i == 129 ? std::string("x") : std::to_string(i)) << ",n\n";
        }
        db([&](DbWindow& w) { admin::db_open_import(w, id); });
        db([&](DbWindow& w) {
            auto& dlg = *w.db_tab(id)->import_dialog;
            components::set_input_text(w.app(), dlg.table, ident);
            components::set_input_text(w.app(), dlg.file, (home / "bad.csv").string());
        });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->import_dialog->summary == "150 rows into id, note"; }));
        view->click_on("db_import_ok");
        // Both conditions are needed: the error must be there and the work ended. The dialog stays
        // open after a failure, so it can be used again below.
        ASSERT_TRUE(settle_until([&] {
            const auto& dlg = tab(id)->import_dialog;
            return dlg && !dlg->busy && dlg->error;
        }));
        EXPECT_TRUE(tab(id)->import_dialog->error->starts_with("Statement 2 failed: "))
            << *tab(id)->import_dialog->error;
        // Still the three rows of the first import. Rows from the first statement would show up
        // here if the statements were not in one transaction.
        EXPECT_EQ(psql(port, "select count(*) from " + ident), "3");

        // A read-only tab writes nothing.
        db([&](DbWindow& w) { w.db_tab(id)->read_only = true; });
        view->click_on("db_import_ok");
        EXPECT_FALSE(tab(id)->import_dialog->busy);
        view->simulate_keystrokes("escape");
        t.run_until_parked();
        EXPECT_FALSE(tab(id)->import_dialog);

        // Closed while its rows are written: the import goes on and its toast tells the end.
        std::ofstream(home / "more.csv") << "id,note\n20,m\n21,m\n";
        // The tab must be writable again before the import starts. The table is typed in its
        // quoted form, without a schema, and the toast later repeats it just so.
        db([&](DbWindow& w) {
            w.db_tab(id)->read_only = false;
            admin::db_open_import(w, id);
            auto& dlg = *w.db_tab(id)->import_dialog;
            components::set_input_text(w.app(), dlg.table, ident);
            components::set_input_text(w.app(), dlg.file, (home / "more.csv").string());
        });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->import_dialog->summary == "2 rows into id, note"; }));
        // Start and close happen in one call on the window, so the import cannot finish in
        // between. In two calls a quick server might end it first, and the test would no longer
        // close a busy dialog. The assertion leaves only the lambda.
        db([&](DbWindow& w) {
            admin::db_import_run(w, id);
            ASSERT_TRUE(w.db_tab(id)->import_dialog->busy);
            admin::db_close_import(w, id);
        });
        EXPECT_FALSE(tab(id)->import_dialog);
        EXPECT_TRUE(toast_is(id, "Imported 2 rows into " + ident));
        // Three rows from the first import and two from this one. The refused file and the
        // read-only attempt have added nothing.
        EXPECT_EQ(psql(port, "select count(*) from " + ident), "5");
        psql(port, "drop table " + ident);
    }

    // Where the tab knows its objects by schema and name, the table chosen in the tree is the one
    // Import and the DDL file take, also when another schema has a table of that name.
    TEST_F(AdminTab, ATableChosenInTheTreeOfSeveralSchemasIsTheOneImportAndTheDdlFileTake)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const std::string tag = std::to_string(::getpid());
        const std::string schema = "zz_pick_" + tag, name = "pick_" + tag;
        // The two tables share a name but not their columns: only the one in the test's own schema
        // has chosen_column, which later tells whose DDL was written.
        psql(port,
            "drop schema if exists " + schema + " cascade; drop table if exists " + name
                + "; create schema " + schema + "; create table " + name
                + " (id int); create table " + schema + "." + name
                + " (id int, chosen_column text);");
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        std::string key;
        // The key is taken from the tab rather than put together here, so the selection holds what
        // a click in the tree would put there. If the table is not in the list the key stays
        // empty, and the first assertion after this fails.
        db([&](DbWindow& w) {
            DbTab* tb = w.db_tab(id);
            for (const auto& o : tb->objects)
                if (o.name == name && o.schema == schema)
                    key = tb->key_of(o);
            tb->tree_selection = { key };
            admin::db_open_import(w, id);
        });
        ASSERT_EQ(key, schema + "." + name) << "the tab knows its tables by schema and name";
        ASSERT_TRUE(tab(id)->import_dialog);
        EXPECT_EQ(components::input_text(view->window().app(), tab(id)->import_dialog->table),
            "\"" + schema + "\".\"" + name + "\"");
        view->simulate_keystrokes("escape");
        t.run_until_parked();
        ASSERT_FALSE(tab(id)->import_dialog);

        db([&](DbWindow& w) { admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Ddl); });
        ASSERT_TRUE(tab(id)->tool_dialog);
        // The tool takes over the key with its schema. The bare name would fit both tables.
        EXPECT_EQ(tab(id)->tool_dialog->tables, std::vector<std::string> { key });
        db([&](DbWindow& w) {
            components::set_input_text(w.app(), w.db_tab(id)->tool_dialog->path, "~/pick.ddl.sql");
        });
        view->click_on("db_tool_ok");
        EXPECT_TRUE(toast_is(id, "Wrote the DDL of 1 table to pick.ddl.sql"));
        std::ifstream in(home / "pick.ddl.sql");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // Its namesake has only an id column, so finding this text shows that the right table was
        // written.
        EXPECT_NE(text.find("chosen_column"), std::string::npos) << text;

        // Dropping it closes its grid and leaves the other schema's table of that name open.
        std::vector<tarvo_db::ObjectSummary> both;
        // The summaries are copied out of the tab, because its list is read again after a drop and
        // references into it would not last.
        for (const auto& o : tab(id)->objects)
            if (o.name == name)
                both.push_back(o);
        ASSERT_EQ(both.size(), 2U);
        db([&](DbWindow& w) {
            for (const auto& o : both)
                db_open_object(w, id, o);
        });
        t.run_until_parked();
        // Collects the tables that have a grid open, as schema.name. It reads the inner tabs anew
        // at each call, so it can be asked before and after the drop.
        auto open_tables = [&] {
            std::set<std::string> out;
            for (const auto& inner : tab(id)->inner_tabs)
                if (const auto* browse = inner.kind.table())
                    out.insert(browse->object.schema.value_or("") + "." + browse->object.name);
            return out;
        };
        ASSERT_TRUE(open_tables().contains("public." + name));
        ASSERT_TRUE(open_tables().contains(key));
        const auto chosen
            = std::ranges::find_if(both, [&](const auto& o) { return o.schema == schema; });
        ASSERT_NE(chosen, both.end());
        db([&](DbWindow& w) { db_ask_drop(w, id, { drop_target(*chosen) }); });
        view->click_on("db_drop_ok");
        EXPECT_TRUE(toast_is(id, "Dropped 1 table"));
        EXPECT_TRUE(open_tables().contains("public." + name)) << "its namesake's grid stays open";
        EXPECT_FALSE(open_tables().contains(key));
        EXPECT_FALSE(tab(id)->tree_selection.contains(key));
        // The count goes by name over all schemas: two before the drop, one after it.
        EXPECT_EQ(
            psql(port, "select count(*) from pg_tables where tablename = '" + name + "'"), "1");
        psql(port, "drop schema " + schema + " cascade; drop table " + name);
    }

    TEST_F(AdminTab, PgDumpAndPsqlRunInATerminalTabThatKeepsTheirExitStatus)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const std::string tag = std::to_string(::getpid());
        // A name with a space and something that looks like a command-line option, to show that it
        // reaches the dump whole.
        const std::string ident = "\"dump -d " + tag + "\"";
        // A database of this test's own: pg_dump reads every table of it, and the tests that
        // run beside this one create and drop tables in the shared one.
        const std::string dbname = "dumpdb_" + tag;
        const char* pw = std::getenv("TEST_PASSWORD");
        // Runs one statement as a given user and returns the bare values: the flags turn off
        // psql's notices, alignment, headings and start-up file. It is needed beside the fixture's
        // psql because it can choose both the user and the database.
        auto sql_as = [&](const std::string& user, const std::string& db, const std::string& sql) {
            return shell("PGPASSWORD=" + quoted(pw ? pw : "") + " psql "
                + quoted("host=127.0.0.1 port=" + port + " user=" + user + " dbname=" + db
                    + " sslmode=" + (user == "postgres" ? "disable" : "require"))
                + " -qAtX -c " + quoted(sql));
        };
        sql_as("postgres", "postgres", "drop database if exists " + dbname);
        // Sent in a call of its own. Several statements in one -c run as a single transaction, and
        // PostgreSQL does not create or drop a database inside one.
        sql_as("postgres", "postgres", "create database " + dbname + " owner app");
        auto in_db = [&](const std::string& sql) { return sql_as("app", dbname, sql); };
        in_db("create table " + ident + "(id int primary key, v text); insert into " + ident
            + " values (1, 'it''s'), (2, 'two');");
        Database d = postgres(port);
        d.database = dbname;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        // The base for all later counts: each run of a tool adds one terminal tab to the main
        // window, and the tabs stay after their program ends.
        const std::size_t tabs_before = main().tabs.size();

        db([&](DbWindow& w) { admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Dump); });
        ASSERT_TRUE(tab(id)->tool_dialog);
        EXPECT_EQ(components::input_text(view->window().app(), tab(id)->tool_dialog->path),
            "~/" + dbname + ".sql")
            << "named after the database, in the home folder without a Desktop";
        EXPECT_TRUE(shows("Export with pg_dump"));
        const auto dump = home / ("dump " + tag + ".sql");
        db([&](DbWindow& w) {
            components::set_input_text(w.app(), w.db_tab(id)->tool_dialog->path, dump.string());
            w.redraw();
        });
        // The file's path has a space, so its whole argument is put in quotes, option name
        // included; the others need none.
        const std::string line = "pg_dump --host=127.0.0.1 --port=" + port
            + " --username=app \"--file=" + dump.string() + "\" --dbname=" + dbname;
        EXPECT_TRUE(shows(line));
        const std::string password = d.password;
        // Searching for an empty password would tell nothing, so the test first makes sure that
        // there is one to look for.
        ASSERT_FALSE(password.empty());
        EXPECT_FALSE(view->find_text(password)) << "the preview shows no password";
        view->save_png(output_dir() / "db_tool_dialog.png");

        // Return in the path runs nothing (the dialog, open, keeps the keys); Run runs it.
        view->simulate_keystrokes("enter");
        t.run_until_parked();
        ASSERT_TRUE(tab(id)->tool_dialog);
        EXPECT_TRUE(view->window().is_focused(
            components::input_focus(view->window().app(), tab(id)->tool_dialog->path)));
        EXPECT_EQ(main().tabs.size(), tabs_before);
        EXPECT_FALSE(std::filesystem::exists(dump));
        view->click_on("db_tool_ok");
        ASSERT_TRUE(settle_until([&] { return !tab(id)->tool_dialog; }));
        ASSERT_EQ(main().tabs.size(), tabs_before + 1);
        // The id is copied, as the vector of tabs grows with each later run and a reference to its
        // last element would not stay good.
        const TabId terminal = main().tabs.back().id;
        EXPECT_EQ(main().tabs.back().title, "pg_dump " + dbname);
        ASSERT_TRUE(settle_until([&] {
            return screen_of(terminal).find("exited with status 0") != std::string::npos;
        })) << screen_of(terminal);
        std::ifstream in(dump);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("CREATE TABLE public." + ident), std::string::npos);
        EXPECT_NE(text.find("it's"), std::string::npos);
        EXPECT_EQ(main().tabs.size(), tabs_before + 1) << "the tab stays open with the status";

        // The same file again: the first Run only says that it would replace it, and the file
        // stays as it is until Replace.
        db([&](DbWindow& w) {
            // The run before brought its terminal tab to the front. The database tab has to be
            // shown again before its dialog can be clicked.
            w.show_tab(id);
            admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Dump);
            components::set_input_text(w.app(), w.db_tab(id)->tool_dialog->path, dump.string());
        });
        // Replaces the first dump with a known text, so that any write before the answer would be
        // seen.
        std::ofstream(dump) << "kept until replaced";
        view->click_on("db_tool_ok");
        ASSERT_TRUE(settle_until([&] {
            return shows(dump.filename().string() + " is already there: Replace overwrites it");
        }));
        EXPECT_TRUE(tab(id)->tool_dialog);
        EXPECT_EQ(main().tabs.size(), tabs_before + 1) << "nothing ran before the answer";
        EXPECT_EQ(read_text(dump), "kept until replaced");
        view->click_on("db_tool_ok"); // now reading "Replace"
        ASSERT_TRUE(settle_until([&] { return main().tabs.size() == tabs_before + 2; }));
        const TabId replaced = main().tabs.back().id;
        ASSERT_TRUE(settle_until([&] {
            return screen_of(replaced).find("exited with status 0") != std::string::npos;
        })) << screen_of(replaced);
        // The marker text is gone and a dump's heading is there, so the second run wrote the file
        // anew.
        EXPECT_NE(read_text(dump).find("PostgreSQL database dump"), std::string::npos);

        // Restore: psql runs a file that fills a new table; a failing file shows its status.
        const std::string restored = "\"restored " + tag + "\"";
        std::ofstream(home / "restore.sql") << "create table " + restored + "(id int); insert into "
                + restored + " values (7), (8);\n";
        db([&](DbWindow& w) {
            w.show_tab(id);
            admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Restore);
            components::set_input_text(w.app(), w.db_tab(id)->tool_dialog->path, "~/restore.sql");
        });
        view->click_on("db_tool_ok");
        ASSERT_TRUE(settle_until([&] { return main().tabs.size() == tabs_before + 3; }));
        const TabId second = main().tabs.back().id;
        ASSERT_NE(second, terminal);
        EXPECT_EQ(main().tabs.back().title, "psql " + dbname);
        ASSERT_TRUE(settle_until([&] {
            return screen_of(second).find("exited with status 0") != std::string::npos;
        })) << screen_of(second);
        // 7 + 8 = 15: both rows are there, and not just the table.
        EXPECT_EQ(in_db("select sum(id) from " + restored), "15");

        // A MariaDB dump goes to psql like any file: its terminal tab shows what psql made of
        // it, and the backquoted names change nothing.
        std::ofstream(home / "maria.sql")
            << "/*M!999999\\- enable the sandbox mode */ \n-- MariaDB dump 10.19  Distrib "
               "10.11.19-MariaDB\n--\nDROP TABLE IF EXISTS `x`;\nCREATE TABLE `x` (`id` int);\n";
        db([&](DbWindow& w) {
            w.show_tab(id);
            admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Restore);
            components::set_input_text(w.app(), w.db_tab(id)->tool_dialog->path, "~/maria.sql");
        });
        view->click_on("db_tool_ok");
        ASSERT_TRUE(settle_until([&] { return main().tabs.size() == tabs_before + 4; }));
        const TabId foreign = main().tabs.back().id;
        // Waits for an exit status without saying which, as the point is the message on the screen
        // and the missing table.
        ASSERT_TRUE(settle_until([&] {
            return screen_of(foreign).find("exited with status") != std::string::npos;
        })) << screen_of(foreign);
        EXPECT_NE(screen_of(foreign).find("syntax error"), std::string::npos) << screen_of(foreign);
        EXPECT_EQ(in_db("select count(*) from pg_tables where tablename = 'x'"), "0");

        // An empty path is refused with a toast; the dialog stays.
        db([&](DbWindow& w) {
            w.show_tab(id);
            admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Dump);
            components::set_input_text(w.app(), w.db_tab(id)->tool_dialog->path, "  ");
        });
        // The path holds only blanks and is treated as empty. The run is called directly, without
        // the button.
        db([&](DbWindow& w) { admin::db_tool_run(w, id); });
        EXPECT_TRUE(toast_is(id, "Give the file a path"));
        EXPECT_TRUE(tab(id)->tool_dialog);
        // The tab is still connected to this database, and PostgreSQL refuses to drop one in use;
        // force ends those connections first.
        sql_as("postgres", "postgres", "drop database " + dbname + " with (force)");
    }

    // An entry with its Database field blank opens PostgreSQL's own database; pg_dump is given
    // that one too, not its default of a database named after the login (app has none).
    TEST_F(AdminTab, PgDumpOfAnEntryWithoutADatabaseDumpsTheOneTheTabOpened)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        // A precondition of the test: if a database named app existed, pg_dump could succeed by
        // its own default and the wrong choice would go unnoticed.
        ASSERT_EQ(psql(port, "select count(*) from pg_database where datname = 'app'"), "0");
        Database d = postgres(port, "No database");
        d.database = "";
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Dump); });
        ASSERT_TRUE(tab(id)->tool_dialog);
        const auto dump = home / ("blank " + std::to_string(::getpid()) + ".sql");
        db([&](DbWindow& w) {
            components::set_input_text(w.app(), w.db_tab(id)->tool_dialog->path, dump.string());
            w.redraw();
        });
        // Although the entry's field is blank, the command names the database outright, so nothing
        // is left to pg_dump's default.
        EXPECT_TRUE(shows("pg_dump --host=127.0.0.1 --port=" + port
            + " --username=app \"--file=" + dump.string() + "\" --dbname=postgres"));
        const std::size_t tabs_before = main().tabs.size();
        view->click_on("db_tool_ok");
        ASSERT_TRUE(settle_until([&] { return main().tabs.size() == tabs_before + 1; }));
        const TabId terminal = main().tabs.back().id;
        ASSERT_TRUE(settle_until([&] {
            return screen_of(terminal).find("exited with status 0") != std::string::npos;
        })) << screen_of(terminal);
        std::ifstream in(dump);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("PostgreSQL database dump"), std::string::npos) << text;
    }

    TEST_F(AdminTab, TheDdlFileRebuildsHostileSqliteTables)
    {
        const auto path = file("ddl.db");
        // The index has a name and a column that both need quoting, so the file can only be run
        // again if indexes are quoted as carefully as tables.
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table \"a b\"(id integer primary key not null, \"we\"\"ird\" text not "
                     "null);"
                     "create index \"i x`y\" on \"a b\"(\"we\"\"ird\");"
                     "create table \"s;--\"(\"-d\" integer, v text);"));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(objects_loaded(id));
        db([&](DbWindow& w) { admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Ddl); });
        ASSERT_TRUE(tab(id)->tool_dialog);
        EXPECT_EQ(components::input_text(view->window().app(), tab(id)->tool_dialog->path),
            "~/Shop_file.ddl.sql");
        // Nothing is selected in the tree, so the file takes both tables.
        EXPECT_TRUE(shows("create table \u2026 for 2 tables"));
        EXPECT_TRUE(shows("Save"));
        view->save_png(output_dir() / "db_tool_ddl.png");

        // A folder that does not exist: the message stays in the dialog, Save can be tried again.
        db([&](DbWindow& w) {
            components::set_input_text(
                w.app(), w.db_tab(id)->tool_dialog->path, (home / "no" / "x.sql").string());
        });
        view->click_on("db_tool_ok");
        // Waits for the end of the attempt as well as for the error, because the next Save uses
        // the same dialog, which must not be running any more.
        ASSERT_TRUE(settle_until([&] {
            const auto& dlg = tab(id)->tool_dialog;
            return dlg && !dlg->running && dlg->error;
        }));
        EXPECT_TRUE(tab(id)->tool_dialog->error->starts_with("Could not save the file: "));

        db([&](DbWindow& w) {
            components::set_input_text(
                w.app(), w.db_tab(id)->tool_dialog->path, "~/tables.ddl.sql");
        });
        view->click_on("db_tool_ok");
        EXPECT_TRUE(toast_is(id, "Wrote the DDL of 2 tables to tables.ddl.sql"));
        EXPECT_FALSE(tab(id)->tool_dialog);
        // The dialog held the keyboard focus. When it closes, the tree has to get the focus back,
        // or keys would go nowhere.
        EXPECT_TRUE(settle_until([&] { return view->window().is_focused(tab(id)->tree_focus); }))
            << "the keys have no home after the save";
        // Saving over it again says so first, and writes only at the second Save.
        std::ofstream(home / "tables.ddl.sql") << "kept";
        db([&](DbWindow& w) {
            admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Ddl);
            components::set_input_text(
                w.app(), w.db_tab(id)->tool_dialog->path, "~/tables.ddl.sql");
        });
        view->click_on("db_tool_ok");
        ASSERT_TRUE(settle_until(
            [&] { return shows("tables.ddl.sql is already there: Replace overwrites it"); }));
        EXPECT_EQ(read_text(home / "tables.ddl.sql"), "kept");
        view->click_on("db_tool_ok");
        // The dialog closes once the file is written, so the rebuild below must not start before
        // this.
        EXPECT_TRUE(settle_until([&] { return !tab(id)->tool_dialog; }));
        const auto rebuilt = file("rebuilt.db");
        const auto out = shell("sqlite3 " + quoted(rebuilt.string()) + " < "
            + quoted((home / "tables.ddl.sql").string()));
        // Statements that create tables and indexes print nothing, so any output means that
        // sqlite3 had something to report about the file.
        EXPECT_EQ(out, "");
        // One line for each column: table, column, type, not-null flag and place in the primary
        // key. The line for we"ird ends in :1:0, not null and no key; that for -d ends in :0:0.
        // Sorting makes the two outputs comparable whatever order the tables were created in.
        const std::string columns = "select m.name || ':' || p.name || ':' || p.type || ':' || "
                                    "p.\"notnull\" || ':' || p.pk from sqlite_master m, "
                                    "pragma_table_info(m.name) p where m.type = 'table' order by 1";
        EXPECT_EQ(shell("sqlite3 " + quoted(rebuilt.string()) + " " + quoted(columns)),
            shell("sqlite3 " + quoted(path.string()) + " " + quoted(columns)));
        // Indexes that SQLite makes by itself have names beginning with sqlite_ and are left out,
        // so the one counted is the index created by the test.
        EXPECT_EQ(shell("sqlite3 " + quoted(rebuilt.string())
                      + " \"select count(*) from sqlite_master where type = 'index' and name "
                        "not like 'sqlite_%'\""),
            "1");
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
