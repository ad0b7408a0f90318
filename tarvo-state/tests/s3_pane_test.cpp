// The object-storage pane's plain state: addresses, paths typed and walked up, the filter,
// keyboard and mouse selection, only the latest listing applied, and the texts it shows.

#include "tarvo-state/sftp/s3_pane.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::s3;
using tarvo_core::model::S3Provider;
using tarvo_db::S3Entry;

// Builds an S3 database entry; the empty defaults let a case name only the fields it depends on.
Database db(S3Provider provider, std::string endpoint = "", std::string bucket = "",
    std::string region = "")
{
    Database d;
    d.name = "store";
    d.engine = tarvo_core::model::DbEngine::S3;
    d.provider = provider;
    d.endpoint = std::move(endpoint);
    d.bucket = std::move(bucket);
    d.region = std::move(region);
    return d;
}

// Builds a pane whose listing follows the given names: a trailing slash makes a folder without a
// size, anything else an object of size 1. The names keep their slash and are relative to the
// path. Filter, selection, cursor and anchor stay at their defaults.
S3PaneState pane_of(std::vector<std::string> names, std::string path = "")
{
    S3PaneState p;
    p.path = std::move(path);
    for (auto& n : names) {
        const bool folder = n.ends_with('/');
        p.entries.push_back(S3Entry { n, folder ? std::nullopt : std::optional<std::uint64_t>(1),
            "", folder ? "prefix" : "STANDARD", folder });
    }
    return p;
}

