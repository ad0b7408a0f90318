/*
 * Checks the logic behind a file pane on entries and strings built in memory. Entries are sorted,
 * or turned into display rows that are then filtered and counted, with sizes, times and
 * permissions formatted as text. Path functions find parents, split a path into crumbs, fold the
 * leading ones and resolve what a user types, for both slash and drive-letter paths. Row arrays
 * and selected sets are held through pointers, so some tests also check when one is reused or left
 * unchanged.
 */
#include "tarvo-state/sftp/sftp.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::sftp;

// A mode left out means the permissions are unknown, which is different from a mode of 0.
Entry entry(std::string name, bool dir = false, std::optional<std::uint32_t> mode = std::nullopt)
{
    Entry e;
    e.name = name;
    e.path = "/srv/" + name;
    e.is_dir = dir;
    e.mode = mode;
    return e;
}

TEST(SftpModel, SortOrder)
{
    // Names compare without regard to case inside each group: by plain byte order "README" would
    // come before "a". The parent link stays ahead of directories, and directories ahead of files.
    std::vector<Entry> entries { entry("b"), entry("A", true), Entry::parent_link("/"), entry("a"),
        entry("B", true), entry("README"), entry("readme") };
    sort_entries(entries);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string> { "..", "A", "B", "a", "b", "README", "readme" }));
}

