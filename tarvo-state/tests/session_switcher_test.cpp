/*
 * Checks the functions behind the session switcher on hand-built tabs, sections and workspaces,
 * with no window involved. One test narrows sections by a query, one shortens an SSH address for
 * display, and the last builds sections from tabs and live workspaces. That last test hands the
 * result of sections() straight to opening_selection(), so the current mark and the opening row
 * are checked on the same rows.
 */
#include "tarvo-state/palette/session_switcher.hpp"

#include <gtest/gtest.h>

namespace {

namespace sw = tarvo_state::session_switcher;
namespace ws = tarvo_state::workspaces;

TEST(SwitcherFilter, WordsMatchTitleDetailAndSectionInAnyOrder)
{
    // The rows share one target, Tab 1, because the filter is judged by title here; do not use the
    // target to tell these rows apart.
    auto row = [](std::string title, std::string detail) {
        return sw::Row { { sw::SwitchTarget::Tab { 1 } }, std::move(title), std::move(detail),
            false };
    };
    std::vector<sw::Section> sections {
        { "Backend", { row("prod-web", "ops@web1"), row("db", "~/srv") }, "#ff0000" },
        { "Files", { row("SFTP", "This computer and your hosts, side by side") }, std::nullopt },
    };
    struct Case {
        const char* query;
        std::vector<std::string> titles;
    };
    // Words are looked up one by one and without regard to case. "web1 backend" takes web1 from
    // the detail and backend from the section title, while "web-prod" is a single word that no
    // text contains, although "prod-web" holds both halves.
    for (const Case& c : std::vector<Case> {
             { "", { "prod-web", "db", "SFTP" } },
             { "web PROD", { "prod-web" } },
             { "backend", { "prod-web", "db" } },
             { "computer", { "SFTP" } },
             { "files", { "SFTP" } },
             { "web1 backend", { "prod-web" } },
             // A word never spans the space between title and detail.
             { "web ops", { "prod-web" } },
             { "web-prod", {} },
             { "db ~/srv", { "db" } },
         }) {
        std::vector<std::string> got;
        for (const auto& s : sw::filter_sections(sections, c.query))
            for (const auto& r : s.rows)
                got.push_back(r.title);
        EXPECT_EQ(got, c.titles) << c.query;
    }
    // A section that loses all its rows goes too, so a query without hits gives an empty list, not
    // two bare titles.
    EXPECT_TRUE(sw::filter_sections(sections, "zzz").empty());
    // "web" ends one row's title and "db" is the next row's; a word must not match across rows.
    EXPECT_EQ(sw::filter_sections(sections, "webdb").size(), 0U);
}

TEST(SwitcherFilter, SshDetailDropsOnlyTheDefaultPort)
{
    EXPECT_EQ(sw::ssh_detail("root@db1:22"), "root@db1");
    // Starts with ":22" but is another port, so the whole rest after the colon has to be compared.
    EXPECT_EQ(sw::ssh_detail("root@db1:222"), "root@db1:222");
    EXPECT_EQ(sw::ssh_detail("root@db1:1022"), "root@db1:1022");
    EXPECT_EQ(sw::ssh_detail("a:2222"), "a:2222");
    EXPECT_EQ(sw::ssh_detail(":22"), "");
    // Without a colon there is no port to drop, even when the text is 22 itself.
    EXPECT_EQ(sw::ssh_detail("22"), "22");
}

// The workspace's panes come first, then the host group's tabs, the loose tabs and Files; only
// what is shown is current (the focused pane of a shown workspace), and the switcher opens on it.
TEST(SwitcherSections, WorkspacesThenGroupsThenTabsThenFiles)
{
    auto tab = [](ws::TabId id, std::string title, std::optional<std::string> group = {}) {
        sw::SwitcherTab t { id, std::move(title), "detail-" + std::to_string(id), std::nullopt };
        if (group)
            t.group = std::pair { *group, std::string("#e0b552") };
        return t;
    };
    // Tabs 2 and 5 share a group without being neighbours and must still land in one section. Tabs
    // 3 and 4 become the workspace's panes below and must then be absent from the loose tabs.
    const std::vector<sw::SwitcherTab> tabs { tab(1, "shell"), tab(2, "web", "prod"),
        tab(3, "left"), tab(4, "right"), tab(5, "db", "prod") };
    ws::Workspaces live;
    auto pair = ws::WorkspaceLive::make({ "Pair", "#4b9fd5", 7, tarvo_core::model::Uuid::new_v4() },
        *ws::PaneTree::preset(ws::WorkspaceLayout::columns, { 3, 4 }));
    // The focus is a tab id, not a position, so 4 marks "right", the second pane.
    pair.focus = 4;
    live.push_back(std::move(pair));

    struct Case {
        sw::Shown shown;
        std::vector<std::string> titles; // section: rows, current marked with *
        // Index counted through the rows of all sections: left 0, right 1, web 2, db 3, shell 4,
        // SFTP 5. With no current row it is 0.
        std::size_t opening;
    };
    using K = sw::Shown::Kind;
    const Case cases[] = {
        { { K::Session, 1 }, { "Pair: left right", "prod: web db", "Tabs: shell*", "Files: SFTP" },
            4 },
        { { K::Workspace, 7 },
            { "Pair: left right*", "prod: web db", "Tabs: shell", "Files: SFTP" }, 1 },
        { { K::Files, 0 }, { "Pair: left right", "prod: web db", "Tabs: shell", "Files: SFTP*" },
            5 },
        { { K::Other, 0 }, { "Pair: left right", "prod: web db", "Tabs: shell", "Files: SFTP" },
            0 },
        { { K::Session, 4 }, { "Pair: left right", "prod: web db", "Tabs: shell", "Files: SFTP" },
            0 }, // a pane's tab is shown in its workspace, never alone
    };
    for (const auto& c : cases) {
        const auto got = sw::sections(tabs, live, c.shown);
        std::vector<std::string> titles;
        for (const auto& s : got) {
            std::string line = s.title + ":";
            for (const auto& r : s.rows)
                line += " " + r.title + (r.current ? "*" : "");
            titles.push_back(line);
        }
        EXPECT_EQ(titles, c.titles) << int(c.shown.kind) << " " << c.shown.id;
        EXPECT_EQ(sw::opening_selection(got), c.opening);
    }
    const auto got = sw::sections(tabs, live, { K::Other, 0 });
    // A pane's row carries the workspace id and the pane's tab id, here 7 and 4, not a plain tab
    // target.
    EXPECT_EQ(
        got[0].rows[1].target, (sw::SwitchTarget { sw::SwitchTarget::WorkspacePane { 7, 4 } }));
    EXPECT_EQ(got[1].color, "#e0b552");
    EXPECT_EQ(got[2].rows[0].detail, "detail-1");
}

} // namespace
