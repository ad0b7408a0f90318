/*
 * Checks the texts and small rules behind the settings page, mostly as tables of input and
 * expected result. The log summary and the search for Mirelock work on real files in a temporary
 * folder, and the linked line is tested with the time zone of the whole process switched to UTC
 * for a while. The last test builds a small vault in memory and derives from it the rows for
 * themed hosts, workspaces and snippet categories.
 */
#include "testing/temp_dir.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/settings/settings_page.hpp"
#include "tarvo-state/settings/vault_rows.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace tarvo_state::settings_page;
using namespace std::chrono_literals;

TEST(SettingsPage, NavigationLabelsAreTheIdsInOrder)
{
    // Compares the whole list, so adding, dropping or moving a page in all_pages() has to be
    // matched here.
    std::vector<std::string_view> labels;
    for (SettingsPage p : all_pages())
        labels.push_back(page_label(p));
    EXPECT_EQ(labels,
        (std::vector<std::string_view> { "Appearance", "Terminal & themes", "Workspaces",
            "Snippet sorting", "Mirelock", "Shortcuts", "Security", "Devices", "Updates",
            "About" }));
}

TEST(SettingsPage, SwatchLookupSearchesCurrentThenOtherListsAndWantsLowerCase)
{
    const std::string_view dark_accent[] = { "#4b9fd5", "#5fd0a0" };
    const std::string_view light_accent[] = { "#2283e8", "#00925e" };
    const std::string_view dark_bg[] = { "#0e1319", "#05070a" };
    const std::string_view light_bg[] = { "#ffffff", "#f7f8fa" };
    // The lists go in as current accents, other accents, current backgrounds, other backgrounds;
    // here dark is the current look.
    PresetLists dark { dark_accent, light_accent, dark_bg, light_bg };
    // The result is the position inside the list that matched, not a running number: "#00925e"
    // gives 1 as the second light accent, where counting on from the dark list would give 3.
    // Callers lower the case first, since the comparison is exact.
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        { "#5fd0a0", 1 }, // the current accent list
        { "#00925e", 1 }, // chosen while light, still marked while dark
        { "#05070a", 1 }, // a background colour
        { "#f7f8fa", 1 },
        { "#123456", std::nullopt }, // custom
        { tarvo_base::text::ascii_lower("#5FD0A0"), 1 }, // stored in upper case
        { "#5FD0A0", std::nullopt }, // the lookup itself compares exactly
        { "", std::nullopt },
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(swatch_index(text, dark), want) << text;
}

TEST(SettingsPage, SizeTexts)
{
    // Units step by 1000, with one decimal from KB on and none for plain bytes. TB is the last
    // unit used here, so 5,000,000,000,000,000 bytes read 5000.0 TB.
    const std::pair<std::uint64_t, const char*> cases[]
        = { { 0, "0 B" }, { 999, "999 B" }, { 1000, "1.0 KB" }, { 1'500'000, "1.5 MB" },
              { 2'000'000'000, "2.0 GB" }, { 5'000'000'000'000'000ULL, "5000.0 TB" } };
    for (const auto& [bytes, want] : cases)
        EXPECT_EQ(size_text(bytes), want) << bytes;
}

TEST(SettingsPage, LastEntryIsDecidedByTheLastNonEmptyLine)
{
    // Blank lines at the end are skipped, also when they hold a carriage return or spaces. The
    // last line with text then decides alone: if it has no time, the time of an earlier line is
    // not used instead. A time without the closing Z does not count.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        { "2026-03-05T14:22:01Z INFO hello\n", "2026-03-05 14:22:01 UTC" },
        { "2026-03-05T14:22:01Z a\r\n\r\n  \n", "2026-03-05 14:22:01 UTC" },
        { "2026-03-05T14:22:01Z a\nno time here\n", std::nullopt },
        { "2026-03-05T14:22:01Z", "2026-03-05 14:22:01 UTC" },
        { "2026-03-05T14:22:01", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [tail, want] : cases)
        EXPECT_EQ(last_entry_time(tail), want) << tail;
    // Without a time the text ends after the size instead of naming an unknown entry.
    EXPECT_EQ(summary_text(0, ""), "0 B.");
    EXPECT_EQ(summary_text(1000, "2026-03-05T14:22:01Z x\n"),
        "1.0 KB, last entry 2026-03-05 14:22:01 UTC.");
}

