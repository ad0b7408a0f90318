/*
 * Tests the vault rows behind session logs, notes and command history, and the rule for a
 * session's end time. The fixture's tests write through the model functions and read back through
 * them or through plain SQL. SQL also plants rows that would be hard to get otherwise, such as
 * malformed ids, equal times and numbers out of range. Where a call must leave the saved vault
 * alone, file_bytes() is compared before and after it.
 */
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace tarvo_core::model;
using model_test::VaultRows;
using tarvo_core::vault::VaultError;

class ActivityRows : public VaultRows {
protected:
    HostId add_host(const std::string& name)
    {
        Host h;
        h.id = HostId::new_v4();
        h.name = name;
        // EXPECT rather than ASSERT, because a fatal assertion can stand only in a function that
        // returns void.
        EXPECT_TRUE(insert_host(vault(), h));
        return h.id;
    }
    // Joins the listed commands in order, each followed by a bar, so one string comparison checks
    // both content and order. A failed listing becomes text that starts with "error:", which lets
    // a caller test for failure too.
    std::string commands(const std::optional<std::string>& search = std::nullopt)
    {
        auto list = history(vault(), search);
        if (!list)
            return "error: " + list.error().message();
        std::string out;
        for (const auto& h : *list)
            out += h.command + "|";
        return out;
    }
};

TEST_F(ActivityRows, SessionLogsStartUpdateAndList)
{
    auto empty = session_logs(vault());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    auto host = add_host("h");
    auto first = start_session_log(vault(), host);
    ASSERT_TRUE(first) << first.error().message();
    auto second = start_session_log(vault(), std::nullopt);
    ASSERT_TRUE(second);
    // Two real start times could differ or match by chance; forcing them equal makes the order
    // below depend on the tie rule alone.
    sql("UPDATE session_logs SET started_at=1000"); // the same millisecond for both
    auto list = session_logs(vault());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, *second); // inserted later, listed first
    EXPECT_EQ((*list)[1].host_id, host);
    EXPECT_EQ((*list)[1].origin, local_origin());
    EXPECT_FALSE((*list)[1].ended_at);

    SessionLog ended = (*list)[1];
    ended.ended_at = 2000;
    ended.saved = true;
    ended.host_id = HostId::new_v4(); // names no host: stored as NULL
    ASSERT_TRUE(update_session_log(vault(), ended));
    list = session_logs(vault());
    ASSERT_TRUE(list);
    // The expected value drops the unknown host id, and comparing the whole struct then shows that
    // the other fields were stored as given.
    ended.host_id.reset();
    EXPECT_EQ((*list)[1], ended);

    // An update that matches no row has to report the id and leave the file's bytes as they were.
    auto before = file_bytes();
    SessionLog ghost { Uuid::new_v4(), 1, std::nullopt, std::nullopt, "x", false };
    auto missing = update_session_log(vault(), ghost);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no session log with id " + ghost.id.row_text());
    EXPECT_EQ(file_bytes(), before);

    ASSERT_TRUE(delete_host(vault(), host));
    sql("UPDATE session_logs SET host_id=NULL WHERE host_id IS NOT NULL");
    // One malformed uuid fails the whole listing; the row is not skipped.
    sql("UPDATE session_logs SET uuid='bad' WHERE id=1");
    EXPECT_FALSE(session_logs(vault()));
}