// Small values keep one decimal and drop a trailing ".0": 1075 / 1024 is 1.0498, giving "1 KB",
// while 1076 / 1024 is 1.0508, giving "1.1 KB". Rounding never moves a value up a unit, hence
// "1024 KB" for 1048473 bytes. TB is the last unit, so 2^50 bytes reads "1024 TB".
TEST(SftpModel, Sizes)
{
    // Steps of 1024; a value just under the next step stays in the lower unit.
    const std::pair<std::uint64_t, const char*> cases[] = { { 0, "0 B" }, { 1023, "1023 B" },
        { 1024, "1 KB" }, { 1536, "1.5 KB" }, { 1075, "1 KB" }, { 1076, "1.1 KB" },
        { 10199, "10 KB" }, { 1048576 - 103, "1024 KB" }, { 1048576, "1 MB" },
        { 300ULL << 20, "300 MB" }, { 1ULL << 50, "1024 TB" }, { 536870912, "512 MB" } };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(SftpModel, TimesAndPermissions)
{
    EXPECT_EQ(format_mtime(0, 0), "Jan 1 00:00");
    // The second argument is an offset from UTC in seconds. A negative one may carry the time back
    // over midnight and the year's end.
    EXPECT_EQ(format_mtime(0, -3600), "Dec 31 23:00");
    // This falls in a leap year, so a day count that missed February 29 would print Mar 6.
    EXPECT_EQ(format_mtime(1709629620, 0), "Mar 5 09:07");
    EXPECT_EQ(format_permissions(entry("d", true, 0755)), "drwxr-xr-x");
    auto link = entry("l", false, 0777);
    link.is_link = true;
    EXPECT_EQ(format_permissions(link), "lrwxrwxrwx");
    // Only the nine permission bits are printed; the leading 4, the setuid bit, leaves no mark in
    // the text.
    EXPECT_EQ(format_permissions(entry("f", false, 04640)), "-rw-r-----");
    EXPECT_EQ(format_permissions(entry("f")), "-");
}

TEST(SftpModel, Paths)
{
    // A trailing slash is dropped before the last part is cut off. Roots, the empty path and a
    // bare name have no parent. A drive's root comes back as "C:\" even when the path used forward
    // slashes.
    const std::pair<const char*, std::optional<std::string>> parents[]
        = { { "/home/ada/", "/home" }, { "/home", "/" }, { "/", std::nullopt },
              { "", std::nullopt }, { "name", std::nullopt }, { "C:", std::nullopt },
              { "C:\\", std::nullopt }, { "C:\\Users", "C:\\" }, { "C:/Users", "C:\\" } };
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(parent_dir(path), parent) << path;

    using Crumbs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(breadcrumb_targets("/home/ada/logs"),
        (Crumbs { { "/", "/" }, { "home", "/home" }, { "ada", "/home/ada" },
            { "logs", "/home/ada/logs" } }));
    // The drive crumb is labelled "C:" but leads to "C:\", because on Windows a bare "C:" means
    // the current directory of that drive.
    EXPECT_EQ(breadcrumb_targets("C:\\Users\\ada"),
        (Crumbs { { "C:", "C:\\" }, { "Users", "C:\\Users" }, { "ada", "C:\\Users\\ada" } }));
    // A relative path gets no root crumb, and its targets stay relative.
    EXPECT_EQ(breadcrumb_targets("srv/app"), (Crumbs { { "srv", "srv" }, { "app", "srv/app" } }));
}

TEST(SftpModel, LeadingCrumbsFoldWhenTheRestFillsFortyCharacters)
{
    const auto crumbs_of = [](std::vector<std::string> labels) {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& l : labels)
            out.emplace_back(l, "/" + l);
        return out;
    };
    struct Case {
        std::vector<std::string> labels;
        std::size_t folded;
    };
    // A crumb costs its label's length plus 3, summed from the last one backwards, and the result
    // is the number of leading crumbs hidden. Two labels of 17 cost 20 + 20 = 40 and fit; 17 and
    // 18 cost 41, so the first folds.
    const Case cases[] = {
        { {}, 0 },
        { { "/", "home", "ada" }, 0 },
        // From the end: 13 and 23 fit into 40, the 8 does not, so it and the root fold.
        { { "/", "abcde", std::string(20, 'b'), std::string(10, 'c') }, 2 },
        // Exactly 40: nothing folds.
        { { std::string(17, 'a'), std::string(17, 'b') }, 0 },
        { { std::string(17, 'a'), std::string(18, 'b') }, 1 },
        // The last crumb shows however long it is.
        { { "/", "srv", std::string(60, 'x') }, 2 },
        // Characters, not bytes: ten two-byte letters cost 13, so the root's 4 just fits.
        { { "/", std::string(20, 'a'),
              "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9" },
            0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(folded_crumbs(crumbs_of(c.labels)), c.folded) << c.labels.size();
}

TEST(SftpModel, TypedPaths)
{
    struct Case {
        const char* typed;
        const char* current;
        std::optional<std::string> home;
        const char* expected;
    };
    // With no known home, "~" becomes "." and "~//notes" becomes the relative "notes", which an
    // SFTP server resolves from its default directory. "~bob" is an ordinary name, and ".." is
    // joined without being resolved. Trailing slashes go, except where the path is nothing but
    // slashes or a drive's root.
    const Case cases[] = {
        { "  ", "/srv/", std::nullopt, "/srv" },
        { "logs/", "/srv", std::nullopt, "/srv/logs" },
        { "..", "/srv/app", std::nullopt, "/srv/app/.." },
        { "~", "/srv", std::nullopt, "." },
        { "~//notes", "/srv", std::nullopt, "notes" },
        { "///", "/srv", std::nullopt, "///" },
        { "C:", "/srv", std::nullopt, "C:" },
        { "C:\\", "", std::nullopt, "C:\\" },
        { "~", "/srv", "/home/ada", "/home/ada" },
        { "~/docs/", "/srv", "/home/ada", "/home/ada/docs" },
        { "~bob", "/srv", "/home/ada", "/srv/~bob" },
        { "/etc/", "/srv", std::nullopt, "/etc" },
        { "rel", "", std::nullopt, "rel" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_typed_path(c.typed, c.current, c.home), c.expected)
            << c.typed << " in " << c.current;
}

TEST(SftpModel, RowsFilterAndCount)
{
    std::vector<Entry> entries { Entry::parent_link("/"), entry(".bashrc"), entry("MyDocs", true),
        entry("notes") };
    auto broken = entry("dead");
    broken.is_link = true;
    broken.broken = true;
    // The entry has no mode, yet the broken link text takes the place of the usual "-".
    auto local = display_rows({ broken }, 0, false);
    EXPECT_EQ(*(*local)[0].perms, "Broken link");
    EXPECT_TRUE((*local)[0].dim);

    auto all = display_rows(entries, 0, true);
    EXPECT_EQ(*(*all)[2].size, "\u2013");
    EXPECT_EQ(*(*all)[1].modified, "\u2013");
    EXPECT_EQ((*all)[0].kind, RowKind::Parent);
    // The parent link starts with a dot but does not count as a hidden name, so it stays when
    // hidden files are off.
    EXPECT_FALSE((*all)[0].hidden);
    auto shown = visible_rows(all, false, "  Doc ");
    ASSERT_EQ(shown->size(), 1u) << "a filter shows its matches alone, without \"..\"";
    EXPECT_EQ(*(*shown)[0].name, "MyDocs");
    EXPECT_EQ((*visible_rows(all, false, ""))[0].kind, RowKind::Parent);
    // The total leaves out ".." but includes the hidden ".bashrc": three entries, one of them
    // shown.
    EXPECT_EQ(count_label(*shown, *all), "1 of 3 items");
    EXPECT_EQ(visible_rows(all, true, "").get(), all.get()); // nothing narrowed: the same array
    EXPECT_NE(visible_rows(all, false, "").get(), all.get());

    auto empty = display_rows({}, 0, true);
    EXPECT_EQ(count_label(*empty, *empty), "0 items");
    auto one = display_rows({ entry("x") }, 0, true);
    // "item" or "items" follows the total, not the number shown.
    EXPECT_EQ(count_label(*visible_rows(one, true, "zzz"), *one), "0 of 1 item");
    EXPECT_EQ(count_label(*one, *one), "1 item");
}

TEST(SftpModel, Selection)
{
    Selection s;
    s.only(4);
    s.extend_to(1);
    EXPECT_EQ(*s.rows, (std::set<std::size_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(s.anchor, 4u);
    EXPECT_EQ(s.cursor, 1u);
    auto before = s.rows;
    // The range is rebuilt from the anchor at 4, so rows 1 to 3 drop out instead of being added
    // to.
    s.extend_to(6);
    EXPECT_EQ(*s.rows, (std::set<std::size_t> { 4, 5, 6 }));
    EXPECT_EQ(
        *before, (std::set<std::size_t> { 1, 2, 3, 4 })); // a shared set is never changed in place
    EXPECT_EQ(s.single(), std::nullopt);

    Selection fresh;
    // With no anchor yet, the row itself becomes the anchor and the only selected row.
    fresh.extend_to(3);
    EXPECT_EQ(*fresh.rows, (std::set<std::size_t> { 3 }));
    EXPECT_EQ(fresh.anchor, 3u);
    EXPECT_EQ(fresh.single(), 3u);
    fresh.toggle(5);
    EXPECT_EQ(*fresh.rows, (std::set<std::size_t> { 3, 5 }));
    fresh.toggle(3);
    EXPECT_EQ(fresh.single(), 5u);
    // The anchor may rest on a row that is no longer selected: 3 was just toggled off.
    EXPECT_EQ(fresh.anchor, 3u);
}

} // namespace
