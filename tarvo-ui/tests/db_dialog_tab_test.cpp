// Every dialog of a database tab walked by Tab alone: each of its footer buttons takes the focus
// and draws its focus ring there, and Enter on the focused Cancel closes the dialog. Over a real
// SQLite file.

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/db_session/admin/admin.hpp"
#include "tarvo-ui/view/db_session/export/export.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"
#include "ui/focus_shown.hpp"

#include <algorithm>
#include <functional>
#include <map>

namespace tarvo_ui::view::db_session::testing {
namespace {

    // Adds nothing to the fixture; it gives these tests a suite name of their own.
    class DialogTab : public DbTabTest { };

    TEST_F(DialogTab, EveryFooterButtonOfEveryDialogIsReachedByTabWithItsRing)
    {
        // Both files must exist before the session opens: the database needs its items table for
        // the structure editor and drop dialogs, and the CSV path is typed into the import dialog.
        const auto path = file("dialogs.db");
        const auto csv = file("rows.csv");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table items(id integer primary key, name text);"
                     "insert into items values (1, 'one');"));
        // The doubled backslash leaves \n for printf to expand, so the file holds a header line
        // and one row, 2,two.
        shell("printf 'id,name\\n2,two\\n' > " + quoted(csv.string()));
        const Database d = sqlite(path);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        // Waits until the active inner tab has a grid, so the first dialog opens over a loaded
        // tab. active() may be null while polling.
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->grid;
        }));

        // One row of the table below: open runs inside db() with the window, shown is polled from
        // the test body, and buttons holds the last part of each footer button's element id.
        struct Dialog {
            std::string name;
            std::function<void(DbWindow&)> open;
            std::function<bool()> shown;
            std::vector<std::string> buttons;
        };
        // The lambdas capture id by reference, so the list must not outlive this test body. Each
        // buttons list needs an entry ending in _cancel, because the search for it further down
        // dereferences its result.
        const std::vector<Dialog> dialogs = {
            { "structure editor", [&](DbWindow& w) { modify::open_modify_table(w, id, "items"); },
                [&] { return tab(id)->modify_dialog.has_value(); },
                { "db_modify_cancel", "db_modify_ok" } },
            { "drop",
                [&](DbWindow& w) {
                    db_ask_drop(w, id, { drop_target(*w.db_tab(id)->object("items")) });
                },
                [&] { return tab(id)->drop_dialog.has_value(); },
                { "db_drop_cancel", "db_drop_ok" } },
            { "import",
                [&](DbWindow& w) {
                    // Opening comes first: the file input belongs to import_dialog, which is empty
                    // until then.
                    admin::db_open_import(w, id);
                    components::set_input_text(
                        w.app(), w.db_tab(id)->import_dialog->file, csv.string());
                },
                [&] { return tab(id)->import_dialog.has_value(); },
                { "db_import_cancel", "db_import_ok" } },
            { "tool",
                [&](DbWindow& w) {
                    admin::db_open_tool(w, id, tarvo_state::db_admin::ToolMode::Ddl);
                },
                [&] { return tab(id)->tool_dialog.has_value(); },
                { "db_tool_cancel", "db_tool_ok" } },
            { "export", [&](DbWindow& w) { export_::db_open_export(w, id); },
                [&] { return tab(id)->export_dialog.has_value(); },
                { "db_export_cancel", "db_export_copy", "db_export_save" } },
            { "full-text search", [&](DbWindow& w) { fts::db_open_fts(w, id); },
                [&] { return tab(id)->fts_dialog.has_value(); },
                { "db_fts_console", "db_fts_cancel", "db_fts_run" } },
        };
        // Cuts an element path to what follows its last slash, so a/db_drop_ok gives db_drop_ok.
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, which keeps the whole id.
        auto last_part = [](const std::string& full) { return full.substr(full.rfind('/') + 1); };
        for (const auto& dialog : dialogs) {
            SCOPED_TRACE(dialog.name);
            db([&](DbWindow& w) { dialog.open(w); });
            ASSERT_TRUE(settle_until(dialog.shown));
            t.run_until_parked();
            // Each element the focus stops at, and whether it drew its ring there.
            std::map<std::string, bool> reached;
            // A fixed number of presses, with no check for the focus coming round again. An
            // element met twice keeps the ring state of its last visit.
            for (int i = 0; i < 80; ++i) {
                view->simulate_keystrokes("tab");
                t.run_until_parked();
                const auto shown = ui::focus_shown(view->window());
                if (!shown.id.empty())
                    reached[last_part(shown.id)] = shown.ring;
            }
            for (const auto& button : dialog.buttons) {
                const auto it = reached.find(button);
                // The assertion leaves the test on a miss, so the end iterator is not dereferenced
                // on the next line.
                ASSERT_NE(it, reached.end()) << button << " is never reached by Tab";
                EXPECT_TRUE(it->second) << button << " shows no focus ring";
            }
            // Tab to Cancel, then Enter presses it.
            const std::string cancel = *std::find_if(dialog.buttons.begin(), dialog.buttons.end(),
                [](const std::string& b) { return b.ends_with("_cancel"); });
            // Goes on from wherever the first walk left the focus, pressing nothing if that is
            // already Cancel. The loop also ends after 80 presses, so the assertion after it tells
            // arrival from giving up.
            for (int i = 0; i < 80 && last_part(ui::focus_shown(view->window()).id) != cancel;
                 ++i) {
                view->simulate_keystrokes("tab");
                t.run_until_parked();
            }
            ASSERT_EQ(last_part(ui::focus_shown(view->window()).id), cancel);
            view->simulate_keystrokes("enter");
            // Waiting for the close also clears the tab before the next dialog opens in it.
            EXPECT_TRUE(settle_until([&] { return !dialog.shown(); })) << "Enter on Cancel";
        }
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
