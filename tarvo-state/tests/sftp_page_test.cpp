// The Files page's model: applying listings to a pane (history, stale results, where errors
// go), keys and clicks on the selection, copy batches and their replace question, and the
// transfers list with its pruning and texts.

#include "tarvo-state/sftp/sftp_page.hpp"

#include <gtest/gtest.h>

namespace {

namespace ss = tarvo_state::sftp;
using tarvo_core::sftp::TransferKind;
using tarvo_core::sftp::TransferProgress;
using tarvo_core::sftp::TransferState;

// Builds an entry whose path is the folder joined with the name, as a real listing has it. The
// size is the same for all, since no test here compares it.
ss::Entry file(std::string folder, std::string name, bool dir = false, bool link = false)
{
    ss::Entry e;
    e.name = name;
    e.path = ss::join_path(folder, name);
    e.is_dir = dir;
    e.is_link = link;
    e.size = 10;
    return e;
}

// Gives a finished listing of plain files. The rows start with the parent row "..", so with the
// default names a is row 1 and b is row 2; the selection tests below count on that.
ss::Loaded listing(const std::string& folder, std::vector<std::string> names = { "a", "b" })
{
    std::vector<ss::Entry> entries;
    for (auto& n : names)
        entries.push_back(file(folder, n));
    return ss::build_loaded(folder, std::move(entries), 0, false, "", true);
}

// A listing that failed, with a message the tests can look for in the pane or the status bar.
ss::Listed denied()
{
    return tarvo_base::fail(tarvo_core::ssh::error::Error::message("denied"));
}

/// A pane on this computer that listed `path` through `nav`.
void list_into(ss::PaneState& pane, const std::string& path, ss::ListNav nav)
{
    // The generation handed out here has to come back with the result, because apply_listed drops
    // a result that does not belong to the newest listing.
    auto start = ss::begin_listing(pane, path);
    ASSERT_TRUE(start);
    EXPECT_TRUE(ss::apply_listed(pane, start->generation, listing(path), nav).applied);
}

// A pane that has a place but no folder yet, so its history is empty and its next listing is its
// first.
ss::PaneState local_pane()
{
    ss::PaneState p;
    p.show(ss::Place::this_computer());
    return p;
}

TEST(SftpPaneListing, HistoryFollowsGoBackForwardAndRefresh)
{
    auto p = local_pane();
    list_into(p, "/a", ss::ListNav::Go);
    list_into(p, "/a/b", ss::ListNav::Go);
    list_into(p, "/a/b", ss::ListNav::Go); // the folder shown: no new entry
    EXPECT_EQ(p.history, (std::vector<std::string> { "/a", "/a/b" }));
    // Going back moves the index and leaves the entries alone, which is what keeps Forward
    // possible.
    list_into(p, "/a", ss::ListNav::Back);
    EXPECT_EQ(p.history_index, 0u);
    EXPECT_TRUE(p.can_forward());
    list_into(p, "/a", ss::ListNav::Back); // at the start: stays, rewritten with the path
    EXPECT_EQ(p.history_index, 0u);
    list_into(p, "/a/b", ss::ListNav::Forward);
    EXPECT_EQ(p.history_index, 1u);
    list_into(p, "/a/b", ss::ListNav::Refresh);
    EXPECT_EQ(p.history.size(), 2u);
    // A new folder after going back drops what lay ahead.
    list_into(p, "/a", ss::ListNav::Back);
    list_into(p, "/c", ss::ListNav::Go);
    // "/a/b" lay ahead of the index when "/c" was opened, so it is cut off before the new entry is
    // added.
    EXPECT_EQ(p.history, (std::vector<std::string> { "/a", "/c" }));
}

TEST(SftpPaneListing, HistoryKeepsTheLastHundredFolders)
{
    auto p = local_pane();
    // Lists /f0 to /f100, one more than the history holds. The oldest goes and the index has to
    // move with the entries: 99 is again the last one.
    for (int i = 0; i < 101; ++i)
        list_into(p, "/f" + std::to_string(i), ss::ListNav::Go);
    EXPECT_EQ(p.history.size(), 100u);
    EXPECT_EQ(p.history.front(), "/f1");
    EXPECT_EQ(p.history_index, 99u);
}

TEST(SftpPaneListing, OnlyTheNewestListingIsAppliedAndErrorsGoWhereTheyBelong)
{
    auto p = local_pane();
    auto first = ss::begin_listing(p, std::string("/old"));
    // A second listing started before the first has answered makes the first one stale; its answer
    // is tried further down.
    auto second = ss::begin_listing(p, std::string("/new"));
    ASSERT_TRUE(first && second);
    // The pane has shown no folder so far, so the error takes the place of the rows and nothing
    // goes to the status bar.
    EXPECT_FALSE(ss::apply_listed(p, second->generation, denied(), ss::ListNav::Go).status_error);
    EXPECT_EQ(p.error, "denied") << "a failed first listing goes into the pane";
    // Starting another listing clears the error of the last one.
    auto third = ss::begin_listing(p, std::string("/new"));
    EXPECT_FALSE(p.error);
    EXPECT_FALSE(ss::apply_listed(p, first->generation, listing("/old"), ss::ListNav::Go).applied);
    EXPECT_TRUE(p.loading) << "a stale result leaves the newer listing running";
    EXPECT_TRUE(ss::apply_listed(p, third->generation, listing("/new"), ss::ListNav::Go).applied);
    auto fourth = ss::begin_listing(p, std::string("/locked"));
    auto later = ss::apply_listed(p, fourth->generation, denied(), ss::ListNav::Go);
    EXPECT_EQ(later.status_error, "denied") << "a later failure goes to the status bar";
    // A failed change of folder leaves the path and rows that were shown, so the user does not
    // lose the place they were in.
    EXPECT_EQ(p.path, "/new");
    EXPECT_FALSE(p.error);
}

TEST(SftpPaneListing, AStoppedListingIsDroppedAndThePaneKeepsItsFolder)
{
    auto p = local_pane();
    auto first = ss::begin_listing(p, std::string("/endless"));
    // Stopping does not halt the work itself here; it retires the generation, so that an answer
    // still arriving is refused like any stale one.
    ss::end_listing(p);
    EXPECT_FALSE(p.loading);
    EXPECT_EQ(p.error, ss::LISTING_STOPPED_TEXT) << "a pane that showed no folder says why";
    EXPECT_FALSE(
        ss::apply_listed(p, first->generation, listing("/endless"), ss::ListNav::Go).applied);
    list_into(p, "/a", ss::ListNav::Go);
    auto second = ss::begin_listing(p, std::string("/endless"));
    ss::end_listing(p);
    EXPECT_FALSE(
        ss::apply_listed(p, second->generation, listing("/endless"), ss::ListNav::Go).applied);
    EXPECT_EQ(p.path, "/a");
    // With a folder on show the stop needs no message, unlike the first stop above, where the pane
    // would have been left blank without a reason.
    EXPECT_FALSE(p.error);
    EXPECT_FALSE(p.loading);
}

TEST(SftpPaneListing, TheListingLineCountsTheNamesReadInGroupsOfThree)
{
    // With no names read yet the count is left out altogether. One name takes the singular, and
    // commas separate the thousands.
    const std::pair<std::size_t, const char*> cases[] = {
        { 0, "Listing\u2026" },
        { 1, "Listing\u2026 1 item" },
        { 999, "Listing\u2026 999 items" },
        { 120'000, "Listing\u2026 120,000 items" },
        { 4'000'000, "Listing\u2026 4,000,000 items" },
    };
    for (const auto& [names, text] : cases)
        EXPECT_EQ(ss::listing_label(names), text) << names;
}

TEST(SftpPaneListing, PanesWithoutAFolderToListStartNothing)
{
    // A pane with no place at all has nothing to list.
    ss::PaneState none;
    EXPECT_FALSE(ss::begin_listing(none, std::nullopt));
    ss::PaneState host;
    host.show(ss::Place::of_host(ss::HostId::new_v4()));
    host.session = ss::SessionId::new_v4();
    // The session is already there, so connecting alone is what makes the pane unusable and stops
    // the listing.
    host.connecting = true;
    EXPECT_FALSE(ss::begin_listing(host, std::nullopt));
    // A refused start must not set loading, or the pane would wait for an answer that never comes.
    EXPECT_FALSE(host.loading);
    EXPECT_FALSE(host.usable());
    host.connecting = false;
    // The same pane may list as soon as connecting ends. An empty path is accepted as a path and
    // is not the same as giving none.
    EXPECT_TRUE(ss::begin_listing(host, std::string()));
}

TEST(SftpPaneListing, AFilterChangedDuringTheListingNarrowsItsRows)
{
    auto p = local_pane();
    auto start = ss::begin_listing(p, std::string("/d"));
    // The filter is set after the listing began, so the rows arrive without it and apply_listed
    // has to narrow them itself.
    p.filter = "b";
    ASSERT_TRUE(ss::apply_listed(p, start->generation, listing("/d", { "a", "b" }), ss::ListNav::Go)
                    .applied);
    // The parent row is hidden by the filter as well: b is the single row left.
    ASSERT_EQ(p.visible->size(), 1u);
    EXPECT_EQ(*(*p.visible)[0].name, "b");
    // The count covers entries and not the parent row, hence 1 of 2 and not 1 of 3.
    EXPECT_EQ(p.count_label, "1 of 2 items");
}

// The row list goes back to its top for another folder or rows narrowed again; the same folder
// listed again (a refresh, the relist after a copy into it) keeps the place the user scrolled to.
TEST(SftpPaneListing, OnlyAnotherFolderOrNarrowedRowsGoBackToTheTop)
{
    auto p = local_pane();
    struct Case {
        std::string folder;
        ss::ListNav nav;
        bool filter_meanwhile;
        bool to_top;
    };
    // The cases run in order on one pane, and each starts from the folder the one before left
    // behind. The third is a Go to "/d" that changes nothing, because "/d" is already shown;
    // moving it would change its meaning.
    const Case cases[] = {
        { "/d", ss::ListNav::Go, false, true }, // the first folder
        { "/d", ss::ListNav::Refresh, false, false },
        { "/d", ss::ListNav::Go, false, false }, // the folder shown, listed again
        { "/d", ss::ListNav::Refresh, true, true }, // narrowed by a filter typed meanwhile
        { "/e", ss::ListNav::Go, false, true },
        { "/d", ss::ListNav::Back, false, true },
    };
    for (const auto& c : cases) {
        // A refresh gives no path and lists the folder the pane shows; the other kinds name
        // theirs.
        auto start = ss::begin_listing(p,
            c.nav == ss::ListNav::Refresh ? std::optional<std::string>() : std::optional(c.folder));
        ASSERT_TRUE(start);
        if (c.filter_meanwhile)
            p.filter = "a";
        const auto out = ss::apply_listed(p, start->generation, listing(c.folder), c.nav);
        ASSERT_TRUE(out.applied) << c.folder;
        EXPECT_EQ(out.to_top, c.to_top) << c.folder << " nav " << static_cast<int>(c.nav);
        // Emptied so that the next case does not start with a filter and move to the top for that
        // reason.
        p.filter.clear();
    }
}

TEST(SftpPaneListing, AnotherFolderEndsTheFilterAndARefreshKeepsIt)
{
    auto p = local_pane();
    list_into(p, "/d", ss::ListNav::Go);
    p.filter_open = true;
    p.filter = "b";
    // Setting the filter text does not touch the visible rows; narrow() applies it to them.
    p.narrow();
    auto again = ss::begin_listing(p, std::string("/d"));
    EXPECT_FALSE(again->filter_ended);
    ASSERT_TRUE(
        ss::apply_listed(p, again->generation, listing("/d"), ss::ListNav::Refresh).applied);
    EXPECT_EQ(p.filter, "b");
    EXPECT_EQ(p.count_label, "1 of 2 items");
    auto next = ss::begin_listing(p, std::string("/d/sub"));
    // The filter already ends when a listing of another folder begins. The returned filter is
    // empty, so the new rows are not narrowed by what was typed for the old folder.
    EXPECT_TRUE(next->filter_ended);
    EXPECT_EQ(next->filter, "");
    ASSERT_TRUE(
        ss::apply_listed(p, next->generation, listing("/d/sub", { "x", "y", "z" }), ss::ListNav::Go)
            .applied);
    EXPECT_FALSE(p.filter_open);
    EXPECT_EQ(p.filter, "");
    EXPECT_EQ(p.count_label, "3 items");
    // The parent row is back at the top now that no filter hides it, and the count of 3 leaves it
    // out.
    EXPECT_EQ((*p.visible)[0].kind, ss::RowKind::Parent);
}

TEST(SftpPaneListing, ALongPathFoldsItsLeadingCrumbsAndAnotherPlaceUnfoldsThem)
{
    auto pane = local_pane();
    const std::string deep = "/srv/" + std::string(30, 'd') + "/releases/current";
    list_into(pane, deep, ss::ListNav::Go);
    // The five crumbs are the root, srv, the name of 30 letters, releases and current. The first
    // three are folded away; the long name is what uses up the room.
    ASSERT_EQ(pane.crumbs.size(), 5u);
    EXPECT_EQ(pane.folded_crumbs, 3u) << "only releases and current fit beside the fold";
    list_into(pane, "/srv", ss::ListNav::Go);
    EXPECT_EQ(pane.folded_crumbs, 0u);
    list_into(pane, deep, ss::ListNav::Go);
    // show() has to reset the fold itself, since no listing follows here that would work it out
    // again.
    pane.show(ss::Place::this_computer());
    EXPECT_EQ(pane.folded_crumbs, 0u);
}

TEST(SftpRenderStats, AtMostOneLineASecond)
{
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    ss::RenderStats stats;
    EXPECT_TRUE(stats.log_due(t0)) << "the first render logs";
    EXPECT_FALSE(stats.log_due(t0 + 999ms));
    // The limit is inclusive: exactly one second after the last logged render is due again. That
    // moment becomes the new reference, so the next check, at 500 ms, lies before it.
    EXPECT_TRUE(stats.log_due(t0 + 1s));
    EXPECT_FALSE(stats.log_due(t0 + 500ms)) << "a clock that went back waits";
    // Counted from the line logged at 1 s, 1.5 seconds have passed.
    EXPECT_TRUE(stats.log_due(t0 + 2500ms));

    // The largest unit that gives at least 1 is used, with three rounded decimals: 1234567 ns are
    // 1.234567 ms and read 1.235ms. Nanoseconds stay whole.
    const std::pair<std::chrono::nanoseconds, const char*> texts[] = { { 850ns, "850ns" },
        { 56us, "56.000\u00b5s" }, { 1234567ns, "1.235ms" }, { 2500ms, "2.500s" } };
    for (const auto& [d, text] : texts)
        EXPECT_EQ(ss::duration_text(d), text);
}

TEST(SftpPaneSelection, KeysAndClicksMoveTheSelection)
{
    auto p = local_pane();
    EXPECT_FALSE(ss::step(p, 1, false)) << "an empty pane has nothing to move to";
    list_into(p, "/d", ss::ListNav::Go); // "..", a, b
    EXPECT_EQ(ss::step(p, -1, false), 2u) << "up without a cursor takes the last row";
    // Cleared because the step before has set a cursor, and the case of no cursor is wanted once
    // more for the other direction.
    p.selection = {};
    EXPECT_EQ(ss::step(p, 1, false), 0u) << "down without a cursor takes the first row";
    EXPECT_EQ(ss::step(p, 5, false), 2u) << "clamped at the end";
    // The last argument is Shift. The anchor stayed at 2 from the plain step, so moving the cursor
    // to 1 selects both rows between them.
    EXPECT_EQ(ss::step(p, -1, true), 1u);
    EXPECT_EQ(*p.selection.rows, (std::set<std::size_t> { 1, 2 }));
    ss::click_row(p, 0, false, false);
    // Of the last two arguments the first is Shift and the second Ctrl. Shift selects everything
    // from the anchor, row 0, to row 2; the Ctrl click that follows takes row 1 out again.
    ss::click_row(p, 2, true, false);
    EXPECT_EQ(p.selection.rows->size(), 3u);
    ss::click_row(p, 1, false, true);
    EXPECT_EQ(*p.selection.rows, (std::set<std::size_t> { 0, 2 }));
    auto rows = ss::selected_rows(p);
    // Row 0 is in the set and may be highlighted, but it is left out when rows are turned into
    // entries, so "..", which leads out of the folder, is never copied or deleted.
    ASSERT_EQ(rows.size(), 1u) << "the parent row is never a selected entry";
    EXPECT_EQ(*rows[0].name, "b");
    ss::click_row(p, 2, true, true);
    EXPECT_EQ(*p.selection.rows, (std::set<std::size_t> { 0 })) << "Ctrl wins over Shift";
    // A Ctrl click moves the anchor to its row even when it has just unselected that row.
    EXPECT_EQ(p.selection.anchor, 2u);
    ss::select_all(p);
    // Selecting everything leaves row 0 out, so the selection starts at 1.
    EXPECT_EQ(*p.selection.rows, (std::set<std::size_t> { 1, 2 }));
    EXPECT_EQ(p.selection.anchor, 1u) << "the first selected row anchors what Shift extends";
    EXPECT_EQ(p.selection.cursor, 2u);
    EXPECT_EQ(ss::step(p, -1, true), 1u);
    // The anchor is 1 and the cursor moves from 2 to 1, so the range shrinks to one row. With the
    // anchor at 2 it would have kept both.
    EXPECT_EQ(*p.selection.rows, (std::set<std::size_t> { 1 }));
}

TEST(SftpPaneMenu, RowsAreOnlyOfferedWhereTheyCanRun)
{
    using R = ss::PaneMenuRules;
    const auto host = [](bool connecting) {
        ss::PaneState p;
        p.show(ss::Place::of_host(tarvo_core::model::HostId::new_v4()));
        p.session = ss::SessionId::new_v4();
        list_into(p, "/d", ss::ListNav::Go);
        // Set after the listing, because a pane that is connecting would refuse to start one.
        p.connecting = connecting;
        return p;
    };
    const auto listed = [] {
        auto p = local_pane();
        list_into(p, "/d", ss::ListNav::Go); // "..", a, b
        return p;
    };
    struct Case {
        const char* what;
        ss::PaneState pane;
        std::set<std::size_t> selected;
        bool other_usable;
        R want;
    };
    // The wanted flags follow the order open, copy, rename, remove, refresh, new folder, select
    // all, permissions. Copy also needs the other pane to be usable, and permissions are offered
    // for a host but not for this computer. While a host connects again its old rows are still
    // there, yet nothing is offered.
    const Case cases[] = {
        { "local, one entry", listed(), { 1 }, true,
            R { true, true, true, true, true, true, true, false } },
        { "local, only the parent row", listed(), { 0 }, true,
            R { false, false, false, false, true, true, true, false } },
        // Open and Rename want exactly one selected row; Copy and Delete take the entry.
        { "local, the parent row and one entry", listed(), { 0, 1 }, true,
            R { false, true, false, true, true, true, true, false } },
        { "local, two entries, other pane not usable", listed(), { 1, 2 }, false,
            R { false, false, false, true, true, true, true, false } },
        { "host, one entry", host(false), { 2 }, true,
            R { true, true, true, true, true, true, true, true } },
        { "host connecting again with its session", host(true), { 1 }, true, R {} },
        { "no place", ss::PaneState {}, {}, true, R {} },
    };
    // A copy per case, since the selection is put into the pane before the rules are asked.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        // The selected rows are held as a shared set that is not changed in place, so a new set
        // replaces the old one.
        c.pane.selection.rows = std::make_shared<const std::set<std::size_t>>(c.selected);
        const auto got = ss::pane_menu_rules(c.pane, c.other_usable);
        EXPECT_EQ(got.open, c.want.open);
        EXPECT_EQ(got.copy, c.want.copy);
        EXPECT_EQ(got.rename, c.want.rename);
        EXPECT_EQ(got.remove, c.want.remove);
        EXPECT_EQ(got.refresh, c.want.refresh);
        EXPECT_EQ(got.new_folder, c.want.new_folder);
        EXPECT_EQ(got.select_all, c.want.select_all);
        EXPECT_EQ(got.permissions, c.want.permissions);
    }
    // The row F2 and the menu's Rename open the dialog on: exactly one selected row, not "..".
    auto p = listed();
    // The whole selection has to be one row: { 0, 1 } gives none although only one of the two is
    // an entry. Row 7 lies past the three rows and is refused instead of read.
    const std::pair<std::set<std::size_t>, std::optional<std::string>> singles[]
        = { { { 1 }, "a" }, { { 0 }, std::nullopt }, { { 0, 1 }, std::nullopt },
              { { 1, 2 }, std::nullopt }, { { 7 }, std::nullopt } };
    for (const auto& [selected, name] : singles) {
        p.selection.rows = std::make_shared<const std::set<std::size_t>>(selected);
        const auto row = ss::single_entry(p);
        EXPECT_EQ(row ? std::optional<std::string>(*row->name) : std::nullopt, name)
            << selected.size() << " selected";
    }
}

TEST(SftpBatches, RowsBecomeJobsAndLinksGoAsWhatTheirSideMakesOfThem)
{
    std::vector<ss::Entry> entries { file("/src", "dir", true), file("/src", "link", true, true),
        file("/src", "f") };
    auto loaded = ss::build_loaded("/src", entries, 0, true, "", true);
    // A target without a session is this computer; one with a session is the host behind it.
    ss::Target here;
    ss::Target host { ss::SessionId::new_v4() };
    auto b = ss::batch_from_rows(*loaded.rows, here, host, "/dest");
    ASSERT_EQ(b.jobs.size(), 3u) << "the parent row is no job";
    EXPECT_EQ(b.jobs[0].name, "dir");
    // is_dir is an optional with three meanings: a folder, a file, or not known until the job
    // runs.
    EXPECT_EQ(b.jobs[0].is_dir, true);
    EXPECT_EQ(b.jobs[1].name, "link");
    // A link of this computer goes as what it points to, found when the job runs.
    EXPECT_EQ(b.jobs[1].is_dir, std::nullopt);
    EXPECT_EQ(b.jobs[2].path, "/src/f");
    // A link of a host is copied as a file.
    auto down = ss::batch_from_rows(*loaded.rows, host, here, "/dest");
    EXPECT_EQ(down.jobs[1].is_dir, false);
    auto dropped
        = ss::batch_from_paths({ "/home/u/a.txt", "/home/u/dir/", "/", "/home/u/..", "/home/u/../",
                                   ".", "/home/u/bad\xff.txt", "/home/\xfe/b.txt", "" },
            host, "/srv");
    ASSERT_EQ(dropped.jobs.size(), 2u) << "no root, \".\", \"..\" nor a name that is no UTF-8";
    EXPECT_EQ(dropped.jobs[1].name, "dir");
    // This checks that the optional is empty, not that it holds false: a dropped path is not yet
    // known to be a file or a folder.
    EXPECT_FALSE(dropped.jobs[1].is_dir);
}

TEST(SftpBatches, TheReplaceQuestionNamesTheFirstConflictAndThePlace)
{
    std::vector<ss::Job> one { { "a.txt", "/l/a.txt", false } };
    // The folder in the text is the destination given here, not the one in the job's own path, and
    // the last argument chooses between server and this computer.
    auto q = ss::replace_question(one, "/home/user", true);
    EXPECT_EQ(q.title, "Replace \"a.txt\"?");
    EXPECT_EQ(q.message,
        "\"a.txt\" already exists in /home/user on the server. Replacing cannot be undone.");
    EXPECT_EQ(q.confirm_label, "Replace");
    std::vector<ss::Job> three { { "x", "/r/x", false }, { "y", "/r/y", false },
        { "z", "/r/z", true } };
    auto many = ss::replace_question(three, "/tmp", false);
    EXPECT_EQ(many.title, "Replace 3 items?");
    // The first job is named and the others are counted: 3 - 1 = 2 more.
    EXPECT_EQ(many.message,
        "\"x\" and 2 more already exist in /tmp on this computer. Replacing cannot be undone.");
}

// Returns a transfer that can no longer be changed, as the list holds them. A test that needs
// other fields copies it and alters the copy.
std::shared_ptr<const TransferProgress> transfer(ss::TransferId id, TransferState state,
    TransferKind kind = TransferKind::Upload, std::uint64_t done = 0, std::uint64_t total = 0)
{
    auto t = std::make_shared<TransferProgress>();
    t->id = id;
    t->state = state;
    t->kind = kind;
    t->done = done;
    t->total = total;
    t->name = "f" + std::to_string(id);
    return t;
}

TEST(SftpTransfers, PruningKeepsTheTwentyNewestFinished)
{
    struct Case {
        int running;
        int finished;
        std::size_t left;
    };
    // Running transfers do not count toward the limit of 20: with 8 running and 22 finished, two
    // finished ones go and 28 stay.
    for (auto c : { Case { 0, 25, 20 }, Case { 5, 20, 25 }, Case { 8, 22, 28 } }) {
        ss::Transfers list;
        std::set<ss::TransferId> shown;
        ss::TransferId id = 1;
        for (int i = 0; i < c.finished; ++i, ++id) {
            list[id] = transfer(id, TransferState::Done);
            shown.insert(id);
        }
        for (int i = 0; i < c.running; ++i, ++id)
            list[id] = transfer(id, TransferState::Running);
        ss::prune_transfers(list, shown);
        EXPECT_EQ(list.size(), c.left) << c.running << " running, " << c.finished << " finished";
        // Ids start at 1 and finished ones come first, so this is the highest id that was pruned.
        // For 25 finished it is 5 and the list begins at 6; for 20 it is 0, an id not in use, and
        // the list still begins at 1.
        const auto pruned = static_cast<ss::TransferId>(c.finished > 20 ? c.finished - 20 : 0);
        EXPECT_EQ(list.begin()->first, pruned + 1);
        EXPECT_FALSE(shown.contains(pruned)) << "a pruned transfer leaves the drawn set";
    }
}

TEST(SftpTransfers, ARefreshDropsOnlyFinishedTransfersAlreadyDrawnAndKeepsFailures)
{
    ss::Transfers list { { 1, transfer(1, TransferState::Done) },
        { 2, transfer(2, TransferState::Failed) }, { 3, transfer(3, TransferState::Running) },
        { 4, transfer(4, TransferState::Failed) }, { 5, transfer(5, TransferState::Cancelled) },
        { 6, transfer(6, TransferState::Partial) } };
    // Transfer 2 is missing from the drawn set, as if it had ended after the last draw.
    std::set<ss::TransferId> shown { 1, 3, 4, 5, 6 };
    ss::drop_shown(list, shown);
    // Of six, the done one and the cancelled one go. Both had ended and been drawn, and neither
    // has a failure to report.
    EXPECT_EQ(list.size(), 4u);
    EXPECT_TRUE(list.contains(2)) << "ended after the last draw: stays";
    EXPECT_TRUE(list.contains(3));
    EXPECT_TRUE(list.contains(4)) << "a failure stays until it is pruned";
    EXPECT_TRUE(list.contains(6)) << "so does a transfer that was only partly done";
    // The drawn set is emptied with the drop and has to be filled again by the next draw.
    EXPECT_TRUE(shown.empty());
}

// A transfer that goes again after a lost connection takes the place of its failed row; other
// failures (another file, another kind, another session, a later one) stay.
TEST(SftpTransfers, ARetryReplacesTheFailedRowOfItsFile)
{
    auto named = [](ss::TransferId id, TransferState state, std::string name,
                     TransferKind kind = TransferKind::Upload) {
        auto t = std::make_shared<TransferProgress>(*transfer(id, state, kind));
        t->name = std::move(name);
        return std::shared_ptr<const TransferProgress>(t);
    };
    // The same file name and kind as the retry but another session, so it belongs to a different
    // connection.
    auto elsewhere = std::make_shared<TransferProgress>(*named(4, TransferState::Failed, "a.txt"));
    elsewhere->session = tarvo_core::model::SessionId::new_v4();
    // Transfer 1 is the single match. Transfer 9 agrees in name, kind and session, but its id is
    // higher than the retry's 5, so it failed later and is not what is being retried.
    ss::Transfers list { { 1, named(1, TransferState::Failed, "a.txt") },
        { 2, named(2, TransferState::Failed, "b.txt") },
        { 3, named(3, TransferState::Failed, "a.txt", TransferKind::Download) }, { 4, elsewhere },
        { 9, named(9, TransferState::Failed, "a.txt") } };
    const auto retry = named(5, TransferState::Running, "a.txt");
    ss::replace_retried(list, *retry);
    // replace_retried only removes the old row; adding the new one is left to the caller.
    list[5] = retry;
    EXPECT_FALSE(list.contains(1)) << "the failed row of the retried file goes";
    for (ss::TransferId kept : { 2, 3, 4, 9 })
        EXPECT_TRUE(list.contains(kept)) << kept;
    EXPECT_TRUE(list.contains(5));
}

TEST(SftpTransfers, RowTexts)
{
    struct Case {
        std::shared_ptr<const TransferProgress> t;
        std::string amount;
        std::string status;
        float fraction;
        std::optional<std::string> detail = std::nullopt;
    };
    auto failed = std::make_shared<TransferProgress>(*transfer(5, TransferState::Failed));
    failed->error = "write /x: denied";
    auto partly = std::make_shared<TransferProgress>(
        *transfer(7, TransferState::Partial, TransferKind::Download, 40, 100));
    partly->error = "1 item couldn't be copied (x): create /d/x: File name too long";
    auto noted = std::make_shared<TransferProgress>(
        *transfer(8, TransferState::Done, TransferKind::Upload, 5, 5));
    noted->error = "1 item skipped: links and special files aren't copied (root)";
    // A total of 0 means the size is unknown: the amount stands alone and the share is 0, with no
    // division by it. Sizes step by 1024 here, so 2048 is 2 KB and 1000 is still bytes. A removal
    // counts items, 3 of 9 being 33%. Done and partly done fill the bar whatever the amounts say,
    // while a cancelled row stays at the share it had reached.
    const Case cases[] = {
        { transfer(1, TransferState::Running, TransferKind::Upload, 2048, 0), "2 KB", "…", 0 },
        { transfer(2, TransferState::Running, TransferKind::Download, 500, 1000), "500 B / 1000 B",
            "50%", 0.5F },
        { transfer(3, TransferState::Done, TransferKind::Download, 10, 100), "10 B / 100 B", "Done",
            1 },
        { transfer(4, TransferState::Running, TransferKind::Removal, 3, 9), "3 removed", "33%",
            1.0F / 3 },
        // An ended row says its word; what it has to tell goes on the line under it.
        { failed, "0 B", "Failed", 0, "write /x: denied" },
        { transfer(6, TransferState::Cancelled, TransferKind::Upload, 1, 2), "1 B / 2 B",
            "Cancelled", 0.5F },
        { partly, "40 B / 100 B", "Partly done", 1, partly->error },
        { noted, "5 B / 5 B", "Done", 1, noted->error },
    };
    for (const auto& c : cases) {
        auto texts = ss::transfer_texts(*c.t);
        EXPECT_EQ(texts.amount, c.amount) << c.t->id;
        EXPECT_EQ(texts.status, c.status) << c.t->id;
        EXPECT_FLOAT_EQ(texts.fraction, c.fraction) << c.t->id;
        EXPECT_EQ(texts.detail, c.detail) << c.t->id;
    }
    EXPECT_EQ(ss::transfer_texts(*cases[3].t).kind, "Delete");
}

// A running row whose bytes stop says after a few seconds that it waits for the server, and
// shows its share again as soon as bytes move; an ended row never waits.
TEST(SftpTransfers, ARowThatStopsMovingSaysItWaitsUntilBytesMoveAgain)
{
    using namespace std::chrono_literals;
    const auto t0 = std::chrono::steady_clock::time_point {} + 1h;
    ss::TransferPace pace;
    ss::Transfers list { { 1, transfer(1, TransferState::Running, TransferKind::Upload, 0, 100) },
        { 2, transfer(2, TransferState::Done, TransferKind::Upload, 100, 100) } };
    // note() remembers the amount of a running transfer and when it last changed. waiting()
    // compares against that, so the list has to be noted whenever it changes.
    pace.note(list, t0);
    auto status_at = [&](ss::TransferId id, std::chrono::steady_clock::time_point at) {
        return ss::transfer_texts(*list[id], pace.waiting(*list[id], at)).status;
    };
    // The time at which a text will change by itself, so that a redraw can be planned. Transfer 2
    // is done and adds nothing to it.
    EXPECT_EQ(pace.next_change(t0), t0 + ss::STALL_AFTER);
    EXPECT_FALSE(pace.next_change(t0 + ss::STALL_AFTER)) << "nothing more to wake for";

    struct Step {
        std::chrono::seconds at;
        std::uint64_t done; // the row's amount when noted at `at`
        std::string status;
    };
    // The wait begins five seconds after the last change, not after the last note: the note at 4 s
    // with the same amount does not restart the clock. After the bytes at 7 s the row still shows
    // its share at 11 s and waits from 12 s.
    const Step steps[] = {
        { 0s, 0, "0%" },
        { 4s, 0, "0%" },
        { 5s, 0, ss::WAITING_TEXT },
        // Bytes flow again: the share comes back at once and the clock starts over.
        { 7s, 40, "40%" },
        { 11s, 40, "40%" },
        { 12s, 40, ss::WAITING_TEXT },
        { 30s, 41, "41%" },
    };
    for (const auto& step : steps) {
        // The list gets a new snapshot instead of a changed one, since its transfers are constant.
        list[1] = transfer(1, TransferState::Running, TransferKind::Upload, step.done, 100);
        pace.note(list, t0 + step.at);
        EXPECT_EQ(status_at(1, t0 + step.at), step.status) << step.at.count() << " s";
    }
    EXPECT_EQ(pace.next_change(t0 + 30s), t0 + 30s + ss::STALL_AFTER);

    // An event that arrived after the last note has moved: its row does not wait.
    list[1] = transfer(1, TransferState::Running, TransferKind::Upload, 60, 100);
    // The last note saw 41 bytes at 30 s. Ten seconds is past the limit, but the list now holds
    // 60, and the difference alone shows that the transfer moved.
    EXPECT_EQ(status_at(1, t0 + 40s), "60%");
    // Ended rows say their word however long ago they last moved.
    EXPECT_EQ(status_at(2, t0 + 40s), "Done");
    list[1] = transfer(1, TransferState::Failed, TransferKind::Upload, 60, 100);
    // Noting an ended transfer drops it from the pace.
    pace.note(list, t0 + 40s);
    EXPECT_EQ(status_at(1, t0 + 50s), "Failed");
    EXPECT_FALSE(pace.next_change(t0 + 40s)) << "an ended transfer is forgotten";
}

TEST(SftpDialogs, OctalModesAndNames)
{
    // Blanks around the digits are ignored. Three or four octal digits are accepted, so 07777
    // fails for its length, not its value, and a sign is refused too.
    EXPECT_EQ(ss::parse_octal_mode(" 755 "), 0755u);
    EXPECT_EQ(ss::parse_octal_mode("0644"), 0644u);
    EXPECT_EQ(ss::parse_octal_mode("4755"), 04755u);
    for (const char* bad : { "", "8", "64", "07777", "75a", "rwxr-xr-x", "+644", "-1" })
        EXPECT_FALSE(ss::parse_octal_mode(bad)) << bad;
    // The message quotes what was typed without the blanks around it.
    EXPECT_EQ(ss::bad_mode_text(" 64 "), "\"64\" is not an octal mode such as 644.");
    EXPECT_EQ(ss::bad_mode_text(""), "\"\" is not an octal mode such as 644.");
    const struct {
        std::uint32_t mode;
        // The file type bits above the permissions are masked off: 0100644 reads 644. Short values
        // are filled up to three digits, and a fourth appears when a special bit such as setuid is
        // set.
        const char* text;
    } modes[] = { { 0100644, "644" }, { 07, "007" }, { 04755, "4755" }, { 0140777, "777" } };
    for (const auto& m : modes)
        EXPECT_EQ(ss::mode_text(m.mode), m.text) << m.text;
    // Copies the rows, because the listing they belong to is a temporary that ends with this
    // statement.
    const auto rows = *listing("/d", { "a", "b", "c" }).rows; // "..", a, b, c
    EXPECT_EQ(ss::permissions_title({ rows[1] }), "Permissions of \"a\"");
    EXPECT_EQ(ss::permissions_title({ rows[1], rows[2], rows[3] }), "Permissions of 3 items");
    // The blanks outside are removed but a slash inside is kept, so the name may lead through a
    // subfolder.
    EXPECT_EQ(ss::folder_name("  a/b "), "a/b");
    EXPECT_FALSE(ss::folder_name("   "));
    const struct {
        const char* typed;
        std::optional<std::string> name;
    } renames[] = { { " notes.md ", "notes.md" }, { "   ", std::nullopt },
        { "report.txt", std::nullopt }, { " report.txt ", std::nullopt },
        { "Report.txt", "Report.txt" }, { "archive/old.txt", "archive/old.txt" } };
    for (const auto& r : renames)
        EXPECT_EQ(ss::renamed_to(r.typed, "report.txt"), r.name) << r.typed;
    EXPECT_EQ(ss::rename_title("report.txt"), "Rename \"report.txt\"");
}

// The delete question names what goes and from where; a link, also one to a folder, is only
// the link.
TEST(SftpDialogs, DeleteQuestionTexts)
{
    // Sets just the name and the two flags, the parts in which these questions differ.
    auto row = [](const char* name, bool dir, bool link) {
        ss::DisplayRow r;
        r.name = std::make_shared<const std::string>(name);
        r.is_dir = dir;
        r.is_link = link;
        return r;
    };
    const auto file = row("a.txt", false, false), dir = row("logs", true, false),
               dir_link = row("current", true, true), file_link = row("l", false, true);
    const struct {
        std::vector<ss::DisplayRow> rows;
        bool on_server;
        const char* title;
        const char* text;
    } cases[] = {
        { { file }, true, "Delete \"a.txt\"?",
            "The file is removed from the server and cannot be recovered." },
        { { dir }, false, "Delete \"logs\"?",
            "The folder and everything in it is removed from this computer and cannot be "
            "recovered." },
        { { dir_link }, true, "Delete \"current\"?",
            "The file is removed from the server and cannot be recovered." },
        { { file_link }, false, "Delete \"l\"?",
            "The file is removed from this computer and cannot be recovered." },
        { { file, dir, dir_link }, true, "Delete 3 items?",
            "They are removed from the server and cannot be recovered." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ss::delete_title(c.rows), c.title);
        EXPECT_EQ(ss::delete_text(c.rows, c.on_server), c.text) << c.title;
    }
}

} // namespace
