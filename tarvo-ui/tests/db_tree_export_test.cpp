// The object tree's users folder, refresh and sessions, and the export dialog's copy and save,
// in the main view over the PostgreSQL test server and a real SQLite file.

#include "testing/server_env.hpp"
#include "testing/small_tmpfs.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/export/export.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"

#include <sys/stat.h>

namespace tarvo_ui::view::db_session::testing {
namespace {

    class TreeExportTab : public DbTabTest {
    protected:
        /// A connected tab whose first object's page is shown.
        TabId browsing(const Database& d)
        {
            save(d);
            const TabId id = open(d);
            EXPECT_TRUE(connected(id));
            EXPECT_TRUE(settle_until([&] {
                const auto* i = tab(id)->active();
                return i && i->grid;
            }));
            return id;
        }
        bool toast_is(TabId id, const std::string& text)
        {
            return settle_until([&] { return tab(id)->toast && tab(id)->toast->text == text; });
        }
        void set_path(TabId id, const std::string& path)
        {
            db([&](DbWindow& w) {
                components::set_input_text(w.app(), w.db_tab(id)->export_dialog->path_input, path);
            });
        }
    };

    TEST_F(TreeExportTab, TheUsersFolderLoadsOnceAndARefreshLoadsItAgain)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { tree::db_toggle_folder(w, id, "users"); });
        // The toggle starts the load; on a slow run it may have ended before this line.
        EXPECT_TRUE(tab(id)->users_loading || !tab(id)->users.empty());
        ASSERT_TRUE(settle_until([&] { return !tab(id)->users_loading; }));
        const auto roles = tab(id)->users;
        EXPECT_NE(std::find(roles.begin(), roles.end(), "app"), roles.end());
        EXPECT_TRUE(std::is_sorted(roles.begin(), roles.end()));

        // Closed and opened again: the list is kept, nothing is loaded.
        db([&](DbWindow& w) {
            tree::db_toggle_folder(w, id, "users");
            tree::db_toggle_folder(w, id, "users");
        });
        EXPECT_FALSE(tab(id)->users_loading);
        EXPECT_EQ(tab(id)->users, roles);

