/*
 * Checks three pieces of console logic: cutting text into statements, choosing which of them a run
 * takes, and colouring the text for an engine. The functions under test answer with offsets into
 * the text, so small helpers turn those ranges back into substrings and the tables compare
 * readable strings. The statement choice is checked on raw ranges, since its inputs are offsets
 * too. Mongo scripts have a splitter of their own with different rules about where a piece ends.
 */
#include "tarvo-db/syntax/syntax.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db::syntax;
using tarvo_core::model::DbEngine;

namespace {

// Ranges are half open, and substr wants a length, hence b - a: {10, 18} of "SELECT 1; SELECT 2"
// gives the eight characters "SELECT 2".
std::vector<std::string> texts(std::string_view t)
{
    std::vector<std::string> out;
    for (auto [a, b] : statements(t))
        out.emplace_back(t.substr(a, b - a));
    return out;
}

// "kind:text" for every span, to compare against readable tables.
std::vector<std::string> spans_of(DbEngine e, std::string_view t)
{
    // Indexed by the numeric value of the span's kind, so the order here must follow the enum's. A
    // kind added past the eighth would read beyond the array.
    static const char* names[] = { "kw", "fn", "str", "num", "com", "op", "name", "var" };
    std::vector<std::string> out;
    for (const auto& s : spans(e, t))
        out.push_back(std::string(names[static_cast<int>(s.kind)]) + ":"
            + std::string(t.substr(s.start, s.end - s.start)));
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(ConsoleStatements, SplitsOutsideQuotesAndComments)
{
    // The first range ends at 9 because it includes its semicolon; the blank at 9 belongs to
    // neither statement.
    EXPECT_EQ(statements("SELECT 1; SELECT 2"), (std::vector<Range> { { 0, 9 }, { 10, 18 } }));
    EXPECT_EQ(texts("SELECT 'a;b'; x"), (V { "SELECT 'a;b';", "x" }));
    // The line comment ends at the newline, so the semicolon that closes the first statement is
    // the one on the second line.
    EXPECT_EQ(texts("SELECT 1 -- c; d\n; x"), (V { "SELECT 1 -- c; d\n;", "x" }));
    EXPECT_EQ(texts("SELECT 1 # c; d\n; x"), (V { "SELECT 1 # c; d\n;", "x" }));
    // Pieces with nothing but blanks before their semicolon are dropped, while a comment standing
    // alone, as below, is kept as a piece.
    EXPECT_EQ(texts(" ; ;; "), V {});
    EXPECT_EQ(texts(""), V {});
    EXPECT_EQ(texts("SELECT 1; /* c */"), (V { "SELECT 1;", "/* c */" }));
    // The text holds one backslash before the quote. It escapes the quote, so the string closes
    // after the first semicolon and the cut falls at the second.
    EXPECT_EQ(texts("SELECT 'it\\'s;' ; x"), (V { "SELECT 'it\\'s;' ;", "x" }));
    // The star of the opening mark cannot also close the comment, so the first semicolon is still
    // inside it.
    EXPECT_EQ(texts("SELECT /*/ ; */ 1; x"), (V { "SELECT /*/ ; */ 1;", "x" }));
    EXPECT_EQ(texts("a `b;c`; d"), (V { "a `b;c`;", "d" }));
    EXPECT_EQ(texts("DO $$ a; b $$"), (V { "DO $$ a;", "b $$" }));
}

TEST(ConsoleStatements, PicksTickedSelectedOrCursorStatement)
{
    std::string t = "SELECT 1;\nSELECT 2;\n\n\n";
    auto r = statements(t); // {0,9} {10,19}
    // The arguments after the ranges are the ticked starts, the two ends of the selection and the
    // cursor. The cursor at 22 stands in the empty lines after the last statement and picks that
    // one.
    EXPECT_EQ(
        statements_to_run(r, std::nullopt, 0, 0, t.size()), (std::vector<Range> { { 10, 19 } }));
    EXPECT_EQ(statements_to_run(r, std::nullopt, 0, 0, 0), (std::vector<Range> { { 0, 9 } }));
    // Offset 9 is just past the first semicolon and still counts as the first statement.
    EXPECT_EQ(statements_to_run(r, std::nullopt, 0, 0, 9), (std::vector<Range> { { 0, 9 } }));
    // A selection from 5 to 12 touches both statements partly, and both are run whole.
    EXPECT_EQ(statements_to_run(r, std::nullopt, 5, 12, 12), r);
    // Ticks win over the selection: 0 to 20 covers both statements, yet the one starting at 10 is
    // taken alone.
    EXPECT_EQ(statements_to_run(r, std::set<std::size_t> { 10 }, 0, 20, 0),
        (std::vector<Range> { { 10, 19 } }));
    // No statement starts at 3, so a stale tick is passed over and the cursor decides.
    EXPECT_EQ(statements_to_run(r, std::set<std::size_t> { 3 }, 0, 0, 0),
        (std::vector<Range> { { 0, 9 } }));
    EXPECT_EQ(statements_to_run({}, std::nullopt, 0, 0, 0), std::vector<Range> {});
    // The ranges are {2, 11} and {14, 23}. A cursor before the first takes the first, and one in
    // the gap, at 12, takes the statement before it.
    auto spaced = statements("  SELECT 1;   SELECT 2;");
    EXPECT_EQ(statements_to_run(spaced, std::nullopt, 0, 0, 0), (std::vector<Range> { spaced[0] }));
    EXPECT_EQ(
        statements_to_run(spaced, std::nullopt, 0, 0, 12), (std::vector<Range> { spaced[0] }));
}

TEST(HighlightSpans, FollowEachEngineProfile)
{
    // Plain identifiers, brackets and commas yield no span, so they are absent from the expected
    // lists: in "a <= b -> c" just the two operators appear. The same character can differ by
    // engine or place: double quotes mark a name in Postgres and a string in Mysql, and a Mongo
    // slash starts a pattern after a colon but divides after a name.
    struct Case {
        DbEngine e;
        const char* text;
        V expected;
    } cases[] = {
        { DbEngine::Postgres, "$1::int", { "var:$1", "op:::" } },
        { DbEngine::Postgres, "SELECT count(*) FROM \"t\" -- x",
            { "kw:SELECT", "fn:count", "op:*", "kw:FROM", "name:\"t\"", "com:-- x" } },
        { DbEngine::Postgres, "count + 1.5e3 + 1st + .5 + 0x1F",
            { "op:+", "num:1.5e3", "op:+", "op:+", "num:.5", "op:+", "num:0x1F" } },
        { DbEngine::Mysql, "SELECT @@version, \"s\", `n` # c",
            { "kw:SELECT", "var:@@version", "str:\"s\"", "name:`n`", "com:# c" } },
        { DbEngine::Mssql, "SELECT [my col], [1] FROM t",
            { "kw:SELECT", "name:[my col]", "num:1", "kw:FROM" } },
        { DbEngine::Sqlite, "x = ?1 AND :n", { "op:=", "var:?1", "kw:AND", "var::n" } },
        { DbEngine::Mongo, "db.users.find({a: /x/i})", { "kw:db", "fn:find", "op::", "str:/x/i" } },
        { DbEngine::Mongo, "a / 2", { "op:/", "num:2" } },
        { DbEngine::Mongo, "db.in", { "kw:db" } },
        { DbEngine::Redis, "get get mykey\nSET k 'v'",
            { "kw:get", "kw:get", "kw:SET", "str:'v'" } },
        { DbEngine::Cloudwatch, "fields @timestamp | filter @message like /ERROR/",
            { "kw:fields", "var:@timestamp", "op:|", "kw:filter", "var:@message", "kw:like", "op:/",
                "op:/" } },
        { DbEngine::Cloudwatch, "filter x = /ERROR/", { "kw:filter", "op:=", "str:/ERROR/" } },
        { DbEngine::Postgres, "/*/ never closed", { "com:/*/ never closed" } },
        { DbEngine::Postgres, "'open", { "str:'open" } },
        { DbEngine::Postgres, "a <= b -> c", { "op:<=", "op:->" } },
    };
    // The cases share one assertion, so the text is printed to tell which of them failed.
    for (const auto& c : cases)
        EXPECT_EQ(spans_of(c.e, c.text), c.expected) << c.text;
}

TEST(ConsoleStatements, ScriptsOfAMongoConsoleStayWhole)
{
    // Does for script_statements what texts does for statements.
    auto pieces = [](std::string_view t) {
        V out;
        for (auto [a, b] : script_statements(t))
            out.emplace_back(t.substr(a, b - a));
        return out;
    };
    // Declarations and loops make a piece a script, which ends at an empty line and not at a
    // semicolon. A line of blanks and tabs counts as empty, and the apostrophe in a comment opens
    // no string.
    const struct {
        std::string_view text;
        V want;
    } cases[] = {
        // Shell calls split as SQL statements do.
        { "db.a.find(); db.b.find()", { "db.a.find();", "db.b.find()" } },
        { "db.a.find({x: ';'});\n{\"find\": \"a\"}",
            { "db.a.find({x: ';'});", "{\"find\": \"a\"}" } },
        // Semicolons inside brackets, texts and comments never split.
        { "db.a.find({$where: \"a;b\"}); db.b.find({k: `;`})",
            { "db.a.find({$where: \"a;b\"});", "db.b.find({k: `;`})" } },
        { "for (const u of db.users.find()) { print(u.name); print(u.age); }",
            { "for (const u of db.users.find()) { print(u.name); print(u.age); }" } },
        // A script runs on to the next empty line, through shell calls inside it.
        { "const n = 3; // it's three\ndb.log.insertOne({n: n});\nprint(n)",
            { "const n = 3; // it's three\ndb.log.insertOne({n: n});\nprint(n)" } },
        { "db.a.find();\nlet x = 1;\nprint(x);\n\ndb.b.find();",
            { "db.a.find();", "let x = 1;\nprint(x);", "db.b.find();" } },
        { "let x = 1; /* ; */ print(x);\n  \t\ndb.b.count()",
            { "let x = 1; /* ; */ print(x);", "db.b.count()" } },
        // Unclosed texts and brackets hold the rest; empty statements are dropped.
        { "db.a.find({x: 1; db.b.find()", { "db.a.find({x: 1; db.b.find()" } },
        { " ;; ", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pieces(c.text), c.want) << c.text;
}
