// The console index against the whole-text functions it stands in for: after every edit of a
// random edit sequence over console scripts of every dialect, its spans, statements, run
// targets, quote parity, statement tables and qualifiers equal what the whole text gives.

#include "tarvo-db/syntax/console_index.hpp"
#include "tarvo-db/syntax/sql_complete.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace tarvo_db;
using console_index::ConsoleIndex;
using console_index::KnownNames;
using console_index::TextEdit;
using tarvo_core::model::DbEngine;

namespace {

const std::vector<std::string> PIECES = { "SELECT * FROM users u WHERE u.id = 1;\n",
    "select count(*)  (x) from public.orders AS o join user_roles r on r.u = o.u;\n", "'it''s; ok'",
    "\"quoted ; name\"", "`back;tick`", "-- a comment; still\n", "/* block ; comment */",
    "E'C:\\\\'; ", "'C:\\'; select 2;\n", "$1 @var :name ", "0x1F 3.5e+2 .5 12abc ", ";;\n\n",
    "INSERT INTO Bus VALUES (1, 2, 3), (4, 5, 6);\n", "update users set a = 'x' ", "/*", "*/", "'",
    "\"", "\n", ",", "(", ")", "db.users.find({a: /x;y/}) ", "café crème from Bus b ",
    "# hash comment\n", "GET key\nSET k v\n", "  \t " };

std::string random_script(std::mt19937& rng, std::size_t pieces)
{
    std::string s;
    std::uniform_int_distribution<std::size_t> pick(0, PIECES.size() - 1);
    for (std::size_t i = 0; i < pieces; ++i)
        s += PIECES[pick(rng)];
    return s;
}

// A random edit of `text`, on byte offsets (the index does not need character boundaries).
std::pair<std::string, TextEdit> random_edit(std::mt19937& rng, const std::string& text)
{
    // The upper bound is inclusive, so an edit can append at the very end, and an empty text still
    // gives the valid range 0..0.
    std::uniform_int_distribution<std::size_t> at(0, text.size());
    std::size_t a = at(rng), b = at(rng);
    if (a > b)
        std::swap(a, b);
    // Keeps deletions to 40 bytes at most, so that the long scripts are not eaten up within a
    // round. A range of 95 bytes shrinks to 15, and one of 80 shrinks to 0, which makes the edit a
    // pure insertion.
    if (b - a > 40)
        b = a + (b - a) % 40;
    std::string insert = std::uniform_int_distribution<int>(0, 2)(rng) == 0
        ? std::string()
        : random_script(rng, 1 + std::uniform_int_distribution<std::size_t>(0, 2)(rng));
    std::string next = text.substr(0, a) + insert + text.substr(b);
    // The first two offsets are in the old text and the third is in the new one: replacing bytes
    // 5..8 with four bytes gives { 5, 8, 9 }.
    return { next, TextEdit { a, b, a + insert.size() } };
}

struct Dialect {
    DbEngine engine;
    bool backslash;
};

// Draws from the same generator as the edits, so adding or removing a draw here changes every
// later edit of the run.
void expect_same(const ConsoleIndex& index, DbEngine engine, bool backslash, const std::string& t,
    const KnownNames& known, std::mt19937& rng, const std::string& context)
{
    // A wrong size ends the check here, because the offsets drawn below are taken from the length
    // of `t` and would not fit the index.
    ASSERT_EQ(index.size(), t.size()) << context;
    EXPECT_EQ(index.all_spans(), syntax::spans(engine, t)) << context;
    // The spans of a window are the whole text's spans that overlap it.
    std::uniform_int_distribution<std::size_t> at(0, t.size());
    std::size_t a = at(rng), b = at(rng);
    if (a > b)
        std::swap(a, b);
    // An empty window is widened to one byte; only at the end of the text does it stay empty, and
    // then no span overlaps it.
    if (a == b)
        b = std::min(a + 1, t.size());
    std::vector<syntax::SyntaxSpan> window;
    // Ranges are half-open and spans are kept whole: a span 3..7 belongs to the window 6..10 with
    // its full extent, but not to the window 7..10.
    for (const auto& s : syntax::spans(engine, t))
        if (s.start < b && s.end > a)
            window.push_back(s);
    EXPECT_EQ(index.spans(a, b), window) << context;
    const auto whole = syntax::statements(t, backslash);
    EXPECT_EQ(index.statements(t), whole) << context;
    std::set<std::size_t> marks;
    if (!whole.empty() && rng() % 3 == 0)
        marks.insert(whole[rng() % whole.size()].first);
    // This mark may fall on any offset, also one where no statement begins, and may join the one
    // above, so the set holds zero, one or two marks.
    if (rng() % 4 == 0)
        marks.insert(at(rng));
    std::size_t caret = at(rng);
    std::size_t s0 = at(rng), s1 = at(rng);
    if (s0 > s1)
        std::swap(s0, s1);
    // About half the runs have an empty selection, so both the caret and the selection get to
    // decide what is run.
    if (rng() % 2 == 0)
        s1 = s0;
    EXPECT_EQ(index.to_run(t, marks, s0, s1, caret),
        syntax::statements_to_run(whole, marks, s0, s1, caret))
        << context << " caret " << caret << " selection " << s0 << ".." << s1;
    // Counts the apostrophes strictly before the caret, in comments and strings alike: after
    // 'it''s there are three, so the answer is true.
    EXPECT_EQ(index.odd_quotes_before(t, caret),
        std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(caret), '\'') % 2 == 1)
        << context;
    EXPECT_EQ(index.statement_tables(t, known), sql_complete::statement_tables(t, known.names()))
        << context;
    // "R" differs in case from the alias r in the pieces, and "x" follows no table name there.
    for (const char* q : { "u", "o", "R", "b", "x" })
        EXPECT_EQ(index.resolve_qualifier(t, q, known),
            sql_complete::resolve_qualifier(t, q, known.names()))
            << context << " qualifier " << q;
}

} // namespace

