// The side panel beside a workspace: it follows the focused pane (a local shell, a database tab
// with its engine's colour), and what it writes reaches every pane of a broadcasting workspace
// but only the focused one otherwise. A database pane's own side panel keeps a press to itself,
// so its Structure filter takes the keys. Local shells and a real SQLite file; no server.

#include "tarvo-core/model/snippet.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/workspace_window.hpp"

#include <QImage>

namespace tarvo_ui::view::db_session::testing {
namespace {

    namespace ws = tarvo_state::workspaces;
    using sessions::SessionWindow;
    using sessions::Shown;
    using sessions::TabId;

    class SidePanelWorkspace : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            // The panel as a user left it closed (a new session opens with it shown).
            view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.snippet_panel_open = false;
                cx.notify();
            });
        }
        /// A workspace of the panes side by side, focused on the first (whose tab has the
        /// keys); its number.
        std::uint64_t workspace_of(const std::vector<TabId>& panes, bool broadcast)
        {
            static std::uint64_t next = 70;
            std::vector<ws::PaneTree> leaves;
            for (TabId id : panes)
                leaves.push_back(ws::PaneTree::leaf(id));
            std::uint64_t number = 0;
            with([&](SessionWindow& w) {
                auto live = ws::WorkspaceLive::make(
                    { "Pair", "#e0b552", ++next, tarvo_core::model::Uuid::new_v4() },
                    *ws::PaneTree::chain(ws::Axis::SideBySide, std::move(leaves)));
                live.broadcast = broadcast;
                live.focus = panes.front();
                number = live.id;
                w.workspaces().push_back(std::move(live));
                w.show(Shown::workspace(number));
                if (auto* first = w.tab(panes.front()))
                    w.window().focus(first->focus);
            });
            return number;
        }
        /// The pane's tab takes the keys, so the pane becomes the focused one.
        void focus_pane(std::uint64_t workspace, TabId pane)
        {
            view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                for (auto& live : v.vault_views.workspaces.live)
                    if (live.id == workspace)
                        live.focus = pane;
                for (const auto& tab : v.tabs)
                    if (tab.id == pane)
                        v.window->focus(tab.focus);
                cx.notify();
            });
        }
        void open_panel()
        {
            view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.snippet_panel_open = true;
                cx.notify();
            });
        }
        /// The colour painted in the middle of the subject's dot.
        QColor dot_colour()
        {
            t.run_until_parked();
            auto dot = view->find("side_subject_dot");
            if (!dot)
                return {};
            QImage image = view->window().render_image();
            const auto c = dot->center();
            return image.pixelColor(int(c.x), int(c.y));
        }
        static bool near(QColor a, std::string_view hex)
        {
            QColor b(QString::fromLatin1(hex.data(), int(hex.size())));
            return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8
                && std::abs(a.blue() - b.blue()) < 8;
        }
    };

    TEST_F(SidePanelWorkspace, FollowsTheFocusedPaneWithItsColour)
    {
        TabId local = open_local();
        shell("sqlite3 " + quoted(file("shop.db").string()) + " 'CREATE TABLE items (id)'");
        const Database shop = sqlite(file("shop.db"));
        save(shop);
        TabId db_tab = 0;
        db([&](DbWindow& w) {
            open_database_tab(w, shop.id);
            db_tab = w.db_tab_ids().back();
        });
        ASSERT_TRUE(connected(db_tab));
        const auto workspace = workspace_of({ local, db_tab }, false);
        EXPECT_FALSE(view->find("side_panel")) << "closed until asked for";
        open_panel();

        ASSERT_TRUE(view->find("side_panel"));
        EXPECT_TRUE(view->find("workspace_page")) << "beside the workspace, not in its place";
        EXPECT_TRUE(shows("Local"));
        EXPECT_TRUE(near(dot_colour(), "#6cb6e8"));

        focus_pane(workspace, db_tab);
        const std::string title
            = view->read([&](const TarvoView& v) { return v.tabs.back().title; });
        ASSERT_FALSE(title.empty());
        EXPECT_TRUE(view->find_text(title));
        EXPECT_FALSE(shows("Local"));
        const std::string engine_colour = tarvo_state::databases::engine(DbEngine::Sqlite).color;
        ASSERT_NE(engine_colour, "#8c98a6") << "a colour that tells the engine apart";
        EXPECT_TRUE(near(dot_colour(), engine_colour)) << dot_colour().name().toStdString();
        view->save_png(output_dir() / "side_panel_workspace_db.png");
    }

    // The pane around a database tab gives the keyboard to the tab on a press that reaches it;
    // a press in the tab's Structure filter does not reach it, so typing filters the columns.
    TEST_F(SidePanelWorkspace, APressInADatabasePanesStructureFilterKeepsTheKeys)
    {
        TabId local = open_local();
        shell("sqlite3 " + quoted(file("pets.db").string())
            + " 'CREATE TABLE pets (id integer primary key, name text, tag text)'");
        const Database pets = sqlite(file("pets.db"));
        save(pets);
        const TabId db_tab = open(pets);
        ASSERT_TRUE(connected(db_tab));
        ASSERT_TRUE(settle_until([&] { return tab(db_tab)->object("pets") != nullptr; }));
        db([&](DbWindow& w) { db_open_object(w, db_tab, *w.db_tab(db_tab)->object("pets")); });
        ASSERT_TRUE(settle_until([&] {
            const InnerTab* i = tab(db_tab)->active();
            return i && i->kind.table()
                && tab(db_tab)->detail_cache.contains(tab(db_tab)->key_of(i->kind.table()->object));
        }));
        workspace_of({ db_tab, local }, false);
        open_panel();
        ASSERT_TRUE(shows("COLUMNS"));
        const auto filter = view->find_text("Filter columns, keys, indexes or types");
        ASSERT_TRUE(filter);
        view->click_at(filter->center());
        t.run_until_parked();
        EXPECT_TRUE(db([&](DbWindow& w) {
            return w.window().is_focused(
                w.db_tab(db_tab)->structure_filter.read(w.app()).focus_handle);
        }));
        view->simulate_input("tag");
        t.run_until_parked();
        EXPECT_EQ(db([&](DbWindow& w) {
            return std::string(*w.db_tab(db_tab)->structure_filter.read(w.app()).text());
        }),
            "tag");
        view->save_png(output_dir() / "side_panel_workspace_db_filter.png");
    }

    TEST_F(SidePanelWorkspace, ASnippetReachesEveryPaneOnlyWhileBroadcasting)
    {
        tarvo_core::model::Snippet mark;
        mark.id = tarvo_core::model::SnippetId::new_v4();
        mark.name = "Mark";
        mark.script = "echo snippet-$((6*7))";
        ASSERT_TRUE(tarvo_core::model::insert_snippet(*vault->vault, mark).has_value());
        with([](SessionWindow& w) { w.reload_vault_data(); });
        struct Case {
            bool broadcast;
            std::size_t panes_with_it;
        };
        for (const Case c : { Case { false, 1 }, Case { true, 2 } }) {
            SCOPED_TRACE(c.broadcast ? "broadcasting" : "focused pane only");
            TabId a = open_local();
            TabId b = open_local();
            for (TabId id : { a, b })
                ASSERT_TRUE(settle_until([&] { return !screen_of(id).empty(); }));
            workspace_of({ a, b }, c.broadcast);
            open_panel();
            ASSERT_TRUE(view->find(idn("side_snippet", 0)));
            view->click_on(idn("side_snippet", 0));
            // Return runs the pasted line in the pane it reached; the shell prints 42.
            for (TabId id : { a, b })
                type(id, "\r");
            auto ran
                = [&](TabId id) { return screen_of(id).find("snippet-42") != std::string::npos; };
            ASSERT_TRUE(settle_until([&] { return ran(a); })) << screen_of(a);
            if (c.panes_with_it == 2)
                ASSERT_TRUE(settle_until([&] { return ran(b); })) << screen_of(b);
            else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                t.run_until_parked();
                EXPECT_FALSE(ran(b)) << screen_of(b);
            }
        }
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