TEST(SettingsPage, LogSummaryReadsOnlyTheTailOfTheFile)
{
    torvane_testing::TempDir dir;
    // No log path and a path without a file read the same; a file that exists but is empty gives
    // "0 B." at the end of this test.
    EXPECT_EQ(log_summary(std::nullopt), "Nothing logged yet.");
    EXPECT_EQ(log_summary(dir.path / "missing.log"), "Nothing logged yet.");
    auto file = dir.path / "torvane.log";
    {
        // The inner block closes the stream, so all bytes are in the file before the summary reads
        // it.
        std::ofstream out(file, std::ios::binary);
        // A first line longer than the tail that is read, then one entry.
        out << std::string(5000, 'x') << "\n2026-12-19T10:00:00Z INFO last\n";
    }
    // The size is that of the whole file, 5032 bytes, while the time comes from its tail.
    EXPECT_EQ(log_summary(file), "5.0 KB, last entry 2026-12-19 10:00:00 UTC.");
    std::ofstream(file, std::ios::trunc).close();
    EXPECT_EQ(log_summary(file), "0 B.");
}

TEST(SettingsPage, LastCheckTexts)
{
    // Times are cut down to whole units, not rounded: 3599 seconds are 59 minutes. Hours are the
    // largest unit, so two days read "48 h ago".
    const std::pair<std::optional<std::chrono::steady_clock::duration>, const char*> cases[]
        = { { std::nullopt, "Not yet" }, { 59s, "just now" }, { 60s, "1 min ago" },
              { 3599s, "59 min ago" }, { 3600s, "1 h ago" }, { 48h, "48 h ago" } };
    for (const auto& [elapsed, want] : cases)
        EXPECT_EQ(last_check_text(elapsed), want);
}

TEST(SettingsPage, ResetKeepsProfileAndWindowSize)
{
    tarvo_state::session::UiSession s;
    s.window_theme = "light";
    s.terminal_font_size = 20;
    s.last_profile = "Work";
    s.window_width = 800;
    s.window_height = 600;
    // Comparing the whole session means a field added later is expected to go back to its default
    // unless the expected value below names it.
    auto reset = reset_preferences(s);
    tarvo_state::session::UiSession want;
    want.last_profile = "Work";
    want.window_width = 800;
    want.window_height = 600;
    EXPECT_EQ(reset, want);
}

TEST(SettingsPage, CountedTexts)
{
    // Only a count of exactly 1 takes the singular; zero is worded as a plural.
    EXPECT_EQ(manual_moves_text(0), "0 snippets moved by hand.");
    EXPECT_EQ(manual_moves_text(1), "1 snippet moved by hand.");
    EXPECT_EQ(undo_moves_notice(1), "1 snippet back where Zemry puts them.");
    EXPECT_EQ(undo_moves_notice(3), "3 snippets back where Zemry puts them.");
    EXPECT_EQ(panes_text(0), "0 panes");
    EXPECT_EQ(panes_text(1), "1 pane");
}

TEST(SettingsPage, FontSizeStepsStayWithinTenToTwentyFour)
{
    // Each direction applies just its own limit: up is at most 24, down at least 10. A size of 30
    // therefore steps down to 29, not straight to 24, and 5 steps up to 6, not to 10. Fractions
    // are carried along, so 12.6 becomes 11.6.
    const std::tuple<float, bool, float> cases[] = { { 13, true, 14 }, { 13, false, 12 },
        { 10, false, 10 }, { 24, true, 24 }, { 12.6F, false, 11.6F }, { 30, false, 29 },
        { 30, true, 24 }, { 5, false, 10 }, { 5, true, 6 } };
    for (const auto& [size, up, want] : cases)
        EXPECT_FLOAT_EQ(font_size_step(size, up), want) << size << up;
    // Rounding is for display; the step above works on the unrounded size.
    EXPECT_EQ(font_size_text(12.6F), "13 px");
}

} // namespace