TEST(ConsoleIndex, FollowsRandomEditsAsTheWholeTextWould)
{
    const KnownNames known({ "users", "orders", "user_roles", "Bus" });
    for (const Dialect d :
        { Dialect { DbEngine::Postgres, false }, Dialect { DbEngine::Mysql, true },
            Dialect { DbEngine::Sqlite, false }, Dialect { DbEngine::Mongo, true },
            Dialect { DbEngine::Redis, true }, Dialect { DbEngine::Mssql, false } }) {
        // A fixed seed for each engine gives every engine its own sequence and lets a failing step
        // be reached again.
        std::mt19937 rng(1234 + static_cast<unsigned>(d.engine));
        for (int round = 0; round < 6; ++round) {
            // Long enough for several blocks, so that edits start and stop between blocks.
            std::string text = random_script(rng, round % 2 == 0 ? 40 : 900);
            ConsoleIndex index(d.engine, d.backslash);
            index.rebuild(text);
            expect_same(index, d.engine, d.backslash, text, known, rng, "built");
            // The index is built once per round and then only updated, so a mistake in one update
            // stays in it and can show up in a later step.
            for (int step = 0; step < 60; ++step) {
                auto [next, edit] = random_edit(rng, text);
                index.update(next, edit);
                text = std::move(next);
                expect_same(index, d.engine, d.backslash, text, known, rng,
                    "engine " + std::to_string(static_cast<int>(d.engine)) + " round "
                        + std::to_string(round) + " step " + std::to_string(step));
                // An ASSERT in expect_same leaves only that function, so the loop has to stop by
                // itself; otherwise one wrong update would be reported again at each later step.
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

TEST(ConsoleIndex, AKeystrokeScansAroundTheEditOnly)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "SELECT id, name FROM users WHERE id = " + std::to_string(i) + ";\n";
    ConsoleIndex index(DbEngine::Postgres, false);
    index.rebuild(text);
    const auto blocks = index.block_count();
    // With only a few blocks the equal counts expected below would prove little.
    EXPECT_GT(blocks, 50u);
    // A letter typed in the middle: the text after it is not scanned again, so the blocks
    // after the edited one are the same objects as before.
    const std::size_t at = text.size() / 2;
    std::string next = text.substr(0, at) + "x" + text.substr(at);
    index.update(next, TextEdit { at, at, at + 1 });
    EXPECT_EQ(index.block_count(), blocks);
    EXPECT_EQ(index.statements(next), syntax::statements(next, false));
    // An unclosed quote turns the rest into one string, and closing it again resyncs.
    std::string quoted = next.substr(0, 10) + "'" + next.substr(10);
    // Offset 10 is just after "SELECT id,". The text has no other apostrophe, so nothing closes
    // the string.
    index.update(quoted, TextEdit { 10, 10, 11 });
    EXPECT_EQ(index.all_spans(), syntax::spans(DbEngine::Postgres, quoted));
    // The reverse edit: byte 10 goes and nothing replaces it, so the new end equals the start.
    index.update(next, TextEdit { 10, 11, 10 });
    EXPECT_EQ(index.all_spans(), syntax::spans(DbEngine::Postgres, next));
    EXPECT_EQ(index.block_count(), blocks);
}

TEST(ConsoleIndex, EditBetweenTwoTextsIsTheirCommonPrefixAndSuffix)
{
    using console_index::edit_between;
    EXPECT_EQ(edit_between("abc", "abc"), std::nullopt);
    EXPECT_EQ(edit_between("abc", "abXc"), (TextEdit { 2, 2, 3 }));
    // The prefix is matched first and uses up both bytes of the shorter text, leaving none for the
    // suffix. Matching the suffix first would give { 0, 2, 0 }.
    EXPECT_EQ(edit_between("aaaa", "aa"), (TextEdit { 2, 4, 2 }));
    EXPECT_EQ(edit_between("", "xyz"), (TextEdit { 0, 0, 3 }));
    std::string big(10000, 'q');
    std::string changed = big;
    changed[7777] = 'r';
    EXPECT_EQ(edit_between(big, changed), (TextEdit { 7777, 7778, 7778 }));
}