// A session's end is its start plus the time it lasted on the session clock, whatever the wall
// clock did meanwhile.
TEST(SessionEnd, IsTheStartPlusTheTimeOnTheSessionClock)
{
    constexpr std::int64_t start = 1'767'225'600'000; // 2026-01-01 00:00 UTC
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t started_at, since, now, end;
    };
    // The end is started_at plus (now - since), with a negative difference taken as zero. From
    // 5'000 to 32'000 gives 27'000 ms. In the last case 1'000 ms have passed but just 10 fit below
    // the largest value, so the end stops at max.
    for (const auto& c : {
             Case { start, 5'000, 32'000, start + 27'000 }, // 27 s
             Case { start, 5'000, 5'000, start }, // ended as it began
             Case { start, 9'000, 5'000, start }, // a session clock read before the start
             Case { 0, 0, 86'400'000, 86'400'000 },
             Case { max - 10, 0, 1'000, max }, // no overflow past the largest stamp
         })
        EXPECT_EQ(session_end(c.started_at, c.since, c.now), c.end) << c.since << " " << c.now;
}

TEST_F(ActivityRows, NotesNewestFirstWithEmptyTexts)
{
    auto a = Uuid::new_v4();
    auto b = Uuid::new_v4();
    sql("INSERT INTO notes (uuid, title, body) VALUES ('" + a.row_text() + "', 't', 'b'), ('"
        + b.row_text() + "', NULL, NULL)");
    auto list = notes(vault());
    ASSERT_TRUE(list);
    // The second row of the insert comes first, and its NULL title and body are read as empty
    // strings.
    EXPECT_EQ(*list, (std::vector<Note> { { b, "", "" }, { a, "t", "b" } }));
    sql("INSERT INTO notes (uuid, title) VALUES ('not a uuid', 't')");
    EXPECT_FALSE(notes(vault()));
}

TEST_F(ActivityRows, RecordingRefreshesRepeatsAndNeverSaves)
{
    auto h1 = add_host("one");
    auto h2 = add_host("two");
    auto before = file_bytes();
    // The text is trimmed before it is stored, so the next call counts as a repeat of this row and
    // moves its time from 10 to 20.
    ASSERT_TRUE(record_command(vault(), h1, "one", "  ls -la\t", 10));
    ASSERT_TRUE(record_command(vault(), h1, "one", "ls -la", 20)); // refresh
    ASSERT_TRUE(record_command(vault(), h2, "two", "ls -la", 30)); // other host: new row
    ASSERT_TRUE(record_command(vault(), std::nullopt, "", "pwd", 40));
    ASSERT_TRUE(record_command(vault(), std::nullopt, "", "ls -la", 50));
    // Five calls leave four rows, with times 50, 40, 30 and 20. A repeat is merged only within the
    // same host, and having no host counts as a group of its own.
    EXPECT_EQ(commands(), "ls -la|pwd|ls -la|ls -la|");
    EXPECT_EQ(query("SELECT ts FROM cmd_history WHERE server_id=(SELECT id FROM servers WHERE "
                    "name='one')"),
        "20");
    // U+3000 is the ideographic space. Trimming covers it as well as ASCII blanks, so nothing is
    // left to record.
    auto empty = record_command(vault(), h1, "one", " \u3000 ", 60);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "empty command");
    // The rows are visible in the open vault, yet its file is still what it was before the first
    // command.
    EXPECT_EQ(file_bytes(), before);

    auto list = history(vault(), std::nullopt);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->back().host_id, h1);
    EXPECT_EQ(list->back().server_name, "one");
    EXPECT_FALSE(list->back().exit_code);
}

TEST_F(ActivityRows, HistoryKeepsTheNewestThousandAndListsTwoHundred)
{
    // The times rise from 1 to 1001, so the one row over the cap is the oldest and the smallest
    // time left is 2.
    for (int i = 1; i <= 1001; ++i)
        ASSERT_TRUE(record_command(vault(), std::nullopt, "", "cmd " + std::to_string(i), i));
    EXPECT_EQ(query("SELECT COUNT(*) FROM cmd_history"), "1000");
    EXPECT_EQ(query("SELECT MIN(ts) FROM cmd_history"), "2");
    ASSERT_TRUE(record_command(vault(), std::nullopt, "", "cmd 1001", 2000));
    EXPECT_EQ(query("SELECT COUNT(*) FROM cmd_history"), "1000");
    // No search, an empty search and a search of blanks all list the whole history, cut at 200
    // rows.
    for (const std::optional<std::string>& search : { std::optional<std::string> {},
             std::optional<std::string> { "" }, std::optional<std::string> { "   " } }) {
        auto list = history(vault(), search);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 200u);
        EXPECT_EQ(list->front().command, "cmd 1001");
    }
}