namespace {

// Mirelock is found in the first folder of PATH that holds a regular file of that name that may
// be run; a file without an execute bit, a folder of that name, a missing folder or no PATH at
// all find nothing.
TEST(SettingsPage, MirelockIsLookedForAlongThePath)
{
    torvane_testing::TempDir dir;
    const auto empty = dir.path / "empty", has = dir.path / "bin", other = dir.path / "other",
               folder = dir.path / "folder", plain = dir.path / "plain";
    // In "folder" the name mirelock is itself created as a directory, which must not count as the
    // program.
    for (const auto& d : { empty, has, other, folder / "mirelock", plain })
        std::filesystem::create_directories(d);
    namespace fs = std::filesystem;
    for (const auto& d : { has, other, plain })
        std::ofstream(d / "mirelock") << "#!/bin/sh\n";
    fs::permissions(has / "mirelock", fs::perms::owner_all);
    // Execute permission for others alone is enough: any execute bit counts, not whether the
    // current user is the one who may run the file.
    fs::permissions(other / "mirelock", fs::perms::owner_read | fs::perms::others_exec);
    fs::permissions(plain / "mirelock", fs::perms::owner_read | fs::perms::owner_write);
    const std::string e = empty.string(), h = has.string(), o = other.string(), f = folder.string(),
                      p = plain.string(), gone = (dir.path / "gone").string();
    const struct {
        std::optional<std::string> path;
        std::optional<std::string> found_in;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { e, std::nullopt },
        { e + ":" + h, h },
        { gone + ":" + f + ":" + o + ":" + h, o },
        { f + ":" + gone, std::nullopt },
        { p, std::nullopt },
        { p + ":" + h, h },
    };
    for (const auto& c : cases) {
        auto probe
            = probe_mirelock(c.path ? std::optional<std::string_view>(*c.path) : std::nullopt);
        EXPECT_EQ(probe.found, c.found_in.has_value()) << c.path.value_or("(no PATH)");
        // The folder stays empty when nothing is found, so found and folder agree.
        EXPECT_EQ(probe.folder, c.found_in.value_or("")) << c.path.value_or("(no PATH)");
        // The search does not fill in a version even for a program it finds; the texts below have
        // to cope without one.
        EXPECT_FALSE(probe.version);
    }

    using Texts = std::pair<std::string, std::string>;
    EXPECT_EQ(mirelock_texts({}),
        Texts("Mirelock not found", "Install Mirelock to open its terminals in Torvane."));
    // Without a version the title is the bare name, with no gap or placeholder after it.
    EXPECT_EQ(mirelock_texts({ true, std::nullopt, "/usr/local/bin" }),
        Texts("Mirelock", "Found in /usr/local/bin. Terminals it opens land here."));
    EXPECT_EQ(mirelock_texts({ true, "2.4.1", "/opt/bin" }).first, "Mirelock 2.4.1");

    // The pill: linked wins, then found.
    const struct {
        // A link counts even when the program was not found, so false and true together still give
        // "Connected".
        bool found, linked;
        std::string_view pill;
    } pills[] = { { false, false, "Not installed" }, { true, false, "Installed" },
        { true, true, "Connected" }, { false, true, "Connected" } };
    for (const auto& c : pills)
        EXPECT_EQ(
            mirelock_pill_text(mirelock_pill({ c.found, std::nullopt, "" }, c.linked)), c.pill)
            << c.found << c.linked;
    EXPECT_TRUE(is_mirelock_client("mirelock"));
    EXPECT_FALSE(is_mirelock_client("pellury"));
}

TEST(SettingsPage, LinkedLineInTheLocalZone)
{
    const char* old = std::getenv("TZ");
    // Copied into a string at once, since the pointer from getenv may no longer be valid after
    // setenv changes the variable.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Times are milliseconds since 1970, so 0 is the first of January in UTC.
    EXPECT_EQ(linked_line(0, "Home"), "Linked 1 Jan 1970 \u00B7 Home vault");
    EXPECT_EQ(linked_line(1'772'720'521'000, ""), "Linked 5 Mar 2026 \u00B7  vault");
    // One millisecond before 1970 belongs to the day before. Cutting toward zero would turn it
    // into 0 and show 1 January.
    EXPECT_EQ(linked_line(-1, "Home"), "Linked 31 Dec 1969 \u00B7 Home vault");
    // For this time, late in the year 9999, the date and its separator are left out and the vault
    // name remains alone.
    EXPECT_EQ(linked_line(253402207200001, "Home"), "Home vault");
    // An unset TZ and an empty one mean different things, so the variable is removed again if it
    // was not there before. Later tests in the same process would otherwise run in UTC.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace

namespace {

namespace model = tarvo_core::model;

// What Terminal & themes, Workspaces and Snippet sorting list from the open vault.
TEST(SettingsPage, RowsFromTheVault)
{
    namespace tt = tarvo_state::terminal_themes;
    const auto& theme = tt::themes().back();
    model::VaultData data;
    model::Group ops { model::GroupId::new_v4(), "Ops", "#223344", 0 };
    model::Group plain { model::GroupId::new_v4(), "Plain", "", 1 };
    data.groups = { ops, plain };
    struct HostCase {
        const char* name;
        std::optional<model::GroupId> group;
        std::optional<std::string> theme;
    };
    // A host's theme may be stored as an id or as a name: web and db get the same label. An
    // unknown theme shows the name that theme_by_id gives for an empty id. A missing or empty
    // theme leaves the host out, so four of the six are listed.
    const HostCase hosts[] = {
        { "web", ops.id, std::string(theme.id) },
        { "db", plain.id, std::string(theme.name) }, // a group without a colour
        { "nas", std::nullopt, std::string("no such theme") }, // the default theme's name
        { "bare", ops.id, std::nullopt }, // no theme of its own: not listed
        { "blank", ops.id, std::string() },
        { "lost", model::GroupId::new_v4(), std::string(theme.id) }, // a group that is gone
    };
    for (const auto& h : hosts) {
        model::Host host;
        host.id = model::HostId::new_v4();
        host.name = h.name;
        host.group = h.group;
        host.theme = h.theme;
        data.hosts.push_back(host);
    }
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& row : themed_hosts(data))
        listed.emplace_back(row.text, row.dot);
    const std::string with = " \u00B7 " + std::string(theme.name);
    // Rows keep the order of the hosts. The dot has the group's colour, or #4b9fd5 if the group
    // has no colour, is gone, or was never set.
    EXPECT_EQ(listed,
        (std::vector<std::pair<std::string, std::string>> { { "web" + with, "#223344" },
            { "db" + with, "#4b9fd5" },
            { "nas \u00B7 " + std::string(tt::theme_by_id("").name), "#4b9fd5" },
            { "lost" + with, "#4b9fd5" } }));
    // The row carries its host's id, so that a click can lead back to the host.
    EXPECT_EQ(themed_hosts(data).front().id, data.hosts.front().id);

    model::Workspace deploy;
    deploy.name = "Deploy";
    deploy.color = "#aa0000";
    deploy.panes = { data.hosts[0].id };
    model::Workspace empty;
    empty.name = "Empty";
    data.workspaces = { deploy, empty };
    // A workspace without a colour gets the same #4b9fd5, and one without panes is still listed.
    EXPECT_EQ(open_workspaces(data),
        (std::vector<OpenWorkspace> {
            { "Deploy", "#aa0000", "1 pane" }, { "Empty", "#4b9fd5", "0 panes" } }));

    auto snippet = [](std::string script, std::optional<std::string> category = {}) {
        return model::Snippet { model::SnippetId::new_v4(), "s", std::move(script), {}, {},
            std::move(category) };
    };
    // Three snippets are sorted by their script; frobnicate has its category set by hand, which
    // makes it the one move counted below.
    const std::vector<model::Snippet> snippets = { snippet("git status"), snippet("git pull"),
        snippet("docker ps"), snippet("frobnicate", "git") };
    auto sorting = snippet_sorting(snippets, {});
    EXPECT_EQ(sorting.moves, 1u);
    std::vector<std::string> chips;
    for (const auto& c : sorting.categories)
        chips.push_back(c.text);
    // Git counts 3: two by script and the one moved by hand. Containers comes first although the
    // git snippets precede it in the input, and categories without snippets are not shown.
    EXPECT_EQ(chips, (std::vector<std::string> { "Containers \u00B7 1", "Git \u00B7 3" }));
    EXPECT_TRUE(snippet_sorting({}, {}).categories.empty());
}

} // namespace
