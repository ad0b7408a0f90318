// The activity panel's Sessions row of a database tab follows the tab's connection state, as
// the main view hands it to the row builder (connecting, connected, failed), and is badged by
// the tab's engine.

#include "tarvo-state/activity/activity_rows.hpp"
#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/chrome_frames.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    namespace act = tarvo_state::activity;

    class DbTabActivity : public DbTabTest {
    protected:
        /// The state the main view reports for the tab, and the tone of its Sessions row.
        static std::pair<act::SshState, act::RowStatus> facts_in(
            TarvoView& v, TabId id, ui::Context<TarvoView>& cx)
        {
            auto facts = chrome_frames::session_facts(v);
            auto rows = act::session_rows(v.activity, facts, nullptr, cx.app().now());
            for (std::size_t i = 0; i < facts.size(); ++i)
                if (facts[i].id == id)
                    return { facts[i].state, rows[i].status };
            ADD_FAILURE() << "no facts for tab " << id;
            return { act::SshState::Ended, act::RowStatus::Idle };
        }
        std::pair<act::SshState, act::RowStatus> facts_of(TabId id)
        {
            return view->update(
                [&](TarvoView& v, ui::Context<TarvoView>& cx) { return facts_in(v, id, cx); });
        }
    };

    TEST_F(DbTabActivity, TheRowFollowsConnectingThenConnected)
    {
        auto path = file("shop.db");
        shell("sqlite3 " + quoted(path.string()) + " 'create table t (id integer);'");
        Database saved = sqlite(path);
        save(saved);
        // Read in the update that opens the tab, before the connect can come back.
        const auto connecting = view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewDb w(v, *v.window, cx);
            open_database_tab(w, saved.id);
            return std::pair { w.db_tab_ids().back(), facts_in(v, w.db_tab_ids().back(), cx) };
        });
        const TabId id = connecting.first;
        EXPECT_EQ(connecting.second, std::pair(act::SshState::Connecting, act::RowStatus::Pending));
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        EXPECT_EQ(facts_of(id), std::pair(act::SshState::Connected, act::RowStatus::Good));
        // Its protocol badge names the engine, not ssh.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            const auto rows = act::session_rows(
                v.activity, chrome_frames::session_facts(v), nullptr, cx.app().now());
            ASSERT_FALSE(rows.empty());
            ASSERT_GE(rows.back().cells.size(), 2u);
            EXPECT_EQ(rows.back().cells[1].text, "sqlite");
        });
    }

    TEST_F(DbTabActivity, AFailedConnectShowsAsFailed)
    {
        // A file inside a folder that does not exist cannot be opened.
        Database saved = sqlite(file("missing") / "nowhere" / "shop.db", "Gone file");
        save(saved);
        TabId id = open(saved);
        ASSERT_TRUE(settle_until([&] { return tab(id) && tab(id)->status.failed(); }));
        EXPECT_EQ(facts_of(id), std::pair(act::SshState::Failed, act::RowStatus::Failed));
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