// A table from elsewhere may hold more than the 1000 rows kept after an insert: a search looks
// through all of it, newest first.
TEST_F(ActivityRows, SearchLooksThroughTheWholeOfALargerTable)
{
    // Row i gets time i, so the newest thousand are 501 to 1500. That puts 'needle old' at 100
    // outside them and 'needle edge' right on their border.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO cmd_history (server_id, server_name, command, ts) SELECT NULL, '', "
        "CASE i WHEN 100 THEN 'needle old' WHEN 501 THEN 'needle edge' WHEN 600 THEN "
        "'needle kept' ELSE 'cmd ' || i END, i FROM n");
    // Shares time 501 with 'needle edge' but is inserted later, so it has to be listed ahead of
    // it.
    sql("INSERT INTO cmd_history (server_id, server_name, command, ts) VALUES (NULL, '', "
        "'needle tie', 501)");
    EXPECT_EQ(commands("needle"), "needle kept|needle tie|needle edge|needle old|");
    auto all = history(vault(), std::nullopt);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 200u);
    EXPECT_EQ(all->front().command, "cmd 1500");
}

TEST_F(ActivityRows, SearchMatchesWildcardsLiterally)
{
    for (const char* c : { "grep 100%", "grep 1000", "a_b", "axb", "c:\\dir", "c:dir", "Make ALL",
             "\xc3\x84rger" }) // "Ärger"
        ASSERT_TRUE(record_command(vault(), std::nullopt, "", c, 1));
    // As a wildcard, the percent sign would also have matched "grep 1000"; the underscore below
    // would have matched any command with a character in it.
    EXPECT_EQ(commands("0%"), "grep 100%|");
    EXPECT_EQ(commands("_"), "a_b|");
    // The blanks round the search are trimmed and the backslash is an ordinary character, so
    // "c:dir" is not found.
    EXPECT_EQ(commands(" \\d "), "c:\\dir|");
    EXPECT_EQ(commands("make all"), "Make ALL|");
    EXPECT_EQ(commands("\xc3\xa4rger"), ""); // non-ASCII case is not folded
    EXPECT_EQ(commands("\xc3\x84rg"), "\xc3\x84rger|");

    // 4294967296 is 2 to the power of 32, which does not fit a 32-bit exit code; that one row
    // makes the listing fail.
    sql("UPDATE cmd_history SET exit_code=4294967296 WHERE command='axb'");
    EXPECT_EQ(commands().substr(0, 6), "error:");
}

// The rows of a longer search taken from a shorter one's answer are the rows the vault gives for
// it, in the same order; an answer that may lack some of them is not used.
TEST_F(ActivityRows, ALongerSearchIsAnsweredFromTheRowsOfAShorterOne)
{
    for (const char* c : { "git status", "git stash pop", "GIT log", "grep 100%", "ls -la",
             "\xc3\x84rger git", "make_all" })
        ASSERT_TRUE(record_command(vault(), std::nullopt, "", c, 1));
    struct Case {
        const char* cached;
        const char* search;
        bool answered;
    };
    const Case cases[] = {
        { "git", "git st", true },
        { "", "gi", true }, // the whole table, under the limit
        { "  Git ", " git S", true }, // trimmed, ASCII letters folded
        { "0", "0%", true }, // wildcards match themselves
        { "_", "e_a", true },
        { "git st", "git", false }, // a shorter search may find more
        { "git", "", false },
        { "git", "   ", false },
        { "rg", "\xc3\x84rg", false }, // non-ASCII: left to the vault
        { "ls", "git", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cached) + " -> " + c.search);
        auto cached = history(vault(), std::string(c.cached));
        ASSERT_TRUE(cached);
        // The cached rows come from the vault, and the result is compared with a fresh vault
        // search, so both ways must give the same commands in the same order. An empty optional
        // tells the caller to ask the vault instead.
        auto got = history_from_cached(c.cached, *cached, c.search);
        ASSERT_EQ(got.has_value(), c.answered);
        if (!got)
            continue;
        std::string out;
        for (const auto& h : *got)
            out += h.command + "|";
        EXPECT_EQ(out, commands(std::string(c.search)));
    }
    // An answer cut at the limit may lack rows of a longer search.
    for (int i = 1; i <= 250; ++i)
        ASSERT_TRUE(record_command(vault(), std::nullopt, "", "cmd " + std::to_string(i), i + 1));
    // Of the 250 matches the newest 200 are "cmd 51" to "cmd 250". "cmd 1" and "cmd 10" to "cmd
    // 19" are cut off, so filtering these rows for "cmd 1" would lose them.
    auto cut = history(vault(), std::string("cmd"));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 200u);
    EXPECT_FALSE(history_from_cached("cmd", *cut, "cmd 1"));
}

} // namespace