        // A refresh with the folder open forgets the details (those of the open table may be
        // read again at once, never kept from before) and loads the users again.
        // A list the server never gave stands in for the old one: only a new load replaces it.
        const auto cached_before = tab(id)->detail_cache;
        db([&](DbWindow& w) {
            w.db_tab(id)->users = { "not a role" };
            db_refresh_tree(w, id);
        });
        // The load runs off the UI thread; on a slow run it may have ended before this line.
        if (tab(id)->users_loading) {
            EXPECT_TRUE(tab(id)->users.empty());
        }
        ASSERT_TRUE(
            settle_until([&] { return !tab(id)->users_loading && !tab(id)->objects_loading; }));
        EXPECT_EQ(tab(id)->users, roles);
        for (const auto& [name, detail] : tab(id)->detail_cache) {
            auto old = cached_before.find(name);
            EXPECT_TRUE(old == cached_before.end() || old->second != detail)
                << name << "'s details were kept from before the refresh";
        }
    }

    // The extractor menu stays inside a window shorter than the whole menu: it scrolls.
    TEST_F(TreeExportTab, TheExtractorMenuStaysInsideAShortWindow)
    {
        const auto path = file("short.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table items (id integer primary key, name text);"));
        const TabId id = browsing(sqlite(path));
        db([&](DbWindow& w) { export_::db_open_export(w, id); });
        ASSERT_TRUE(tab(id)->export_dialog);
        for (const float height : { 860.0F, 480.0F }) {
            SCOPED_TRACE(height);
            view->window().set_viewport_size({ 1400, height });
            t.run_until_parked();
            view->click_on("db_export_extractor");
            t.run_until_parked();
            ASSERT_TRUE(tab(id)->extractor_menu_open);
            const auto menu = view->find(idn("db_extractor_menu", id));
            ASSERT_TRUE(menu);
            EXPECT_GE(menu->top(), 0);
            EXPECT_LE(menu->bottom(), height);
            view->save_png(output_dir()
                / ("db_export_extractor_menu_" + std::to_string(int(height)) + ".png"));
            view->simulate_keystrokes("escape");
            t.run_until_parked();
            ASSERT_FALSE(tab(id)->extractor_menu_open);
        }
    }

    TEST_F(TreeExportTab, AFileHasNoUsersOrSessionsAndItsPageSavesCopiesAndRefusesBadPaths)
    {
        const auto path = file("shop.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table items (id integer primary key, name text);"
                     "insert into items values (1, 'a'), (2, 'b');"));
        const TabId id = browsing(sqlite(path));
        db([&](DbWindow& w) {
            db_load_users(w, id);
            tree::db_open_sessions(w, id);
        });
        EXPECT_FALSE(tab(id)->users_loading);
        EXPECT_EQ(tab(id)->inner_tabs.size(), 1U) << "no sessions console on a file";

        db([&](DbWindow& w) { export_::db_open_export(w, id); });
        ASSERT_TRUE(tab(id)->export_dialog);
        EXPECT_TRUE(shows("Current page: 2 of 2 rows"));
        EXPECT_TRUE(shows("2 rows will be exported"));
        EXPECT_TRUE(shows("3 lines \u00b7 CSV"));
        view->save_png(output_dir() / "db_export_dialog.png");

        // A blank path, a missing folder: the dialog stays open with its path.
        set_path(id, "   ");
        db([&](DbWindow& w) { export_::db_export_save(w, id); });
        EXPECT_TRUE(toast_is(id, "Give the file a path"));
        set_path(id, (home / "no" / "such.csv").string());
        db([&](DbWindow& w) { export_::db_export_save(w, id); });
        EXPECT_TRUE(toast_is(id, "Could not save such.csv: No such file or directory"));
        ASSERT_TRUE(tab(id)->export_dialog);

        // A FIFO nobody reads and a full disk: refused, said in the dialog, which stays open on
        // it; the FIFO stays a FIFO, and the full disk keeps no file, whole or empty.
        ASSERT_EQ(::mkfifo((home / "pipe.csv").c_str(), 0600), 0);
        set_path(id, (home / "pipe.csv").string());
        db([&](DbWindow& w) { export_::db_export_save(w, id); });
        EXPECT_TRUE(toast_is(id, "Could not save pipe.csv: Not a regular file"));
        ASSERT_TRUE(tab(id)->export_dialog);
        EXPECT_EQ(tab(id)->export_dialog->error, "Could not save pipe.csv: Not a regular file");
        EXPECT_TRUE(shows("Could not save pipe.csv: Not a regular file"));
        EXPECT_TRUE(std::filesystem::is_fifo(home / "pipe.csv"));
        torvane_testing::SmallTmpfs disk(home / "full", 16 * 1024);
        if (disk.mounted()) {
            shell("dd if=/dev/zero of=" + quoted((home / "full" / "filler").string()) + " bs=4k");
            set_path(id, (home / "full" / "page.csv").string());
            db([&](DbWindow& w) { export_::db_export_save(w, id); });
            EXPECT_TRUE(toast_is(id, "Could not save page.csv: No space left on device"));
            ASSERT_TRUE(tab(id)->export_dialog);
            EXPECT_TRUE(shows("Could not save page.csv: No space left on device"));
            std::vector<std::string> left;
            for (const auto& entry : std::filesystem::directory_iterator(home / "full"))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string> { "filler" });
        }

        // "~/" is the home folder; an existing file is replaced without a question.
        std::ofstream(home / "out.csv") << "older";
        set_path(id, "  ~/out.csv ");
        db([&](DbWindow& w) { export_::db_export_save(w, id); });
        EXPECT_TRUE(toast_is(id, "Exported 2 rows to out.csv"));
        EXPECT_FALSE(tab(id)->export_dialog);
        std::ifstream in(home / "out.csv");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "id,name\n1,a\n2,b\n");

        db([&](DbWindow& w) { export_::db_copy_page(w, id); });
        EXPECT_TRUE(toast_is(id, "Copied 2 rows as CSV"));

        // A save whose tab closes before it is written finishes without a tab to report to.
        db([&](DbWindow& w) { export_::db_open_export(w, id); });
        set_path(id, (home / "late.csv").string());
        db([&](DbWindow& w) { export_::db_export_save(w, id); });
        with([&](sessions::SessionWindow& sw) { sessions::close_tab(sw, id); });
        EXPECT_TRUE(settle_until([&] { return std::filesystem::exists(home / "late.csv"); }));
    }

    // A PostgreSQL page holding values the client does not read (an interval, money): Copy and
    // Save write nothing, and the toast and the dialog name the first such cell.
    TEST_F(TreeExportTab, APostgresPageWithAnUnreadValueIsNeitherCopiedNorSaved)
    {
        TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
        const std::string table = "export_unread_" + std::to_string(::getpid());
        psql(port,
            "drop table if exists " + table + "; create table " + table
                + " (id int primary key, note text, span interval, price money); insert into "
                + table + " values (1, 'a', null, 2.5), (2, 'b', '1 day', null)");
        const Database d = postgres(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->object(table) != nullptr; }));
        db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object(table)); });
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->kind.table() && i->kind.table()->object.name == table && i->grid
                && i->grid->row_count() == 2 && !i->busy;
        }));

        ui::write_to_clipboard(ui::ClipboardItem::with_text("before"));
        db([&](DbWindow& w) { export_::db_copy_page(w, id); });
        EXPECT_TRUE(toast_is(id,
            "Row 1, column \"price\": its money value could not be read exactly, so it cannot be "
            "written; nothing was copied"));
        EXPECT_EQ(tab(id)->toast->kind, ToastKind::Error);
        auto clipboard = ui::clipboard_now();
        ASSERT_TRUE(clipboard && clipboard->text);
        EXPECT_EQ(*clipboard->text, "before");

        db([&](DbWindow& w) { export_::db_open_export(w, id); });
        ASSERT_TRUE(tab(id)->export_dialog);
        set_path(id, (home / "unread.csv").string());
        db([&](DbWindow& w) { export_::db_export_save(w, id); });
        const std::string why = "Could not save unread.csv: Row 1, column \"price\": its money "
                                "value could not be read exactly, so it cannot be written; "
                                "nothing was written";
        EXPECT_TRUE(toast_is(id, why));
        ASSERT_TRUE(tab(id)->export_dialog);
        EXPECT_EQ(tab(id)->export_dialog->error, why);
        EXPECT_TRUE(shows(why));
        EXPECT_FALSE(std::filesystem::exists(home / "unread.csv"));
        psql(port, "drop table " + table);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