TEST(S3PaneText, LocationsAndProviderLines)
{
    struct Case {
        Database d;
        std::string path, location, provider;
    };
    const std::vector<Case> cases {
        { db(S3Provider::Aws), "", "s3://", "Amazon S3" },
        { db(S3Provider::Aws, "", "media", "eu-west-1"), "photos/", "s3://media/photos/",
            "Amazon S3 · eu-west-1" },
        { db(S3Provider::Minio, "http://127.0.0.1:9000/"), "media/photos/",
            "127.0.0.1:9000:/media/photos/", "MinIO" },
        { db(S3Provider::Minio, "https://http://host:1//"), "", "host:1:/", "MinIO" },
        { db(S3Provider::R2, "https://acct.r2.example.com"), "b/", "acct:/b/", "Cloudflare R2" },
        { db(S3Provider::R2, "bare"), "", "bare:/", "Cloudflare R2" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(location(c.d, c.path), c.location) << c.d.endpoint;
        EXPECT_EQ(provider_line(&c.d), c.provider) << c.d.endpoint;
    }
    // With no database at all the line is empty, so the caller may pass a null pointer.
    EXPECT_EQ(provider_line(nullptr), "");
}

TEST(S3PanePaths, UpAndTyped)
{
    // Repeated trailing slashes count as one level, so "media//" goes up to the root, and a path
    // without a closing slash loses just its last part.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>> {
             { "media/photos/2024/", "media/photos/" }, { "media/", "" }, { "media//", "" },
             { "", "" }, { "a/b", "a/" } })
        EXPECT_EQ(up_path(from), to) << from;

    const auto minio = db(S3Provider::Minio, "http://h:9000", "bk");
    struct Case {
        std::string typed, expected;
    };
    const std::vector<Case> cases {
        { "  ", "cur/" }, // empty keeps the current path
        { "h:9000:/bk/x/y", "x/y/" }, // the location head and bucket come off
        { "s3://other/p/./q/../r", "p/r/" },
        { "s3://only", "" },
        { "/abs//z/", "abs/z/" },
        { "sub", "cur/sub/" },
        { "../../..", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(typed_path(minio, "cur/", c.typed), c.expected) << c.typed;
}

TEST(S3PaneFilter, MatchesNamesWithoutTheirTrailingSlash)
{
    auto p = pane_of({ "photos/", "PHOTO.JPG", "docs/", "notes.txt" });
    // The filter is trimmed and ignores case, so it finds both "photos/" and "PHOTO.JPG". The
    // results are indexes into entries, not row numbers.
    p.filter = "  Pho ";
    EXPECT_EQ(visible(p), (std::vector<std::size_t> { 0, 1 }));
    // Both folder names end in "s/", so this would find them if the slash took part in the match.
    p.filter = "s/";
    EXPECT_TRUE(visible(p).empty());
    p.filter = "";
    EXPECT_EQ(visible(p).size(), 4u);
}

TEST(S3PaneSelection, KeyboardSteps)
{
    // Entries 0 to 9, entry 4 hidden by the filter.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back(i == 4 ? "hidden" : "item" + std::to_string(i));
    // The non-empty path gives the pane a ".." row, which shifts the returned row by one.
    auto p = pane_of(names, "b/");
    p.filter = "item";
    p.anchor = 2;
    p.cursor = 3;
    // The flags are up and extend. From cursor 3 the step passes the hidden entry 4 and lands on
    // 5, but the range from anchor 2 is taken over entry indexes, so 4 is selected as well.
    auto row = step(p, false, true);
    EXPECT_EQ(p.cursor, 5u);
    EXPECT_EQ(p.selection, (std::set<std::size_t> { 2, 3, 4, 5 }));
    EXPECT_EQ(row, 4u + 1); // visible position 4, below the ".." row

    auto q = pane_of({ "a", "b", "c" });
    // At the root there is no ".." row, so the returned row equals the visible position.
    EXPECT_EQ(step(q, true, false), 2u); // no cursor: up takes the last
    EXPECT_EQ(q.selection, (std::set<std::size_t> { 2 }));
    step(q, false, false); // at the last it stays
    EXPECT_EQ(q.cursor, 2u);
    auto r = pane_of({ "a", "b" });
    step(r, false, true); // Shift without an anchor selects one row
    EXPECT_EQ(r.selection, (std::set<std::size_t> { 0 }));
    EXPECT_EQ(r.anchor, 0u);
    auto empty = pane_of({});
    // Without visible entries there is no row to return.
    EXPECT_FALSE(step(empty, true, false));
}

TEST(S3PaneSelection, ClicksAndRightClicks)
{
    auto p = pane_of({ "a", "b", "c", "d" });
    p.menu = std::pair { 1.0F, 2.0F };
    // The two flags are toggle and extend. A plain click closes the menu and sets the anchor from
    // which the next click extends.
    click(p, 1, false, false);
    EXPECT_FALSE(p.menu);
    click(p, 3, false, true);
    EXPECT_EQ(p.selection, (std::set<std::size_t> { 1, 2, 3 }));
    // Toggling takes entry 2 out of the selection and still moves the anchor there.
    click(p, 2, true, false);
    EXPECT_EQ(p.selection, (std::set<std::size_t> { 1, 3 }));
    EXPECT_EQ(p.anchor, 2u);

    auto q = pane_of({ "a", "b", "c" });
    q.selection = { 0, 1, 2 };
    q.editing_path = true;
    right_click(q, 1, { 5, 6 });
    EXPECT_EQ(q.selection.size(), 3u); // a selected row keeps the selection
    EXPECT_FALSE(q.editing_path);
    ASSERT_TRUE(q.menu);
    // No index stands for a right click beside the rows, which clears the selection and the
    // cursor.
    right_click(q, std::nullopt, { 5, 6 });
    EXPECT_TRUE(q.selection.empty());
    EXPECT_FALSE(q.cursor);
}

TEST(S3PaneListing, OnlyTheLatestResultApplies)
{
    auto p = pane_of({ "old" });
    p.selection = { 0 };
    // Each call returns the generation of its listing; the second call makes the first number
    // outdated.
    const auto first = begin_list(p, "a/");
    const auto second = begin_list(p, "b/");
    EXPECT_TRUE(p.selection.empty());
    EXPECT_EQ(p.entries.size(), 1u); // the old rows stay while loading
    tarvo_db::s3::Listed stale { { S3Entry { "stale", 1, "", "STANDARD", false } }, false };
    // The refused result must also leave the loading state alone, because the second listing is
    // still awaited.
    EXPECT_FALSE(apply_list(p, first, stale));
    EXPECT_TRUE(p.loading);
    tarvo_db::s3::Listed fresh { {}, true };
    fresh.entries.resize(3);
    EXPECT_TRUE(apply_list(p, second, fresh));
    EXPECT_FALSE(p.loading);
    EXPECT_TRUE(p.cut);
    EXPECT_EQ(p.entries.size(), 3u);
    // A failed listing that is still the latest one does apply: it empties the rows, resets the
    // cut mark left by the previous result and keeps the error's text.
    begin_list(p, "c/");
    EXPECT_TRUE(apply_list(p, p.generation, tarvo_base::fail(std::string("denied"))));
    EXPECT_TRUE(p.entries.empty());
    EXPECT_FALSE(p.cut);
    EXPECT_EQ(p.error, "denied");
}

TEST(S3PaneListing, TheFilterStaysInForceInAnotherFolder)
{
    auto p = pane_of({ "photos/", "docs/" });
    p.path = "bucket/";
    p.filter_open = true;
    p.filter = "pho";
    p.selection = { 0 };
    // A refresh, a folder below, the folder above: the filter holds in each, the selection
    // goes with the listing.
    for (const char* path : { "bucket/", "bucket/photos/", "bucket/" }) {
        const auto generation = begin_list(p, path);
        EXPECT_TRUE(p.filter_open) << path;
        EXPECT_EQ(p.filter, "pho") << path;
        EXPECT_TRUE(p.selection.empty()) << path;
        tarvo_db::s3::Listed listed;
        // Borrows the helper's entries as a new listing. "Photo1.jpg" and "phones/" contain "pho"
        // and "notes.txt" does not, which leaves indexes 0 and 2.
        listed.entries = pane_of({ "Photo1.jpg", "notes.txt", "phones/" }).entries;
        ASSERT_TRUE(apply_list(p, generation, std::move(listed)));
        EXPECT_EQ(visible(p), (std::vector<std::size_t> { 0, 2 })) << path;
    }
}

TEST(S3PaneText, SummariesItemsAndQuestions)
{
    auto p = pane_of({ "a" });
    EXPECT_EQ(summary(p), "1 item");
    EXPECT_EQ(summary(pane_of({})), "0 items");
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(i < 3 ? "keep" + std::to_string(i) : "x" + std::to_string(i));
    // Only the first three of the twelve names contain "keep".
    auto q = pane_of(twelve, "bk/");
    q.filter = "keep";
    EXPECT_EQ(summary(q), "3 of 12 items");
    // Entry 7 is hidden by the filter yet still counted. The selection text takes precedence over
    // the filter count, and loading over both.
    q.selection = { 0, 7 };
    EXPECT_EQ(summary(q), "2 of 12 selected");
    q.loading = true;
    EXPECT_EQ(summary(q), "Loading…");

    auto r = pane_of({ "trip/", "a.jpg" }, "bk/2024/");
    r.selection = { 0, 1, 9 };
    const auto items = selected_items(r);
    ASSERT_EQ(items.size(), 2u); // an index past the entries is skipped
    // The path joins the pane's path and the entry's name and keeps the folder's slash, while the
    // name shown loses it.
    EXPECT_EQ(items[0].path, "bk/2024/trip/");
    EXPECT_EQ(items[0].name, "trip");
    EXPECT_TRUE(items[0].is_dir);
    EXPECT_EQ(items[1].size, 1u);

    const auto one = delete_question({ items[1] }, "store");
    EXPECT_EQ(one.title, "Delete a.jpg?");
    EXPECT_EQ(one.message, "The objects are removed from store. This cannot be undone.");
    // The count is the length of the list, so the repeated item counts twice. The one folder among
    // them brings in the wording about objects beneath it.
    const auto three = delete_question({ items[0], items[1], items[1] }, "store");
    EXPECT_EQ(three.title, "Delete 3 items?");
    EXPECT_TRUE(three.message.starts_with(
        "The objects and every object under the selected folders are removed from store."));

    EXPECT_EQ(cut_text(5900),
        "Only the first 5900 entries of this level are shown: it holds "
        "more than 5,000. A folder download still takes every object.");
    // Spaces and slashes are stripped from both ends, while inner ones stay: "x/y" names a nested
    // folder. If nothing remains, there is no key.
    EXPECT_EQ(new_folder_key("bk/a/", "  /new one/ "), "bk/a/new one/");
    EXPECT_EQ(new_folder_key("bk/", "x/y"), "bk/x/y/");
    EXPECT_FALSE(new_folder_key("bk/", " // "));
}

} // namespace
