// The sessions behind the Files page's host panes: a terminal tab's session is shared unless
// it failed, the page's own is reused, root mode follows the session, and a session is kept,
// given back or dialled again for the right host.

#include "tarvo-state/sftp/sftp_sessions.hpp"

#include <gtest/gtest.h>

namespace {

namespace ss = tarvo_state::sftp;
using tarvo_state::activity::SshState;

struct World {
    ss::HostId web = ss::HostId::new_v4();
    ss::HostId db = ss::HostId::new_v4();
    ss::SessionId tab_web = ss::SessionId::new_v4();
    ss::SessionId own_web = ss::SessionId::new_v4();
    ss::SessionId own_db = ss::SessionId::new_v4();
    ss::PaneState left;
    ss::PaneState right;
    ss::PanePair panes() const { return { &left, &right }; }
};

void show(ss::PaneState& pane, const ss::HostId& host, const ss::SessionId& session, bool root)
{
    pane.show(ss::Place::of_host(host));
    pane.session = session;
    pane.root = root;
}

TEST(SftpSessions, APaneOnAHostTakesATabsLiveSessionElseThePagesOwnElseANewOne)
{
    struct Case {
        const char* name;
        std::optional<SshState> web_tab; // the state of web's terminal tab, if it has one
        bool page_started_web;
        bool right_shows_own_root; // the right pane shows the page's web session in root mode
        enum class Want { Tab, Own, New } want;
        bool root;
    };
    const Case cases[] = {
        { "a connected tab is shared", SshState::Connected, true, false, Case::Want::Tab, false },
        { "a reconnecting tab too", SshState::Reconnecting, false, false, Case::Want::Tab, false },
        { "a failed tab is passed over", SshState::Failed, true, false, Case::Want::Own, false },
        { "a failed tab and nothing else", SshState::Failed, false, false, Case::Want::New, false },
        { "no tab: the page's own", std::nullopt, true, false, Case::Want::Own, false },
        { "the page's own in root mode", std::nullopt, true, true, Case::Want::Own, true },
        { "nothing yet", std::nullopt, false, false, Case::Want::New, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        std::vector<ss::SshTab> tabs { { w.db, ss::SessionId::new_v4(), SshState::Connected } };
        if (c.web_tab)
            tabs.push_back({ w.web, w.tab_web, *c.web_tab });
        ss::HostSessions started { { w.db, w.own_db } };
        if (c.page_started_web)
            started[w.web] = w.own_web;
        if (c.right_shows_own_root)
            show(w.right, w.web, w.own_web, true);
        show(w.left, w.db, w.own_db, true); // root on another session does not carry over
        const auto got = ss::session_for(w.web, w.panes(), tabs, started);
        switch (c.want) {
        case Case::Want::Tab:
            EXPECT_EQ(got.session, w.tab_web);
            break;
        case Case::Want::Own:
            EXPECT_EQ(got.session, w.own_web);
            break;
        case Case::Want::New:
            EXPECT_FALSE(got.session);
            break;
        }
        EXPECT_EQ(got.root, c.root);
    }
}

TEST(SftpSessions, ASessionIsKeptWhileShownOrATabsAndDialledForItsHost)
{
    World w;
    show(w.left, w.db, w.own_db, false);
    const std::vector<ss::SshTab> tabs { { w.web, w.tab_web, SshState::Connected } };
    const ss::HostSessions started { { w.db, w.own_db }, { w.web, w.own_web } };
    const auto stray = ss::SessionId::new_v4();
    struct Case {
        const char* name;
        ss::SessionId session;
        bool in_use;
        bool holds;
        std::optional<ss::HostId> redial;
    };
    const Case cases[] = {
        { "shown by a pane", w.own_db, true, true, w.db },
        { "a tab's, in no pane", w.tab_web, true, false, std::nullopt },
        { "the page's, in no pane", w.own_web, false, true, w.web },
        { "unknown", stray, false, false, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ss::in_use(w.panes(), tabs, c.session), c.in_use);
        EXPECT_EQ(ss::holds(w.panes(), started, c.session), c.holds);
        EXPECT_EQ(ss::redial_host(w.panes(), tabs, started, c.session), c.redial);
    }
    // A tab's session shown in a pane is the tab's to bring back.
    show(w.right, w.web, w.tab_web, false);
    EXPECT_EQ(ss::redial_host(w.panes(), tabs, started, w.tab_web), std::nullopt);
}

} // namespace
