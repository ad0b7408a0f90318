// The session rows of the activity panel as the window builds them from its tabs: a database
// tab's row follows its connect (connecting, connected, failed) the way an SSH tab's follows
// its connection.

#include "tarvo-ui/view/chrome_frames.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/sessions/session_tab.hpp"

#include <gtest/gtest.h>

namespace {

namespace act = tarvo_state::activity;
using tarvo_ui::view::db_session::DbTab;
using tarvo_ui::view::db_session::DbTabStatus;
using tarvo_ui::view::sessions::DbTabPtr;
using tarvo_ui::view::sessions::SessionTab;
using tarvo_ui::view::sessions::TabKind;

// Builds a database tab in memory with its connect status set directly, so no server is needed.
// The title and connection line are the same for each tab, which leaves the status as the only
// thing that can make the rows differ.
SessionTab database_tab(std::uint64_t id, DbTabStatus status)
{
    auto db = std::make_unique<DbTab>();
    db->connection_line = "postgres@db:5432/app";
    db->status = std::move(status);
    SessionTab tab;
    tab.id = id;
    tab.title = "prod";
    TabKind::Database kind;
    // release() gives up the unique_ptr's ownership, so from here the object is held through the
    // DbTabPtr alone.
    kind.tab = DbTabPtr(db.release());
    tab.kind.value = std::move(kind);
    return tab;
}

TEST(ActivitySessionFacts, DatabaseRowsFollowTheTabsConnect)
{
    struct Case {
        const char* name;
        DbTabStatus status;
        act::RowStatus row;
    };
    const Case cases[] = {
        { "connecting", { DbTabStatus::Connecting {} }, act::RowStatus::Pending },
        { "connected", { DbTabStatus::Connected {} }, act::RowStatus::Good },
        { "failed", { DbTabStatus::Failed { "password authentication failed" } },
            act::RowStatus::Failed },
    };
    // Tabs are added in the order of the cases, with ids 1 to 3, so rows[i] can be checked against
    // cases[i].
    std::vector<SessionTab> tabs;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        tabs.push_back(database_tab(i + 1, cases[i].status));

    const auto facts = tarvo_ui::view::chrome_frames::session_facts(tabs);
    const act::ActivityState state("ann@laptop");
    const auto rows = act::session_rows(state, facts, nullptr, {});
    // Stops the test here on a wrong count, since the loop below indexes rows by case.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].status, cases[i].row);
        EXPECT_EQ(rows[i].cells[0].text, "postgres@db:5432/app");
        // These cells are the same in all three cases: only the row status follows the connect.
        EXPECT_EQ(rows[i].cells[1].text, "ssh");
        EXPECT_EQ(rows[i].cells[2].text, "direct");
    }
}

} // namespace
